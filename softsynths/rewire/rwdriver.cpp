// The ReWire mixer host's driver class.
#include "softsynths/rewire/rwdriver.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "platform/threads/clock.h"
#include "platform/threads/timeapi.h"
#include "platform/threads/wait.h"
#include "softsynths/rewire/rwprogram.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// The program's own ReWire device stays out of the list unless asked for.
bool RwDriver_IsOwnDevice(const std::u16string& name) {
  return name == u"TARN Sequencer" || name == u"TARN Pro 5.0";
}

// Stops at the first zero or after chars characters, so a name that fills its whole field needs no
// terminator. The cast keeps bytes above 0x7F positive: 0xE9 becomes U+00E9, where a sign-extended
// char would give U+FFE9.
std::u16string RwDriver_Name(const char* text, size_t chars) {
  std::u16string out;
  for (size_t i = 0; i < chars && text[i]; ++i) out.push_back(static_cast<unsigned char>(text[i]));
  return out;
}

void RwDriver_ClearRecord(tKVSYNTHDEVICEINFO* info) {
  KvDeviceInfo_FreeStrings(info);
  info->mask = 0;
  info->kind = KVSYNTH_KIND_NONE;
}

}  // namespace

// The drive blocks are made once: the audio thread drives through them.
KvReWireMixerDriver::KvReWireMixerDriver()
    : driveIn_(std::make_unique<RwDriveInBlock>()), driveOutEvents_(RW_MAX_OUTGOING_EVENTS) {
  // clear() keeps this capacity, so a drive can collect up to RW_MAX_OUTGOING_EVENTS events
  // without allocating.
  incoming_.reserve(RW_MAX_OUTGOING_EVENTS);
}

// Saving comes first because SaveSettings builds its list from devices_, which
// ReleaseDevicesLocked empties further down.
KvReWireMixerDriver::~KvReWireMixerDriver() {
  // A deferred driver that never started knows nothing to save.
  if (settingsKey_ && (!deferred_ || started_)) SaveSettings();
  // Joins the worker, whose polls call through host_, so the host may be released only after this
  // returns.
  Close();
  if (ownedHost_) ownedHost_->Release();
  host_ = ownedHost_ = nullptr;
  std::lock_guard<KvRwDriverLock> hold(lock_);
  ReleaseDevicesLocked();
  KvReWireDriver_ProcessRequests(this, true);  // discarded unprocessed
  if (settingsKey_) KvMetric_Close(settingsKey_);
  settingsKey_ = nullptr;
}

// A deferred driver only loads its settings here and reports S_OK; the engine is first touched by
// StartIfDeferred. Any other driver opens at once and returns the result of that open.
HRESULT KvReWireMixerDriver::Initialize(DWORD_PTR parent, IUnknown* manager) {
  CKvSoftSynthClassBase::Initialize(parent, manager);
  if (parent) {
    HKVMETRIC key = nullptr;
    const HRESULT hr = KvMetric_OpenSubKey(&key, reinterpret_cast<HKVMETRIC>(parent), u"ReWire Mixer");
    if (FAILED(hr)) return hr;
    settingsKey_ = key;
  } else {
    // Without a settings root (the engine hands none) the settings live with
    // the kernel's; where the kernel has none open either, the driver runs on
    // its defaults and saves nothing.
    HKVMETRIC key = nullptr;
    if (SUCCEEDED(KvMetric_OpenSubKey(&key, KVMETRIC_KERNEL, u"ReWire Mixer"))) settingsKey_ = key;
  }
  if (manager) {
    void* found = nullptr;
    // QueryInterface hands over one reference, and ownedHost_ stands for it. host_ is the same
    // pointer without a reference of its own, so the destructor releases once.
    if (SUCCEEDED(manager->QueryInterface(IID_IKvHostTransport, &found)) && found)
      ownedHost_ = host_ = static_cast<IKvHostTransport*>(found);
  }
  if (deferred_) {
    RwDriverSettings loaded;
    // Loaded into a local first, so a failed load leaves the defaults in settings_ untouched.
    if (settingsKey_ && SUCCEEDED(RwSettings_Load(settingsKey_, &loaded))) settings_ = std::move(loaded);
    return S_OK;
  }
  return Start(true);
}

// Call this without the driver lock. Start takes the lock itself and may end in Close, which joins
// a worker that needs the lock to finish.
void KvReWireMixerDriver::StartIfDeferred() {
  if (deferred_ && !started_) Start(true);
}

HRESULT KvReWireMixerDriver::Start(bool refresh) {
  // Set before anything can fail, so StartIfDeferred does not try again on each later call when
  // the engine will not open.
  started_ = true;
  if (settingsKey_) {
    RwDriverSettings loaded;
    if (SUCCEEDED(RwSettings_Load(settingsKey_, &loaded))) settings_ = std::move(loaded);
  }
  {
    std::lock_guard<KvRwDriverLock> hold(lock_);
    // Both bits are worked out afresh from the settings just loaded. A device list that was never
    // read counts as changed, so the next save writes one.
    flags_ &= ~(kRwDrvNoMidiPorts | kRwDrvChanged);
    if (settings_.midiPorts == 0) flags_ |= kRwDrvNoMidiPorts;
    if (!settings_.devicesRead) flags_ |= kRwDrvChanged;
  }
  // An engine that is unavailable comes back as S_FALSE, which FAILED does not catch, so the code
  // below still runs and builds a list without it.
  const HRESULT hr = RwOpen(44100, 2048);
  if (FAILED(hr)) {
    Close();
    return hr;
  }
  std::lock_guard<KvRwDriverLock> hold(lock_);
  // An open engine supplies the list itself. With another mixer running, only kRwDrvUnavailable is
  // set and the saved list is shown instead. A bad library also sets kRwDrvUnusable, and the list
  // is left as it is.
  if (refresh && !(flags_ & kRwDrvUnusable)) {
    if (flags_ & kRwDrvOpen)
      RefreshFromEngineLocked(true);
    else
      RefreshFromSettingsLocked();
  }
  return hr;
}

// Opens the engine, or only passes it the new rate and block size when it is already open. S_FALSE
// means unavailable and leaves the reason in the flags; a real failure closes everything and
// returns the translated error.
HRESULT KvReWireMixerDriver::RwOpen(DWORD rate, DWORD frames) {
  std::unique_lock<KvRwDriverLock> hold(lock_);
  flags_ &= ~(kRwDrvUnavailable | kRwDrvUnusable);
  int32_t code;
  if (flags_ & kRwDrvOpen) {
    RwAudioBlock audio{sizeof(RwAudioBlock), rate, frames};
    code = ReWireMixer_SetAudioInfo(&audio);
  } else {
    openBlock_ = RwOpenBlock{sizeof(RwOpenBlock), {sizeof(RwAudioBlock), rate, frames}};
    code = ReWireMixer_Open(&openBlock_);
  }
  if (code == RW_MIXER_RUNNING) {
    flags_ |= kRwDrvUnavailable;
    return S_FALSE;
  }
  if (code == RW_BAD_LIBRARY) {
    flags_ |= kRwDrvUnavailable | kRwDrvUnusable;
    return S_FALSE;
  }
  if (code != RW_OK) {
    // Close takes this lock and joins the worker, which may be waiting for it, so the lock must be
    // given up first.
    hold.unlock();
    Close();
    return ReWireError_ToHResult(code);
  }
  rate_ = rate;
  maxFrames_ = frames;
  flags_ |= kRwDrvOpen;
  // An auto-reset event, so each SetEvent releases one wait. It is created before the thread
  // starts because WorkerMain copies the handle once, and that copy waits for the lock held here.
  if (!wake_) wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!worker_.joinable()) worker_ = std::thread([this] { WorkerMain(); });
  // Makes the first pass run at once instead of after a full wait interval.
  SetEvent(wake_);
  return S_OK;
}

// The order matters: panels quit while their device handles are still valid, then the devices
// close, the worker ends, and the engine itself closes last. Call it without the driver lock. If
// the engine was not open, the rest is still tidied up and the result is S_OK.
HRESULT KvReWireMixerDriver::Close() {
  // Panels are asked to quit first, each waited for outside the lock.
  size_t count;
  {
    std::lock_guard<KvRwDriverLock> hold(lock_);
    count = devices_.size();
  }
  // A panel that is not running returns at once, while one that is slow to quit can hold this up
  // for about ten seconds. SetPanelApp checks the index again, so a list that has shrunk meanwhile
  // does no harm.
  for (size_t i = 0; i < count; ++i) SetPanelApp(i, false, false, 10000);
  std::thread worker;
  bool wasOpen;
  {
    std::lock_guard<KvRwDriverLock> hold(lock_);
    CloseDevicesLocked();
    wasOpen = (flags_ & kRwDrvOpen) != 0;
    // Cleared before the event is set: the woken worker tests this bit under the lock and leaves
    // its loop when it is gone.
    flags_ &= ~kRwDrvOpen;
    if (wake_) SetEvent(wake_);
    // Moving the thread out leaves worker_ empty, so a second Close has nothing to join and a
    // later RwOpen can start a new worker.
    worker = std::move(worker_);
  }
  // Joined without the driver lock: a poll in progress needs it to finish.
  if (worker.joinable()) worker.join();
  // The worker waits on its own copy of this handle, so it can be closed only after the join.
  if (wake_) CloseHandle(wake_);
  wake_ = nullptr;
  if (!wasOpen) return S_OK;
  std::lock_guard<KvRwDriverLock> hold(lock_);
  return ReWireError_ToHResult(ReWireMixer_Close());
}

// Closes each object before the engine handle it was opened with. The entries and their objects
// stay listed, and the null handle keeps a repeated call from closing the engine's device twice.
void KvReWireMixerDriver::CloseDevicesLocked() {
  for (KvRwListedDevice& d : devices_) {
    if (d.object) KvRwDevice_Close(d.object.get());
    if (d.handle) ReWireMixer_CloseDevice(d.handle);
    d.handle = nullptr;
  }
}

// Empties the list, where CloseDevicesLocked keeps it. The objects are told to close everything
// before clear() drops the list's references, which may be the last ones.
void KvReWireMixerDriver::ReleaseDevicesLocked() {
  for (KvRwListedDevice& d : devices_)
    if (d.object) KvRwDevice_CloseAll(d.object.get());
  devices_.clear();
}

// Builds the list in engine order and merges in what was saved, matching by device name. A device
// with no saved entry starts enabled and marks the settings as changed.
void KvReWireMixerDriver::RefreshFromEngineLocked(bool releaseOld) {
  if (releaseOld) {
    CloseDevicesLocked();
    ReleaseDevicesLocked();
  }
  int32_t count = 0;
  if (ReWireMixer_GetDeviceCount(&count) != RW_OK) return;
  for (int32_t i = 0; i < count; ++i) {
    KvRwListedDevice d;
    const HRESULT described = KvRwDevice_DescribeFromEngine(i, settings_.includeOwnDevice, &d);
    // An error ends the scan with the devices found so far, while S_FALSE skips just this one, the
    // program's own device.
    if (FAILED(described)) break;
    if (described == S_FALSE) continue;
    d.description.flags = kRwDeviceEnabled;
    const auto saved = std::find_if(settings_.saved.begin(), settings_.saved.end(), [&](const RwSavedDevice& s) {
      return s.deviceName == d.description.deviceName;
    });
    if (saved != settings_.saved.end()) {
      // Only the enabled bit is carried over from the saved flags. A saved vendor name, if there
      // is one, wins over the name KvRwDevice_FindProgram found.
      d.description.flags = saved->flags & kRwDeviceEnabled;
      if (!saved->vendorName.empty()) d.description.vendorName = saved->vendorName;
    } else {
      flags_ |= kRwDrvChanged;
    }
    d.object = PlatComPtr<KvRwDevice>::Adopt(new KvRwDevice(this, d.description.deviceName,
                                                            d.description.vendorName, d.versionCode, d.outputs));
    // A disabled device is listed but not opened. One that fails to open, here or in its object,
    // also stays listed with a null handle, so the user's settings for it are kept.
    if (d.enabled() && ReWireMixer_OpenDevice(i, &d.handle) != RW_OK) d.handle = nullptr;
    if (d.handle && FAILED(KvRwDevice_Open(d.object.get(), d.handle))) {
      KvRwDevice_Close(d.object.get());
      ReWireMixer_CloseDevice(d.handle);
      d.handle = nullptr;
    }
    devices_.push_back(std::move(d));
  }
  // A saved device the engine no longer has is dropped at the next save.
  if (settings_.saved.size() != devices_.size()) flags_ |= kRwDrvChanged;
  // From here on devices_ holds this information, and SaveSettings writes from there.
  settings_.saved.clear();
}

// Returns S_FALSE for the program's own device when it is not wanted; by then only the index and
// the names are filled in, so the caller must discard the entry.
HRESULT KvRwDevice_DescribeFromEngine(int32_t index, bool includeOwnDevice, KvRwListedDevice* out) {
  auto info = std::make_unique<RwDeviceInfoBlock>();
  info->size = sizeof(RwDeviceInfoBlock);
  const int32_t code = ReWireMixer_GetDeviceInfo(index, info.get());
  if (code != RW_OK) return ReWireError_ToHResult(code);
  out->index = index;
  out->description.deviceName = RwDriver_Name(info->name, RW_NAME_CHARS);
  out->description.displayName = out->description.deviceName;
  if (RwDriver_IsOwnDevice(out->description.deviceName) && !includeOwnDevice) return S_FALSE;
  out->versionCode = info->versionCode;
  out->outputs = RwOutputs_Layout(*info);
  KvRwDevice_FindProgram(out->description.deviceName, &out->description.vendorName, &out->programPath);
  return S_OK;
}

// Index -1 records that the engine has no position for this device, and SetDeviceEnabled will not
// try to open it. The saved description is kept whole: the vendor name found along with the
// program path is dropped.
void KvRwDevice_DescribeFromSettings(const RwSavedDevice& saved, KvRwListedDevice* out) {
  out->index = -1;
  out->description = saved;
  std::u16string vendor;
  KvRwDevice_FindProgram(saved.deviceName, &vendor, &out->programPath);
}

void KvReWireMixerDriver::RefreshFromSettingsLocked() {
  CloseDevicesLocked();
  ReleaseDevicesLocked();
  for (const RwSavedDevice& s : settings_.saved) {
    KvRwListedDevice d;
    KvRwDevice_DescribeFromSettings(s, &d);
    devices_.push_back(std::move(d));
  }
  settings_.saved.clear();
}

// The saved list is rebuilt from devices_, since the refresh methods empty settings_.saved.
// kRwDrvChanged is cleared only when the save succeeds, so after a failure the next save still
// sees the change.
HRESULT KvReWireMixerDriver::SaveSettings() {
  if (!settingsKey_) return S_FALSE;
  std::lock_guard<KvRwDriverLock> hold(lock_);
  std::vector<RwSavedDevice> list;
  list.reserve(devices_.size());
  for (const KvRwListedDevice& d : devices_) list.push_back(d.description);
  bool firstRun = false;
  const HRESULT hr = RwSettings_Save(settingsKey_, settings_, list, !(flags_ & kRwDrvUnavailable),
                                     (flags_ & kRwDrvChanged) != 0, &firstRun);
  if (SUCCEEDED(hr)) flags_ &= ~kRwDrvChanged;
  return hr;
}

HRESULT KvReWireMixerDriver::GetDeviceInfo(DWORD index, tKVSYNTHDEVICEINFO* info) {
  if (!info) return E_POINTER;
  StartIfDeferred();
  std::lock_guard<KvRwDriverLock> hold(lock_);
  if (flags_ & kRwDrvUnavailable) return KVERR_NOTENABLED;
  // The outputs of the enabled devices, counted across them in list order.
  DWORD left = index;
  // With enabled devices of 4 and 2 outputs, index 5 passes the first (5 - 4 = 1) and lands on
  // output 1 of the second. Index 6 runs off the end, which clears the record and returns S_FALSE.
  for (const KvRwListedDevice& d : devices_) {
    if (!d.enabled()) continue;
    if (d.object) {
      if (left >= d.object->OutputCount()) {
        left -= static_cast<DWORD>(d.object->OutputCount());
        continue;
      }
      kvsynth::KvSynthDescription desc;
      d.object->DescribeOutput(left, (flags_ & kRwDrvNoMidiPorts) != 0, &desc);
      return kvsynth::FillDeviceInfo(S_OK, desc, info);
    }
    // An entry without an object, such as AddDevice may put in, is counted and described from its
    // stored output layout instead.
    if (left >= d.outputs.size()) {
      left -= static_cast<DWORD>(d.outputs.size());
      continue;
    }
    const RwOutputLayout& out = d.outputs[left];
    kvsynth::KvSynthDescription desc;
    desc.kind = KVSYNTH_KIND_REWIRE;
    desc.texts[1] = out.name.empty() ? nullptr : out.name.c_str();
    desc.texts[2] = d.description.deviceName.c_str();
    desc.texts[3] = d.description.vendorName.empty() ? nullptr : d.description.vendorName.c_str();
    desc.id1 = d.versionCode == RW_DEVICE_VERSION_1 ? 1 : d.versionCode == RW_DEVICE_VERSION_2 ? 2 : 0;
    desc.id2 = -1;
    // Without MIDI ports the host is told the synth's port starts inactive.
    if (flags_ & kRwDrvNoMidiPorts) desc.inactive = static_cast<DWORD>(-1);
    return kvsynth::FillDeviceInfo(S_OK, desc, info);
  }
  RwDriver_ClearRecord(info);
  return S_FALSE;
}

// Matches by name, not by index, and takes the first enabled device that has an object. S_FALSE
// with a null device means that nothing matched or the engine is unavailable.
HRESULT KvReWireMixerDriver::OpenDevice(const tKVSYNTHDEVICEINFO* info, void** device) {
  if (!device) return E_POINTER;
  *device = nullptr;
  if (!info) return E_POINTER;
  StartIfDeferred();
  std::lock_guard<KvRwDriverLock> hold(lock_);
  if (devices_.empty() || (flags_ & kRwDrvUnavailable)) return S_FALSE;
  // The record's full product name is the device's name.
  const LPCWSTR wanted = info->texts[2];
  if (!wanted) return S_FALSE;
  for (KvRwListedDevice& d : devices_) {
    if (!d.enabled() || !d.object || d.description.displayName != wanted) continue;
    return KvRwDevice_OpenOutput(d.object.get(), info, (flags_ & kRwDrvNoMidiPorts) != 0, device);
  }
  return S_FALSE;
}

// S_OK means closing may go ahead, also when the engine is not open; S_FALSE means the engine asks
// to stay open for now.
HRESULT KvReWireMixerDriver::QueryClose() {
  std::lock_guard<KvRwDriverLock> hold(lock_);
  if (!(flags_ & kRwDrvOpen)) return S_OK;
  uint8_t mayClose = 0;
  const int32_t code = ReWireMixer_IsCloseOK(&mayClose);
  if (code == RW_NOTHING_TO_CLOSE) return S_OK;
  if (code != RW_OK) return ReWireError_ToHResult(code);
  return mayClose ? S_OK : S_FALSE;
}

DWORD KvReWireMixerDriver::IsClosed() {
  std::lock_guard<KvRwDriverLock> hold(lock_);
  return (flags_ & kRwDrvOpen) ? 0 : 1;
}

// The return value tells whether the engine answered, not whether the panel runs. On failure
// running and the remembered panelRunning both keep their old values.
bool KvReWireMixerDriver::QueryPanelLocked(KvRwListedDevice& device, bool* running) {
  uint8_t launched = 0;
  if (ReWireMixer_IsPanelAppLaunched(device.handle, &launched) != RW_OK) return false;
  device.panelRunning = launched != 0;
  *running = device.panelRunning;
  return true;
}

bool KvReWireMixerDriver::IsPanelAppLaunched(size_t index) {
  std::lock_guard<KvRwDriverLock> hold(lock_);
  if (index >= devices_.size()) return false;
  KvRwListedDevice& d = devices_[index];
  bool running = false;
  if (!d.handle || d.versionCode == 8) return false;
  return QueryPanelLocked(d, &running) && running;
}

// Goes through the engine, or starts the device's program itself for direct calls and version code
// 8; that second way can launch but not quit. S_FALSE covers a missing device, an engine that does
// not answer and a timeout. A negative timeout means 10000 ms.
HRESULT KvReWireMixerDriver::SetPanelApp(size_t index, bool launch, bool direct, LONG timeoutMs) {
  const DWORD timeout = timeoutMs < 0 ? 10000 : static_cast<DWORD>(timeoutMs);
  RwDeviceHandle handle;
  std::u16string program;
  bool startProgram = false;
  {
    std::lock_guard<KvRwDriverLock> hold(lock_);
    if (index >= devices_.size() || !devices_[index].handle) return S_FALSE;
    KvRwListedDevice& d = devices_[index];
    handle = d.handle;
    if (d.versionCode != 8 && !direct) {
      bool running = false;
      if (!QueryPanelLocked(d, &running)) return S_FALSE;
      if (running == launch) return S_OK;
      if (!launch && !running) return S_FALSE;
      const int32_t code = launch ? ReWireMixer_LaunchPanelApp(handle) : ReWireMixer_QuitPanelApp(handle);
      if (code != RW_OK) return ReWireError_ToHResult(code);
    } else {
      if (!launch) return S_FALSE;
      program = d.programPath;
      startProgram = true;
    }
  }
  if (startProgram) {
    HANDLE process = nullptr;
    if (RwProgram_Start(program, &process) != S_OK) return S_FALSE;
    CloseHandle(process);
    // This path does not ask the engine about the panel, so it sleeps for the whole timeout and
    // then reports S_OK.
    Sleep(timeout);
    return S_OK;
  }
  // Waited in steps without the lock; the device closing ends the wait.
  for (DWORD elapsed = 0; elapsed + 100 < timeout; elapsed += 100) {
    Sleep(100);
    std::lock_guard<KvRwDriverLock> hold(lock_);
    // The list may have changed during the sleep. Comparing the handle as well as the index
    // catches a device that was closed, reopened or replaced by another at the same place.
    if (index >= devices_.size() || devices_[index].handle != handle) return S_FALSE;
    bool running = false;
    if (!QueryPanelLocked(devices_[index], &running)) return S_FALSE;
    if (running == launch) return S_OK;
  }
  return S_FALSE;
}

// An unknown device leaves index equal to the list size, which SetPanelApp answers with S_FALSE.
// The lock is dropped before that call because SetPanelApp sleeps while it waits.
HRESULT KvReWireMixerDriver::SetPanelAppFor(const KvRwDevice* device, bool launch, LONG timeoutMs) {
  size_t index = 0;
  {
    std::lock_guard<KvRwDriverLock> hold(lock_);
    while (index < devices_.size() && devices_[index].object.get() != device) ++index;
  }
  return SetPanelApp(index, launch, false, timeoutMs);
}

bool KvReWireMixerDriver::IsPanelAppLaunchedFor(const KvRwDevice* device) {
  size_t index = 0;
  {
    std::lock_guard<KvRwDriverLock> hold(lock_);
    while (index < devices_.size() && devices_[index].object.get() != device) ++index;
  }
  return IsPanelAppLaunched(index);
}

HRESULT KvReWireMixerDriver::SetDeviceEnabled(size_t index, bool enabled) {
  std::lock_guard<KvRwDriverLock> hold(lock_);
  if (index >= devices_.size()) return E_INVALIDARG;
  KvRwListedDevice& d = devices_[index];
  // Tested before the comparison below, so a device with active outputs gives S_FALSE even when
  // the call would change nothing.
  if (d.object && d.object->ActiveOutputsLocked() > 0) return S_FALSE;
  if (d.enabled() == enabled) return S_OK;
  d.description.flags = enabled ? (d.description.flags | kRwDeviceEnabled) : (d.description.flags & ~kRwDeviceEnabled);
  flags_ |= kRwDrvChanged;
  if (!enabled && d.handle) {
    if (d.object) KvRwDevice_Close(d.object.get());
    ReWireMixer_CloseDevice(d.handle);
    d.handle = nullptr;
    // Forgets the prepared and playing bits, so a device enabled again does not start out looking
    // busy.
    d.state = 0;
  } else if (enabled && !d.handle && d.index >= 0 && (flags_ & kRwDrvOpen)) {
    // A failed open still leaves the device enabled and the result S_OK; only the null handle
    // shows that it is not running.
    if (ReWireMixer_OpenDevice(d.index, &d.handle) != RW_OK) d.handle = nullptr;
    if (d.handle && d.object && FAILED(KvRwDevice_Open(d.object.get(), d.handle))) {
      KvRwDevice_Close(d.object.get());
      ReWireMixer_CloseDevice(d.handle);
      d.handle = nullptr;
    }
  }
  return S_OK;
}

DWORD KvReWireMixerDriver::Flags() {
  std::lock_guard<KvRwDriverLock> hold(lock_);
  return flags_;
}

DWORD KvReWireMixerDriver::SampleRate() {
  std::lock_guard<KvRwDriverLock> hold(lock_);
  return rate_;
}

DWORD KvReWireMixerDriver::MaxFrames() {
  std::lock_guard<KvRwDriverLock> hold(lock_);
  return maxFrames_;
}

// Returns a snapshot. Its entries share the device objects, but a handle in it may be closed as
// soon as the lock is released.
std::vector<KvRwListedDevice> KvReWireMixerDriver::Devices() {
  std::lock_guard<KvRwDriverLock> hold(lock_);
  return devices_;
}

uint64_t KvReWireMixerDriver::WorkerPasses() {
  std::lock_guard<KvRwDriverLock> hold(lock_);
  return passes_;
}

// count is a running total, not a number of further passes: pass WorkerPasses() + 1 to wait for
// the next one. The wait gives up the lock, so the worker can go on, and a timeout returns false.
bool KvReWireMixerDriver::WaitWorkerPasses(uint64_t count, DWORD timeoutMs) {
  std::unique_lock<KvRwDriverLock> hold(lock_);
  return passed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return passes_ >= count; });
}

uint64_t KvReWireMixerDriver::IdleDrives() {
  std::lock_guard<KvRwDriverLock> hold(lock_);
  return idleDrives_;
}

void KvReWireMixerDriver::AddDevice(const KvRwListedDevice& device) {
  std::lock_guard<KvRwDriverLock> hold(lock_);
  devices_.push_back(device);
}

// One drive of one device, with the driver lock held: fill the input block and its transport, call
// the engine, then sort the events that come back. The audio path and the idle poll share the
// blocks in the driver, so two drives must not overlap.
int32_t KvRwDevice_Drive(KvReWireMixerDriver* driver, KvRwListedDevice& device, DWORD frames, bool followed) {
  KvRwDevice* object = device.object.get();
  const bool active = (device.state & (kRwDevPrepared | kRwDevPlaying | kRwDevPreviewing)) != 0;
  RwDriveInBlock* in = driver->driveIn_.get();
  if (object) {
    // A device with no output open is not followed: it keeps its own
    // transport and renders nothing.
    followed = (object->Flags() & kRwDevFollowed) != 0;
    in = object->BeginDriveLocked(frames, followed && active, driver->driveExtra_);
  } else {
    ReWire_InitDriveIn(in, driver->driveInEvents_, 1);
  }
  RwDriveOutBlock out;
  ReWire_InitDriveOut(&out, driver->driveOutEvents_.data(), RW_MAX_OUTGOING_EVENTS);
  const bool playing = (device.state & (kRwDevPlaying | kRwDevPreviewing)) != 0;
  RwDevice_FillTransport(in, followed, playing, &device.playMode, driver->transport_, driver->ownTransport_, frames);
  const int32_t code = driver->drive_(device.handle, in, &out);
  // Called on failure too, so each BeginDriveLocked gets its matching end.
  if (object) object->EndDriveLocked(out, frames, code == RW_OK);
  if (code != RW_OK) return code;
  driver->incoming_.clear();
  // What is put in requests_ is not acted on here; it stays queued until
  // KvReWireDriver_ProcessRequests takes it. The events in incoming_ go to the device object just
  // below.
  KvRwDevice_TakeEvents(out, followed, device.playMode, &driver->ownTransport_, &driver->requests_,
                        &driver->incoming_);
  if (object) {
    const int change = KvRwDevice_ProcessEvents(object, driver->incoming_);
    // The open page follows the ports: the change, or a rename it shows
    // while no notice was due.
    if (followed && change > 0 && driver->host_ && !(object->Flags() & kRwDevPortsLocked)) {
      driver->PortsChangedLocked(device, change);
      object->PostPageNotice(static_cast<WPARAM>(change));
    } else if (followed && (object->Flags() & kRwDevPortsRenamed)) {
      object->PostPageNotice(0);
    }
  }
  return code;
}

void KvReWireMixerDriver::PortsChanged(size_t index, int change) {
  std::lock_guard<KvRwDriverLock> hold(lock_);
  if (index < devices_.size()) PortsChangedLocked(devices_[index], change);
}

// Asks the host at once, even while the device plays, and does not queue a refused notice: the
// caller gets the host's answer. PortsChangedLocked is the variant that waits and tries again.
HRESULT KvReWireMixerDriver::NotifyPortsRefreshed(KvRwDevice* device, int change) {
  std::lock_guard<KvRwDriverLock> hold(lock_);
  if (!host_ || !device || change <= 0) return S_FALSE;
  const HRESULT result = host_->NotifyObject(reinterpret_cast<DWORD_PTR>(static_cast<IUnknown*>(this)), 0, change,
                                             static_cast<IUnknown*>(device));
  if (result == S_OK) device->ClearPortsRenamed();
  return result;
}

void KvReWireMixerDriver::PortsRestoredLocked(KvRwDevice* device) {
  if (!host_ || !device || (flags_ & kRwDrvNoMidiPorts)) return;
  if (host_->NotifyObject(reinterpret_cast<DWORD_PTR>(static_cast<IUnknown*>(this)), 0, kRwPortsAssigned,
                          static_cast<IUnknown*>(device)) == S_OK)
    return;
  for (KvRwListedDevice& d : devices_) {
    if (d.object.get() != device) continue;
    d.waitingChange = kRwPortsAssigned;
    noticesDeferredMs_ = Plat_NowMs();
    flags_ |= kRwDrvNotices;
  }
}

void KvReWireMixerDriver::PortsChangedLocked(KvRwListedDevice& device, int change) {
  KvRwDevice* object = device.object.get();
  if (!host_ || change <= 0 || !object || (object->Flags() & kRwDevPortsLocked)) return;
  // While the device plays, the program's answer (it re-reads the ports)
  // would land in the middle of the transport: the notice waits instead.
  const bool busy = (device.state & (kRwDevPrepared | kRwDevPlaying | kRwDevPreviewing)) != 0;
  if (!busy && host_->NotifyObject(reinterpret_cast<DWORD_PTR>(static_cast<IUnknown*>(this)), 0, change,
                                   static_cast<IUnknown*>(object)) == S_OK) {
    object->ClearPortsRenamed();
    return;
  }
  // A refused notice waits too, so the worker offers it again.
  device.waitingChange = change;
  // The time is shared by all devices, so each new deferral starts the delay again for every
  // notice still waiting.
  noticesDeferredMs_ = Plat_NowMs();
  flags_ |= kRwDrvNotices;
}

// Needs the driver lock. With three devices waiting and a willing host, the first pass delivers
// one and counts two left, so kRwDrvNotices stays set until the third pass. A refusal uses up the
// pass's one try and keeps its notice waiting.
void KvReWireDriver_DeliverNotices(KvReWireMixerDriver* driver) {
  if (!(driver->flags_ & kRwDrvNotices) || Plat_NowMs() - driver->noticesDeferredMs_ < kRwDrvNoticeDelayMs) return;
  bool tried = false;
  size_t waiting = 0;
  for (KvRwListedDevice& d : driver->devices_) {
    if (!d.waitingChange) continue;
    if (!d.handle || !d.object) {
      d.waitingChange = 0;  // closed since: nothing left to re-read
      continue;
    }
    // One notice per pass; the others wait for the next.
    if (!tried && driver->host_) {
      tried = true;
      if (driver->host_->NotifyObject(reinterpret_cast<DWORD_PTR>(static_cast<IUnknown*>(driver)), 0, d.waitingChange,
                              static_cast<IUnknown*>(d.object.get())) == S_OK) {
        d.waitingChange = 0;
        d.object->ClearPortsRenamed();
        continue;
      }
    }
    ++waiting;
  }
  if (waiting == 0) driver->flags_ &= ~kRwDrvNotices;
}

void KvReWireMixerDriver::DriveIdleLocked(KvRwListedDevice& device) {
  ++idleDrives_;
  // No channels are requested: the device only keeps time and answers.
  KvRwDevice_Drive(this, device, maxFrames_, true);
}

// Reads tempo, time signature and loop in three separate queries. Each goes through locals and is
// copied only on success, so a query the host refuses leaves the last known values in place.
void KvReWireMixerDriver::ReadHostLocked(uint64_t position) {
  if (!host_) return;
  double bpm = transport_.tempo;
  LONGLONG next = 0;
  if (SUCCEEDED(host_->Call5(kRwTicksPerQuarter, static_cast<DWORD_PTR>(position), reinterpret_cast<DWORD_PTR>(&bpm),
                             reinterpret_cast<DWORD_PTR>(&next))))
    transport_.tempo = bpm;
  LONG signature[2] = {static_cast<LONG>(transport_.numerator), static_cast<LONG>(transport_.denominator)};
  if (SUCCEEDED(host_->Call8(kRwTicksPerQuarter, static_cast<DWORD_PTR>(position),
                             reinterpret_cast<DWORD_PTR>(signature), reinterpret_cast<DWORD_PTR>(&next)))) {
    transport_.numerator = static_cast<uint32_t>(signature[0]);
    transport_.denominator = static_cast<uint32_t>(signature[1]);
  }
  LONGLONG start = 0;
  LONGLONG end = 0;
  LONG on = 0;
  if (SUCCEEDED(host_->Call10(kRwTicksPerQuarter, reinterpret_cast<DWORD_PTR>(&start),
                              reinterpret_cast<DWORD_PTR>(&end), reinterpret_cast<DWORD_PTR>(&on)))) {
    transport_.loopStart = static_cast<uint64_t>(start);
    transport_.loopEnd = static_cast<uint64_t>(end);
    transport_.loopOn = static_cast<uint32_t>(on);
  }
}

// Take empties the queue either way. Discarding does not touch the host, which lets the destructor
// call this after host_ is gone; it returns 1 if nothing was queued and 0 if something was
// dropped.
int KvReWireDriver_ProcessRequests(KvReWireMixerDriver* driver, bool discard) {
  std::vector<RwEvent> batch = driver->requests_.Take();
  if (discard) return batch.empty() ? 1 : 0;
  RwRequestTransport t;
  t.running = (driver->flags_ & (kRwDrvPrepared | kRwDrvPlaying)) != 0;
  t.position = static_cast<LONGLONG>(driver->transport_.position);
  t.loopStart = static_cast<LONGLONG>(driver->transport_.loopStart);
  t.loopEnd = static_cast<LONGLONG>(driver->transport_.loopEnd);
  t.loopOn = static_cast<LONG>(driver->transport_.loopOn);
  return RwRequests_Run(batch, driver->host_, static_cast<IUnknown*>(driver), t);
}

// Only queues the event; it runs when a later poll finds the transport stopped.
HRESULT KvReWireDriver_QueueRequest(KvReWireMixerDriver* driver, const RwEvent* event) {
  if (!driver || !event) return E_UNEXPECTED;
  return driver->requests_.Queue(*event);
}

void KvReWireDriver_Poll(KvReWireMixerDriver* driver) {
  std::lock_guard<KvRwDriverLock> hold(driver->lock_);
  // Notices deferred during play are delivered once the transport settles
  // or stops, whichever comes first after the delay.
  KvReWireDriver_DeliverNotices(driver);
  // While the transport is prepared, playing or previewing, the idle drives must stay away from
  // the devices. Requests also remain queued until a poll gets past this line.
  if (driver->flags_ & (kRwDrvPrepared | kRwDrvPlaying | kRwDrvPreview)) return;
  if (driver->host_) {
    LONGLONG position = static_cast<LONGLONG>(driver->transport_.position);
    if (SUCCEEDED(driver->host_->Call3(kRwTicksPerQuarter, reinterpret_cast<DWORD_PTR>(&position), 0, 0)))
      driver->transport_.position = static_cast<uint64_t>(position);
  }
  // Read before the drives, so the devices are given the host's current tempo, signature and loop
  // at the position just fetched.
  driver->ReadHostLocked(driver->transport_.position);
  for (KvRwListedDevice& d : driver->devices_)
    if (d.handle) driver->DriveIdleLocked(d);
  // Last, so that requests raised by the idle drives above are run in the same pass.
  KvReWireDriver_ProcessRequests(driver, false);
}

void KvReWireMixerDriver::WorkerMain() {
  // The wake handle lives until the worker is joined.
  HANDLE wake;
  {
    std::lock_guard<KvRwDriverLock> hold(lock_);
    wake = wake_;
  }
  // Each wait is measured from the end of the last pass, so time that
  // passed before the wait began counts toward it.
  int64_t waitFrom = Plat_NowMs();
  for (;;) {
    // If 30 ms have gone by since the last pass ended, the wait is kRwDrvWorkerWaitMs less 30. An
    // overdue pass gives zero or less, and the wait then returns at once.
    const int64_t left = waitFrom + kRwDrvWorkerWaitMs - Plat_NowMs();
    WaitForSingleObject(wake, left > 0 ? static_cast<DWORD>(left) : 0);
    {
      std::lock_guard<KvRwDriverLock> hold(lock_);
      // Tested under the same lock hold as the idle call, so the engine is not called once Close
      // has cleared the bit.
      if (!(flags_ & kRwDrvOpen)) return;
      ReWireMixer_Idle();
    }
    // Takes the lock itself. If Close gets in just before, the device handles are already null and
    // the poll drives nothing; the next turn of the loop then ends the thread.
    KvReWireDriver_Poll(this);
    std::lock_guard<KvRwDriverLock> hold(lock_);
    // Counted only after the whole poll, so a caller released by WaitWorkerPasses can rely on its
    // effects being in place.
    ++passes_;
    waitFrom = Plat_NowMs();
    passed_.notify_all();
  }
}
