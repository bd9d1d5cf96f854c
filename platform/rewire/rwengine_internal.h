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
