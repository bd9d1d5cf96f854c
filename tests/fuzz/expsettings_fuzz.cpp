// The explorer's settings as the program stores them (a binary preference):
// whatever is read holds no pointers, a pane id in range and a terminated
// start folder, and stored again it reads back the same.
#include <cstdint>
#include <cstring>

#include "tarnk/browse/explorer/expsettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tKVEXPSETTINGS read{};
  if (KvExpSettings_Load(data, size, &read) != S_OK) return 0;
  if (read.storage || read.extensions || read.filter || read.patterns) __builtin_trap();
  if (read.focusPane > 6 || read.startFolder[259] != 0) __builtin_trap();
  BYTE stored[KVEXPSETTINGS_BYTES];
  KvExpSettings_Store(&read, stored);
  tKVEXPSETTINGS again{};
  if (KvExpSettings_Load(stored, sizeof stored, &again) != S_OK) __builtin_trap();
  BYTE storedAgain[KVEXPSETTINGS_BYTES];
  KvExpSettings_Store(&again, storedAgain);
  if (std::memcmp(stored, storedAgain, sizeof stored) != 0) __builtin_trap();
  return 0;
}
