// An image list made from a bitmap resource (or .bmp file) cut into images.
#include "platform/gdi/imagelist_store.h"
#include "platform/gdi/resimage.h"
#include "platform/lasterror.h"

extern "C" HIMAGELIST ImageList_LoadImageW(HINSTANCE instance, LPCWSTR name, int cx, int cGrow, COLORREF mask,
                                           UINT type, UINT flags) {
  if (type != IMAGE_BITMAP) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  if (cx <= 0 || cGrow < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto bitmap = static_cast<HBITMAP>(LoadImageW(instance, name, IMAGE_BITMAP, 0, 0, flags));
  if (!bitmap) return nullptr;  // LoadImageW said why
  const GdiRaster& src = GdiBitmapOf(bitmap)->raster;
  HIMAGELIST list = nullptr;
  if (src.width < cx) {
    SetLastError(ERROR_INVALID_DATA);
  } else {
    list = ImageList_Create(cx, src.height, ILC_COLORDDB | (mask == CLR_NONE ? 0 : ILC_MASK), src.width / cx, cGrow);
    ImageListRef s = list ? ImageListFind(list) : nullptr;
    if (s && ImageListAppendKeyed(*s, src, mask) < 0) {
      ImageList_Destroy(list);
      list = nullptr;
    }
  }
  // A shared bitmap stays with the loader's cache, untouched.
  if (!(flags & LR_SHARED)) DeleteObject(bitmap);
  return list;
}
