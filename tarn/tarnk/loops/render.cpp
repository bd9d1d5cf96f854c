// Loop rendering: every output frame is mapped to a position in the loop
// cycle, the segment whose span holds it renders the overlap through its
// pieces, and spans are built at the rate-scaled length and resampled when
// the playback rate is not 1.0. Nothing here allocates once each segment's
// piece storage exists.
#include "tarnk/loops/render.h"

#include <cmath>
#include <cstring>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/kvapi.h"
#include "tarnk/loops/dispatch.h"
#include "tarnk/loops/loop_internal.h"
#include "tarnk/loops/pieces.h"
#include "tarnk/loops/render_internal.h"

namespace {

using kvloop::MulDiv;
using kvloop::LoopRenderCall;
using kvloop::loop_FindGrooveSegment;
using kvloop::loop_FindSegment;
using kvloop::loop_RenderOneShot;
using kvloop::loop_RenderSegment;
using kvloop::loop_SegmentOffset;
using kvloop::loop_SegmentSpan;

// Tempo in microseconds per quarter note times the output rate, divided by
// this, gives the output frames of a whole note (four quarters).
constexpr INT32 kMicrosecondsPerQuarterOfWholeNote = 1000000 / 4;
constexpr double kSecondsPerMicrosecond = 0.000001;
// Frames up to this far before the first segment's start still belong to
// it, so that rounding at the cycle's start does not hand them to the last.
constexpr INT64 kFirstSegmentLead = 200;
// Extra frames rendered past a resampled run for the interpolator's reach.
constexpr INT64 kInterpolationGuard = 16;
// Below this many frames a cycle is one whole note long.
constexpr INT64 kMinCycleFrames = 500;

bool UsesShifts(const tKVLOOP* loop) { return (loop->stretch2.flags & KVSTRETCH2_USESHIFTS) != 0; }

// The starts are written through the shared segment array although c is const. loop_SegmentSpan
// and loop_SegmentOffset read adjustedStart, so one of the lookups or this function has to run
// before them. It also undoes the warped starts a groove lookup left behind.
void SetAdjustedStarts(const LoopRenderCall& c) {
  const bool shifts = UsesShifts(c.loop);
  for (INT32 i = 0; i < c.segmentCount; ++i)
    c.segments[i].adjustedStart = c.segments[i].start + (shifts ? c.segments[i].shift : 0);
}

// Multiplies before dividing to keep precision and truncates toward zero. With 44100 source frames
// and a cycle of 88200, source frame 1000 lands on output frame 2000. Render turns away a loop
// without audio first, so on its path the divisor is not zero.
INT64 ToOut(const LoopRenderCall& c, INT64 source) { return source * c.cycleFrames / c.sourceFrames; }

}  // namespace

namespace kvloop {

// Walks the segment starts as boundaries and picks the segment before the first boundary above p.
// With starts 0, 1000 and 3000 in 4000 source frames and a cycle of 8000, the boundaries are 0,
// 2000 and 6000, so p 2500 gives segment 1 and p 7000 gives segment 2.
INT32 loop_FindSegment(const LoopRenderCall& c, INT64 p) {
  if (c.segmentCount <= 0) return -1;
  SetAdjustedStarts(c);
  INT32 found = -1;
  if (c.segmentCount == 1) {
    found = 0;
  } else {
    const INT64 r = p % c.beatFrames;
    const tKVFADESEGMENT& last = c.segments[c.segmentCount - 1];
    // The last segment's start, moved one cycle back, opens the first interval. Frames ahead of a
    // first segment that starts late therefore belong to the last segment, which is still sounding
    // across the wrap.
    INT64 prev = ToOut(c, last.adjustedStart - c.sourceFrames);
    for (INT32 i = 0; i < c.segmentCount && found < 0; ++i) {
      const INT64 b = ToOut(c, c.segments[i].adjustedStart);
      if (prev <= r && r < b) found = (i - 1 + c.segmentCount) % c.segmentCount;
      prev = b;
    }
    // The loop above stops at the last segment's own start, so the stretch from there to the first
    // start of the next cycle is tested separately.
    if (found < 0 && ToOut(c, last.adjustedStart) <= r && r < ToOut(c, c.segments[0].adjustedStart + c.sourceFrames))
      found = c.segmentCount - 1;
  }
  // Makes loop_RenderSegment rebuild the pieces even when span and method are unchanged.
  // loop_FindSegmentBySpan does not do this, so the legacy path can reuse pieces between calls.
  if (found >= 0) c.segments[found].piecesValid = 0;
  return found;
}

// The end is the segment's own source end plus the shift of the segment after it, so neighbours
// meet without a gap. A segment from 1000 of length 1000, followed by one moved from 2000 to 2100,
// ends at source 2100. Both ends are wrapped into the cycle, so the last segment can end below its
// start; RunAt adds the cycle back.
void loop_SegmentSpan(const LoopRenderCall& c, INT32 i, INT64* start, INT64* end) {
  const INT32 next = (i + 1) % c.segmentCount;
  const tKVFADESEGMENT &s = c.segments[i], &n = c.segments[next];
  *start = (ToOut(c, s.adjustedStart) + c.cycleFrames) % c.cycleFrames;
  *end = (ToOut(c, static_cast<INT64>(n.adjustedStart) - n.start + s.length + s.start) + c.cycleFrames) % c.cycleFrames;
}

// Reduces the distance from the segment's start to one cycle. For segment 0 the range is moved
// down by kFirstSegmentLead: with a cycle of 8000 and a start of 0, p 7900 gives -100 rather than
// 7900, and RunAt raises that to 0.
INT64 loop_SegmentOffset(const LoopRenderCall& c, INT32 i, INT64 p) {
  const INT64 d = p + c.cycleFrames - ToOut(c, c.segments[i].adjustedStart);
  const INT64 b = i == 0 ? kFirstSegmentLead : 0;
  return d - ((d + b) / c.cycleFrames) * c.cycleFrames;
}

// Used once per legacy call to find the starting segment; RenderPlaced then steps through the
// segments by index. An empty span matches nothing, which includes a single segment covering the
// whole cycle, and the fallback of 0 is then the right answer.
INT32 loop_FindSegmentBySpan(const LoopRenderCall& c, INT64 p) {
  SetAdjustedStarts(c);
  const INT64 r = p % c.beatFrames;
  for (INT32 i = 0; i < c.segmentCount; ++i) {
    INT64 s, e;
    loop_SegmentSpan(c, i, &s, &e);
    // A span whose start lies above its end runs over the end of the cycle, so it holds both the
    // frames from its start on and those before its end.
    if (s <= e ? (s <= r && r < e) : (r >= s || r < e)) return i;
  }
  return 0;
}

// a is the source position where a cycle begins and q an output position that is not wrapped,
// because the warp is laid out over absolute positions. One call covers the range from the last
// segment's start in the cycle before a up to its start in the cycle at a.
INT32 loop_FindGrooveSegmentInCycle(const LoopRenderCall& c, INT64 a, INT64 q) {
  const double N = static_cast<double>(c.sourceFrames), cycle = static_cast<double>(c.cycleFrames);
  // Returns the warped start of segment i in output frames and, as a side effect, stores its place
  // within the cycle in adjustedStart. When a match is found, the segment and the one after it
  // have both just been updated, and those are the two loop_SegmentSpan reads.
  auto boundary = [&](INT32 i, bool previousCycle) {
    tKVFADESEGMENT& s = c.segments[i];
    const INT64 less = previousCycle ? c.sourceFrames : 0;
    INT64 x = a + s.start + s.shift - less;
    if (SUCCEEDED(loop_GrooveMapPosition(c.warp, &x))) {
      s.adjustedStart =
          static_cast<INT32>(((x - a + c.sourceFrames) % c.sourceFrames + c.sourceFrames) % c.sourceFrames);
    } else {
      // A start the warp does not cover keeps its plain source position, without its shift.
      s.adjustedStart = s.start;
      x = a + s.start - less;
    }
    return static_cast<INT64>(static_cast<double>(x) / N * cycle);
  };
  INT64 prev = boundary(c.segmentCount - 1, true);
  for (INT32 i = 0; i < c.segmentCount; ++i) {
    const INT64 b = boundary(i, false);
    if (prev <= q && q < b) {
      const INT32 k = (i - 1 + c.segmentCount) % c.segmentCount;
      c.segments[k].piecesValid = 0;
      return k;
    }
    prev = b;
  }
  return -1;
}

// Rounds p to a source position and takes the start of its cycle: with 4000 source frames and a
// cycle of 8000, p 9000 becomes 4500 and the cycle starts at 4000. A result of -1 sends SegmentAt
// to the unwarped lookup.
INT32 loop_FindGrooveSegment(const LoopRenderCall& c, INT64 p) {
  if (c.segmentCount <= 0) return -1;
  if (c.segmentCount == 1) return loop_FindSegment(c, p);
  const INT64 P =
      static_cast<INT64>(static_cast<double>(p) / static_cast<double>(c.cycleFrames) * c.sourceFrames + 0.5);
  const INT64 a0 = P - P % c.sourceFrames;
  INT32 k = loop_FindGrooveSegmentInCycle(c, a0, p);
  // The first search ends at the last segment's start, so frames inside the last segment are found
  // only by searching the next cycle, whose first interval begins there.
  if (k < 0) k = loop_FindGrooveSegmentInCycle(c, a0 + c.sourceFrames, p);
  // When p rounds exactly to a cycle start it may still belong to the cycle before, so that one is
  // tried as well.
  if (k < 0 && P == a0) k = loop_FindGrooveSegmentInCycle(c, a0 - c.sourceFrames, p);
  return k;
}

}  // namespace kvloop

namespace {

// frame and frames count frames, while stride is the number of floats in each. The test keeps a
// negative count from turning into a huge size for memset.
void Silence(float* out, INT64 frame, INT64 frames, DWORD stride) {
  if (frames > 0) std::memset(out + frame * stride, 0, static_cast<size_t>(frames) * stride * sizeof(float));
}

}  // namespace

namespace kvloop {

// Walks the pieces once and hands each one's share of the run to the kernel for its kind. The
// pieces have to be in ascending offset order, since cur only moves forward and an earlier piece
// is not visited again.
void loop_RenderSegment(const LoopRenderCall& c, float* out, tKVFADESEGMENT& seg, INT64 offset, INT64 count, INT32 span,
                   INT64 outFrame, bool overwrite) {
  if (outFrame < 0) outFrame = 0;
  // Pieces depend on the span and the method, so a change in either rebuilds them. A resampled run
  // passes its scaled span here, so a change of playback rate that alters that span rebuilds them
  // too.
  if (!seg.piecesValid || seg.lastSpan != span || seg.lastMethod != c.method || !seg.pieces ||
      seg.pieces->count == 0) {
    seg.lastSpan = span;
    loop_BuildPieces(&seg, span, c.samplesPerWholeNote, c.method);
  }
  const tKVGAINRAMP ramp = {0, c.gain, 0, c.gain, 0};
  const WAVEFORMATEX* f = &c.loop->format;
  const DWORD sourceFrames = static_cast<DWORD>(c.sourceFrames), overwriteFlag = overwrite ? 1u : 0u;
  INT64 cur = offset, left = count;
  const LONG pieceCount = seg.pieces ? seg.pieces->count : 0;
  const tKVPIECE* pieces = pieceCount ? static_cast<const tKVPIECE*>(seg.pieces->items) : nullptr;
  for (LONG i = 0; i < pieceCount && left > 0; ++i) {
    const tKVPIECE& pc = pieces[i];
    if (!(pc.offset <= cur && cur < static_cast<INT64>(pc.offset) + pc.length)) continue;
    // k is how far into the piece the run starts and n how much of it is rendered. For a piece at
    // 1000 of length 500 with cur 1200 and 1000 frames left, k is 200 and n is 300. Adding k to
    // the fade position lets a fade split between two buffers carry on where it stopped.
    const DWORD k = static_cast<DWORD>(cur - pc.offset);
    const DWORD n = static_cast<DWORD>(left < pc.length - static_cast<INT64>(k) ? left : pc.length - k);
    const DWORD outAt = static_cast<DWORD>(outFrame), fadeAt = static_cast<DWORD>(pc.fadePosition) + k;
    const DWORD fadeLength = static_cast<DWORD>(pc.fadeLength), source1 = static_cast<DWORD>(pc.source1);
    switch (pc.kind) {
      case KVPIECE_COPY:
        loop_DispatchCopy(out, c.audio, outAt, c.channels, sourceFrames, source1, k, n, fadeAt, fadeLength, f,
                          c.samplesPerWholeNote, &ramp, nullptr, overwriteFlag);
        break;
      case KVPIECE_CROSSFADE:
        loop_DispatchCrossfade(out, c.audio, outAt, c.channels, sourceFrames, source1, static_cast<DWORD>(pc.source2),
                               k, n, fadeAt, fadeLength, f, c.samplesPerWholeNote, &ramp, nullptr, overwriteFlag);
        break;
      case KVPIECE_FADEOUT:
        loop_DispatchFadeOut(out, c.audio, outAt, c.channels, sourceFrames, source1, k, n, fadeAt, fadeLength, f,
                             c.samplesPerWholeNote, &ramp, nullptr, overwriteFlag);
        break;
      case KVPIECE_FADEIN:
        loop_DispatchFadeIn(out, c.audio, outAt, c.channels, sourceFrames, source1, k, n, fadeAt, fadeLength, f,
                            c.samplesPerWholeNote, &ramp, nullptr, overwriteFlag);
        break;
      case KVPIECE_VARISPEED:
        loop_DispatchVarispeed(out, c.audio, outAt, c.channels, sourceFrames, source1, k, n, fadeAt, fadeLength,
                               static_cast<DWORD>(seg.length), f, c.samplesPerWholeNote, &ramp, nullptr, overwriteFlag);
        break;
      case KVPIECE_SILENCE:
      default:
        // When mixing, silence adds nothing, so the output is left alone. The counters below still
        // advance past the piece.
        if (overwrite) Silence(out, outFrame, n, c.stride);
        break;
    }
    cur += n;
    outFrame += n;
    left -= n;
  }
  if (pieceCount > 0 && left > 0) {
    // Frames no piece covers play on from the audio after the slice.
    const tKVGAINRAMP tail = {0, c.gain, static_cast<INT32>(left), c.gain, 0};
    loop_DispatchCopy(out, c.audio, static_cast<DWORD>(outFrame), c.channels, sourceFrames,
                      static_cast<DWORD>(seg.start + seg.length), 0, static_cast<DWORD>(left), 0,
                      static_cast<DWORD>(left), f, c.samplesPerWholeNote, &tail, nullptr, overwriteFlag);
  }
}

}  // namespace kvloop

namespace {

// Linear interpolation between frame j and the one after it. The source needs a readable frame
// beyond the last position reached, and start must not be negative because positions are cast to
// DWORD. A channel count other than 2 is handled as one channel.
void Interpolate(const float* src, double start, float* out, DWORD srcLen, DWORD count, DWORD channels, double step,
                 bool add) {
  if (srcLen == 0 || count == 0) return;
  // Shortens the step so that the run advances no further than the source length. For 100 source
  // frames, 60 output frames and a step of 2, the step becomes about 1.67.
  if (count * step > srcLen) step = static_cast<double>(srcLen) / count;
  const DWORD ch = channels == 2 ? 2 : 1;
  double p = start;
  for (DWORD k = 0; k < count; ++k, p += step) {
    const DWORD j = static_cast<DWORD>(p);
    const double f = p - j;
    for (DWORD c = 0; c < ch; ++c) {
      const double a = src[static_cast<size_t>(j) * ch + c], b = src[(static_cast<size_t>(j) + 1) * ch + c];
      const double v = (b - a) * f + a;
      float* o = out + static_cast<size_t>(k) * ch + c;
      *o = add ? static_cast<float>(*o + v) : static_cast<float>(v);
    }
  }
}

}  // namespace

namespace kvloop {

// Plays the audio once without wrapping. With 10000 source frames, position 2000 and rate 2,
// playback starts at source frame 4000 and the remaining 6000 frames yield 3000 output frames. A
// start before or after the audio leaves n at 0.
HRESULT loop_RenderOneShot(const LoopRenderCall& c, INT32 position, float* out, INT32 frames, double rate, float* scratch,
                      LPCRITICAL_SECTION lock) {
  const double s = position * rate;
  const INT64 s0 = static_cast<INT64>(s);
  INT64 n = 0;
  if (s0 >= 0 && s0 < c.sourceFrames) {
    n = static_cast<INT64>(static_cast<double>(c.sourceFrames - s0) / rate);
    if (n > frames) n = frames;
  }
  if (n > 0) {
    const tKVGAINRAMP ramp = {0, c.gain, 0, c.gain, 0};
    const DWORD N = static_cast<DWORD>(c.sourceFrames), ov = c.overwrite ? 1u : 0u;
    if (rate == 1.0 || !scratch) {
      loop_DispatchCopy(out, c.audio, 0, c.channels, N, static_cast<DWORD>(s0), 0, static_cast<DWORD>(n), 0,
                        static_cast<DWORD>(n), &c.loop->format, c.samplesPerWholeNote, &ramp, nullptr, ov);
    } else {
      // The lock is held until the scratch buffer has been read back, so another user of the same
      // buffer and lock cannot overwrite it between the copy and the interpolation.
      PlatCriticalSectionLock held(lock);
      INT64 m = static_cast<INT64>(n * rate) + kInterpolationGuard;
      // The scratch size is in floats, so the limit in frames shrinks with the channel count:
      // 393216 for mono, 196608 for stereo. If the limit cuts m, Interpolate shortens its step to
      // match.
      if (m > KVLOOP_SCRATCH_SPAN / c.channels) m = KVLOOP_SCRATCH_SPAN / c.channels;
      // The copy into scratch replaces its old contents even when the call mixes; the mixing into
      // out is done by Interpolate.
      loop_DispatchCopy(scratch, c.audio, 0, c.channels, N, static_cast<DWORD>(s0), 0, static_cast<DWORD>(m), 0,
                        static_cast<DWORD>(m), &c.loop->format, c.samplesPerWholeNote, &ramp, nullptr, 1);
      Interpolate(scratch, s - s0, out, static_cast<DWORD>(m), static_cast<DWORD>(n), c.channels, rate, !c.overwrite);
    }
  }
  if (c.overwrite && frames > n) Silence(out, n, frames - n, c.stride);
  return S_OK;
}

}  // namespace kvloop

namespace {

// The call's fixed values; the tempo (microseconds per quarter note) and
// the output rate give the frames of a whole note.
LoopRenderCall MakeCall(tKVLOOP* loop, DWORD channels, float gain, DWORD flags, DWORD outRate, DWORD tempo,
              const tKVGROOVEWARP* warp) {
  LoopRenderCall c = {};
  c.loop = loop;
  // Later code divides the scratch size by the channel count, so it must not be 0.
  c.channels = channels ? channels : 1;
  c.stride = c.channels == 2 ? 2 : 1;
  c.overwrite = (flags & KVLOOP_RENDER_OVERWRITE) != 0;
  c.gain = gain;
  c.sourceFrames = loop_GetFrameCount(loop);
  // The audio pointer is read through only when the loop reports frames.
  c.audio = c.sourceFrames ? *loop->audio : nullptr;
  c.warp = warp;
  // At 500000 microseconds per quarter and 44100 Hz this gives 88200 frames. A missing tempo or
  // output rate gives 0, which Render answers with silence for loops on the beat grid.
  const INT32 samplesPerWholeNote =
      MulDiv(static_cast<INT32>(tempo), static_cast<INT32>(outRate), kMicrosecondsPerQuarterOfWholeNote);
  c.samplesPerWholeNote = samplesPerWholeNote > 0 ? static_cast<DWORD>(samplesPerWholeNote) : 0;
  return c;
}

// Fills in the segments and the cycle lengths of a loop placed on the beat grid.
void PlaceOnBeats(LoopRenderCall& c, bool legacy) {
  const tKVLOOP* loop = c.loop;
  c.segments = static_cast<tKVFADESEGMENT*>(loop->segments->items);
  c.segmentCount = loop->segments->count;
  c.method = legacy ? loop->stretch.method : loop->stretch2.method;
  const INT64 beatsTimesWholeNote = static_cast<INT64>(loop->info.beats) * c.samplesPerWholeNote;
  c.cycleFrames = loop_GetCycleLength(loop->info.beats, c.samplesPerWholeNote);
  // Lookups take positions modulo this value, so a beat length that shifts down to 0 is replaced
  // by the cycle length. One beat at 1600 frames a whole note gives 400 here, while cycleFrames is
  // raised to 1600.
  c.beatFrames = (beatsTimesWholeNote >> 2) > 0 ? (beatsTimesWholeNote >> 2) : c.cycleFrames;
}

// A loop that cannot be placed: silence in overwrite mode, the frames
// untouched otherwise.
HRESULT FailSilent(const LoopRenderCall& c, float* out, INT32 frames, const WAVEFORMATEX* outputFormat) {
  if (c.overwrite && frames > 0) {
    // The format's own silence fill is used only when its frame size equals the float frames being
    // written; otherwise it would clear a different number of bytes.
    if (outputFormat && outputFormat->nBlockAlign == c.stride * sizeof(float))
      KvAudio_FillSilence(outputFormat, out, static_cast<DWORD>(frames));
    else
      Silence(out, 0, frames, c.stride);
  }
  return E_FAIL;
}

// Cycle position of the first frame asked for: the source offset moved to
// output frames, the event's start taken off, and (without a groove warp) a
// position before the event wrapped into the cycle before it.
INT64 FirstCyclePosition(const LoopRenderCall& c, INT32 position, INT32 start, INT32 sourceOffset, DWORD outRate, DWORD tempo,
                         bool useWarp) {
  // Kept unrounded and without the whole-note floor. Four beats at 500000 microseconds and 44100
  // Hz are 88200 frames, so a source offset of 1000 in 44100 frames moves the position by 2000.
  const double cycleExact = static_cast<double>(c.loop->info.beats) * outRate * tempo * kSecondsPerMicrosecond;
  const INT64 offsetOut = static_cast<INT64>(sourceOffset * cycleExact / static_cast<double>(c.sourceFrames) + 0.5);
  INT64 pos = position;
  if (!useWarp) {
    const INT64 cycleRounded = static_cast<INT64>(cycleExact + 0.5);
    // The remainder of a negative number is negative or zero, so adding a cycle makes it positive:
    // -100 in a cycle of 88200 becomes 88100.
    if (pos < 0 && cycleRounded > 0) pos = pos % cycleRounded + cycleRounded;
  }
  return offsetOut - start + pos;
}

// The segment sounding at cycle position p (the groove warp's first).
INT32 SegmentAt(const LoopRenderCall& c, INT64 p, bool useWarp) {
  INT32 seg = -1;
  if (useWarp) seg = loop_FindGrooveSegment(c, static_cast<INT64>(static_cast<UINT32>(p)));
  // The plain lookup also resets the starts the failed groove search has changed, so span and
  // offset match the segment it returns.
  if (seg < 0) seg = loop_FindSegment(c, p);
  return seg < 0 ? 0 : seg;
}

// Where cycle position p falls in a segment: the offset into its span, the
// span's length and the frames to render from there (0: none).
struct Run {
  INT64 offset;
  INT64 span;
  INT64 frames;
};

// Needs adjustedStart to be current for the segment and its successor. For a span of 2000, an
// offset of 1500 and 4096 frames left, the run is 500 frames. A positive span gives at least one
// frame, so the caller's loop moves on.
Run RunAt(const LoopRenderCall& c, INT32 seg, INT64 p, INT64 left) {
  Run r = {};
  r.offset = loop_SegmentOffset(c, seg, p);
  if (r.offset < 0) r.offset = 0;
  INT64 s, e;
  loop_SegmentSpan(c, seg, &s, &e);
  r.span = e - s;
  if (r.span < 0) r.span += c.cycleFrames;
  // A lone segment covering the whole cycle starts and ends at the same wrapped position, so its
  // difference of 0 means a full cycle. With several segments 0 means no room, and frames stays 0.
  if (r.span == 0 && c.segmentCount == 1) r.span = c.cycleFrames;
  if (r.span > 0) {
    if (r.offset >= r.span) r.offset = r.span - 1;
    r.frames = left < r.span - r.offset ? left : r.span - r.offset;
    if (r.frames < 0) r.frames = 0;
  }
  return r;
}

// A run at a playback rate other than 1.0: the segment is built at the
// rate-scaled span into the scratch buffer and resampled into the output.
void RenderRunResampled(const LoopRenderCall& c, float* out, INT32 seg, const Run& r, double rate, float* scratch,
                        LPCRITICAL_SECTION lock) {
  PlatCriticalSectionLock held(lock);
  INT64 scaledSpan = static_cast<INT64>(r.span * rate);
  // The capped span plus the guard frames is exactly what KVLOOP_SCRATCH_FLOATS provides.
  if (scaledSpan > KVLOOP_SCRATCH_SPAN / c.channels) scaledSpan = KVLOOP_SCRATCH_SPAN / c.channels;
  if (scaledSpan < 1) scaledSpan = 1;
  // The step comes from the truncated and capped span rather than from rate, so the resampled
  // segment still fills its output span. For a span of 2000 at rate 1.5 the step is 1.5, and
  // offset 101 becomes 151.5: rendering starts at frame 151 and interpolation at 0.5.
  const double step = static_cast<double>(scaledSpan) / static_cast<double>(r.span);
  const double scaledOffset = r.offset * step;
  const INT64 firstFrame = static_cast<INT64>(scaledOffset);
  loop_RenderSegment(c, scratch, c.segments[seg], firstFrame, static_cast<INT64>(r.frames * step) + kInterpolationGuard,
                static_cast<INT32>(scaledSpan), 0, true);
  Interpolate(scratch, scaledOffset - firstFrame, out, static_cast<DWORD>(scaledSpan), static_cast<DWORD>(r.frames),
              c.channels, step, !c.overwrite);
}

// Renders the frames segment by segment from cycle position base.
HRESULT RenderPlaced(const LoopRenderCall& c, INT64 base, float* out, INT32 frames, double rate, float* scratch,
                     LPCRITICAL_SECTION lock, bool useWarp, bool legacy) {
  // Pitch-shifted loops, and calls without a scratch buffer, are rendered at the unscaled span
  // whatever the rate.
  const bool straight = rate == 1.0 || c.method == KVLOOP_METHOD_PITCHSHIFT || !scratch;
  INT32 seg = legacy ? loop_FindSegmentBySpan(c, base) : -1;
  for (INT64 done = 0; done < frames;) {
    const INT64 p = base + done;
    if (legacy)
      SetAdjustedStarts(c);
    else
      seg = SegmentAt(c, p, useWarp);
    const Run r = RunAt(c, seg, p, frames - done);
    if (r.frames == 0) {
      // A segment squeezed to no span: this frame stays silent and the next
      // frame is looked up afresh.
      if (c.overwrite) Silence(out, done, 1, c.stride);
      done += 1;
      if (legacy) seg = (seg + 1) % c.segmentCount;
      continue;
    }
    if (straight)
      loop_RenderSegment(c, out, c.segments[seg], r.offset, r.frames, static_cast<INT32>(r.span), done, c.overwrite);
    else
      RenderRunResampled(c, out + done * c.stride, seg, r, rate, scratch, lock);
    done += r.frames;
    if (legacy) seg = (seg + 1) % c.segmentCount;
  }
  return S_OK;
}

HRESULT Render(tKVLOOP* loop, INT32 position, float* out, INT32 frames, INT32 start, INT32 sourceOffset, DWORD channels,
               float gain, double rate, const DWORD* tempo, float* scratch, LPCRITICAL_SECTION lock, DWORD flags,
               const WAVEFORMATEX* outputFormat, const tKVGROOVEWARP* warp, bool legacy) {
  if (!loop || !out) return E_POINTER;
  // The negated comparison also catches NaN, and the second test catches infinity.
  if (!(rate > 0.0) || !std::isfinite(rate)) rate = 1.0;
  const DWORD outRate = outputFormat ? outputFormat->nSamplesPerSec : 0;
  const DWORD t = tempo ? *tempo : 0;
  LoopRenderCall c = MakeCall(loop, channels, gain, flags, outRate, t, warp);
  if (c.sourceFrames == 0) return FailSilent(c, out, frames, outputFormat);
  // One-shots play without segments, beats or tempo, so they branch off before those are checked.
  if (loop->info.flags & KVLOOP_ONESHOT)
    return frames > 0 ? loop_RenderOneShot(c, position, out, frames, rate, scratch, lock) : S_OK;
  if (!loop->segments || loop->segments->count == 0) return FailSilent(c, out, frames, outputFormat);
  // Beat count and tempo come from files and the project: a loop that
  // cannot be placed on the beat grid stays silent rather than dividing by 0.
  if (loop->info.beats == 0 || c.samplesPerWholeNote == 0) return FailSilent(c, out, frames, outputFormat);
  PlaceOnBeats(c, legacy);
  const bool useWarp = !legacy && warp && warp->length > 0;
  const INT64 base = FirstCyclePosition(c, position, start, sourceOffset, outRate, t, useWarp);
  if (frames < 1) return S_OK;
  return RenderPlaced(c, base, out, frames, rate, scratch, lock, useWarp, legacy);
}

}  // namespace

extern "C" {

KVAPI HRESULT loop_AddLoopToBuffer2(tKVLOOP* loop, INT32 position, float* out, INT32 frames, INT32 start,
                                    INT32 sourceOffset, DWORD channels, float gain, float, double rate,
                                    const DWORD* tempo, float* scratch, LPCRITICAL_SECTION lock, DWORD,
                                    DWORD flags, const WAVEFORMATEX* outputFormat, const tKVGROOVEWARP* warp) {
  return Render(loop, position, out, frames, start, sourceOffset, channels, gain, rate, tempo, scratch, lock, flags,
                outputFormat, warp, false);
}

KVAPI HRESULT loop_AddLoopToBuffer(tKVLOOP* loop, INT32 position, float* out, INT32 frames, INT32 start,
                                   INT32 sourceOffset, DWORD channels, float gain, float, double rate,
                                   const DWORD* tempo, float* scratch, LPCRITICAL_SECTION lock, DWORD, DWORD flags,
                                   const WAVEFORMATEX* outputFormat) {
  return Render(loop, position, out, frames, start, sourceOffset, channels, gain, rate, tempo, scratch, lock, flags,
                outputFormat, nullptr, true);
}

KVAPI INT64 loop_GetCycleLength(DWORD beats, DWORD samplesPerWholeNote) {
  const INT64 c = static_cast<INT64>((static_cast<UINT64>(beats) * samplesPerWholeNote) >> 2);
  return c >= kMinCycleFrames ? c : static_cast<INT64>(samplesPerWholeNote);
}

// An empty warp returns S_FALSE, which passes SUCCEEDED, so the groove lookup takes the position
// as unchanged. The breakpoints are expected in ascending input order.
KVAPI HRESULT loop_GrooveMapPosition(const tKVGROOVEWARP* warp, INT64* position) {
  if (!warp || !warp->points) return E_FAIL;
  const tKVLIST* list = warp->points;
  if (list->count == 0) return S_FALSE;
  const auto* pt = static_cast<const tKVWARPPOINT*>(list->items);
  // Each pair of breakpoints maps the source span [inFrom, inTo) onto the
  // shifted span [outFrom, outTo).
  INT64 inFrom = static_cast<INT64>(pt[0].input), outFrom = inFrom + static_cast<INT64>(pt[0].shift);
  for (LONG i = 1; i < list->count; ++i) {
    const INT64 inTo = static_cast<INT64>(pt[i].input);
    INT64 outTo = inTo + static_cast<INT64>(pt[i].shift);
    // The span after a point with this flag is left unmapped, but the next pair still starts from
    // the current point.
    if (pt[i - 1].flags & KVWARP_SKIPNEXT) {
      inFrom = inTo;
      outFrom = outTo;
      continue;
    }
    // A pair that does not advance is dropped without moving inFrom, so the next point is paired
    // with the earlier start.
    if (inFrom >= inTo || outFrom > outTo) continue;
    // A target span of no width is widened to one frame, which puts its whole source span on
    // outFrom.
    if (outFrom == outTo) outTo += 1;
    // With [1000, 2000) mapped onto [1100, 2300), position 1500 becomes 500 * 1200 / 1000 + 1100 =
    // 1700.
    if (inFrom <= *position && *position < inTo) {
      *position = (*position - inFrom) * (outTo - outFrom) / (inTo - inFrom) + outFrom;
      return S_OK;
    }
    inFrom = inTo;
    outFrom = outTo;
  }
  return KVERR_NOTFOUND;
}

KVAPI void loop_InterpolateWrite(const float* source, double start, float* out, DWORD sourceLength, DWORD count,
                                 DWORD channels, double step) {
  Interpolate(source, start, out, sourceLength, count, channels, step, false);
}

KVAPI void loop_InterpolateAdd(const float* source, double start, float* out, DWORD sourceLength, DWORD count,
                               DWORD channels, double step) {
  Interpolate(source, start, out, sourceLength, count, channels, step, true);
}

}  // extern "C"
