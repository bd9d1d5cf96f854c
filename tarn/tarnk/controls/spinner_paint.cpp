// Spinner painting, classic and themed, and the magnifier glyph picture.
#include <cstring>

#include "platform/gdi.h"
#include "platform/window.h"
#include "tarnk/controls/arrowglyph.h"
#include "tarnk/controls/spinner_internal.h"
#include "tarnk/core/ui/uibrush.h"
#include "tarnk/skins/xptheme.h"

namespace {

// 22 x 20: the small glass (first button) above the large one (second),
// normal on the left, disabled on the right. K text, . face, s shadow,
// h highlight.
constexpr const char* kGlyphRows[20] = {
    "......................", "...KKK........sss.....", "..K...K......s...h....", ".K.....K....s.....h...",
    ".K.....K....s.....h...", ".K.....K....s.....h...", "..K...KK.....s...hh...", "...KKKKKK.....hhhssh..",
    ".......KK.........sh..", "......................", "..KKKKK......sssss....", ".Ks...sK....ss....s...",
    "Ks.hh..sK..ss......s..", "K.hh....K..s.......h..", "K.h.....K..s.......h..", "K......hK..s.......h..",
    "Ks....hsK..s.......h..", ".Ks...sKKK..s....hhhh.", "..KKKKKK..K..shhhhs..h", "........K..........s..",
};
// These sizes must agree with kGlyphRows. A cell is half the picture each way: its column picks
// normal or disabled and its row picks the first or second button.
constexpr int kGlyphW = 22, kGlyphH = 20, kCellW = 11, kCellH = 10;

// The standard 16-colour palette.
constexpr COLORREF kVgaPalette[16] = {
    RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0), RGB(0, 0, 128),   RGB(128, 0, 128),
    RGB(0, 128, 128),   RGB(192, 192, 192), RGB(128, 128, 128), RGB(255, 0, 0), RGB(0, 255, 0), RGB(255, 255, 0),
    RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255)};

// One picture shared by the spinners of the process. The colours mean something just while bitmap
// is set; Sp_RefreshGlyphs compares them with the current ones to see whether the picture is
// stale.
struct GlyphCache {
  HBITMAP bitmap = nullptr;
  COLORREF colours[4] = {};  // text, face, shadow, highlight when built
};
GlyphCache g_glyphs;

// The order is fixed: BuildGlyphs picks its palette entries by these positions.
void CurrentGlyphColours(COLORREF out[4]) {
  out[0] = GetSysColor(COLOR_BTNTEXT);
  out[1] = GetSysColor(COLOR_3DFACE);
  out[2] = GetSysColor(COLOR_3DSHADOW);
  out[3] = GetSysColor(COLOR_3DHILIGHT);
}

// Turns the letters of kGlyphRows into a 4-bit picture and has GDI convert it to a screen bitmap.
// The colours are baked in at that moment, so a change of system colours needs a new build. The
// caller owns the result, which is null if GDI fails.
HBITMAP BuildGlyphs(const COLORREF colours[4]) {
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD table[16];
  } info{};
  info.h.biSize = sizeof info.h;
  info.h.biWidth = kGlyphW;
  // A negative height means the top row comes first, matching the order of kGlyphRows.
  info.h.biHeight = -kGlyphH;
  info.h.biPlanes = 1;
  info.h.biBitCount = 4;
  info.h.biClrUsed = 16;
  COLORREF palette[16];
  std::memcpy(palette, kVgaPalette, sizeof palette);
  // The four replaced entries are the same indices that the pixel loop writes for text, face,
  // shadow and highlight.
  palette[0] = colours[0];
  palette[7] = colours[1];
  palette[8] = colours[2];
  palette[15] = colours[3];
  for (int i = 0; i < 16; ++i)
    info.table[i] = RGBQUAD{GetBValue(palette[i]), GetGValue(palette[i]), GetRValue(palette[i]), 0};
  // Bitmap rows are padded to 4 bytes: 22 pixels take 88 bits, which round up to 96 bits or 12
  // bytes.
  constexpr int kStride = (kGlyphW * 4 + 31) / 32 * 4;
  BYTE bits[kStride * kGlyphH] = {};
  for (int y = 0; y < kGlyphH; ++y)
    for (int x = 0; x < kGlyphW; ++x) {
      const char ch = kGlyphRows[y][x];
      const BYTE index = ch == 'K' ? 0 : ch == 's' ? 8 : ch == 'h' ? 15 : 7;
      BYTE& b = bits[y * kStride + x / 2];
      // Two pixels share a byte, the left one in the high half. An 's' at x = 2 sets byte 1 to
      // 0x80 and leaves the low half for x = 3.
      b = static_cast<BYTE>(x % 2 ? (b & 0xF0) | index : (b & 0x0F) | (index << 4));
    }
  HDC screen = GetDC(nullptr);
  HBITMAP bm = CreateDIBitmap(screen, &info.h, CBM_INIT, bits, reinterpret_cast<const BITMAPINFO*>(&info),
                              DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  return bm;
}

// Draws two joined segments. LineTo leaves out the final pixel, so callers that want it pass an
// end point one step further on.
void SpinnerLine(HDC dc, int colour, int x0, int y0, int x1, int y1, int x2, int y2) {
  HGDIOBJ old = SelectObject(dc, KvGetUIPenWithStyle(colour, KVUIPEN_SOLID));
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
  LineTo(dc, x2, y2);
  SelectObject(dc, old);
}

// Draws the face and bevel of a button or the drag area. A raised part has a highlight at the left
// and top and a shadow at the right and bottom; a pressed one has just a shadow at the left and
// top.
void Frame(tKVSPINNER* sp, HDC dc, RECT b, bool pressed) {
  int x1, y1, x2, y2;
  if (sp->sunken) {
    const COLORREF old = SetBkColor(dc, GetSysColor(COLOR_3DFACE));
    // Opaque text output with no text fills the rectangle in the background colour, without
    // needing a brush.
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &b, nullptr, 0, nullptr);
    SetBkColor(dc, old);
    x1 = b.left, y1 = b.top, x2 = b.right - 1, y2 = b.bottom - 1;
  } else {
    HGDIOBJ oldPen = SelectObject(dc, KvGetUIPenWithStyle(COLOR_WINDOWFRAME, KVUIPEN_SOLID));
    HGDIOBJ oldBrush = SelectObject(dc, KvGetUIBrush(COLOR_3DFACE));
    Rectangle(dc, b.left, b.top, b.right, b.bottom);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    // The bevel lies one pixel inside the outline: for a box from 0 to 10 the outline is at 0 and
    // 9 and the bevel at 1 and 8.
    x1 = b.left + 1, y1 = b.top + 1, x2 = b.right - 2, y2 = b.bottom - 2;
  }
  if (pressed) {
    SpinnerLine(dc, COLOR_3DSHADOW, x1, y2, x1, y1, x2 + 1, y1);
  } else {
    SpinnerLine(dc, COLOR_3DSHADOW, x1, y2, x2, y2, x2, y1 - 1);
    SpinnerLine(dc, COLOR_3DHILIGHT, x1, y2 - 1, x1, y1, x2, y1);
  }
}

// Places a glyph cell centred in the content area shrunk by 2.
POINT GlyphAt(const RECT& a) {
  // For an area from 0 to 20 the space left beside the 11 pixel cell is 5; adding 1 before halving
  // gives 3, so the glyph starts at 5.
  return POINT{a.left + 2 + (a.right - 2 - kCellW - (a.left + 2) + 1) / 2,
               a.top + 2 + (a.bottom - 2 - kCellH - (a.top + 2) + 1) / 2};
}

// Copies one cell of the shared picture into a button, drawing nothing if the picture or the
// memory DC is unavailable.
void Glyph(HDC dc, const RECT& area, bool first, bool disabled) {
  HBITMAP glyphs = Sp_Glyphs();
  if (!glyphs) return;
  HDC mem = CreateCompatibleDC(dc);
  if (!mem) return;
  HGDIOBJ old = SelectObject(mem, glyphs);
  const int saved = SaveDC(dc);
  // The clip keeps the glyph off the bevel when the button is smaller than a cell; RestoreDC lifts
  // it again.
  IntersectClipRect(dc, area.left + 2, area.top + 2, area.right - 2, area.bottom - 2);
  const POINT at = GlyphAt(area);
  SetStretchBltMode(dc, COLORONCOLOR);
  StretchBlt(dc, at.x, at.y, kCellW, kCellH, mem, disabled ? kCellW : 0, first ? 0 : kCellH, kCellW, kCellH, SRCCOPY);
  RestoreDC(dc, saved);
  // The shared bitmap must leave the DC, since GDI will not delete a bitmap that is still selected
  // when Sp_DropGlyphs runs.
  SelectObject(mem, old);
  DeleteDC(mem);
}

// The first button's arrow points up or right, the second's down or left. The third corner mirrors
// the first about the middle: with l = 0 and r = 12, m is 6 and the base of a vertical arrow runs
// from 3 to 9. The sunken look moves the base out by one pixel.
void Triangle(tKVSPINNER* sp, HDC dc, const RECT& a, bool first, bool disabled) {
  const int e = sp->sunken ? 1 : 0;
  const int l = a.left, t = a.top, r = a.right, b = a.bottom;
  POINT p[3];
  if (sp->vertical) {
    const int m = (l + r) / 2;
    if (first) {
      p[0] = {l + 3, b - 3 + e};
      p[1] = {m, t + 2};
      p[2] = {2 * m - (l + 3), b - 3 + e};
    } else {
      p[0] = {l + 3, t + 3 - e};
      p[1] = {m, b - 2};
      p[2] = {2 * m - (l + 3), t + 3 - e};
    }
  } else {
    const int m = (t + b) / 2;
    if (first) {
      p[0] = {l + 3 - e, t + 3};
      p[1] = {r - 2, m};
      p[2] = {l + 3 - e, 2 * m - (t + 3)};
    } else {
      p[0] = {r - 3 + e, t + 3};
      p[1] = {l + 2, m};
      p[2] = {r - 3 + e, 2 * m - (t + 3)};
    }
  }
  KvDrawArrowTriangle(dc, p, disabled);
}

struct Buttons {
  RECT first, second;
};

// Needs an up-to-date rcDrag. With a drag area each button reaches one pixel into it, so that
// neighbouring outlines share a line: with rcDrag.top at 10 the first button ends at 11 and its
// last row is 10. Without one, the buttons meet at the middle line.
Buttons ButtonRects(const tKVSPINNER* sp, const RECT& r) {
  const int reach = sp->noDragArea ? 0 : 1;
  Buttons b{r, r};
  if (sp->vertical) {
    b.first.bottom = sp->rcDrag.top + reach;
    b.second.top = sp->rcDrag.bottom - reach;
  } else {
    b.second.right = sp->rcDrag.left + reach;
    b.first.left = sp->rcDrag.right - reach;
  }
  return b;
}

// Paints with the scroll bar theme, which the caller has found active. Plain buttons use its arrow
// part; magnifier buttons use the thumb part as a blank face with a glyph on top.
void PaintThemed(tKVSPINNER* sp, HDC dc, tKVXPTHEME* theme) {
  RECT r = sp->rcControl;
  const bool disabled = !IsWindowEnabled(sp->hwnd);
  HTHEME scroll = theme->themes[KVTHEME_SCROLLBAR];
  if (sp->sunken && theme->themes[KVTHEME_EDIT]) {
    theme->DrawThemeBackground(theme->themes[KVTHEME_EDIT], dc, 1, disabled ? 4 : 1, &r, nullptr);
    InflateRect(&r, -1, -1);
  }
  Buttons b = ButtonRects(sp, r);
  if (!sp->noDragArea) {
    // The buttons meet the drag area edge to edge here.
    if (sp->vertical) {
      b.first.bottom = sp->rcDrag.top;
      b.second.top = sp->rcDrag.bottom;
    } else {
      b.second.right = sp->rcDrag.left;
      b.first.left = sp->rcDrag.right;
    }
  }
  const int thumbPart = sp->vertical ? 3 : 2;
  // A partly transparent thumb lets the background show through, so the parent's background has to
  // go down before the parts.
  if (theme->IsThemeBackgroundPartiallyTransparent && theme->IsThemeBackgroundPartiallyTransparent(scroll, thumbPart, 1) &&
      theme->DrawThemeParentBackground && !sp->windowless)
    theme->DrawThemeParentBackground(sp->hwnd, dc, &sp->rcControl);
  for (int i = 0; i < 2; ++i) {
    const bool first = i == 0;
    const RECT& rect = first ? b.first : b.second;
    const bool pressed = first ? sp->firstPressed : sp->secondPressed;
    if (!sp->magnifier) {
      // Up 1, down 5, left 9, right 13; pressed +2, disabled +3.
      const int base = sp->vertical ? (first ? 1 : 5) : (first ? 13 : 9);
      theme->DrawThemeBackground(scroll, dc, 1, base + (disabled ? 3 : pressed ? 2 : 0), &rect, nullptr);
    } else {
      theme->DrawThemeBackground(scroll, dc, thumbPart, disabled ? 4 : pressed ? 3 : 1, &rect, nullptr);
      HDC mem = CreateCompatibleDC(dc);
      if (mem && Sp_Glyphs()) {
        HGDIOBJ old = SelectObject(mem, Sp_Glyphs());
        RECT area{rect.left, rect.top, rect.right - 1, rect.bottom - 1};
        if (pressed) OffsetRect(&area, 1, 1);
        const POINT at = GlyphAt(area);
        // Pixels in the face colour are skipped so that the themed button shows around the glyph.
        // This works while the picture was built with the current face colour, which is what
        // Sp_RefreshGlyphs ensures.
        TransparentBlt(dc, at.x, at.y, kCellW, kCellH, mem, disabled ? kCellW : 0, first ? 0 : kCellH, kCellW, kCellH,
                       GetSysColor(COLOR_3DFACE));
        SelectObject(mem, old);
      }
      if (mem) DeleteDC(mem);
    }
  }
  if (!sp->noDragArea)
    theme->DrawThemeBackground(scroll, dc, thumbPart, disabled ? 4 : sp->captured == KVSPP_DRAG ? 3 : 1, &sp->rcDrag,
                               nullptr);
}

}  // namespace

// A failed build leaves the bitmap null, so the next call tries again.
HBITMAP Sp_Glyphs() {
  if (!g_glyphs.bitmap) {
    CurrentGlyphColours(g_glyphs.colours);
    g_glyphs.bitmap = BuildGlyphs(g_glyphs.colours);
  }
  return g_glyphs.bitmap;
}

void Sp_RefreshGlyphs() {
  COLORREF now[4];
  CurrentGlyphColours(now);
  // With no bitmap yet the comparison is skipped and the picture is built.
  if (g_glyphs.bitmap && std::memcmp(now, g_glyphs.colours, sizeof now) == 0) return;
  Sp_DropGlyphs();
  Sp_Glyphs();
}

// Clearing the handle makes a second call harmless and lets Sp_Glyphs build afresh.
void Sp_DropGlyphs() {
  if (g_glyphs.bitmap) DeleteObject(g_glyphs.bitmap);
  g_glyphs.bitmap = nullptr;
}

// Draws straight into the given DC and leaves its state as it was. The buttons come before the
// drag area, whose frame covers the pixel they share with it, and the symbols come last.
void Sp_PaintClassic(tKVSPINNER* sp, HDC dc) {
  const int saved = SaveDC(dc);
  RECT r = sp->rcControl;
  const bool disabled = !IsWindowEnabled(sp->hwnd);
  if (sp->sunken) {
    DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT);
    // The sunken edge is two lines thick, but the parts start one pixel in and so cover its inner
    // line.
    InflateRect(&r, -1, -1);
  }
  const Buttons b = ButtonRects(sp, r);
  Frame(sp, dc, b.first, sp->firstPressed);
  Frame(sp, dc, b.second, sp->secondPressed);
  if (!sp->noDragArea) {
    RECT d = sp->rcDrag;
    if (sp->sunken) InflateRect(&d, -1, -1);
    Frame(sp, dc, d, sp->captured == KVSPP_DRAG);
  }
  for (int i = 0; i < 2; ++i) {
    const bool first = i == 0;
    const RECT& rect = first ? b.first : b.second;
    const bool pressed = first ? sp->firstPressed : sp->secondPressed;
    RECT area{rect.left, rect.top, rect.right - 1, rect.bottom - 1};
    // A pressed button shifts its symbol one pixel down and right.
    if (pressed) OffsetRect(&area, 1, 1);
    if (sp->magnifier)
      Glyph(dc, area, first, disabled);
    else
      Triangle(sp, dc, area, first, disabled);
  }
  RestoreDC(dc, saved);
}

// Paints through a memory bitmap so that the parts appear together without flicker, or directly if
// that bitmap cannot be made. The caret is placed last, as the layout may have moved the drag
// area.
void Sp_FullPaint(tKVSPINNER* sp, HDC dc) {
  RECT client;
  if (sp->windowless)
    client = sp->rcControl;
  else
    GetClientRect(sp->hwnd, &client);
  tKVXPTHEME* theme = XPTheme_ActiveWith(KVTHEME_SCROLLBAR);
  HDC mem = CreateCompatibleDC(dc);
  // The bitmap reaches from the origin to the control's far corner, so both DCs use the same
  // coordinates. A windowless spinner spanning 100 to 120 gets a bitmap 120 wide, of which just
  // its own rectangle is copied back.
  HBITMAP bitmap = mem ? CreateCompatibleBitmap(dc, client.right, client.bottom) : nullptr;
  HDC target = dc;
  HGDIOBJ old = nullptr;
  if (bitmap) {
    old = SelectObject(mem, bitmap);
    target = mem;
  }
  if (theme)
    PaintThemed(sp, target, theme);
  else
    Sp_PaintClassic(sp, target);
  if (target == mem) {
    BitBlt(dc, client.left, client.top, client.right - client.left, client.bottom - client.top, mem, client.left,
           client.top, SRCCOPY);
    SelectObject(mem, old);
  }
  if (bitmap) DeleteObject(bitmap);
  if (mem) DeleteDC(mem);
  Sp_PlaceCaret(sp);
}

// Ignores themes, buffering and the caret: the classic look goes directly to the caller's DC.
extern "C" void SpinnerInst_Draw(tKVSPINNER* sp, HDC dc) {
  if (sp && dc) Sp_PaintClassic(sp, dc);
}
