// The transport object: the engine's clock and command object behind
// IKVTransport. transport.cpp holds construction, Init and Terminate and the
// simple operations; transport_clocks.cpp the play, preview and advise
// clocks; transport_lock.cpp the command lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/dshow/reference_clock.h"
#include "platform/threads/critical_section.h"
#include "tarnk/devices/clocks.h"
#include "tarnk/devices/idrivers.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/engine/itransport.h"
#include "tarnk/kvapi.h"

// The transport's factory: the object with IKVTransport.
KVAPI HRESULT KvAudio_CreateTransport(void** out);

namespace kvengine {

class Transport;
class MtcFollower;
class MtcGenerator;

// The lock that start, stop, seek and preview hold for their whole run: an
// auto-reset event with the owning thread. The owner may take it again; it
// is free once every take is released.
class KVAPI CommandLock {
 public:
  CommandLock();
  ~CommandLock();
  bool Valid() const { return event_ != nullptr; }
  // True once taken; false when the time-out passed first.
  bool Acquire(DWORD timeoutMs);
  void Release();
  DWORD Owner() const { return owner_.load(std::memory_order_acquire); }

 private:
  HANDLE event_;
  std::atomic<DWORD> owner_{static_cast<DWORD>(-1)};
  LONG depth_ = 0;  // takes by the owner; only the owner touches it
};

// The play clock (kind 0) and the preview clock (kind 1).
class TransportClock;

// The advise clock: 64 one-shot and 64 periodic advises fired from the play
// position.
class AdviseClock;
inline constexpr int kAdviseSlots = 64;

class KVAPI Transport final : public PlatComObject<IKVTransport> {
 public:
  Transport();
  ~Transport() override;
  bool Constructed() const;

  HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID, void** out) override;
  HRESULT STDMETHODCALLTYPE SetHostValue(DWORD) override;
  HRESULT STDMETHODCALLTYPE SetMixer(IKVMixer*) override;
  HRESULT STDMETHODCALLTYPE Init(const KVTRANSPORTTIMING* timing, DWORD size, DWORD flagsA, DWORD flagsB,
                                 KVTRANSPORTCALLBACK callback, DWORD_PTR context, HKVMETRIC metric) override;
  HRESULT STDMETHODCALLTYPE Terminate() override;
  HRESULT STDMETHODCALLTYPE GetSMPTE_MTC(DWORD source, DWORD* format, int* mtcRate, int64_t* offset) override;
  HRESULT STDMETHODCALLTYPE SetReferenceClock(IUnknown* clock, DWORD) override;
  HRESULT STDMETHODCALLTYPE GetReferenceClock(void** out) override;
  HRESULT STDMETHODCALLTYPE GetMixerClockSource(void** out) override;
  HRESULT STDMETHODCALLTYPE SetAdviseHold(DWORD) override;
  HRESULT STDMETHODCALLTYPE FireAdvises() override;
  // External sync and time code output (transport_sync.cpp).
  HRESULT STDMETHODCALLTYPE SetExternalSyncSettings(void* record, void* id) override;
  HRESULT STDMETHODCALLTYPE GetExternalSyncSettings(void* record, void* id) override;
  HRESULT STDMETHODCALLTYPE FeedSyncInput(const GUID* port, void* events) override;
  HRESULT STDMETHODCALLTYPE ResumeListenForSync() override;
  HRESULT STDMETHODCALLTYPE SyncStart(int64_t position) override;
  HRESULT STDMETHODCALLTYPE SyncPrepare(int64_t position) override;
  HRESULT STDMETHODCALLTYPE SyncCue(int64_t position, int64_t a, int64_t b) override;
  HRESULT STDMETHODCALLTYPE SyncStop() override;
  HRESULT STDMETHODCALLTYPE CanEnableExternalSync(DWORD kind) override;
  HRESULT STDMETHODCALLTYPE EnableExternalSync(int on, DWORD kind) override;
  HRESULT STDMETHODCALLTYPE CanGenerateSync(DWORD kind) override;
  HRESULT STDMETHODCALLTYPE GenerateSync(int on, DWORD kind) override;
  HRESULT STDMETHODCALLTYPE GetRate(double*) override;
  HRESULT STDMETHODCALLTYPE GetTime(MMTIME*, DWORD source) override;
  HRESULT STDMETHODCALLTYPE GetTransportPosition(int64_t*, DWORD, DWORD) override;
  HRESULT STDMETHODCALLTYPE GetStatus(DWORD*) override;
  HRESULT STDMETHODCALLTYPE WaitState(DWORD timeoutMs) override;
  HRESULT STDMETHODCALLTYPE GetClientValue(DWORD*) override;
  HRESULT STDMETHODCALLTYPE SetClientValue(DWORD) override;
  HRESULT STDMETHODCALLTYPE GetMetric(DWORD id, void* out) override;
  HRESULT STDMETHODCALLTYPE SetMetric(DWORD id, const void* data) override;
  HRESULT STDMETHODCALLTYPE SetTempo(DWORD, int64_t, DWORD) override;
  HRESULT STDMETHODCALLTYPE SetFrameRate(double, DWORD) override;
  HRESULT STDMETHODCALLTYPE SetOffset(DWORD, int64_t) override;
  HRESULT STDMETHODCALLTYPE SetCurrentPos(int64_t, int64_t, DWORD) override;
  HRESULT STDMETHODCALLTYPE SetLength(int64_t) override;
  HRESULT STDMETHODCALLTYPE GetLength(int64_t*) override;
  HRESULT STDMETHODCALLTYPE SetLoop(const _tag_looppoint*) override;
  HRESULT STDMETHODCALLTYPE GetLoop(_tag_looppoint*) override;
  HRESULT STDMETHODCALLTYPE SetPreviewLength(int64_t) override;
  HRESULT STDMETHODCALLTYPE SetPreviewLoop(const _tag_looppoint*) override;
  HRESULT STDMETHODCALLTYPE EnumAudioOutputs(void** out) override;
  HRESULT STDMETHODCALLTYPE EnumAudioInputs(void** out) override;
  HRESULT STDMETHODCALLTYPE EnumVideoInputs(void** out) override;
  HRESULT STDMETHODCALLTYPE EnumVideoOutputs(void** out) override;
  HRESULT STDMETHODCALLTYPE EnumMixerPorts(void** out) override;
  HRESULT STDMETHODCALLTYPE EnumMixerInputs(void** out) override;
  // The play state machine (transport_play.cpp) and the previews
  // (transport_preview.cpp).
  HRESULT STDMETHODCALLTYPE RequestPlayFrom(int64_t position) override;
  HRESULT STDMETHODCALLTYPE StopCurrent() override;
  HRESULT STDMETHODCALLTYPE PlayFrom(DWORD flags, int64_t position, DWORD mode) override;
  HRESULT STDMETHODCALLTYPE EndPlayback(DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Seek(DWORD flags, int64_t position, int64_t end, DWORD mode,
                                 const _tag_looppoint* region) override;
  HRESULT STDMETHODCALLTYPE StartPlayback(DWORD flags, int64_t position) override;
  HRESULT STDMETHODCALLTYPE StopPlayback(DWORD flags) override;
  HRESULT STDMETHODCALLTYPE SetRate(double rate, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE StartPreview(DWORD flags, int64_t position) override;
  HRESULT STDMETHODCALLTYPE StopPreview(DWORD flags) override;
  HRESULT STDMETHODCALLTYPE SeekPreview(int64_t position, int64_t end, const _tag_looppoint* region) override;
  HRESULT STDMETHODCALLTYPE StartMIDIPreview(DWORD flags, int64_t position) override;
  HRESULT STDMETHODCALLTYPE StopMIDIPreview(DWORD flags) override;
  HRESULT STDMETHODCALLTYPE SeekMIDIPreview(int64_t position, int64_t end, const _tag_looppoint* region) override;

  // The sync adaptor's status write (2 locked, 3 listening, 4 and 5 lost)
  // and its output-mode direct start (client message 0x2500, then a start).
  void SetSyncStatusWord(DWORD status);
  HRESULT PlayFromClientRequest(int64_t position);
  MtcFollower* Follower() const { return follower_; }
  MtcGenerator* Generator() const { return generator_; }

  // One round of the worker: device failure, project end, preview end.
  void ServiceWorker();

  // The video device group the runs drive (referenced; null lets it go):
  // made by Init for a video mode, or handed in by a host with its own.
  void UseVideoGroup(IUnknown* group);

  // What the clocks read.
  int64_t PlayPosition();
  int64_t PreviewPosition();
  CommandLock& Commands() { return commands_; }

 private:
  bool Initialised() const { return (internalFlags_ & 0x1) != 0; }
  HRESULT RebuildClocks();
  void ReleaseObjects();
  static DWORD WINAPI WorkerProc(LPVOID self);
  void WorkerLoop();
  // The play state machine's steps. The clock reads the reference clock,
  // or the kernel's milliseconds without one.
  DWORD ClockNow();
  void SelectReferenceClock();
  void ReleasePreviewPort();
  LONG Message(DWORD message, DWORD* flags, void* data, DWORD extra);
  HRESULT Prepare(int64_t position, DWORD mode, DWORD flags);
  HRESULT StartProper(int64_t position, DWORD mode, DWORD flags);
  HRESULT StopBody(DWORD flags, DWORD reason);
  void PositionSet(int64_t position);  // under the position lock
  HRESULT BeginPreview(DWORD flags, int64_t position, bool midi);
  HRESULT EndPreview(DWORD flags, bool midi);
  HRESULT PreviewStopBody(DWORD flags, LONG reason, bool midi);
  HRESULT MovePreview(int64_t position, int64_t end, const _tag_looppoint* region, bool midi);
  void TakePreviewPort();
  void HoldPreviewPort(IKVMixerIn* port);
  DWORD PreviewAnchorNow();  // under the position lock
  // The video device group's rows (transport_video.cpp): a play step for
  // the video mode in the top two request bits, a preview step, and the
  // clocks handed over. Without a group or a mode: S_OK.
  enum class VideoStep { Cue, Start, Stop, Seek };
  HRESULT VideoPlayStep(VideoStep step, DWORD mode, int64_t position);
  HRESULT VideoPreviewStep(VideoStep step, int64_t position);
  void VideoHandPlayClock();
  void VideoHandPreviewClock();
  // External sync's hooks in the play state machine.
  HRESULT SwitchSyncOff();
  void ListenIfAsked();
  HRESULT RestoreSync();
  bool TakeCommandsForSync();
  HRESULT SyncStopBody();
  HRESULT SyncSettingsMetric(bool set, void* record);
  HRESULT GeneratorMetric(const void* record);
  static LONG CALLBACK DeviceNotification(IUnknown* list, DWORD code, DWORD_PTR context, void* argument);

  CRITICAL_SECTION positionLock_;
  CRITICAL_SECTION deviceLock_;
  bool locksMade_ = false;
  HKVMETRIC metric_ = nullptr;
  CommandLock commands_;
  HANDLE wakeEvent_ = nullptr;
  std::atomic<DWORD> waitTimeoutMs_{static_cast<DWORD>(-1)};
  HANDLE worker_ = nullptr;
  DWORD workerId_ = 0;
  HANDLE positionEvent_ = nullptr;  // kept for the synchronised position read
  std::atomic<DWORD> status_{0};
  std::atomic<DWORD> syncStatus_{0};
  MtcFollower* follower_ = nullptr;
  MtcGenerator* generator_ = nullptr;
  bool reenableSync_ = false;
  DWORD syncRequest_ = 0;  // the client's flags for a chase start
  DWORD clientValue_ = 0;
  std::atomic<DWORD> internalFlags_{0};
  double rate_ = 1.0;
  double frameRate_ = 29.97002997002997;
  int64_t frameDuration_ = 333667;
  IKvClock* playClock_ = nullptr;
  AdviseClock* adviseClock_ = nullptr;
  IKvClock* previewClock_ = nullptr;
  IKvClock* referenceClock_ = nullptr;  // changed under the position lock
  IKvClockList* clockList_ = nullptr;
  _tag_looppoint loop_{};
  _tag_looppoint previewLoop_{};
  KVTRANSPORTCALLBACK callback_ = nullptr;
  DWORD_PTR callbackContext_ = 0;
  int64_t metric1_ = kKvUnitsPerSecond;
  int64_t position_ = 0;
  int64_t length_ = 864000000000LL;  // 24 hours
  int64_t previewPosition_ = 0;
  int64_t previewEnd_ = 0;
  DWORD timerPeriodMs_ = 0;
  DWORD initSize_ = 0;
  DWORD metric4096_ = 0;
  IKvAudioDriverList* driverList_ = nullptr;
  IUnknown* midiDriverManager_ = nullptr;
  IKVMixer* mixer_ = nullptr;
  IKvDeviceManager* deviceManager_ = nullptr;
  IKVMixerIn* previewPort_ = nullptr;  // the preview bus, held while a preview runs
  IUnknown* videoGroup_ = nullptr;
  DWORD hostValue_ = 0;
  // Play state: the running request split in two words (bit 16 never
  // stored), the anchor the position runs from, and loop passes.
  std::atomic<DWORD> requestLow_{0};
  std::atomic<DWORD> requestHigh_{0};
  std::atomic<DWORD> previewRequestHigh_{0};
  int64_t anchorPosition_ = 0;
  DWORD anchorClock_ = 0;
  DWORD startClock_ = 0;
  int64_t currentFrame_ = 0;
  int64_t lastReportedFrame_ = -1;
  std::atomic<bool> reverse_{false};
  DWORD loopPasses_ = 0;
  int64_t previewStart_ = 0;
  DWORD previewAnchor_ = 0;
};

// Makes the transport's clocks (null when memory runs out).
KVAPI IKvClock* NewTransportClock(Transport* owner, int kind);
KVAPI AdviseClock* NewAdviseClock(Transport* owner);
KVAPI IReferenceClock* AdviseClockInterface(AdviseClock* clock);
KVAPI void AdviseClockSetHold(AdviseClock* clock, bool hold);
KVAPI void AdviseClockFire(AdviseClock* clock);
KVAPI void AdviseClockRestartPeriodic(AdviseClock* clock);
KVAPI void AdviseClockDetach(AdviseClock* clock);

}  // namespace kvengine
