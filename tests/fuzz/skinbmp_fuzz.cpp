// .bmp files named by a skins file: the check either refuses the bytes or
// gives parts that all lie inside them, and a record loads from them.
#include <cstdint>
#include <cstring>
#include <vector>

#include "tarnk/skins/dibbits.h"
#include "tarnk/skins/skinbmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy: a read past the end is one past the input.
  std::vector<BYTE> bytes(data, data + size);
  tKVBMPFILEPARTS parts{};
  if (!KvSkin_CheckBmpFile(bytes.data(), bytes.size(), &parts)) return 0;
  volatile BYTE sum = 0;
  const BYTE* table = parts.table;
  for (size_t i = 0; i < static_cast<size_t>(parts.entries) * 4; ++i) sum = static_cast<BYTE>(sum + table[i]);
  for (size_t i = 0; i < parts.rowBytes; ++i) sum = static_cast<BYTE>(sum + parts.rows[i]);
  if (parts.masks)
    for (int i = 0; i < 12; ++i) sum = static_cast<BYTE>(sum + parts.masks[i]);
  if (parts.packed) {
    // Read in place: the packed readers' view must stay inside too.
    const auto* dib = parts.header;
    size_t end = static_cast<size_t>(KvDibGetBits(dib) - bytes.data()) + parts.rowBytes;
    if (end > bytes.size()) __builtin_trap();
  }
  return 0;
}
