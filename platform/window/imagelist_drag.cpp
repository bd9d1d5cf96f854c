// The drag image: a copy of one image of a list, drawn straight onto the
// locked window's DC with the pixels under it saved, so hiding or moving it
// puts them back without asking the window to paint.
#include "platform/gdi.h"
#include "platform/gdi/imagelist.h"
#include "platform/window.h"
#include "platform/window/paint.h"

namespace {

// Runs one drag session at a time, held in g_imlDrag and shared by the functions below without a
// lock. ImageList_BeginDrag fills it with a copy of the list and an off-screen bitmap the size of
// one image. ImageList_DragEnter then names the window and the point, after which the image can be
// shown, moved and hidden until ImageList_EndDrag frees it all. A non-null image field marks a
// running session; without one the other calls do nothing.
struct ImlDragState {
  HIMAGELIST image = nullptr;  // our copy; index 0 is what we draw
  int index = 0;
  int cx = 0, cy = 0;
  POINT hotspot{};
  HWND lock = nullptr;
  bool entered = false;
  bool shown = false;
  POINT at{};        // the drag point, relative to the lock window
  POINT drawnAt{};   // the image's upper-left corner while shown
  HDC saveDc = nullptr;
  HBITMAP saveBitmap = nullptr;
  HGDIOBJ saveOld = nullptr;
};

ImlDragState g_imlDrag;  // the GUI thread's

// A window DC covers the frame too, so drag points count from the window's outer corner, not its
// client area. With no lock window they are screen points.
HDC ImlDragTargetDc() { return g_imlDrag.lock ? GetWindowDC(g_imlDrag.lock) : GetDC(nullptr); }

void ImlDragReleaseDc(HDC dc) { ReleaseDC(g_imlDrag.lock, dc); }

// The shown check matters: a second show would save the drawn image itself as the background.
void ImlDragShow() {
  if (g_imlDrag.shown || !g_imlDrag.entered) return;
  HDC dc = ImlDragTargetDc();
  if (!dc) return;
  g_imlDrag.drawnAt = POINT{g_imlDrag.at.x - g_imlDrag.hotspot.x, g_imlDrag.at.y - g_imlDrag.hotspot.y};
  // Must come before the draw, while the pixels underneath are still untouched. With the drag
  // point at (100,80) and a hotspot of (16,16), the corner is (84,64).
  BitBlt(g_imlDrag.saveDc, 0, 0, g_imlDrag.cx, g_imlDrag.cy, dc, g_imlDrag.drawnAt.x, g_imlDrag.drawnAt.y, SRCCOPY);
  ImageList_Draw(g_imlDrag.image, g_imlDrag.index, dc, g_imlDrag.drawnAt.x, g_imlDrag.drawnAt.y, ILD_TRANSPARENT);
  ImlDragReleaseDc(dc);
  g_imlDrag.shown = true;
}

void ImlDragHide() {
  if (!g_imlDrag.shown) return;
  g_imlDrag.shown = false;
  // Nothing is left to restore once the window is gone, but shown is already cleared.
  if (g_imlDrag.lock && !IsWindow(g_imlDrag.lock)) return;
  HDC dc = ImlDragTargetDc();
  if (!dc) return;
  BitBlt(dc, g_imlDrag.drawnAt.x, g_imlDrag.drawnAt.y, g_imlDrag.cx, g_imlDrag.cy, g_imlDrag.saveDc, 0, 0, SRCCOPY);
  ImlDragReleaseDc(dc);
}

}  // namespace

extern "C" BOOL ImageList_BeginDrag(HIMAGELIST list, int index, int dxHotspot, int dyHotspot) {
  if (g_imlDrag.image || !list || index < 0 || index >= ImageList_GetImageCount(list)) return FALSE;
  int cx = 0, cy = 0;
  if (!ImageList_GetIconSize(list, &cx, &cy) || cx <= 0 || cy <= 0) return FALSE;
  HIMAGELIST copy = ImageList_Duplicate(list);
  if (!copy) return FALSE;
  HDC screen = GetDC(nullptr);
  HDC saveDc = CreateCompatibleDC(screen);
  HBITMAP saveBitmap = CreateCompatibleBitmap(screen, cx, cy);
  ReleaseDC(nullptr, screen);
  if (!saveDc || !saveBitmap) {
    if (saveDc) DeleteDC(saveDc);
    if (saveBitmap) DeleteObject(saveBitmap);
    ImageList_Destroy(copy);
    return FALSE;
  }
  // The session is touched only after every allocation succeeded, so a failed begin leaves it
  // idle.
  g_imlDrag = ImlDragState{};
  g_imlDrag.image = copy;
  g_imlDrag.index = index;
  g_imlDrag.cx = cx;
  g_imlDrag.cy = cy;
  g_imlDrag.hotspot = POINT{dxHotspot, dyHotspot};
  g_imlDrag.saveDc = saveDc;
  g_imlDrag.saveBitmap = saveBitmap;
  g_imlDrag.saveOld = SelectObject(saveDc, saveBitmap);
  return TRUE;
}

extern "C" BOOL ImageList_DragEnter(HWND lock, int x, int y) {
  if (!g_imlDrag.image) return FALSE;
  // Hiding needs the old lock window, so it precedes the change.
  ImlDragHide();
  g_imlDrag.lock = lock;
  g_imlDrag.at = POINT{x, y};
  g_imlDrag.entered = true;
  ImlDragShow();
  return TRUE;
}

extern "C" BOOL ImageList_DragMove(int x, int y) {
  if (!g_imlDrag.image) return FALSE;
  const bool wasShown = g_imlDrag.shown;
  ImlDragHide();
  g_imlDrag.at = POINT{x, y};
  // An image hidden by ImageList_DragShowNolock stays hidden, yet its point keeps up.
  if (wasShown) ImlDragShow();
  return TRUE;
}

extern "C" BOOL ImageList_DragShowNolock(BOOL show) {
  if (!g_imlDrag.image) return FALSE;
  if (show) ImlDragShow();
  else ImlDragHide();
  return TRUE;
}

// The session survives, so a later ImageList_DragEnter can carry on with the same image.
extern "C" BOOL ImageList_DragLeave(HWND) {
  if (!g_imlDrag.image) return FALSE;
  ImlDragHide();
  g_imlDrag.entered = false;
  g_imlDrag.lock = nullptr;
  return TRUE;
}

extern "C" void ImageList_EndDrag() {
  if (!g_imlDrag.image) return;
  ImlDragHide();
  // A bitmap cannot be deleted while selected into a DC, so the old one goes back first.
  SelectObject(g_imlDrag.saveDc, g_imlDrag.saveOld);
  DeleteObject(g_imlDrag.saveBitmap);
  DeleteDC(g_imlDrag.saveDc);
  ImageList_Destroy(g_imlDrag.image);
  g_imlDrag = ImlDragState{};
}
