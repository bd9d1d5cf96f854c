// Registered names: window messages and clipboard formats share one range.
#include <mutex>

#include "platform/lasterror.h"
#include "platform/unicode.h"
#include "platform/window/wnd_internal.h"

namespace {
// Gives each distinct name a number, 0xC000 plus its index in a growing list, under one lock.
// Names are not removed, so a number stays valid.
std::mutex g_atomLock;
std::vector<std::u16string>& Names() {
  static auto* names = new std::vector<std::u16string>;
  return *names;
}
// Folds ASCII letters only; other characters must match exactly.
std::u16string Fold(const std::u16string& s) {
  std::u16string r = s;
  for (auto& c : r)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return r;
}
}  // namespace

UINT Plat_RegisterAtomName(LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string key = Fold(name);
  std::lock_guard<std::mutex> lock(g_atomLock);
  auto& names = Names();
  // A match returns the existing number, and the spelling registered first is kept.
  for (size_t i = 0; i < names.size(); ++i)
    if (Fold(names[i]) == key) return static_cast<UINT>(0xC000 + i);
  // The last index allowed is 0x3FFE, which gives 0xFFFE and so still fits 16 bits.
  if (names.size() >= 0x3FFF) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  names.emplace_back(name);
  return static_cast<UINT>(0xC000 + names.size() - 1);
}

std::u16string Plat_AtomName(UINT atom) {
  std::lock_guard<std::mutex> lock(g_atomLock);
  if (atom < 0xC000 || atom - 0xC000 >= Names().size()) return {};
  return Names()[atom - 0xC000];
}
