// The class id under which an installed LADSPA plug-in is presented as an
// effect filter: made from its unique id and its label, so a saved chain
// finds the same plug-in again on any machine that has it installed.
#pragma once

#include <cstdint>

#include "platform/types.h"

inline GUID Plat_LadspaClassId(unsigned long uniqueId, const char* label) {
  // FNV-1a over the label.
  uint64_t hash = 1469598103934665603ull;
  for (const char* p = label ? label : ""; *p; ++p) {
    hash ^= static_cast<unsigned char>(*p);
    hash *= 1099511628211ull;
  }
  GUID id{};
  id.Data1 = static_cast<DWORD>(uniqueId);
  id.Data2 = 0x1ADA;
  id.Data3 = static_cast<WORD>(0x5000 | ((hash >> 48) & 0x0FFF));
  for (int i = 0; i < 8; ++i) id.Data4[i] = static_cast<BYTE>(hash >> (8 * i));
  id.Data4[0] = static_cast<BYTE>((id.Data4[0] & 0x3F) | 0x80);
  return id;
}
