// Packed DIBs of the static control: measuring a header and the layout
// rules of DIBs and bitmaps.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "tarnk/controls/static_internal.h"

namespace {

// Header sizes from the original 40-byte header to the fifth version.
constexpr DWORD kMinHeader = sizeof(BITMAPINFOHEADER);
constexpr DWORD kMaxHeader = 124;

bool DrawableFormat(const BITMAPINFOHEADER& h) {
  switch (h.biBitCount) {
    case 1:
    case 4:
    case 8:
    case 24:
      return h.biCompression == BI_RGB;
    case 16:
    case 32:
      // Masks stand after the header only for the 40-byte one.
      return h.biCompression == BI_RGB || (h.biCompression == BI_BITFIELDS && h.biSize == kMinHeader);
    default:
      return false;
  }
}

}  // namespace

bool Static_MeasureDib(const BITMAPINFOHEADER* header, tKVPACKEDDIB* out) {
  if (!header || !out) return false;
  const BITMAPINFOHEADER& h = *header;
  if (h.biSize < kMinHeader || h.biSize > kMaxHeader || !DrawableFormat(h)) return false;
  if (h.biWidth <= 0 || h.biHeight == 0) return false;
  const uint64_t width = static_cast<uint64_t>(h.biWidth);
  const uint64_t height = h.biHeight < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(h.biHeight))
                                         : static_cast<uint64_t>(h.biHeight);
  // Only the low 16 bits of the colour count count.
  DWORD colours = h.biClrUsed & 0xFFFF;
  if (!colours && h.biBitCount <= 8) colours = 1u << h.biBitCount;
  const uint64_t rowBytes = (h.biBitCount * width + 31) / 32 * 4;
  const uint64_t rows = rowBytes * height;
  if (rows > KVSTATIC_DIB_LIMIT) return false;
  // A stated image size shorter than the rows would have the drawing read
  // past the copy.
  const uint64_t image = h.biSizeImage ? h.biSizeImage : rows;
  if (image < rows) return false;
  const DWORD masks = h.biCompression == BI_BITFIELDS ? 12 : 0;
  const uint64_t total = uint64_t{h.biSize} + masks + uint64_t{sizeof(RGBQUAD)} * colours + image;
  if (total > KVSTATIC_DIB_LIMIT) return false;
  out->colours = colours;
  out->maskBytes = masks;
  out->imageBytes = static_cast<DWORD>(image);
  out->total = static_cast<size_t>(total);
  return true;
}

RECT Static_DibRect(DWORD style, int w, int h, int bw, int bh) {
  RECT r{};
  if (bw <= 0 || bh <= 0) return r;
  const bool shrink = (style & KVSS_SHRINKTOFIT) && (bw > w || bh > h);
  if ((style & KVSS_STRETCH) || shrink) {
    // Fit to the width, never enlarging it.
    const int width = std::min(bw, w);
    r.left = bw < w ? (w - bw) / 2 : 0;
    const int height = static_cast<int>(static_cast<int64_t>(bh) * width / bw);
    r.top = height < h ? (h - height) / 2 : 0;
    r.right = r.left + width;
    r.bottom = r.top + height;
    return r;
  }
  int64_t width = bw, height = bh;
  if (style & KVSS_ZOOMDIB) {
    const uint64_t boxW = std::min<int64_t>(w, 2 * int64_t{bw});
    const uint64_t boxH = std::min<int64_t>(h, 2 * int64_t{bh});
    const uint64_t ubw = static_cast<uint64_t>(bw), ubh = static_cast<uint64_t>(bh);
    const uint64_t full = (ubw * boxH + ubh / 2) / ubh;
    if (full > boxW) {
      width = static_cast<int64_t>(boxW);
      height = static_cast<int64_t>((ubh * boxW + ubw / 2) / ubw);
    } else {
      width = static_cast<int64_t>(full);
      height = static_cast<int64_t>(boxH);
    }
  }
  r.left = static_cast<int>((w - width) / 2);
  r.top = static_cast<int>((h - height) / 2);
  r.right = r.left + static_cast<int>(width);
  r.bottom = r.top + static_cast<int>(height);
  return r;
}

RECT Static_BitmapRect(DWORD style, const RECT& content, int bw, int bh) {
  const int w = content.right - content.left, h = content.bottom - content.top;
  if ((style & KVSS_STRETCH) || ((style & KVSS_SHRINKTOFIT) && (bw > w || bh > h))) return content;
  RECT r;
  r.left = content.left + (w - bw) / 2;
  r.top = content.top + (h - bh) / 2;
  r.right = r.left + bw;
  r.bottom = r.top + bh;
  return r;
}
