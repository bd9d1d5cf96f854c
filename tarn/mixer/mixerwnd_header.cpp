// The mixer's header: a bar across the top with the window's caption on the
// left and the project's sample format on the right (the short form when
// the long one does not fit).
#include <algorithm>

#include "mixer/mixerwnd_internal.h"
#include "platform/gdi.h"
#include "platform/unicode.h"
#include "shell/strings.h"
#include "tarnk/core/ui/uifont.h"

namespace {

// Places and paints the bar above the strips through the callbacks in g_kvMixerHeaderOps.
// Mwh_Layout takes the bar's height off the area and stores the toolbar's left edge, which
// Mwh_Paint then uses as the limit for its text.
constexpr int kMwhFont = 100;
constexpr UINT kMwhCaption = 1202;  // "Mixer"
constexpr LONG kMwhPad = 4;

void Mwh_Layout(tKVVIEWELEMENT* e, RECT* area) {
  MwView* v = Mw_View();
  const LONG wanted = std::max<LONG>(Mw_HeaderHeight(), Mw_ToolbarHeight(v));
  // The taller of text and toolbar wins, within the area left: 22 and 26 give 26, but only 10 if
  // the area is 10 high. Moving area->top down leaves the rest to later elements.
  const LONG height = std::min<LONG>(wanted, area->bottom - area->top);
  e->rect = RECT{area->left, area->top, area->right, area->top + height};
  e->width = area->right - area->left;
  e->height = height;
  area->top += height;
  if (v) v->toolbarLeft = Mw_LayoutToolbar(v, e->rect);
}

DWORD Mwh_HitTest(tKVVIEWELEMENT*, int, int, LPWSTR, int) { return 1; }

void Mwh_Paint(tKVVIEWELEMENT* e, HDC dc, const RECT*) {
  MwView* v = Mw_View();
  RECT r = e->rect;
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  DrawEdge(dc, &r, BDR_RAISEDINNER, BF_BOTTOM);
  HGDIOBJ old = SelectObject(dc, KvGetUIFont(kMwhFont));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  const LONG right = v && v->toolbarWrapper ? std::min<LONG>(r.right, v->toolbarLeft) : r.right;
  RECT text{r.left + kMwhPad, r.top, right - kMwhPad, r.bottom - 1};
  const UINT flags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
  SIZE caption{};
  LPCWSTR name = App_String(kMwhCaption);
  GetTextExtentPoint32W(dc, name, lstrlenW(name), &caption);
  DrawTextW(dc, name, -1, &text, flags | DT_LEFT);
  if (v) {
    SIZE format{};
    GetTextExtentPoint32W(dc, v->formatLong, lstrlenW(v->formatLong), &format);
    // The text rectangle already excludes the outer padding. A caption of 40 and a long format of
    // 150 need 202 pixels; at 201 the short form is drawn.
    const bool fits = format.cx + caption.cx + 3 * kMwhPad <= text.right - text.left;
    DrawTextW(dc, fits ? v->formatLong : v->formatShort, -1, &text, flags | DT_RIGHT);
  }
  SelectObject(dc, old);
}

}  // namespace

const tKVELEMENTOPS g_kvMixerHeaderOps = {
    nullptr, Mwh_Layout, Mwh_HitTest, nullptr, nullptr, nullptr, Mwh_Paint, nullptr, nullptr, nullptr, nullptr, nullptr,
};

LONG Mw_HeaderHeight() { return Mw_FontHeight(kMwhFont) + 6; }
