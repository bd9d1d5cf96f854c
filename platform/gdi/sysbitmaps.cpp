#include "platform/gdi/sysbitmaps.h"

#include <mutex>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/object.h"
#include "platform/gdi.h"

namespace {

// A monochrome tick three pixels thick: 0 bits draw in the text colour of
// the DC it is copied to, 1 bits in its background colour.
HBITMAP MakeCheck() {
  constexpr int kSide = PLAT_OBM_CHECK_SIZE, kStride = 2;  // rows padded to 16 bits
  BYTE bits[kSide * kStride];
  for (BYTE& b : bits) b = 0xFF;
  auto ink = [&](int x, int y) {
    if (x >= 0 && x < kSide && y >= 0 && y < kSide) bits[y * kStride + x / 8] &= static_cast<BYTE>(~(0x80 >> (x % 8)));
  };
  const int cx = kSide / 2, cy = kSide / 2;
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i <= 2; ++i) ink(cx - 3 + i, cy - 1 + k + i);  // the short stroke down
    for (int i = 0; i <= 5; ++i) ink(cx - 1 + i, cy + 1 + k - i);  // the long stroke up
  }
  HBITMAP bitmap = CreateBitmap(kSide, kSide, 1, 1, bits);
  if (GdiBitmap* b = GdiBitmapOf(bitmap)) b->stock = true;
  return bitmap;
}

}  // namespace

HBITMAP Plat_SystemBitmap(LPCWSTR name) {
  if (!IS_INTRESOURCE(name) || reinterpret_cast<ULONG_PTR>(name) != PLAT_OBM_CHECK) return nullptr;
  static std::once_flag made;
  static HBITMAP check = nullptr;
  std::call_once(made, [] { check = MakeCheck(); });
  return check;
}
