// A plug-in window's kept view state (a binary preference): taken only
// whole, with a terminated start folder and no pointers; kept again it
// reads back the same folder id and path.
#include <cstdint>

#include "mixer/plugintree_viewstate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tKVEXPSETTINGS read{};
  LONG id = 0;
  if (PlugInViewState_Parse(data, size, &read, &id) != S_OK) return 0;
  if (size != KVPTV_VIEWSTATE_BYTES) __builtin_trap();
  if (read.storage || read.extensions || read.filter || read.patterns || read.startFolder[259] != 0) __builtin_trap();
  BYTE stored[KVPTV_VIEWSTATE_BYTES] = {};
  KvExpSettings_Store(&read, stored);
  for (int i = 0; i < 4; ++i) stored[KVEXPSETTINGS_BYTES + i] = static_cast<BYTE>(static_cast<DWORD>(id) >> (8 * i));
  tKVEXPSETTINGS again{};
  LONG idAgain = 0;
  if (PlugInViewState_Parse(stored, sizeof stored, &again, &idAgain) != S_OK || idAgain != id) __builtin_trap();
  for (int i = 0; i < 260; ++i)
    if (again.startFolder[i] != read.startFolder[i]) __builtin_trap();
  return 0;
}
