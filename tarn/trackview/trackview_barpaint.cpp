// The marker bars' input and paint: the raised edge over the skin's face
// (scrolling with the timeline), the selection band, the overlays, each
// marker's flag image with its number and label (cut at the next flag),
// regions with their end images, the "Downbeat" box and the loop band. The
// paint stores what the bars' hit test reads back (painted x, label width,
// the loop's painted ends).
#include <algorithm>
#include <cstdlib>

#include "project/project.h"
#include "shell/appskin.h"
#include "tarnk/skins/skindraw.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/uicolour.h"
#include "tarnk/core/ui/uifont.h"
#include "tracks/listadapter.h"
#include "tracks/marker.h"
#include "tracks/tempomap.h"
#include "trackview/markerbar.h"
#include "trackview/markerdrag.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"

namespace {

constexpr int kTvBarPaintFont = 110;
constexpr DWORD kTvBarPaintNumbered = 0x400;
constexpr DWORD kTvBarPaintLoopBand = 0x40;
constexpr DWORD kTvBarPaintRegionBand = 0x80;
constexpr int kTvBarPaintLoopColour = 151;
// The "Downbeat" box, in the loop's colour.
constexpr int kTvBarPaintDownbeatColour = kTvBarPaintLoopColour;
// The loop band's colour while loop playback is off.
constexpr int kTvBarPaintLoopOffColour = 16;
constexpr int kTvBarPaintLoopBandHeight = 8;
constexpr int kTvBarPaintLoopGlyph = 8;
constexpr int kTvBarPaintLoopTick = 17;
constexpr DWORD kTvBarPaintSelection = 0x1;
constexpr DWORD kTvBarPaintDownbeat = 0x100;
constexpr int kTvBarPaintLabelChars = 1024;
// The marker list kinds of the time marker, command and CD track bars.
constexpr int kTvBarPaintTimeKind = 2;
constexpr int kTvBarPaintCommandKind = 3;
constexpr int kTvBarPaintCdKind = 5;
constexpr DWORD kTvBarPaintInvalidateBars = 1023;
// Pane flag: plain clicks select time (the marker bar of the main view).
constexpr DWORD kTvBarPaintHandsClicksOn = 0x10;
// The event area's tools whose loop-band double click selects the loop.
constexpr int kTvBarPaintEnvelopeTool = 3;
constexpr int kTvBarPaintTimeSelectionTool = 5;

int TvBarPaint_Index(const tKVTVPANE* pane) { return static_cast<int>(pane->id >> 16); }

void TvBarPaint_Fill(HDC dc, const RECT& r, COLORREF colour) {
  const COLORREF old = SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

LONGLONG TvBarPaint_Ticks(const tKVTRACKVIEW* view, const _kvtarnmarker* m) {
  if (!(m->flags & KVMARKER_ABSOLUTETIME) || !view->project) return m->position;
  return TempoMapTimeToTicks(Project_GetTempoMap(view->project), m->position);
}

// The marker size follows the UI font.
SIZE TvBarPaint_MarkerSize() {
  const SIZE* font = KvGetUIFontSize(kTvBarPaintFont);
  const int h = font ? font->cy : 10;
  return SIZE{std::max(12, h + 2), std::max(12, h + 4)};
}

void TvBarPaint_EnsureStrip(tKVTRACKVIEW* view, int index, HDC dc) {
  tKVMASKBMP* strip = &view->markerStrips[index];
  view->markerSize = TvBarPaint_MarkerSize();
  if (strip->image && strip->height == 2 * view->markerSize.cy) return;
  tKVLISTADAPTER* source = TrackView_GetPaneTimeScale(view, index);
  const COLORREF normal = KvGetUIColor(source ? static_cast<int>(source->kind) : 130);
  const COLORREF colours[2] = {normal, RGB(GetRValue(normal) / 2, GetGValue(normal) / 2, GetBValue(normal) / 2)};
  TrackView_BuildMarkerStrip(view, dc, strip, view->markerSize, colours, 2, 0);
}

// A marker's label: its name; on the command bar an unnamed marker's
// command as "<parameter>: <comment>", as its tip shows it; on the CD track
// bar "Track <number>" counted from 1 in list order, with " - " and the name
// when it has one.
int TvBarPaint_LabelText(tKVTRACKVIEW* view, int index, LONG i, const _kvtarnmarker* m, LPWSTR out) {
  int n = 0;
  const int kind = TrackView_BarListKind(view, index);
  if (kind == kTvBarPaintCdKind) {
    n = KvPrintF(out, kTvBarPaintLabelChars, m->name[0] ? u"Track %d - %s" : u"Track %d", static_cast<int>(i + 1),
                 m->name);
  } else if (kind == kTvBarPaintCommandKind && !m->name[0]) {
    WCHAR parameter[kTvBarPaintLabelChars], comment[kTvBarPaintLabelChars];
    MarkerText_Split(parameter, kTvBarPaintLabelChars, comment, kTvBarPaintLabelChars, Marker_GetCommandText(m));
    if (parameter[0] || comment[0]) n = KvPrintF(out, kTvBarPaintLabelChars, u"%s: %s", parameter, comment);
  } else {
    for (; n < kTvBarPaintLabelChars - 1 && m->name[n]; ++n) out[n] = m->name[n];
  }
  n = std::clamp(n, 0, kTvBarPaintLabelChars - 1);
  out[n] = 0;
  return n;
}

// The top of the label row: below the region strip when the view shows it.
int TvBarPaint_LabelTop(const tKVTRACKVIEW* view, const tKVTVPANE* pane) {
  return pane->rect.top + 1 + ((pane->flags & kTvBarPaintRegionBand) && view->showRegionBand ? 8 : 0);
}

void TvBarPaint_Markers(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT& area) {
  const int index = TvBarPaint_Index(pane);
  tKVLIST* list = TrackView_CallPaneTimeScale(view, index);
  if (!list) return;
  TvBarPaint_EnsureStrip(view, index, dc);
  const tKVMASKBMP* strip = &view->markerStrips[index];
  const int limit = (pane->flags & kTvBarPaintNumbered) ? 100 : 0;
  const int w = view->markerSize.cx;
  const int y = TvBarPaint_LabelTop(view, pane);
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const COLORREF oldText = SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  HGDIOBJ oldFont = SelectObject(dc, KvGetUIFont(kTvBarPaintFont));
  const auto item = [list](LONG i) { return static_cast<_kvtarnmarker**>(list->items)[i]; };
  for (LONG i = 0; i < list->count; ++i) {
    _kvtarnmarker* m = item(i);
    const LONGLONG ticks = TvBarPaint_Ticks(view, m);
    const int x = TrackView_XAtTime(view, ticks);
    m->view[0] = static_cast<DWORD>(x);
    m->view[2] = m == view->dragMarker ? KVTVMP_HIGHLIGHT : 0;
    TrackView_PaintMarkerImage(y, dc, strip, m, limit, &area);
    if (m->flags & KVMARKER_REGION)
      TrackView_PaintRegionEndImage(strip, dc, m, limit, y, TrackView_XAtTime(view, ticks + m->length) - 1, &area);
  }
  // Each label 2 pixels right of its flag, cut where the next marker's flag
  // starts and at the pane's right edge, so that no name covers a flag.
  WCHAR label[kTvBarPaintLabelChars];
  const bool centred = TrackView_BarListKind(view, index) == kTvBarPaintTimeKind;
  for (LONG i = 0; i < list->count; ++i) {
    _kvtarnmarker* m = item(i);
    const int n = TvBarPaint_LabelText(view, index, i, m, label);
    const int x = static_cast<int>(static_cast<LONG>(m->view[0]));
    const int left = x + w + 2;
    int right = pane->rect.right;
    if (i + 1 < list->count) right = std::min(right, static_cast<int>(static_cast<LONG>(item(i + 1)->view[0])));
    SIZE extent{};
    if (n) GetTextExtentPoint32W(dc, label, n, &extent);
    const int width = n ? std::max(0, std::min<int>(extent.cx + 2, right - left)) : 0;
    m->view[1] = static_cast<DWORD>(n ? w + 2 + width : 0);
    // The time marker bar's labels stand in its middle, the others' in the label row.
    const int top = centred ? pane->rect.top + (pane->rect.bottom - pane->rect.top - extent.cy) / 2 : y;
    RECT box{left, top, left + width, top + std::max<int>(extent.cy, 1)};
    if (width > 0 && IntersectRect(&box, &box, &area))
      ExtTextOutW(dc, left, top, ETO_CLIPPED, &box, label, static_cast<UINT>(n), nullptr);
  }
  SelectObject(dc, oldFont);
  SetTextColor(dc, oldText);
  SetBkMode(dc, oldMode);
}

// The loop band's end glyphs: a wedge over the band's height, its flat side
// on the loop's edge, narrowing into the band.
void TvBarPaint_LoopGlyph(HDC dc, int edge, int width, bool start, int top, int bottom, COLORREF colour,
                          const RECT& area) {
  const int height = bottom - top;
  for (int i = 0; i < width; ++i) {
    const int inset = height * i / (2 * width);
    const int x = start ? edge + i : edge - i;
    RECT column{std::max<LONG>(area.left, x), top + inset, std::min<LONG>(area.right, x + 1), bottom - inset};
    if (column.right > column.left && column.bottom > column.top) TvBarPaint_Fill(dc, column, colour);
  }
}

COLORREF TvBarPaint_Darker(COLORREF c) { return RGB(GetRValue(c) / 2, GetGValue(c) / 2, GetBValue(c) / 2); }

void TvBarPaint_LoopBand(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT& area, int labelTop) {
  view->loopStartX = TrackView_XAtTime(view, view->loopStart);
  view->loopEndX = TrackView_XAtTime(view, view->loopStart + view->loopLength);
  if (view->visibleLength == 0 || view->loopEndX < view->loopStartX) return;
  // The band is there with loop playback off too, in a quieter colour.
  const COLORREF colour = KvGetUIColor((view->state & KVTVS_LOOP) ? kTvBarPaintLoopColour : kTvBarPaintLoopOffColour);
  const COLORREF glyph = TvBarPaint_Darker(colour);
  const int bottom = pane->rect.bottom - 1;
  const int top = std::min(bottom, std::max(labelTop, bottom - kTvBarPaintLoopBandHeight));
  if (bottom <= top) return;
  const int sx = view->loopStartX, ex = view->loopEndX;
  const auto fill = [&](RECT r) {
    if (IntersectRect(&r, &r, &area)) TvBarPaint_Fill(dc, r, colour);
  };
  if (view->loopLength == 0) {
    // An empty loop: its start glyph, a line at it and a tick leading in.
    TvBarPaint_LoopGlyph(dc, sx, kTvBarPaintLoopGlyph, true, top, bottom, glyph, area);
    fill(RECT{sx, top, sx + 1, bottom});
    fill(RECT{sx - kTvBarPaintLoopTick + 1, top, sx + 1, top + 1});
    return;
  }
  fill(RECT{sx, top, ex + 1, bottom});
  const int g = std::max(1, std::min(kTvBarPaintLoopGlyph, (ex - sx + 1) / 2));
  TvBarPaint_LoopGlyph(dc, sx, g, true, top, bottom, glyph, area);
  TvBarPaint_LoopGlyph(dc, ex, g, false, top, bottom, glyph, area);
}

// The face: the raised edge, inside it the program skin's background tiled
// so that it moves with the timeline as the view scrolls.
void TvBarPaint_Face(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT& area) {
  RECT inner = pane->rect;
  DrawEdge(dc, &inner, BDR_RAISEDINNER, BF_RECT | BF_ADJUST);
  RECT face;
  if (!IntersectRect(&face, &inner, &area)) return;
  tKVSKINBMP* skin = &AppSkin_Program().bitmaps[KVAPPSKIN_BACKGROUND];
  const LONGLONG tile = skin->dib && skin->dib->biWidth > 0 ? skin->dib->biWidth : 1;
  const LONGLONG scrolled =
      TrackView_TicksToPixels(view, view->visibleStart) + (face.left - TrackView_EventRect(view).left);
  const POINT origin{static_cast<LONG>((scrolled % tile + tile) % tile), face.top - inner.top};
  KvSkin_Draw_FillRect(dc, &face, &origin, skin);
}

// The time selection's extent in the highlight colour, within the pane.
void TvBarPaint_Selection(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT& area) {
  if (view->paintedSelWidth <= 0) return;
  RECT band{view->paintedSelLeft, pane->rect.top, view->paintedSelLeft + view->paintedSelWidth, pane->rect.bottom};
  if (IntersectRect(&band, &band, &area)) TvBarPaint_Fill(dc, band, GetSysColor(COLOR_HIGHLIGHT));
}

void TvBarPaint_Paint(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip) {
  RECT area;
  if (pane->width < 0 || pane->height <= 0 || !IntersectRect(&area, &pane->rect, clip)) return;
  TvBarPaint_Face(view, pane, dc, area);
  if (pane->flags & kTvBarPaintSelection) TvBarPaint_Selection(view, pane, dc, area);
  TrackView_PaintBarOverlays(view, pane, dc, clip);
  if (view->showMarkers) TvBarPaint_Markers(view, pane, dc, area);
  if (pane->flags & kTvBarPaintDownbeat)
    TrackView_PaintDownbeatBox(dc, &pane->rect, TrackView_XAtTime(view, view->drawnDownbeat), &view->downbeatBox);
  if (pane->flags & kTvBarPaintLoopBand)
    TvBarPaint_LoopBand(view, pane, dc, area, TvBarPaint_LabelTop(view, pane));
}

// A marker pressed: a drag once the mouse moved past the drag distance,
// else a click that moves the cursor to it.
LRESULT TvBarPaint_MarkerInput(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM wParam, int x, int y) {
  const BOOL noSnap = (wParam & MK_SHIFT) != 0;
  switch (code) {
    case WM_MOUSEMOVE:
      if (view->dragMode == 1 && (std::abs(x - view->pressCopy.x) > GetSystemMetrics(SM_CXDRAG) ||
                                  std::abs(y - view->pressCopy.y) > GetSystemMetrics(SM_CYDRAG)))
        view->dragMode = 4;
      if (view->dragMode == 4) MarkerDrag_Step(view, pane, x, noSnap);
      return 0;
    case KVTV_INPUT_AUTOSCROLL:
      if (view->dragMode == 4) MarkerDrag_Step(view, pane, x, noSnap);
      return 0;
    case WM_LBUTTONUP:
      if (view->dragMode == 4) {
        MarkerDrag_Step(view, pane, x, noSnap);
        MarkerDrag_End(view, TvBarPaint_Index(pane), FALSE);
      } else {
        MarkerDrag_Click(view, view->markerPressCode, static_cast<DWORD>(wParam));
      }
      break;
    case KVTV_INPUT_CANCEL:
      if (view->dragMode == 4) MarkerDrag_End(view, TvBarPaint_Index(pane), TRUE);
      else MarkerDrag_Click(view, view->markerPressCode, 0);
      break;
    default: return 0;
  }
  view->dragMode = 0;
  view->markerPressCode = 0;
  if (view->window && GetCapture() == view->window) ReleaseCapture();
  TrackView_Invalidate(view, kTvBarPaintInvalidateBars);
  return 0;
}

// A double click: a marker's rename (a command marker's edit), a region
// as the selection, the cursor to a loop end, or on the loop band the
// view's double-click command; false for what a bar hands on.
bool TvBarPaint_DoubleClick(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y) {
  const DWORD hit = TrackView_MarkerBarHitTest(view, pane, x, y) & 0xFFFF;
  const int index = TvBarPaint_Index(pane);
  const bool commands = TrackView_BarListKind(view, index) == 3;
  _kvtarnmarker* m = view->hotMarker;
  view->state |= KVTVS_BARDOUBLECLICK;
  bool handled = true;
  if (m && (hit == KVTVH_MARKER || hit == KVTVH_MARKERLABEL || hit == KVTVH_REGIONLABEL)) {
    TrackView_RulerCommand(view, pane, commands ? KVCMD_COMMAND_MARKER_EDIT : KVCMD_MARKER_RENAME, nullptr, m);
  } else if (m && (hit == KVTVH_REGION || hit == KVTVH_REGIONEND)) {
    const LONGLONG start = TvBarPaint_Ticks(view, m);
    TrackView_SetCursorAndSelection(view, start + m->length, -m->length, KVTVSEL_SEEK);
  } else if (m && hit == KVTVH_REGIONSTART) {
    if (commands) TrackView_RulerCommand(view, pane, KVCMD_COMMAND_MARKER_EDIT, nullptr, m);
    else TrackView_SetSelectionRange(view, TvBarPaint_Ticks(view, m), m->length);
  } else if (hit == KVTVH_LOOPSTART) {
    TrackView_SetCursor(view, view->loopStart, KVTVSEL_SEEK);
  } else if (hit == KVTVH_LOOPEND) {
    TrackView_SetCursor(view, view->loopStart + view->loopLength, KVTVSEL_SEEK);
  } else if (hit == KVTVH_LOOPBAND) {
    const bool selectionIsLoop = view->selection == view->loopLength && view->cursor == view->loopStart;
    if (view->loopFollowsSelection == 2 || (view->loopFollowsSelection == 1 && selectionIsLoop) ||
        (view->tool != kTvBarPaintEnvelopeTool && view->tool != kTvBarPaintTimeSelectionTool))
      TrackView_RulerCommand(view, pane, TrackView_LoopDoubleClickCommand(view), nullptr, nullptr);
    else
      TrackView_SetCursorAndSelection(view, view->loopStart + view->loopLength, -view->loopLength, KVTVSEL_SEEK);
  } else {
    handled = false;
  }
  view->state &= ~KVTVS_BARDOUBLECLICK;
  if (handled) TrackView_Invalidate(view, kTvBarPaintInvalidateBars);
  return handled;
}

// A press on the loop band moves the loop; other presses of a bar that hands
// plain clicks on place the cursor, select time or select between markers.
LRESULT TvBarPaint_Input(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM wParam, LPARAM lParam) {
  const int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
  const BOOL clicks = (pane->flags & kTvBarPaintHandsClicksOn) != 0;
  if (code == WM_LBUTTONDOWN && view->dragMode == 0) {
    const DWORD hit = TrackView_MarkerBarHitTest(view, pane, x, y) & 0xFFFF;
    if (hit == KVTVH_LOOPBAND || hit == KVTVH_LOOPSTART || hit == KVTVH_LOOPEND) {
      TrackView_BeginBarLoopDrag(view, x, y, hit);
      return 0;
    }
    if (view->hotMarker && (hit == KVTVH_MARKER || hit == KVTVH_REGIONSTART || hit == KVTVH_REGIONEND)) {
      TrackView_BeginMarkerDrag(view, TvBarPaint_Index(pane), view->hotMarker, x, y, hit == KVTVH_REGIONEND);
      view->markerPressCode = hit;
      view->pressCopy = POINT{x, y};
      view->dragMode = 1;
      return 0;
    }
  }
  if (view->dragMarker) return TvBarPaint_MarkerInput(view, pane, code, wParam, x, y);
  if (view->barDragCode) {
    switch (code) {
      case WM_MOUSEMOVE:
        if (view->dragMode == 1) TrackView_LoopDragTo(view, TrackView_TimeAtX(view, x), FALSE, TRUE);
        return 0;
      case WM_LBUTTONUP:
      case KVTV_INPUT_CANCEL:
        view->barDragCode = 0;
        view->dragMode = 0;
        view->state &= ~KVTVS_SELFOLLOWSLOOP;
        if (GetCapture() == view->window && view->window) ReleaseCapture();
        return 0;
      default: return 0;
    }
  }
  switch (code) {
    case KVTV_INPUT_CONTEXTMENU: MarkerBar_ContextMenu(view, pane); return 0;
    case WM_RBUTTONDOWN:
      if (!(wParam & MK_LBUTTON) && view->window) SetCapture(view->window);
      return 0;
    case WM_RBUTTONUP:
      if (wParam & MK_LBUTTON) return 0;
      if (view->window && GetCapture() == view->window) ReleaseCapture();
      TrackView_ShowContextMenu(view, x, y, pane->id | (TrackView_MarkerBarHitTest(view, pane, x, y) & 0xFFFF), TRUE);
      return 0;
    default: break;
  }
  if (code == WM_LBUTTONDBLCLK && TvBarPaint_DoubleClick(view, pane, x, y)) return 0;
  if (clicks) return TimeBar_OnMouse(view, pane, code, wParam, lParam);
  if (code == WM_LBUTTONDOWN) TrackView_SetCursor(view, TrackView_TimeAtX(view, x), KVTVSEL_SEEK);
  return 0;
}

}  // namespace

void TrackView_PaintDownbeatBox(HDC dc, const RECT* bar, int x, RECT* box) {
  static const WCHAR kText[] = u"Downbeat";
  constexpr int kChars = static_cast<int>(sizeof(kText) / sizeof(kText[0])) - 1;
  HGDIOBJ oldFont = SelectObject(dc, KvGetUIFont(kTvBarPaintFont));
  SIZE extent{};
  GetTextExtentPoint32W(dc, kText, kChars, &extent);
  *box = RECT{x, bar->top, std::min<LONG>(x + extent.cx + 3, bar->right), bar->bottom};
  if (box->right > box->left) {
    const COLORREF oldText = SetTextColor(dc, RGB(255, 255, 255));
    const COLORREF oldBack = SetBkColor(dc, KvGetUIColor(kTvBarPaintDownbeatColour));
    const int y = bar->top + (bar->bottom - bar->top - extent.cy) / 2;
    ExtTextOutW(dc, x + 2, y, ETO_OPAQUE | ETO_CLIPPED, box, kText, static_cast<UINT>(kChars), nullptr);
    SetBkColor(dc, oldBack);
    SetTextColor(dc, oldText);
  } else {
    SetRectEmpty(box);
  }
  SelectObject(dc, oldFont);
  TvBarPaint_Fill(dc, RECT{x, bar->top, x + 1, bar->bottom}, RGB(0, 0, 0));
}

const tKVTVPANEOPS g_kvTvMarkerBarPane = {TrackView_MarkerBarCreate, TrackView_MarkerBarLayout,
                                          TrackView_MarkerBarHitTest, TvBarPaint_Input,
                                          TvBarPaint_Paint,          TrackView_MarkerBarCursor,
                                          nullptr,                   nullptr,
                                          TrackView_MarkerBarHelp};
const tKVTVPANEOPS g_kvTvCommandBarPane = {TrackView_MarkerBarCreate, TrackView_CommandBarLayout,
                                           TrackView_MarkerBarHitTest, TvBarPaint_Input,
                                           TvBarPaint_Paint,          TrackView_MarkerBarCursor,
                                           nullptr,                   nullptr,
                                           TrackView_MarkerBarHelp};
