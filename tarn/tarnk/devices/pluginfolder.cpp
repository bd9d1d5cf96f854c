/*
 * Names the plug-in folder: a non-empty override is copied as it stands, otherwise the name is
 * joined to the path found through this function's own module.
 */
#include "tarnk/devices/pluginfolder.h"

#include "platform/modules/module.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/files/strhelpers.h"

namespace kvdevices {

bool PluginFolder(LPCWSTR override, LPCWSTR name, LPWSTR folder, int size) {
  if (override && override[0]) {
    KvStrCopyN(folder, override, size);
    return true;
  }
  HMODULE kernel = Plat_ModuleFromAddress(reinterpret_cast<const void*>(&PluginFolder));
  if (!KvGetModulePath(kernel, folder, static_cast<DWORD>(size))) return false;
  KvAddSlashToPathName(folder, size);
  const int n = KvStrLen(folder);
  // Writes behind the slash, with just the remaining room.
  KvStrCopyN(folder + n, name, size - n);
  return true;
}

}  // namespace kvdevices
