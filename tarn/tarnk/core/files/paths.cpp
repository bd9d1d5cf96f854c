/*
 * Finds, cuts, joins and compares the parts of path text, working on strings alone except where
 * Windows is asked for full, long, temporary or module names. The finders return pointers into the
 * caller's string, and functions that need a folder or extension build on them. One template
 * serves both the wide and the narrow form. Moved projects are re-based in two steps: the tail
 * shared by two paths gives the old base, which is then exchanged for the new one. The display
 * shortener measures its candidates with the device context's font.
 */
#include "tarnk/core/files/paths.h"

#include <cstring>
#include <string>

#include "platform/files/fullpath.h"
#include "platform/files/tempfile.h"
#include "platform/gdi/text.h"
#include "platform/modules/module.h"
#include "platform/unicode.h"

namespace {

int Len(LPCWSTR s) {
  int n = 0;
  while (s[n]) ++n;
  return n;
}

// Length when the terminator lies within the first `limit` characters, else -1.
int BoundedLen(LPCWSTR s, int limit) {
  for (int i = 0; i < limit; ++i)
    if (!s[i]) return i;
  return -1;
}

bool IsSpace(WCHAR c) { return c == u' ' || (c >= 9 && c <= 13); }

// Copies n characters when they fit with the terminator; else empties out.
int CopyOut(LPCWSTR src, int n, LPWSTR out, int size) {
  // The length is returned in both cases, so a caller sees a refusal by comparing it with size or
  // by the empty text.
  if (size < n + 1) {
    if (size > 0) out[0] = 0;
    return n;
  }
  std::memcpy(out, src, n * sizeof(WCHAR));
  out[n] = 0;
  return n;
}

// The name starts after the last backslash or colon: "C:a.txt" gives "a.txt", and "C:\dir\" gives
// the terminator. A forward slash does not separate.
template <class C>
C* NamePtr(const C* path) {
  const C* name = path;
  for (const C* p = path; *p; ++p)
    if (*p == '\\' || *p == ':') name = p + 1;
  return const_cast<C*>(name);
}

// Points at the last dot, or at the terminator when there is no extension, so a caller can write
// there either way. White space after the dot means it is ordinary text: "Mr. Smith" has no
// extension. Folders are not skipped, so a path should first be reduced to its name.
template <class C>
C* ExtensionPtr(const C* text) {
  const C* dot = nullptr;
  const C* p = text;
  for (; *p; ++p)
    if (*p == '.') dot = p;
  if (!*text) return const_cast<C*>(text);
  if (!dot) return const_cast<C*>(p);
  for (const C* q = dot + 1; *q; ++q)
    if (IsSpace(static_cast<WCHAR>(*q))) return const_cast<C*>(p);
  return const_cast<C*>(dot);
}

bool EqualNoCase(WCHAR a, WCHAR b) { return Plat_ToUpperW(a) == Plat_ToUpperW(b); }

}  // namespace

LPWSTR KvStrFindChar(LPCWSTR text, WCHAR c) {
  while (*text && *text != c) ++text;
  return const_cast<LPWSTR>(text);
}

extern "C" LPWSTR KvGetFileNamePtrW(LPCWSTR path) { return path ? NamePtr(path) : nullptr; }
extern "C" LPSTR KvGetFileNamePtrA(LPCSTR path) { return path ? NamePtr(path) : nullptr; }
extern "C" LPWSTR KvGetFileNameExtensionPtrW(LPCWSTR text) { return text ? ExtensionPtr(text) : nullptr; }
extern "C" LPSTR KvGetFileNameExtensionPtrA(LPCSTR text) { return text ? ExtensionPtr(text) : nullptr; }

extern "C" LPWSTR KvGetFileNameWithoutPathOrExtension(LPCWSTR path, LPWSTR out, int size) {
  if (!out) return nullptr;
  if (size > 0) {
    out[0] = 0;
    if (path) lstrcpynW(out, KvGetFileNamePtrW(path), size);
  }
  // The extension is cut off in the copy, and the returned pointer marks the new end, where text
  // can be appended.
  LPWSTR ext = KvGetFileNameExtensionPtrW(out);
  *ext = 0;
  return ext;
}

// The result describes the name as it came in: "a:b?" becomes "a_b_" with replace and still
// returns 0. Without replace the scan stops at the first bad character and the name stays
// unchanged.
extern "C" int KvValidateFileName(LPWSTR name, BOOL replace) {
  if (!name) return 1;
  int valid = 1;
  for (LPWSTR p = name; *p; ++p) {
    if (std::u16string_view(u"\"*/:<>?\\|").find(*p) != std::u16string_view::npos) {
      valid = 0;
      if (!replace) break;
      *p = u'_';
    }
  }
  return valid;
}

extern "C" int KvAddSlashToPathName(LPWSTR path, int size) {
  if (!path || size <= 1) return 0;
  // Searching size - 1 characters keeps n at size - 2 or less, which leaves room for the slash and
  // the terminator. "C:" therefore needs a size of 4.
  int n = BoundedLen(path, size - 1);
  if (n <= 0) return 0;
  if (path[n - 1] == u'\\') return n;
  if (n + 2 > size) return 0;
  path[n] = u'\\';
  path[n + 1] = 0;
  return n + 1;
}

// Takes off a single backslash, so "C:\" becomes "C:". A lone backslash becomes empty text and
// returns 0, the same value as a refusal.
extern "C" int KvRemoveSlashFromPathNameEnd(LPWSTR path, int size) {
  if (!path || size <= 1) return 0;
  int n = BoundedLen(path, size - 1);
  if (n <= 0) return 0;
  if (path[n - 1] == u'\\') path[--n] = 0;
  return n;
}

// Replaces the extension, or appends one when there is none; the leading dot is optional in the
// argument. A match that differs just in case is left alone, so "a.WAV" keeps its spelling when
// "wav" is asked for.
extern "C" int KvAddExtensionToPathName(LPWSTR path, int size, LPCWSTR extension) {
  if (!path || size <= 0) return 0;
  int old = BoundedLen(path, size);
  if (old < 0) return 0;
  WCHAR want[MAX_PATH + 1];
  want[0] = u'.';
  LPCWSTR e = extension ? extension : u"";
  if (*e == u'.') ++e;
  lstrcpynW(want + 1, e, MAX_PATH);
  LPWSTR cur = KvGetFileNameExtensionPtrW(KvGetFileNamePtrW(path));
  if (lstrcmpiW(cur, want) == 0) return old;
  int room = size - old;
  if (room <= 0) return old;
  // Room is counted from the old end even when an extension is replaced, so the write stays inside
  // size; an extension that is too long is cut.
  int n = std::min(Len(want), room - 1);
  std::memcpy(cur, want, n * sizeof(WCHAR));
  cur[n] = 0;
  return Len(path);
}

// The closing separator belongs to the result: "C:\a\b.txt" gives "C:\a\". A bare file name gives
// 0.
extern "C" int KvGetPathNameFromFilePath(LPCWSTR path, LPWSTR out, int size) {
  if (!path || !out || !*path) return 0;
  int n = static_cast<int>(KvGetFileNamePtrW(path) - path);
  if (n == 0) {
    if (size > 0) out[0] = 0;
    return 0;
  }
  return CopyOut(path, n, out, size);
}

extern "C" int KvGetRootPathFromFilePath(LPCWSTR path, LPWSTR out, int size) {
  if (!out) return 0;
  if (size > 0) out[0] = 0;
  if (!path) return 0;
  int n;
  // A network root covers server and share, and both must end in a backslash: "\\srv\share\x"
  // gives "\\srv\share\", but "\\srv\share" gives 0.
  if (path[0] == u'\\' && path[1] == u'\\') {
    LPCWSTR server = KvStrFindChar(path + 2, u'\\');
    if (!*server) return 0;
    LPCWSTR share = KvStrFindChar(server + 1, u'\\');
    if (!*share) return 0;
    n = static_cast<int>(share - path) + 1;
  } else {
    LPCWSTR slash = KvStrFindChar(path, u'\\');
    if (!*slash) return 0;
    n = static_cast<int>(slash - path) + 1;
  }
  return CopyOut(path, n, out, size);
}

extern "C" DWORD KvGetLongPathName(LPCWSTR source, LPWSTR destination, DWORD size) {
  if (!source || !destination) return 0;
  DWORD r = GetLongPathNameW(source, destination, size);
  // On failure the source text is still delivered, cut to size, while the return value keeps
  // telling of the failure. A call in place needs no copy.
  if ((r == 0 || r > size) && source != destination && size > 0) lstrcpynW(destination, source, static_cast<int>(size));
  return r;
}

extern "C" DWORD KvGetFullPathName(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* filePart) {
  if (!name || !buffer) return 0;
  DWORD r = GetFullPathNameW(name, size, buffer, nullptr);
  if (r == 0 || r > size) return r;
  r = KvGetLongPathName(buffer, buffer, size);
  if (r == 0 || r > size) {
    // The folder may not exist yet: the full name stands.
    r = static_cast<DWORD>(Len(buffer));
  }
  // The name pointer is taken last, because expanding short folder names can move the file name
  // within the buffer.
  if (filePart) *filePart = KvGetFileNamePtrW(buffer);
  return r;
}

// Stricter than KvGetFullPathName: the long-name step must succeed too, so a path that does not
// exist gives FALSE.
extern "C" BOOL KvQualifyPath(LPCWSTR path, LPWSTR out, int size) {
  if (!path || !out || size <= 0) return FALSE;
  DWORD r = GetFullPathNameW(path, static_cast<DWORD>(size), out, nullptr);
  if (r == 0 || r >= static_cast<DWORD>(size)) {
    out[0] = 0;
    return FALSE;
  }
  r = GetLongPathNameW(out, out, static_cast<DWORD>(size));
  return r != 0 && r < static_cast<DWORD>(size);
}

extern "C" DWORD KvGetTempPath(DWORD size, LPWSTR buffer) {
  if (!buffer) return 0;
  DWORD r = GetTempPathW(size, buffer);
  if (r == 0 || r > size) return r;
  DWORD l = GetLongPathNameW(buffer, buffer, size);
  return (l == 0 || l > size) ? r : l;
}

extern "C" DWORD KvGetModuleFileName(HMODULE module, LPWSTR out, DWORD size) {
  if (!out) return 0;
  if (size > 0) out[0] = 0;
  WCHAR path[MAX_PATH];
  DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
  // A result of MAX_PATH means that the name was cut, so it is refused.
  if (n == 0 || n >= MAX_PATH) return 0;
  return KvGetLongPathName(path, out, size);
}

extern "C" DWORD KvGetModulePath(HMODULE module, LPWSTR out, DWORD size) {
  WCHAR path[MAX_PATH];
  DWORD n = KvGetModuleFileName(module, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH || n > size) return n;
  return static_cast<DWORD>(KvGetPathNameFromFilePath(path, out, static_cast<int>(size)));
}

// Compares both paths from the end, ignoring case, and returns where the shared tail starts in
// path. "D:\new\snd\a.wav" against "C:\old\snd\a.wav" gives "snd\a.wav". NULL for other, or no
// whole shared component, gives the end of path.
extern "C" LPWSTR KvGetFileNamePtrRelative(LPCWSTR other, LPCWSTR path) {
  if (!path) return nullptr;
  if (!other) return const_cast<LPWSTR>(path + Len(path));
  int ia = Len(other) - 1, ib = Len(path) - 1;
  while (ia >= 0 && ib >= 0 && EqualNoCase(other[ia], path[ib])) {
    --ia;
    --ib;
  }
  if (ib < 0) return const_cast<LPWSTR>(path);
  LPCWSTR p = path + ib + 1;
  // The match may begin inside a folder name, as with "xsnd" and "ysnd", so the start moves on
  // past the next backslash.
  p = KvStrFindChar(p, u'\\');
  while (*p == u'\\') ++p;
  return const_cast<LPWSTR>(p);
}

extern "C" HRESULT KvGetBasePathRelative(LPCWSTR other, LPCWSTR path, LPWSTR out, int size) {
  if (!path || !out) return E_FAIL;
  int n = static_cast<int>(KvGetFileNamePtrRelative(other, path) - path);
  if (n >= MAX_PATH) {
    if (size > 0) out[0] = 0;
    return E_FAIL;
  }
  // One more than MAX_PATH, since a base of MAX_PATH - 1 characters may still gain a backslash
  // before its terminator.
  WCHAR base[MAX_PATH + 1];
  std::memcpy(base, path, n * sizeof(WCHAR));
  base[n] = 0;
  if (n > 0 && base[n - 1] != u'\\') {
    base[n++] = u'\\';
    base[n] = 0;
  }
  if (size >= 1) lstrcpynW(out, base, size);
  return size < n + 1 ? E_FAIL : S_OK;
}

// Exchanges the leading oldBase, compared without case, for newBase: "C:\old\snd\a.wav" with
// "C:\old\" and "D:\new\" gives "D:\new\snd\a.wav". The parts are joined directly, so both bases
// must treat the closing backslash alike.
extern "C" HRESULT KvReplaceBasePathRelative(LPCWSTR path, LPCWSTR oldBase, LPCWSTR newBase, LPWSTR out, int size) {
  if (!out) return E_FAIL;
  if (size > 0) out[0] = 0;
  if (!path || !oldBase || !newBase) return E_FAIL;
  int ob = Len(oldBase);
  for (int i = 0; i < ob; ++i)
    if (!path[i] || !EqualNoCase(path[i], oldBase[i])) return E_FAIL;
  std::u16string result = std::u16string(newBase) + (path + ob);
  if (result.size() + 1 > MAX_PATH) return E_FAIL;
  if (size >= 1) lstrcpynW(out, result.c_str(), size);
  return size < static_cast<int>(result.size()) + 1 ? E_FAIL : S_OK;
}

// Matches case-sensitively in one pass without stepping back. A star runs to the next dot or to
// the pattern's following character, so "*.wav" matches "a.wav" but not "a.b.wav".
extern "C" BOOL KvIsMatchWildCard(LPCWSTR pattern, LPCWSTR name) {
  if (!pattern || !name) return FALSE;
  if (pattern[0] == u'*' && pattern[1] == 0) return TRUE;
  LPCWSTR p = pattern, n = name;
  for (;;) {
    // A single closing dot on either side is ignored, so "a" and "a." match both ways.
    if (!*n) {
      if (!*p || *p == u'*') return TRUE;
      return *p == u'.' && p[1] == 0;
    }
    if (!*p) return *n == u'.' && n[1] == 0;
    if (*p == u'*') {
      ++p;
      while (*n && *n != u'.' && *n != *p) ++n;
    } else if (*p == u'?') {
      ++p;
      ++n;
    } else {
      if (*p != *n) return FALSE;
      ++p;
      ++n;
    }
  }
}

// Replaces text before a separator with dots, giving up the head before the tail.
// "C:\music\old\a.wav" is tried as "C:\mu...\old\a.wav" down to "...\old\a.wav", then from
// "C:\music\...\a.wav" on. FALSE means NULL or a failed measurement, not that the text is too
// wide.
extern "C" BOOL KvCalcPathEllipsis(HDC dc, LPWSTR path, int maxWidth) {
  if (!path) return FALSE;
  auto width = [&](LPCWSTR s, int* w) {
    SIZE sz{};
    if (!GetTextExtentPoint32W(dc, s, Len(s), &sz)) return false;
    *w = sz.cx;
    return true;
  };
  int w;
  if (!width(path, &w)) return FALSE;
  if (w <= maxWidth) return TRUE;
  WCHAR copy[MAX_PATH];
  lstrcpynW(copy, path, MAX_PATH);
  int len = Len(copy);
  auto isSep = [](WCHAR c) { return c == u'\\' || c == u'/'; };
  int sep = std::min(3, len);
  while (sep < len && !isSep(copy[sep])) ++sep;
  if (sep >= len) {
    lstrcpynW(path, copy, len + 1);
    return TRUE;
  }
  WCHAR cand[MAX_PATH + 4];
  for (;;) {
    for (int k = std::max(sep - 3, 0); k >= 0; --k) {
      std::memcpy(cand, copy, k * sizeof(WCHAR));
      std::memcpy(cand + k, u"...", 3 * sizeof(WCHAR));
      // Head, dots and this limit add up to k + 3 + MAX_PATH + 1 - k, exactly the size of cand.
      lstrcpynW(cand + k + 3, copy + sep, MAX_PATH + 1 - k);
      if (!width(cand, &w)) return FALSE;
      if (w <= maxWidth) {
        // The dots replace at least three characters, so this fits the input.
        lstrcpynW(path, cand, len + 1);
        return TRUE;
      }
    }
    int next = sep + 1;
    while (next < len && !isSep(copy[next])) ++next;
    // With no separator left, the shortest candidate is used even though it is wider than asked.
    if (next >= len) {
      lstrcpynW(path, cand, len + 1);
      return TRUE;
    }
    sep = next;
  }
}
