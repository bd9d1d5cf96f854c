// The tab control's layout (measuring the tabs) and positioning (scrolling
// them so that the selection is in view).
#include <algorithm>

#include "platform/gdi.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "tarnk/controls/tabcontrol_internal.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/skins/xptheme.h"

namespace {

// Tab_Layout measures the tabs and sets them side by side in client coordinates, with a gap one
// transition piece wide before, between and after them. It then hands over to Tab_Position, which
// slides the whole row sideways and sets the scroll bits. Both leave their results in the
// control's record, where painting and Tab_HitTest read them, so a change of text, font or size
// needs a new layout before the next paint.
constexpr int kNoFontCell = 8;

// Bold is measured for every tab, although painting uses it only for the selected one, so no tab
// changes width when the selection moves.
HFONT MeasuringFont(const tKVTABCTRL* rec) {
  if (!(rec->flags & KVTCF_REC_NOBOLD) && rec->boldFont) return rec->boldFont;
  return rec->font;
}

// Horizontal room around a tab's text.
int TextMargin(const tKVTABCTRL* rec, HDC dc) {
  tKVXPTHEME* theme = (rec->flags & KVTCF_REC_FLAT) ? XPTheme_ActiveWith(KVTHEME_BUTTON) : nullptr;
  if (!theme || !theme->GetThemeBackgroundContentRect) return KVTC_MARGIN;
  const int w = rec->pieceWidth;
  // On a zero-width strip the theme's borders show up as a negative width: with 3 pixels a side,
  // left becomes w + 3 and right w - 3, which gives 6. Tab_Layout must have set pieceWidth,
  // stripHeight and stripBottom by now.
  RECT strip{w, Tab_StripTop(rec), w, rec->stripBottom};
  RECT content = strip;
  theme->GetThemeBackgroundContentRect(theme->themes[KVTHEME_BUTTON], dc, KVTP_BUTTON_PUSH, KVTS_PUSH_NORMAL, &strip,
                                       &content);
  return content.left - content.right;
}

void ShiftTabs(tKVTABCTRL* rec, int dx) {
  for (UINT i = 0; i < rec->count; ++i) OffsetRect(&rec->tabs[i].rect, dx, 0);
}

}  // namespace

int Tab_StripTop(const tKVTABCTRL* rec) { return rec->stripBottom - rec->stripHeight; }

void Tab_Layout(HWND hwnd, tKVTABCTRL* rec, bool rebuildPieces) {
  const bool flat = rec->flags & KVTCF_REC_FLAT;
  const bool bottom = rec->flags & KVTCF_REC_BOTTOM;
  HFONT font = MeasuringFont(rec);
  SIZE zero{kNoFontCell, kNoFontCell};
  if (font && !KvGetTextExtent(font, u"0", 1, &zero)) zero = SIZE{kNoFontCell, kNoFontCell};
  rec->zeroWidth = zero.cx;
  rec->zeroHeight = zero.cy;

  RECT client;
  GetClientRect(hwnd, &client);
  const int h = client.bottom - client.top;
  int t = zero.cy + (flat ? 6 : 4);
  // Rounded up to even so that t / 2 is exact: a classic digit height of 13 gives 17, then t = 18
  // and w = 12.
  t = (t + 1) & ~1;
  int w = t / 2 + 3;
  if (rebuildPieces && rec->pieces) {
    ImageList_Destroy(rec->pieces);
    rec->pieces = nullptr;
  }
  if (!rec->pieces) {
    int gw = w, gt = t;
    rec->pieces = Tab_GeneratePieces(flat, bottom, &gw, &gt);
    if (rec->pieces) w = gw, t = gt;
  }
  rec->pieceWidth = w;
  rec->stripHeight = t;
  rec->stripBottom = bottom ? client.bottom : client.top + t;
  const int stripTop = Tab_StripTop(rec);
  if (flat) {
    rec->rightButton = RECT{client.right - t, stripTop, client.right, rec->stripBottom};
    rec->leftButton = rec->rightButton;
    OffsetRect(&rec->leftButton, -t, 0);
  } else {
    rec->rightButton = RECT{client.right - (h - 4), client.top + 2, client.right, client.bottom - 2};
    rec->leftButton = rec->rightButton;
    OffsetRect(&rec->leftButton, -(h - 4), 0);
  }

  HDC dc = GetDC(hwnd);
  HGDIOBJ oldFont = dc && font ? SelectObject(dc, font) : nullptr;
  const int margin = TextMargin(rec, dc);
  int x = w;
  for (UINT i = 0; i < rec->count; ++i) {
    tKVTABITEM& tab = rec->tabs[i];
    SIZE ext{0, 0};
    if (dc) GetTextExtentPoint32W(dc, tab.text, lstrlenW(tab.text), &ext);
    int right = x + ext.cx + margin;
    if (rec->checkBoxes) right = flat ? x + ext.cx + margin + t : x + ext.cx + t + 10;
    tab.rect = RECT{x, stripTop, right, rec->stripBottom};
    x = right + w;
  }
  if (dc) {
    if (oldFont) SelectObject(dc, oldFont);
    ReleaseDC(hwnd, dc);
  }
  // With w = 12, margin 6 and texts 30 and 40 wide, the tabs span 12..48 and 60..106, and the
  // total is 118, trailing piece included.
  rec->totalWidth = x;
  rec->scroll &= ~(KVTC_SCROLL_ANY | KVTC_SCROLL_LEFTHELD | KVTC_SCROLL_RIGHTHELD | KVTC_SCROLL_LEFTPUSHED |
                   KVTC_SCROLL_RIGHTPUSHED);
  Tab_Position(hwnd, rec, false);
}

void Tab_Position(HWND hwnd, tKVTABCTRL* rec, bool ensure) {
  RECT client;
  GetClientRect(hwnd, &client);
  if (rec->count < 2) {
    // Nothing scrolls, but a single tab's visible rectangle still clips to
    // the client area.
    rec->visibleWidth = client.right;
    rec->visibleHeight = client.bottom - client.top;
    return;
  }
  if (ensure || rec->ensurePending) {
    // An empty client has no room to scroll into, so the request stays in ensurePending until a
    // call finds a real size.
    ensure = !IsRectEmpty(&client);
    rec->ensurePending = !ensure;
  }
  const int w = rec->pieceWidth;
  tKVTABITEM* tabs = rec->tabs;
  const UINT last = rec->count - 1;

  rec->scroll &= ~KVTC_SCROLL_ANY;
  int limit = client.right;
  if (rec->totalWidth > client.right) {
    limit = rec->leftButton.left - w / 2;
    rec->scroll |= KVTC_SCROLL_SHOWN;
  }
  const int start = tabs[0].rect.left >= w ? w : 2 * w;
  rec->visibleWidth = limit - start + w;
  rec->visibleHeight = client.bottom - client.top;

  // The row first moves to a known start; offset keeps the earlier scroll distance from it, so a
  // selection already in view asks for no move.
  int offset = tabs[0].rect.left - start;
  ShiftTabs(rec, -offset);

  int newStart;
  const int sel = rec->selected;
  if (ensure && sel >= 0 && static_cast<UINT>(sel) < rec->count) {
    const RECT& s = tabs[sel].rect;
    // With w = 12, limit 214 and the last of five 60-pixel tabs selected at 300..360, offset
    // becomes 214 - 360 - 12 = -158, which keeps room for the trailing piece.
    if (s.right + w + offset > limit)
      offset = limit - s.right - w;
    else if (s.left + offset < start)
      offset = start - s.left;
    newStart = tabs[0].rect.left + offset < w ? 2 * w : w;
  } else {
    rec->firstVisible = std::clamp(rec->firstVisible, 0, static_cast<int>(last));
    newStart = rec->firstVisible > 0 ? 2 * w : w;
    offset = newStart - tabs[rec->firstVisible].rect.left;
  }
  if (offset < limit - w - rec->totalWidth)
    offset = limit - w - rec->totalWidth;
  else if (offset > newStart)
    offset = newStart;
  ShiftTabs(rec, offset);

  int first = 0;
  while (static_cast<UINT>(first) < rec->count && tabs[first].rect.left < newStart) ++first;
  rec->firstVisible = first;
  // With no tab cut off on the left, this undoes what the clamp did: for w = 12, a total of 118
  // and a limit of 200, the clamp moves the row right by 70 and this puts tab 0 back at 12.
  if (first == 0) ShiftTabs(rec, w - tabs[0].rect.left);
  if (tabs[0].rect.left < newStart) rec->scroll |= KVTC_SCROLL_CANLEFT;
  if (tabs[last].rect.right + w > limit) rec->scroll |= KVTC_SCROLL_CANRIGHT;
  Tab_TooltipUpdate(hwnd, rec);
}

int Tab_HitTest(const tKVTABCTRL* rec, int x, int y) {
  for (UINT i = 0; i < rec->count; ++i) {
    const RECT& r = rec->tabs[i].rect;
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return static_cast<int>(i);
  }
  return -1;
}
