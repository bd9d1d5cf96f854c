/*
 * Wraps positions into a loop and clips spans at its edge, forwards or in reverse. The exported
 * functions pick the frame or the time fields of the record and pass them to two shared helpers,
 * which first check that the loop applies and otherwise leave the value alone.
 */
#include "tarnk/engine/looparith.h"

namespace {

// Whether the loop applies to a reference at all: looping on, the reference
// not past the loop in the playing direction, a positive length.
bool LoopArithApplies(const _tag_looppoint& loop, int64_t start, int64_t length, int64_t reference,
                      int reverse) {
  if (loop.looping == 0) return false;
  const int64_t end = start + length;
  if (!reverse && reference > end) return false;
  if (reverse && reference < start) return false;
  // Also keeps the % in LoopArithWrap from dividing by zero.
  return length > 0;
}

HRESULT LoopArithWrap(const _tag_looppoint& loop, int64_t start, int64_t length, int64_t reference,
                      int64_t& value, int reverse) {
  if (!LoopArithApplies(loop, start, length, reference, reverse)) return S_FALSE;
  const int64_t end = start + length;
  if (!reverse) {
    if (value < end) return S_FALSE;
    // With start 100 and length 50, 170 becomes 120, and the end itself, 150, becomes 100.
    value = start + (value - start) % length;
  } else {
    if (value > start) return S_FALSE;
    // The remainder keeps the sign of value - end, so the result counts back from the end: in the
    // same loop 80 gives -70 % 50 = -20, hence 130.
    value = end + (value - end) % length;
  }
  return S_OK;
}

HRESULT LoopArithBound(const _tag_looppoint& loop, int64_t start, int64_t length, int64_t reference,
                       int64_t position, int64_t& span, int reverse) {
  if (!LoopArithApplies(loop, start, length, reference, reverse)) return S_FALSE;
  const int64_t end = start + length;
  // Both edges count as inside. At the edge being played towards the room is 0, so a positive span
  // is cut to 0.
  if (position < start || position > end) return S_FALSE;
  const int64_t room = reverse ? position - start : end - position;
  if (span > room) {
    span = room;
    return S_OK;
  }
  return S_FALSE;
}

}  // namespace

extern "C" {

HRESULT KVMixer_AdjustforLoop(_tag_looppoint& loop, int64_t reference, int64_t& value, int reverse) {
  return LoopArithWrap(loop, loop.startFrames, loop.lengthFrames, reference, value, reverse);
}
HRESULT KVMixer_ctAdjustforLoop(_tag_looppoint& loop, int64_t reference, int64_t& value, int reverse) {
  return KVMixer_AdjustforLoop(loop, reference, value, reverse);
}
HRESULT KVMixer_ntAdjustforLoop(_tag_looppoint& loop, int64_t reference, int64_t& value, int reverse) {
  return LoopArithWrap(loop, loop.startTime, loop.lengthTime, reference, value, reverse);
}
HRESULT KVMixer_BoundbyLoop(_tag_looppoint& loop, int64_t reference, int64_t position, int64_t& length,
                            int reverse) {
  return LoopArithBound(loop, loop.startFrames, loop.lengthFrames, reference, position, length, reverse);
}
HRESULT KVMixer_ntBoundbyLoop(_tag_looppoint& loop, int64_t reference, int64_t position, int64_t& length,
                              int reverse) {
  return LoopArithBound(loop, loop.startTime, loop.lengthTime, reference, position, length, reverse);
}

}  // extern "C"
