// The program side's audio device and its stereo output ports, on the
// kernel's multi-port device and wave output interfaces. The device owns
// the link (rwprogramlink.h); every batch the host asks for is turned into
// the transport block, told to the mixer client when it changed, and pulled
// from the running ports into the link's channel buffers.
//
// rwaudiodevice.cpp holds the device, rwoutputport.cpp the ports.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "rwprogramlink.h"
#include "rwtransport.h"
#include "tarnk/devices/idrivers.h"

class RwAudioDevice;

// What the settings page edits: the extra channels (written to the ReWire
// registry values at save) and the thread's priority.
struct RwDeviceSettings {
  int32_t extraStereo;
  int32_t extraMono;
  int priority;
};

// The settings page (rwsettingspage.cpp): IUnknown or IPropertyPage.
HRESULT RwSettingsPage_Create(REFIID iid, void** out);

// Client notifications of the device.
enum : DWORD {
  kRwNotifyAttach = 0,
  kRwNotifyAttached = 1,
  kRwNotifyRun = 2,
  kRwNotifyRunning = 3,
  kRwNotifyStop = 4,
  kRwNotifyStopped = 5,
  kRwNotifyPrepare = 6,
  kRwNotifyPrepared = 7,
  kRwNotifyStart = 8,
  kRwNotifyStarted = 9,
  kRwNotifyTransportStop = 10,
  kRwNotifyTransportStopped = 11,
  kRwNotifyFormat = 12,
  kRwNotifyFormatDone = 13,
  kRwNotifyDetach = 18,
  kRwNotifyHostRestarted = 20,
  kRwNotifyHostStopped = 21,
  kRwNotifyHostPlays = 22,
  kRwNotifyTransport = 23,
  kRwNotifyQuit = 24,
};

class RwOutputPort final : public PlatComObject<IKvWaveOutput> {
 public:
  RwOutputPort(RwAudioDevice* device, uint32_t index, const char16_t* name, DWORD speakers);
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD size) override;
  HRESULT STDMETHODCALLTYPE Open(WAVEFORMATEX* format, void** buffers, DWORD bufferFrames, DWORD bufferCount,
                                 int64_t* bufferTime, KVWAVEOUTCALLBACK callback, DWORD_PTR context) override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE Start(DWORD) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Cue() override;  // pauses
  HRESULT STDMETHODCALLTYPE GetPositionFrames(int64_t* out) override;
  HRESULT STDMETHODCALLTYPE GetProperty(DWORD id, void* out) override;
  HRESULT STDMETHODCALLTYPE SetProperty(DWORD id, const void* value) override;
  DWORD STDMETHODCALLTYPE GetOutputKind() override { return speakers_; }

  // Called by the device's thread for one part of a batch; false when the
  // port does not render (the device writes silence instead).
  bool Render(float* left, float* right, uint32_t frames, bool first, RwTransportBlock* block);
  bool IsRunning() const { return state_.load() == (kOpen | kRunning); }
  uint32_t BufferFrames() const { return bufferFrames_; }
  DWORD SpeakerMask() const { return speakers_; }
  void Detach() { device_ = nullptr; }

 private:
  enum : uint32_t { kOpen = 1, kRunning = 2, kPaused = 4 };
  RwAudioDevice* device_;
  uint32_t index_;
  std::u16string name_;
  DWORD speakers_;
  std::atomic<uint32_t> state_{0};
  std::vector<float> buffer_;  // interleaved stereo, made at Open
  uint32_t bufferFrames_ = 0;
  KVWAVEOUTCALLBACK callback_ = nullptr;
  DWORD_PTR context_ = 0;
  DWORD properties_[4] = {};  // 28, 65, 67, 68
};

class RwAudioDevice final : public PlatComObject<IKvMultiPortDevice, IKvDeviceTransport>, public RwBatchSink {
 public:
  RwAudioDevice(int32_t extraStereo, int32_t extraMono, bool programTicks, int priority);
  ~RwAudioDevice() override;

  // The first open connects (and the last close disconnects) through the
  // panel API the driver class holds.
  void SetPanelApi(const RwPanelApi& api) { api_ = api; }
  // Connects once to learn the host's format, then lets go.
  HRESULT LearnFormat();

  HRESULT STDMETHODCALLTYPE Acquire() override;    // open
  HRESULT STDMETHODCALLTYPE Unacquire() override;  // close
  DWORD STDMETHODCALLTYPE IsFree() override { return !(state_ & kOpen); }
  HRESULT STDMETHODCALLTYPE SetTag(DWORD_PTR tag) override;
  DWORD_PTR STDMETHODCALLTYPE GetTag() override { return tag_; }
  HRESULT STDMETHODCALLTYPE GetModelKind(DWORD* kind) override;
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD size) override;
  HRESULT STDMETHODCALLTYPE GetPortCounts(DWORD* outputs, DWORD* inputs) override;
  HRESULT STDMETHODCALLTYPE GetBufferTime(int64_t* time, DWORD* count) override;
  HRESULT STDMETHODCALLTYPE SetBufferTime(int64_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetBufferSizes(DWORD* a, DWORD* b, DWORD* c, DWORD* d) override;
  HRESULT STDMETHODCALLTYPE Open(const WAVEFORMATEX* format, KVDEVICENOTIFYPROC notify, DWORD_PTR context) override;
  HRESULT STDMETHODCALLTYPE Close() override;      // detach
  HRESULT STDMETHODCALLTYPE Prepare() override;    // run
  HRESULT STDMETHODCALLTYPE Unprepare() override;  // stop running
  HRESULT STDMETHODCALLTYPE Start(DWORD, DWORD) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Cue(DWORD, DWORD) override;
  HRESULT STDMETHODCALLTYPE GetPositionTime(int64_t* time, DWORD* unit) override;
  HRESULT STDMETHODCALLTYPE GetPositionBytes(int64_t* position) override;
  HRESULT STDMETHODCALLTYPE CreatePropertyPage(REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE EnumInputs(IKvEnumWaveInputs** out) override;
  HRESULT STDMETHODCALLTYPE EnumOutputs(IKvEnumWaveOutputs** out) override;

  LONG STDMETHODCALLTYPE Activate(DWORD on) override;
  // A reposition: a locate without loop values.
  LONG STDMETHODCALLTYPE CueRequest(int64_t time, DWORD mode, DWORD flag) override {
    return SeekRequest(time, -1, -1, mode, UINT32_MAX, flag);
  }
  LONG STDMETHODCALLTYPE StartRequest(int64_t time, DWORD mode, DWORD flag) override;
  LONG STDMETHODCALLTYPE StopRequest(DWORD, DWORD, DWORD, DWORD) override;
  LONG STDMETHODCALLTYPE SeekRequest(int64_t position, int64_t loopStart, int64_t loopLength, DWORD mode,
                                     DWORD loopOn, DWORD flag) override;

  // RwBatchSink, on the link's thread.
  void RenderBatch(const RwLinkRecord& record, float* const* channels, uint32_t channelCount) override;
  void FormatChanged(const RwLinkFormat& format) override;
  void QuitRequested() override;

  RwDeviceSettings Settings() const { return {extraStereo_, extraMono_, priority_}; }
  void SetSettings(const RwDeviceSettings& settings);
  bool ProgramTicks() const { return (state_ & kRwDevProgramTicks) != 0; }

  // For the ports.
  uint32_t Rate() const { return format_.rate; }
  uint32_t Frames() const { return format_.frames; }
  bool IsAttached() const { return (state_ & kAttached) != 0; }
  int64_t SamplePosition();
  const WAVEFORMATEX& DeviceFormat() const { return deviceFormat_; }
  uint32_t PortCount() const { return static_cast<uint32_t>(ports_.size()); }

 private:
  enum : uint32_t {
    kEnabled = 1u << 0,
    kOpen = 1u << 1,
    kAttached = 1u << 2,
    kRunning = 1u << 3,
    kPrepared = 1u << 4,
    kStarted = 1u << 5,
    kStartAtAttach = 1u << 13,
    kRwDevProgramTicks = 1u << 19,
  };
  enum : uint32_t {
    kRwLinkConnected = 1u << 0,
    kStartSent = 1u << 1,
    kStartPending = 1u << 2,
    kClientPlays = 1u << 3,
    kHostJumped = 1u << 5,
    kHostLooped = 1u << 6,
    kLocateAsked = 1u << 7,
    kLoopAsked = 1u << 8,
    kForceUpdate = 1u << 9,
  };
  bool IsEnabled() const { return (state_ & kEnabled) != 0; }
  RwTransportBlock CurrentBlock();
  HRESULT Connect();
  void Disconnect();
  void SendStart();
  void SendStop();
  LONG Tell(DWORD code, DWORD_PTR value, void* pointer);
  void SetFormat(const RwLinkFormat& format);
  bool FollowPlayMode(uint32_t mode);
  void RenderPart(RwTransportBlock* block, float* const* channels, const RwLinkRecord& record, uint32_t offset);

  RwPanelApi api_{};
  RwProgramLink link_;
  RwLinkFormat format_{};
  WAVEFORMATEX deviceFormat_{};
  std::atomic<int32_t> extraStereo_;
  std::atomic<int32_t> extraMono_;
  std::atomic<int> priority_;
  std::atomic<uint32_t> state_{0};
  std::atomic<uint32_t> link_bits_{0};
  int32_t opens_ = 0;
  DWORD_PTR tag_ = 0;
  KVDEVICENOTIFYPROC notify_ = nullptr;
  DWORD_PTR notifyContext_ = 0;
  std::vector<RwOutputPort*> ports_;
  RwTransportBlock current_{};
  RwTransportBlock previous_{};
  std::atomic<int64_t> frameCounter_{0};
  std::atomic<int64_t> sampleBase_{-1};
  std::atomic<int64_t> lastAnswer_{0};
  std::atomic<int64_t> batchTime100ns_{0};
};
