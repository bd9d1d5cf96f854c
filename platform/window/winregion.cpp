// Window shapes (SetWindowRgn): a window shows and takes the mouse only
// inside its region.
#include "platform/gdi/gdidefs.h"
#include "platform/gdi/object.h"
#include "platform/gdi/region.h"
#include "platform/window/paint.h"
#include "platform/window/wnd.h"
#include "platform/window/wnd_internal.h"

extern "C" int SetWindowRgn(HWND hwnd, HRGN rgn, BOOL redraw) {
  PlatWndRef w = PlatWndCheck(hwnd);
  if (!w) return 0;
  GdiRegionData* data = rgn ? GdiRegionOf(rgn) : nullptr;
  if (rgn && !data) return 0;
  HWND top = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    w->shaped = data != nullptr;
    w->shape = data ? *data : GdiRegionData();
    top = PlatTopLevelOf(hwnd);
  }
  // The system owns the region once it is set.
  if (rgn) DeleteObject(rgn);
  if (redraw) RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ERASE);
  PlatBackendWindowChanged(top);
  return 1;
}

extern "C" int GetWindowRgn(HWND hwnd, HRGN rgn) {
  PlatWndRef w = PlatWndCheck(hwnd);
  GdiRegionData* out = rgn ? GdiRegionOf(rgn) : nullptr;
  if (!w || !out) return ERROR;
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  if (!w->shaped) return ERROR;
  *out = w->shape;
  return out->complexity();
}
