// What an image-list handle stands for, shared by the list calls and the
// drawing calls. Each call holds the list's lock while it works on it.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/imagelist.h"
#include "platform/lasterror.h"

struct ImageListStore {
  ImageListStore() = default;
  ~ImageListStore();
  ImageListStore(const ImageListStore&) = delete;
  ImageListStore& operator=(const ImageListStore&) = delete;

  int cx = 0, cy = 0;
  UINT flags = 0;
  int grow = 1;
  int count = 0;
  int capacity = 0;
  COLORREF bk = CLR_NONE;
  HBITMAP image = nullptr;  // 32-bit, capacity images high
  HBITMAP mask = nullptr;   // 1-bit, masked lists only
  std::vector<bool> alpha;  // per image: drawn by its alpha channel
  std::mutex lock;

  bool masked() const { return flags & ILC_MASK; }
  bool keepsAlpha() const { return (flags & 0xFE) == ILC_COLOR32; }
  GdiRaster imagePixels() const { return GdiBitmapOf(image)->raster; }
  GdiRaster maskPixels() const { return GdiBitmapOf(mask)->raster; }
  bool valid(int index) const { return index >= 0 && index < count; }
};

using ImageListRef = std::shared_ptr<ImageListStore>;

// The live list behind a handle, or null.
ImageListRef ImageListFind(HIMAGELIST list);
// Runs work(list) under the list's lock; `fail` (ERROR_INVALID_HANDLE) for
// a handle that is no live list.
template <class T, class Work>
T ImageListWith(HIMAGELIST list, T fail, Work&& work) {
  ImageListRef s = ImageListFind(list);
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return fail;
  }
  std::lock_guard<std::mutex> lock(s->lock);
  return work(*s);
}
// Appends the images cut from a bitmap's pixels, masked by a key colour
// (CLR_DEFAULT: the colour at (0, 0)) as ImageList_AddMasked does, but
// leaving the pixels as they are. The first new index, or -1.
int ImageListAppendKeyed(ImageListStore& s, const GdiRaster& src, COLORREF colour);
