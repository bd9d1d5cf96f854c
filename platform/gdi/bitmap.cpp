// Bitmap creation, DIB sections and the bit transfer calls.
#include "platform/gdi/bitmap.h"

#include <cstring>

#include "platform/gdi/colour.h"
#include "platform/gdi/dc.h"
#include "platform/lasterror.h"

namespace {

// Builds the object without registering it; the caller passes it to GdiAdd to get a handle. The
// size is not checked here, so callers run ValidSize first or ask for 1 x 1.
GdiBitmap* MakeBitmap(int width, int height, int bpp) {
  auto* b = new GdiBitmap;
  b->raster.width = width;
  b->raster.height = height;
  b->raster.bpp = bpp;
  // Device bitmaps keep rows on 16-bit boundaries, as GetBitmapBits shows them.
  int stride = bpp == 1 ? ((width + 15) / 16) * 2 : width * 4;
  // The raster points straight into the vector, so the store must not be resized afterwards. A
  // monochrome row of 17 pixels takes ((17 + 15) / 16) * 2 = 4 bytes.
  b->store.assign(static_cast<size_t>(stride) * height, 0);
  b->raster.bits = b->store.data();
  b->raster.stride = stride;
  return b;
}

// Multiplies in 64 bits, so a huge width and height cannot wrap past the test. The limit is 2^28
// pixels (16384 x 16384 still passes), which at 4 bytes each is 2^30 bytes, so a device bitmap's
// byte count fits a LONG.
bool ValidSize(int width, int height) {
  return width > 0 && height > 0 && static_cast<int64_t>(width) * height <= (int64_t{1} << 28);
}

// Writes a pixel of a DIB row in the given depth (1, 24 or 32 bits).
void PutDibPixel(uint8_t* row, int x, int bpp, uint32_t px) {
  // A temporary raster laid over the row lets GdiRaster::put do the packing for each depth. The
  // pixel is at y 0 because `row` already points at the right line.
  GdiRaster r;
  r.bits = row;
  r.bpp = bpp;
  r.put(x, 0, bpp == 1 ? GdiMonoOf(px) : px);
}

}  // namespace

// Returns the bytes written, the size of a BITMAP when `out` is null, or 0 when the buffer is too
// small. A DIB section fills a whole DIBSECTION if there is room and falls back to the plain
// BITMAP part otherwise.
int GdiBitmap::Describe(int size, void* out) const {
  BITMAP bm{0, raster.width, raster.height, 0, 1, static_cast<WORD>(raster.bpp), nullptr};
  if (dib) {
    // Computed afresh because the raster's stride is negative for a bottom-up section.
    bm.bmWidthBytes = GdiDibStride(raster.width, raster.bpp);
    bm.bmBits = dibBits;
    int need = static_cast<int>(sizeof(DIBSECTION));
    if (out && size >= need) {
      DIBSECTION ds{};
      ds.dsBm = bm;
      ds.dsBmih = header;
      std::memcpy(out, &ds, sizeof ds);
      return need;
    }
  } else {
    bm.bmWidthBytes = static_cast<LONG>(raster.stride);
  }
  int need = static_cast<int>(sizeof(BITMAP));
  if (!out) return need;
  if (size < need) return 0;
  std::memcpy(out, &bm, sizeof bm);
  return need;
}

HBITMAP GdiNewBitmap(int width, int height, int bpp) {
  return static_cast<HBITMAP>(GdiAdd(MakeBitmap(width, height, bpp)));
}

GdiBitmap* GdiBitmapOf(HBITMAP h) { return GdiGet<GdiBitmap>(h, GdiKind::Bitmap); }

// Checks the header and works out where rows, masks and colour table lie. The reader keeps
// pointers into the caller's memory and copies only the masks, so `info` and the bits must outlive
// it. pixel() relies on a successful init.
bool GdiDibReader::init(const BITMAPINFO* i, const void* b) {
  info = i;
  bits = static_cast<const uint8_t*>(b);
  if (!info || !bits || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  width = h.biWidth;
  height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  bottomUp = h.biHeight > 0;
  bpp = h.biBitCount;
  if (width <= 0 || height <= 0) return false;
  if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && (bpp == 16 || bpp == 32))) return false;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  stride = GdiDibStride(width, bpp);
  // Masks or colour table start after biSize bytes, not after a fixed structure size, so longer
  // headers are stepped over.
  const auto* after = reinterpret_cast<const uint8_t*>(info) + h.biSize;
  if (h.biCompression == BI_BITFIELDS) {
    std::memcpy(masks, after, sizeof masks);
  } else if (bpp == 16) {
    // A 16-bit DIB without masks of its own is read as 5-5-5: five bits each of red, green and
    // blue, with the top bit ignored.
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  }
  table = reinterpret_cast<const RGBQUAD*>(after);
  tableSize = GdiDibTableSize(h);
  return true;
}

namespace {

// Scales the bits under a mask to 0..255, rounding down. With mask 0x03E0 and v = 0x0200, shift is
// 5, m is 31 and f is 16, giving 16 * 255 / 31 = 131. An empty mask must return first, since the
// search for its lowest set bit would never end.
uint32_t Field(uint32_t v, DWORD mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  uint32_t m = mask >> shift, f = (v & mask) >> shift;
  return m ? f * 255 / m : 0;
}

}  // namespace

// The flip for bottom-up data uses `height`: with 10 rows, y = 0 reads stored row 9. Neither x nor
// y is checked, so callers stay within width and height.
uint32_t GdiDibReader::pixel(int x, int y) const {
  const uint8_t* row = bits + static_cast<ptrdiff_t>(bottomUp ? height - 1 - y : y) * stride;
  auto entry = [&](int i) -> uint32_t {
    // An index beyond the colour table reads as black instead of touching memory after the table.
    if (i >= tableSize) return 0;
    const RGBQUAD& q = table[i];
    return (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
  };
  switch (bpp) {
    // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
    case 1: return entry((row[x >> 3] >> (7 - (x & 7))) & 1);
    // Even x takes the high half of the byte, odd x the low half.
    case 4: return entry((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15);
    case 8: return entry(row[x]);
    case 16: {
      uint32_t v = row[x * 2] | (row[x * 2 + 1] << 8);
      return (Field(v, masks[0]) << 16) | (Field(v, masks[1]) << 8) | Field(v, masks[2]);
    }
    case 24: return row[x * 3] | (row[x * 3 + 1] << 8) | (uint32_t(row[x * 3 + 2]) << 16);
    default: {
      uint32_t v;
      // Without masks the stored value passes through whole, its top byte included.
      std::memcpy(&v, row + x * 4, 4);
      if (info->bmiHeader.biCompression == BI_BITFIELDS)
        return (Field(v, masks[0]) << 16) | (Field(v, masks[1]) << 8) | Field(v, masks[2]);
      return v;
    }
  }
}

extern "C" {

// A zero width or height is not an error: it yields a 1 x 1 monochrome bitmap. Negative sizes,
// more than one plane, or a depth of 0 or above 32 fail.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bpp, const void* bits) {
  if (width == 0 || height == 0) return GdiNewBitmap(1, 1, 1);
  if (width < 0 || height < 0 || planes != 1 || !ValidSize(width, height) || bpp == 0 || bpp > 32) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  GdiBitmap* b = MakeBitmap(width, height, bpp == 1 ? 1 : 32);
  // Registered before the bits are copied, because SetBitmapBits finds the bitmap through its
  // handle.
  HBITMAP h = static_cast<HBITMAP>(GdiAdd(b));
  if (bits) SetBitmapBits(h, static_cast<DWORD>(b->store.size()), bits);
  return h;
}

HBITMAP CreateBitmapIndirect(const BITMAP* bm) {
  if (!bm) return nullptr;
  return CreateBitmap(bm->bmWidth, bm->bmHeight, bm->bmPlanes, bm->bmBitsPixel, bm->bmBits);
}

// The depth follows the bitmap the DC draws on: monochrome for a 1-bit target, 32 bits otherwise.
// The handle is checked first, so even an empty size needs a valid DC.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  GdiDc* d = GdiDcOf(dc);
  if (!d) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (width <= 0 || height <= 0) return GdiNewBitmap(1, 1, 1);
  if (!ValidSize(width, height)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return GdiNewBitmap(width, height, d->target().bpp == 1 ? 1 : 32);
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD) {
  // Cleared before any check, so each failure leaves the caller with a null pointer.
  if (bits) *bits = nullptr;
  if (!info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const BITMAPINFOHEADER& h = info->bmiHeader;
  int width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  int bpp = h.biBitCount;
  bool rgb = h.biCompression == BI_RGB || (h.biCompression == BI_BITFIELDS && bpp == 32);
  if (!ValidSize(width, height) || !rgb || (bpp != 1 && bpp != 24 && bpp != 32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* b = new GdiBitmap;
  b->dib = true;
  b->header = h;
  b->header.biHeight = h.biHeight;
  // DIB rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, which become 32 bytes.
  int stride = GdiDibStride(width, bpp);
  b->header.biSizeImage = static_cast<DWORD>(stride) * height;
  b->store.assign(static_cast<size_t>(stride) * height, 0);
  b->dibBits = b->store.data();
  b->raster.width = width;
  b->raster.height = height;
  b->raster.bpp = bpp;
  // The raster is always seen top-down, so for a bottom-up section it starts at the last stored
  // row and steps backwards. With a stride of 32 and 5 rows, row 0 lies at byte 128 and row 4 at
  // byte 0.
  if (h.biHeight > 0) {
    b->raster.bits = b->store.data() + static_cast<size_t>(stride) * (height - 1);
    b->raster.stride = -stride;
  } else {
    b->raster.bits = b->store.data();
    b->raster.stride = stride;
  }
  if (bpp == 1) {
    b->colours.assign(info->bmiColors, info->bmiColors + 2);
  }
  // The caller gets a pointer into the bitmap's own store, so it is valid only as long as the
  // bitmap object lives.
  if (bits) *bits = b->dibBits;
  return static_cast<HBITMAP>(GdiAdd(b));
}

HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage) {
  if (!header) return nullptr;
  int width = header->biWidth, height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  GdiDc* d = GdiDcOf(dc);
  // Starts as monochrome for a 1-bit header, a missing DC or a monochrome target; the block below
  // may raise the first case to 32 bits.
  int bpp = (header->biBitCount == 1 || !d || d->target().bpp == 1) ? 1 : 32;
  if (header->biBitCount == 1 && d && d->target().bpp != 1) {
    // A 1-bit DIB becomes a colour bitmap unless its table is black and white.
    bpp = 32;
    if (info) {
      const RGBQUAD* t = info->bmiColors;
      uint32_t c0 = (t[0].rgbRed << 16) | (t[0].rgbGreen << 8) | t[0].rgbBlue;
      uint32_t c1 = (t[1].rgbRed << 16) | (t[1].rgbGreen << 8) | t[1].rgbBlue;
      // The order counts: entry 0 must be black and entry 1 white. A white-then-black table keeps
      // the bitmap at 32 bits.
      if (c0 == 0 && c1 == 0xFFFFFF) bpp = 1;
    }
  }
  if (!ValidSize(width, height)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HBITMAP h = GdiNewBitmap(width, height, bpp);
  // `header` gave only the size; `info` describes the bits. The result is not tested, so if the
  // bits cannot be read the caller still gets a bitmap, cleared to 0.
  if ((init & CBM_INIT) && bits && info) SetDIBits(dc, h, 0, static_cast<UINT>(height), bits, info, usage);
  return h;
}

// Copies rows from the top down, whichever way a DIB section stores them. With no buffer it
// returns the full byte count.
LONG GetBitmapBits(HBITMAP bitmap, LONG size, LPVOID bits) {
  GdiBitmap* b = GdiBitmapOf(bitmap);
  if (!b) return 0;
  ptrdiff_t stride = b->dib ? GdiDibStride(b->raster.width, b->raster.bpp) : b->raster.stride;
  LONG total = static_cast<LONG>(stride * b->raster.height);
  if (!bits) return total;
  LONG n = size < total ? size : total;
  auto* out = static_cast<uint8_t*>(bits);
  for (LONG off = 0, y = 0; off < n; off += static_cast<LONG>(stride), ++y) {
    // The last piece may be part of a row: with a stride of 8 and a size of 20, the copies are 8,
    // 8 and 4 bytes.
    LONG chunk = n - off < stride ? n - off : static_cast<LONG>(stride);
    std::memcpy(out + off, b->raster.row(y), static_cast<size_t>(chunk));
  }
  return n;
}

// The reverse of GetBitmapBits, with the same row order and stride. Rows beyond the supplied bytes
// keep their contents.
LONG SetBitmapBits(HBITMAP bitmap, DWORD size, const void* bits) {
  GdiBitmap* b = GdiBitmapOf(bitmap);
  if (!b || !bits) return 0;
  ptrdiff_t stride = b->dib ? GdiDibStride(b->raster.width, b->raster.bpp) : b->raster.stride;
  LONG total = static_cast<LONG>(stride * b->raster.height);
  LONG n = static_cast<LONG>(size) < total ? static_cast<LONG>(size) : total;
  const auto* in = static_cast<const uint8_t*>(bits);
  for (LONG off = 0, y = 0; off < n; off += static_cast<LONG>(stride), ++y) {
    LONG chunk = n - off < stride ? n - off : static_cast<LONG>(stride);
    std::memcpy(b->raster.row(y), in + off, static_cast<size_t>(chunk));
  }
  return n;
}

// Works in three ways: a biBitCount of 0 asks for the description, null `bits` completes the
// header and returns the height, and otherwise rows are converted and their number returned. The
// DC is only checked for being valid.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT) {
  GdiBitmap* b = GdiBitmapOf(bitmap);
  if (!b || !info || !GdiDcOf(dc)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  BITMAPINFOHEADER& h = info->bmiHeader;
  const GdiRaster& r = b->raster;
  if (h.biBitCount == 0) {
    // Only the description is asked for.
    h.biWidth = r.width;
    h.biHeight = r.height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(r.bpp);
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(GdiDibStride(r.width, r.bpp)) * r.height;
    return r.height;
  }
  int bpp = h.biBitCount;
  if (bpp != 1 && bpp != 24 && bpp != 32) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (h.biWidth != r.width) h.biWidth = r.width;
  // Only the sign of the caller's height is used; 0 counts as bottom-up.
  bool bottomUp = h.biHeight >= 0;
  int height = r.height;
  h.biSizeImage = static_cast<DWORD>(GdiDibStride(r.width, bpp)) * height;
  // Two table entries are written even when no bits are asked for, so a 1-bit `info` needs room
  // for both.
  if (bpp == 1) {
    info->bmiColors[0] = RGBQUAD{0, 0, 0, 0};
    info->bmiColors[1] = RGBQUAD{255, 255, 255, 0};
  }
  if (!bits) return height;
  if (start >= static_cast<UINT>(height)) return 0;
  // Compares with the rows that remain instead of adding start and lines, a sum that could wrap.
  if (lines > static_cast<UINT>(height) - start) lines = static_cast<UINT>(height) - start;
  int stride = GdiDibStride(r.width, bpp);
  auto* out = static_cast<uint8_t*>(bits);
  for (UINT i = 0; i < lines; ++i) {
    int dibRow = static_cast<int>(start + i);  // counted from the DIB's first stored row
    int y = bottomUp ? height - 1 - dibRow : dibRow;
    // Output begins at the front of the buffer whatever `start` is.
    uint8_t* row = out + static_cast<size_t>(i) * stride;
    // Clears the padding at the row's end too, so no stale bytes are left there.
    std::memset(row, 0, static_cast<size_t>(stride));
    for (int x = 0; x < r.width; ++x) PutDibPixel(row, x, bpp, r.get(x, y));
  }
  return static_cast<int>(lines);
}

// Copies the overlap of DIB and bitmap, aligned at the top left. Returns the stored rows handled,
// including those that fall below the bitmap and are skipped.
int SetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT) {
  GdiBitmap* b = GdiBitmapOf(bitmap);
  GdiDibReader rd;
  if (!b || !rd.init(info, bits)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The bits hold `lines` stored rows starting at stored row `start`.
  const GdiRaster& r = b->raster;
  if (start >= static_cast<UINT>(rd.height)) return 0;
  if (lines > static_cast<UINT>(rd.height) - start) lines = static_cast<UINT>(rd.height) - start;
  int w = rd.width < r.width ? rd.width : r.width;
  // The buffer holds only `lines` rows, and pixel() flips by height, so the copy gets that smaller
  // height. For a bottom-up DIB of 10 rows with start 4 and 3 lines, i = 0 goes to y = 5; py = 2
  // flips back to row 0 of the buffer.
  GdiDibReader part = rd;
  part.height = static_cast<int>(lines);
  for (int i = 0; i < static_cast<int>(lines); ++i) {
    int stored = static_cast<int>(start) + i;
    int y = rd.bottomUp ? rd.height - 1 - stored : stored;
    if (y >= r.height) continue;
    int py = rd.bottomUp ? static_cast<int>(lines) - 1 - i : i;  // row of `part` holding it
    for (int x = 0; x < w; ++x) {
      uint32_t px = part.pixel(x, py);
      r.put(x, y, r.bpp == 1 ? GdiMonoOf(px) : px);
    }
  }
  return static_cast<int>(lines);
}

BOOL GetBitmapDimensionEx(HBITMAP bitmap, LPSIZE size) {
  GdiBitmap* b = GdiBitmapOf(bitmap);
  if (!b || !size) return FALSE;
  *size = b->dimension;
  return TRUE;
}

BOOL SetBitmapDimensionEx(HBITMAP bitmap, int w, int h, LPSIZE old) {
  GdiBitmap* b = GdiBitmapOf(bitmap);
  if (!b) return FALSE;
  // Handed out before the new value overwrites it.
  if (old) *old = b->dimension;
  b->dimension = SIZE{w, h};
  return TRUE;
}

}  // extern "C"
