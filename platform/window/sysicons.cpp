/*
 * Draws the five system icons with GDI and hands out shared handles. Plat_SystemIcon checks the id
 * and looks in a table under a lock; on a first request Draw takes colours and glyph from LookOf,
 * paints a mask and a colour bitmap with the same DrawShape, and joins them into an icon. The
 * handles stay in the table, so a caller must not destroy one.
 */
#include "platform/window/sysicons.h"

#include <mutex>

#include "platform/gdi.h"

namespace {

constexpr int kSize = PLAT_SYSTEM_ICON_SIZE;
constexpr WORD kFirstId = 32512, kLastId = 32516;

enum class Shape { Window, Disc, Triangle };

struct Look {
  Shape shape;
  COLORREF fill;
  COLORREF ink;
  LPCWSTR glyph;
};

Look LookOf(WORD id) {
  switch (id) {
    case 32513: return {Shape::Disc, RGB(192, 0, 0), RGB(255, 255, 255), u"X"};           // hand (stop)
    case 32514: return {Shape::Disc, RGB(0, 64, 192), RGB(255, 255, 255), u"?"};          // question
    case 32515: return {Shape::Triangle, RGB(255, 204, 0), RGB(0, 0, 0), u"!"};           // exclamation
    case 32516: return {Shape::Disc, RGB(0, 64, 192), RGB(255, 255, 255), u"i"};          // asterisk
    default: return {Shape::Window, RGB(192, 192, 192), RGB(0, 0, 128), nullptr};         // application
  }
}

void DrawShape(HDC dc, Shape shape) {
  static const POINT kTriangle[3] = {{kSize / 2, 1}, {kSize - 1, kSize - 2}, {0, kSize - 2}};
  switch (shape) {
    case Shape::Triangle: Polygon(dc, kTriangle, 3); break;
    case Shape::Disc: Ellipse(dc, 0, 0, kSize, kSize); break;
    case Shape::Window: Rectangle(dc, 2, 4, kSize - 2, kSize - 4); break;
  }
}

// A red disc with a cross, a blue disc with "i" or "?", a yellow triangle
// with "!", or a grey window with a blue title bar.
HICON Draw(WORD id) {
  const Look look = LookOf(id);
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP colour = CreateBitmap(kSize, kSize, 1, 32, nullptr);
  HBITMAP mask = CreateBitmap(kSize, kSize, 1, 1, nullptr);
  // The mask: 1 (keep the screen) outside the shape.
  HGDIOBJ old = SelectObject(dc, mask);
  RECT all{0, 0, kSize, kSize};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // Black is 0 in the mask, so the shape drawn now becomes the opaque part of the icon.
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  SelectObject(dc, GetStockObject(BLACK_PEN));
  DrawShape(dc, look.shape);
  SelectObject(dc, colour);
  // Outside the shape the colour bitmap must be black: those pixels are combined with the screen
  // by XOR, and any other colour would show.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  HBRUSH brush = CreateSolidBrush(look.fill);
  // Discs and triangles are outlined in their own fill and so show no edge; the window gets a
  // black frame.
  HPEN pen = CreatePen(PS_SOLID, 1, look.shape == Shape::Window ? RGB(0, 0, 0) : look.fill);
  SelectObject(dc, brush);
  SelectObject(dc, pen);
  DrawShape(dc, look.shape);
  HFONT font = CreateFontW(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"MS Shell Dlg");
  if (look.glyph) {
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, look.ink);
    // Starting 6 pixels down moves the glyph's centre from 16 to (6 + 32) / 2 = 19, nearer the
    // wide part of the triangle.
    RECT tr{0, look.shape == Shape::Triangle ? 6 : 0, kSize, kSize};
    DrawTextW(dc, look.glyph, 1, &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  } else {
    RECT title{3, 5, kSize - 3, 10};
    HBRUSH bar = CreateSolidBrush(look.ink);
    FillRect(dc, &title, bar);
    DeleteObject(bar);
  }
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteObject(pen);
  DeleteObject(brush);
  DeleteDC(dc);
  // CreateIconIndirect copies both bitmaps, so they can be deleted right after it.
  ICONINFO ii{TRUE, 0, 0, mask, colour};
  HICON icon = CreateIconIndirect(&ii);
  DeleteObject(mask);
  DeleteObject(colour);
  return icon;
}

}  // namespace

HICON Plat_SystemIcon(LPCWSTR name) {
  if (!IS_INTRESOURCE(name)) return nullptr;
  const auto id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
  if (id < kFirstId || id > kLastId) return nullptr;
  static std::mutex lock;
  static HICON icons[kLastId - kFirstId + 1] = {};
  std::lock_guard<std::mutex> guard(lock);
  HICON& icon = icons[id - kFirstId];
  // The lock is held while drawing, so two threads cannot both make the same icon. A failed
  // drawing leaves the slot null and is tried again at the next call; id 32514 uses slot 2.
  if (!icon) icon = Draw(id);
  return icon;
}
