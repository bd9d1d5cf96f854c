/*
 * Converts text between UTF-16, UTF-8 and Windows-1252, and supplies Win32-style functions for
 * string length, copying, comparison and case. The two Win32 conversion calls check their
 * arguments, build the whole result in a temporary string, and only then report its length or copy
 * it out. Every code page other than CP_UTF8 is handled as Windows-1252. Case changes and
 * case-blind comparison share two mappings that work on one UTF-16 unit at a time from fixed
 * ranges, so the locale has no effect and a string never changes length.
 */
#include "platform/unicode.h"

#include <cstring>

#include "platform/lasterror.h"

namespace {

// Windows-1252 bytes 0x80..0x9F; 0 marks the five undefined positions, which
// map to the C1 control of the same value as Windows does.
const char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char16_t AnsiToWide(unsigned char b) {
  if (b >= 0x80 && b < 0xA0) {
    char16_t c = kCp1252High[b - 0x80];
    // Byte 0x80 becomes U+20AC, while the undefined 0x81 becomes U+0081.
    return c ? c : static_cast<char16_t>(b);
  }
  return static_cast<char16_t>(b);
}

// Returns -1 where the character has no Windows-1252 byte.
int WideToAnsi(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  // The zero entries cannot match, because c is at least 0x80 by now.
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == c) return 0x80 + i;
  if (c >= 0x80 && c < 0xA0) {
    int i = c - 0x80;
    // Only undefined positions map back to themselves: U+0081 gives 0x81, but U+0080 has no byte,
    // since 0x80 already stands for U+20AC.
    if (kCp1252High[i] == 0) return c;
  }
  return -1;
}

bool IsUtf8(UINT cp) { return cp == CP_UTF8; }

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // U+20AC takes this branch and becomes E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes UTF-8; invalid sequences become U+FFFD (and set *bad).
std::u16string DecodeUtf8(const char* s, size_t n, bool* bad) {
  std::u16string out;
  // Enough for the worst case: no byte yields more than one unit, and a four-byte sequence yields
  // two.
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    char32_t cp;
    size_t len;
    if (b < 0x80) {
      cp = b;
      len = 1;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      len = 4;
    } else {
      // A continuation byte with no lead before it, or a byte from 0xF8 up, which cannot start a
      // sequence.
      if (bad) *bad = true;
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // A sequence cut off by the end of the input fails here, before the loop could read past n.
    bool ok = i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      unsigned char c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (c & 0x3F);
    }
    static const char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects values encoded in more bytes than they need, such as C0 80 for 0, as well as
    // surrogates and values above U+10FFFF.
    if (ok && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      if (bad) *bad = true;
      out.push_back(0xFFFD);
      // Skips only the lead byte, so that a valid character after a broken sequence survives: E2
      // 82 41 gives U+FFFD, U+FFFD, 'A'.
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // Splits the value into two 10-bit halves: U+1F600 leaves 0xF600, which gives D83D DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string EncodeUtf8(const char16_t* s, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair again: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // lone surrogate
    }
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace

std::string Plat_ToUtf8(std::u16string_view s) { return EncodeUtf8(s.data(), s.size()); }
std::u16string Plat_FromUtf8(std::string_view s) { return DecodeUtf8(s.data(), s.size(), nullptr); }

std::string Plat_ToAnsi(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char16_t c : s) {
    int b = WideToAnsi(c);
    // Works per UTF-16 unit, so a character stored as a surrogate pair becomes two question marks.
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
  }
  return out;
}

std::u16string Plat_FromAnsi(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (char c : s) out.push_back(AnsiToWide(static_cast<unsigned char>(c)));
  return out;
}

extern "C" UINT GetACP() { return CP_1252; }

extern "C" int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int cbSrc, LPWSTR dst, int cchDst) {
  // A null dst is accepted only with cchDst 0, the call that asks for the needed size.
  if (!src || cbSrc == 0 || cchDst < 0 || (cchDst > 0 && !dst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A negative length means a null-terminated source, and the terminator is converted and counted
  // too. With an explicit length no terminator is added to the output.
  size_t n = cbSrc < 0 ? std::strlen(src) + 1 : static_cast<size_t>(cbSrc);
  std::u16string wide;
  if (IsUtf8(codePage)) {
    bool bad = false;
    wide = DecodeUtf8(src, n, &bad);
    // Without this flag, malformed input is not an error and comes out as U+FFFD.
    if (bad && (flags & MB_ERR_INVALID_CHARS)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
  } else {
    wide = Plat_FromAnsi(std::string_view(src, n));
  }
  if (cchDst == 0) return static_cast<int>(wide.size());
  // Nothing is written when the result does not fit; there is no partial copy.
  if (wide.size() > static_cast<size_t>(cchDst)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, wide.data(), wide.size() * sizeof(WCHAR));
  return static_cast<int>(wide.size());
}

extern "C" int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR src, int cchSrc, LPSTR dst, int cbDst,
                                   LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  if (!src || cchSrc == 0 || cbDst < 0 || (cbDst > 0 && !dst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = cchSrc < 0 ? static_cast<size_t>(lstrlenW(src)) + 1 : static_cast<size_t>(cchSrc);
  std::string narrow;
  // Cleared up front, and it stays FALSE for UTF-8, where a lone surrogate turns into U+FFFD
  // without being reported here.
  if (usedDefaultChar) *usedDefaultChar = FALSE;
  if (IsUtf8(codePage)) {
    narrow = EncodeUtf8(src, n);
  } else {
    // Only the first byte of defaultChar is used.
    char def = defaultChar ? defaultChar[0] : '?';
    narrow.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      int b = WideToAnsi(src[i]);
      if (b < 0) {
        if (usedDefaultChar) *usedDefaultChar = TRUE;
        narrow.push_back(def);
      } else {
        narrow.push_back(static_cast<char>(b));
      }
    }
  }
  if (cbDst == 0) return static_cast<int>(narrow.size());
  if (narrow.size() > static_cast<size_t>(cbDst)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, narrow.data(), narrow.size());
  return static_cast<int>(narrow.size());
}

extern "C" int lstrlenW(LPCWSTR s) {
  if (!s) return 0;
  int n = 0;
  while (s[n]) ++n;
  return n;
}

extern "C" int lstrlenA(LPCSTR s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

extern "C" LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int n) {
  // With no room even for a terminator, dst is left untouched.
  if (!dst || n <= 0) return dst;
  int i = 0;
  // Copies at most n - 1 units to leave room for the terminator: n = 4 turns "hello" into "hel". A
  // null src gives an empty string.
  if (src)
    for (; i < n - 1 && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
  return dst;
}

extern "C" int lstrcmpW(LPCWSTR a, LPCWSTR b) {
  // Null compares equal to an empty string. The order is by code unit value, not by any language's
  // sorting rules.
  if (!a) a = u"";
  if (!b) b = u"";
  while (*a && *a == *b) ++a, ++b;
  return (*a < *b) ? -1 : (*a > *b) ? 1 : 0;
}

extern "C" WCHAR Plat_ToUpperW(WCHAR c) {
  if (c >= u'a' && c <= u'z') return c - 0x20;
  if (c < 0x80) return c;
  // 0xF7 is the division sign and has no upper case; 0xDF lies below the range and stays as it is.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // Latin Extended-A pairs upper/lower case on even/odd code points,
    // shifted by one in 0x139..0x148 and 0x179..0x17E.
    bool shifted = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // These have no partner under the even/odd rule and would otherwise turn into an unrelated
    // neighbour.
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    // In the shifted ranges upper case is odd, so 0x13A becomes 0x139; elsewhere it is even, so
    // 0x101 becomes 0x100.
    if (shifted) return (c & 1) ? c : c - 1;
    return (c & 1) ? c - 1 : c;
  }
  // Final sigma, 0x3C2, is left alone because 0x3A2 is not an assigned letter.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;
  return c;
}

extern "C" WCHAR Plat_ToLowerW(WCHAR c) {
  if (c >= u'A' && c <= u'Z') return c + 0x20;
  if (c < 0x80) return c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  // Must come before the Latin Extended-A block, whose even/odd rule would turn 0x178 into 0x179.
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F) {
    bool shifted = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (c == 0x130 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    if (shifted) return (c & 1) ? c + 1 : c;
    return (c & 1) ? c : c + 1;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;
  return c;
}

int Plat_CompareNoCase(LPCWSTR a, LPCWSTR b, int n) {
  if (!a) a = u"";
  if (!b) b = u"";
  // A negative n compares up to the terminator; otherwise at most n units are compared, and n = 0
  // finds the strings equal.
  for (int i = 0; n < 0 || i < n; ++i) {
    WCHAR ca = Plat_ToLowerW(a[i]);
    WCHAR cb = Plat_ToLowerW(b[i]);
    // The order follows the lower-case values, so '_' (0x5F) sorts before every ASCII letter.
    if (ca != cb) return ca < cb ? -1 : 1;
    // Both units are equal here, so one test finds the end of both strings.
    if (!ca) return 0;
  }
  return 0;
}

extern "C" int lstrcmpiW(LPCWSTR a, LPCWSTR b) { return Plat_CompareNoCase(a, b, -1); }

extern "C" DWORD CharUpperBuffW(LPWSTR s, DWORD n) {
  if (!s) return 0;
  // Handles exactly n units and does not stop at a null, so n must not exceed the buffer.
  for (DWORD i = 0; i < n; ++i) s[i] = Plat_ToUpperW(s[i]);
  return n;
}

extern "C" DWORD CharLowerBuffW(LPWSTR s, DWORD n) {
  if (!s) return 0;
  for (DWORD i = 0; i < n; ++i) s[i] = Plat_ToLowerW(s[i]);
  return n;
}

// Win32 also accepts a single character in the low word; the system's code only passes
// strings, so only the string form is kept.
extern "C" LPWSTR CharUpperW(LPWSTR s) {
  // Changes the string in place, so s must point to writable memory and not to a literal.
  if (s) CharUpperBuffW(s, static_cast<DWORD>(lstrlenW(s)));
  return s;
}

extern "C" LPWSTR CharLowerW(LPWSTR s) {
  if (s) CharLowerBuffW(s, static_cast<DWORD>(lstrlenW(s)));
  return s;
}
