#include "plugins/videodrivers/kvv4l2/v4l2frame.h"

#include <cstdlib>
#include <cstring>

#include "tarnk/imaging/dib.h"

namespace kvv4l2 {

bool PackFrame(const BITMAPINFOHEADER* header, const void* pixels, LONG width, LONG height, std::vector<BYTE>* out) {
  if (header == nullptr || pixels == nullptr || out == nullptr || width <= 0 || height <= 0) return false;
  // Plain 32-bit pictures and those whose fourth byte is alpha share the
  // byte order; the device ignores the fourth byte.
  if (header->biBitCount != 32 || (header->biCompression != BI_RGB && header->biCompression != KVBI_ALPHA))
    return false;
  const bool bottomUp = header->biHeight > 0;
  if (header->biWidth != width || (bottomUp ? header->biHeight : -int64_t(header->biHeight)) != height) return false;
  const size_t row = size_t(width) * 4;
  out->resize(row * size_t(height));
  const auto* source = static_cast<const BYTE*>(pixels);
  for (LONG y = 0; y < height; ++y) {
    const LONG from = bottomUp ? height - 1 - y : y;
    std::memcpy(out->data() + size_t(y) * row, source + size_t(from) * row, row);
  }
  return true;
}

}  // namespace kvv4l2
