// Texts shortened with "..." to fit a width in pixels.
#include <string>

#include "platform/gdi.h"
#include "platform/unicode.h"
#include "tarnk/core/text/messagebox.h"

namespace {

constexpr WCHAR kDots[] = u"...";

bool Width(HDC dc, const WCHAR* text, int length, int* width) {
  SIZE s{};
  if (!GetTextExtentPoint32W(dc, text, length, &s)) return false;
  *width = s.cx;
  return true;
}

// Keeps as much of the text as fits beside "...", cutting at the end (or
// the start); at least one character of the text must stay.
BOOL Shorten(HDC dc, LPWSTR text, int size, int maxWidth, bool fromEnd) {
  if (!dc || !text || size <= 0) return FALSE;
  maxWidth -= 2;
  std::u16string work(text);
  int whole = 0, dots = 0;
  if (!Width(dc, work.c_str(), static_cast<int>(work.size()), &whole)) return FALSE;
  if (whole <= maxWidth) return TRUE;
  if (!Width(dc, kDots, 3, &dots)) return FALSE;
  for (int keep = static_cast<int>(work.size()) - 1; keep >= 1; --keep) {
    if (keep + 3 + 1 > size) continue;
    const WCHAR* part = fromEnd ? work.c_str() + work.size() - keep : work.c_str();
    int width = 0;
    if (!Width(dc, part, keep, &width)) return FALSE;
    if (width + dots > maxWidth) continue;
    std::u16string shortened = fromEnd ? kDots + std::u16string(part, keep) : std::u16string(part, keep) + kDots;
    lstrcpynW(text, shortened.c_str(), size);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

extern "C" BOOL KvCalcStringEllipsis(HDC dc, LPWSTR text, int size, int maxWidth) {
  return Shorten(dc, text, size, maxWidth, false);
}

extern "C" BOOL KvCalcStringEllipsisFromEnd(HDC dc, LPWSTR text, int size, int maxWidth) {
  return Shorten(dc, text, size, maxWidth, true);
}
