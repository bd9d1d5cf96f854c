// Helpers for tests on resource bytes: expected layouts written field by
// field, and a found resource's bytes.
#pragma once

#include <string>
#include <vector>

#include "platform/modules/resource.h"

namespace tarn_test {

struct LeBytes {
  std::vector<BYTE> b;
  LeBytes& B(uint32_t v) {
    b.push_back(static_cast<BYTE>(v));
    return *this;
  }
  LeBytes& W(uint32_t v) { return B(v & 0xFF).B((v >> 8) & 0xFF); }
  LeBytes& D(uint32_t v) { return W(v & 0xFFFF).W(v >> 16); }
  // UTF-16 text with its terminator.
  LeBytes& S(const std::u16string& s) {
    for (char16_t c : s) W(c);
    return W(0);
  }
  LeBytes& Align4() {
    while (b.size() % 4) b.push_back(0);
    return *this;
  }
};

inline std::vector<BYTE> ResourceBytes(HMODULE m, HRSRC r) {
  if (!r) return {};
  auto* p = static_cast<const BYTE*>(LockResource(LoadResource(m, r)));
  return p ? std::vector<BYTE>(p, p + SizeofResource(m, r)) : std::vector<BYTE>();
}

}  // namespace tarn_test
