// The built-in wave driver models: each decides at creation which wave
// devices belong to it, makes their output objects when it opens, and can
// serve all of them from one thread of its own (shared-thread mode), paced by
// the buffer time. mmemodel.cpp holds creation and the interface,
// mmemodel_thread.cpp activation, start, stop and the model thread.
#pragma once

#include <atomic>
#include <vector>

#include "platform/sound/mmsystem.h"
#include "platform/threads/critical_section.h"
#include "tarnk/devices/driversettings.h"
#include "tarnk/devices/idrivers.h"
#include "tarnk/kvapi.h"

namespace kvdevices {

class WaveOutPort;
class WaveInPort;
class MultiPortDevice;

// Model flags.
inline constexpr DWORD kModelClassic = 0x1;
inline constexpr DWORD kModelStereoFilter = 0x2;
inline constexpr DWORD kModelMapper = 0x4;
inline constexpr DWORD kModelHasDevices = 0x8;
inline constexpr DWORD kModelWdmFilter = 0x10;
inline constexpr DWORD kModelPortOutputs = 0x20;
inline constexpr DWORD kModelPassDone = 0x40;
// State flags.
inline constexpr DWORD kModelOpen = 0x1;
inline constexpr DWORD kModelActive = 0x2;
inline constexpr DWORD kModelStarted = 0x4;
inline constexpr DWORD kModelOutputsCued = 0x8;
inline constexpr DWORD kModelInputsRunning = 0x10;
inline constexpr DWORD kModelOutputsRunning = 0x20;
inline constexpr DWORD kModelSharedThread = 0x40;
// Thread commands and play-thread states.
inline constexpr DWORD kThreadClosing = 1;
inline constexpr DWORD kThreadPreroll = 3;
inline constexpr DWORD kThreadOpened = 955;
inline constexpr DWORD kThreadClosed = 956;
inline constexpr DWORD kThreadRunning = 957;

// The channel count a device really has when its name is one of the
// devices that report fewer; 0 otherwise.
KVAPI WORD QuirkChannels(LPCWSTR productName);
// A WDM device of driver version 5.0.
KVAPI bool IsWdm50(WORD manufacturer, WORD product, MMVERSION version, bool input);

class KVAPI MmeModel final : public PlatComObject<IKvAudioDriverClass> {
 public:
  explicit MmeModel(AUDIODRVMODEL id);
  ~MmeModel() override;

  // Decides which devices belong to the model; false when none does.
  bool InitModel();

  HRESULT STDMETHODCALLTYPE SetMetricRoot(HKVMETRIC) override;
  HRESULT STDMETHODCALLTYPE Uninit() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetModelId(DWORD*) override;
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR, DWORD) override;
  HRESULT STDMETHODCALLTYPE GetCounts(DWORD* outputs, DWORD* inputs) override;
  HRESULT STDMETHODCALLTYPE Reserved1(DWORD, DWORD) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Reserved2(DWORD, DWORD) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetTag(DWORD_PTR tag) override {
    tag_ = tag;
    return S_OK;
  }
  DWORD_PTR STDMETHODCALLTYPE GetTag() override { return tag_; }
  HRESULT STDMETHODCALLTYPE SetSharedThread(DWORD) override;
  DWORD STDMETHODCALLTYPE UsesOwnThreads() override { return Shared() ? 0 : 1; }
  DWORD STDMETHODCALLTYPE IsMonitoringOff() override { return inputMonitoring_ == 0 ? 1 : 0; }
  HRESULT STDMETHODCALLTYPE Open() override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE CreateDevices() override;
  HRESULT STDMETHODCALLTYPE SetBufferTime(int64_t) override;
  HRESULT STDMETHODCALLTYPE GetBufferTime(int64_t*, DWORD*) override;
  HRESULT STDMETHODCALLTYPE Activate(const WAVEFORMATEX*, KVDEVICENOTIFYPROC, DWORD_PTR) override;
  HRESULT STDMETHODCALLTYPE Deactivate() override;
  HRESULT STDMETHODCALLTYPE Start() override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE StartInputs() override;
  HRESULT STDMETHODCALLTYPE StopInputs() override;
  HRESULT STDMETHODCALLTYPE StartOutputs(DWORD, DWORD) override;
  HRESULT STDMETHODCALLTYPE StopOutputs() override;
  HRESULT STDMETHODCALLTYPE CueOutputs(DWORD, DWORD) override;
  HRESULT STDMETHODCALLTYPE GetPositionTime(int64_t*) override;
  HRESULT STDMETHODCALLTYPE GetPositionBytes(int64_t*) override;
  HRESULT STDMETHODCALLTYPE CreatePropertyPage(REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE EnumDevices(IKvEnumMultiPortDevices** out) override;
  HRESULT STDMETHODCALLTYPE EnumInputs(IKvEnumWaveInputs** out) override;
  HRESULT STDMETHODCALLTYPE EnumOutputs(IKvEnumWaveOutputs** out) override;

  // What the model's outputs call.
  bool Shared() const { return (state_.load(std::memory_order_acquire) & kModelSharedThread) != 0; }
  // Shared-thread mode: marks the outputs running without waking the thread;
  // S_OK, else S_FALSE.
  HRESULT RunOutputs();
  // Shared-thread mode: opens the output's device on the model's event (one
  // more try after the system sounds are silenced) and keeps the output in
  // use; S_FALSE outside shared-thread mode.
  HRESULT OpenSharedOutput(WaveOutPort* output, UINT deviceId, const WAVEFORMATEX* format, HWAVEOUT* handle);
  HRESULT CloseSharedOutput(WaveOutPort* output, HWAVEOUT handle);
  DWORD BufferCount() const { return bufferCount_; }
  LONG BufferSize() const { return bufferSize_; }
  int ThreadPriority() const { return priority_; }
  LPCRITICAL_SECTION DeviceLock() { return locksMade_ ? &deviceLock_ : nullptr; }
  DWORD ThreadPeriodMs() const { return threadPeriodMs_; }
  // The settings the device settings page edits.
  KvModelSettings Settings() const {
    return {static_cast<LONG>(bufferCount_), priority_, bufferSize_, static_cast<LONG>(inputMonitoring_)};
  }
  void SetSettings(const KvModelSettings& s) {
    bufferCount_ = static_cast<DWORD>(s.buffers);
    priority_ = static_cast<int>(s.priority);
    bufferSize_ = s.bufferSize;
    inputMonitoring_ = static_cast<DWORD>(s.inputMonitoring);
  }
  DWORD StateFlags() const { return state_.load(std::memory_order_acquire); }
  DWORD ModelFlags() const { return flags_.load(std::memory_order_acquire); }
  void SetBufferSettings(DWORD count, LONG size) {
    bufferCount_ = count;
    bufferSize_ = size;
  }

 private:
  static DWORD WINAPI ThreadProc(LPVOID self);
  void ThreadLoop();
  void FullPass();
  void IdlePass();
  void ChooseClockMasters();
  HRESULT Notify(DWORD code);
  void ClearOutputs();
  void MakeInputs();
  // Hands every recording input's done buffers over.
  void DeliverInputs();
  void LoadSettings();
  void SaveSettings();

  AUDIODRVMODEL id_;
  HKVMETRIC metric_ = nullptr;
  DWORD_PTR tag_ = 0;
  int priority_ = 15;
  DWORD inputMonitoring_ = 0;
  WCHAR name_[260] = {};
  std::atomic<DWORD> flags_{0};
  DWORD outputCount_ = 0;
  DWORD inputCount_ = 0;
  bool outputsMade_ = false;
  std::vector<PlatComPtr<WaveOutPort>> outputs_;
  // The mapper's output on a system without any wave-out device.
  PlatComPtr<IKvWaveOutput> nullOutput_;
  std::vector<PlatComPtr<WaveInPort>> inputs_;
  std::vector<PlatComPtr<IKvMultiPortDevice>> devices_;
  bool hasDeviceList_ = false;
  std::vector<WaveOutPort*> outputsInUse_;  // not referenced
  WaveOutPort* portMaster_ = nullptr;
  WaveOutPort* deviceMaster_ = nullptr;
  HANDLE wakeEvent_ = nullptr;
  std::atomic<DWORD> currentWait_{INFINITE};
  HANDLE thread_ = nullptr;
  DWORD threadPeriodMs_ = 0;
  std::atomic<DWORD> command_{0};
  CRITICAL_SECTION deviceLock_;
  bool locksMade_ = false;
  DWORD openCount_ = 0;
  std::atomic<DWORD> state_{0};
  KVDEVICENOTIFYPROC callback_ = nullptr;
  DWORD_PTR context_ = 0;
  WAVEFORMATEX format_{};
  int64_t bufferTime_ = 0;
  DWORD passCounter_ = 0;
  DWORD bufferCount_ = 4;
  LONG bufferSize_ = -1;
};

// The model thread's period: the buffer time over the buffer count, in
// milliseconds, held to 5..10,000.
KVAPI DWORD ModelThreadPeriodMs(int64_t bufferTime, DWORD bufferCount);

// The factory of a built-in model: S_OK and the model, or E_OUTOFMEMORY
// when no device belongs to it.
KVAPI HRESULT CreateMmeModel(AUDIODRVMODEL id, IKvAudioDriverClass** out);

// Walks over held objects.
IKvEnumWaveOutputs* NewOutputWalk(const std::vector<IKvWaveOutput*>& items);
IKvEnumWaveInputs* NewInputWalk(const std::vector<IKvWaveInput*>& items);
IKvEnumMultiPortDevices* NewDeviceWalk(const std::vector<IKvMultiPortDevice*>& items);

}  // namespace kvdevices
