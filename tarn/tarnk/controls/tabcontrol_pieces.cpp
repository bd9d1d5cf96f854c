// The transition pieces: the small images between neighbouring tabs and at
// both ends of the strip, generated from the system colours and the UI font
// into an image list of 11 cells.
#include "tarnk/controls/tabcontrol_pieces.h"

#include "platform/gdi.h"
#include "platform/window.h"
#include "tarnk/controls/tabcontrol_internal.h"
#include "tarnk/core/ui/uibrush.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/skins/xptheme.h"

namespace {

constexpr COLORREF kKeyColour = RGB(255, 0, 255);
constexpr int kBoldFont = 104;

struct Edge {
  bool leading;   // the left side of the tab after the piece
  bool selected;  // drawn in the selected tab's body colour
};

// One tab edge of the classic look: its body shape, then the shadow along
// its slant and along the row next to the page.
void DrawClassicEdge(HDC dc, const TabPieceGeometry& g, const TabColours& c, Edge e) {
  const int half = g.t / 2;
  const int top = g.bottom ? g.y + g.t : g.y;   // the outer border
  const int page = g.bottom ? g.y : g.y + g.t;  // the border next to the page
  const int outerX = e.leading ? g.x : g.x + g.w;
  const int innerX = e.leading ? g.x + half : g.x + g.w - half;
  const int sideX = e.leading ? g.x + g.w : g.x;
  const POINT shape[4] = {{outerX, top}, {innerX, page}, {sideX, page}, {sideX, top}};
  HBRUSH brush = CreateSolidBrush(e.selected ? c.face : c.light);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  Polygon(dc, shape, 4);
  SelectObject(dc, KvGetUIPenWithStyle(COLOR_BTNSHADOW, KVUIPEN_SOLID));
  const int pageRow = g.bottom ? g.y : g.y + g.t - 1;
  MoveToEx(dc, outerX, g.bottom ? g.y + g.t - 1 : g.y, nullptr);
  LineTo(dc, innerX, pageRow);
  MoveToEx(dc, innerX, pageRow, nullptr);
  LineTo(dc, sideX, pageRow);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(brush);
}

void DrawClassicPiece(HDC dc, int index, const TabPieceGeometry& g, const TabColours& c) {
  switch (index) {
    case KVTC_PIECE_LEAD:
    case KVTC_PIECE_LEAD_SEL:
      DrawClassicEdge(dc, g, c, {true, index == KVTC_PIECE_LEAD_SEL});
      break;
    case KVTC_PIECE_TRAIL:
    case KVTC_PIECE_TRAIL_SEL:
      DrawClassicEdge(dc, g, c, {false, index == KVTC_PIECE_TRAIL_SEL});
      break;
    case KVTC_PIECE_INTO_SEL:
      DrawClassicEdge(dc, g, c, {false, false});
      DrawClassicEdge(dc, g, c, {true, true});
      break;
    case KVTC_PIECE_OUT_OF_SEL:
      DrawClassicEdge(dc, g, c, {true, false});
      DrawClassicEdge(dc, g, c, {false, true});
      break;
    case KVTC_PIECE_BETWEEN:
      DrawClassicEdge(dc, g, c, {false, false});
      DrawClassicEdge(dc, g, c, {true, false});
      break;
    default:
      break;  // the classic look has no further pieces
  }
}

// Circle of the flat tab ends: odd diameter, centred at mid-height.
RECT EndCircle(const TabPieceGeometry& g) {
  const int d = (g.t / 3) | 1;
  const int cx = g.x + g.w / 2;
  const int cy = g.y + g.t / 2;
  return RECT{cx - d / 2, cy - d / 2, cx - d / 2 + d, cy - d / 2 + d};
}

void Circle(HDC dc, const RECT& r, COLORREF pen, COLORREF fill) {
  HPEN p = CreatePen(PS_SOLID, 1, pen);
  HBRUSH b = CreateSolidBrush(fill);
  HGDIOBJ oldPen = SelectObject(dc, p);
  HGDIOBJ oldBrush = SelectObject(dc, b);
  Ellipse(dc, r.left, r.top, r.right, r.bottom);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(b);
  DeleteObject(p);
}

// The flat look: a separator between two tabs, a circle at each end of the
// strip; the selected side is marked by a shadow column. Cells 7-10 repeat
// the four ends with their circles filled.
void DrawFlatPiece(HDC dc, int index, const TabPieceGeometry& g, const TabColours& c) {
  const int mid = g.x + g.w / 2;
  switch (index) {
    case KVTC_PIECE_LEAD:
    case KVTC_PIECE_TRAIL:
      Circle(dc, EndCircle(g), c.frame, c.face);
      break;
    case KVTC_PIECE_LEAD_SEL:
    case KVTC_PIECE_TRAIL_SEL:
      Circle(dc, EndCircle(g), c.frame, c.highlight);
      break;
    case KVTC_PIECE_INTO_SEL:
    case KVTC_PIECE_OUT_OF_SEL:
    case KVTC_PIECE_BETWEEN: {
      const int inset = g.t / 4;
      Tab_Fill(dc, mid - 1, g.y + inset, mid, g.y + g.t - inset, c.shadow);
      Tab_Fill(dc, mid, g.y + inset, mid + 1, g.y + g.t - inset, c.highlight);
      if (index == KVTC_PIECE_INTO_SEL) Tab_Fill(dc, g.x + g.w - 1, g.y, g.x + g.w, g.y + g.t, c.frame);
      if (index == KVTC_PIECE_OUT_OF_SEL) Tab_Fill(dc, g.x, g.y, g.x + 1, g.y + g.t, c.frame);
      break;
    }
    default:
      Circle(dc, EndCircle(g), c.frame, c.frame);
      break;
  }
}

// The themed flat look: circles and a line at mid-height, all in the
// window-frame colour.
void DrawThemedFlatPiece(HDC dc, int index, const TabPieceGeometry& g, const TabColours& c) {
  const int midY = g.y + g.t / 2;
  if (index <= KVTC_PIECE_TRAIL_SEL || index > KVTC_PIECE_BETWEEN) {
    Circle(dc, EndCircle(g), c.frame, c.frame);
    const RECT circle = EndCircle(g);
    if (index == KVTC_PIECE_LEAD || index == KVTC_PIECE_LEAD_SEL)
      Tab_Fill(dc, circle.right, midY, g.x + g.w, midY + 1, c.frame);
    else
      Tab_Fill(dc, g.x, midY, circle.left, midY + 1, c.frame);
  } else {
    Tab_Fill(dc, g.x, midY, g.x + g.w, midY + 1, c.frame);
  }
}

BYTE Quarter(BYTE a, BYTE b) { return static_cast<BYTE>((3 * a + b) >> 2); }

COLORREF Blend31(COLORREF three, COLORREF one) {
  return RGB(Quarter(GetRValue(three), GetRValue(one)), Quarter(GetGValue(three), GetGValue(one)),
             Quarter(GetBValue(three), GetBValue(one)));
}

}  // namespace

void Tab_Fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
  if (right <= left || bottom <= top) return;
  const RECT r{left, top, right, bottom};
  const COLORREF old = SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

TabColours Tab_Colours() {
  TabColours c;
  c.face = GetSysColor(COLOR_BTNFACE);
  c.shadow = GetSysColor(COLOR_BTNSHADOW);
  c.highlight = GetSysColor(COLOR_BTNHIGHLIGHT);
  c.frame = GetSysColor(COLOR_WINDOWFRAME);
  c.dark = Blend31(c.shadow, c.face);
  c.light = Blend31(c.face, c.shadow);
  return c;
}

void Tab_DrawPiece(HDC dc, int index, const TabPieceGeometry& g, const TabColours& c) {
  if (!g.flat)
    DrawClassicPiece(dc, index, g, c);
  else if (Tab_Themed())
    DrawThemedFlatPiece(dc, index, g, c);
  else
    DrawFlatPiece(dc, index, g, c);
}

HIMAGELIST Tab_GeneratePieces(bool flat, bool bottom, int* w, int* t) {
  HDC screen = GetDC(nullptr);
  HDC mem = screen ? CreateCompatibleDC(screen) : nullptr;
  if (!mem) {
    if (screen) ReleaseDC(nullptr, screen);
    return nullptr;
  }
  HGDIOBJ oldFont = SelectObject(mem, KvGetUIFont(kBoldFont));
  SIZE zero{0, 0};
  GetTextExtentPoint32W(mem, u"0", 1, &zero);
  SelectObject(mem, oldFont);
  const int height = ((zero.cy + (flat ? 6 : 4)) + 1) & ~1;
  const int width = height / 2 + 3;

  HIMAGELIST list = nullptr;
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width * KVTC_PIECE_COUNT, height);
  if (bitmap) {
    HGDIOBJ oldBitmap = SelectObject(mem, bitmap);
    PatBlt(mem, 0, 0, width * KVTC_PIECE_COUNT, height, BLACKNESS);
    const TabColours colours = Tab_Colours();
    for (int i = 0; i < KVTC_PIECE_COUNT; ++i) {
      const TabPieceGeometry g{i * width, 0, width, height, flat, bottom};
      Tab_Fill(mem, g.x, 0, g.x + width, height, kKeyColour);
      Tab_DrawPiece(mem, i, g, colours);
      GdiFlush();
    }
    list = ImageList_Create(width, height, ILC_COLORDDB | ILC_MASK, KVTC_PIECE_COUNT, 1);
    SelectObject(mem, oldBitmap);
    if (list) ImageList_AddMasked(list, bitmap, kKeyColour);
    DeleteObject(bitmap);
  }
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  if (list) *w = width, *t = height;
  return list;
}

extern "C" HIMAGELIST TabControl_GenerateTransitions(int look, SIZE* size) {
  int w = 0, t = 0;
  HIMAGELIST list = Tab_GeneratePieces(look != 0, false, &w, &t);
  if (size) *size = list ? SIZE{w, t} : SIZE{0, 0};
  return list;
}
