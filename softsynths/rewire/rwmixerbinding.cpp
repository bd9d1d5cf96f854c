// The twenty mixer entries of the engine library, looked up by name, and
// opening and closing the mixer through them.
#include "softsynths/rewire/rwbinding.h"

namespace {

// Holds the library's mixer functions in one process-wide table and routes each mixer call through
// it. ReWireMixer_Open loads the library, fills the table by name and then calls the library's own
// open; if any step after the load fails, the table is emptied and the load given back.
// ReWireMixer_Close undoes this once the library agrees to close. The remaining wrappers pass
// their arguments on unchanged, and the table being empty is what marks the mixer as unbound.
struct RwMixerEntries {
  RWM2OpenImp_t open;
  RWM2IsCloseOKImp_t isCloseOK;
  RWM2CloseImp_t close;
  RWM2GetDeviceCountImp_t deviceCount;
  RWM2GetDeviceInfoImp_t deviceInfo;
  RWM2GetDeviceInfoByHandleImp_t deviceInfoByHandle;
  RWM2OpenDeviceImp_t openDevice;
  RWM2IsCloseDeviceOKImp_t isCloseDeviceOK;
  RWM2CloseDeviceImp_t closeDevice;
  RWM2DriveAudioImp_t driveAudio;
  RWM2IdleImp_t idle;
  RWM2LaunchPanelAppImp_t launchPanel;
  RWM2IsPanelAppLaunchedImp_t isPanelLaunched;
  RWM2QuitPanelAppImp_t quitPanel;
  RWM2GetEventInfoImp_t eventInfo;
  RWM2GetEventBusInfoImp_t busInfo;
  RWM2GetEventChannelInfoImp_t channelInfo;
  RWM2GetControllerInfoImp_t controllerInfo;
  RWM2GetNoteInfoImp_t noteInfo;
  RWM2SetAudioInfoImp_t setAudioInfo;
};

// Zero-initialised as a global, so the wrappers answer RW_NO_ENTRY even before the first bind.
RwMixerEntries g_rwMixer;

// T is taken from the table field, and the cast cannot check it against the function behind the
// name, so each name must be paired with the field of its own type. The result is null while no
// library is loaded.
template <typename T>
bool RwMixerBinding_Find(const char* name, T* entry) {
  *entry = reinterpret_cast<T>(ReWireLib_GetProc(name));
  return *entry != nullptr;
}

}  // namespace

// Looked up in this order; every one must be there.
bool ReWireMixer_Bind() {
  RwMixerEntries& e = g_rwMixer;
  // The && chain stops at the first missing name, which leaves the table partly filled.
  // ReWireMixer_Open clears it in that case; any other caller has to call ReWireMixer_Unbind
  // itself.
  return RwMixerBinding_Find("RWM2OpenImp", &e.open) && RwMixerBinding_Find("RWM2IsCloseOKImp", &e.isCloseOK) &&
         RwMixerBinding_Find("RWM2CloseImp", &e.close) &&
         RwMixerBinding_Find("RWM2GetDeviceCountImp", &e.deviceCount) &&
         RwMixerBinding_Find("RWM2GetDeviceInfoImp", &e.deviceInfo) &&
         RwMixerBinding_Find("RWM2GetDeviceInfoByHandleImp", &e.deviceInfoByHandle) &&
         RwMixerBinding_Find("RWM2OpenDeviceImp", &e.openDevice) &&
         RwMixerBinding_Find("RWM2IsCloseDeviceOKImp", &e.isCloseDeviceOK) &&
         RwMixerBinding_Find("RWM2CloseDeviceImp", &e.closeDevice) &&
         RwMixerBinding_Find("RWM2DriveAudioImp", &e.driveAudio) && RwMixerBinding_Find("RWM2IdleImp", &e.idle) &&
         RwMixerBinding_Find("RWM2LaunchPanelAppImp", &e.launchPanel) &&
         RwMixerBinding_Find("RWM2IsPanelAppLaunchedImp", &e.isPanelLaunched) &&
         RwMixerBinding_Find("RWM2QuitPanelAppImp", &e.quitPanel) &&
         RwMixerBinding_Find("RWM2GetEventInfoImp", &e.eventInfo) &&
         RwMixerBinding_Find("RWM2GetEventBusInfoImp", &e.busInfo) &&
         RwMixerBinding_Find("RWM2GetEventChannelInfoImp", &e.channelInfo) &&
         RwMixerBinding_Find("RWM2GetControllerInfoImp", &e.controllerInfo) &&
         RwMixerBinding_Find("RWM2GetNoteInfoImp", &e.noteInfo) &&
         RwMixerBinding_Find("RWM2SetAudioInfoImp", &e.setAudioInfo);
}

void ReWireMixer_Unbind() {
  // Cleared before the library is let go, because the pointers lead into its code and that may be
  // unmapped by the next call.
  g_rwMixer = RwMixerEntries{};
  ReWireLib_Unload();
}

// open is the first name looked up, so it stands for the whole table only once ReWireMixer_Bind
// has succeeded.
bool ReWireMixer_IsBound() { return g_rwMixer.open != nullptr; }

int32_t ReWireMixer_Open(const RwOpenBlock* block) {
  // Checked before loading, so a second open does not take another load count that no close would
  // give back.
  if (g_rwMixer.open) return RW_ALREADY_OPEN;
  int32_t code = ReWireLib_Load();
  if (code != RW_OK) return code;
  // The library's open runs only with a complete table; a missing name gives RW_NO_ENTRY instead.
  code = ReWireMixer_Bind() ? g_rwMixer.open(RW_MIXER_API_VERSION, block) : RW_NO_ENTRY;
  // Gives back the load counted above, whether the lookup or the library's open failed.
  if (code != RW_OK) ReWireMixer_Unbind();
  return code;
}

int32_t ReWireMixer_Close() {
  // After a successful close the table is empty, so a second close ends here and does not unload
  // twice.
  if (!g_rwMixer.close) return RW_NOT_OPEN;
  int32_t code = g_rwMixer.close();
  // If the library refuses to close, the table and the load stay, so the mixer remains usable and
  // closing can be tried again.
  if (code == RW_OK) ReWireMixer_Unbind();
  return code;
}

// Thin wrappers: the library's code, or "no entry" while unbound.
#define RW_MIXER_CALL(entry, ...) (g_rwMixer.entry ? g_rwMixer.entry(__VA_ARGS__) : RW_NO_ENTRY)

// While unbound mayClose is not written, so the code has to be checked before it is read. The same
// goes for the outputs of the other wrappers.
int32_t ReWireMixer_IsCloseOK(uint8_t* mayClose) { return RW_MIXER_CALL(isCloseOK, mayClose); }
int32_t ReWireMixer_GetDeviceCount(int32_t* count) { return RW_MIXER_CALL(deviceCount, count); }
int32_t ReWireMixer_GetDeviceInfo(int32_t index, RwDeviceInfoBlock* info) {
  return RW_MIXER_CALL(deviceInfo, index, info);
}
int32_t ReWireMixer_GetDeviceInfoByHandle(RwDeviceHandle device, RwDeviceInfoBlock* info) {
  return RW_MIXER_CALL(deviceInfoByHandle, device, info);
}
// The handle written here is what the device calls below take; it is not stored in this table.
int32_t ReWireMixer_OpenDevice(int32_t index, RwDeviceHandle* device) {
  return RW_MIXER_CALL(openDevice, index, device);
}
int32_t ReWireMixer_IsCloseDeviceOK(RwDeviceHandle device, uint8_t* mayClose) {
  return RW_MIXER_CALL(isCloseDeviceOK, device, mayClose);
}
int32_t ReWireMixer_CloseDevice(RwDeviceHandle device) { return RW_MIXER_CALL(closeDevice, device); }
// Costs one null test beyond the library's own call; no lock is taken and nothing is allocated on
// the way.
int32_t ReWireMixer_DriveAudio(RwDeviceHandle device, RwDriveInBlock* in, RwDriveOutBlock* out) {
  return RW_MIXER_CALL(driveAudio, device, in, out);
}
// Written out since a variadic macro formally accepts a call without variable arguments only from
// C++20.
int32_t ReWireMixer_Idle() { return g_rwMixer.idle ? g_rwMixer.idle() : RW_NO_ENTRY; }
int32_t ReWireMixer_LaunchPanelApp(RwDeviceHandle device) { return RW_MIXER_CALL(launchPanel, device); }
int32_t ReWireMixer_IsPanelAppLaunched(RwDeviceHandle device, uint8_t* launched) {
  return RW_MIXER_CALL(isPanelLaunched, device, launched);
}
int32_t ReWireMixer_QuitPanelApp(RwDeviceHandle device) { return RW_MIXER_CALL(quitPanel, device); }
int32_t ReWireMixer_GetEventInfo(RwDeviceHandle device, RwEventInfoBlock* info) {
  return RW_MIXER_CALL(eventInfo, device, info);
}
int32_t ReWireMixer_GetEventBusInfo(RwDeviceHandle device, uint32_t bus, RwBusInfoBlock* info) {
  return RW_MIXER_CALL(busInfo, device, bus, info);
}
// ref carries both bus and channel, while the bus query above takes a plain bus number.
int32_t ReWireMixer_GetEventChannelInfo(RwDeviceHandle device, const RwChannelRef* ref, RwChannelInfoBlock* info) {
  return RW_MIXER_CALL(channelInfo, device, ref, info);
}
int32_t ReWireMixer_GetControllerInfo(RwDeviceHandle device, const RwChannelRef* ref, uint32_t controller,
                                      RwControllerInfoBlock* info) {
  return RW_MIXER_CALL(controllerInfo, device, ref, controller, info);
}
int32_t ReWireMixer_GetNoteInfo(RwDeviceHandle device, const RwChannelRef* ref, uint32_t note,
                                RwNoteInfoBlock* info) {
  return RW_MIXER_CALL(noteInfo, device, ref, note, info);
}
// The last name looked up, so a first bind fills this entry only when all the others were found.
int32_t ReWireMixer_SetAudioInfo(const RwAudioBlock* audio) { return RW_MIXER_CALL(setAudioInfo, audio); }
