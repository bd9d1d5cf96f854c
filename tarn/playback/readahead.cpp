// Media read-ahead: the per-track block lists and the window passes.
#include "playback/readahead.h"

#include <cmath>
#include <cstring>

#include "platform/threads/critical_section.h"
#include "playback/reader.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/engine/looparith.h"
#include "tracks/media.h"
#include "tracks/segments.h"

namespace {

// Room for the blocks a pass holds per track, so that passes on a device
// thread do not grow the list.
constexpr LONG kReadAheadListCapacity = 256;
constexpr LONG kReadAheadListStep = 64;
// Pitch mode 0 reads this much further in the playing direction.
constexpr LONGLONG kReadAheadWiden = 65536;
// Bits 4 and 5 of a slot's flags hold the pitch mode, so flags of 0x20 give mode 2.
constexpr DWORD kPitchModeShift = 4;
constexpr DWORD kPitchModeMask = 3;
constexpr double kSyncReferenceTempo = 120.0;

tKVREADBLOCK** ReadAheadItems(tKVLIST* list) { return static_cast<tKVREADBLOCK**>(list->items); }

// The low three bits of kinds are the class bits, and they sit on the block, not on a list. A
// change therefore shows in every list holding the block, and is made under the owning reader's
// list lock.
void ReadAheadSetClass(tKVREADBLOCK* b, DWORD bits, bool on) {
  PlatCriticalSectionLock g(&b->owner->listLock);
  if (on) b->kinds |= bits & 7u;
  else b->kinds &= ~(bits & 7u);
}

DWORD ReadAheadClassOf(tKVREADBLOCK* b) {
  PlatCriticalSectionLock g(&b->owner->listLock);
  return b->kinds & 7u;
}

// Converts 100 ns units to frames, rounding to the nearest for times from zero up: 10,000,000 at
// 44,100 Hz gives 44,100.
LONGLONG ReadAheadFrames(LONGLONG time, double rate) {
  return static_cast<LONGLONG>(static_cast<double>(time) * 1e-7 * rate + 0.5);
}

const tKVSEGMENT* ReadAheadSegment(tKVLIST* segments, LONG i) {
  return static_cast<const tKVSEGMENT*>(segments->items) + i;
}

}  // namespace

// Binary search over segments sorted by start time; lo ends one past the last match. With starts
// 0, 100, 200 and time 150, lo ends at 2 and the result is 1. If no segment from a nonzero first
// starts by the time, the result is first - 1, so callers passing such a first check that segment
// beforehand.
LONG ReadAhead_SegmentIndexInRange(tKVLIST* segments, LONGLONG time, LONG first, LONG count) {
  LONG lo = first, hi = first + count;  // answer in [lo - 1, hi)
  while (lo < hi) {
    const LONG mid = lo + (hi - lo) / 2;
    if (ReadAheadSegment(segments, mid)->startTime <= time) lo = mid + 1;
    else hi = mid;
  }
  return lo - 1 < 0 ? 0 : lo - 1;
}

namespace {

// Media time covered per unit of segment time; negative reads towards the start. In mode 0 with
// keepsPitch the result has the size of tempoValue and the sign of pitchRatio: -1.5 and 2 give
// -1.5 / 0.75 = -2. The zero tests keep both divisions defined.
double ReadAheadSpeed(const tKVEVENTSLOT& slot, BOOL keepsPitch) {
  const double f1 = slot.pitchRatio, f2 = slot.tempoValue;
  switch ((slot.flags >> kPitchModeShift) & kPitchModeMask) {
    case 0:
      if (keepsPitch && f2 != 0.0 && f1 != 0.0) return f1 / std::fabs(f1 / f2);
      return std::fabs(f1);
    case 1:
      return f1 < 0 ? -1.0 : 1.0;
    case 2:
      return f1;
    default:
      return 1.0;
  }
}

// The part of a window that falls within one segment, with the window's priorities interpolated at
// its two ends.
struct ReadAheadPiece {
  LONGLONG start, end;      // 100 ns, segment time
  LONGLONG segmentStart;
  double priorityStart, priorityEnd;
};

// Requests or re-marks the blocks of one slot over the piece; a request
// that gives no block ends the slot for this pass.
void ReadAheadSlot(const tKVREADAHEADPASS* pass, tKVREADAHEADENTRY* track, const tKVEVENTSLOT& slot,
                   const ReadAheadPiece& piece) {
  tKVMEDIASTREAM* stream = slot.stream;
  WAVEFORMATEX media;
  std::memcpy(&media, stream->format, sizeof media);
  if (media.nSamplesPerSec == 0 || media.nBlockAlign == 0) return;
  const double rate = media.nSamplesPerSec;
  const double v = ReadAheadSpeed(slot, track->keepsPitch);
  if (v == 0.0) return;
  const bool backwards = pass->speed < 0;
  LONGLONG o = slot.mediaOffset;
  // For a negative speed the offset counts back from the end of the stream.
  if (v < 0) o = stream->length - o;
  // Segment time elapsed since the segment began is scaled by the speed: 2 s into it at speed 0.5
  // is 1 s past the offset. With a negative speed, start lies above end.
  LONGLONG start = ReadAheadFrames(o + static_cast<LONGLONG>((piece.start - piece.segmentStart) * v), rate);
  LONGLONG end = ReadAheadFrames(o + static_cast<LONGLONG>((piece.end - piece.segmentStart) * v), rate);
  if (((slot.flags >> kPitchModeShift) & kPitchModeMask) == 0) {
    if (backwards) start -= kReadAheadWiden;
    else end += kReadAheadWiden;
  }
  // Whole frames per reader block: 98,304 bytes of 4-byte frames make 24,576.
  const LONGLONG nb = static_cast<LONGLONG>(pass->reader->blockBytes / media.nBlockAlign);
  if (nb <= 0) return;
  // Moves the lower edge down to a multiple of the block's frame count, for instance 30,000 to
  // 24,576.
  if (v > 0) start -= start % nb;
  else end -= end % nb;
  if (backwards) start -= nb;
  LONGLONG lo = v > 0 ? start : end, hi = v > 0 ? end : start;
  if (lo < 0) lo = 0;
  const bool wraps = (slot.flags & KVSLOTF_WRAPS) != 0;
  const LONGLONG length = stream->audio.frames;
  if (!wraps && length > 0 && hi > length) hi = length;  // nothing to read past the end
  if (hi <= lo) return;
  const double c = piece.priorityStart, d = piece.priorityEnd;
  for (LONGLONG r = lo; r < hi;) {
    // The fraction is 0 at start and 1 at end for either sign of speed, since numerator and
    // denominator change sign together. Priorities behind the play position are negative, so the
    // absolute value below makes them distances: c = -12,000, d = 48,000 and t = 0.5 give 18,000.
    const double t = end != start ? static_cast<double>(r - start) / static_cast<double>(end - start) : 0.0;
    const DWORD priority = static_cast<DWORD>(std::fabs(t * (d - c) + c));
    // r keeps counting past the stream's length for a wrapping slot; the frame asked for is its
    // remainder.
    const LONGLONG frame = wraps && length > 0 ? r % length : r;
    LONGLONG blockEnd = ReadAhead_FindCovering(track->state->list, stream, frame, priority);
    if (blockEnd < 0) {
      HRESULT hr = S_OK;
      tKVREADBLOCK* b = Reader_Request(KVREADAHEAD_CLASS, pass->reader, stream, KVREAD_DIRECT, frame, priority, &hr);
      if (!b) return;
      // A block already listed has its reference in the list, so the extra one from the request is
      // given back. Otherwise the list takes it over.
      if (ReadAhead_Mark(track->state->list, KVREADAHEAD_CLASS, b)) Block_Release(b);
      else if (FAILED(ReadAhead_Add(track->state->list, KVREADAHEAD_CLASS, b))) Block_Release(b);
      blockEnd = b->firstFrame + b->validFrames;
    }
    // Stops the step at the stream's length, so that the next r maps to frame 0.
    if (wraps && length > 0 && blockEnd > length) blockEnd = length;
    // Measured from frame, which may lie inside the block: frame 30,000 in a block ending at
    // 49,152 steps 19,152.
    const LONGLONG step = blockEnd - frame;
    if (step <= 0) return;  // an empty block: never spin on it
    r += step;
  }
}

}  // namespace

HRESULT ReadAhead_BeginList(tKVLIST** list, DWORD classBits) {
  if (!*list) {
    return KvList_CreateExZ(list, sizeof(tKVREADBLOCK*), kReadAheadListCapacity, kReadAheadListStep,
                            KVLIST_ANYTHREAD, 0, 0, 0);
  }
  // With the bits just cleared, the purge finds no block holding them and empties the list, even
  // of blocks marked with other classes.
  ReadAhead_ClearMarks(*list, classBits);
  ReadAhead_Purge(*list, classBits);
  return S_OK;
}

// Releases nothing: blocks still wanted can be marked again before ReadAhead_Purge drops the rest.
void ReadAhead_ClearMarks(tKVLIST* list, DWORD classBits) {
  if (!list) return;
  for (LONG i = 0; i < list->count; ++i) ReadAheadSetClass(ReadAheadItems(list)[i], classBits, false);
}

void ReadAhead_Purge(tKVLIST* list, DWORD classBits) {
  if (!list) return;
  const DWORD want = classBits & 7u;
  for (LONG i = 0; i < list->count;) {
    tKVREADBLOCK* b = ReadAheadItems(list)[i];
    // Every wanted bit must be present: for classBits 3, a block holding just 1 is dropped.
    if ((ReadAheadClassOf(b) & want) == want) {
      ++i;
      continue;
    }
    // The next item slides into index i, so i stays put after a removal.
    KvList_DeleteList(list, i, 1, FALSE);
    Block_Release(b);
  }
}

BOOL ReadAhead_Mark(tKVLIST* list, DWORD classBits, tKVREADBLOCK* block) {
  if (!list) return FALSE;
  for (LONG i = 0; i < list->count; ++i) {
    if (ReadAheadItems(list)[i] == block) {
      ReadAheadSetClass(block, classBits, true);
      return TRUE;
    }
  }
  return FALSE;
}

HRESULT ReadAhead_Add(tKVLIST* list, DWORD classBits, tKVREADBLOCK* block) {
  if (!list) return E_POINTER;
  // When the insert fails the block is left unmarked and its reference stays with the caller.
  KV_RETURN_IF_FAILED(KvList_InsertPtr(list, 0, block));
  ReadAheadSetClass(block, classBits, true);
  return S_OK;
}

LONGLONG ReadAhead_FindCovering(tKVLIST* list, const tKVMEDIASTREAM* stream, LONGLONG frame, DWORD priority) {
  if (!list) return 0;
  for (LONG i = 0; i < list->count; ++i) {
    tKVREADBLOCK* b = ReadAheadItems(list)[i];
    // Blocks of the track's other media do not cover this one's frames.
    if (b->stream != stream || frame < b->firstFrame || frame >= b->firstFrame + b->validFrames) continue;
    {
      PlatCriticalSectionLock g(&b->owner->listLock);
      Block_LowerPriority(b, priority);
      b->kinds |= KVREADAHEAD_CLASS;
    }
    // validFrames can shrink when a read completes, so this end may by now be at or below frame.
    // ReadAheadSlot stops on such a step.
    return b->firstFrame + b->validFrames;
  }
  return -1;
}

void ReadAhead_FreeList(tKVLIST** list) {
  if (!*list) return;
  for (LONG i = 0; i < (*list)->count; ++i) Block_Release(ReadAheadItems(*list)[i]);
  KvList_Destroy(*list);
  *list = nullptr;
}

void ReadAhead_FreeTrack(tKVREADAHEADTRACK* track) { ReadAhead_FreeList(&track->list); }

LONG ReadAhead_Count(tKVLIST* list) { return list ? list->count : 0; }

HRESULT ReadAhead_Track(const tKVREADAHEADPASS* pass, tKVREADAHEADENTRY* track, LONGLONG a, LONGLONG b, double c,
                        double d) {
  tKVLIST* segments = track->segments;
  tKVREADAHEADTRACK* state = track->state;
  if (!segments || segments->count == 0 || !state || !pass->reader) return S_OK;
  const double outRate = pass->outputFormat.nSamplesPerSec;
  if (outRate <= 0) return E_INVALIDARG;
  // When synced, output time is scaled by hostTempo / 120: at 60 beats per minute, z is 2 and one
  // second of output is half a second of segment time.
  const double z = pass->synced && pass->hostTempo > 0 ? kSyncReferenceTempo / pass->hostTempo : 1.0;
  const LONGLONG A = static_cast<LONGLONG>(static_cast<LONGLONG>(a / outRate * 1e7 + 0.5) * (1.0 / z));
  const LONGLONG B = static_cast<LONGLONG>(static_cast<LONGLONG>(b / outRate * 1e7 + 0.5) * (1.0 / z));
  const LONG count = segments->count;
  LONG first;
  const LONG m = state->segmentCache[0], last = state->segmentCache[1];
  // The previous pass's first segment is a starting point just while it is still in the list and
  // starts by A; otherwise the whole list is searched. If the segment after the previous last one
  // starts at or after A, the search can end with it.
  if (m >= 1 && m < count && ReadAheadSegment(segments, m)->startTime <= A) {
    LONG hi = count;
    if (last + 1 > m && last + 1 < count && ReadAheadSegment(segments, last + 1)->startTime >= A) hi = last + 2;
    first = ReadAhead_SegmentIndexInRange(segments, A, m, hi - m);
  } else {
    first = ReadAhead_SegmentIndexInRange(segments, A, 0, count);
  }
  state->segmentCache[0] = state->segmentCache[1] = -1;
  if (ReadAheadSegment(segments, first)->startTime > B) return S_OK;
  state->segmentCache[0] = first;
  LONG i = first;
  for (; i < count && ReadAheadSegment(segments, i)->startTime < B; ++i) {
    const tKVSEGMENT* seg = ReadAheadSegment(segments, i);
    const LONGLONG next = i + 1 < count ? ReadAheadSegment(segments, i + 1)->startTime : KVSEGMENT_ENDTIME;
    ReadAheadPiece piece{};
    piece.start = A > seg->startTime ? A : seg->startTime;
    piece.end = B < next ? B : next;
    piece.segmentStart = seg->startTime;
    // Priorities run linearly over the window; the fallback of 1 avoids dividing by zero for an
    // empty one.
    const double span = B > A ? static_cast<double>(B - A) : 1.0;
    piece.priorityStart = c + (piece.start - A) / span * (d - c);
    piece.priorityEnd = c + (piece.end - A) / span * (d - c);
    if (piece.end <= piece.start) continue;
    for (const tKVEVENTSLOT* slot : {&seg->slot1, &seg->slot2}) {
      // Leaves the cached last segment at -1, so the next pass does not narrow its search from
      // above.
      if (slot->loop) return S_OK;  // loop tracks play from memory
      if ((slot->flags & (KVSLOTF_OFFLINE | KVSLOTF_MUTED)) || !slot->stream) continue;
      ReadAheadSlot(pass, track, *slot, piece);
    }
  }
  state->segmentCache[1] = i > first ? i - 1 : first;
  return S_OK;
}

HRESULT ReadAhead_Schedule(const tKVREADAHEADPASS* pass, tKVREADAHEADENTRY* tracks, LONG count) {
  if (!pass->reader) return KVREADER_E_NOREADER;
  // Every list is cleared before any request, because tracks can share a block: clearing track by
  // track would wipe marks an earlier track had just set. Excluded and inaudible tracks get no new
  // marks of their own.
  for (LONG i = 0; i < count; ++i) {
    if (tracks[i].state) ReadAhead_ClearMarks(tracks[i].state->list, KVREADAHEAD_CLASS);
  }
  const double rate = pass->outputFormat.nSamplesPerSec;
  const LONGLONG w = static_cast<LONGLONG>(static_cast<double>(pass->lookAhead) * 1e-7 * rate + 0.5);
  // Slow playback keeps the full window; faster playback widens it in proportion.
  const double speed = std::fabs(pass->speed) > 1.0 ? std::fabs(pass->speed) : 1.0;
  const double perMs = speed * rate * 0.001;
  const bool backwards = pass->speed < 0;
  for (LONG i = 0; i < count; ++i) {
    tKVREADAHEADENTRY& track = tracks[i];
    if (!track.state || track.state->excluded) continue;
    if (track.inaudible) {
      track.state->silentMark = 1;
      continue;
    }
    track.state->silentMark = 0;
    // Lists are normally created when playback is prepared.
    if (!track.state->list && FAILED(ReadAhead_BeginList(&track.state->list, KVREADAHEAD_CLASS))) continue;
    // Earlier tracks get longer windows, staggering the requests.
    const LONGLONG stagger = pass->extension + w * (count - i) / count;
    // Frames of the window before the play position. Playing backwards swaps in the read-ahead
    // time, as the coming audio lies earlier: at 48,000 Hz, normal speed and the defaults, 12,000
    // frames forwards and 48,000 backwards.
    const LONGLONG lead = static_cast<LONGLONG>((backwards ? pass->readAheadMs : pass->readBehindMs) * perMs);
    const LONGLONG span =
        static_cast<LONGLONG>((static_cast<double>(pass->readBehindMs) + pass->readAheadMs) * perMs) + stagger;
    const LONGLONG windowStart = track.effectLatency + pass->position - lead;
    Reader_Hold(pass->reader, TRUE);
    LONGLONG covered = 0, start = windowStart;
    _tag_looppoint loop{};
    if (pass->loop) loop = *pass->loop;
    // covered counts frames of the window, while start follows the transport and may jump at a
    // loop. Each stretch becomes its own ReadAhead_Track call.
    while (covered < span) {
      LONGLONG mapped = start, length = span - covered;
      if (pass->loop) {
        KVMixer_AdjustforLoop(loop, pass->position, mapped, 0);
        KVMixer_BoundbyLoop(loop, pass->position, mapped, length, 0);
      }
      // A stretch without length would leave covered unchanged and repeat endlessly.
      if (length <= 0) break;
      // Priorities run from -lead, through 0 at the play position shifted by the effect latency,
      // to span - lead. The result is not checked, so a failure here does not stop the other
      // tracks.
      ReadAhead_Track(pass, &track, mapped, mapped + length, static_cast<double>(covered - lead),
                      static_cast<double>(covered + length - lead));
      covered += length;
      start = mapped + length;
    }
    Reader_Hold(pass->reader, FALSE);
    track.state->horizon = pass->position + stagger;
  }
  // Runs after the requests, so blocks still needed keep their references throughout the pass.
  for (LONG i = 0; i < count; ++i) {
    if (tracks[i].state) ReadAhead_Purge(tracks[i].state->list, KVREADAHEAD_CLASS);
  }
  const HRESULT hr = Reader_Issue(pass->reader, FALSE);
  return FAILED(hr) ? hr : S_OK;
}
