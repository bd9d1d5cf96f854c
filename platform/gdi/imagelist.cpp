// Image lists: handles, growth, adding and removing images, and what a list
// tells about itself.
#include "platform/gdi/imagelist.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "platform/gdi/colour.h"
#include "platform/gdi/edge.h"
#include "platform/gdi/imagelist_store.h"
#include "platform/lasterror.h"

namespace {

// Pixels one list may hold (its image bitmap is cx by cy * capacity).
constexpr int64_t kMaxPixels = int64_t{1} << 26;

// Guards the table alone; each list's fields have a lock of their own. ImageListFind drops this
// lock before the list's is taken, and ImageList_Duplicate registers its copy while holding the
// source's lock, so code that holds this one must not wait for a list's lock.
std::mutex g_tableLock;
// Allocated on first use and left undeleted, so static destructors that still use image lists find
// the table alive.
std::unordered_map<HIMAGELIST, ImageListRef>& Table() {
  static auto* table = new std::unordered_map<HIMAGELIST, ImageListRef>;
  return *table;
}

// The handle is the store's own address. The table's reference keeps that address in use, so two
// live lists cannot share a handle and emplace meets no existing key.
HIMAGELIST Register(const ImageListRef& store) {
  auto handle = reinterpret_cast<HIMAGELIST>(store.get());
  std::lock_guard<std::mutex> lock(g_tableLock);
  Table().emplace(handle, store);
  return handle;
}

// The result takes its type from the argument, so one return statement sets the error and still
// matches the other returns of a lambda.
template <class T>
T Fail(DWORD error, T result) {
  SetLastError(error);
  return result;
}

// Rows are found by number, so a raster with a negative stride works too, hence the absolute
// values. Rows go in ascending order: within one raster they may move up, but a move down over an
// overlap would overwrite rows not yet read.
void CopyRows(const GdiRaster& from, const GdiRaster& to, int fromRow, int toRow, int rows) {
  size_t bytes = static_cast<size_t>(std::min(std::abs(from.stride), std::abs(to.stride)));
  for (int y = 0; y < rows; ++y) std::memmove(to.row(toRow + y), from.row(fromRow + y), bytes);
}

// New bitmaps for `capacity` images of s's size, holding the first `keep`
// images of `from` (which may be s itself).
bool Allocate(ImageListStore& s, int capacity, const ImageListStore& from, int keep) {
  // At 32 x 32 a list stops at 65536 slots (1024 * 65536 = 2^26). The test comes before any
  // change, so a refused list keeps its bitmaps and capacity.
  if (static_cast<int64_t>(s.cx) * s.cy * capacity > kMaxPixels) return Fail(ERROR_NOT_ENOUGH_MEMORY, false);
  HBITMAP image = GdiNewBitmap(s.cx, s.cy * capacity, 32);
  HBITMAP mask = s.masked() ? GdiNewBitmap(s.cx, s.cy * capacity, 1) : nullptr;
  if (keep > 0) {
    CopyRows(from.imagePixels(), GdiBitmapOf(image)->raster, 0, 0, keep * s.cy);
    if (mask) CopyRows(from.maskPixels(), GdiBitmapOf(mask)->raster, 0, 0, keep * s.cy);
  }
  // There is one flag per slot, used or not, so the vector's size equals the capacity and Store
  // can index any reserved slot.
  std::vector<bool> alpha(from.alpha.begin(), from.alpha.begin() + keep);
  alpha.resize(static_cast<size_t>(capacity), false);
  // The old bitmaps go only after the copy, because they are the source when Reserve grows a list
  // in place.
  if (s.image) DeleteObject(s.image);
  if (s.mask) DeleteObject(s.mask);
  s.image = image;
  s.mask = mask;
  s.alpha = std::move(alpha);
  s.capacity = capacity;
  return true;
}

// Room for `needed` images, growing by whole steps of the growth count.
bool Reserve(ImageListStore& s, int needed) {
  if (needed <= s.capacity) return true;
  int64_t step = std::max(s.grow, 1);
  // Rounds the shortfall up to whole steps: with capacity 4, grow 3 and 9 needed, (5 + 2) / 3 * 3
  // = 6 more slots make 10.
  int64_t capacity = s.capacity + (needed - s.capacity + step - 1) / step * step;
  // Bounding the 64-bit value here keeps the cast to int below from losing bits.
  if (capacity > kMaxPixels) return Fail(ERROR_NOT_ENOUGH_MEMORY, false);
  return Allocate(s, static_cast<int>(capacity), s, s.count);
}

// Writes image slot `index` from pixel(x, y) and, for masked lists,
// transparent(x, y), both in the image's own coordinates.
template <class Pixel, class Transparent>
void Store(ImageListStore& s, int index, Pixel&& pixel, Transparent&& transparent) {
  // Fetched anew for each image, since growing the list replaces its bitmaps and would leave older
  // rasters pointing at deleted ones.
  GdiRaster image = s.imagePixels();
  GdiRaster mask = s.masked() ? s.maskPixels() : GdiRaster{};
  bool alpha = false;
  int top = index * s.cy;
  for (int y = 0; y < s.cy; ++y)
    for (int x = 0; x < s.cx; ++x) {
      uint32_t v = pixel(x, y);
      if (!s.keepsAlpha()) v &= 0xFFFFFFu;
      // A single pixel with a nonzero top byte makes the whole image an alpha one. Lists without
      // ILC_COLOR32 had that byte cleared just above, so their flag stays false.
      alpha = alpha || (v >> 24) != 0;
      image.put(x, top + y, v);
      if (mask.bits) mask.put(x, top + y, transparent(x, y) ? 1u : 0u);
    }
  s.alpha[static_cast<size_t>(index)] = alpha;
}

// Past the right or bottom edge the pixel is 0, which pads a source lower than the list's images
// with black. Negative coordinates are not checked.
uint32_t PixelOf(const GdiRaster& r, int x, int y) { return x < r.width && y < r.height ? r.get(x, y) : 0u; }

// The bitmap's raster, unless it is missing or one of the list's own
// (which growing the list would free while it is read).
const GdiRaster* SourceOf(const ImageListStore& s, HBITMAP bitmap) {
  GdiBitmap* b = GdiBitmapOf(bitmap);
  if (!b || bitmap == s.image || bitmap == s.mask) return nullptr;
  return &b->raster;
}

// Appends the images cut from `src`, each cx wide from its left; the mask
// from transparent(x, y) in the source's coordinates. The first new index,
// or -1.
template <class Transparent>
int Append(ImageListStore& s, const GdiRaster& src, uint32_t key, bool keyed, Transparent&& transparent) {
  // Leftover columns are dropped: a source 50 wide cut at 16 gives 3 images and ignores the last 2
  // columns.
  int n = src.width / s.cx;
  if (n < 1) return Fail(ERROR_INVALID_PARAMETER, -1);
  // Room for all the images is made before the first is stored, so a failure here adds none of
  // them.
  if (!Reserve(s, s.count + n)) return -1;
  int first = s.count;
  for (int k = 0; k < n; ++k) {
    int left = k * s.cx;
    Store(
        s, first + k,
        [&](int x, int y) {
          uint32_t v = PixelOf(src, left + x, y);
          // A key pixel is stored as 0 with its alpha byte, so it cannot turn the image into an
          // alpha one.
          return keyed && (v & 0xFFFFFFu) == key ? 0u : v;
        },
        [&](int x, int y) { return transparent(left + x, y); });
    ++s.count;
  }
  return first;
}

}  // namespace

ImageListStore::~ImageListStore() {
  if (image) DeleteObject(image);
  if (mask) DeleteObject(mask);
}

ImageListRef ImageListFind(HIMAGELIST list) {
  std::lock_guard<std::mutex> lock(g_tableLock);
  auto it = Table().find(list);
  // The reference is copied while the table is locked, so a concurrent ImageList_Destroy cannot
  // free the list between lookup and use.
  return it == Table().end() ? nullptr : it->second;
}

int ImageListAppendKeyed(ImageListStore& s, const GdiRaster& src, COLORREF colour) {
  uint32_t key = colour == CLR_DEFAULT ? PixelOf(src, 0, 0) & 0xFFFFFFu : GdiPixel(colour);
  // An unmasked list has nowhere to record transparency, so its pixels are stored without looking
  // for the key.
  bool keyed = s.masked();
  return Append(s, src, key, keyed, [&](int x, int y) {
    // The bounds are tested here because PixelOf gives 0 for the padding, which a black key would
    // wrongly match.
    return keyed && x < src.width && y < src.height && (src.get(x, y) & 0xFFFFFFu) == key;
  });
}

extern "C" {

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int cInitial, int cGrow) {
  if (cx <= 0 || cy <= 0 || cInitial < 0 || cGrow < 0) return Fail(ERROR_INVALID_PARAMETER, HIMAGELIST{});
  auto store = std::make_shared<ImageListStore>();
  store->cx = cx;
  store->cy = cy;
  store->flags = flags;
  store->grow = cGrow;
  // At least one slot is allocated even for cInitial 0, so a registered list has its bitmaps. Size
  // and flags must be set first, as Allocate reads them.
  if (!Allocate(*store, std::max(cInitial, 1), *store, 0)) return nullptr;
  return Register(store);
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  ImageListRef store;
  {
    std::lock_guard<std::mutex> lock(g_tableLock);
    auto it = Table().find(list);
    if (it == Table().end()) return Fail(ERROR_INVALID_HANDLE, FALSE);
    // Moved out so that a last release, which deletes the bitmaps, happens after the table lock is
    // dropped.
    store = std::move(it->second);
    Table().erase(it);
  }
  // A call still working on it holds its own reference; the last one frees it.
  return TRUE;
}

HIMAGELIST ImageList_Duplicate(HIMAGELIST list) {
  return ImageListWith(list, HIMAGELIST{}, [](ImageListStore& from) -> HIMAGELIST {
    auto copy = std::make_shared<ImageListStore>();
    copy->cx = from.cx;
    copy->cy = from.cy;
    copy->flags = from.flags;
    copy->grow = from.grow;
    copy->bk = from.bk;
    // The copy gets the same capacity but only the rows in use. Its count is set once this has
    // succeeded.
    if (!Allocate(*copy, from.capacity, from, from.count)) return nullptr;
    copy->count = from.count;
    return Register(copy);
  });
}

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
  return ImageListWith(list, -1, [&](ImageListStore& s) {
    const GdiRaster* src = SourceOf(s, image);
    // Without a mask bitmap every pixel is shown.
    const GdiRaster* m = s.masked() && mask ? SourceOf(s, mask) : nullptr;
    // A null mask is accepted, but a mask that was given and cannot be read fails the call.
    if (!src || (s.masked() && mask && !m)) return Fail(ERROR_INVALID_PARAMETER, -1);
    return Append(s, *src, 0, false, [&](int x, int y) {
      if (!m || x >= m->width || y >= m->height) return false;
      uint32_t v = m->get(x, y);
      // Deeper masks are reduced to one bit first; nonzero means transparent. Pixels beyond the
      // mask's edges were already taken as shown.
      return (m->bpp == 1 ? v : GdiMonoOf(v)) != 0;
    });
  });
}

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF colour) {
  return ImageListWith(list, -1, [&](ImageListStore& s) {
    const GdiRaster* src = SourceOf(s, image);
    if (!src) return Fail(ERROR_INVALID_PARAMETER, -1);
    // Taken before the loop below, which may blacken (0, 0), the very pixel CLR_DEFAULT reads.
    uint32_t key = colour == CLR_DEFAULT ? PixelOf(*src, 0, 0) & 0xFFFFFFu : GdiPixel(colour);
    int first = ImageListAppendKeyed(s, *src, colour);
    if (first < 0 || !s.masked()) return first;
    // The key colour turns black in the caller's bitmap too.
    int width = (src->width / s.cx) * s.cx, height = std::min(src->height, s.cy);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if ((src->get(x, y) & 0xFFFFFFu) == key) src->put(x, y, 0);
    return first;
  });
}

int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) {
  return ImageListWith(list, -1, [&](ImageListStore& s) {
    ICONINFO info{};
    // GetIconInfo comes last because it creates bitmaps the caller must delete; a bad index is
    // refused before there is anything to free.
    if (index < -1 || index >= s.count || !GetIconInfo(icon, &info)) return Fail(ERROR_INVALID_PARAMETER, -1);
    const GdiRaster& mask = GdiBitmapOf(info.hbmMask)->raster;
    // A monochrome icon keeps its image below the mask, in one bitmap.
    const GdiRaster& colour = info.hbmColor ? GdiBitmapOf(info.hbmColor)->raster : mask;
    int w = mask.width, h = info.hbmColor ? mask.height : mask.height / 2, below = info.hbmColor ? 0 : h;
    int at = index;
    if (h > 0 && (at >= 0 || Reserve(s, s.count + 1))) {
      // The count rises only once Reserve has made the slot.
      if (at < 0) at = s.count++;
      // Nearest-pixel scaling: from an icon 32 wide to a list 16 wide, column 5 reads column 5 *
      // 32 / 16 = 10.
      auto sx = [&](int x) { return static_cast<int>(static_cast<int64_t>(x) * w / s.cx); };
      auto sy = [&](int y) { return static_cast<int>(static_cast<int64_t>(y) * h / s.cy); };
      Store(
          s, at, [&](int x, int y) { return colour.get(sx(x), below + sy(y)); },
          [&](int x, int y) { return mask.get(sx(x), sy(y)) != 0; });
    } else {
      at = -1;
    }
    DeleteObject(info.hbmMask);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    return at;
  });
}

BOOL ImageList_Remove(HIMAGELIST list, int index) {
  return ImageListWith(list, FALSE, [&](ImageListStore& s) {
    if (index == -1) {
      // Bitmaps and capacity stay for reuse; stale flags do no harm, as Store sets a slot's flag
      // when it is filled again.
      s.count = 0;
      return TRUE;
    }
    if (!s.valid(index)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    // Later images move up one slot: removing image 1 of 5 at cy 16 moves 3 * 16 = 48 rows from
    // row 32 to row 16.
    int rows = (s.count - 1 - index) * s.cy;
    CopyRows(s.imagePixels(), s.imagePixels(), (index + 1) * s.cy, index * s.cy, rows);
    if (s.masked()) CopyRows(s.maskPixels(), s.maskPixels(), (index + 1) * s.cy, index * s.cy, rows);
    s.alpha.erase(s.alpha.begin() + index);
    // Refills the end so that the vector keeps one flag per slot.
    s.alpha.push_back(false);
    --s.count;
    return TRUE;
  });
}

// A dead handle also gives 0, so only the last error tells it from an empty list.
int ImageList_GetImageCount(HIMAGELIST list) {
  return ImageListWith(list, 0, [](ImageListStore& s) { return s.count; });
}

BOOL ImageList_GetImageInfo(HIMAGELIST list, int index, IMAGEINFO* info) {
  return ImageListWith(list, FALSE, [&](ImageListStore& s) {
    if (!info || !s.valid(index)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    // These are the list's own bitmaps, not copies: growing, resizing or freeing the list deletes
    // them.
    info->hbmImage = s.image;
    info->hbmMask = s.mask;
    info->Unused1 = info->Unused2 = 0;
    info->rcImage = RECT{0, index * s.cy, s.cx, (index + 1) * s.cy};
    return TRUE;
  });
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
  return ImageListWith(list, FALSE, [&](ImageListStore& s) {
    if (!cx || !cy) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    *cx = s.cx;
    *cy = s.cy;
    return TRUE;
  });
}

BOOL ImageList_SetIconSize(HIMAGELIST list, int cx, int cy) {
  return ImageListWith(list, FALSE, [&](ImageListStore& s) {
    if (cx <= 0 || cy <= 0) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    // The new size goes in first because Allocate measures the bitmaps by it; on failure the old
    // size returns and the images remain.
    int oldCx = std::exchange(s.cx, cx), oldCy = std::exchange(s.cy, cy);
    if (!Allocate(s, s.capacity, s, 0)) {
      s.cx = oldCx;
      s.cy = oldCy;
      return FALSE;
    }
    s.count = 0;
    return TRUE;
  });
}

COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF colour) {
  // Returns the previous colour. CLR_NONE can mean either no background or a dead handle, and only
  // the latter sets the last error.
  return ImageListWith(list, CLR_NONE, [&](ImageListStore& s) { return std::exchange(s.bk, colour); });
}

COLORREF ImageList_GetBkColor(HIMAGELIST list) {
  return ImageListWith(list, CLR_NONE, [](ImageListStore& s) { return s.bk; });
}

}  // extern "C"
