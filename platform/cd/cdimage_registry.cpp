// Image drives listed in the registry, one subkey per drive.
#include "platform/cd/cdimagedrive.h"
#include "platform/registry/registry.h"

namespace {

// Turns subkeys of the drives key into tKVCDIMAGEDRIVE records and hands them to
// KvCdImage_AddDrive. The string reader keeps one WCHAR back for a terminator it writes itself,
// because registry strings may lack one; a missing, oversized or non-REG_SZ value reads as empty.
// Fields not read from the registry stay zero, which selects their defaults.
void RegImgString(HKEY key, LPCWSTR name, WCHAR* out, DWORD chars) {
  DWORD bytes = (chars - 1) * sizeof(WCHAR);
  DWORD type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &bytes) != 0 || type != REG_SZ)
    bytes = 0;
  out[bytes / sizeof(WCHAR)] = 0;
}

}  // namespace

extern "C" int KvCdImage_LoadFromRegistry() {
  HKEY root = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, KVCDIMAGE_KEY, 0, KEY_READ, &root) != 0) return 0;
  int added = 0;
  for (DWORD i = 0;; ++i) {
    WCHAR sub[64];
    DWORD chars = 64;
    if (RegEnumKeyExW(root, i, sub, &chars, nullptr, nullptr, nullptr, nullptr) != 0) break;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, sub, 0, KEY_READ, &key) != 0) continue;
    tKVCDIMAGEDRIVE drive{};
    drive.driveLetter = -1;
    RegImgString(key, u"Name", drive.name, 64);
    RegImgString(key, u"Folder", drive.folder, 260);
    DWORD caps = 0, bytes = sizeof caps, type = 0;
    if (RegQueryValueExW(key, u"Capabilities", nullptr, &type, reinterpret_cast<BYTE*>(&caps), &bytes) == 0 &&
        type == REG_DWORD)
      drive.capabilities = caps;
    RegCloseKey(key);
    // A subkey without a folder adds nothing, since an empty folder would mean a drive that
    // discards its output.
    if (drive.folder[0] && KvCdImage_AddDrive(&drive) >= 0) ++added;
  }
  RegCloseKey(root);
  return added;
}
