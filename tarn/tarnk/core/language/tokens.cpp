/*
 * Keeps the process-wide list of named texts that formats insert. Adding, deleting and looking up
 * share one binary search over a sorted vector, and each holds the list's lock while it works.
 */
#include "tarnk/core/language/tokens.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/unicode.h"

namespace {

struct Token {
  std::u16string name;
  std::u16string text;
};

// Sorted by name without regard to case; names unique under that order.
struct TokenList {
  std::mutex lock;
  std::vector<Token> items;
  bool live = false;
};

TokenList& List() {
  static TokenList* list = new TokenList;  // outlives every static destructor
  return *list;
}

int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    WCHAR x = Plat_ToUpperW(a[i]), y = Plat_ToUpperW(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // When one name starts the other, the shorter sorts first: "SMPTE.Label.Drop" comes before
  // "SMPTE.Label.Drop.Full".
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// When the name is absent, the result is the place where inserting it keeps the order, which
// KvPrintF_AddToken relies on.
std::vector<Token>::iterator Find(std::vector<Token>& items, std::u16string_view name, bool* found) {
  auto it = std::lower_bound(items.begin(), items.end(), name,
                             [](const Token& t, std::u16string_view n) { return CompareNoCase(t.name, n) < 0; });
  *found = it != items.end() && CompareNoCase(it->name, name) == 0;
  return it;
}

}  // namespace

extern "C" void KvPrintF_CreateTokenList() {
  TokenList& l = List();
  std::lock_guard<std::mutex> g(l.lock);
  l.items.clear();
  l.live = true;
}

extern "C" void KvPrintF_DestroyTokenList() {
  TokenList& l = List();
  std::lock_guard<std::mutex> g(l.lock);
  l.items.clear();
  l.live = false;
}

extern "C" BOOL KvPrintF_AddToken(LPCWSTR name, LPCWSTR text) {
  if (!name || !text) return FALSE;
  TokenList& l = List();
  std::lock_guard<std::mutex> g(l.lock);
  bool found;
  auto it = Find(l.items, name, &found);
  try {
    if (found) {
      // The new spelling may differ in case only, so the entry keeps its place in the order.
      it->name = name;
      it->text = text;
    } else {
      l.items.insert(it, Token{name, text});
    }
  } catch (...) {
    // A failed replacement may have the new name with the old text, so the entry is dropped rather
    // than left half changed.
    if (found) l.items.erase(it);
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL KvPrintF_DeleteToken(LPCWSTR name) {
  if (!name) return FALSE;
  TokenList& l = List();
  std::lock_guard<std::mutex> g(l.lock);
  bool found;
  auto it = Find(l.items, name, &found);
  if (!found) return FALSE;
  l.items.erase(it);
  return TRUE;
}

// The name is delimited by nameLength and needs no terminator. A known token with size 0 or less
// returns 0 and leaves out untouched; "hello" with size 4 copies "hel" and returns 3.
int KvToken_Lookup(LPCWSTR name, int nameLength, LPWSTR out, int size) {
  TokenList& l = List();
  std::lock_guard<std::mutex> g(l.lock);
  bool found;
  auto it = Find(l.items, std::u16string_view(name, nameLength), &found);
  if (!found) return -1;
  if (size <= 0) return 0;
  int n = static_cast<int>(std::min<size_t>(it->text.size(), static_cast<size_t>(size - 1)));
  std::copy_n(it->text.data(), n, out);
  out[n] = 0;
  return n;
}
