// The variants' time scale is the event area's: one piece of arithmetic,
// kept in trackview_time.cpp.
#include "trackview/variantview.h"

#include <algorithm>

#include "platform/gdi.h"
#include "platform/win32.h"
#include "trackview/trackview.h"

LONGLONG VariantView_XToTime(const tKVTRACKVIEW* view, int x) { return TrackView_TimeAtX(view, x); }

int VariantView_TimeToX(const tKVTRACKVIEW* view, LONGLONG time) { return TrackView_XAtTime(view, time); }

LONGLONG VariantView_TicksToPixels(const tKVTRACKVIEW* view, LONGLONG span) {
  return TrackView_TicksToPixels(view, span);
}

void View_InvalidateItemRect(tKVTRACKVIEW* view, int item) {
  if (!view || !view->window || item < 0 || item >= KVTV_PANES) return;
  InvalidateRect(view->window, &view->panes[item]->rect, FALSE);
}

void TrackView_CenterSelection(tKVTRACKVIEW* view) {
  if (!view || view->visibleLength <= 0) return;
  const LONGLONG lo = std::min(view->cursor, view->cursor + view->selection);
  const LONGLONG span = view->selection < 0 ? -view->selection : view->selection;
  const LONGLONG start = std::max<LONGLONG>(0, lo + span / 2 - view->visibleLength / 2);
  TrackView_SetVisibleRange(view, start, view->visibleLength, KVTVR_PROGRAMMATIC);
}

void View_HatchPastEnd(tKVTRACKVIEW* view, HDC dc, const RECT* area, LONGLONG end) {
  if (!view || !dc || !area) return;
  const int x = view->visibleLength > 0 ? std::min<int>(TrackView_XAtTime(view, end), area->right) : area->left;
  if (x + 1 >= area->right) return;
  const COLORREF face = GetSysColor(COLOR_BTNFACE), shadow = GetSysColor(COLOR_BTNSHADOW);
  const COLORREF mean = RGB((GetRValue(face) + GetRValue(shadow) + 1) / 2, (GetGValue(face) + GetGValue(shadow) + 1) / 2,
                            (GetBValue(face) + GetBValue(shadow) + 1) / 2);
  RECT rest{std::max<LONG>(x, area->left), area->top, area->right, area->bottom};
  HBRUSH back = CreateSolidBrush(mean);
  FillRect(dc, &rest, back);
  DeleteObject(back);
  HBRUSH hatch = CreateHatchBrush(HS_BDIAGONAL, RGB(0x80, 0x80, 0x80));
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  FillRect(dc, &rest, hatch);
  SetBkMode(dc, oldMode);
  DeleteObject(hatch);
}
