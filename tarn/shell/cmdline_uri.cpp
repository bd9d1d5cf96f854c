// File URIs as desktop launchers pass them ("file:///home/me/My%20Song.trn"):
// the local path they name, percent escapes read as UTF-8.
#include <string>

#include "platform/unicode.h"
#include "shell/cmdline.h"

namespace {

constexpr WCHAR kFileScheme[] = u"file://";
constexpr int kFileSchemeChars = 7;

int HexValue(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

bool StartsWithNoCase(LPCWSTR text, LPCWSTR prefix, int chars) {
  for (int i = 0; i < chars; ++i) {
    if (!text[i]) return false;
    if (Plat_ToUpperW(text[i]) != Plat_ToUpperW(prefix[i])) return false;
  }
  return true;
}

}  // namespace

BOOL App_IsFileUri(LPCWSTR text) { return text && StartsWithNoCase(text, kFileScheme, kFileSchemeChars); }

HRESULT App_PathFromFileUri(LPCWSTR uri, LPWSTR out, int capacity) {
  if (!out || capacity <= 0) return E_INVALIDARG;
  out[0] = 0;
  if (!App_IsFileUri(uri)) return E_INVALIDARG;
  LPCWSTR rest = uri + kFileSchemeChars;
  // Only this machine's files: no host, or "localhost".
  LPCWSTR path = rest;
  while (*path && *path != u'/') ++path;
  const std::u16string host(rest, path);
  if (!host.empty() && lstrcmpiW(host.c_str(), u"localhost") != 0) return E_INVALIDARG;
  if (*path != u'/') return E_INVALIDARG;
  // Escapes are bytes of UTF-8: the text is decoded as bytes, then read back.
  const std::string encoded = Plat_ToUtf8(path);
  std::string bytes;
  for (size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c == '?' || c == '#') break;  // a query or fragment names no part of the file
    if (c != '%') {
      bytes += c;
      continue;
    }
    const int high = i + 1 < encoded.size() ? HexValue(static_cast<WCHAR>(encoded[i + 1])) : -1;
    const int low = high >= 0 && i + 2 < encoded.size() ? HexValue(static_cast<WCHAR>(encoded[i + 2])) : -1;
    // A broken escape or an escaped NUL is no path.
    if (low < 0 || (high == 0 && low == 0)) return E_INVALIDARG;
    bytes += static_cast<char>((high << 4) | low);
    i += 2;
  }
  const std::u16string wide = Plat_FromUtf8(bytes);
  if (wide.empty() || wide.size() >= static_cast<size_t>(capacity)) return E_INVALIDARG;
  lstrcpynW(out, wide.c_str(), capacity);
  return S_OK;
}
