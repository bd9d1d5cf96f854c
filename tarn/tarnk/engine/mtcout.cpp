// MIDI time code output on a multimedia timer. Positions are milliseconds;
// the quarter-frame rate is a fraction of quarter frames per millisecond
// whose remainder is carried, so that no quarter frame is lost or added over
// long runs. Position words are written by the transport's threads while the
// timer reads them: each is one atomic word and no lock is taken.
#include "tarnk/engine/mtcout.h"

#include <atomic>
#include <new>

#include "platform/threads/mmtimer.h"
#include "platform/threads/rtprobe.h"
#include "platform/threads/thread.h"
#include "tarnk/core/startup/timebase.h"

// State of one output. The rate, remainder and last position belong to the counting in TimerProc,
// while the atomic words are also set from outside as it runs.
struct KvSyncOut {
  HMIDIOUT out = nullptr;
  ULONGLONG clockStamp = 0;  // the timer clock's calibration word
  // Quarter frames per millisecond as a fraction. syncoutStartSmpte sets both words before the
  // timer exists, and TimerProc divides by the denominator, so it must never be 0.
  DWORD rateNumerator = 0;
  DWORD rateDenominator = 1;
  // Milliseconds up to which quarter frames have been counted. It trails position until the next
  // tick.
  DWORD lastPosition = 0;
  // Part of a quarter frame left over from the last tick, in units of 1/rateDenominator.
  DWORD remainder = 0;
  std::atomic<DWORD> flags{0};  // bit 0 free run, bit 1 hold
  DWORD resolution = 0;
  DWORD period = 0;
  UINT timerId = 0;
  std::atomic<LONG> reentry{0};
  std::atomic<DWORD> kind{0};
  std::atomic<DWORD> hours{0};
  std::atomic<DWORD> minutes{0};
  std::atomic<DWORD> seconds{0};
  std::atomic<DWORD> frames{0};
  std::atomic<DWORD> piece{0};
  std::atomic<DWORD> clockBase{0};
  std::atomic<DWORD> position{0};
  std::atomic<DWORD> maximumStep{0};
  std::atomic<DWORD> limit{0};
  bool prioritySet = false;
  MIDIHDR header1{};
  MIDIHDR header2{};
  // header1 points into this buffer from syncoutOpen until syncoutClose, so the handle must not
  // move in memory while it is open.
  BYTE fullFrame[10] = {};
  BYTE spare[10] = {};
  kvengine::KvSyncOutSink sink{};
};

namespace {

constexpr DWORD kFreeRun = 0x1;
constexpr DWORD kHold = 0x2;
constexpr std::memory_order kRelaxed = std::memory_order_relaxed;

DWORD OutClockNow(KvSyncOut* h) { return KvGetMillisecEx(&h->clockStamp); }

int FramesPerSecond(DWORD kind) { return kind == 3 ? 25 : kind == 4 ? 24 : 30; }

// Rate bits of the full-frame hours byte and of quarter-frame piece 7.
DWORD RateCode(DWORD kind) {
  switch (kind) {
    case 1: return 3;
    case 2: return 2;
    case 3: return 1;
    default: return 0;
  }
}

// Quarter frames per millisecond as numerator / denominator.
void QuarterFrameRate(DWORD kind, bool exact30, DWORD* numerator, DWORD* denominator) {
  // Four quarter frames make one frame, so 25 fps gives 25 * 4 / 1000 = 1/10 and 24 fps gives
  // 96/1000 = 12/125.
  switch (kind) {
    case 2: *numerator = 2997, *denominator = 25000; break;
    case 3: *numerator = 1, *denominator = 10; break;
    case 4: *numerator = 12, *denominator = 125; break;
    default:
      // 3/25 is 120 quarter frames a second. 3000/25025 equals 120/1001, the same labels at
      // 30000/1001 frames a second.
      if (exact30)
        *numerator = 3, *denominator = 25;
      else
        *numerator = 3000, *denominator = 25025;
      break;
  }
}

// The position (ms) now: the clock's step since the last read is added
// (unless held or, when a maximum step is set, a step that large); the
// position never passes the limit and never moves back here.
DWORD CurrentPosition(KvSyncOut* h) {
  const DWORD now = OutClockNow(h);
  const DWORD stored = h->position.load(kRelaxed);
  // Unsigned subtraction stays right when the millisecond clock wraps: a base of 0xFFFFFFF0 and a
  // reading of 0x10 give a step of 32.
  const DWORD step = now - h->clockBase.load(kRelaxed);
  const DWORD flags = h->flags.load(kRelaxed);
  const DWORD maxStep = h->maximumStep.load(kRelaxed);
  DWORD p = stored;
  // Free run is tested first, so it overrides both the hold bit and the maximum step.
  if (flags & kFreeRun)
    p += step;
  else if (!(flags & kHold) && (maxStep == 0 || step < maxStep))
    p += step;
  // The base moves on even when the step was not added, so time spent on hold, or a step rejected
  // as too large, is not made up later.
  h->clockBase.store(now, kRelaxed);
  // A limit of 0 is none, as with the maximum step: a handle nobody gave
  // a limit still runs.
  const DWORD limit = h->limit.load(kRelaxed);
  if (limit && p > limit) p = limit;
  // Reached when the limit was set below the stored position, or when the sum wrapped. With 5000
  // stored and a limit of 4000 the result stays 5000.
  if (p < stored) return stored;
  h->position.store(p, kRelaxed);
  return p;
}

// Sends the current one of eight pieces, low nibble before high bits, from frames up to hours. The
// time code fields stand still for the whole cycle, since the pieces are parts of one label.
void SendQuarterFrame(KvSyncOut* h) {
  const DWORD piece = h->piece.load(kRelaxed);
  const DWORD kind = h->kind.load(kRelaxed);
  DWORD value = 0;
  switch (piece) {
    case 0: value = h->frames.load(kRelaxed) & 0xF; break;
    case 1: value = h->frames.load(kRelaxed) >> 4 & 0x1; break;
    case 2: value = h->seconds.load(kRelaxed) & 0xF; break;
    case 3: value = h->seconds.load(kRelaxed) >> 4 & 0x3; break;
    case 4: value = h->minutes.load(kRelaxed) & 0xF; break;
    case 5: value = h->minutes.load(kRelaxed) >> 4 & 0x3; break;
    case 6: value = h->hours.load(kRelaxed) & 0xF; break;
    // Bit 0 is bit 4 of the hours and bits 1 and 2 are the rate. Hour 17 at kind 3 gives 1 | 1 <<
    // 1 = 3, so the data byte is 0x73.
    case 7: value = (h->hours.load(kRelaxed) >> 4 & 0x1) | RateCode(kind) << 1; break;
    default: break;
  }
  // syncoutSetParam stores any piece number. One above 7 sends a zero data byte and then takes the
  // end-of-cycle branch below, which brings the count back to 0.
  const DWORD data = piece > 7 ? 0 : (piece << 4 | value);
  if (h->out)
    midiOutShortMsg(h->out, 0xF1 | data << 8);
  else if (h->sink.sendShort)
    h->sink.sendShort(h->sink.context, 0xF1 | data << 8);
  // Eight quarter frames last two frames, so the label for the next cycle is two frames on.
  if (piece >= 7) {
    _smpteval code{};
    kvengine::SyncOutReadTimeCode(h, &code);
    kvengine::SyncOutAdvance(&code, 2);
    h->hours.store(static_cast<DWORD>(code.hours), kRelaxed);
    h->minutes.store(static_cast<DWORD>(code.minutes), kRelaxed);
    h->seconds.store(static_cast<DWORD>(code.seconds), kRelaxed);
    h->frames.store(static_cast<DWORD>(code.frames), kRelaxed);
    h->piece.store(0, kRelaxed);
  } else {
    h->piece.store(piece + 1, kRelaxed);
  }
}

// Turns the position's advance since the last tick into a whole number of quarter frames and sends
// them. It relies on the position and not on the timer's period, so a late or missing tick does
// not change the total.
void CALLBACK TimerProc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* h = reinterpret_cast<KvSyncOut*>(user);
  PlatRtSpan span;
  // A thread's priority is raised here because GetCurrentThread must name the timer's own thread.
  if (!h->prioritySet) {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    h->prioritySet = true;
  }
  // Only the outermost of overlapping calls works.
  if (h->reentry.fetch_add(1) == 0) {
    const DWORD position = CurrentPosition(h);
    // The position can be behind after syncoutUpdatePosition moved it back. Nothing is sent then
    // until it reaches lastPosition again; SyncOutRelocate avoids that wait.
    if (position >= h->lastPosition) {
      // The product is taken in 64 bits because milliseconds times numerator can exceed 32. At
      // 12/125 with 1 ms ticks the sum reaches 132 on the eleventh tick: one quarter frame goes
      // out and 7 is carried.
      const uint64_t acc = static_cast<uint64_t>(position - h->lastPosition) * h->rateNumerator + h->remainder;
      const uint64_t count = acc / h->rateDenominator;
      h->remainder = static_cast<DWORD>(acc % h->rateDenominator);
      h->lastPosition = position;
      for (uint64_t i = 0; i < count; ++i) SendQuarterFrame(h);
    }
    // Called on a working tick even if no quarter frame was due.
    if (h->sink.afterTick) h->sink.afterTick(h->sink.context);
  }
  h->reentry.fetch_sub(1);
}

// Needs an open device in h->out. The length of 10 matches both buffers of the handle, and header
// and buffer must stay in place until they are unprepared.
void PrepareHeader(KvSyncOut* h, MIDIHDR* header, BYTE* buffer) {
  *header = MIDIHDR{};
  header->lpData = reinterpret_cast<LPSTR>(buffer);
  header->dwBufferLength = 10;
  header->dwBytesRecorded = 10;
  midiOutPrepareHeader(h->out, header, sizeof(MIDIHDR));
}

}  // namespace

namespace kvengine {

void SyncOutReadTimeCode(HKVSYNCOUT h, _smpteval* out) {
  if (!out) return;
  *out = _smpteval{};
  if (!h) return;
  out->kind = static_cast<LONG>(h->kind.load(kRelaxed));
  out->hours = static_cast<LONG>(h->hours.load(kRelaxed));
  out->minutes = static_cast<LONG>(h->minutes.load(kRelaxed));
  out->seconds = static_cast<LONG>(h->seconds.load(kRelaxed));
  out->frames = static_cast<LONG>(h->frames.load(kRelaxed));
}

// Steps one frame at a time so that each carry and each dropped label is met in turn.
void SyncOutAdvance(_smpteval* code, DWORD frames) {
  const LONG rate = FramesPerSecond(static_cast<DWORD>(code->kind));
  for (DWORD i = 0; i < frames; ++i) {
    if (++code->frames < rate) continue;
    code->frames = 0;
    if (++code->seconds >= 60) {
      code->seconds = 0;
      if (++code->minutes >= 60) {
        code->minutes = 0;
        if (++code->hours >= 24) code->hours = 0;
      }
    }
    // Reached only when a second has just rolled over, so seconds == 0 means a new minute. In drop
    // frame 00:00:59:29 is followed by 00:01:00:02, but 00:09:59:29 by 00:10:00:00.
    if (code->kind == 2 && code->seconds == 0 && code->minutes % 10 != 0) code->frames = 2;
  }
}

DWORD SyncOutCountedPosition(HKVSYNCOUT h) { return h ? h->lastPosition : 0; }

// The structure is copied, so the caller's may go away, but what its context points to must
// outlive its use by the timer.
void SyncOutSetSink(HKVSYNCOUT h, const KvSyncOutSink* sink) {
  if (h) h->sink = sink ? *sink : KvSyncOutSink{};
}

void SyncOutRelocate(HKVSYNCOUT h, int64_t position, int64_t maximumStep) {
  if (!h) return;
  syncoutUpdatePosition(h, position, maximumStep);
  // Counting restarts from the value just stored, so the jump itself yields no quarter frames in
  // either direction.
  h->lastPosition = h->position.load(kRelaxed);
  h->remainder = 0;
}

}  // namespace kvengine

extern "C" HKVSYNCOUT syncoutAllocHandle() { return new (std::nothrow) KvSyncOut(); }

extern "C" void syncoutFreeHandle(HKVSYNCOUT h) {
  if (!h) return;
  // A handle freed while running must not leave its timer behind.
  if (h->timerId) syncoutStopSmpte(h);
  if (h->out) syncoutClose(h);
  delete h;
}

extern "C" MMRESULT syncoutOpen(HKVSYNCOUT h, UINT deviceId) {
  if (!h) return MMSYSERR_INVALPARAM;
  // An open handle keeps its device, even when another deviceId is asked for.
  if (h->out) return MMSYSERR_NOERROR;
  HMIDIOUT out = nullptr;
  const MMRESULT r = midiOutOpen(&out, deviceId, 0, 0, CALLBACK_NULL);
  if (r != MMSYSERR_NOERROR) return r;
  // Must be set before the headers are prepared, since PrepareHeader takes the device from the
  // handle.
  h->out = out;
  PrepareHeader(h, &h->header1, h->fullFrame);
  PrepareHeader(h, &h->header2, h->spare);
  return MMSYSERR_NOERROR;
}

extern "C" MMRESULT syncoutClose(HKVSYNCOUT h) {
  if (!h || !h->out) return MMSYSERR_NOERROR;
  // The timer goes first because its callback sends to the device closed below.
  syncoutStopSmpte(h);
  syncoutSendFFrameMsg(h);
  midiOutUnprepareHeader(h->out, &h->header1, sizeof(MIDIHDR));
  midiOutUnprepareHeader(h->out, &h->header2, sizeof(MIDIHDR));
  midiOutReset(h->out);
  midiOutClose(h->out);
  h->out = nullptr;
  return MMSYSERR_NOERROR;
}

extern "C" void syncoutSetParam(HKVSYNCOUT h, DWORD id, DWORD value) {
  if (!h) return;
  switch (id) {
    case KVSYNCOUT_FREERUN:
      h->flags.store((h->flags.load() & ~kFreeRun) | (value ? kFreeRun : 0));
      break;
    // syncoutStopSmpte passes this same value to timeEndPeriod, so change it only while the timer
    // is stopped, or the begin and end calls no longer match.
    case KVSYNCOUT_RESOLUTION: h->resolution = value; break;
    case KVSYNCOUT_PERIOD: h->period = value; break;
    // On a running output this changes the label counting and the rate bits at once, but the
    // quarter-frame rate not until the next syncoutStartSmpte.
    case KVSYNCOUT_KIND: h->kind.store(value, kRelaxed); break;
    case KVSYNCOUT_HOURS: h->hours.store(value, kRelaxed); break;
    case KVSYNCOUT_MINUTES: h->minutes.store(value, kRelaxed); break;
    case KVSYNCOUT_SECONDS: h->seconds.store(value, kRelaxed); break;
    case KVSYNCOUT_FRAMES: h->frames.store(value, kRelaxed); break;
    case KVSYNCOUT_PIECE: h->piece.store(value, kRelaxed); break;
    case KVSYNCOUT_LIMIT: h->limit.store(value, kRelaxed); break;
    case KVSYNCOUT_HOLD:
      h->flags.store((h->flags.load() & ~kHold) | (value ? kHold : 0));
      break;
    case KVSYNCOUT_MAXSTEP: h->maximumStep.store(value, kRelaxed); break;
    default: break;  // 9 and above 12: not parameters
  }
}

// The position only drives the counting and is not turned into a time code: hours to frames must
// be set through syncoutSetParam beforehand.
extern "C" int syncoutStartSmpte(HKVSYNCOUT h, int64_t position, int exact30) {
  if (!h) return -1;
  if (h->timerId) syncoutStopSmpte(h);
  h->clockStamp = KvTimer_GetTimeBase()->kernelStamp;
  // From 100 ns units to milliseconds: 15000000 becomes 1500.
  h->position.store(static_cast<DWORD>(position / 10000), kRelaxed);
  h->clockBase.store(OutClockNow(h), kRelaxed);
  const DWORD current = CurrentPosition(h);
  QuarterFrameRate(h->kind.load(kRelaxed), exact30 != 0, &h->rateNumerator, &h->rateDenominator);
  h->lastPosition = current;
  h->remainder = 0;
  h->piece.store(0, kRelaxed);
  h->reentry.store(0);
  h->prioritySet = false;
  const UINT period = h->period ? h->period : 1;
  // All counting state is set before this call because the first callback may run before it
  // returns.
  h->timerId = timeSetEvent(period, h->resolution, TimerProc, reinterpret_cast<DWORD_PTR>(h), TIME_PERIODIC);
  if (!h->timerId) return -1;
  if (h->resolution) timeBeginPeriod(h->resolution);
  return 0;
}

extern "C" int syncoutStopSmpte(HKVSYNCOUT h) {
  if (!h) return -1;
  if (!h->timerId) return 0;
  timeKillEvent(h->timerId);
  if (h->resolution) timeEndPeriod(h->resolution);
  h->timerId = 0;
  return 0;
}

// Leaves lastPosition alone, so a jump forward is caught up with a burst of quarter frames on the
// next tick. SyncOutRelocate is the variant that skips them.
extern "C" void syncoutUpdatePosition(HKVSYNCOUT h, int64_t position, int64_t maximumStep) {
  if (!h) return;
  h->position.store(static_cast<DWORD>(position / 10000), kRelaxed);
  h->clockBase.store(OutClockNow(h), kRelaxed);
  // A maximum below 10000 (1 ms) becomes 0, which CurrentPosition takes as no maximum.
  h->maximumStep.store(static_cast<DWORD>(maximumStep / 10000), kRelaxed);
}

extern "C" void syncoutSendFFrameMsg(HKVSYNCOUT h) {
  if (!h || (!h->out && !h->sink.sendLong)) return;
  const DWORD kind = h->kind.load(kRelaxed);
  BYTE* m = h->fullFrame;
  m[0] = 0xF0;
  m[1] = 0x7F;
  m[2] = 0x7F;
  m[3] = 0x01;
  m[4] = 0x01;
  // Hours in the low five bits, rate above them: hour 1 at kind 3 gives 0x21.
  m[5] = static_cast<BYTE>((h->hours.load(kRelaxed) & 0x1F) | RateCode(kind) << 5);
  m[6] = static_cast<BYTE>(h->minutes.load(kRelaxed) & 0x7F);
  m[7] = static_cast<BYTE>(h->seconds.load(kRelaxed) & 0x7F);
  m[8] = static_cast<BYTE>(h->frames.load(kRelaxed) & 0x7F);
  m[9] = 0xF7;
  if (h->out)
    midiOutLongMsg(h->out, &h->header1, sizeof(MIDIHDR));
  else
    h->sink.sendLong(h->sink.context, m, 10);
}
