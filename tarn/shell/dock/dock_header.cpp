// Header bars of docked views.
#include "shell/dock/dock_header.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/gdi.h"
#include "platform/window/combobox.h"
#include "shell/appstate.h"
#include "tarnk/core/ui/toolbar.h"
#include "tarnk/core/ui/uicolour.h"
#include "tarnk/core/ui/uifont.h"

namespace {

constexpr int kTitleFont = 104;    // bold UI font
constexpr int kSpacingFont = 146;  // its half character separates icon and text
constexpr int kMessageFont = 145;
constexpr int kMessageColour = 18;
constexpr int kMinBar = 26;

// Measured once and kept. The floor of 1 keeps a result from being 0, which stands for not yet
// measured.
int ComboHeight() {
  static int height = 0;
  if (height) return height;
  HWND combo = CreateWindowExW(0, u"ComboBox", nullptr, WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 100, 200, nullptr, nullptr,
                               App_State().instance, nullptr);
  RECT r{};
  if (combo) {
    GetWindowRect(combo, &r);
    DestroyWindow(combo);
  }
  height = std::max<int>(1, r.bottom - r.top);
  return height;
}

int HalfChar() {
  int half = 3;
  if (HDC dc = GetDC(nullptr)) {
    HGDIOBJ old = SelectObject(dc, KvGetUIFont(kSpacingFont));
    TEXTMETRICW tm{};
    if (GetTextMetricsW(dc, &tm)) half = std::max<int>(1, tm.tmAveCharWidth / 2);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
  }
  return half;
}

}  // namespace

// With style 0, width 300, comboHeight 21, halfChar 3, toolbarWidth 80 and flush off, the bar is
// 27 high, the icon spans x 2 to 36 and y 4 to 22, and the text runs from 39 to 220, where the
// toolbar begins.
tKVDOCKHEADER Dock_HeaderGeometry(DWORD style, int width, int comboHeight, BOOL flush, int halfChar,
                                  int toolbarWidth) {
  tKVDOCKHEADER h{};
  int iconW = 34, iconH = 18;
  // Large wins when both size flags are set; small narrows the icon from 34 to 22 and leaves the
  // bar height alone.
  if (style & KVDOCK_HEADER_LARGE) iconH = 27;
  else if (style & KVDOCK_HEADER_SMALL) iconW = 22;
  const int barH = (style & KVDOCK_HEADER_LARGE) ? iconH + 6 : std::max(kMinBar, comboHeight + 6);
  h.bar = RECT{0, 0, width, barH};
  const int iconLeft = flush ? 0 : 2;
  const int iconTop = (barH - iconH) / 2;
  h.icon = RECT{iconLeft, iconTop, iconLeft + iconW, iconTop + iconH};
  // The icon rectangle is filled in even without an icon, so painting has to test the flag itself.
  const int textLeft = (style & KVDOCK_HEADER_NOICON) ? iconLeft : h.icon.right + halfChar;
  const int toolLeft = std::max(0, width - std::max(0, toolbarWidth));
  h.toolbar = RECT{toolLeft, 0, width, barH};
  // A toolbar wider than the bar puts toolLeft at 0; the text then gets an empty rectangle, not
  // one whose right edge lies before its left.
  h.text = RECT{textLeft, 0, std::max(textLeft, toolLeft), barH};
  return h;
}

tKVDOCKHEADER Dock_HeaderLayout(tKVDOCKWND* dock, DWORD style, int width, HWND toolbar) {
  const bool flush = dock && (dock->group || (dock->state & KVDOCK_STATE_TORN));
  int toolbarWidth = 0;
  SIZE size{};
  // The toolbar takes no room in the bar when KVDOCK_TOOLBAR is set for the window or when its
  // size cannot be read.
  if (toolbar && !(dock && (dock->state & KVDOCK_TOOLBAR)) && KvGetToolbarSize(toolbar, &size)) toolbarWidth = size.cx;
  return Dock_HeaderGeometry(style, width, ComboHeight(), flush, HalfChar(), toolbarWidth);
}

// Builds the text and picks the font just as Dock_PaintHeader does, so a change to either must be
// made in both. An empty subtitle adds no colon.
int Dock_HeaderTextWidth(HDC dc, LPCWSTR title, LPCWSTR subtitle) {
  HGDIOBJ old = SelectObject(dc, KvGetUIFont(kTitleFont));
  std::u16string text = title ? title : u"";
  if (subtitle && *subtitle) text += std::u16string(u": ") + subtitle;
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  return size.cx;
}

void Dock_PaintHeader(tKVDOCKWND* dock, HDC dc, DWORD style, int width, HWND toolbar, HICON icon, LPCWSTR title,
                      LPCWSTR subtitle) {
  tKVDOCKHEADER h = Dock_HeaderLayout(dock, style, width, toolbar);
  FillRect(dc, &h.bar, GetSysColorBrush(COLOR_BTNFACE));
  if (icon && !(style & KVDOCK_HEADER_NOICON)) {
    // The icon is drawn at 16 pixels at most: in a 34 by 18 rectangle it sits 9 pixels in and 1
    // down.
    const int side = std::min(h.icon.bottom - h.icon.top, 16);
    DrawIconEx(dc, h.icon.left + (h.icon.right - h.icon.left - side) / 2, h.icon.top + (h.icon.bottom - h.icon.top - side) / 2,
               icon, side, side, 0, nullptr, DI_NORMAL);
  }
  std::u16string text = title ? title : u"";
  if (subtitle && *subtitle) text += std::u16string(u": ") + subtitle;
  HGDIOBJ old = SelectObject(dc, KvGetUIFont(kTitleFont));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &h.text,
            DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
  SelectObject(dc, old);
}

void Dock_PaintCenteredMessage(HDC dc, const RECT* area, LPCWSTR text) {
  if (!text) return;
  RECT r = *area;
  HGDIOBJ old = SelectObject(dc, KvGetUIFont(kMessageFont));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, KvGetUIColor(kMessageColour));
  DrawTextW(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  // The dc gets its font back but keeps the transparent background mode and the text colour set
  // here.
  SelectObject(dc, old);
}
