#include "shell/uidraw.h"

#include <algorithm>

#include "platform/gdi.h"
#include "platform/unicode.h"
#include "tarnk/core/ui/uifont.h"

namespace {
constexpr int kUiDrawLabelFont = 104;
constexpr int kUiDrawSmallLabelFont = 110;

void UiDraw_Fill(HDC dc, int left, int top, int right, int bottom) {
  if (right <= left || bottom <= top) return;
  RECT r{left, top, right, bottom};
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
}
}  // namespace

void UI_DrawFrameRect(HDC dc, const RECT* rect, int side, int band, DWORD rop) {
  const int w = rect->right - rect->left, h = rect->bottom - rect->top;
  if (w <= 0 || h <= 0) return;
  if (2 * side >= w || 2 * band >= h) {
    PatBlt(dc, rect->left, rect->top, w, h, rop);
    return;
  }
  PatBlt(dc, rect->left, rect->top, w, band, rop);
  PatBlt(dc, rect->left, rect->bottom - band, w, band, rop);
  PatBlt(dc, rect->left, rect->top + band, side, h - 2 * band, rop);
  PatBlt(dc, rect->right - side, rect->top + band, side, h - 2 * band, rop);
}

void UI_FillBands(HDC dc, const RECT* outer, const RECT* inner) {
  // The inner rectangle is cut to the outer one first: bands never reach
  // outside it.
  const int top = std::clamp(inner->top, outer->top, outer->bottom);
  const int bottom = std::clamp(inner->bottom, top, outer->bottom);
  const int left = std::clamp(inner->left, outer->left, outer->right);
  const int right = std::clamp(inner->right, left, outer->right);
  UiDraw_Fill(dc, outer->left, outer->top, outer->right, top);
  UiDraw_Fill(dc, outer->left, bottom, outer->right, outer->bottom);
  UiDraw_Fill(dc, outer->left, top, left, bottom);
  UiDraw_Fill(dc, right, top, outer->right, bottom);
}

void UI_DrawCenteredText(HDC dc, LPCWSTR text, const RECT* rect) {
  const int length = text ? lstrlenW(text) : 0;
  HGDIOBJ old = SelectObject(dc, KvGetUIFont(kUiDrawLabelFont));
  SIZE size{};
  GetTextExtentPoint32W(dc, text ? text : u"", length, &size);
  if (size.cx > rect->right - rect->left - 2) {
    SelectObject(dc, KvGetUIFont(kUiDrawSmallLabelFont));
    GetTextExtentPoint32W(dc, text ? text : u"", length, &size);
  }
  const UINT oldAlign = SetTextAlign(dc, TA_LEFT | TA_TOP);
  const int x = rect->left + (rect->right - rect->left - size.cx) / 2;
  const int y = rect->top + (rect->bottom - rect->top - size.cy) / 2;
  ExtTextOutW(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, rect, text ? text : u"", static_cast<UINT>(length), nullptr);
  SetTextAlign(dc, oldAlign);
  SelectObject(dc, old);
}
