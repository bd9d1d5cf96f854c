// Device modules: found through the registry, loaded by absolute path only,
// and used only when they export every RWDEF* entry.
#include <sys/stat.h>

#include "platform/files/pathmap.h"
#include "platform/lasterror.h"
#include "platform/modules/module.h"
#include "platform/registry/registry.h"
#include "platform/rewire/rwengine_internal.h"

namespace {

// Finds device modules through the registry, loads them and binds their entries by name. The mixer
// takes the list of paths and passes each to the loader, which returns a module only if the path
// names a regular file and every entry was found. Freeing reverses this, closing an open device
// before its library goes. The engine lock that the other entries share is also kept here.
constexpr DWORD kRwModulesPathChars = 1024;
constexpr size_t kRwModulesNameBytes = 64;

// An absolute Windows-form path naming a regular file.
bool RwModules_IsModuleFile(const std::u16string& path) {
  bool absolute = path.size() > 3 && path[1] == u':' && (path[2] == u'\\' || path[2] == u'/');
  std::string linuxPath;
  struct stat st {};
  return absolute && Plat_WinToLinuxPath(path, &linuxPath) && !linuxPath.empty() && linuxPath[0] == '/' &&
         stat(linuxPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// T is taken from the field that entry points to, so each export is cast to the type of its own
// field.
template <typename T>
bool RwModules_Bind(HMODULE module, const char* name, T* entry) {
  *entry = reinterpret_cast<T>(GetProcAddress(module, name));
  return *entry != nullptr;
}

}  // namespace

// Recursive because a module called from a mixer entry, with the lock held, may call a device
// entry on the same thread; a plain mutex would deadlock there.
std::recursive_mutex& RwEngine_Lock() {
  static std::recursive_mutex lock;
  return lock;
}

std::unique_ptr<RwDeviceModule> RwEngine_LoadDeviceModule(const std::u16string& path) {
  if (!RwModules_IsModuleFile(path)) return nullptr;
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) return nullptr;
  auto d = std::make_unique<RwDeviceModule>();
  d->path = path;
  d->module = module;
  // Stops at the first missing export, leaving the later fields null; the whole module is then
  // dropped.
  bool all = RwModules_Bind(module, "RWDEFOpenDevice", &d->open) &&
             RwModules_Bind(module, "RWDEFCloseDevice", &d->close) &&
             RwModules_Bind(module, "RWDEFIsCloseOK", &d->isCloseOK) &&
             RwModules_Bind(module, "RWDEFDriveAudio", &d->drive) && RwModules_Bind(module, "RWDEFIdle", &d->idle) &&
             RwModules_Bind(module, "RWDEFSetAudioInfo", &d->setAudioInfo) &&
             RwModules_Bind(module, "RWDEFLaunchPanelApp", &d->launch) &&
             RwModules_Bind(module, "RWDEFIsPanelAppLaunched", &d->isLaunched) &&
             RwModules_Bind(module, "RWDEFQuitPanelApp", &d->quit) &&
             RwModules_Bind(module, "RWDEFGetDeviceNameAndVersion", &d->nameAndVersion) &&
             RwModules_Bind(module, "RWDEFGetDeviceInfo", &d->info) &&
             RwModules_Bind(module, "RWDEFGetEventInfo", &d->eventInfo) &&
             RwModules_Bind(module, "RWDEFGetEventBusInfo", &d->busInfo) &&
             RwModules_Bind(module, "RWDEFGetEventChannelInfo", &d->channelInfo) &&
             RwModules_Bind(module, "RWDEFGetEventControllerInfo", &d->controllerInfo) &&
             RwModules_Bind(module, "RWDEFGetEventNoteInfo", &d->noteInfo);
  if (!all) {
    FreeLibrary(module);
    return nullptr;
  }
  return d;
}

void RwEngine_FreeDeviceModule(RwDeviceModule* device) {
  // A null module marks a device already freed, so a second call does nothing.
  if (!device || !device->module) return;
  // Must come before FreeLibrary, since close points into the library's code.
  if (device->isOpen) device->close();
  device->isOpen = false;
  FreeLibrary(device->module);
  device->module = nullptr;
}

std::vector<std::u16string> RwEngine_RegisteredPaths() {
  std::vector<std::u16string> paths;
  HKEY root = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, RW_REGISTRY_KEY, 0, KEY_READ, &root) != ERROR_SUCCESS) return paths;
  for (DWORD i = 0;; ++i) {
    WCHAR sub[256];
    DWORD subChars = 256;
    // Any failure ends the list, including the normal one when no sub keys are left.
    if (RegEnumKeyExW(root, i, sub, &subChars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    WCHAR path[kRwModulesPathChars] = {};
    // One character less than the buffer: 2048 bytes hold 1024 characters and 2046 are offered.
    // The last one stays zero, so the path is terminated even if the stored value is not.
    DWORD bytes = sizeof(path) - sizeof(WCHAR);
    DWORD type = 0;
    HKEY key = nullptr;
    // A sub key that cannot be opened is skipped and the search goes on.
    if (RegOpenKeyExW(root, sub, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    if (RegQueryValueExW(key, RW_DEVICE_PATH_VALUE, nullptr, &type, reinterpret_cast<BYTE*>(path), &bytes) ==
            ERROR_SUCCESS &&
        type == REG_SZ)
      paths.emplace_back(path);
    RegCloseKey(key);
  }
  RegCloseKey(root);
  return paths;
}

void RwEngine_DeviceName(RwDeviceModule* device, std::string* name, uint32_t* version) {
  char buffer[kRwModulesNameBytes + 1] = {};
  uint32_t code = 0;
  device->nameAndVersion(&code, buffer);
  // The terminator goes at index 63, which leaves at most 63 characters of name.
  buffer[kRwModulesNameBytes - 1] = 0;
  // Either result may be null when the caller wants only the other.
  if (name) *name = buffer;
  if (version) *version = code;
}
