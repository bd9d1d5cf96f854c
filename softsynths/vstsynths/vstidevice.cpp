// The instrument device: port side, transport, live stream and rendering.
#include "softsynths/vstsynths/vstidevice.h"

#include <dlfcn.h>

#include <cmath>
#include <cstring>

#include "platform/window.h"
#include "softsynths/common/synthdescribe.h"
#include "softsynths/common/synthpersist.h"
#include "tarnk/core/startup/timebase.h"

namespace kvvsti {
namespace {

// Hosts one VST instrument as both a MIDI output port and a soft synth. Messages go into one of
// two event buffers, sequencer_ for the transport and live_ for a live stream; RenderStep hands
// them to the plug-in one whole block at a time, and Render copies out what the caller wants and
// keeps the rest for its next call. PrepareAudio must come before audio can flow, and StartAt cues
// before Start plays. A critical section guards this state between threads; nested calls take it
// again, which a critical section permits its owner.
constexpr DWORD kVstiDevEventBytes = 65536;
constexpr double kVstiDevUnits = 1e7;
constexpr DWORD kVstiDevPortKind = 3;
constexpr int32_t kVstiDevMostPins = 64;
// Where a render call's transport record keeps its musical time.
constexpr size_t kVstiTrValid = 4;
constexpr size_t kVstiTrTimePos = 32;
constexpr size_t kVstiTrNow = 88;
constexpr size_t kVstiTrTempo = 96;
constexpr size_t kVstiTrPpq = 112;
constexpr size_t kVstiTrTicks = 152;
constexpr BYTE kVstiTrMusical = 0x80;

template <class T>
T VstiDevAt(const unsigned char* p, size_t offset) {
  T v;
  std::memcpy(&v, p + offset, sizeof v);
  return v;
}

template <class T>
void VstiDevPut(unsigned char* p, size_t offset, T v) {
  std::memcpy(p + offset, &v, sizeof v);
}

}  // namespace

// Until PrepareAudio brings the mix format, 32-bit float stereo is assumed: 2 channels of 4 bytes
// make 8 per frame.
CKvVstiDevice::CKvVstiDevice(const VstiHostSettings& settings) : settings_(settings) {
  InitializeCriticalSection(&lock_);
  mixFormat_.wFormatTag = 3;
  mixFormat_.nChannels = 2;
  mixFormat_.nSamplesPerSec = rate_;
  mixFormat_.wBitsPerSample = 32;
  mixFormat_.nBlockAlign = 8;
  mixFormat_.nAvgBytesPerSec = rate_ * 8;
}

CKvVstiDevice::~CKvVstiDevice() {
  if (effect_ && (flags_ & kVstiEffectOpened)) VstiDispatch(kVstEffClose, 0, 0, nullptr, 0.0f);
  if (sequencer_) sequencer_->Release();
  if (live_) live_->Release();
  for (CKvVstiOutput* out : extra_) {
    // Other holders may keep an extra output longer than this device, so its way back is cut
    // before the reference goes.
    out->parent_ = nullptr;
    out->Release();
  }
  // Plug-ins may keep threads or the host callback: the library stays.
  if (sink_) {
    // The input must forget this listener before the reference goes, or it could call a device
    // that no longer exists.
    sink_->RemoveListener(this);
    sink_->Release();
  }
  DeleteCriticalSection(&lock_);
}

HRESULT CKvVstiDevice::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IUnknown || iid == IID_IKvMIDIOutPort || iid == IID_IKvSoftSynthDevice) {
    *out = static_cast<IKvSoftSynthDevice*>(this);
    AddRef();
    return S_OK;
  }
  // The state stream for the project's mixer list: without it a saved
  // project lost the instrument's sound and its tracks' routing.
  if (iid == IID_IPersistStream || iid == IID_IPersist) return kvsynth::CreateSynthPersist(this, 0, out);
  return E_NOINTERFACE;
}

// Rounds to the nearest unit: 441 frames at 44100 Hz are 100000 units. Without a rate the time is
// 0.
int64_t CKvVstiDevice::FramesToTime(int64_t frames) const {
  return rate_ ? static_cast<int64_t>(std::nearbyint(static_cast<double>(frames) / rate_ * kVstiDevUnits)) : 0;
}

int64_t CKvVstiDevice::TimeToFrames(int64_t time) const {
  return static_cast<int64_t>(std::nearbyint(static_cast<double>(time) / kVstiDevUnits * rate_));
}

HRESULT CKvVstiDevice::GetPortSettings(DWORD* settings) {
  if (!settings) return E_POINTER;
  std::memcpy(settings, portSettings_, sizeof portSettings_);
  return S_OK;
}

// The array must hold as many bytes as portSettings_; the extra outputs get the same values, so
// all ports of the instrument agree.
HRESULT CKvVstiDevice::SetPortSettings(const DWORD* settings) {
  if (!settings) return E_POINTER;
  std::memcpy(portSettings_, settings, sizeof portSettings_);
  for (CKvVstiOutput* out : extra_) std::memcpy(out->portSettings_, settings, sizeof portSettings_);
  return S_OK;
}

HRESULT CKvVstiDevice::GetName(LPWSTR buffer, DWORD length) {
  kvsynth::CopyName(effectName_.c_str(), buffer, length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<LONG>(length));
  return S_OK;
}

DWORD CKvVstiDevice::GetSynthName(LPWSTR buffer, LONG length) {
  kvsynth::CopyName(effectName_.c_str(), buffer, length);
  return 1;
}

HRESULT CKvVstiDevice::GetKind(DWORD* kind) {
  if (!kind) return E_POINTER;
  *kind = kVstiDevPortKind;
  return S_OK;
}

// The caller gets the reference. The buffer starts with the block size and rate of the moment;
// PrepareAudio updates both buffers when these change.
HRESULT CKvVstiDevice::MakeEventBuffer(CKvVstiEventBuffer** out) {
  auto* buffer = new (std::nothrow) CKvVstiEventBuffer();
  if (!buffer) return E_OUTOFMEMORY;
  buffer->Allocate(kVstiDevEventBytes);
  buffer->SetBlockFrames(blockFrames_);
  buffer->SetSampleRate(rate_);
  *out = buffer;
  return S_OK;
}

// A second Open succeeds without change, so the first callback and context stay in use.
HRESULT CKvVstiDevice::Open(DWORD, int64_t, KVMIDIOUTCALLBACK callback, DWORD_PTR context, DWORD) {
  PlatCriticalSectionLock hold(&lock_);
  if (flags_ & kVstiOpen) return S_OK;
  HRESULT hr = sequencer_ ? S_OK : MakeEventBuffer(&sequencer_);
  if (FAILED(hr)) return hr;
  callback_ = callback;
  context_ = context;
  hr = callback_ ? callback_(this, KVMIDI_NOTICE_OPEN, context_, nullptr, 0, 0) : S_OK;
  // The client may refuse the open notice; callback and buffer are then dropped, so the port stays
  // closed.
  if (FAILED(hr)) {
    callback_ = nullptr;
    context_ = 0;
    sequencer_->Release();
    sequencer_ = nullptr;
    return hr;
  }
  flags_ |= kVstiOpen;
  return S_OK;
}

HRESULT CKvVstiDevice::Close() {
  PlatCriticalSectionLock hold(&lock_);
  if (!(flags_ & kVstiOpen)) return KVERR_NOTENABLED;
  const HRESULT hr = callback_ ? callback_(this, KVMIDI_NOTICE_CLOSE, context_, nullptr, 0, 0) : S_OK;
  // A client that refuses the close keeps the port open, with its buffer and callback intact.
  if (FAILED(hr)) return hr;
  flags_ &= ~(kVstiOpen | kVstiCued | kVstiPlaying);
  callback_ = nullptr;
  context_ = 0;
  if (sequencer_) sequencer_->Release();
  sequencer_ = nullptr;
  return S_OK;
}

void CKvVstiDevice::Suspend() { VstiDispatch(kVstEffMainsChanged, 0, 0, nullptr, 0.0f); }

void CKvVstiDevice::ResumeIfEnabled() {
  if (flags_ & kVstiEnabled) VstiDispatch(kVstEffMainsChanged, 0, 1, nullptr, 0.0f);
}

void CKvVstiDevice::SetEnabled(bool on) {
  PlatCriticalSectionLock hold(&lock_);
  if (!on && (flags_ & kVstiEnabled)) {
    Suspend();
    flags_ &= ~kVstiEnabled;
  } else if (on && !(flags_ & kVstiEnabled)) {
    flags_ |= kVstiEnabled;
    ResumeIfEnabled();
  }
}

// Only the state changes: playing goes on from the current time, and the position argument is not
// used.
HRESULT CKvVstiDevice::Start(int64_t) {
  PlatCriticalSectionLock hold(&lock_);
  flags_ = (flags_ & ~kVstiCued) | kVstiPlaying;
  pendingChanged_ = 3;
  return S_OK;
}

// Cues the sequence: the time and sample counters all move to the position, and leftover audio
// from before is dropped. RenderStep already fills and plays while cued.
HRESULT CKvVstiDevice::StartAt(int64_t position) {
  PlatCriticalSectionLock hold(&lock_);
  cuePosition_ = currentTime_ = position;
  if (sequencer_) sequencer_->Advance(0);
  cueSample_ = currentSample_ = liveSample_ = static_cast<uint32_t>(TimeToFrames(position));
  leftover_ = 0;
  pendingChanged_ = 1;
  time_ = VstTimeInfo{};
  ResumeIfEnabled();
  flags_ |= kVstiCued;
  return S_OK;
}

// Outputs and inputs share audio_, so this clears both: the plug-in gets silent inputs, and a
// block it never processes comes out silent.
void CKvVstiDevice::SilenceBuffers() { std::fill(audio_.begin(), audio_.end(), 0.0f); }

void CKvVstiDevice::ProcessEvents(CKvVstiEventBuffer* buffer) {
  if (buffer && buffer->Events()) VstiDispatch(kVstEffProcessEvents, 0, 0, buffer->Events(), 0.0f);
}

HRESULT CKvVstiDevice::Stop() {
  // The flush runs under the lock: a render step in between would hand the
  // plug-in the same buffers at once.
  PlatCriticalSectionLock hold(&lock_);
  flags_ &= ~kVstiPlaying;
  pendingChanged_ = 1;
  // Without a plug-in, a buffer or a prepared block size nothing can be flushed; only the suspend
  // and resume remain.
  const bool ready = effect_ && sequencer_ && blockFrames_ > 0 && !(flags_ & kVstiFaulted);
  if (ready && (flags_ & kVstiStreaming)) {
    if ((flags_ & kVstiEnabled) && sequencer_->Queued()) {
      ProcessEvents(sequencer_);
      SilenceBuffers();
      VstiProcess(blockFrames_, nullptr);
    }
    sequencer_->Advance(0);
  } else if (ready) {
    sequencer_->Advance(0);
    sequencer_->SetStartTime(currentTime_);
    for (DWORD channel = 0; channel < 16; ++channel) {
      sequencer_->Advance(0);
      sequencer_->SetStartTime(currentTime_);
      // Status 0xB0 with controller 0x7B, 123: channel 2 gives 0x7BB2. Each channel gets a block
      // of its own.
      sequencer_->PackShortMessage(currentTime_, 0x7BB0u | channel, 0);  // all notes off
      if (flags_ & kVstiEnabled) ProcessEvents(sequencer_);
      SilenceBuffers();
      VstiProcess(blockFrames_, nullptr);
    }
    sequencer_->Advance(0);
  }
  if (ready)
    for (DWORD i = 0; i < settings_.flushCount; ++i) {
      SilenceBuffers();
      VstiProcess(blockFrames_, nullptr);
    }
  Suspend();
  ResumeIfEnabled();
  return S_OK;
}

HRESULT CKvVstiDevice::SendShortMessage(DWORD message, DWORD timed) {
  if ((message & 0xFF) >= 0xF0) return S_OK;
  {
    PlatCriticalSectionLock hold(&lock_);
    if (!(flags_ & kVstiOpen) || !effect_ || !(flags_ & (kVstiCued | kVstiPlaying | kVstiStreaming))) return S_OK;
    // The sequencer's buffer wins while cued or playing, since RenderStep hands over live_ only
    // when the transport is idle.
    CKvVstiEventBuffer* buffer = (flags_ & (kVstiCued | kVstiPlaying)) ? sequencer_
                                 : (flags_ & kVstiStreaming)            ? live_
                                                                         : nullptr;
    if (buffer) {
      int64_t time = 0;
      buffer->GetStartTime(&time);
      // Milliseconds since the last rendered block become 100 ns units: 3 ms puts the event 30000
      // past the buffer's start.
      if (timed) time += static_cast<int64_t>(KvGetMillisec() - lastRenderMs_) * 10000;
      buffer->PackShortMessage(time, message, 0);
      const DWORD status = message & 0xF0, channel = message & 0x0F, key = (message >> 8) & 0x7F;
      // Remembers which keys are down so that EndStream can release them.
      if (status == 0x90) held_[channel][key] = 1;
      if (status == 0x80) held_[channel][key] = 0;
    }
  }
  RefreshPage(0);
  return S_OK;
}

HRESULT CKvVstiDevice::PlayNote(DWORD message, int64_t duration) {
  PlatCriticalSectionLock hold(&lock_);
  if (!(flags_ & kVstiOpen) || !effect_ || !(flags_ & (kVstiPlaying | kVstiStreaming))) return S_OK;
  CKvVstiEventBuffer* buffer = (flags_ & kVstiPlaying) ? sequencer_ : live_;
  if (!buffer) return S_OK;
  buffer->PackShortMessage(currentTime_, message, 0);
  // The off message repeats channel and key and takes its velocity from the top byte: 0x40643C90
  // ends with 0x403C80.
  if (duration > 0)
    buffer->PackShortMessage(currentTime_ + duration,
                             0x80u | (message & 0x0Fu) | (message & 0x7F00u) | (((message >> 24) & 0x7Fu) << 16), 0);
  return S_OK;
}

HRESULT CKvVstiDevice::BeginStream() {
  PlatCriticalSectionLock hold(&lock_);
  if (flags_ & kVstiStreaming) return S_OK;
  // live_ is made before kVstiStreaming is set, so code that sees the flag under the lock may use
  // live_ unchecked.
  const HRESULT hr = MakeEventBuffer(&live_);
  if (FAILED(hr)) return hr;
  live_->SetStartTime(0);
  liveTime_ = 0;
  liveSample_ = 0;
  ResumeIfEnabled();
  // Starts the clock for timed messages now, so the first is not measured from a render long past.
  lastRenderMs_ = KvGetMillisec();
  flags_ |= kVstiStreaming;
  return S_OK;
}

HRESULT CKvVstiDevice::EndStream() {
  {
    PlatCriticalSectionLock hold(&lock_);
    if (!(flags_ & kVstiStreaming)) return S_OK;
    int64_t start = 0;
    live_->GetStartTime(&start);
    for (DWORD c = 0; c < 16; ++c)
      for (DWORD k = 0; k < 128; ++k)
        if (held_[c][k]) live_->PackShortMessage(start, 0x80u | c | (k << 8), 0);
    // Every note the stream held has had its note-off: a later stream does
    // not send them again.
    std::memset(held_, 0, sizeof held_);
    // One last block lets the plug-in take the note-offs; its sound is not handed out.
    if (live_->Queued() && effect_ && blockFrames_ > 0) {
      ProcessEvents(live_);
      SilenceBuffers();
      VstiProcess(blockFrames_, nullptr);
      live_->Advance(blockDuration_);
    }
    live_->Release();
    live_ = nullptr;
    liveTime_ = 0;
    liveSample_ = 0;
    flags_ &= ~kVstiStreaming;
    // While the transport is cued or playing, switching the plug-in off would interrupt the
    // sequence, so it is left running.
    if (!(flags_ & (kVstiCued | kVstiPlaying))) {
      Suspend();
      ResumeIfEnabled();
    }
  }
  RefreshPage(0);
  return S_OK;
}

HRESULT CKvVstiDevice::SetSink(IUnknown* sink) {
  IKvMIDIInput* input = nullptr;
  // The new sink is checked before the old one is let go, so a refusal changes nothing. A null
  // sink just disconnects.
  if (sink && (FAILED(sink->QueryInterface(IID_IKvMIDIInput, reinterpret_cast<void**>(&input))) || !input))
    return E_NOINTERFACE;
  if (sink_) {
    sink_->RemoveListener(this);
    sink_->Release();
  }
  sink_ = input;
  if (sink_) sink_->AddListener(this);
  return S_OK;
}

HRESULT CKvVstiDevice::GetSink(IKvMIDIInput** out) {
  if (!out) return E_POINTER;
  *out = sink_;
  if (!sink_) return E_NOINTERFACE;
  sink_->AddRef();
  return S_OK;
}

// The option counts as on only with a sink connected; the flag alone answers S_FALSE.
HRESULT CKvVstiDevice::GetOptionA() { return (flags_ & kVstiOptionA) && sink_ ? S_OK : S_FALSE; }

HRESULT CKvVstiDevice::SetOptionA(BOOL value) {
  flags_ = value ? (flags_ | kVstiOptionA) : (flags_ & ~kVstiOptionA);
  return S_OK;
}

HRESULT CKvVstiDevice::SetOptionB(BOOL value) {
  optionB_ = value != FALSE;
  return S_OK;
}

HRESULT CKvVstiDevice::GetOptionC() { return (flags_ & kVstiOptionC) && sink_ ? S_OK : S_FALSE; }

// Turning the option on stops this device listening to the sink, turning it off resumes. Without a
// sink the flag is still stored, but the answer is S_FALSE.
HRESULT CKvVstiDevice::SetOptionC(BOOL value) {
  flags_ = value ? (flags_ | kVstiOptionC) : (flags_ & ~kVstiOptionC);
  if (!sink_) return S_FALSE;
  if (value)
    sink_->RemoveListener(this);
  else
    sink_->AddListener(this);
  return S_OK;
}

HRESULT CKvVstiDevice::PrepareAudio(const WAVEFORMATEX* format, DWORD) {
  if (!format) return E_POINTER;
  if (!format->nSamplesPerSec || !format->nBlockAlign) return E_INVALIDARG;
  PlatCriticalSectionLock hold(&lock_);
  mixFormat_ = *format;
  // Only the basic structure is copied, so no extra bytes may be claimed to follow it.
  mixFormat_.cbSize = 0;
  rate_ = format->nSamplesPerSec;
  // The block length comes from a duration: 100000 units at 44100 Hz make 441 frames, and never
  // fewer than 1.
  int64_t frames = static_cast<int64_t>(std::nearbyint(static_cast<double>(settings_.frameSize) / kVstiDevUnits * rate_));
  if (frames < 1) frames = 1;
  blockFrames_ = static_cast<int32_t>(frames);
  const int32_t numOut = effect_ ? effect_->numOutputs : 2;
  const int32_t numIn = effect_ ? effect_->numInputs : 0;
  outputs_ = numOut < 1 ? 1 : (numOut > kVstiDevMostPins ? kVstiDevMostPins : numOut);
  const int32_t inputs = numIn < 0 ? 0 : (numIn > kVstiDevMostPins ? kVstiDevMostPins : numIn);
  try {
    // One allocation holds the outputs first, then the inputs: with 2 outputs of 441 frames the
    // first input starts at sample 882. The pin pointers aim into it, so it must not be resized
    // without setting them again.
    audio_.assign(static_cast<size_t>(outputs_ + inputs) * static_cast<size_t>(blockFrames_), 0.0f);
    outPins_.assign(static_cast<size_t>(outputs_), nullptr);
    inPins_.assign(static_cast<size_t>(inputs), nullptr);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  for (int32_t i = 0; i < outputs_; ++i) {
    outPins_[i] = audio_.data() + static_cast<size_t>(i) * blockFrames_;
    VstiDispatch(kVstEffConnectOutput, i, i < 2 ? 1 : 0, nullptr, 0.0f);
  }
  for (int32_t i = 0; i < inputs; ++i) {
    inPins_[i] = audio_.data() + static_cast<size_t>(outputs_ + i) * blockFrames_;
    VstiDispatch(kVstEffConnectInput, i, 0, nullptr, 0.0f);
  }
  queue_.Free();
  // The queue serves only a device with extra outputs; alone, the device reads its blocks straight
  // from the pins and counts leftover frames.
  if (!extra_.empty()) queue_.Prepare(static_cast<DWORD>(blockFrames_));
  cueSample_ = currentSample_ = static_cast<uint32_t>(TimeToFrames(cuePosition_));
  leftover_ = 0;
  if (sequencer_) {
    sequencer_->SetSampleRate(rate_);
    sequencer_->SetBlockFrames(blockFrames_);
  }
  if (live_) {
    live_->SetSampleRate(rate_);
    live_->SetBlockFrames(blockFrames_);
  }
  // The plug-in is switched off while its rate and block size change, as VST expects, and resumed
  // only if enabled.
  Suspend();
  VstiDispatch(kVstEffSetSampleRate, 0, 0, nullptr, static_cast<float>(rate_));
  VstiDispatch(kVstEffSetBlockSize, 0, blockFrames_, nullptr, 0.0f);
  ResumeIfEnabled();
  // Taken from the rounded frame count so that time keeps step with the audio: 64000 units at
  // 44100 Hz give 282 frames, which last 63946.
  blockDuration_ = FramesToTime(blockFrames_);
  return S_OK;
}

HRESULT CKvVstiDevice::UnprepareAudio() {
  PlatCriticalSectionLock hold(&lock_);
  Suspend();
  audio_.clear();
  audio_.shrink_to_fit();
  outPins_.clear();
  inPins_.clear();
  queue_.Free();
  leftover_ = 0;
  blockFrames_ = 0;
  return S_OK;
}

HRESULT CKvVstiDevice::StopAudio() {
  PlatCriticalSectionLock hold(&lock_);
  queue_.Reset();
  flags_ &= ~kVstiOverflow;
  return S_OK;
}

const float* CKvVstiDevice::OutputBuffer(int32_t pin) const {
  return pin >= 0 && pin < static_cast<int32_t>(outPins_.size()) ? outPins_[static_cast<size_t>(pin)] : nullptr;
}

void CKvVstiDevice::TakeTransport(const void* transport) {
  const auto* t = static_cast<const unsigned char*>(transport);
  // Without the musical bit the record is ignored, and currentTime_ goes on from its own count.
  if (!t || !(t[kVstiTrValid] & kVstiTrMusical)) return;
  std::memcpy(transportCopy_, t, sizeof transportCopy_);
  transport_ = transportCopy_;
  currentTime_ = VstiDevAt<int64_t>(transportCopy_, kVstiTrNow);
  currentSample_ = static_cast<uint32_t>(TimeToFrames(currentTime_));
}

void CKvVstiDevice::AdvanceTransport(int64_t duration) {
  if (!transport_) return;
  VstiDevPut<int64_t>(transportCopy_, kVstiTrTimePos, VstiDevAt<int64_t>(transportCopy_, kVstiTrTimePos) + duration);
  const double tempo = VstiDevAt<double>(transportCopy_, kVstiTrTempo);
  const uint32_t ppq = VstiDevAt<uint32_t>(transportCopy_, kVstiTrPpq);
  // 6e8 is the number of units in a minute: 100000 units at 120 beats per minute and 480 ticks per
  // beat give 9.6, cut to 9 ticks.
  const double ticks = static_cast<double>(duration) * tempo * ppq / 6e8;
  VstiDevPut<int64_t>(transportCopy_, kVstiTrTicks,
                      VstiDevAt<int64_t>(transportCopy_, kVstiTrTicks) + static_cast<int64_t>(ticks));
}

void CKvVstiDevice::PushBlock(DWORD frames) {
  const bool mono = (flags_ & kVstiMonoFirst) || outputs_ < 2;
  if (!queue_.Push(outPins_[0], outPins_[mono ? 0 : 1], frames)) flags_ |= kVstiOverflow;
  for (CKvVstiOutput* out : extra_)
    if (out->flags_ & CKvVstiOutput::kPrepared) out->Push(frames);
}

bool CKvVstiDevice::Queued() const { return !extra_.empty() && queue_.Prepared(); }

DWORD CKvVstiDevice::TakeRendered(void* dst, DWORD at, DWORD wanted) {
  if (Queued()) {
    // Pin 0 goes to both sides here, so each is lowered by about 3 dB to keep the total power.
    const float gain = (flags_ & kVstiMonoFirst) ? 0.707f : 1.0f;
    return queue_.Take(mixFormat_, dst, at, wanted, gain);
  }
  const DWORD n = wanted < leftover_ ? wanted : leftover_;
  if (!n) return 0;
  // The unread frames are the tail of the block: 100 left of 441 start at frame 341.
  const DWORD from = static_cast<DWORD>(blockFrames_) - leftover_;
  const float* left = outPins_[0] + from;
  const float* right = outPins_[outputs_ > 1 ? 1 : 0] + from;
  VstiWritePair(mixFormat_, dst, at, left, right, n, 1.0f);
  leftover_ -= n;
  return n;
}

HRESULT CKvVstiDevice::RenderStep(int64_t position, DWORD frames) {
  if (flags_ & kVstiFaulted) return KVS_NOTHINGTOPLAY;
  if (transport_)
    currentSample_ = static_cast<uint32_t>(TimeToFrames(currentTime_));
  else
    currentSample_ = static_cast<uint32_t>(position);
  // The plug-in always runs whole blocks: what the caller does not take
  // now waits as leftover for its next call.
  (void)frames;
  const DWORD block = static_cast<DWORD>(blockFrames_);
  PlatCriticalSectionLock hold(&lock_);
  if (flags_ & (kVstiCued | kVstiPlaying)) {
    const int64_t duration = blockDuration_;
    SilenceBuffers();
    sequencer_->SetStartTime(currentTime_);
    const HRESULT hr = callback_ ? callback_(this, KVSYNTH_MSG_FILL, context_, sequencer_, duration,
                                             reinterpret_cast<DWORD_PTR>(transport_))
                                 : S_OK;
    // If the client fails or the plug-in is off, the block stays silent, yet time moves on below
    // so the sequence keeps its place.
    if (SUCCEEDED(hr) && (flags_ & kVstiEnabled)) {
      ProcessEvents(sequencer_);
      VstiProcess(blockFrames_, nullptr);
    }
    currentTime_ += duration;
    currentSample_ += block;
    AdvanceTransport(duration);
    sequencer_->Advance(duration);
  } else if (flags_ & kVstiStreaming) {
    SilenceBuffers();
    if (flags_ & kVstiEnabled) {
      ProcessEvents(live_);
      VstiProcess(blockFrames_, nullptr);
    }
    live_->Advance(blockDuration_);
    liveSample_ += block;
    // Worked out from the sample total, so rounding does not add up from block to block.
    liveTime_ = FramesToTime(liveSample_);
  } else {
    return KVS_NOTHINGTOPLAY;
  }
  if (Queued())
    PushBlock(block);
  else
    leftover_ = block;
  lastRenderMs_ = KvGetMillisec();
  return S_OK;
}

LONG CKvVstiDevice::Render(void* destination, int64_t position, DWORD frames, const void* transport) {
  if (!destination) return KVSYNTH_RENDER_FAILED;
  PlatCriticalSectionLock hold(&lock_);
  if (!blockFrames_ || !effect_ || (flags_ & (kVstiFaulted | kVstiOverflow))) {
    VstiSilence(mixFormat_, destination, 0, frames);
    return KVSYNTH_RENDER_SILENT;
  }
  // Frames kept from the last block come first: with 100 left, 512 wanted and blocks of 441, one
  // step supplies 412 and leaves 29.
  DWORD got = TakeRendered(destination, 0, frames);
  if (got == frames) return static_cast<LONG>(frames);
  TakeTransport(transport);
  int64_t at = position + got;
  while (got < frames) {
    if (RenderStep(at, frames - got) != S_OK || (flags_ & kVstiFaulted)) break;
    const DWORD n = TakeRendered(destination, got, frames - got);
    got += n;
    at += n;
    // A step that yields nothing would otherwise keep the loop going for ever.
    if (!n) break;
  }
  if (got < frames) VstiSilence(mixFormat_, destination, got, frames - got);
  DropTransport();
  RefreshPage(0);
  // Nothing played and nothing sounding: the bus writes silence.
  return (flags_ & kVstiFaulted) ? KVSYNTH_RENDER_SILENT : static_cast<LONG>(frames);
}

void CKvVstiDevice::Idle() {
  // The flag is up while the editor idles, so a plug-in that calls back into Idle does not
  // recurse.
  if (flags_ & kVstiEditorIdle) return;
  VstiDispatch(kVstEffIdle, 0, 0, nullptr, 0.0f);
  if (!pageWindow_) return;
  flags_ |= kVstiEditorIdle;
  VstiDispatch(kVstEffEditIdle, 0, 0, nullptr, 0.0f);
  flags_ &= ~kVstiEditorIdle;
}

void CKvVstiDevice::AttachPage(HWND window) {
  PlatCriticalSectionLock hold(&lock_);
  pageWindow_ = window;
}

HRESULT CKvVstiDevice::RefreshPage(DWORD flag) {
  PlatCriticalSectionLock hold(&lock_);
  // With a page open, its own thread idles: the audio thread only posts.
  if (pageWindow_ && !flag)
    PostMessageW(pageWindow_, kVstiPageIdle, 0, 0);
  else
    Idle();
  return S_OK;
}

HRESULT CKvVstiDevice::GetDeviceInfo(tKVSYNTHDEVICEINFO* info) {
  if (!info) return E_POINTER;
  if (!effect_) return E_UNEXPECTED;
  char16_t vendor[64] = {};
  VstiGetString(kVstEffGetVendorString, vendor, 64);
  kvsynth::KvSynthDescription d;
  d.kind = KVSYNTH_KIND_VST;
  // Empty strings go as null. The pointers are borrowed, so vendor and the members must last until
  // FillDeviceInfo returns.
  d.texts[0] = path_.empty() ? nullptr : path_.c_str();
  d.texts[1] = effectName_.empty() ? nullptr : effectName_.c_str();
  d.texts[2] = productName_.empty() ? nullptr : productName_.c_str();
  d.texts[3] = vendor[0] ? vendor : nullptr;
  d.id1 = vendorVersion_;
  d.id2 = static_cast<LONG>(uniqueId_);
  d.extraOutputs = static_cast<DWORD>(extra_.size());
  return kvsynth::FillDeviceInfo(S_OK, d, info);
}

HRESULT CKvVstiDevice::GetOutputDevice(DWORD index, IKvSoftSynthDevice** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // S_FALSE marks the end of the list; index 0 is the first extra output, not this device.
  if (index >= extra_.size()) return S_FALSE;
  return extra_[index]->QueryInterface(IID_IKvSoftSynthDevice, reinterpret_cast<void**>(out));
}

}  // namespace kvvsti
