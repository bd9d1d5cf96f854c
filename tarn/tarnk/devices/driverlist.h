// The audio driver list: the built-in wave driver models chosen by flags,
// the audio driver plug-ins of the "Audio Hardware Drivers" folder beside
// the kernel library, sorted by model id; with chained walks over every
// model's outputs and inputs. driverlist.cpp holds the list and its walks,
// driverplugins.cpp the plug-in scan.
#pragma once

#include <vector>

#include "platform/com/unknown.h"
#include "tarnk/devices/idrivers.h"
#include "tarnk/kvapi.h"

// List flags: which built-in models Init makes.
#define KVDL_SOUNDMAPPER 0x1u
#define KVDL_CLASSIC 0x2u
#define KVDL_MULTIPORT 0x4u
#define KVDL_STEREO 0x8u
#define KVDL_WDM 0x10u
#define KVDL_SURROUNDMAPPER 0x100u

// The list's class factory: IUnknown or IKvAudioDriverList.
KVAPI HRESULT KvDevices_CreateAudioDriverList(REFIID iid, void** out);

// Points the plug-in scan at another folder (tests); null restores the
// folder beside the kernel library.
KVAPI void KvDevices_SetDriverFolderForTests(LPCWSTR folder);

namespace kvdevices {

// A loaded plug-in: the driver its entry point made (the reference it
// returned) and its module.
struct DriverPlugin {
  PlatComPtr<IKvAudioDriverClass> driver;
  HMODULE module;
};

// Loads every plug-in of the driver folder: each one whose entry point
// answers exactly 0 is appended to `plugins` and, with a reference of its
// own, to `models`, and gets the metric root.
void LoadDriverPlugins(std::vector<DriverPlugin>& plugins, std::vector<PlatComPtr<IKvAudioDriverClass>>& models,
                       HKVMETRIC metric);

// Sort order of two models: 0 first, then 11, then 12, then ascending id.
KVAPI int CompareDriverModels(DWORD a, DWORD b);

}  // namespace kvdevices
