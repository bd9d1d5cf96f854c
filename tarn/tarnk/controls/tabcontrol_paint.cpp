// Painting of the tab strip: background, scroll buttons, transition
// pieces, tab bodies and texts, and the fades at the strip's edges.
#include <algorithm>

#include "platform/gdi.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "tarnk/controls/tabcontrol_internal.h"
#include "tarnk/controls/tabcontrol_pieces.h"
#include "tarnk/core/ui/uibrush.h"
#include "tarnk/skins/xptheme.h"

namespace {

// Draws the whole strip from the rectangles and scroll bits that layout left in the record, either
// straight to the target or through a memory bitmap. PaintInto gathers colours, theme and state
// into one Painter and fills the background. The scroll buttons come next, because drawing them
// also narrows the clip region that keeps the tabs off them. Each tab then follows from left to
// right as leading piece, body, text and edge lines, with fades laid over the ends of the strip.
// The focus rectangle is a separate call, to be made after painting.
struct Painter {
  HWND hwnd;
  tKVTABCTRL* rec;
  HDC dc;
  RECT client;
  TabColours colours;
  COLORREF background;
  bool flat, bottom, enabled;
  tKVXPTHEME* theme;  // themed drawing with the Button theme open, or null
  int limit;          // the visible limit: client right or the left button's left
};

// Tab 0 is decided first, so that i - 1 == sel cannot match when nothing is selected and sel is
// -1. With tab 1 of three selected, the pieces are LEAD, INTO_SEL and OUT_OF_SEL.
int LeadingPiece(const tKVTABCTRL* rec, int i) {
  const int sel = rec->selected;
  if (i == 0) return sel == 0 ? KVTC_PIECE_LEAD_SEL : KVTC_PIECE_LEAD;
  if (i == sel) return KVTC_PIECE_INTO_SEL;
  if (i - 1 == sel) return KVTC_PIECE_OUT_OF_SEL;
  return KVTC_PIECE_BETWEEN;
}

void DrawPiece(Painter& p, int index, int x) {
  const int top = Tab_StripTop(p.rec);
  if (p.rec->pieces) {
    ImageList_Draw(p.rec->pieces, index, p.dc, x, top, ILD_TRANSPARENT);
    return;
  }
  // Without an image list the piece is drawn directly. There is no mask in this case, so the cell
  // is filled with the strip background first, to show around the shapes.
  const TabPieceGeometry g{x, top, p.rec->pieceWidth, p.rec->stripHeight, p.flat, p.bottom};
  Tab_Fill(p.dc, x, top, x + g.w, top + g.t, p.background);
  Tab_DrawPiece(p.dc, index, g, p.colours);
}

void DrawScrollButtons(Painter& p) {
  tKVTABCTRL* rec = p.rec;
  const bool leftInactive = !p.enabled || !(rec->scroll & KVTC_SCROLL_CANLEFT);
  const bool rightInactive = !p.enabled || !(rec->scroll & KVTC_SCROLL_CANRIGHT);
  const bool leftPushed = rec->scroll & KVTC_SCROLL_LEFTPUSHED;
  const bool rightPushed = rec->scroll & KVTC_SCROLL_RIGHTPUSHED;
  // The Button theme can be open while the scrollbar theme is not; the classic arrows then stand
  // in, even if the tabs themselves are themed.
  tKVXPTHEME* theme = p.theme && p.theme->themes[KVTHEME_SCROLLBAR] ? p.theme : nullptr;
  if (theme) {
    auto state = [](bool inactive, bool pushed) {
      return inactive ? KVTS_ARROW_LEFT_DISABLED : pushed ? KVTS_ARROW_LEFT_PRESSED : KVTS_ARROW_LEFT_NORMAL;
    };
    RECT l = rec->leftButton, r = rec->rightButton;
    --l.right, --l.bottom, --r.right, --r.bottom;
    HTHEME h = theme->themes[KVTHEME_SCROLLBAR];
    theme->DrawThemeBackground(h, p.dc, KVTP_SCROLL_ARROW, state(leftInactive, leftPushed), &l, nullptr);
    // The state is worked out as for a left arrow, and the offset moves it to the matching state
    // of the right arrow.
    theme->DrawThemeBackground(h, p.dc, KVTP_SCROLL_ARROW, state(rightInactive, rightPushed) + KVTS_ARROW_RIGHT_OFFSET,
                               &r, nullptr);
    // This clip stays in force after the return and keeps DrawTabs off the buttons. RestoreDC in
    // PaintInto removes it.
    IntersectClipRect(p.dc, p.client.left, p.client.top, rec->leftButton.left - rec->stripHeight / 2, p.client.bottom);
    return;
  }
  RECT l = rec->leftButton, r = rec->rightButton;
  DrawFrameControl(p.dc, &l, DFC_SCROLL,
                   DFCS_SCROLLLEFT | (leftInactive ? DFCS_INACTIVE : 0) | (leftPushed ? DFCS_PUSHED : 0));
  DrawFrameControl(p.dc, &r, DFC_SCROLL,
                   DFCS_SCROLLRIGHT | (rightInactive ? DFCS_INACTIVE : 0) | (rightPushed ? DFCS_PUSHED : 0));
  IntersectClipRect(p.dc, p.client.left, p.client.top, rec->leftButton.left, p.client.bottom);
}

void DrawClassicBody(Painter& p, const RECT& r, bool selected) {
  // The light colour is three parts face to one part shadow, so a face of 240 and a shadow of 160
  // give 220, and the selected tab stands out in the plain face colour.
  Tab_Fill(p.dc, r.left, r.top, r.right, r.bottom, selected ? p.colours.face : p.colours.light);
  const int row = p.bottom ? r.top + 1 : r.bottom - 1;
  Tab_Fill(p.dc, r.left, row, r.right, row + 1, p.colours.shadow);
}

void DrawFlatBody(Painter& p, const RECT& r, bool selected) {
  const TabColours& c = p.colours;
  if (!selected) {
    Tab_Fill(p.dc, r.left, r.top, r.right, r.top + 1, c.highlight);
    Tab_Fill(p.dc, r.left, r.top + 1, r.right, r.bottom - 2, c.face);
    Tab_Fill(p.dc, r.left, r.bottom - 2, r.right, r.bottom - 1, c.shadow);
    Tab_Fill(p.dc, r.left, r.bottom - 1, r.right, r.bottom, c.frame);
    return;
  }
  // Drawn like a checked flat toolbar button.
  Tab_Fill(p.dc, r.left, r.top, r.right, r.top + 1, c.frame);
  Tab_Fill(p.dc, r.left, r.top + 1, r.right, r.top + 2, c.shadow);
  Tab_Fill(p.dc, r.left, r.bottom - 2, r.right, r.bottom - 1, c.face);
  Tab_Fill(p.dc, r.left, r.bottom - 1, r.right, r.bottom, c.highlight);
  Tab_Fill(p.dc, r.right - 1, r.top + 2, r.right, r.bottom - 2, c.face);
  const RECT inside{r.left, r.top + 2, r.right - 1, r.bottom - 2};
  // A monochrome pattern brush takes its two colours from the DC's text and background colours, so
  // both are set before the fill. The background colour may stay changed: text is drawn
  // transparent, and Tab_Fill sets its own.
  const COLORREF oldText = SetTextColor(p.dc, c.face);
  SetBkColor(p.dc, c.highlight);
  if (inside.right > inside.left && inside.bottom > inside.top)
    FillRect(p.dc, &inside, KvGetUIBrush(KVUIBRUSH_PATTERN_FIRST));
  SetTextColor(p.dc, oldText);
}

void DrawText(Painter& p, const tKVTABITEM& tab, bool selected, RECT inset) {
  HDC dc = p.dc;
  tKVTABCTRL* rec = p.rec;
  const int len = lstrlenW(tab.text);
  // A disabled control shows grey text in the normal font, without bold for the selection and
  // without check boxes.
  if (!p.enabled) {
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    SelectObject(dc, rec->font);
    SetTextAlign(dc, TA_CENTER | TA_TOP);
    ExtTextOutW(dc, (inset.left + inset.right) / 2, inset.top + (p.flat ? 1 : 0), ETO_CLIPPED, &inset, tab.text, len,
                nullptr);
    return;
  }
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  const bool bold = selected && !(rec->flags & KVTCF_REC_NOBOLD) && rec->boldFont;
  SelectObject(dc, bold ? rec->boldFont : rec->font);
  if (!rec->checkBoxes) {
    SetTextAlign(dc, TA_CENTER | TA_TOP);
    ExtTextOutW(dc, (inset.left + inset.right) / 2, inset.top + (p.flat ? 1 : 0), ETO_CLIPPED, &inset, tab.text, len,
                nullptr);
    return;
  }
  const RECT& r = tab.rect;
  // The tab is stripHeight high, so the box comes out square: with t = 18 it is 13 - 1 = 12 wide
  // and 18 - 6 = 12 high.
  RECT box{r.left + 1, r.top + 3, r.left + rec->stripHeight - 5, r.bottom - 3};
  if (p.theme) {
    p.theme->DrawThemeBackground(p.theme->themes[KVTHEME_BUTTON], dc, KVTP_BUTTON_CHECK,
                                 tab.check == 0 ? KVTS_CHECK_CHECKED : KVTS_CHECK_UNCHECKED, &box, nullptr);
  } else {
    const COLORREF oldText = SetTextColor(dc, p.colours.face);
    SetBkColor(dc, p.colours.highlight);
    FillRect(dc, &box, KvGetUIBrush(KVUIBRUSH_PATTERN_FIRST));
    SetTextColor(dc, oldText);
    DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | (tab.check == 0 ? DFCS_CHECKED : 0));
  }
  if (p.flat) {
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    ExtTextOutW(dc, box.right + 2, inset.top + 1, ETO_CLIPPED, &inset, tab.text, len, nullptr);
  } else {
    SetTextAlign(dc, TA_CENTER | TA_TOP);
    ExtTextOutW(dc, (box.left + 3 + inset.right) / 2, inset.top, ETO_CLIPPED, &inset, tab.text, len, nullptr);
  }
}

// A fade from the strip background (opaque at one end) to transparent.
void DrawFade(Painter& p, int left, int width, bool opaqueAtLeft) {
  if (width <= 0) return;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = width;
  // One row is enough, since AlphaBlend stretches it over the height of the strip.
  bi.bmiHeader.biHeight = 1;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(p.dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib) return;
  auto* px = static_cast<DWORD*>(bits);
  const COLORREF c = p.background;
  for (int x = 0; x < width; ++x) {
    // For a width of 4 the alpha runs 255, 191, 127, 63 when opaque at the left, and 0, 63, 127,
    // 191 otherwise. The early return on width <= 0 also keeps this division valid.
    const DWORD a = opaqueAtLeft ? 255u * (width - x) / width : 255u * x / width;
    // AC_SRC_ALPHA expects colours already multiplied by their alpha: a component of 200 at alpha
    // 127 is stored as 99.
    const DWORD r = GetRValue(c) * a / 255, g = GetGValue(c) * a / 255, b = GetBValue(c) * a / 255;
    px[x] = (a << 24) | (r << 16) | (g << 8) | b;
  }
  HDC mem = CreateCompatibleDC(p.dc);
  if (mem) {
    HGDIOBJ old = SelectObject(mem, dib);
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(p.dc, left, Tab_StripTop(p.rec), width, p.rec->stripHeight, mem, 0, 0, width, 1, blend);
    SelectObject(mem, old);
    DeleteDC(mem);
  }
  DeleteObject(dib);
}

void DrawTabs(Painter& p) {
  tKVTABCTRL* rec = p.rec;
  const int w = rec->pieceWidth, t = rec->stripHeight;
  const int top = Tab_StripTop(rec);
  const int outerRow = p.bottom ? rec->stripBottom - 2 : top;
  bool endFaded = false;
  for (UINT i = 0; i < rec->count; ++i) {
    const tKVTABITEM& tab = rec->tabs[i];
    const RECT& r = tab.rect;
    const bool selected = static_cast<int>(i) == rec->selected;
    // Each tab draws the piece in the gap before it, so a gap between two tabs is drawn once; only
    // the last tab adds a piece after itself.
    DrawPiece(p, LeadingPiece(rec, static_cast<int>(i)), r.left - w);
    RECT inset = r;
    InflateRect(&inset, -2, -2);
    if (!p.flat) {
      DrawClassicBody(p, r, selected);
    } else if (p.theme) {
      const int state = selected ? KVTS_PUSH_HOT : KVTS_PUSH_NORMAL;
      HTHEME button = p.theme->themes[KVTHEME_BUTTON];
      p.theme->DrawThemeBackground(button, p.dc, KVTP_BUTTON_PUSH, state, &r, nullptr);
      if (p.theme->GetThemeBackgroundContentRect)
        p.theme->GetThemeBackgroundContentRect(button, p.dc, KVTP_BUTTON_PUSH, state, &r, &inset);
    } else {
      DrawFlatBody(p, r, selected);
    }
    DrawText(p, tab, selected, inset);
    // The line along the outer edge is left open at the selected tab and at the pieces on both
    // sides of it. An unselected tab therefore also covers the piece before it, unless that piece
    // borders the selection.
    if (!p.flat && !selected) {
      const bool afterSelected = static_cast<int>(i) - 1 == rec->selected;
      Tab_Fill(p.dc, afterSelected ? r.left : r.left - w, outerRow, r.right, outerRow + 1, p.colours.shadow);
    }
    if (i + 1 == rec->count) {
      DrawPiece(p, selected ? KVTC_PIECE_TRAIL_SEL : KVTC_PIECE_TRAIL, r.right);
      if (!p.flat) Tab_Fill(p.dc, selected ? r.right + w : r.right, outerRow, p.limit, outerRow + 1, p.colours.shadow);
    }
    // An unscrolled first tab starts at w = t / 2 + 3 and stays clear of this test, so the left
    // fade appears only once tabs have been scrolled off that side.
    if (r.left < t / 2) DrawFade(p, 0, t, true);
    const int end = r.right + (selected && i + 1 == rec->count ? w : 0);
    if (!endFaded && end + t / 2 >= p.limit) {
      endFaded = true;
      // The fade starts no further left than this tab: with a limit of 214, t = 18 and r.left =
      // 204 it is 10 wide. A tab that begins beyond the limit gives a width DrawFade ignores.
      const int width = std::min<int>(p.limit - r.left, t);
      DrawFade(p, p.limit - width, width, false);
    }
  }
}

void PaintInto(HWND hwnd, tKVTABCTRL* rec, HDC dc) {
  Painter p{};
  p.hwnd = hwnd;
  p.rec = rec;
  p.dc = dc;
  GetClientRect(hwnd, &p.client);
  p.colours = Tab_Colours();
  p.flat = rec->flags & KVTCF_REC_FLAT;
  p.bottom = rec->flags & KVTCF_REC_BOTTOM;
  p.enabled = IsWindowEnabled(hwnd);
  p.background = p.flat ? p.colours.face : p.colours.dark;
  p.theme = XPTheme_ActiveWith(KVTHEME_BUTTON);
  p.limit = p.client.right;

  // Drawing changes the clip region, fonts, colours and text alignment without putting them all
  // back; restoring the saved state returns the caller's DC as it was.
  const int saved = SaveDC(dc);
  Tab_Fill(dc, p.client.left, p.client.top, p.client.right, p.client.bottom, p.background);
  if (rec->scroll & KVTC_SCROLL_ANY) {
    DrawScrollButtons(p);
    p.limit = rec->leftButton.left;
  }
  SetBkMode(dc, TRANSPARENT);
  SetTextAlign(dc, TA_CENTER | TA_TOP);
  SelectObject(dc, rec->font);
  DrawTabs(p);
  RestoreDC(dc, saved);
}

}  // namespace

bool Tab_Themed() { return XPTheme_ActiveWith(KVTHEME_BUTTON) != nullptr; }

void Tab_Paint(HWND hwnd, tKVTABCTRL* rec, HDC dc) {
  if (rec->flags & KVTCF_REC_DOUBLEBUFFER) {
    RECT client;
    GetClientRect(hwnd, &client);
    const int w = client.right - client.left, h = client.bottom - client.top;
    HDC mem = CreateCompatibleDC(dc);
    // The bitmap is made from the target DC, because a new memory DC holds a monochrome bitmap and
    // would yield another one.
    HBITMAP bitmap = mem && w > 0 && h > 0 ? CreateCompatibleBitmap(dc, w, h) : nullptr;
    if (bitmap) {
      HGDIOBJ old = SelectObject(mem, bitmap);
      PaintInto(hwnd, rec, mem);
      BitBlt(dc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
      // The bitmap must be out of the DC before it can be deleted.
      SelectObject(mem, old);
      DeleteObject(bitmap);
      DeleteDC(mem);
      return;
    }
    // If there is no bitmap, because the client is empty or GDI failed, painting goes straight to
    // the target instead.
    if (mem) DeleteDC(mem);
  }
  PaintInto(hwnd, rec, dc);
}

void Tab_DrawFocus(HWND, tKVTABCTRL* rec, HDC dc) {
  if (!(rec->flags & KVTCF_REC_FOCUSRECT) || !(rec->flags & KVTCF_REC_HASFOCUS)) return;
  if (!Tab_HasSelection(rec)) return;
  RECT r = rec->tabs[rec->selected].rect;
  InflateRect(&r, -1, -1);
  // DrawFocusRect works by XOR, so a second call on the same pixels erases the rectangle; call
  // this once for each fresh painting of the strip.
  DrawFocusRect(dc, &r);
}
