#include "platform/gdi/resimage.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "platform/files/pathmap.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/edge.h"
#include "platform/lasterror.h"
#include "platform/modules/resource.h"
#include "platform/window/metrics.h"
#include "platform/gdi/sysbitmaps.h"
#include "platform/window/sysicons.h"

namespace {

constexpr int kMaxSide = 16384;

uint32_t U16(const BYTE* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const BYTE* p) { return U16(p) | (U16(p + 2) << 16); }

// A packed DIB whose every part was checked against the bytes it came in:
// the header, masks and colour table copied (aligned) for the DIB reader,
// the colour rows, and for icon and cursor images the 1-bit mask rows
// behind them.
struct PackedDib {
  std::vector<uint32_t> head;
  const BYTE* bits = nullptr;
  const BYTE* mask = nullptr;
  int width = 0;
  int height = 0;  // rows of the image (half the header's height with a mask)
  int bpp = 0;
  bool bottomUp = true;
  bool alpha = false;  // 32-bit BI_RGB pixels carry alpha
  GdiDibReader reader;

  bool MaskBit(int x, int y) const {
    const BYTE* row = mask + static_cast<ptrdiff_t>(bottomUp ? height - 1 - y : y) * GdiDibStride(width, 1);
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
  }
};

// bitsOffset: where the colour rows start, counted from data (0: right
// after the colour table, as resources keep them).
bool ReadPackedDib(const BYTE* data, size_t size, bool withMask, size_t bitsOffset, PackedDib* out) {
  if (!data || size < sizeof(BITMAPINFOHEADER)) return false;
  BITMAPINFOHEADER h;
  std::memcpy(&h, data, sizeof h);
  if (h.biSize < sizeof h || h.biSize > size) return false;
  LONG rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  if (withMask) {
    // Colour and mask rows together; stored bottom-up only.
    if (h.biHeight <= 0 || rows % 2) return false;
    rows /= 2;
  }
  if (h.biWidth <= 0 || h.biWidth > kMaxSide || rows <= 0 || rows > kMaxSide || h.biPlanes != 1) return false;
  int bpp = h.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && (bpp == 16 || bpp == 32))) return false;
  size_t masks = h.biCompression == BI_BITFIELDS && h.biSize == sizeof h ? 12 : 0;
  size_t table = 0;
  if (bpp <= 8) {
    if (h.biClrUsed > (1u << bpp)) return false;
    table = h.biClrUsed ? h.biClrUsed : (1u << bpp);
  }
  size_t headBytes = h.biSize + masks + table * sizeof(RGBQUAD);
  if (headBytes > size) return false;
  if (bitsOffset == 0) bitsOffset = headBytes;
  if (bitsOffset < headBytes || bitsOffset > size) return false;
  size_t colourBytes = static_cast<size_t>(GdiDibStride(h.biWidth, bpp)) * static_cast<size_t>(rows);
  size_t maskBytes = withMask ? static_cast<size_t>(GdiDibStride(h.biWidth, 1)) * static_cast<size_t>(rows) : 0;
  if (colourBytes + maskBytes > size - bitsOffset) return false;

  out->head.assign((headBytes + 3) / 4, 0);
  std::memcpy(out->head.data(), data, headBytes);
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(out->head.data());
  header->biHeight = withMask ? rows : h.biHeight;
  out->bits = data + bitsOffset;
  out->mask = withMask ? out->bits + colourBytes : nullptr;
  out->width = h.biWidth;
  out->height = rows;
  out->bpp = bpp;
  out->bottomUp = header->biHeight > 0;
  out->alpha = bpp == 32 && h.biCompression == BI_RGB;
  return out->reader.init(reinterpret_cast<const BITMAPINFO*>(out->head.data()), out->bits);
}

// Nearest-neighbour source pixel of (x, y) in a w x h picture.
int Source(int at, int to, int from) { return static_cast<int>(static_cast<long long>(at) * from / to); }

HBITMAP BitmapFromDib(const PackedDib& dib, int w, int h) {
  HBITMAP bitmap = GdiNewBitmap(w, h, 32);
  GdiRaster r = GdiBitmapOf(bitmap)->raster;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      r.put(x, y, dib.reader.pixel(Source(x, w, dib.width), Source(y, h, dib.height)) & 0xFFFFFFu);
  return bitmap;
}

HICON IconFromDib(const PackedDib& dib, int w, int h, bool icon, int hotX, int hotY) {
  HBITMAP colour = GdiNewBitmap(w, h, 32), mask = GdiNewBitmap(w, h, 1);
  GdiRaster c = GdiBitmapOf(colour)->raster, m = GdiBitmapOf(mask)->raster;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int sx = Source(x, w, dib.width), sy = Source(y, h, dib.height);
      uint32_t p = dib.reader.pixel(sx, sy);
      c.put(x, y, dib.alpha ? p : (p & 0xFFFFFFu));
      m.put(x, y, dib.MaskBit(sx, sy) ? 1u : 0u);
    }
  ICONINFO info{};
  info.fIcon = icon;
  info.xHotspot = static_cast<DWORD>(Source(hotX, dib.width, w));
  info.yHotspot = static_cast<DWORD>(Source(hotY, dib.height, h));
  info.hbmMask = mask;
  info.hbmColor = colour;
  HICON result = CreateIconIndirect(&info);
  DeleteObject(mask);
  DeleteObject(colour);
  return result;
}

// The bytes of a module's resource; false (with the last error) when it is
// missing.
bool ResourceBytes(HINSTANCE module, LPCWSTR name, LPCWSTR type, const BYTE** data, size_t* size) {
  HRSRC res = FindResourceW(module, name, type);
  if (!res) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  *data = static_cast<const BYTE*>(LockResource(LoadResource(module, res)));
  *size = SizeofResource(module, res);
  if (!*data) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return false;
  }
  return true;
}

HANDLE Damaged() {
  SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
  return nullptr;
}

HANDLE LoadBitmapResource(HINSTANCE module, LPCWSTR name, int cx, int cy) {
  const BYTE* data;
  size_t size;
  if (!ResourceBytes(module, name, RT_BITMAP, &data, &size)) return nullptr;
  PackedDib dib;
  if (!ReadPackedDib(data, size, false, 0, &dib)) return Damaged();
  return BitmapFromDib(dib, cx ? cx : dib.width, cy ? cy : dib.height);
}

// A .bmp file: its 14-byte file header, then a packed DIB whose colour rows
// start where the file header says.
HANDLE LoadBitmapFile(LPCWSTR path, int cx, int cy) {
  std::string linuxPath;
  std::ifstream f;
  if (Plat_WinToLinuxPath(path, &linuxPath)) f.open(linuxPath, std::ios::binary);
  if (!f) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  std::vector<BYTE> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  PackedDib dib;
  if (file.size() < 14 || file[0] != 'B' || file[1] != 'M' || U32(&file[10]) < 14 ||
      !ReadPackedDib(file.data() + 14, file.size() - 14, false, U32(&file[10]) - 14, &dib)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return BitmapFromDib(dib, cx ? cx : dib.width, cy ? cy : dib.height);
}

// Icons and cursors: the group's image nearest the size asked (the deepest
// colour among equals), read and scaled to the size asked.
HANDLE LoadIconResource(HINSTANCE module, LPCWSTR name, bool cursor, int cx, int cy, UINT flags) {
  const BYTE* group;
  size_t size;
  if (!ResourceBytes(module, name, cursor ? RT_GROUP_CURSOR : RT_GROUP_ICON, &group, &size)) return nullptr;
  if (size < 6 || U16(group + 2) != (cursor ? 2u : 1u)) return Damaged();
  size_t count = U16(group + 4);
  if (count == 0 || size < 6 + 14 * count) return Damaged();
  int sysW = GetSystemMetrics(cursor ? SM_CXCURSOR : SM_CXICON), sysH = GetSystemMetrics(cursor ? SM_CYCURSOR : SM_CYICON);
  int wantW = cx ? cx : sysW, wantH = cy ? cy : sysH;
  int best = -1;
  long bestDistance = 0;
  uint32_t bestBits = 0;
  for (size_t k = 0; k < count; ++k) {
    const BYTE* e = group + 6 + 14 * k;
    int w = cursor ? static_cast<int>(U16(e)) : (e[0] ? e[0] : 256);
    int h = cursor ? static_cast<int>(U16(e + 2) / 2) : (e[1] ? e[1] : 256);
    uint32_t bits = U16(e + 6);
    long distance = std::labs(static_cast<long>(w - wantW)) + std::labs(static_cast<long>(h - wantH));
    if (best < 0 || distance < bestDistance || (distance == bestDistance && bits > bestBits)) {
      best = static_cast<int>(k);
      bestDistance = distance;
      bestBits = bits;
    }
  }
  WORD id = static_cast<WORD>(U16(group + 6 + 14 * best + 12));
  const BYTE* image;
  if (!ResourceBytes(module, MAKEINTRESOURCEW(id), cursor ? RT_CURSOR : RT_ICON, &image, &size)) return nullptr;
  int hotX = 0, hotY = 0;
  if (cursor) {
    if (size < 4) return Damaged();
    hotX = static_cast<int>(U16(image));
    hotY = static_cast<int>(U16(image + 2));
    image += 4;
    size -= 4;
  }
  PackedDib dib;
  if (!ReadPackedDib(image, size, true, 0, &dib)) return Damaged();
  hotX = std::min(hotX, dib.width - 1);
  hotY = std::min(hotY, dib.height - 1);
  int w = cx ? cx : (flags & LR_DEFAULTSIZE) ? sysW : dib.width;
  int h = cy ? cy : (flags & LR_DEFAULTSIZE) ? sysH : dib.height;
  return IconFromDib(dib, w, h, !cursor, hotX, hotY);
}

// Shared images: one handle per module, name, type and size, kept for the
// process.
typedef std::tuple<HINSTANCE, std::u16string, UINT, int, int> SharedKey;
std::mutex g_sharedLock;
std::map<SharedKey, HANDLE>& Shared() {
  static auto* shared = new std::map<SharedKey, HANDLE>;
  return *shared;
}

std::u16string NameKey(LPCWSTR name) {
  if (IS_INTRESOURCE(name)) {
    std::string number = "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name));
    return std::u16string(number.begin(), number.end());
  }
  std::u16string key(name);
  for (auto& c : key)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return key;
}

HANDLE LoadUnshared(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
  switch (type) {
    case IMAGE_BITMAP: return LoadBitmapResource(instance, name, cx, cy);
    case IMAGE_ICON: return LoadIconResource(instance, name, false, cx, cy, flags);
    case IMAGE_CURSOR: return LoadIconResource(instance, name, true, cx, cy, flags);
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

}  // namespace

extern "C" HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
  if (!name || cx < 0 || cy < 0 || cx > kMaxSide || cy > kMaxSide) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (flags & LR_LOADFROMFILE) {
    if (type != IMAGE_BITMAP || IS_INTRESOURCE(name)) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return nullptr;
    }
    return LoadBitmapFile(name, cx, cy);
  }
  if (!instance) {
    // Of the system's own images its icons and the menu check mark are
    // drawn here.
    HANDLE own = type == IMAGE_ICON     ? static_cast<HANDLE>(Plat_SystemIcon(name))
                 : type == IMAGE_BITMAP ? static_cast<HANDLE>(Plat_SystemBitmap(name))
                                        : nullptr;
    if (!own) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return own;
  }
  if (!(flags & LR_SHARED)) return LoadUnshared(instance, name, type, cx, cy, flags);
  SharedKey key{instance, NameKey(name), type, cx, cy};
  {
    std::lock_guard<std::mutex> lock(g_sharedLock);
    auto it = Shared().find(key);
    if (it != Shared().end()) return it->second;
  }
  // Loaded without the cache's lock: reading a resource takes the module
  // table's lock, which a module's start-up holds while it loads its own
  // cursors, so holding both here would invert their order.
  HANDLE image = LoadUnshared(instance, name, type, cx, cy, flags);
  if (!image) return nullptr;
  std::lock_guard<std::mutex> lock(g_sharedLock);
  auto [it, added] = Shared().emplace(key, image);
  if (!added) {  // another thread loaded it meanwhile: keep the first
    if (type == IMAGE_BITMAP) DeleteObject(image);
    else DestroyIcon(static_cast<HICON>(image));
  }
  return it->second;
}

extern "C" HBITMAP Plat_CreateBitmapFromPackedDib(const void* data, size_t size) {
  PackedDib dib;
  if (!ReadPackedDib(static_cast<const BYTE*>(data), size, false, 0, &dib)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return BitmapFromDib(dib, dib.width, dib.height);
}

extern "C" HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
  return static_cast<HBITMAP>(LoadImageW(instance, name, IMAGE_BITMAP, 0, 0, 0));
}

extern "C" HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
  return static_cast<HICON>(LoadImageW(instance, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}
