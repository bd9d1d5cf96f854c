// The knob's drawing: a pointer line and an arc over the owner's dialog
// background, or one image-list frame chosen by the value with the neutral
// frame laid over it.
#include <cmath>

#include "platform/gdi.h"
#include "platform/win32.h"
#include "tarnk/controls/knob_internal.h"

namespace {

void KnobDrawImages(tKVKNOB* k, HDC dc) {
  const int n = ImageList_GetImageCount(k->images);
  if (n <= 0) return;
  // Frames 0..n-2 cover the range and the last marks the neutral value; a
  // list of one frame shows it whatever the value.
  int frame = 0;
  if (n >= 2) frame = static_cast<int>(std::floor(Kb_Fraction(k, k->value) * (n - 2) + 0.5));
  if (frame < 0) frame = 0;
  if (n >= 2 && frame > n - 2) frame = n - 2;
  ImageList_Draw(k->images, frame, dc, k->rect.left, k->rect.top, ILD_TRANSPARENT);
  if (n >= 2 && k->value == k->neutral) ImageList_Draw(k->images, n - 1, dc, k->rect.left, k->rect.top, ILD_TRANSPARENT);
}

void KnobDrawDefault(tKVKNOB* k, HDC dc) {
  const RECT& r = k->rect;
  const int width = r.right - r.left, height = r.bottom - r.top;
  const int cx = r.left + width / 2, cy = r.top + height / 2;
  int radius = width / 2;
  if (width % 2 == 0) --radius;
  SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  if (HWND owner = Kb_Owner(k)) {
    auto brush = reinterpret_cast<HBRUSH>(
        SendMessageW(owner, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(k->hwnd)));
    if (brush) FillRect(dc, &r, brush);
  }
  if (radius < 0) return;
  const double angle = Kb_Fraction(k, k->value) * k->visibleRange + k->startAngle;
  HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_PEN));
  MoveToEx(dc, cx, cy, nullptr);
  AngleArc(dc, cx, cy, static_cast<DWORD>(radius), static_cast<FLOAT>(450.0 - angle),
           static_cast<FLOAT>(angle - k->startAngle));
  SelectObject(dc, old);
}

}  // namespace

void Kb_PaintInto(tKVKNOB* k, HDC dc) {
  if (k->images)
    KnobDrawImages(k, dc);
  else
    KnobDrawDefault(k, dc);
}

extern "C" void Knob_Paint(tKVKNOB* k, HDC dc, BOOL doubleBuffer) {
  if (!k || !dc) return;
  if (doubleBuffer && k->rect.right > 0 && k->rect.bottom > 0) {
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bitmap = mem ? CreateCompatibleBitmap(dc, k->rect.right, k->rect.bottom) : nullptr;
    if (mem && bitmap) {
      HGDIOBJ old = SelectObject(mem, bitmap);
      Kb_PaintInto(k, mem);
      BitBlt(dc, k->rect.left, k->rect.top, k->rect.right - k->rect.left, k->rect.bottom - k->rect.top, mem,
             k->rect.left, k->rect.top, SRCCOPY);
      SelectObject(mem, old);
      DeleteObject(bitmap);
      DeleteDC(mem);
      return;
    }
    if (bitmap) DeleteObject(bitmap);
    if (mem) DeleteDC(mem);
  }
  Kb_PaintInto(k, dc);
}
