// The synth port's play states and the device callback: the mixer's passes
// open, prepare, preroll, start, seek and stop the instrument through the
// port, and every step is reported to the program's MIDI player callback.
#include <cstring>

#include "tarnk/devices/imididrivers.h"
#include "tarnk/engine/mixer.h"
#include "tarnk/engine/rendercontext.h"
#include "tarnk/engine/synthport.h"

namespace kvengine {
namespace {

// Drives one instrument through a start-and-stop life kept as bits in state_, and serves the
// instrument when it calls back for events or timing. The mixer's side moves the bits forward, and
// Start answers S_FALSE until the bits it depends on are set. The instrument's calls enter through
// a static thunk, which recovers the port from the context given at open and hands over to
// DeviceCallback. Both sides meet in runningTime_: Start and Seek set it, event requests advance
// it, and Stop and PlayEnded zero it.
constexpr int64_t kSynthOpenLatency = 2'500'000;  // 250 ms
constexpr DWORD kSynthOpenBuffers = 16;
constexpr DWORD kSynthCapsStopAlways = 3;
constexpr DWORD kSynthInitStopKeeps = 0x10;

// What the instrument reads as "nothing more to say", not a failure.
bool SynthAnswerIsNothing(LONG answer) { return answer == KVS_NOTHINGTOPLAY || answer == KVS_MORETOPLAY; }

// Copies bytes because an offset in a byte record need not suit the type's alignment. T must be a
// plain value, and the caller keeps offset plus sizeof T within the record.
template <class T>
void SynthPut(BYTE* record, size_t offset, T value) {
  std::memcpy(record + offset, &value, sizeof value);
}

template <class T>
T SynthGet(const void* record, size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const BYTE*>(record) + offset, sizeof value);
  return value;
}

// Ticks at a moment: ticks per quarter x beats per minute / 600,000,000
// per 100 ns.
int64_t SynthTicksAt(const KvBlockInfo& info, int64_t time) {
  // At 960 ticks per quarter and 120 beats per minute, one second is 10,000,000 units: 960 x 120 /
  // 600,000,000 x 10,000,000 is about 1,920 ticks. The cast drops the fraction.
  const double perQuarter = static_cast<double>(info.At<DWORD>(kBlockInfoTicksPerQuarter));
  const double tempo = info.At<double>(kBlockInfoTempo);
  return static_cast<int64_t>(perQuarter * tempo * (1.0 / 600000000.0) * static_cast<double>(time));
}

}  // namespace

HRESULT CALLBACK CKvSynthPort::DeviceThunk(IKvMIDIOutPort*, DWORD message, DWORD_PTR context, void* buffer,
                                           int64_t time, DWORD_PTR blockInfo) {
  if (!context) return E_UNEXPECTED;
  return reinterpret_cast<CKvSynthPort*>(context)->DeviceCallback(message, buffer, time,
                                                                  reinterpret_cast<const void*>(blockInfo));
}

HRESULT CKvSynthPort::OpenDevice() {
  if (state_ & kSynthDeviceOpen) return S_OK;
  if (!device_) return S_OK;
  DWORD count = 0;
  if (mixer_) mixer_->GetLatency(&latency_, &count);
  // The instrument gets its own generous queue whatever the device's.
  latency_ = kSynthOpenLatency;
  count = kSynthOpenBuffers;
  // The port's own address is the callback context, so the port must outlive the open device. Only
  // an exact S_OK marks it open; after another answer the next call tries again.
  const HRESULT hr = device_->Open(count, latency_, &CKvSynthPort::DeviceThunk, reinterpret_cast<DWORD_PTR>(this), 1);
  if (hr == S_OK) state_ |= kSynthDeviceOpen;
  return hr;
}

// The open bit goes even when the device's Close fails, so a second call does not close it again
// and answers S_OK.
HRESULT CKvSynthPort::CloseDevice() {
  HRESULT hr = S_OK;
  if ((state_ & kSynthDeviceOpen) && device_) hr = device_->Close();
  state_ &= ~kSynthDeviceOpen;
  return hr;
}

HRESULT CKvSynthPort::PlayStarted() {
  if (state_ & kSynthPlaying) return S_OK;
  state_ |= kSynthPlaying;
  Post(kSynthMsgPlayingStarted);
  return S_OK;
}

// Acts only on the change from playing to not playing, so a repeated call neither posts again nor
// touches the running time.
HRESULT CKvSynthPort::PlayEnded() {
  if (!(state_ & kSynthPlaying)) return S_OK;
  state_ &= ~kSynthPlaying;
  runningTime_ = 0;
  Post(kSynthMsgPlayingEnded);
  return S_OK;
}

// The start-pending bit makes a repeated preroll do nothing. It is set even without a device,
// because Start demands it either way.
HRESULT CKvSynthPort::Preroll(int64_t position) {
  if (state_ & kSynthStartPending) return S_OK;
  HRESULT hr = S_OK;
  if (!(state_ & (kSynthPrerolled | kSynthDeviceStarted)) && device_) {
    hr = device_->StartAt(position);
    // A success other than S_OK leaves this bit clear, and Start then calls StartAt once more.
    if (hr == S_OK) state_ |= kSynthPrerolled;
  }
  if (FAILED(hr)) return hr;
  state_ |= kSynthStartPending;
  Post(kSynthMsgPrerolled, static_cast<DWORD_PTR>(position));
  return hr;
}

HRESULT CKvSynthPort::Start(int64_t position) {
  constexpr DWORD kNeeded = kSynthActive | kSynthPrepared | kSynthPlaying | kSynthStartPending;
  // All four bits must be present; any one missing gives S_FALSE before anything is posted or
  // started.
  if ((state_ & kNeeded) != kNeeded) return S_FALSE;
  Post(kSynthMsgStartRequested, static_cast<DWORD_PTR>(position));
  if (!(state_ & kSynthDeviceStarted) && device_) {
    if (!(state_ & kSynthPrerolled)) {
      const HRESULT pre = device_->StartAt(position);
      if (pre == S_OK) state_ |= kSynthPrerolled;
      if (FAILED(pre)) return pre;
    }
    const HRESULT hr = device_->Start(position);
    if (hr == S_OK) state_ |= kSynthDeviceStarted;
    // The preroll is used up whether or not the device started. After a failure the start stays
    // pending, so a retry goes through StartAt again.
    state_ &= ~kSynthPrerolled;
    if (FAILED(hr)) return hr;
  }
  state_ &= ~kSynthStartPending;
  state_ |= kSynthRunning;
  startPosition_ = position;
  runningTime_ = position;
  // The port is already running when this is posted, so a failing answer from the program reaches
  // the caller without undoing the start.
  return Post(kSynthMsgStarted, static_cast<DWORD_PTR>(position));
}

HRESULT CKvSynthPort::Stop() {
  if (!(state_ & kSynthRunning)) return S_FALSE;
  Post(kSynthMsgStopRequested);
  // With this bit set in the mixer's engine state the instrument is left going, unless its caps_
  // equal kSynthCapsStopAlways. Its started bit then survives, and the next Preroll and Start skip
  // the device calls. The cast relies on mixer_ being a Mixer.
  const bool keepsRunning = mixer_ && (static_cast<Mixer*>(mixer_)->EngineState() & kSynthInitStopKeeps) != 0;
  if ((!keepsRunning || caps_ == kSynthCapsStopAlways) && (state_ & (kSynthDeviceStarted | kSynthPrerolled)) &&
      device_) {
    device_->Stop();
    state_ &= ~(kSynthPrerolled | kSynthDeviceStarted);
  }
  state_ &= ~(kSynthStartPending | kSynthRunning);
  runningTime_ = 0;
  Post(kSynthMsgStopped);
  return S_OK;
}

HRESULT CKvSynthPort::ArmDevice() {
  // Either bit is enough here, unlike in Start, which wants both.
  if (!(state_ & (kSynthActive | kSynthPrepared))) return S_FALSE;
  const HRESULT hr = device_ ? device_->BeginStream() : S_OK;
  if (FAILED(hr)) return hr;
  state_ |= kSynthArmed;
  startPosition_ = runningTime_ = 0;
  return hr;
}

HRESULT CKvSynthPort::DisarmDevice() {
  if (!(state_ & (kSynthActive | kSynthPrepared))) return S_FALSE;
  if (device_) device_->EndStream();
  state_ &= ~kSynthArmed;
  startPosition_ = runningTime_ = 0;
  return S_OK;
}

HRESULT CKvSynthPort::Seek(int64_t position, const void* timeRecord) {
  // A negative position only passes the timing record on: the running time stays and no seek is
  // reported.
  if (position < 0) {
    SetTimeInfo(position, timeRecord);
    return S_OK;
  }
  runningTime_ = position;
  SetTimeInfo(position, timeRecord);
  Post(kSynthMsgSeekDone, static_cast<DWORD_PTR>(position));
  return S_OK;
}

// Merges the caller's record into the port's own and posts it. In the two 64-bit fields -1 means
// keep the old value; the three DWORDs are copied as they come. Every path answers S_FALSE, and
// Seek ignores it.
HRESULT CKvSynthPort::SetTimeInfo(int64_t, const void* timeRecord) {
  if (!timeRecord) return S_FALSE;
  const int64_t first = SynthGet<int64_t>(timeRecord, 0);
  const int64_t second = SynthGet<int64_t>(timeRecord, 16);
  if (first != -1) SynthPut(timeRecord_, 0, first);
  if (second != -1) SynthPut(timeRecord_, 16, second);
  for (size_t offset : {32u, 36u, 40u}) SynthPut(timeRecord_, offset, SynthGet<DWORD>(timeRecord, offset));
  SynthPut<DWORD>(timeRecord_, kSynthTimeRecordBytes - 4, 0);
  // A delivery in progress (the program may call back in) keeps the newest
  // record for the next call.
  if (deliveryBusy_.exchange(true)) {
    deliveryPending_ = true;
    return S_FALSE;
  }
  // The program is given a separate copy, so a nested call that updates timeRecord_ cannot change
  // the record being read.
  std::memcpy(deliveredRecord_, timeRecord_, sizeof deliveredRecord_);
  deliveryPending_ = false;
  Post(kSynthMsgTimingRecord, reinterpret_cast<DWORD_PTR>(deliveredRecord_));
  deliveryBusy_ = false;
  return S_FALSE;
}

HRESULT CKvSynthPort::TimingAnswer(BYTE* answer, int64_t time, const void* blockInfo) {
  // Cleared first, so whatever a path below does not fill, such as the loop without valid ticks,
  // reads as zero.
  std::memset(answer, 0, kSynthTimingAnswerBytes);
  if (!blockInfo) {
    // The program answers for the moment in its own record.
    BYTE own[kSynthTimingAnswerBytes] = {};
    const LONG r = Post(kSynthMsgTimeRequest, reinterpret_cast<DWORD_PTR>(own), static_cast<DWORD_PTR>(time));
    if (r < 0) return r;
    std::memcpy(answer, own, sizeof own);
    return S_OK;
  }
  const auto& info = *static_cast<const KvBlockInfo*>(blockInfo);
  constexpr DWORD kInfoKindTicks = 2;
  constexpr DWORD kInfoTicksValid = 0x80;
  constexpr DWORD kInfoTickLoopValid = 0x40;
  const DWORD valid = info.At<DWORD>(kBlockInfoValid);
  // Instruments read the position and loop in ticks: a record in ticks
  // gives them as they are, one in samples is converted at the tempo.
  const bool inTicks = info.At<DWORD>(kBlockInfoKind) == kInfoKindTicks && (valid & kInfoTicksValid);
  SynthPut(answer, 0, info.At<double>(kBlockInfoTempo));
  SynthPut(answer, 8, inTicks ? info.At<int64_t>(kBlockInfoTickPosition) : SynthTicksAt(info, time));
  SynthPut(answer, 16, info.At<DWORD>(kBlockInfoTicksPerQuarter));
  SynthPut(answer, 20, info.At<DWORD>(kBlockInfoLoopOn));
  if (inTicks || (valid & kInfoTickLoopValid)) {
    SynthPut(answer, 32, info.At<int64_t>(kBlockInfoTickLoopStart));
    SynthPut(answer, 48, info.At<int64_t>(kBlockInfoTickLoopEnd));
  }
  SynthPut(answer, 56, info.At<DWORD>(kBlockInfoSignature2));
  SynthPut(answer, 60, info.At<DWORD>(kBlockInfoSignature));
  return S_OK;
}

HRESULT CKvSynthPort::DeviceCallback(DWORD message, void* buffer, int64_t time, const void* blockInfo) {
  // A preview port ignores the block's clock and keeps to its own running time, as does a call
  // without a record.
  const bool fromRecord = blockInfo && !(state_ & kSynthPreviewTarget);
  const int64_t moment =
      fromRecord ? SynthTicksAt(*static_cast<const KvBlockInfo*>(blockInfo), time) : runningTime_;
  switch (message) {
    case 0:
    case 967:
      Post(kSynthMsgPlayingStarted, static_cast<DWORD_PTR>(moment), 0, blockInfo);
      return S_OK;
    case 1:
    case 968:
      Post(kSynthMsgPlayingEnded, static_cast<DWORD_PTR>(moment), 0, blockInfo);
      return S_OK;
    case 3:
    case 970:
      return S_FALSE;
    case 4:
      if (!buffer) return E_POINTER;
      return TimingAnswer(static_cast<BYTE*>(buffer), time, blockInfo);
    case KVMIDI_NOTICE_FILL: {
      auto* events = static_cast<IKvMIDIEventBuffer*>(buffer);
      if (!events) return E_POINTER;
      if (state_ & kSynthMetronome) {
        // The metronome's clicks follow the buffer's own time: the buffer
        // reads the running time and leaves its start in it.
        events->GetStartTime(&runningTime_);
      } else {
        const int64_t start =
            fromRecord ? static_cast<const KvBlockInfo*>(blockInfo)->At<int64_t>(kBlockInfoEventStart) : runningTime_;
        events->SetStartTime(start);
      }
      // The program gets the span by pointer and may change it; the value it leaves is what a
      // silent stretch advances by.
      int64_t span = time;
      const LONG answer = Post(kSynthMsgEventRequest, reinterpret_cast<DWORD_PTR>(events),
                               reinterpret_cast<DWORD_PTR>(&span), blockInfo);
      if (answer < 0) return answer;
      if (SynthAnswerIsNothing(answer)) {
        // With nothing to play, time still moves on: at 48,000 with a span of 4,800 it becomes
        // 52,800. KVS_MORETOPLAY is turned into a plain S_OK, while KVS_NOTHINGTOPLAY goes back as
        // it is.
        runningTime_ += span;
        return answer == KVS_MORETOPLAY ? S_OK : answer;
      }
      int64_t filled = 0;
      // With events in the buffer, time moves only as far as the last one: from 48,000 with an
      // offset of 1,200 it becomes 49,200.
      if (SUCCEEDED(events->GetLastEventOffset(&filled))) runningTime_ += filled;
      return answer;
    }
    default:
      return E_UNEXPECTED;
  }
}

}  // namespace kvengine
