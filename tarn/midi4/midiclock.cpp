// The MIDI clock generator: timing clocks at the tempo map's tempo on a
// periodic timer, song position pointers and start, continue and stop.
#include "midi4/midisyncout.h"

#include "midi4/hosttime.h"
#include "midi4/midiengine.h"
#include "host/services.h"
#include "platform/threads/mmtimer.h"
#include "playback/playctl.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "tarnk/core/startup/timebase.h"
#include "tarnk/engine/synthport.h"
#include "tracks/tempomap.h"

namespace {

constexpr BYTE kTimingClock = 0xF8;
constexpr BYTE kStop = 0xFC;
constexpr BYTE kSongPosition = 0xF2;
constexpr LONGLONG kSixteenthsPerQuarter = 4;
constexpr LONGLONG kClocksPerQuarter = 24;
// One minute in 100 ns units, the unit of every position and interval here; dividing it by the
// clocks in a minute gives the time between two clocks.
constexpr double kHundredNsPerMinute = 6e8;

KvTarn_TempoMap* ClockTempoMap() {
  tKVPROJECT* project = Project_GetCurrent();
  return project ? Project_GetTempoMap(project) : nullptr;
}

// The tempo in beats per minute at a tick; 120 without a project.
double BpmAt(LONGLONG ticks) {
  const KvTarn_TempoMap* map = ClockTempoMap();
  const DWORD microseconds = map ? TempoMapGetTempoAt(map, ticks) : KVTEMPO_FIXED;
  // A tempo of 0 from the map also gives 120, so the division in IntervalAt isn't handed that 0.
  return microseconds ? HostTime_RoundedBpm(microseconds) : 120.0;
}

// Times before zero count as tick 0, so a pre-roll position reads the tempo at the start of the
// project.
LONGLONG TicksOf(LONGLONG time) { return time < 0 ? 0 : Project_TimeToTicks(time); }

LONGLONG NowReading() { return static_cast<LONGLONG>(KvGetMillisec()) * 10000; }

}  // namespace

CKvMidiClockGenerator::CKvMidiClockGenerator(CKvMidiSyncOut* owner) : owner_(owner) {
  InitializeCriticalSection(&sendLock_);
}

CKvMidiClockGenerator::~CKvMidiClockGenerator() {
  StopTimer();
  output_ = nullptr;
  DeleteCriticalSection(&sendLock_);
}

// The position is cut down to a whole quarter, then split into two 7-bit halves of a count of
// sixteenths. Quarter 40 is sixteenth 160: the low half is 160 & 0x7F = 32, the high half 40 * 24
// / 768 = 1, and 1 * 128 + 32 = 160. From quarter 4096 on the count wraps to 0.
DWORD CKvMidiClockGenerator::SongPositionMessage(LONGLONG position) {
  const LONGLONG quarters = TicksOf(position) / KVTEMPO_TICKSPERQUARTER;
  const LONGLONG sixteenths = quarters * kSixteenthsPerQuarter;
  const DWORD lsb = static_cast<DWORD>(sixteenths & 0x7F);
  const DWORD msb = static_cast<DWORD>((quarters * kClocksPerQuarter / 768) & 0x7F);
  return kSongPosition | lsb << 8 | msb << 16;
}

// At 120 beats per minute this is 6e8 / (24 * 120) = 208333, about 20.8 ms; the fraction is
// dropped.
LONGLONG CKvMidiClockGenerator::IntervalAt(LONGLONG ticks) {
  return static_cast<LONGLONG>(kHundredNsPerMinute / (kClocksPerQuarter * BpmAt(ticks)));
}

void CKvMidiClockGenerator::Refresh(IKvSynthPort* output) {
  startMessage_ = static_cast<BYTE>(ProjPrefs_GetDword(kPrefMclkOutputStartMsg));
  startSpp_ = static_cast<LONG>(ProjPrefs_GetDword(kPrefMclkOutputStartSPP));
  sendSpp_ = ProjPrefs_GetDword(kPrefMclkOutputSendSPP) ? TRUE : FALSE;
  offset_ = 0;
  offsetTicks_ = 0;
  position_ = 0;
  ticks_ = 0;
  interval_ = IntervalAt(0);
  SyncOut_SwapOutput(&sendLock_, &output_, output);
}

// Timer ticks and transport calls both send through here, so the lock lets one message out at a
// time. Without an output the message is dropped.
void CKvMidiClockGenerator::Send(DWORD message) {
  PlatCriticalSectionLock hold(&sendLock_);
  if (output_) output_->SendShortMessage(0, message);
}

// Enable and an idle Locate test sendSpp_ themselves, so with startSpp_ alone the pointers go out
// just around starts, stops and loop jumps.
void CKvMidiClockGenerator::SendSongPosition(LONGLONG position) {
  if (enabled_ && (startSpp_ || sendSpp_)) Send(SongPositionMessage(position));
}

void CKvMidiClockGenerator::SendStartMessage() {
  if (startMessage_) Send(startMessage_);
}

// Extrapolate won't go back, so a jump to an earlier position has to come through here. Setting
// nextClock_ to the position makes the first tick after it send a clock at once.
void CKvMidiClockGenerator::Rebase(LONGLONG position) {
  basePosition_ = position;
  baseReading_ = NowReading();
  lastReading_ = position;
  nextClock_ = position;
}

// The clock's time now: the base moved on by the millisecond clock, unless
// the step is too large to trust; never past the largest position, never
// back.
LONGLONG CKvMidiClockGenerator::Extrapolate() {
  const LONGLONG step = NowReading() - baseReading_;
  LONGLONG now = lastReading_;
  // A value of 0 in largestGap_ or largestPosition_ switches that limit off.
  if (step >= 0 && (largestGap_ == 0 || step < largestGap_)) now = basePosition_ + step;
  if (largestPosition_ && now > largestPosition_) now = largestPosition_;
  if (now < lastReading_) now = lastReading_;
  lastReading_ = now;
  return now;
}

HRESULT CKvMidiClockGenerator::StartTimer() {
  if (timerId_) return S_OK;
  interval_ = IntervalAt(ticks_);
  timerId_ = timeSetEvent(kClockTimerPeriodMs, kSyncTimerResolutionMs, TimerEntry, reinterpret_cast<DWORD_PTR>(this),
                          TIME_PERIODIC);
  if (!timerId_) return static_cast<HRESULT>(-1);
  // Raised only once the timer exists, so each StopTimer that gets past its guard has exactly one
  // period to end.
  timeBeginPeriod(kSyncTimerResolutionMs);
  running_ = true;
  return S_OK;
}

void CKvMidiClockGenerator::StopTimer() {
  if (!timerId_) return;
  timeKillEvent(timerId_);
  timeEndPeriod(kSyncTimerResolutionMs);
  timerId_ = 0;
  running_ = false;
}

HRESULT CKvMidiClockGenerator::Enable(BOOL on, LONGLONG position) {
  if (!output_) return KVS_NOTCONFIGURED;
  if (!on) {
    if (!enabled_) return S_FALSE;
    Send(kStop);
    StopTimer();
    enabled_ = false;
    started_ = false;
    return S_OK;
  }
  position += offset_;
  if (enabled_) {
    Rebase(position);
    return S_OK;
  }
  if (largestPosition_ == 0) largestPosition_ = kSyncDay;
  owner_->FetchLoop();
  enabled_ = true;
  position_ = position;
  ticks_ = TicksOf(position);
  Rebase(position);
  // Timing clocks run from here on though started_ is still false; position_ doesn't advance with
  // them until Start.
  if (sendSpp_) SendSongPosition(position);
  return StartTimer();
}

HRESULT CKvMidiClockGenerator::Start(LONGLONG position) {
  if (!enabled_) return S_FALSE;
  // The clock starts at the position as the time display shows it.
  position -= Host_TimeDisplayOffset();
  lastPosition_ = position;
  position_ = position;
  ticks_ = TicksOf(position);
  lastTicks_ = ticks_;
  interval_ = IntervalAt(ticks_);
  Rebase(position);
  HRESULT result = running_ ? S_OK : StartTimer();
  // A start before zero sends neither pointer nor start message; Tick sends both when the position
  // crosses zero. A second Start while started moves the pointer without repeating the start
  // message.
  if (position >= 0) {
    SendSongPosition(position);
    if (!started_) SendStartMessage();
  }
  started_ = true;
  return result;
}

HRESULT CKvMidiClockGenerator::Stop() {
  if (!enabled_) return S_FALSE;
  // The timer and enabled_ are left alone, so timing clocks go on while stopped; only Enable with
  // FALSE ends them.
  SendSongPosition(0);
  Send(kStop);
  // The clock rests where the edit cursor is.
  const LONGLONG cursor = Project_TicksToTime(PlayCtl_GetViewCursor()) + offset_;
  position_ = cursor;
  ticks_ = TicksOf(cursor);
  SendSongPosition(cursor);
  started_ = false;
  return S_OK;
}

HRESULT CKvMidiClockGenerator::Locate(LONGLONG position) {
  if (started_) {
    Stop();
    return Start(position);
  }
  position += offset_;
  position_ = position;
  ticks_ = TicksOf(position);
  if (sendSpp_) SendSongPosition(position);
  return S_OK;
}

HRESULT CKvMidiClockGenerator::SetOffset(LONGLONG offset) {
  if (-offset == offset_) return S_OK;
  const bool wasStarted = started_;
  if (wasStarted) {
    SendSongPosition(0);
    Send(kStop);
    started_ = false;
  }
  offset_ = -offset;
  // TicksOf turns negative times into 0, so a negative offset is converted by its size and given
  // its sign back.
  offsetTicks_ = offset_ < 0 ? -TicksOf(-offset_) : TicksOf(offset_);
  if (wasStarted) return Start(SyncOut_TransportPosition());
  return S_OK;
}

void CALLBACK CKvMidiClockGenerator::TimerEntry(UINT, UINT, DWORD_PTR self, DWORD_PTR, DWORD_PTR) {
  auto* g = reinterpret_cast<CKvMidiClockGenerator*>(self);
  // Only the outermost of overlapping ticks works.
  if (g->reentry_.fetch_add(1) == 0 && g->running_) g->Tick();
  g->reentry_.fetch_sub(1);
}

// One timing clock at most per tick: a late timer catches up on the ticks
// that follow.
void CKvMidiClockGenerator::Tick() {
  const LONGLONG now = Extrapolate();
  if (now >= nextClock_) {
    Send(kTimingClock);
    if (started_) {
      const LONGLONG before = position_;
      const LONGLONG after = before + interval_;
      position_ = after;
      ticks_ = TicksOf(after);
      // With an interval of 208333, a step from -100000 to 108333 crosses zero, and the pointer
      // and start message that Start held back go out now.
      if (before < 0 && after >= 0) {
        SendSongPosition(after);
        SendStartMessage();
      }
    }
    // A tempo change within the next clock takes effect with it.
    const KvTarn_TempoMap* map = ClockTempoMap();
    // The search begins one tick on because a change at ticks_ itself is already what
    // IntervalAt(ticks_) reads.
    const LONGLONG change = map ? TempoMapNextEventTick(map, ticks_ + 1) : -1;
    interval_ = IntervalAt(change >= 0 && change - ticks_ <= kTicksPerClock ? change : ticks_);
    if (refreshRequest_.exchange(0)) interval_ = IntervalAt(ticks_);
    // Counted from the due time and not from now, so lateness doesn't add up: a clock due at
    // 1000000 and sent at 1030000 is still followed by one due at 1208333.
    nextClock_ += interval_;
  }
  FollowLoop();
}

void CKvMidiClockGenerator::FollowLoop() {
  if (!started_) return;
  const _tag_looppoint loop = owner_->Loop();
  // A length of 0 or less must leave here, or the loop below that subtracts it would not end.
  if (!loop.looping || loop.lengthTime <= 0) return;
  const LONGLONG end = loop.startTime + loop.lengthTime + offset_;
  LONGLONG position = position_;
  // A position exactly on the end stays. Beyond it the overshoot is kept: with a loop from 10 to
  // 50, position 52 becomes 12.
  if (position <= end) return;
  while (position > end) position -= loop.lengthTime;
  SendSongPosition(position);
  Send(kStop);
  SendSongPosition(position);
  if (position >= 0) SendStartMessage();
  position_ = position;
  ticks_ = TicksOf(position);
}
