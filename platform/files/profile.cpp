/*
 * Answers the Win32 profile calls, keeping nothing between them: a read parses the file anew.
 * Readers go through Load, which finds the path and fills a ProfileDoc, then query it and copy the
 * answer out with CopyString or CopyList. Writers hand an edit to Profile_Update, which applies it
 * to the file's current content under a lock. The WIN.INI calls are the same functions with a
 * fixed file name.
 */
#include "platform/files/profile.h"

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/files/pathmap.h"
#include "platform/files/profile_file_internal.h"
#include "platform/lasterror.h"
#include "platform/registry/registry_store.h"
#include "platform/unicode.h"

namespace {

constexpr const WCHAR* kWinIni = u"win.ini";

// Needs a non-empty name, since f[0] is read; ProfilePath turns empty names away first.
bool IsFullPath(const std::u16string& f) {
  return (f.size() >= 2 && f[1] == u':') || f[0] == u'\\' || f[0] == u'/';
}

// A bare name in the Windows folder, matched without regard to case so that
// "WIN.INI" and "win.ini" are one file.
std::string InWindowsFolder(const std::string& rel) {
  std::string folder = Plat_RegistryFolder();
  // A name with a folder part is used as spelled. If no entry matches, or the folder cannot be
  // read, the caller's spelling is kept and becomes the name of a new file.
  if (rel.find('/') == std::string::npos) {
    std::u16string want = Plat_FromUtf8(rel);
    if (DIR* d = ::opendir(folder.c_str())) {
      std::string found;
      while (dirent* e = ::readdir(d)) {
        if (Plat_CompareNoCase(Plat_FromUtf8(e->d_name).c_str(), want.c_str()) == 0) {
          found = e->d_name;
          break;
        }
      }
      ::closedir(d);
      if (!found.empty()) return folder + "/" + found;
    }
  }
  return folder + "/" + rel;
}

bool ProfilePath(LPCWSTR file, std::string* out) {
  if (!file || !*file) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::u16string f(file);
  if (!Plat_WinToLinuxPath(f, out)) return false;
  // Mapping leaves a relative name relative, so the folder can simply be put in front.
  if (!IsFullPath(f)) *out = InWindowsFolder(*out);
  return true;
}

// Takes off one matching pair only: "'a'" gives a, while a lone quote or unequal quotes stay.
std::u16string Unquote(const std::u16string& v) {
  if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

DWORD CopyString(const std::u16string& s, LPWSTR out, DWORD n) {
  if (!out || n == 0) return 0;
  // With n = 4, "hello" is cut to "hel" and 3 is returned.
  DWORD len = static_cast<DWORD>(std::min<size_t>(s.size(), n - 1));
  std::memcpy(out, s.data(), len * sizeof(WCHAR));
  out[len] = 0;
  return len;
}

DWORD CopyList(const std::vector<std::u16string>& items, LPWSTR out, DWORD n) {
  if (!out || n == 0) return 0;
  std::u16string all;
  for (const auto& i : items) all += i + u'\0';
  // The items "one" and "two" make 8 characters with their terminators. A buffer of 9 holds them
  // and the closing one and returns 8; a buffer of 8 gets the first 6, two terminators, and
  // returns 6.
  if (all.size() < n) {
    std::memcpy(out, all.data(), all.size() * sizeof(WCHAR));
    out[all.size()] = 0;
    // An empty list also ends with two terminators where there is room, for callers that walk it
    // item by item.
    if (all.empty() && n > 1) out[1] = 0;
    return static_cast<DWORD>(all.size());
  }
  // Below 2, n - 2 would wrap round to a huge count.
  if (n < 2) {
    out[0] = 0;
    return 0;
  }
  std::memcpy(out, all.data(), (n - 2) * sizeof(WCHAR));
  out[n - 2] = 0;
  out[n - 1] = 0;
  return n - 2;
}

// Reads the file behind a profile name; false when it cannot be named or
// read (the caller then answers as for a missing file).
bool Load(LPCWSTR file, ProfileDoc* doc) {
  std::string path;
  bool exists = false;
  if (!ProfilePath(file, &path) || !Profile_Read(path, doc, &exists)) return false;
  // A missing file still counts as loaded, with an empty document; only the last error tells of
  // it.
  if (!exists) SetLastError(ERROR_FILE_NOT_FOUND);
  return true;
}

// Stops at the first character that is no digit: "12px" gives 12, "0x1F" gives 31, "-5" gives
// 0xFFFFFFFB. Larger numbers wrap modulo 2^32.
UINT ParseInt(const std::u16string& v) {
  size_t i = 0;
  while (i < v.size() && (v[i] == u' ' || v[i] == u'\t')) ++i;
  bool neg = i < v.size() && v[i] == u'-';
  if (i < v.size() && (v[i] == u'-' || v[i] == u'+')) ++i;
  UINT base = 10;
  if (i + 1 < v.size() && v[i] == u'0' && (v[i + 1] == u'x' || v[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  UINT x = 0;
  for (; i < v.size(); ++i) {
    char16_t c = v[i];
    UINT d;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f') d = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F') d = c - u'A' + 10;
    else break;
    x = x * base + d;
  }
  return neg ? 0u - x : x;
}

}  // namespace

extern "C" {

DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault, LPWSTR lpReturnedString,
                               DWORD nSize, LPCWSTR lpFileName) {
  ProfileDoc doc;
  // The result can be ignored: after a failure the document is empty and the lookups below end at
  // the default or an empty list.
  Load(lpFileName, &doc);
  if (!lpAppName) return CopyList(doc.SectionNames(), lpReturnedString, nSize);
  if (!lpKeyName) {
    std::vector<std::u16string> keys;
    doc.KeyNames(lpAppName, &keys);
    return CopyList(keys, lpReturnedString, nSize);
  }
  std::u16string value;
  // Quotes come off here and not in the document, so GetPrivateProfileSectionW still returns them.
  if (doc.Find(lpAppName, lpKeyName, &value)) return CopyString(Unquote(value), lpReturnedString, nSize);
  // The default loses its trailing blanks, as Win32 documents.
  std::u16string def = lpDefault ? std::u16string(lpDefault) : std::u16string();
  while (!def.empty() && (def.back() == u' ' || def.back() == u'\t')) def.pop_back();
  return CopyString(def, lpReturnedString, nSize);
}

UINT GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName) {
  ProfileDoc doc;
  std::u16string value;
  // A key that exists with an empty value does not take the default; it goes on to ParseInt and
  // gives 0.
  if (!lpAppName || !lpKeyName || !Load(lpFileName, &doc) || !doc.Find(lpAppName, lpKeyName, &value))
    return static_cast<UINT>(nDefault);
  return ParseInt(Unquote(value));
}

DWORD GetPrivateProfileSectionW(LPCWSTR lpAppName, LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName) {
  ProfileDoc doc;
  std::vector<std::u16string> lines;
  if (lpAppName && Load(lpFileName, &doc)) doc.SectionLines(lpAppName, &lines);
  return CopyList(lines, lpReturnedString, nSize);
}

BOOL WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName) {
  if (!lpAppName) {
    // All three NULL asks to flush a cache this layer does not keep; Win32
    // answers FALSE to it.
    if (lpKeyName || lpString) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string path;
  if (!ProfilePath(lpFileName, &path)) return FALSE;
  // Only setting a value may create the file. Deleting from a missing file succeeds and leaves
  // none behind.
  const bool adding = lpKeyName && lpString;
  // A bare name lives in the registry folder, which may not exist yet. The error is dropped
  // because opening the file then fails and reports it.
  if (adding && !IsFullPath(lpFileName)) {
    std::error_code ec;
    std::filesystem::create_directories(Plat_RegistryFolder(), ec);
  }
  std::u16string section(lpAppName);
  // The edit returns whether it changed anything; if not, the file is not rewritten and the call
  // still succeeds. The key is tested first, as a null key deletes the section whatever the string
  // is.
  return Profile_Update(path, adding, [&](ProfileDoc* doc) {
    if (!lpKeyName) return doc->DeleteSection(section);
    if (!lpString) return doc->DeleteKey(section, lpKeyName);
    return doc->Set(section, lpKeyName, lpString);
  }) ? TRUE : FALSE;
}

DWORD GetProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault, LPWSTR lpReturnedString,
                        DWORD nSize) {
  return GetPrivateProfileStringW(lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize, kWinIni);
}

UINT GetProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault) {
  return GetPrivateProfileIntW(lpAppName, lpKeyName, nDefault, kWinIni);
}

DWORD GetProfileSectionW(LPCWSTR lpAppName, LPWSTR lpReturnedString, DWORD nSize) {
  return GetPrivateProfileSectionW(lpAppName, lpReturnedString, nSize, kWinIni);
}

BOOL WriteProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString) {
  return WritePrivateProfileStringW(lpAppName, lpKeyName, lpString, kWinIni);
}

}  // extern "C"
