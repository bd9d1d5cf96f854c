// CKvString formatting, string resources, number and code-page conversion,
// fitting to a width, accelerator key names and the token scan.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwctype>

#include "platform/unicode.h"
#include "platform/window/input.h"
#include "shell/kvstring.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/uifont.h"

namespace {

// Where formatting starts when the caller gives no hint, and the most it
// grows to (a formatted text past this is cut).
constexpr int kKvStringFormatStart = 256;
constexpr int kKvStringFormatLimit = 1 << 24;
constexpr int kKvStringLoadRoom = 256;
constexpr int kKvStringAnsiRoom = 1024;
constexpr int kKvStringKeyNameRoom = 260;
constexpr BYTE kKvStringExtendedKey = 0x40;

int KvStringFormatWidth(HFONT font, LPCWSTR text, int length) {
  if (length <= 0) return 0;
  SIZE size{};
  KvGetTextExtent(font, text, length, &size);
  return size.cx;
}

}  // namespace

// The formatter writes within the buffer it is given and says how much it
// wrote, so a result that filled the buffer may have been cut: the buffer
// doubles until the text ends short of it. The caller's hint is only where
// this starts.
void CKvString::FormatV(int lengthHint, LPCWSTR format, va_list args) {
  if (!format || !*format) {
    Clear();
    return;
  }
  // A hint is where formatting starts, never more than the limit.
  int room = lengthHint > 0 ? std::min(lengthHint, kKvStringFormatLimit) : kKvStringFormatStart;
  for (;;) {
    LPWSTR buffer = GetWritableBuffer(room);
    if (Capacity() < room) return;  // out of memory: the text stays as it was
    va_list pass;
    va_copy(pass, args);
    const int written = KvVPrintF(buffer, room + 1, format, pass);
    va_end(pass);
    if (written < room || room >= kKvStringFormatLimit) {
      ReleaseWritableBuffer(written);
      break;
    }
    room *= 2;
  }
  ShrinkToFit();
}

void CKvString::Format(int lengthHint, LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(lengthHint, format, args);
  va_end(args);
}

void CKvString::FormatResource(int lengthHint, HKVLANG lang, UINT id, ...) {
  CKvString format;
  format.LoadText(lang, id);
  va_list args;
  va_start(args, id);
  FormatV(lengthHint, format, args);
  va_end(args);
}

BOOL CKvString::LoadText(HKVLANG lang, UINT id) {
  WCHAR local[kKvStringLoadRoom];
  local[0] = 0;
  const int length = KvLoadString(lang, id, local, kKvStringLoadRoom);
  if (length != kKvStringLoadRoom - 1 && length != kKvStringLoadRoom) {
    *this = local;
    return Length() > 0;
  }
  // The text may be longer than the local buffer: grow until it ends short.
  int size = kKvStringLoadRoom;
  int loaded = 0;
  do {
    LPWSTR buffer = GetWritableBuffer(size + 255);
    size += 256;
    if (Capacity() < size - 1) break;
    loaded = KvLoadString(lang, id, buffer, size);
  } while (size - loaded <= 1);
  ReleaseWritableBuffer(-1);
  return Length() > 0;
}

BOOL CKvString::ToFloat(float* out) const {
  if (SpanOf(u" 0123456789").Length() == 0) return FALSE;
  char ansi[kKvStringAnsiRoom];
  WideToAnsi(ansi, m_chars, kKvStringAnsiRoom);
  if (out) *out = std::strtof(ansi, nullptr);
  return TRUE;
}

BOOL CKvString::ToLong(LONG* out) const {
  if (SpanOf(u" 0123456789").Length() == 0) return FALSE;
  char ansi[kKvStringAnsiRoom];
  WideToAnsi(ansi, m_chars, kKvStringAnsiRoom);
  if (out) *out = static_cast<LONG>(std::strtol(ansi, nullptr, 10));
  return TRUE;
}

int CKvString::WideToAnsi(LPSTR dst, LPCWSTR src, int size) {
  if (dst && size == 0) return 0;
  if (!src) return 0;
  const int n = WideCharToMultiByte(CP_ACP, 0, src, -1, dst, size, nullptr, nullptr);
  if (n > 0 && dst) dst[n - 1] = 0;
  if (n == 0 && dst && size > 0) {
    // Too small: the conversion is cut at the buffer's end.
    WideCharToMultiByte(CP_ACP, 0, src, size - 1, dst, size - 1, nullptr, nullptr);
    dst[size - 1] = 0;
  }
  return n;
}

int CKvString::AnsiToWide(LPWSTR dst, LPCSTR src, int size) {
  if (dst && size == 0) return 0;
  if (!src) return 0;
  const int n = MultiByteToWideChar(CP_ACP, 0, src, -1, dst, size);
  if (n > 0 && dst) dst[n - 1] = 0;
  if (n == 0 && dst && size > 0) dst[0] = 0;
  return n;
}

LPSTR CKvString::WideToAnsiPtr(LPSTR dst, LPCWSTR src, int size) {
  if (!src) return nullptr;
  if (dst && size > 0) dst[0] = 0;
  WideToAnsi(dst, src, size);
  return dst;
}

LPWSTR CKvString::AnsiToWidePtr(LPWSTR dst, LPCSTR src, int size) {
  if (!src) return nullptr;
  if (dst && size > 0) dst[0] = 0;
  AnsiToWide(dst, src, size);
  return dst;
}

int CKvString::FitToWidth(int width, HFONT font, LPCWSTR ellipsis) {
  if (!ellipsis) ellipsis = u"";
  if (KvStringFormatWidth(font, m_chars, Length()) <= width) return 0;
  const int available = width - KvStringFormatWidth(font, ellipsis, lstrlenW(ellipsis));
  if (available < 0) {
    Clear();
    return 1;
  }
  const CKvString work(*this);
  // Bisection over prefix lengths: `low` always fits.
  int low = 0, high = work.Length();
  while (high - low > 0) {
    if (KvStringFormatWidth(font, work.m_chars, high) > available) {
      high = low + (high - low) / 2;
    } else {
      const int oldLow = low;
      low = high;
      high += (high - oldLow + 1) / 2;
      if (high > work.Length()) high = work.Length();
      if (low == work.Length()) break;
    }
  }
  *this = work.Left(low) + ellipsis;
  return 1;
}

int CKvString::FitToWidthDots(int width, HFONT font) { return FitToWidth(width, font, u"..."); }

UINT CKvString::ScanCodeOf(UINT virtualKey) {
  const UINT scan = MapVirtualKeyW(virtualKey, 0);
  return scan ? scan : virtualKey;
}

LPARAM CKvString::KeyNameParam(UINT virtualKey, BOOL extended) {
  return static_cast<LPARAM>(((ScanCodeOf(virtualKey) & 0xFF) | (extended ? 0x100u : 0u)) << 16);
}

void CKvString::AcceleratorName(const ACCEL& entry) {
  Clear();
  WCHAR name[kKvStringKeyNameRoom];
  const struct {
    BYTE flag;
    UINT key;
  } modifiers[] = {{FCONTROL, VK_CONTROL}, {FSHIFT, VK_SHIFT}, {FALT, VK_MENU}};
  for (const auto& m : modifiers) {
    if (!(entry.fVirt & m.flag)) continue;
    name[0] = 0;
    GetKeyNameTextW(static_cast<LONG>(KeyNameParam(m.key, FALSE)), name, kKvStringKeyNameRoom);
    Append(name);
    Append(u'+');
  }
  if (entry.fVirt & FVIRTKEY) {
    name[0] = 0;
    GetKeyNameTextW(static_cast<LONG>(KeyNameParam(entry.key, (entry.fVirt & kKvStringExtendedKey) != 0)), name,
                    kKvStringKeyNameRoom);
    Append(name);
  } else {
    Append(static_cast<WCHAR>(std::towupper(entry.key)));
  }
}

BOOL CKvString::NextToken(int* start, int* end) const {
  if (!start || !end) return FALSE;
  int s = *start < 0 ? 0 : *start;
  while (s < Length() && std::iswspace(m_chars[s])) ++s;
  int e = s, quotes = 0, depth = 0;
  for (; e < Length(); ++e) {
    const WCHAR c = m_chars[e];
    if (c == u'"') ++quotes;
    if (quotes % 2 == 0) {
      if (c == u'(') ++depth;
      if (c == u')') --depth;
      if (c == u' ' && depth == 0) break;
    }
  }
  *start = s;
  *end = e;
  return e > s;
}
