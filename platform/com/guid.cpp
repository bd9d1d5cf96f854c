/*
 * Converts GUIDs to and from braced text and makes random ones. Formatting and parsing both walk a
 * cursor that the hex helpers take by reference, so each field starts where the last one ended.
 * Parsing and random generation build their result locally and store it only on success, leaving
 * the caller's GUID untouched on failure.
 */
#include "platform/com/guid.h"

#include <sys/random.h>

#include <cstring>

namespace {

const char16_t kHex[] = u"0123456789ABCDEF";

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Moves p only when all the digits are valid. The terminator is not a hex digit, so a text that is
// too short stops the loop there instead of being read past its end.
bool ReadHex(LPCOLESTR& p, int digits, uint32_t* out) {
  uint32_t v = 0;
  for (int i = 0; i < digits; ++i) {
    int h = HexValue(p[i]);
    if (h < 0) return false;
    v = (v << 4) | static_cast<uint32_t>(h);
  }
  p += digits;
  *out = v;
  return true;
}

void WriteHex(LPOLESTR& p, uint32_t v, int digits) {
  for (int i = digits - 1; i >= 0; --i) *p++ = kHex[(v >> (i * 4)) & 0xF];
}

}  // namespace

extern "C" int StringFromGUID2(REFGUID g, LPOLESTR out, int cchMax) {
  if (!out || cchMax < CHARS_IN_GUID) return 0;
  LPOLESTR p = out;
  *p++ = u'{';
  WriteHex(p, g.Data1, 8);
  *p++ = u'-';
  WriteHex(p, g.Data2, 4);
  *p++ = u'-';
  WriteHex(p, g.Data3, 4);
  *p++ = u'-';
  WriteHex(p, g.Data4[0], 2);
  WriteHex(p, g.Data4[1], 2);
  *p++ = u'-';
  for (int i = 2; i < 8; ++i) WriteHex(p, g.Data4[i], 2);
  *p++ = u'}';
  *p = 0;
  return CHARS_IN_GUID;
}

extern "C" HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID out) {
  if (!text || !out) return E_INVALIDARG;
  LPCOLESTR p = text;
  GUID g{};
  uint32_t v;
  if (*p++ != u'{') return E_INVALIDARG;
  if (!ReadHex(p, 8, &v)) return E_INVALIDARG;
  g.Data1 = v;
  if (*p++ != u'-' || !ReadHex(p, 4, &v)) return E_INVALIDARG;
  g.Data2 = static_cast<WORD>(v);
  if (*p++ != u'-' || !ReadHex(p, 4, &v)) return E_INVALIDARG;
  g.Data3 = static_cast<WORD>(v);
  if (*p++ != u'-') return E_INVALIDARG;
  for (int i = 0; i < 8; ++i) {
    // The last dash falls after the second byte of Data4, which splits its eight bytes 2 and 6.
    if (i == 2 && *p++ != u'-') return E_INVALIDARG;
    if (!ReadHex(p, 2, &v)) return E_INVALIDARG;
    g.Data4[i] = static_cast<BYTE>(v);
  }
  if (*p++ != u'}' || *p != 0) return E_INVALIDARG;
  *out = g;
  return S_OK;
}

extern "C" HRESULT IIDFromString(LPCOLESTR text, LPIID out) { return CLSIDFromString(text, out); }

extern "C" HRESULT CoCreateGuid(GUID* out) {
  if (!out) return E_INVALIDARG;
  BYTE raw[16];
  size_t got = 0;
  while (got < sizeof raw) {
    // getrandom may deliver fewer bytes than asked, so the loop continues behind those already
    // received.
    ssize_t n = getrandom(raw + got, sizeof raw - got, 0);
    if (n <= 0) return E_FAIL;
    got += static_cast<size_t>(n);
  }
  // Data3 is copied from raw[6] and raw[7], and on a little-endian machine raw[7] is its high
  // byte: 0xAB becomes 0x4B, so the third text group starts with 4.
  raw[7] = static_cast<BYTE>((raw[7] & 0x0F) | 0x40);  // version 4
  raw[8] = static_cast<BYTE>((raw[8] & 0x3F) | 0x80);  // variant 1
  std::memcpy(&out->Data1, raw, 4);
  std::memcpy(&out->Data2, raw + 4, 2);
  std::memcpy(&out->Data3, raw + 6, 2);
  std::memcpy(out->Data4, raw + 8, 8);
  return S_OK;
}
