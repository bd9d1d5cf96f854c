// The mixer entries: one process at a time is the mixer (it holds a named
// mutex), and it drives the registered device modules.
#include <algorithm>
#include <cstdlib>

#include "platform/lasterror.h"
#include "platform/rewire/rwengine_internal.h"
#include "platform/threads/handle.h"
#include "platform/threads/sync.h"
#include "platform/unicode.h"

namespace {

// Makes this process the mixer and passes the host's calls on to the device modules. Opening takes
// the named mutex, stores the host's block and loads the registered modules; a device is then
// opened by index, and its handle serves the later calls. All entries share one state under the
// engine lock. What a module writes into a block is bounded or terminated in places before the
// host sees it. Closing unloads the modules and gives the mutex back.
struct RwMixerState {
  bool open = false;
  HANDLE role = nullptr;  // the mixer mutex, held while open
  // The mixer's own copy of the host's block; every device is opened with it, and its audio part
  // follows RWM2SetAudioInfoImp.
  RwOpenBlock block{};
  // Position here is the index the host uses, and the held pointer is the device handle, so the
  // list stays unchanged from open to close.
  std::vector<std::unique_ptr<RwDeviceModule>> devices;
};

RwMixerState& RwMixer_State() {
  static RwMixerState state;
  return state;
}

// With the scope set to t1 the name is ReWire.Mixer.t1. The running check and the open both use
// it, so they agree on which mutex means the role.
std::u16string RwMixer_RoleName() {
  std::u16string name = u"ReWire.Mixer";
  if (const char* scope = std::getenv("TARN_REWIRE_SCOPE")) name += u"." + Plat_FromUtf8(scope);
  return name;
}

// A handle the mixer gave out for an open device, or null.
RwDeviceModule* RwMixer_Device(RwDeviceHandle handle) {
  // The handle is compared with the held pointers and not followed, so an unknown one is simply
  // refused. A device that was closed also fails here until it is opened again.
  for (auto& d : RwMixer_State().devices)
    if (d.get() == handle && d->isOpen) return d.get();
  return nullptr;
}

// Cuts the text at its last byte, so a module that filled the whole field cannot make a reader run
// past it.
void RwMixer_Terminate(char* text, size_t bytes) { text[bytes - 1] = 0; }

}  // namespace

RW_EXPORT int32_t RWIsReWireMixerAppRunningImp(uint8_t* running) {
  if (!running) return RW_INVALID_ARGUMENT;
  std::lock_guard lock(RwEngine_Lock());
  *running = 0;
  // Answered from the state first, because a mutex lets its owning thread acquire it again and the
  // probe below would then report no mixer.
  if (RwMixer_State().open) {
    *running = 1;
    return RW_OK;
  }
  // When no mutex of that name can be opened, the answer stays 0.
  HANDLE role = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, RwMixer_RoleName().c_str());
  if (!role) return RW_OK;
  // A zero time-out makes this a probe: a time-out means another owner has the role. If the wait
  // succeeds, this call has become the owner and must release the mutex, or it would itself look
  // like a running mixer.
  DWORD w = WaitForSingleObject(role, 0);
  if (w == WAIT_TIMEOUT)
    *running = 1;
  else if (w == WAIT_OBJECT_0 || w == WAIT_ABANDONED)
    ReleaseMutex(role);
  CloseHandle(role);
  return RW_OK;
}

RW_EXPORT int32_t RWM2OpenImp(uint32_t version, const RwOpenBlock* block) {
  // The size fields must match exactly, which refuses a host built with another block layout. A
  // zero sample rate or frame limit is refused before any module can see it.
  if (version != RW_MIXER_API_VERSION || !block || block->size != sizeof(RwOpenBlock) ||
      block->audio.size != sizeof(RwAudioBlock) || block->audio.sampleRate == 0 || block->audio.maxFrames == 0)
    return RW_INVALID_ARGUMENT;
  std::lock_guard lock(RwEngine_Lock());
  RwMixerState& s = RwMixer_State();
  if (s.open) return RW_ALREADY_OPEN;
  // Created without initial ownership, since the mutex may already exist; the wait below decides
  // who owns it.
  HANDLE role = CreateMutexW(nullptr, FALSE, RwMixer_RoleName().c_str());
  if (!role) return RW_NO_MEMORY;
  DWORD w = WaitForSingleObject(role, 0);
  // An abandoned mutex means the last owner ended without releasing it. Ownership has still passed
  // to this thread, so it counts as success.
  if (w != WAIT_OBJECT_0 && w != WAIT_ABANDONED) {
    CloseHandle(role);
    return RW_MIXER_RUNNING;
  }
  s.role = role;
  s.block = *block;
  s.open = true;
  // A module that fails to load is skipped, so indexes count loaded modules: with three paths and
  // the second one bad, the third gets index 1.
  for (const std::u16string& path : RwEngine_RegisteredPaths())
    if (auto d = RwEngine_LoadDeviceModule(path)) s.devices.push_back(std::move(d));
  return RW_OK;
}

RW_EXPORT int32_t RWM2IsCloseOKImp(uint8_t* mayClose) {
  if (!mayClose) return RW_INVALID_ARGUMENT;
  std::lock_guard lock(RwEngine_Lock());
  *mayClose = 1;
  if (!RwMixer_State().open) return RW_NOTHING_TO_CLOSE;
  // One open device that refuses is enough to turn the answer to 0; closed devices are not asked.
  for (auto& d : RwMixer_State().devices)
    if (d->isOpen && !d->isCloseOK()) *mayClose = 0;
  return RW_OK;
}

RW_EXPORT int32_t RWM2CloseImp() {
  std::lock_guard lock(RwEngine_Lock());
  RwMixerState& s = RwMixer_State();
  if (!s.open) return RW_NOTHING_DONE;
  // Freeing closes devices that are still open and unloads their code. The role is released only
  // afterwards, so another process cannot become the mixer while this one still drives modules.
  for (auto& d : s.devices) RwEngine_FreeDeviceModule(d.get());
  s.devices.clear();
  ReleaseMutex(s.role);
  CloseHandle(s.role);
  s.role = nullptr;
  s.open = false;
  return RW_OK;
}

RW_EXPORT int32_t RWM2GetDeviceCountImp(int32_t* count) {
  if (!count) return RW_INVALID_ARGUMENT;
  std::lock_guard lock(RwEngine_Lock());
  if (!RwMixer_State().open) return RW_NOT_OPEN;
  *count = static_cast<int32_t>(RwMixer_State().devices.size());
  return RW_OK;
}

namespace {

// The module's description, made safe to read: terminated names, at most
// 256 channels and a bounded outgoing event list.
int32_t RwMixer_Describe(RwDeviceModule* d, RwDeviceInfoBlock* info) {
  if (!info || info->size != sizeof(RwDeviceInfoBlock)) return RW_INVALID_ARGUMENT;
  // The module fills a zeroed copy, and the caller's block is written only once the values have
  // been bounded.
  auto local = std::make_unique<RwDeviceInfoBlock>();
  std::memset(local.get(), 0, sizeof *local);
  local->size = sizeof *local;
  d->info(local.get());
  // The module may have changed the size field, so it is set again.
  local->size = sizeof *local;
  RwMixer_Terminate(local->name, RW_NAME_CHARS);
  local->channelCount = std::min(local->channelCount, RW_MAX_CHANNELS);
  for (auto& n : local->channelNames) RwMixer_Terminate(n, RW_NAME_CHARS);
  local->outgoingCapacity = std::min(local->outgoingCapacity, RW_MAX_OUTGOING_EVENTS);
  // The version comes from the module's name entry and replaces whatever its info entry wrote.
  RwEngine_DeviceName(d, nullptr, &local->versionCode);
  std::memcpy(info, local.get(), sizeof *info);
  return RW_OK;
}

}  // namespace

RW_EXPORT int32_t RWM2GetDeviceInfoImp(int32_t index, RwDeviceInfoBlock* info) {
  std::lock_guard lock(RwEngine_Lock());
  RwMixerState& s = RwMixer_State();
  if (!s.open) return RW_NOT_OPEN;
  if (index < 0 || static_cast<size_t>(index) >= s.devices.size()) return RW_INVALID_ARGUMENT;
  return RwMixer_Describe(s.devices[index].get(), info);
}

RW_EXPORT int32_t RWM2GetDeviceInfoByHandleImp(RwDeviceHandle device, RwDeviceInfoBlock* info) {
  std::lock_guard lock(RwEngine_Lock());
  RwDeviceModule* d = RwMixer_Device(device);
  return d ? RwMixer_Describe(d, info) : RW_INVALID_ARGUMENT;
}

RW_EXPORT int32_t RWM2OpenDeviceImp(int32_t index, RwDeviceHandle* device) {
  if (!device) return RW_INVALID_ARGUMENT;
  *device = nullptr;
  std::lock_guard lock(RwEngine_Lock());
  RwMixerState& s = RwMixer_State();
  if (!s.open) return RW_NOT_OPEN;
  if (index < 0 || static_cast<size_t>(index) >= s.devices.size()) return RW_INVALID_ARGUMENT;
  RwDeviceModule* d = s.devices[index].get();
  if (d->isOpen) return RW_ALREADY_OPEN;
  // The device is marked open only after its own open succeeds. On failure its code goes back to
  // the host, the handle stays null and the device can be tried again.
  int32_t code = d->open(&s.block);
  if (code != RW_OK) return code;
  d->isOpen = true;
  *device = d;
  return RW_OK;
}

RW_EXPORT int32_t RWM2IsCloseDeviceOKImp(RwDeviceHandle device, uint8_t* mayClose) {
  if (!mayClose) return RW_INVALID_ARGUMENT;
  std::lock_guard lock(RwEngine_Lock());
  RwDeviceModule* d = RwMixer_Device(device);
  if (!d) return RW_INVALID_ARGUMENT;
  *mayClose = d->isCloseOK() ? 1 : 0;
  return RW_OK;
}

RW_EXPORT int32_t RWM2CloseDeviceImp(RwDeviceHandle device) {
  std::lock_guard lock(RwEngine_Lock());
  RwDeviceModule* d = RwMixer_Device(device);
  if (!d) return RW_INVALID_ARGUMENT;
  d->close();
  d->isOpen = false;
  return RW_OK;
}

RW_EXPORT int32_t RWM2DriveAudioImp(RwDeviceHandle device, RwDriveInBlock* in, RwDriveOutBlock* out) {
  // A list may have a null pointer only if it is empty: no events on the way in, no capacity on
  // the way out.
  if (!in || !out || in->size != sizeof(RwDriveInBlock) || out->size != sizeof(RwDriveOutBlock) ||
      in->events.count > in->events.capacity || (in->events.count && !in->events.events) ||
      (out->events.capacity && !out->events.events))
    return RW_INVALID_ARGUMENT;
  std::lock_guard lock(RwEngine_Lock());
  RwDeviceModule* d = RwMixer_Device(device);
  if (!d) return RW_INVALID_ARGUMENT;
  // Devices were told this limit when they opened or through RWM2SetAudioInfoImp, so a longer
  // block is refused.
  if (in->frames > RwMixer_State().block.audio.maxFrames) return RW_INVALID_ARGUMENT;
  // Kept aside because the module can write to the block. With a capacity of 64 and a returned
  // count of 100, the host gets 64 for both.
  uint32_t capacity = out->events.capacity;
  // Cleared first, so a module that writes nothing reports no events and no served channels.
  out->events.count = 0;
  std::memset(out->servedChannels, 0, sizeof out->servedChannels);
  d->drive(in, out);
  out->events.capacity = capacity;
  out->events.count = std::min(out->events.count, capacity);
  return RW_OK;
}

RW_EXPORT int32_t RWM2IdleImp() {
  std::lock_guard lock(RwEngine_Lock());
  // With the mixer closed the list is empty, so this does nothing and still answers RW_OK.
  for (auto& d : RwMixer_State().devices)
    if (d->isOpen) d->idle();
  return RW_OK;
}

RW_EXPORT int32_t RWM2LaunchPanelAppImp(RwDeviceHandle device) {
  std::lock_guard lock(RwEngine_Lock());
  RwDeviceModule* d = RwMixer_Device(device);
  return d ? d->launch() : RW_INVALID_ARGUMENT;
}

RW_EXPORT int32_t RWM2IsPanelAppLaunchedImp(RwDeviceHandle device, uint8_t* launched) {
  if (!launched) return RW_INVALID_ARGUMENT;
  std::lock_guard lock(RwEngine_Lock());
  RwDeviceModule* d = RwMixer_Device(device);
  if (!d) return RW_INVALID_ARGUMENT;
  *launched = d->isLaunched() ? 1 : 0;
  return RW_OK;
}

RW_EXPORT int32_t RWM2QuitPanelAppImp(RwDeviceHandle device) {
  std::lock_guard lock(RwEngine_Lock());
  RwDeviceModule* d = RwMixer_Device(device);
  return d ? d->quit() : RW_INVALID_ARGUMENT;
}

RW_EXPORT int32_t RWM2GetEventInfoImp(RwDeviceHandle device, RwEventInfoBlock* info) {
  if (!info || info->size != sizeof *info) return RW_INVALID_ARGUMENT;
  std::lock_guard lock(RwEngine_Lock());
  RwDeviceModule* d = RwMixer_Device(device);
  if (!d) return RW_INVALID_ARGUMENT;
  d->eventInfo(info);
  info->size = sizeof *info;
  return RW_OK;
}

RW_EXPORT int32_t RWM2GetEventBusInfoImp(RwDeviceHandle device, uint32_t bus, RwBusInfoBlock* info) {
  if (!info || info->size != sizeof *info || bus >= RW_MAX_BUSES) return RW_INVALID_ARGUMENT;
  std::lock_guard lock(RwEngine_Lock());
  RwDeviceModule* d = RwMixer_Device(device);
  if (!d) return RW_INVALID_ARGUMENT;
  d->busInfo(bus, info);
  // Restores the size, so the caller can pass the same block again and still meet the check at the
  // top.
  info->size = sizeof *info;
  info->channelsInUse &= 0xFFFFu;  // MIDI channels 0 to 15
  RwMixer_Terminate(info->name, RW_NAME_CHARS);
  return RW_OK;
}

RW_EXPORT int32_t RWM2GetEventChannelInfoImp(RwDeviceHandle device, const RwChannelRef* ref,
                                             RwChannelInfoBlock* info) {
  // Bus and channel are checked here, before the module receives them.
  if (!ref || !info || info->size != sizeof *info || ref->bus >= RW_MAX_BUSES || ref->channel >= RW_MIDI_CHANNELS)
    return RW_INVALID_ARGUMENT;
  std::lock_guard lock(RwEngine_Lock());
  RwDeviceModule* d = RwMixer_Device(device);
  if (!d) return RW_INVALID_ARGUMENT;
  d->channelInfo(ref, info);
  info->size = sizeof *info;
  RwMixer_Terminate(info->name, RW_NAME_CHARS);
  return RW_OK;
}

RW_EXPORT int32_t RWM2GetControllerInfoImp(RwDeviceHandle device, const RwChannelRef* ref, uint32_t controller,
                                           RwControllerInfoBlock* info) {
  if (!ref || !info || info->size != sizeof *info || controller > 127) return RW_INVALID_ARGUMENT;
  std::lock_guard lock(RwEngine_Lock());
  RwDeviceModule* d = RwMixer_Device(device);
  if (!d) return RW_INVALID_ARGUMENT;
  d->controllerInfo(ref, controller, info);
  info->size = sizeof *info;
  return RW_OK;
}

RW_EXPORT int32_t RWM2GetNoteInfoImp(RwDeviceHandle device, const RwChannelRef* ref, uint32_t note,
                                     RwNoteInfoBlock* info) {
  if (!ref || !info || info->size != sizeof *info || note > 127) return RW_INVALID_ARGUMENT;
  std::lock_guard lock(RwEngine_Lock());
  RwDeviceModule* d = RwMixer_Device(device);
  if (!d) return RW_INVALID_ARGUMENT;
  d->noteInfo(ref, note, info);
  info->size = sizeof *info;
  RwMixer_Terminate(info->name, RW_NAME_CHARS);
  return RW_OK;
}

RW_EXPORT int32_t RWM2SetAudioInfoImp(const RwAudioBlock* audio) {
  if (!audio || audio->size != sizeof *audio || audio->sampleRate == 0 || audio->maxFrames == 0)
    return RW_INVALID_ARGUMENT;
  std::lock_guard lock(RwEngine_Lock());
  RwMixerState& s = RwMixer_State();
  if (!s.open) return RW_NOT_OPEN;
  // Stored before the devices are told, so one opened later starts with the new settings too.
  s.block.audio = *audio;
  for (auto& d : s.devices)
    if (d->isOpen) d->setAudioInfo(audio);
  return RW_OK;
}
