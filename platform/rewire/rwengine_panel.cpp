// The panel entries: a device program's side of its device's message
// channels, and the registration of device modules.
#include <algorithm>

#include "platform/lasterror.h"
#include "platform/registry/registry.h"
#include "platform/rewire/rwchannel.h"
#include "platform/rewire/rwengine_internal.h"
#include "platform/unicode.h"

namespace {

// A device's sub key name: its own name, which must be a plain key name.
bool RwPanelApi_ValidKeyName(const std::string& name) {
  // A backslash separates registry key levels, so a name such as a\b would reach a key two levels
  // down instead of a direct child, and an empty name would leave nothing after the separator.
  return !name.empty() && name.find('\\') == std::string::npos;
}

// Callers check the name with RwPanelApi_ValidKeyName first; nothing is checked or escaped here.
std::u16string RwPanelApi_KeyOf(const std::string& name) {
  return std::u16string(RW_REGISTRY_KEY) + u"\\" + Plat_FromAnsi(name);
}

}  // namespace

RW_EXPORT int32_t RWPOpenImp(uint32_t version) { return RwEngine_OpenSide(RwEngine_PanelLinks(), version); }
RW_EXPORT int32_t RWPIsCloseOKImp(uint8_t* mayClose) { return RwEngine_SideMayClose(RwEngine_PanelLinks(), mayClose); }
RW_EXPORT int32_t RWPCloseImp() { return RwEngine_CloseSide(RwEngine_PanelLinks()); }

// Loads no module: RW_OK means that the device's key exists and can be read, not that the module
// path stored in it still leads to a file.
RW_EXPORT int32_t RWPLoadDeviceImp(const char* deviceName) {
  // The null test has to come first, because building a std::string from a null pointer is
  // undefined.
  if (!deviceName || !RwPanelApi_ValidKeyName(deviceName)) return RW_INVALID_ARGUMENT;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, RwPanelApi_KeyOf(deviceName).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return RW_NOT_FOUND;
  RegCloseKey(key);
  return RW_OK;
}

// Loading keeps no state, so there is nothing to undo here and the name is not looked up.
RW_EXPORT int32_t RWPUnloadDeviceImp(const char* deviceName) {
  return deviceName ? RW_OK : RW_INVALID_ARGUMENT;
}

RW_EXPORT int32_t RWPRegisterDeviceImp(const char* modulePath) {
  if (!modulePath) return RW_INVALID_ARGUMENT;
  std::u16string path = Plat_FromAnsi(modulePath);
  std::string name;
  {
    // The module is loaded just long enough to ask its name. The engine lock covers the load, the
    // question and the free, and is released before the registry is touched.
    std::lock_guard lock(RwEngine_Lock());
    auto device = RwEngine_LoadDeviceModule(path);
    if (!device) return RW_NOT_FOUND;
    RwEngine_DeviceName(device.get(), &name, nullptr);
    RwEngine_FreeDeviceModule(device.get());
  }
  // The name comes out of the module, not from the caller, so it is checked before it becomes part
  // of a key path.
  if (!RwPanelApi_ValidKeyName(name)) return RW_INVALID_ARGUMENT;
  HKEY key = nullptr;
  // RegCreateKeyExW opens a key that already exists, so registering a device again replaces its
  // stored path instead of failing.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, RwPanelApi_KeyOf(name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return RW_NO_MEMORY;
  // The size is in bytes and counts the terminating null: a path of 10 characters is written as 22
  // bytes.
  LSTATUS st = RegSetValueExW(key, RW_DEVICE_PATH_VALUE, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                              static_cast<DWORD>((path.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
  return st == ERROR_SUCCESS ? RW_OK : RW_NO_MEMORY;
}

// Works from the stored paths and never loads the module, so a device can be unregistered after
// its file is gone. The path must match the registered one except for case.
RW_EXPORT int32_t RWPUnregisterDeviceImp(const char* modulePath) {
  if (!modulePath) return RW_INVALID_ARGUMENT;
  std::u16string path = Plat_FromAnsi(modulePath);
  HKEY root = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, RW_REGISTRY_KEY, 0, KEY_ALL_ACCESS, &root) != ERROR_SUCCESS)
    return RW_NOTHING_DONE;
  // Names are gathered first and deleted after the loop, since deleting a key during the
  // enumeration would shift the indexes and skip others.
  std::vector<std::u16string> doomed;
  for (DWORD i = 0;; ++i) {
    WCHAR sub[256];
    // Set again on each round, because the call overwrites it with the length of the name it
    // found.
    DWORD subChars = 256;
    if (RegEnumKeyExW(root, i, sub, &subChars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    WCHAR value[1024] = {};
    DWORD bytes = sizeof(value) - sizeof(WCHAR);
    if (RegGetValueW(root, sub, RW_DEVICE_PATH_VALUE, RRF_RT_REG_SZ, nullptr, value, &bytes) == ERROR_SUCCESS &&
        Plat_CompareNoCase(value, path.c_str()) == 0)
      doomed.emplace_back(sub);
  }
  for (const auto& sub : doomed) RegDeleteTreeW(root, sub.c_str());
  RegCloseKey(root);
  return doomed.empty() ? RW_NOTHING_DONE : RW_OK;
}

RW_EXPORT int32_t RWPComConnectImp(const char* signature, RwLinkHandle* link) {
  if (!link) return RW_INVALID_ARGUMENT;
  std::lock_guard lock(RwEngine_Lock());
  RwLink* made = nullptr;
  int32_t code = RwLink_Connect(signature, &made);
  *link = made;
  // A link joins the panel's set only when it connected; the calls below pass that same set along
  // with the handle.
  if (code == RW_OK) RwEngine_PanelLinks().Add(made);
  return code;
}

RW_EXPORT int32_t RWPComDisconnectImp(RwLinkHandle link) {
  std::lock_guard lock(RwEngine_Lock());
  return RwEngine_PanelLinks().Close(link) ? RW_OK : RW_INVALID_ARGUMENT;
}

RW_EXPORT int32_t RWPComCheckConnectionImp(RwLinkHandle link) {
  return RwEngine_WithLink(RwEngine_PanelLinks(), link, [](RwLink* l) { return RwLink_Check(l); });
}
RW_EXPORT int32_t RWPComDoesMessageFitImp(RwLinkHandle link, uint32_t channel, uint32_t size) {
  return RwEngine_WithLink(RwEngine_PanelLinks(), link, [&](RwLink* l) { return RwLink_Fits(l, channel, size); });
}
RW_EXPORT int32_t RWPComSendImp(RwLinkHandle link, uint32_t channel, uint32_t size, const void* bytes) {
  return RwEngine_WithLink(RwEngine_PanelLinks(), link,
                           [&](RwLink* l) { return RwLink_Send(l, channel, size, bytes); });
}
RW_EXPORT int32_t RWPComReadImp(RwLinkHandle link, uint32_t channel, uint16_t* size, void* buffer) {
  return RwEngine_WithLink(RwEngine_PanelLinks(), link,
                           [&](RwLink* l) { return RwLink_Read(l, channel, size, buffer); });
}
RW_EXPORT int32_t RWPComBytesAvailableImp(RwLinkHandle link, uint32_t channel, uint32_t* bytes) {
  return RwEngine_WithLink(RwEngine_PanelLinks(), link,
                           [&](RwLink* l) { return RwLink_BytesAvailable(l, channel, bytes); });
}
RW_EXPORT int32_t RWPComWaitImp(RwLinkHandle link, uint32_t timeoutMs) {
  return RwEngine_WaitOnLink(RwEngine_PanelLinks(), link, timeoutMs);
}
