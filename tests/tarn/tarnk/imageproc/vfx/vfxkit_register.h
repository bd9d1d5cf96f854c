// Registers a class of the video kit in the test registry: its name, its
// server (the kit's module, by absolute path) and, for transforms, the
// image-transform category.
#pragma once

#include <string>

#include "platform/com/comcat.h"
#include "platform/com/guid.h"
#include "platform/files/pathmap.h"
#include "platform/registry/registry.h"
#include "support/test_env.h"

namespace vfxtest {

// The kit as the build leaves it.
inline std::string KitModule() { return tarn_test::BuildDir() + "/tests/fixtures/vfxplugins/vfxkit.dll"; }

inline bool RegisterKitClass(const CLSID& clsid, const char16_t* name, const std::string& module = KitModule(),
                             bool transform = true) {
  WCHAR id[CHARS_IN_GUID], category[CHARS_IN_GUID];
  StringFromGUID2(clsid, id, CHARS_IN_GUID);
  StringFromGUID2(CATID_DXImageTransform, category, CHARS_IN_GUID);
  const std::u16string key = u"CLSID\\" + std::u16string(id);
  const std::u16string server = Plat_LinuxToWinPath(module);
  if (RegSetValueW(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, name, 0) != ERROR_SUCCESS ||
      RegSetValueW(HKEY_CLASSES_ROOT, (key + u"\\InprocServer32").c_str(), REG_SZ, server.c_str(), 0) !=
          ERROR_SUCCESS) {
    return false;
  }
  if (!transform) return true;
  HKEY k = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, (key + u"\\Implemented Categories\\" + category).c_str(), 0, nullptr, 0,
                      KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(k);
  return true;
}

}  // namespace vfxtest
