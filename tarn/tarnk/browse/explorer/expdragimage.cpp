// The file list's drag image: one row as the list view draws it, several
// rows as their outlines, so the musician sees how many files go.
#include <algorithm>
#include <vector>

#include "tarnk/browse/explorer/expwindow_internal.h"

namespace tarnexp {

namespace {

constexpr COLORREF kExpOutlineColour = RGB(0x40, 0x40, 0x40);
constexpr COLORREF kExpOutlineClear = RGB(0xFF, 0xFF, 0xFF);

// A row's icon and label rectangles in the list's client coordinates.
bool DragImage_RowRects(HWND list, int row, RECT* icon, RECT* whole) {
  RECT label{LVIR_LABEL, 0, 0, 0};
  *icon = RECT{LVIR_ICON, 0, 0, 0};
  if (!SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(icon)) ||
      !SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&label)))
    return false;
  UnionRect(whole, icon, &label);
  return true;
}

// The outlines of the rows that can be seen, drawn into a one-image list
// whose origin is the upper-left corner of all of them.
HIMAGELIST DragImage_Outlines(HWND list, const std::vector<RECT>& rows, RECT bounds) {
  const int width = std::max(1, static_cast<int>(bounds.right - bounds.left));
  const int height = std::max(1, static_cast<int>(bounds.bottom - bounds.top));
  HDC screen = GetDC(list);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  ReleaseDC(list, screen);
  if (!dc || !bitmap) {
    if (dc) DeleteDC(dc);
    if (bitmap) DeleteObject(bitmap);
    return nullptr;
  }
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  HBRUSH clear = CreateSolidBrush(kExpOutlineClear);
  RECT all{0, 0, width, height};
  FillRect(dc, &all, clear);
  DeleteObject(clear);
  HPEN pen = CreatePen(PS_SOLID, 1, kExpOutlineColour);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  for (const RECT& r : rows) Rectangle(dc, r.left - bounds.left, r.top - bounds.top, r.right - bounds.left, r.bottom - bounds.top);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
  SelectObject(dc, oldBitmap);
  DeleteDC(dc);
  HIMAGELIST image = ImageList_Create(width, height, ILC_COLOR32 | ILC_MASK, 1, 1);
  if (image && ImageList_AddMasked(image, bitmap, kExpOutlineClear) < 0) {
    ImageList_Destroy(image);
    image = nullptr;
  }
  DeleteObject(bitmap);
  return image;
}

}  // namespace

HIMAGELIST Exp_ListDragImage(tKVEXPLORER* e, const std::vector<int>& rows, POINT start, POINT* hot) {
  *hot = POINT{};
  if (rows.empty()) return nullptr;
  ScreenToClient(e->list, &start);
  RECT icon{}, first{};
  if (!DragImage_RowRects(e->list, rows.front(), &icon, &first)) return nullptr;
  HIMAGELIST image = nullptr;
  POINT origin{};
  RECT bounds = first;
  if (rows.size() == 1) {
    image = reinterpret_cast<HIMAGELIST>(
        SendMessageW(e->list, LVM_CREATEDRAGIMAGE, static_cast<WPARAM>(rows.front()), reinterpret_cast<LPARAM>(&origin)));
    hot->y = bounds.bottom;
  } else {
    // Only rows inside the list's client area are drawn: a long selection
    // would otherwise make an image taller than the screen.
    RECT client{};
    GetClientRect(e->list, &client);
    std::vector<RECT> seen;
    for (int row : rows) {
      RECT rowIcon{}, whole{}, shown{};
      if (DragImage_RowRects(e->list, row, &rowIcon, &whole) && IntersectRect(&shown, &whole, &client))
        seen.push_back(shown);
    }
    if (seen.empty()) return nullptr;
    bounds = seen.front();
    for (const RECT& r : seen) UnionRect(&bounds, &bounds, &r);
    image = DragImage_Outlines(e->list, seen, bounds);
    origin = POINT{bounds.left, bounds.top};
    hot->y = (bounds.top + bounds.bottom) / 2;
  }
  hot->x = std::max(start.x, static_cast<LONG>(icon.right)) - origin.x;
  hot->y -= origin.y;
  return image;
}

}  // namespace tarnexp
