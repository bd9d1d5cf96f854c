// Short (8.3) names of a tree's entries and the tree's text helpers. Aliases
// are made in memory, distinct within each folder, in the "NAME~1.EXT" style
// the disc's short-name readers know; nothing is written to disk for them.
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "cddrvs/kvcdx/dirtree.h"
#include "platform/unicode.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/text/format.h"

namespace {

constexpr int kDtAliasBase = 8;
constexpr int kDtAliasExt = 3;
constexpr int kDtAliasStem = 6;  // letters of the base kept before "~n"

bool DtNmIsAlnum(WCHAR c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Only characters every disc file system keeps in a short name, so an alias
// never changes (and so never meets a sibling's) when a disc fixes it.
bool DtNmShortChar(WCHAR c) { return DtNmIsAlnum(c) || c == u'_' || c == u'~' || c == u'\''; }

// Whether the name is already a valid 8.3 name (ignoring case).
bool DtNmIsShortForm(const std::u16string& base, const std::u16string& ext) {
  if (base.empty() || base.size() > kDtAliasBase || ext.size() > kDtAliasExt) return false;
  for (WCHAR c : base)
    if (!DtNmShortChar(c)) return false;
  for (WCHAR c : ext)
    if (!DtNmShortChar(c)) return false;
  return true;
}

std::u16string DtNmUpperAlnum(const std::u16string& text, size_t limit) {
  std::u16string out;
  for (WCHAR c : text) {
    if (out.size() >= limit) break;
    if (DtNmIsAlnum(c)) out.push_back(Plat_ToUpperW(c));
  }
  return out;
}

// The aliases given out in one folder so far, upper-cased, and the next
// number to try for each stem, so a folder of many similar names stays fast.
struct DtNmFolderAliases {
  std::unordered_set<std::u16string> taken;
  std::unordered_map<std::u16string, unsigned> nextNumber;
  bool Take(const std::u16string& alias) {
    std::u16string key = alias;
    CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
    return taken.insert(key).second;
  }
};

// The child's alias, distinct from those given out before it.
std::u16string DtNmAliasFor(tagDIR_ENTRY* child, DtNmFolderAliases& given) {
  LPCWSTR name = child->szLongName;
  LPCWSTR dot = KvGetFileNameExtensionPtrW(name);
  std::u16string base(name, dot - name);
  std::u16string ext(*dot ? dot + 1 : dot);
  if (ext.find(u'.') != std::u16string::npos) ext.clear();
  if (base.find(u'.') == std::u16string::npos && DtNmIsShortForm(base, ext)) {
    std::u16string alias = base + (ext.empty() ? u"" : u"." + ext);
    CharUpperBuffW(alias.data(), static_cast<DWORD>(alias.size()));
    if (given.Take(alias)) return alias;
  }
  std::u16string stem = DtNmUpperAlnum(base, kDtAliasStem);
  if (stem.empty()) stem = u"_";
  std::u16string suffixExt = DtNmUpperAlnum(ext, kDtAliasExt);
  unsigned& next = given.nextNumber[stem + u"." + suffixExt];
  for (unsigned n = next + 1;; ++n) {
    WCHAR number[16];
    KvPrintF(number, 16, u"~%u", n);
    std::u16string tail(number);
    std::u16string head = stem.substr(0, tail.size() < kDtAliasBase ? kDtAliasBase - tail.size() : 1);
    std::u16string alias = head + tail + (suffixExt.empty() ? u"" : u"." + suffixExt);
    if (given.Take(alias)) {
      next = n;
      return alias;
    }
  }
}

}  // namespace

extern "C" HRESULT DtBuildShortNames(tagDIR_TREE* tree, tagDIR_ENTRY* folder, BOOL recurse) {
  if (!tree || !folder) return E_INVALIDARG;
  DtNmFolderAliases given;
  for (LONG i = 0; i < DtChildCount(folder); ++i) {
    tagDIR_ENTRY* child = DtChild(folder, i);
    std::u16string alias = DtNmAliasFor(child, given);
    lstrcpynW(child->szShortName, alias.c_str(), DT_PATH_CHARS);
    child->dwState |= DTSTATE_SHORTNAME;
  }
  if (!recurse) return S_OK;
  for (LONG i = 0; i < DtChildCount(folder); ++i) {
    tagDIR_ENTRY* child = DtChild(folder, i);
    if (!DtIsFolder(child)) continue;
    HRESULT hr = DtBuildShortNames(tree, child, TRUE);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

extern "C" int DtGetMultiByteFromTstring(LPSTR out, DWORD limit, LPCWSTR text) {
  if (!out || !text || !*text) return 0;
  char bytes[DT_PATH_CHARS * 4];
  int n = WideCharToMultiByte(CP_ACP, 0, text, -1, bytes, sizeof bytes, nullptr, nullptr);
  if (n > 0) --n;  // the terminator
  if (n > DT_PATH_CHARS - 1) n = DT_PATH_CHARS - 1;
  if (static_cast<DWORD>(n) > limit) n = static_cast<int>(limit);
  memcpy(out, bytes, n);
  return n;
}

extern "C" int DtGetTstringFromMultiByte(LPWSTR out, DWORD limit, LPCSTR text) {
  if (!out || !text || !*text) return 0;
  WCHAR wide[DT_PATH_CHARS * 4];
  int n = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, wide, DT_PATH_CHARS * 4);
  if (n > 0) --n;
  if (n > DT_PATH_CHARS - 1) n = DT_PATH_CHARS - 1;
  if (static_cast<DWORD>(n) > limit) n = static_cast<int>(limit);
  memcpy(out, wide, n * sizeof(WCHAR));
  return n;
}

extern "C" int DtGetWideCharFromTstring(LPWSTR out, DWORD limit, LPCWSTR text) {
  if (!out || !text) return 0;
  DWORD cap = limit < DT_PATH_CHARS - 1 ? limit : DT_PATH_CHARS - 1;
  DWORD n = 0;
  while (n < cap && text[n]) {
    out[n] = text[n];
    ++n;
  }
  return static_cast<int>(n);
}

extern "C" int DtGetTstringFromWideChar(LPWSTR out, DWORD limit, LPCWSTR text) {
  return DtGetWideCharFromTstring(out, limit, text);
}

extern "C" void DtSwapEndianWideChar(LPWSTR text, DWORD count) {
  if (!text) return;
  for (DWORD i = 0; i < count; ++i) text[i] = static_cast<WCHAR>((text[i] >> 8) | (text[i] << 8));
}
