// The ReWire mixer host's driver class: makes the program the ReWire mixer,
// lists the machine's ReWire devices (and which the user enabled), and runs
// the worker that keeps idle devices alive while the transport is stopped.
//
// One lock guards the device list, the transport and every call into the
// engine library. The worker takes it for each poll; Close ends the worker
// before the mixer closes and joins it without holding the lock, so a poll
// in progress can finish.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/threads/sync.h"
#include "softsynths/common/synthdriver.h"
#include "softsynths/rewire/rwbinding.h"
#include "softsynths/rewire/rwdevice.h"
#include "softsynths/rewire/rwdeviceevents.h"
#include "softsynths/rewire/rwoutputs.h"
#include "softsynths/rewire/rwrequests.h"
#include "softsynths/rewire/rwsettings.h"

enum KvRwDriverFlag : DWORD {
  kRwDrvUnavailable = 0x001,  // another program is the mixer, or see 0x002
  kRwDrvUnusable = 0x002,     // the engine library cannot be used
  kRwDrvOpen = 0x008,
  kRwDrvChanged = 0x020,      // the device records must be rewritten
  kRwDrvNotices = 0x040,
  kRwDrvNoMidiPorts = 0x080,
  kRwDrvPreview = 0x100,
  kRwDrvPlaying = 0x200,
  kRwDrvPrepared = 0x400,
};

inline constexpr DWORD kRwDrvWorkerWaitMs = 100;
// How long a deferred ports notice waits for the transport to settle.
inline constexpr int64_t kRwDrvNoticeDelayMs = 1000;

enum KvRwDeviceState : DWORD {
  kRwDevPrepared = 0x080,
  kRwDevPlaying = 0x100,
  kRwDevPreviewing = 0x200,
};

// One ReWire device as the driver lists it.
struct KvRwListedDevice {
  RwSavedDevice description;  // flags bit 0: enabled as soft synth
  int32_t index = -1;         // in the engine's list; -1 when from the settings only
  RwDeviceHandle handle = nullptr;
  DWORD state = 0;            // KvRwDeviceState
  uint32_t versionCode = 0;   // 8: a version 1.0 device, which cannot start or quit its own panel
  bool panelRunning = false;
  std::u16string programPath;  // where a version 1.0 device's program is, when known
  std::vector<RwOutputLayout> outputs;  // what the host lists as soft synths
  PlatComPtr<KvRwDevice> object;        // its outputs and ports; none from the settings only
  uint32_t playMode = RW_PLAY_STOPPED;
  int waitingChange = 0;  // a ports change the host has not heard of yet
  bool enabled() const { return (description.flags & kRwDeviceEnabled) != 0; }
};

// Engine device `index` described (names, version, outputs, program);
// S_FALSE for the program's own device unless it is to be listed, the
// engine's failure as an HRESULT.
HRESULT KvRwDevice_DescribeFromEngine(int32_t index, bool includeOwnDevice, KvRwListedDevice* out);
// A remembered device while the engine is unavailable: its names and
// enabled bit, and where its program is; no outputs or ports.
void KvRwDevice_DescribeFromSettings(const RwSavedDevice& saved, KvRwListedDevice* out);

// How a device is driven: the engine's entry, or a test's stand-in.
// The driver lock may be taken again by the thread that holds it, as a
// critical section may: the host answers a port's block fill, made under
// the lock, with live messages of its own (a track's volume and pan when it
// starts), which reach the same device.
using KvRwDriverLock = std::recursive_mutex;

using KvRwDriveFn = int32_t (*)(RwDeviceHandle device, RwDriveInBlock* in, RwDriveOutBlock* out);

class KvReWireMixerDriver : public kvsynth::CKvSoftSynthClassBase {
 public:
  KvReWireMixerDriver();
  ~KvReWireMixerDriver() override;

  // `parent` is the settings key the host gives; "ReWire Mixer" is opened
  // under it.
  HRESULT STDMETHODCALLTYPE Initialize(DWORD_PTR parent, IUnknown* manager) override;
  HRESULT STDMETHODCALLTYPE GetDeviceInfo(DWORD index, tKVSYNTHDEVICEINFO* info) override;
  HRESULT STDMETHODCALLTYPE OpenDevice(const tKVSYNTHDEVICEINFO* info, void** device) override;
  DWORD STDMETHODCALLTYPE GetSynthKind() override { return KVSYNTH_KIND_REWIRE; }
  HRESULT STDMETHODCALLTYPE CreatePropertyPage(REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE QueryClose() override;
  DWORD STDMETHODCALLTYPE IsClosed() override;

  // A driver that waits to become the mixer until the host opens one of its
  // soft synths: loading the plug-in alone never takes the role from
  // another program. Set before Initialize.
  void SetDeferredStart(bool deferred) { deferred_ = deferred; }
  bool Started() const { return started_; }
  // A deferred driver asked for its devices (the host lists or opens its
  // soft synths, the musician opens its page) becomes the mixer now: until
  // then it knows no device to offer.
  void StartIfDeferred();

  HRESULT Start(bool refresh);
  HRESULT RwOpen(DWORD rate, DWORD frames);
  HRESULT Close();
  HRESULT SaveSettings();

  // Counts the worker's finished passes; the wait is bounded (tests hand
  // off to the worker with it).
  uint64_t WorkerPasses();
  bool WaitWorkerPasses(uint64_t count, DWORD timeoutMs);
  // Idle drives of open devices so far.
  uint64_t IdleDrives();

  // Launches or quits the panel of listed device `index` and waits up to
  // `timeoutMs` (-1: 10 s) for it in 100 ms steps. The waits run without
  // the driver lock, so block drive and the worker go on meanwhile, and a
  // close in between ends the wait. `direct` starts the device's program
  // itself (and never quits it).
  HRESULT SetPanelApp(size_t index, bool launch, bool direct, LONG timeoutMs);
  bool IsPanelAppLaunched(size_t index);
  HRESULT SetPanelAppFor(const KvRwDevice* device, bool launch, LONG timeoutMs);
  bool IsPanelAppLaunchedFor(const KvRwDevice* device);
  // The user offers listed device `index` as soft synths or withdraws it:
  // the device opens or closes with it. S_FALSE when a soft synth of it is
  // in use (it stays as it is).
  HRESULT SetDeviceEnabled(size_t index, bool enabled);

  // Where live MIDI for the device of `handle` lands, in 100 ns: the start
  // of the block in play (the block time while prepared or playing, the
  // preview time while previewing, else 0) and the time since the last
  // block on the manual-capable clock; `active` whether the device plays at
  // all. Under the driver lock.
  void LiveEventTimeLocked(const void* handle, int64_t* base, int64_t* offset, bool* active) const;
  uint64_t PlayStartPosition();
  // Listed device `index`'s MIDI ports changed (`change`, RwPortChange):
  // the host hears of it at once while the device is idle, else after the
  // block drive settles (the worker delivers it, 1 s on).
  void PortsChanged(size_t index, int change);
  // The user refreshed `device`'s ports and they changed: the host hears of
  // it now; S_OK once it took the notice.
  HRESULT NotifyPortsRefreshed(KvRwDevice* device, int change);
  // Under the driver lock: a project put `device`'s port configuration
  // back; the host hears of it (change 1) or, refused, later from the
  // worker. Nothing while the driver makes no MIDI ports.
  void PortsRestoredLocked(KvRwDevice* device);

  DWORD Flags();
  // The driver lock, for the devices' outputs and ports; and what may be
  // read while it is held.
  KvRwDriverLock& DriverLock() { return lock_; }
  DWORD FlagsLocked() const { return flags_; }
  DWORD SampleRate();
  DWORD MaxFrames();
  std::vector<KvRwListedDevice> Devices();
  const RwDriverSettings& Settings() const { return settings_; }
  void SetHostTransport(IKvHostTransport* host) { host_ = host; }
  void SetDriveFunction(KvRwDriveFn drive) { drive_ = drive; }
  // Lists a device as if the engine had offered it (tests drive it through
  // their own drive function).
  void AddDevice(const KvRwListedDevice& device);

 protected:
  LPCWSTR Name() const override { return u"ReWire Device"; }
  DWORD DeviceCount() override { return 0; }
  HRESULT DescribeDevice(DWORD, kvsynth::KvSynthDescription*) override { return E_NOTIMPL; }
  HRESULT CreateDevice(DWORD, IKvSoftSynthDevice**) override { return E_NOTIMPL; }

 private:
  void RefreshFromEngineLocked(bool releaseOld);
  void RefreshFromSettingsLocked();
  void ReleaseDevicesLocked();
  void CloseDevicesLocked();
  // Asks the engine whether the panel runs; false when it cannot say.
  bool QueryPanelLocked(KvRwListedDevice& device, bool* running);
  void WorkerMain();
  void DriveIdleLocked(KvRwListedDevice& device);
  void ReadHostLocked(uint64_t position);
  void PortsChangedLocked(KvRwListedDevice& device, int change);

  friend int32_t KvRwDevice_Drive(KvReWireMixerDriver* driver, KvRwListedDevice& device, DWORD frames,
                                  bool followed);
  friend void KvReWireDriver_Prepare(KvReWireMixerDriver* driver, uint64_t startTime);
  friend void KvReWireDriver_Start(KvReWireMixerDriver* driver);
  friend void KvReWireDriver_Stop(KvReWireMixerDriver* driver);
  friend void KvReWireDriver_PreviewStart(KvReWireMixerDriver* driver);
  friend void KvReWireDriver_PreviewStop(KvReWireMixerDriver* driver);
  friend LONG KvReWireDriver_DriveBlock(KvReWireMixerDriver* driver, uint64_t framePosition, DWORD frames,
                                        const void* extra);
  friend void KvReWireDriver_Poll(KvReWireMixerDriver* driver);
  friend void KvReWireDriver_DeliverNotices(KvReWireMixerDriver* driver);
  friend int KvReWireDriver_ProcessRequests(KvReWireMixerDriver* driver, bool discard);
  friend HRESULT KvReWireDriver_QueueRequest(KvReWireMixerDriver* driver, const RwEvent* event);

  KvRwDriverLock lock_;  // the driver lock
  HANDLE wake_ = nullptr;  // auto-reset; waits follow the system clock
  std::condition_variable_any passed_;
  uint64_t passes_ = 0;
  uint64_t idleDrives_ = 0;
  std::thread worker_;
  HKVMETRIC settingsKey_ = nullptr;
  IKvHostTransport* host_ = nullptr;
  IKvHostTransport* ownedHost_ = nullptr;  // the manager's, referenced until destruction
  RwRequestQueue requests_;
  RwDriverSettings settings_;
  DWORD flags_ = 0;
  DWORD rate_ = 44100;
  DWORD maxFrames_ = 2048;
  RwOpenBlock openBlock_{};
  RwHostTransport transport_;
  RwOwnTransport ownTransport_;
  KvRwDriveFn drive_ = ReWireMixer_DriveAudio;
  uint64_t playStart_ = 0;
  uint64_t loopRestart_ = 0;
  uint64_t blockTime_ = 0;
  uint64_t previewTime_ = 0;
  int64_t lastBlockMs_ = 0;  // when the last block was driven, or a preview began or ended
  DWORD firstBlock_ = 0;
  int64_t noticesDeferredMs_ = 0;  // when a ports notice was last deferred
  const void* driveExtra_ = nullptr;  // the host's block record, during a block drive
  bool deferred_ = false;
  bool started_ = false;
  std::vector<KvRwListedDevice> devices_;
  std::unique_ptr<RwDriveInBlock> driveIn_;
  RwEvent driveInEvents_[1] = {};
  std::vector<RwEvent> driveOutEvents_;
  std::vector<RwEvent> incoming_;
};

// Under the driver lock: drives one device (its MIDI for the block, the
// transport, the requested channels), then takes its events apart. `frames`
// 0 with the transport's play mode as it is. The engine's code.
int32_t KvRwDevice_Drive(KvReWireMixerDriver* driver, KvRwListedDevice& device, DWORD frames, bool followed);

// Transport, from the outputs' seek, start, stop and preview calls, each
// under the driver lock. Times are 100 ns units.
void KvReWireDriver_Prepare(KvReWireMixerDriver* driver, uint64_t startTime);
void KvReWireDriver_Start(KvReWireMixerDriver* driver);
// After the held notes of the devices' current ports were turned off: each
// playing device is driven once with no frames, so it sees the stop.
void KvReWireDriver_Stop(KvReWireMixerDriver* driver);
void KvReWireDriver_PreviewStart(KvReWireMixerDriver* driver);
void KvReWireDriver_PreviewStop(KvReWireMixerDriver* driver);
// Drives every open device for one block; answers the frames rendered,
// or -2 when no device rendered.
LONG KvReWireDriver_DriveBlock(KvReWireMixerDriver* driver, uint64_t framePosition, DWORD frames,
                               const void* extra = nullptr);
// One worker pass: idle devices driven with no channels requested, their
// events taken, then the requests carried out. Public so tests drive it on
// their own clock.
void KvReWireDriver_Poll(KvReWireMixerDriver* driver);
// Under the driver lock: the ports notices that waited (1 s after the
// last deferral), one per pass.
void KvReWireDriver_DeliverNotices(KvReWireMixerDriver* driver);
// Under the driver lock: the devices' pending requests carried out, or
// dropped with `discard`. 1 when nothing was pending, else 0.
int KvReWireDriver_ProcessRequests(KvReWireMixerDriver* driver, bool discard);
// A device's request for the host (types 11 to 16); E_UNEXPECTED for none
// or another type.
HRESULT KvReWireDriver_QueueRequest(KvReWireMixerDriver* driver, const RwEvent* event);
