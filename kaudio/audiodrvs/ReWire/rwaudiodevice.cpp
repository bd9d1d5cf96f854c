// The program side's audio device: link, transport and ports.
#include "rwaudiodevice.h"
#include "rwwalk.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/com/proppage.h"
#include "platform/threads/clock.h"
#include "platform/unicode.h"

namespace {

constexpr DWORD kRwDevModel = 13;
constexpr char16_t kRwDevName[] = u"ReWire Device Driver";
constexpr WORD kRwDevFloatTag = 3;
// Device times count in 100 ns units: 1e7 make a second, and the 6e8 below make a minute, which
// lets a per-minute tempo be applied directly.
constexpr double kRwDevUnitsPerSecond = 1e7;
constexpr double kRwDevUnitsPerMinute = 6e8;

// Cuts a name that is too long and keeps the last slot for the terminator: size 4 leaves three
// characters and a zero. Size 0 writes nothing.
void RwDevice_CopyName(const char16_t* name, LPWSTR buffer, DWORD size) {
  DWORD n = 0;
  for (; n + 1 < size && name[n]; ++n) buffer[n] = name[n];
  if (size) buffer[n] = 0;
}

// A port's name and speakers by its index.
std::u16string RwDevice_PortName(uint32_t p, uint32_t channels, int32_t extraStereo, DWORD* speakers) {
  static const char16_t* const kFixed[3] = {u"Master-L/Master-R", u"Rear-L/Rear-R", u"Center/LFE"};
  static const DWORD kSpeakers[3] = {3, 48, 12};
  *speakers = p < 3 ? kSpeakers[p] : 0;
  if (p < 3) return kFixed[p];
  char name[64];
  // Port p covers channels 2p and 2p + 1, and the first six channels have the fixed names.
  // extraStereo counts channels, not pairs: with 4, channel 6 is "Stereo Port A", channel 8 is
  // "Stereo Port B", and channel 10 starts "Mono Port 1/Mono Port 2".
  uint32_t c = 2 * p;
  uint32_t s = static_cast<uint32_t>(extraStereo);
  if (c < 6 + s)
    std::snprintf(name, sizeof name, "Stereo Port %c", 'A' + static_cast<int>((c - 6) / 2));
  else if (c + 1 < channels)
    std::snprintf(name, sizeof name, "Mono Port %u/Mono Port %u", c - s - 5, c - s - 4);
  else
    std::snprintf(name, sizeof name, "Unknown Port %u", p);
  return Plat_FromUtf8(name);
}

}  // namespace

RwAudioDevice::RwAudioDevice(int32_t extraStereo, int32_t extraMono, bool programTicks, int priority)
    : extraStereo_(extraStereo), extraMono_(extraMono), priority_(priority) {
  state_ = programTicks ? uint32_t{kRwDevProgramTicks} : 0u;
}

RwAudioDevice::~RwAudioDevice() { Disconnect(); }

// Describes one stereo port, not the whole link: two 32-bit floats make 8 bytes a frame, so a rate
// of 44100 gives 352800 bytes a second. The link's own channel count stays in format_.
void RwAudioDevice::SetFormat(const RwLinkFormat& format) {
  format_ = format;
  deviceFormat_ = {};
  deviceFormat_.wFormatTag = kRwDevFloatTag;
  deviceFormat_.nChannels = 2;
  deviceFormat_.nSamplesPerSec = format.rate;
  deviceFormat_.nAvgBytesPerSec = format.rate * 8;
  deviceFormat_.nBlockAlign = 8;
  deviceFormat_.wBitsPerSample = 32;
}

HRESULT RwAudioDevice::Connect() {
  int32_t code = link_.Connect(api_, this, priority_);
  // Callers test with FAILED, so a link error whose translated result is not a failure still has
  // to come back as E_FAIL.
  if (code != RW_OK) return FAILED(RwDriver_CodeToResult(code)) ? RwDriver_CodeToResult(code) : E_FAIL;
  // The link's thread already runs: it waits for the lock until the ports
  // and the transport are set up.
  std::lock_guard hold(link_.Lock());
  SetFormat(link_.Format());
  // The ports follow the channels the device side made the block for,
  // whatever the registry says by now.
  uint32_t channels = format_.channels;
  // Channels are taken in pairs, so an odd last one gets no port: 7 channels make 3 ports.
  for (uint32_t p = 0; p < channels / 2; ++p) {
    DWORD speakers = 0;
    std::u16string name = RwDevice_PortName(p, channels, extraStereo_, &speakers);
    ports_.push_back(new RwOutputPort(this, p, name.c_str(), speakers));
  }
  std::memset(&current_, 0, sizeof current_);
  current_.size = sizeof current_;
  // These values mark a block that no batch has filled. The negative tempo also keeps
  // GetPositionTime from adding elapsed time, so it answers -1 until the first batch.
  current_.tempo = -1.0;
  current_.numerator = current_.denominator = UINT32_MAX;
  current_.loopStart = current_.loopEnd = current_.position = -1;
  // A plain assignment, so start, locate and loop bits left from an earlier connection are dropped
  // too.
  link_bits_ = kRwLinkConnected;
  return S_OK;
}

// Does nothing without a connection, so failed opens and the destructor can call it freely. The
// connected bit goes first, which makes the request methods stop sending, and the link goes down
// before the ports that its batches render.
void RwAudioDevice::Disconnect() {
  if (!(link_bits_ & kRwLinkConnected)) return;
  link_bits_ = 0;
  link_.Disconnect();
  for (RwOutputPort* port : ports_) {
    port->Close();
    // A client may still hold a port it got from EnumOutputs. Clearing the port's device pointer
    // keeps such a port from reaching a device that is gone; Release then gives up only the
    // device's own reference.
    port->Detach();
    port->Release();
  }
  ports_.clear();
}

// The result is what Connect leaves in format_ and deviceFormat_, which Disconnect does not clear.
// Call it only while the device is not open, since it ends by dropping the link and the ports.
HRESULT RwAudioDevice::LearnFormat() {
  HRESULT hr = Connect();
  Disconnect();
  return hr;
}

void RwAudioDevice::SendStart() {
  if (!(link_bits_ & kRwLinkConnected) || (link_bits_ & kStartSent)) return;
  uint8_t code = kRwMsgStarted;
  // The bit records a start that was really sent. After a failed send a later call tries again,
  // and SendStop stays quiet.
  if (link_.Send(&code, 1)) link_bits_ |= kStartSent;
}

void RwAudioDevice::SendStop() {
  if (!(link_bits_ & kStartSent)) return;
  uint8_t code = kRwMsgStopped;
  link_.Send(&code, 1);
  link_bits_ &= ~kStartSent;
}

LONG RwAudioDevice::Tell(DWORD code, DWORD_PTR value, void* pointer) {
  // Without a client the answer is 0, which callers read as consent: some refuse on a negative
  // answer, FollowPlayMode on anything but 0.
  if (!notify_) return 0;
  return notify_(static_cast<IKvMultiPortDevice*>(this), code, notifyContext_, value,
                 reinterpret_cast<DWORD_PTR>(pointer));
}

HRESULT RwAudioDevice::Acquire() {
  if (state_ & kAttached) return S_OK;
  if (opens_ < 0) opens_ = 0;
  // Only the first open connects; later ones just raise the count that Unacquire lowers.
  if (opens_++ > 0) return S_OK;
  HRESULT hr = Connect();
  if (FAILED(hr)) {
    opens_ = 0;
    Disconnect();
    return hr;
  }
  // With kStartAtAttach set, Open and Close send the started and stopped messages, and Prepare and
  // Unprepare leave them alone.
  state_ |= kOpen | kStartAtAttach;
  return S_OK;
}

HRESULT RwAudioDevice::Unacquire() {
  if (state_ & kAttached) {
    // An attached device is not disconnected. The count falls to 1 whatever it was, so after three
    // opens, one Unacquire while attached and then Close, a single further Unacquire disconnects.
    opens_ = 1;
    return S_OK;
  }
  if (--opens_ > 0) return S_OK;
  opens_ = 0;
  state_ &= ~kOpen;
  Disconnect();
  return S_OK;
}

HRESULT RwAudioDevice::SetTag(DWORD_PTR tag) {
  tag_ = tag;
  return S_OK;
}

HRESULT RwAudioDevice::GetModelKind(DWORD* kind) {
  if (!kind) return E_POINTER;
  *kind = kRwDevModel;
  return S_OK;
}

HRESULT RwAudioDevice::GetName(LPWSTR buffer, DWORD size) {
  if (!buffer) return E_POINTER;
  RwDevice_CopyName(kRwDevName, buffer, size);
  return S_OK;
}

HRESULT RwAudioDevice::GetPortCounts(DWORD* outputs, DWORD* inputs) {
  // Ports exist only while connected, so the count is 0 before Acquire.
  if (outputs) *outputs = static_cast<DWORD>(ports_.size());
  if (inputs) *inputs = 0;
  return S_OK;
}

HRESULT RwAudioDevice::GetBufferTime(int64_t* time, DWORD* count) {
  if (!(state_ & kOpen) || format_.rate == 0) return E_UNEXPECTED;
  // Two batches of time, each rounded before doubling: 512 frames at 48000 give 106667 units, so
  // the answer is 213334.
  if (time) *time = 2 * std::llround(format_.frames * kRwDevUnitsPerSecond / format_.rate);
  if (count) *count = 2;
  return S_OK;
}

HRESULT RwAudioDevice::GetBufferSizes(DWORD* a, DWORD* b, DWORD* c, DWORD* d) {
  // The host sets the batch length, so the three sizes are the same: batches of 512 frames give
  // 1024. Each pointer may be null.
  if (!(state_ & kOpen)) return E_UNEXPECTED;
  for (DWORD* out : {a, b, c})
    if (out) *out = 2 * format_.frames;
  if (d) *d = 2;
  return S_OK;
}

// The caller's format is ignored because the host decides it. Acquire must come first.
HRESULT RwAudioDevice::Open(const WAVEFORMATEX*, KVDEVICENOTIFYPROC notify, DWORD_PTR context) {
  if (!(state_ & kOpen)) return E_UNEXPECTED;
  if (state_ & kAttached) return S_OK;
  {
    // RenderBatch reads the callback and its context on the link's thread, so the two must change
    // together under the lock.
    std::lock_guard hold(link_.Lock());
    notify_ = notify;
    notifyContext_ = context;
  }
  if (state_ & kStartAtAttach) SendStart();
  // The start message may already be out when the client refuses. Close takes it back, and the
  // client also gets the detach notice.
  if (Tell(kRwNotifyAttach, 0, nullptr) < 0) {
    Close();
    return E_FAIL;
  }
  state_ |= kAttached;
  Tell(kRwNotifyAttached, 0, nullptr);
  return S_OK;
}

HRESULT RwAudioDevice::Close() {
  // The client hears of the detach while its callback is still set; after the lines below Tell can
  // no longer reach it.
  Tell(kRwNotifyDetach, 0, nullptr);
  if (state_ & kStartAtAttach) SendStop();
  state_ &= ~kAttached;
  std::lock_guard hold(link_.Lock());
  notify_ = nullptr;
  notifyContext_ = 0;
  return S_OK;
}

HRESULT RwAudioDevice::Prepare() {
  if ((state_ & (kOpen | kAttached)) != (kOpen | kAttached)) return E_UNEXPECTED;
  if (state_ & kRunning) return S_OK;
  // The client can refuse by a negative answer, and then nothing has changed yet.
  if (Tell(kRwNotifyRun, 0, nullptr) < 0) return E_FAIL;
  if (!(state_ & kStartAtAttach)) {
    if (!(link_bits_ & kRwLinkConnected)) return E_UNEXPECTED;
    SendStart();
  }
  state_ |= kRunning;
  Tell(kRwNotifyRunning, 0, nullptr);
  return S_OK;
}

HRESULT RwAudioDevice::Unprepare() {
  if ((state_ & (kOpen | kAttached)) != (kOpen | kAttached)) return E_UNEXPECTED;
  if (!(state_ & kRunning)) return S_OK;
  // A refusal leaves the device running and is still answered with S_OK.
  if (Tell(kRwNotifyStop, 0, nullptr) < 0) return S_OK;
  state_ &= ~kRunning;
  Tell(kRwNotifyStopped, 0, nullptr);
  if (!(state_ & kStartAtAttach)) SendStop();
  return S_OK;
}

HRESULT RwAudioDevice::Cue(DWORD, DWORD) {
  Tell(kRwNotifyPrepare, 0, nullptr);
  frameCounter_ = 0;
  Tell(kRwNotifyPrepared, 0, nullptr);
  state_ |= kPrepared;
  return S_OK;
}

HRESULT RwAudioDevice::Start(DWORD, DWORD) {
  Tell(kRwNotifyStart, 0, nullptr);
  // A negative base means no batch has run since the start, and SamplePosition answers 0 until
  // RenderBatch sets it. kStarted is set last, so batches stay silent until the client has heard
  // both notices.
  sampleBase_ = -1;
  lastAnswer_ = -1;
  Tell(kRwNotifyStarted, 0, nullptr);
  state_ = (state_ & ~kPrepared) | kStarted;
  return S_OK;
}

HRESULT RwAudioDevice::Stop() {
  // Holding the lock over both notices and the state change keeps the link's thread from changing
  // the block in between.
  std::lock_guard hold(link_.Lock());
  Tell(kRwNotifyTransportStop, 0, nullptr);
  Tell(kRwNotifyTransportStopped, 0, nullptr);
  state_ &= ~(kPrepared | kStarted);
  return S_OK;
}

// The block's position plus the ticks since the last batch at its tempo.
HRESULT RwAudioDevice::GetPositionTime(int64_t* time, DWORD* unit) {
  if (!time) return E_POINTER;
  RwTransportBlock current = CurrentBlock();
  int64_t elapsed = Plat_Now100ns() - batchTime100ns_.load();
  // With no valid tempo or a clock that went back, the block's position is answered as it is.
  // Otherwise 5,000,000 units (half a second) at tempo 120 and 480 ticks a quarter add 480 ticks.
  if (elapsed < 0 || current.tempo < 0) elapsed = 0;
  *time = current.position +
          static_cast<int64_t>(elapsed * current.tempo * current.ticksPerQuarter / kRwDevUnitsPerMinute);
  if (unit) *unit = 2;
  return S_OK;
}

int64_t RwAudioDevice::SamplePosition() {
  if (!(state_ & kStarted) || sampleBase_ < 0) return 0;
  int64_t elapsed = Plat_Now100ns() - batchTime100ns_.load();
  if (elapsed < 0) elapsed = 0;
  // Frames of finished batches plus the time since the last batch began: 1024 frames and 50,000
  // units at 48000 give 1024 + 240 = 1264.
  int64_t position = frameCounter_ - sampleBase_ + static_cast<int64_t>(elapsed * format_.rate / kRwDevUnitsPerSecond);
  if (position < 0) position = 0;
  // RenderBatch sets the batch time at its start but adds the frames at its end, so a query in
  // between would fall back by up to a batch. Holding the last answer keeps the position from
  // running backwards.
  int64_t last = lastAnswer_.load();
  if (position < last) position = last;
  lastAnswer_ = position;
  return position;
}

HRESULT RwAudioDevice::GetPositionBytes(int64_t* position) {
  if (!position) return E_POINTER;
  *position = SamplePosition();
  return S_OK;
}

// Nothing changes on a live link: Connect reads the extra stereo channels and the priority, so
// they count from the next connection.
void RwAudioDevice::SetSettings(const RwDeviceSettings& settings) {
  extraStereo_ = settings.extraStereo;
  extraMono_ = settings.extraMono;
  priority_ = settings.priority;
}

HRESULT RwAudioDevice::CreatePropertyPage(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid != IID_IUnknown && iid != IID_IPropertyPage) return E_NOINTERFACE;
  return RwSettingsPage_Create(iid, out);
}

HRESULT RwAudioDevice::EnumInputs(IKvEnumWaveInputs** out) {
  if (!out) return E_POINTER;
  *out = new RwWalk<IKvEnumWaveInputs, IKvWaveInput>({});
  return S_OK;
}

HRESULT RwAudioDevice::EnumOutputs(IKvEnumWaveOutputs** out) {
  // The walk gets its own copy of the list, so a later Disconnect does not shorten it.
  if (!out) return E_POINTER;
  *out = new RwWalk<IKvEnumWaveOutputs, IKvWaveOutput>(
      std::vector<IKvWaveOutput*>(ports_.begin(), ports_.end()));
  return S_OK;
}

// The link's thread writes the block while it holds the lock.
RwTransportBlock RwAudioDevice::CurrentBlock() {
  std::lock_guard hold(link_.Lock());
  return current_;
}

LONG RwAudioDevice::Activate(DWORD on) {
  if (on) {
    state_ |= kEnabled;
    // Makes the next batch report position, tempo, signature and loop as changed, so a newly
    // enabled client gets the full state.
    link_bits_ |= kForceUpdate;
  } else {
    state_ &= ~kEnabled;
  }
  return IsEnabled() ? 1 : 0;
}

// Only asks the host to play. The client starts when a later batch carries the play mode. The
// answer is 1 only when the device is not enabled, and 0 even if nothing was sent.
LONG RwAudioDevice::StartRequest(int64_t, DWORD mode, DWORD flag) {
  if (!IsEnabled()) return 1;
  uint32_t bits = link_bits_;
  // kStartPending is set while the client is being told that the host plays. A start request made
  // from inside that notice would only echo the host's own start, so it is not sent.
  if (flag == 0 && mode == 2 && (bits & kRwLinkConnected) && !(bits & (kStartPending | kClientPlays))) {
    uint8_t code = kRwMsgPlayHost;
    link_.Send(&code, 1);
  }
  return 0;
}

LONG RwAudioDevice::StopRequest(DWORD, DWORD, DWORD, DWORD) {
  if (!IsEnabled()) return 1;
  if ((link_bits_ & kRwLinkConnected) && (link_bits_ & kClientPlays)) {
    uint8_t code = kRwMsgStopHost;
    link_.Send(&code, 1);
  }
  return 0;
}

LONG RwAudioDevice::SeekRequest(int64_t position, int64_t loopStart, int64_t loopLength, DWORD mode, DWORD loopOn,
                                DWORD flag) {
  if (!IsEnabled()) return 1;
  if (flag != 0 || mode != 2) return 0;
  RwTransportBlock current = CurrentBlock();
  bool free = (link_bits_ & kRwLinkConnected) && !(link_bits_ & kStartPending);
  if (position >= 0 && free) {
    // The host moved first and this seek is the client following it. It is swallowed once; sending
    // it back would make the host locate again.
    if (link_bits_ & kHostJumped) {
      link_bits_ &= ~kHostJumped;
    } else {
      uint8_t message[kRwLocateMessageBytes];
      RwTransport_LocateMessage(RwTransport_ToHostTicks(position), message);
      // The next batch then reports a position change even if the position came out the same.
      if (link_.Send(message, sizeof message)) link_bits_ |= kLocateAsked;
    }
  }
  // Negative loop values and UINT32_MAX for loopOn mean "not asked", which is how CueRequest seeks
  // without touching the loop.
  bool loopAsked = loopStart >= 0 || loopLength >= 0 || loopOn != UINT32_MAX;
  if (!loopAsked || !free) return 0;
  if (link_bits_ & kHostLooped) {
    link_bits_ &= ~kHostLooped;
    return 0;
  }
  // Only the loop switch was given and it already has that value, so there is nothing to send.
  if (loopStart < 0 && loopLength < 0 && (loopOn == UINT32_MAX || loopOn == current.loopOn)) return 0;
  int32_t start = 0, end = 0;
  RwTransport_LoopRequest(loopStart, loopLength, current, (state_ & kRwDevProgramTicks) != 0, &start, &end);
  uint8_t on = static_cast<uint8_t>(loopOn == UINT32_MAX ? current.loopOn : loopOn);
  uint8_t message[kRwLoopMessageBytes];
  RwTransport_LoopMessage(start, end, on, message);
  if (link_.Send(message, sizeof message)) link_bits_ |= kLoopAsked;
  return 0;
}

// The host's play mode against the client's: answers false when the batch
// must end here.
bool RwAudioDevice::FollowPlayMode(uint32_t mode) {
  // Before Start the host's mode is not followed. The batch goes on, and RenderPart writes
  // silence.
  if (!(state_ & kStarted)) return true;
  LONG answer = 0;
  switch (mode) {
    case RW_PLAY_STOPPED:
      if (link_bits_ & kClientPlays) answer = Tell(kRwNotifyHostStopped, 0, &current_);
      link_bits_ &= ~kClientPlays;
      break;
    case RW_PLAY_RUNNING:
      // A host already running counts as a start for a client that does not play yet. If the
      // client refuses, kClientPlays stays clear and the next batch asks again.
      if (!(link_bits_ & kClientPlays)) {
        current_.timePlayed = 0;
        // Set only around the notice, so that start and seek requests the client makes while
        // answering are not sent to the host.
        link_bits_ |= kStartPending;
        answer = Tell(kRwNotifyHostPlays, 0, &current_);
        link_bits_ &= ~(kStartPending | kClientPlays);
        if (answer == 0) link_bits_ |= kClientPlays;
      }
      break;
    case RW_PLAY_STARTED:
      current_.timePlayed = 0;
      if (link_bits_ & kClientPlays) {
        // A client that already plays is told of a restart and keeps its playing bit, whatever it
        // answers.
        answer = Tell(kRwNotifyHostRestarted, 0, &current_);
      } else {
        link_bits_ |= kStartPending;
        answer = Tell(kRwNotifyHostPlays, 0, &current_);
        link_bits_ &= ~(kStartPending | kClientPlays | kHostJumped);
        if (answer == 0) link_bits_ |= kClientPlays;
      }
      break;
    default:
      return false;
  }
  return answer == 0;
}

void RwAudioDevice::RenderPart(RwTransportBlock* block, float* const* channels, const RwLinkRecord& record,
                               uint32_t offset) {
  bool started = (state_ & kStarted) != 0;
  // Stays true until a port really renders, so if port 0 declines, port 1 is the one called as
  // first.
  bool first = true;
  for (uint32_t p = 0; p < ports_.size(); ++p) {
    // A side the host did not request stays null, and the port can be called with just the other
    // one.
    float* pair[2] = {};
    for (uint32_t side = 0; side < 2; ++side)
      if (RwBit_Test(record.requested, 2 * p + side)) pair[side] = channels[2 * p + side] + offset;
    if (started && (pair[0] || pair[1]) && ports_[p]->Render(pair[0], pair[1], block->frames, first, block)) {
      first = false;
      continue;
    }
    // A port that does not play, or a transport that is not started: the
    // host hears silence rather than what the buffers held before.
    for (float* side : pair)
      if (side) std::memset(side, 0, size_t{block->frames} * sizeof(float));
  }
}

// A batch that ends early leaves silence on the requested channels, never
// what the buffers held from an earlier batch.
void RwAudioDevice_Silence(const RwLinkRecord& record, float* const* channels, uint32_t channelCount) {
  for (uint32_t c = 0; c < channelCount; ++c)
    if (RwBit_Test(record.requested, c)) std::memset(channels[c], 0, size_t{record.frames} * sizeof(float));
}

void RwAudioDevice::RenderBatch(const RwLinkRecord& record, float* const* channels, uint32_t channelCount) {
  if (!notify_ || ports_.empty()) {
    RwAudioDevice_Silence(record, channels, channelCount);
    return;
  }
  batchTime100ns_ = Plat_Now100ns();
  bool programTicks = (state_ & kRwDevProgramTicks) != 0;
  previous_ = current_;
  // Forgetting that the client plays makes FollowPlayMode announce a running host again.
  if (link_bits_ & kForceUpdate) link_bits_ &= ~kClientPlays;
  RwTransport_Build(record, format_.rate, programTicks, reinterpret_cast<const uint8_t*>(&deviceFormat_), previous_,
                    &current_);
  uint32_t changes = RwTransport_Changes(previous_, current_);
  uint32_t bits = link_bits_;
  // While the client is stopped any move of the position is a jump. While it plays the position
  // advances by itself, so the test is left to RwTransport_Changes.
  if ((!(bits & kClientPlays) && current_.position != previous_.position) || (bits & (kLocateAsked | kForceUpdate))) {
    changes |= kRwChangePosition;
    // kHostJumped makes SeekRequest swallow the client's own seek in reply to this change.
    bits = (bits | kHostJumped) & ~kLocateAsked;
  }
  if (bits & kLoopAsked) {
    changes |= kRwChangeLoop;
    bits &= ~kLoopAsked;
  }
  if (bits & kForceUpdate) changes |= kRwChangePosition | kRwChangeTempo | kRwChangeSignature | kRwChangeLoop;
  if (changes & kRwChangeLoop) bits |= kHostLooped;
  // Stored before the notice, because the client may call SeekRequest from inside it, which tests
  // and clears these bits.
  link_bits_ = bits & ~kForceUpdate;
  if (changes && (state_ & kStarted)) Tell(kRwNotifyTransport, changes, &current_);
  current_.flags |= kRwTransportFlagsEveryBatch;
  // An early end also skips the frame count and the clearing of the jump and loop bits below.
  if (!FollowPlayMode(record.playMode)) {
    RwAudioDevice_Silence(record, channels, channelCount);
    return;
  }
  if (sampleBase_ < 0) sampleBase_ = 0;

  bool plays = (link_bits_ & kClientPlays) != 0;
  // The loop end can fall inside a batch. With 512 frames and 200 before the end, the head fills
  // frames 0 to 199 and the tail is written from frame 200 on.
  uint32_t first = RwTransport_FramesBeforeLoopEnd(current_, format_.rate, plays);
  if (first < current_.frames) {
    RwTransportBlock head = current_, tail{};
    head.frames = first;
    // The jump back belongs to the tail, so the head must not carry it.
    head.loopJumpedBack = 0;
    RwTransport_SecondPart(current_, first, format_.rate, &tail);
    RenderPart(&head, channels, record, 0);
    RenderPart(&tail, channels, record, first);
  } else {
    RenderPart(&current_, channels, record, 0);
  }
  if (plays && format_.rate)
    current_.timePlayed += std::llround(record.frames * kRwDevUnitsPerSecond / format_.rate);
  // Counts while the host is stopped too, so SamplePosition keeps moving as long as batches are
  // completed.
  frameCounter_ += record.frames;
  // The echo bits last for one completed batch. A seek the client makes later is its own and goes
  // to the host.
  link_bits_ &= ~(kHostJumped | kHostLooped);
}

void RwAudioDevice::FormatChanged(const RwLinkFormat& format) {
  // The client hears of the change before the old format is replaced, and gets the new one with
  // the next notice. The port list is not rebuilt.
  Tell(kRwNotifyFormat, 0, nullptr);
  SetFormat(format);
  Tell(kRwNotifyFormatDone, 0, &deviceFormat_);
  std::memcpy(previous_.format, &deviceFormat_, sizeof previous_.format);
  Tell(kRwNotifyTransport, kRwChangeFormat, &current_);
}

// Only passes the host's wish on; the link stays up until the client closes the device.
void RwAudioDevice::QuitRequested() { Tell(kRwNotifyQuit, 0, nullptr); }
