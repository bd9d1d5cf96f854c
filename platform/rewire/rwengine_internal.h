// The engine library's own state, shared by its files: the device modules
// found in the registry and the mixer of this process.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rewire/rewire.h"
#include "platform/types.h"

#define RW_EXPORT extern "C" __attribute__((visibility("default")))

// A device module and its RWDEF* exports.
struct RwDeviceModule {
  std::u16string path;
  HMODULE module = nullptr;
  RWDEFOpenDevice_t open = nullptr;
  RWDEFCloseDevice_t close = nullptr;
  RWDEFIsCloseOK_t isCloseOK = nullptr;
  RWDEFDriveAudio_t drive = nullptr;
  RWDEFIdle_t idle = nullptr;
  RWDEFSetAudioInfo_t setAudioInfo = nullptr;
  RWDEFLaunchPanelApp_t launch = nullptr;
  RWDEFIsPanelAppLaunched_t isLaunched = nullptr;
  RWDEFQuitPanelApp_t quit = nullptr;
  RWDEFGetDeviceNameAndVersion_t nameAndVersion = nullptr;
  RWDEFGetDeviceInfo_t info = nullptr;
  RWDEFGetEventInfo_t eventInfo = nullptr;
  RWDEFGetEventBusInfo_t busInfo = nullptr;
  RWDEFGetEventChannelInfo_t channelInfo = nullptr;
  RWDEFGetEventControllerInfo_t controllerInfo = nullptr;
  RWDEFGetEventNoteInfo_t noteInfo = nullptr;
  bool isOpen = false;
};

// Loads the module at an absolute path when it is a regular file with every
// RWDEF* export; null otherwise.
std::unique_ptr<RwDeviceModule> RwEngine_LoadDeviceModule(const std::u16string& path);
void RwEngine_FreeDeviceModule(RwDeviceModule* device);
// The registered modules' paths, in the registry's order of sub keys.
std::vector<std::u16string> RwEngine_RegisteredPaths();
// The name a module reports (at most 63 characters) and its version code.
void RwEngine_DeviceName(RwDeviceModule* device, std::string* name, uint32_t* version);

// One lock over the engine's state: the host's threads call the mixer
// entries, device modules call the device entries.
std::recursive_mutex& RwEngine_Lock();

struct RwLink;

// The links one side of this process holds (the device modules' or the
// device programs'); any other handle is refused.
struct RwLinkSet {
  uint32_t opens = 0;
  std::vector<RwLink*> links;
  RwLink* Find(RwLinkHandle handle) const;
  void Add(RwLink* link) { links.push_back(link); }
  // Closes the link; false for a handle not in the set.
  bool Close(RwLinkHandle handle);
};
RwLinkSet& RwEngine_DeviceLinks();
RwLinkSet& RwEngine_PanelLinks();

// Calls `call` with the link under the engine lock, or answers
// RW_INVALID_ARGUMENT for a handle the set does not hold.
template <typename Call>
int32_t RwEngine_WithLink(RwLinkSet& set, RwLinkHandle handle, Call call) {
  std::lock_guard lock(RwEngine_Lock());
  RwLink* link = set.Find(handle);
  return link ? call(link) : RW_INVALID_ARGUMENT;
}
// Waits without the engine lock, so that the other entries stay free; the
// owner must not close the link meanwhile.
int32_t RwEngine_WaitOnLink(RwLinkSet& set, RwLinkHandle handle, uint32_t timeoutMs);
// The API's open, close and may-close answers, counted per side.
int32_t RwEngine_OpenSide(RwLinkSet& set, uint32_t version);
int32_t RwEngine_CloseSide(RwLinkSet& set);
int32_t RwEngine_SideMayClose(RwLinkSet& set, uint8_t* mayClose);
