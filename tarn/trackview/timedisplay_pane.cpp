// The time display pane: its state, the button list it takes from the
// program, the layout of fields and buttons (buttons of lower priority give
// way first), painting and the texts of the fields, the hit test with its
// tooltips, and the pane's commands.
#include "trackview/timedisplay_pane.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/gdi/edge.h"
#include "platform/gdi/imagelist.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/timetext.h"
#include "tarnk/core/ui/uifont.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"
#include "tarnk/engine/tempoticks.h"
#include "res/commandids.h"

namespace {

constexpr int kTdPaneFont = 100;
constexpr int kTdPaneTextChars = 64;
constexpr int kTdPaneTipChars = 256;
constexpr int kTdPaneSeparatorWidth = 8;
constexpr int kTdPaneButtonPadX = 8;
constexpr int kTdPaneButtonPadY = 6;
constexpr UINT kTdPaneModeLabel = 61132;
constexpr int kTdPaneLabelChars = 80;
constexpr UINT kTdPaneTipPlay = 1442, kTdPaneTipSelStart = 1440, kTdPaneTipCursor = 1441, kTdPaneTipSelEnd = 1443,
               kTdPaneTipSelLength = 1444;
// 24,576 ticks a quarter over 600,000,000 (100-ns units a minute).
constexpr double kTdPaneTicksPer100nsPerBpm = KVTEMPO_TICKSPERQUARTER / 6e8;

const tKVTDSERVICES kTdPaneNoServices{};
// Points to a table of null hooks until one is set, so the pointer itself needs no test, only the
// hook about to be called. The caller's table is not copied and must outlive its use here.
const tKVTDSERVICES* g_tdPaneServices = &kTdPaneNoServices;

// The main view's buttons when the program gives none.
constexpr tKVTDBUTTON kTdPaneDefaults[] = {
    {{}, 0, 0, KVCMD_TRANSPORT_RECORD, KVTD_STATE_ENABLED, 0},
    {{}, 0, 0, 0, 0, KVTD_STYLE_SEPARATOR},
    {{}, 0, 0, KVCMD_TRANSPORT_LOOP_PLAYBACK, KVTD_STATE_ENABLED, 0},
    {{}, 0, 0, 0, 0, KVTD_STYLE_SEPARATOR},
    {{}, 0, 0, KVCMD_TRANSPORT_PLAY_FROM_START, KVTD_STATE_ENABLED, 0},
    {{}, 0, 0, KVCMD_TRANSPORT_PLAY, KVTD_STATE_ENABLED, 0},
    {{}, 0, 0, KVCMD_TRANSPORT_PAUSE, KVTD_STATE_ENABLED, 0},
    {{}, 0, 0, KVCMD_TRANSPORT_STOP, KVTD_STATE_ENABLED, 0},
    {{}, 0, 0, 0, 0, KVTD_STYLE_SEPARATOR},
    {{}, 0, 0, KVCMD_TRANSPORT_STEP_BACK, KVTD_STATE_ENABLED, 0},
    {{}, 0, 0, KVCMD_TRANSPORT_STEP_FORWARD, KVTD_STATE_ENABLED, 0},
};

// The cell of 7 by 13 stands in when the font has no size to give; the examples below use it.
SIZE TdPane_FontCell() {
  const SIZE* s = KvGetUIFontSize(kTdPaneFont);
  return s ? *s : SIZE{7, 13};
}

// An empty string counts as missing too, so a blank resource still shows the fallback text.
LPCWSTR TdPane_String(UINT id, LPCWSTR fallback) {
  LPCWSTR s = g_tdPaneServices->string ? g_tdPaneServices->string(id) : nullptr;
  return s && *s ? s : fallback;
}

// While this holds, the start field shows the play position, the other two are blank and the start
// field's tip says so. Scrolling by hand during playback brings the selection back.
bool TdPane_Following(const tKVTRACKVIEW* view) {
  return (view->state & KVTVS_PLAYING) && !(view->state & KVTVS_USERSCROLLED);
}

// Serves both ends of the pane's life: a nonzero destroy frees the state, otherwise it is
// allocated, or reused and reset if it exists. Returns 0 only when the allocation fails.
int TdPane_Create(tKVTRACKVIEW* view, tKVTVPANE* pane, int destroy) {
  if (destroy) {
    delete view->timeDisplay;
    view->timeDisplay = nullptr;
    return 1;
  }
  if (!view->timeDisplay) view->timeDisplay = new (std::nothrow) tKVTDSTATE{};
  tKVTDSTATE* s = view->timeDisplay;
  if (!s) return 0;
  *s = tKVTDSTATE{};
  s->toolbarId = KVTD_TOOLBAR_MAIN;
  // A missing hook and a negative count both lead to the default list, while a count of 0 is kept
  // and gives an empty toolbar.
  int n = g_tdPaneServices->buttons ? g_tdPaneServices->buttons(s->toolbarId, s->button, KVTD_MAXBUTTONS) : -1;
  if (n < 0) {
    n = static_cast<int>(std::size(kTdPaneDefaults));
    std::copy(std::begin(kTdPaneDefaults), std::end(kTdPaneDefaults), s->button);
  }
  // The clamp keeps count within button[], which the loops and TdInput_Button index by it without
  // a further check.
  s->count = static_cast<UINT>(std::clamp(n, 0, KVTD_MAXBUTTONS));
  // The repeat style is set by command, so a list from the program need not carry it for these
  // two.
  for (UINT i = 0; i < s->count; ++i)
    if (s->button[i].command == KVCMD_TRANSPORT_REWIND || s->button[i].command == KVCMD_TRANSPORT_FASTFORWARD)
      s->button[i].style |= KVTD_STYLE_REPEAT;
  // Sets the glyph size, which must be known before the buttons are laid out, as their widths come
  // from it.
  TimeDisplay_LoadToolbarImages(view, pane);
  return 1;
}

// The widest field text: the project end twice over in the view's format.
int TdPane_FieldWidth(tKVTRACKVIEW* view, HDC dc) {
  WCHAR text[kTdPaneTextChars] = {};
  const int n = TrackView_TicksToText(view, text, 2 * std::max<LONGLONG>(0, view->projectEnd), view->posFormat.format, 0);
  SIZE extent{};
  if (dc && n > 0) GetTextExtentPoint32W(dc, text, std::min(n, kTdPaneTextChars - 1), &extent);
  // The floor of ten average characters keeps the fields usable in a short project or when there
  // is no device context: 10 * 7 + 6 = 76 pixels.
  return std::max<int>(extent.cx, 10 * TdPane_FontCell().cx) + 6;
}

// The cut level: buttons at or above it give way.
int TdPane_CutLevel(const tKVTDSTATE* s, int space) {
  const int bw = s->glyphWidth + kTdPaneButtonPadX;
  int top = 0;
  for (UINT i = 0; i < s->count; ++i) top = std::max<int>(top, s->button[i].level);
  for (int level = 0; level <= top; ++level) {
    int rest = space;
    for (UINT i = 0; i < s->count; ++i) {
      if (s->button[i].level > level) continue;
      rest -= (s->button[i].style & KVTD_STYLE_SEPARATOR) ? kTdPaneSeparatorWidth : bw;
      // Never below 1, so buttons of level 0 are not cut by level; when even they do not fit,
      // TdPane_PlaceButtons drops those that run out of room.
      if (rest < bw) return std::max(level, 1);
    }
  }
  // Every level fitted, and a cut above the highest level removes nothing.
  return top + 1;
}

void TdPane_PlaceButtons(tKVTDSTATE* s, const tKVTVPANE* pane, int left, int right) {
  const int bw = s->glyphWidth + kTdPaneButtonPadX, bh = s->glyphHeight + kTdPaneButtonPadY;
  // Centres the button height in the pane: a height of 29 with 16-pixel glyphs gives (29 - 22) / 2
  // = 3 pixels above.
  const int top = pane->rect.top + (pane->height - s->glyphHeight - kTdPaneButtonPadY) / 2;
  const int cut = TdPane_CutLevel(s, right - left);
  int x = left;
  s->buttons = RECT{left, top, left, top + bh};
  for (UINT i = 0; i < s->count; ++i) {
    tKVTDBUTTON& b = s->button[i];
    const int w = (b.style & KVTD_STYLE_SEPARATOR) ? kTdPaneSeparatorWidth : bw;
    // x does not move for a dropped button, so once the room is too small every later button is
    // dropped as well. The zero-width rectangle keeps such a button from being painted or hit.
    if (b.level >= cut || right - x < bw) {
      b.rect = RECT{x, top, x, top + bh};
      continue;
    }
    b.rect = RECT{x, top, x + w, top + bh};
    x += w;
    s->buttons.right = x;
  }
}

// Takes a band off the bottom of the remaining area, the font height plus 16 pixels (13 + 16 = 29)
// or whatever is left if less, and shrinks that area for the panes laid out after it. The pane's
// rectangle must be set before the fields are placed in it.
void TdPane_Layout(tKVTRACKVIEW* view, tKVTVPANE* pane, RECT* remaining) {
  const int band = std::min<int>(TdPane_FontCell().cy + 16, std::max<int>(0, remaining->bottom - remaining->top));
  pane->rect = RECT{remaining->left, remaining->bottom - band, remaining->right, remaining->bottom};
  pane->width = std::max<int>(0, remaining->right - remaining->left);
  pane->height = band;
  remaining->bottom -= band;
  TimeDisplay_LayoutFields(view, pane);
}


// Draws right-aligned and fills the rest of the field in the same call, so a shorter or empty text
// erases the old one without a separate fill. The one-pixel inset spares the border, and a field
// that was not placed is left at once.
void TdPane_Text(HDC dc, const RECT& r, LPCWSTR text) {
  RECT inner = r;
  InflateRect(&inner, -1, -1);
  if (inner.right <= inner.left) return;
  int n = 0;
  while (text[n]) ++n;
  SIZE extent{};
  GetTextExtentPoint32W(dc, text, n, &extent);
  ExtTextOutW(dc, inner.right - 2 - extent.cx, r.top + 1, ETO_OPAQUE | ETO_CLIPPED, &inner, text, static_cast<UINT>(n),
              nullptr);
}

// The font and colours are put back because the device context may belong to the caller.
void TdPane_PaintFields(tKVTRACKVIEW* view, HDC dc) {
  tKVTDSTATE* s = view->timeDisplay;
  WCHAR start[kTdPaneTextChars], end[kTdPaneTextChars], length[kTdPaneTextChars];
  TimeDisplay_FieldTexts(view, start, end, length);
  HGDIOBJ oldFont = SelectObject(dc, KvGetUIFont(kTdPaneFont));
  const COLORREF oldText = SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  const COLORREF oldBack = SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  TdPane_Text(dc, s->start, start);
  TdPane_Text(dc, s->end, end);
  TdPane_Text(dc, s->length, length);
  SetBkColor(dc, oldBack);
  SetTextColor(dc, oldText);
  SelectObject(dc, oldFont);
}

void TdPane_PaintButtons(tKVTRACKVIEW* view, HDC dc) {
  tKVTDSTATE* s = view->timeDisplay;
  const BOOL record = g_tdPaneServices->recordInputs && g_tdPaneServices->recordInputs();
  for (UINT i = 0; i < s->count; ++i) {
    tKVTDBUTTON& b = s->button[i];
    RECT r = b.rect;
    // Buttons that the layout dropped have no width.
    if (r.right <= r.left) continue;
    if (b.style & KVTD_STYLE_SEPARATOR) {
      RECT etch{r.left + 3, r.top + 2, r.left + 5, r.bottom - 2};
      DrawEdge(dc, &etch, EDGE_ETCHED, BF_LEFT);
      continue;
    }
    // The checked look of the loop button is taken from the view at each paint, so whatever
    // changes KVTVS_LOOP only has to cause a repaint.
    if (b.command == KVCMD_TRANSPORT_LOOP_PLAYBACK) {
      if (view->state & KVTVS_LOOP) b.state |= KVTD_STATE_CHECKED;
      else b.state &= static_cast<BYTE>(~KVTD_STATE_CHECKED);
    }
    // The record button ignores its own grey bit and follows the recordInputs hook; without that
    // hook it is drawn disabled.
    const bool enabled = b.command == KVCMD_TRANSPORT_RECORD ? record != FALSE : !(b.state & KVTD_STATE_GREY);
    const DWORD code = KVTD_HIT_BUTTON + i;
    const bool hot = (view->hotCode & 0xFFFF) == code;
    // Pressed alone is not enough: the mouse must also be on this button. A button that is down
    // has a sunken edge and its glyph moved one pixel right and down.
    const bool down = hot && s->pressed == static_cast<int>(code);
    if (down || (b.state & KVTD_STATE_CHECKED)) DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
    else if (hot && enabled) DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
    // The hot images are optional and the normal ones take their place. A null list draws no
    // glyph, though the edge is still drawn.
    HIMAGELIST list = !enabled ? s->disabled : (hot && s->hotImages ? s->hotImages : s->normal);
    if (list)
      ImageList_Draw(list, b.image, dc, r.left + (r.right - r.left - s->glyphWidth) / 2 + (down ? 1 : 0),
                     r.top + (r.bottom - r.top - s->glyphHeight) / 2 + (down ? 1 : 0), ILD_TRANSPARENT);
  }
}

void TdPane_Paint(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT*) {
  tKVTDSTATE* s = view->timeDisplay;
  if (!s || pane->width <= 0 || pane->height <= 0) return;
  RECT r = pane->rect;
  const HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
  // The background goes first, since the borders, label, fields and buttons are all drawn over it.
  FillRect(dc, &r, face);
  if (!(pane->flags & KVTD_FLAT)) DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_BOTTOM);
  for (RECT* field : {&s->start, &s->end, &s->length, &s->label})
    if (field->right > field->left) DrawEdge(dc, field, BDR_SUNKENOUTER, BF_RECT);
  if (s->label.right > s->label.left) {
    HGDIOBJ oldFont = SelectObject(dc, KvGetUIFont(kTdPaneFont));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    TdPane_Text(dc, s->label, TdPane_String(kTdPaneModeLabel, u"ReWire Device Mode"));
    SelectObject(dc, oldFont);
  }
  TdPane_PaintFields(view, dc);
  TdPane_PaintButtons(view, dc);
}

void TdPane_Tip(tKVTRACKVIEW* view, LPCWSTR text) {
  // The text is passed as an argument rather than as the format, so a percent sign in a tip is not
  // read as a placeholder.
  KvFormatWithText(view->tipText, kTdPaneTipChars, u"%s", text);
  view->state |= KVTVS_TIPWANTED | KVTVS_TIPTEXT;
}

DWORD TdPane_Cursor(tKVTRACKVIEW*, tKVTVPANE*, DWORD) { return 0x7F00; }

}  // namespace

void TimeDisplayPane_SetServices(const tKVTDSERVICES* services) {
  g_tdPaneServices = services ? services : &kTdPaneNoServices;
}
const tKVTDSERVICES& TimeDisplayPane_Services() { return *g_tdPaneServices; }

tKVTDSTATE* TimeDisplay_State(tKVTRACKVIEW* view) { return view ? view->timeDisplay : nullptr; }

void TimeDisplay_LoadToolbarImages(tKVTRACKVIEW* view, tKVTVPANE* pane) {
  tKVTDSTATE* s = view->timeDisplay;
  if (!s) return;
  // The size of 16 holds without a hook, or if the hook leaves it alone. A new size reaches the
  // button rectangles only at the next layout, since this call just repaints the pane.
  s->glyphWidth = s->glyphHeight = 16;
  if (g_tdPaneServices->imageLists)
    g_tdPaneServices->imageLists(&s->normal, &s->hotImages, &s->disabled, &s->glyphWidth, &s->glyphHeight);
  if (view->window && pane) InvalidateRect(view->window, &pane->rect, FALSE);
}

// The masks keep the inputs in range, so a delay of 4 counts as 0. The first delay runs from 250
// to 2500 ms. Speed 31 gives 1000 / 30, rounded to 33 and doubled to 66 ms; speed 0 gives 400
// doubled to 800 ms.
void TimeDisplay_RepeatTimes(UINT delay, UINT speed, UINT* first, UINT* period) {
  *first = 250 + 750 * (delay & 3);
  // The keyboard rate runs from 2.5 (speed 0) to 30 repeats a second (31);
  // the button repeats at half that rate.
  *period = 2 * static_cast<UINT>(std::lround(1000.0 / (27.5 * (speed & 31) / 31.0 + 2.5)));
}

// Works from the right edge inwards: length, end, start, and then the buttons in what is left. m
// is the right limit still free and o the left one.
void TimeDisplay_LayoutFields(tKVTRACKVIEW* view, tKVTVPANE* pane) {
  tKVTDSTATE* s = view->timeDisplay;
  if (!s) return;
  // Cleared first so that a pane without height, or a field skipped below, leaves no old rectangle
  // to be painted or hit.
  s->start = s->end = s->length = s->label = s->buttons = RECT{};
  for (UINT i = 0; i < s->count; ++i) s->button[i].rect = RECT{};
  if (pane->height <= 0) return;
  const SIZE cell = TdPane_FontCell();
  HDC dc = GetDC(view->window);
  HGDIOBJ oldFont = dc ? SelectObject(dc, KvGetUIFont(kTdPaneFont)) : nullptr;
  const int f = TdPane_FieldWidth(view, dc);
  // The fields are the font height plus 4 pixels tall and centred: in a pane of 29 they are 17
  // high and end 6 above its bottom.
  const int bottom = pane->rect.bottom - (pane->height - cell.cy - 4) / 2, top = bottom - cell.cy - 4;
  int m = pane->rect.right, o = pane->rect.left;
  if (!(pane->flags & KVTD_FLAT)) {
    m -= cell.cx / 2;
    o += cell.cx / 2;
  }
  struct Field {
    RECT* rect;
    DWORD hidden;
    int needed;
  } const fields[] = {{&s->length, KVTD_HIDELENGTH, 5}, {&s->end, KVTD_HIDEEND, 4}, {&s->start, KVTD_HIDESTART, 3}};
  // Each field needs a multiple of its own width still free, so a narrowing view loses the length
  // first, then the end. With f = 76 and 400 free, the length needs 380 and leaves 321, the end
  // needs 304 and leaves 242, the start needs 228 and leaves 163 for the buttons. With 370 free
  // the length is skipped and the other two still fit.
  for (const Field& field : fields) {
    if ((pane->flags & field.hidden) || m - o < field.needed * f) continue;
    *field.rect = RECT{m - f, top, m, bottom};
    m -= f + cell.cx / 2;
  }
  TdPane_PlaceButtons(s, pane, o, m);
  // Only the main view shows the label, and it needs the device context to measure the text.
  if (view == TrackView_Main() && g_tdPaneServices->rewireDevice && g_tdPaneServices->rewireDevice() && dc) {
    LPCWSTR label = TdPane_String(kTdPaneModeLabel, u"ReWire Device Mode");
    int n = 0;
    while (n < kTdPaneLabelChars && label[n]) ++n;
    SIZE extent{};
    GetTextExtentPoint32W(dc, label, n, &extent);
    if (extent.cx > 0 && extent.cx <= m - o) s->label = RECT{m - extent.cx - 6, top, m, bottom};
  }
  if (dc) {
    // The old font must be selected back before the device context is released.
    SelectObject(dc, oldFont);
    ReleaseDC(view->window, dc);
  }
}

LONGLONG TimeDisplay_ToTicks(const tKVTRACKVIEW* view, LONGLONG v, BOOL position) {
  if (!view->absoluteTime) return v;
  const double base = position ? static_cast<double>(v - view->absoluteOrigin) : static_cast<double>(v);
  // At 120 beats a minute half a second is 5,000,000 units, and 5,000,000 * 120 * 24,576 /
  // 600,000,000 = 24,576 ticks, one quarter. Adding 0.5 rounds positive results to the nearest
  // tick.
  return static_cast<LONGLONG>(base * view->absoluteTempo * kTdPaneTicksPer100nsPerBpm + 0.5);
}

void TimeDisplay_FormatTicks(tKVTRACKVIEW* view, LPWSTR out, LONGLONG ticks, BOOL length) {
  if (!length) {
    TrackView_TicksToText(view, out, ticks, view->posFormat.format, 0);
    return;
  }
  // The formatter gets a copy, so the view's own format cannot be changed through the pointer.
  _kvposfmt format = view->posFormat;
  KvTicksToText(out, kTdPaneTextChars, &format, ticks, FALSE, FALSE, 0);
}

void TimeDisplay_FieldTexts(tKVTRACKVIEW* view, LPWSTR start, LPWSTR end, LPWSTR length) {
  // All three are blanked first, and the steps below fill in only what applies.
  start[0] = end[0] = length[0] = 0;
  if (TdPane_Following(view)) {
    TimeDisplay_FormatTicks(view, start, TimeDisplay_ToTicks(view, view->playPosition, TRUE), FALSE);
    return;
  }
  LONGLONG from = view->cursor, span = view->selection;
  // A selection may run backwards from the cursor: a cursor at 1000 with -400 becomes a start of
  // 600 and a span of 400.
  if (span < 0) {
    from += span;
    span = -span;
  }
  from = std::max<LONGLONG>(0, from);
  const LONGLONG a = TimeDisplay_ToTicks(view, from, TRUE), b = TimeDisplay_ToTicks(view, from + span, TRUE);
  // Converted as a length, so the view's origin is not subtracted from it as it is from the two
  // positions.
  const LONGLONG len = TimeDisplay_ToTicks(view, span, FALSE);
  TimeDisplay_FormatTicks(view, start, a, FALSE);
  if (b > a) TimeDisplay_FormatTicks(view, end, b, FALSE);
  if (len != 0) TimeDisplay_FormatTicks(view, length, len, TRUE);
}

// Redraws just the texts, without background, borders or buttons. Only a device context fetched
// here is released; one passed in stays with the caller.
void TimeDisplay_Paint(tKVTRACKVIEW* view, HDC dc) {
  if (!view || !view->timeDisplay) return;
  HDC own = dc ? nullptr : GetDC(view->window);
  if (!dc && !own) return;
  TdPane_PaintFields(view, dc ? dc : own);
  if (own) ReleaseDC(view->window, own);
}

// The first button with the command wins. On failure out is not written, and on success it may
// still be empty, if the layout dropped the button.
HRESULT TimeDisplay_GetButtonRect(tKVTRACKVIEW* view, UINT command, RECT* out) {
  tKVTDSTATE* s = TimeDisplay_State(view);
  for (UINT i = 0; s && i < s->count; ++i)
    if (s->button[i].command == command && !(s->button[i].style & KVTD_STYLE_SEPARATOR)) {
      *out = s->button[i].rect;
      return S_OK;
    }
  return KVERR_NOTFOUND;
}

void TimeDisplay_GetButtonsRect(tKVTRACKVIEW* view, RECT* out) {
  tKVTDSTATE* s = TimeDisplay_State(view);
  *out = s ? s->buttons : RECT{};
  if (s && s->start.right > s->start.left) out->right = std::min(out->right, s->start.left);
}

void TimeDisplay_GetFieldsRect(tKVTRACKVIEW* view, RECT* out) {
  tKVTDSTATE* s = TimeDisplay_State(view);
  const RECT& pane = view->panes[KVTV_PANE_TIMEDISPLAY]->rect;
  *out = RECT{pane.left, pane.top, s ? s->length.right : pane.left, pane.bottom};
}

int TimeDisplay_OnCommand(tKVTRACKVIEW* view, int, UINT command) {
  if (command >= KVCMD_VIEW_RULER_FORMAT_SAMPLES && command <= KVCMD_VIEW_RULER_FORMAT_LAST) {
    Ruler_SetTimeFormat(view, view->panes[KVTV_PANE_TIMEDISPLAY], command);
    return 1;
  }
  // The three edit commands are consecutive and in the order of the field codes, so
  // KVCMD_EDIT_SELECTION_START_TICKS + 2 opens KVTDEDIT_LENGTH. Both the double-click and the
  // fields' menu come through here.
  if (command >= KVCMD_EDIT_SELECTION_START_TICKS && command <= KVCMD_EDIT_SELECTION_LENGTH) {
    TimeDisplay_BeginEdit(view, KVTDEDIT_START + (command - KVCMD_EDIT_SELECTION_START_TICKS));
    return 1;
  }
  return 0;
}

// More than a query: it also sets the view's tip and, over a button, s->hot, which the mouse input
// uses to repaint and to track the held button. Returns the pane's id joined with the local code,
// or 0 when nothing is hit.
DWORD TimeDisplay_HitTest(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y) {
  tKVTDSTATE* s = view->timeDisplay;
  if (!s) return 0;
  const POINT p{x, y};
  if (PtInRect(&s->start, p)) {
    // The choice mirrors TimeDisplay_FieldTexts, so the tip names the value the field is showing.
    const UINT tip = TdPane_Following(view) ? kTdPaneTipPlay : view->selection ? kTdPaneTipSelStart : kTdPaneTipCursor;
    TdPane_Tip(view, TdPane_String(tip, tip == kTdPaneTipPlay     ? u"Play Position"
                                        : tip == kTdPaneTipSelStart ? u"Selection Start"
                                                                    : u"Cursor Position"));
    return pane->id | KVTD_HIT_START;
  }
  if (PtInRect(&s->end, p)) {
    TdPane_Tip(view, TdPane_String(kTdPaneTipSelEnd, u"Selection End"));
    return pane->id | KVTD_HIT_END;
  }
  if (PtInRect(&s->length, p)) {
    TdPane_Tip(view, TdPane_String(kTdPaneTipSelLength, u"Selection Length"));
    return pane->id | KVTD_HIT_LENGTH;
  }
  for (UINT i = 0; i < s->count; ++i) {
    const tKVTDBUTTON& b = s->button[i];
    if (!PtInRect(&b.rect, p)) continue;
    // Recorded for separators and disabled buttons too, before it is known whether the button can
    // be clicked.
    s->hot = b.rect;
    if (b.command && g_tdPaneServices->tipText) {
      WCHAR tip[kTdPaneTipChars] = {};
      if (g_tdPaneServices->tipText(b.command, tip, kTdPaneTipChars) > 0) TdPane_Tip(view, tip);
    }
    // A disabled button still shows its tip but returns the inert code, which TdInput_Button
    // rejects, so pressing it sends nothing. Clicks depend on KVTD_STATE_ENABLED while painting
    // looks at KVTD_STATE_GREY, so a change of state has to keep the two in step.
    const bool clickable = !(b.style & KVTD_STYLE_SEPARATOR) && (b.state & KVTD_STATE_ENABLED);
    return pane->id | (clickable ? KVTD_HIT_BUTTON + i : KVTD_HIT_INERT);
  }
  return 0;
}

const tKVTVPANEOPS g_kvTimeDisplayPane = {TdPane_Create, TdPane_Layout, TimeDisplay_HitTest, TimeDisplay_Input,
                                          TdPane_Paint,  TdPane_Cursor, nullptr,             nullptr,
                                          nullptr};
