// The fast path: 8-bit work pixels for the types 24, 27, 28 and 29.
#include "tarnk/imaging/xchg_codecs.h"

namespace kvxchg {
namespace {

// Reads, writes and interpolates pixels as four bytes, without the detour through 16-bit channels.
// FastSlots picks the instances for a type, and the record's function pointers then run them on
// its cursors and work pixels. Plain reads and writes move the cursor past what they handled,
// while the bilinear, vertical and area readers leave it for the caller to place. Cursors here
// address whole bytes, so the record's bit positions are neither used nor updated.
template <int T>
constexpr int FastBytes() {
  return T == KVPT_PAL8 ? 1 : T == KVPT_RGB24 ? 3 : 4;
}

template <int T>
void FastRead(tKVDIBXCHGPARAMS* r) {
  GetFast<T>(r, r->readPtr, r->pixel[0].b);
  r->readPtr += FastBytes<T>();
}

template <int T>
void FastRead4(tKVDIBXCHGPARAMS* r) {
  for (int i = 0; i < 4; ++i) {
    GetFast<T>(r, r->readPtr, r->pixel[i].b);
    r->readPtr += FastBytes<T>();
  }
}

template <int T>
void FastWrite(tKVDIBXCHGPARAMS* r) {
  PutFast<T>(r, r->writePtr, r->pixel[0].b);
  r->writePtr += FastBytes<T>();
}

template <int T>
void FastWrite4(tKVDIBXCHGPARAMS* r) {
  for (int i = 0; i < 4; ++i) {
    PutFast<T>(r, r->writePtr, r->pixel[i].b);
    r->writePtr += FastBytes<T>();
  }
}

template <int T>
void FastBilinear(tKVDIBXCHGPARAMS* r) {
  const BYTE* p = r->readPtr;
  BYTE a[4], b[4], c[4], d[4];
  GetFast<T>(r, p, a);
  GetFast<T>(r, p + FastBytes<T>(), b);
  GetFast<T>(r, p + r->rowOffset, c);
  GetFast<T>(r, p + r->rowOffset + FastBytes<T>(), d);
  const BilinearWeights w(r->hWeight, r->vWeight);
  BYTE* out = r->pixel[0].b;
  // The weights add up to at most 16384, so the shift by 14 brings the sum back into a byte.
  for (int k = 0; k < 4; ++k) out[k] = BYTE((a[k] * w.w00 + b[k] * w.w01 + c[k] * w.w10 + d[k] * w.w11) >> 14);
  // Rounded-down weights can add up to less than 16384: with both fractions at 1 they make 16382,
  // and an alpha of 255 would come out as 254.
  if constexpr (!HasAlpha(T)) out[3] = 255;
}

template <int T>
void FastVertical(tKVDIBXCHGPARAMS* r) {
  BYTE a[4], b[4];
  GetFast<T>(r, r->readPtr, a);
  GetFast<T>(r, r->readPtr + r->rowOffset, b);
  const int v = r->vWeight;
  // These two weights add up to exactly 16384, so an alpha of 255 in both rows stays 255 and needs
  // no repair.
  for (int k = 0; k < 4; ++k) r->pixel[0].b[k] = BYTE((a[k] * (16384 - v) + b[k] * v) / 16384);
}

template <int T>
void Fast2x2(tKVDIBXCHGPARAMS* r) {
  const BYTE* p = r->readPtr;
  GetFast<T>(r, p, r->pixel[0].b);
  GetFast<T>(r, p + FastBytes<T>(), r->pixel[1].b);
  GetFast<T>(r, p + r->rowOffset, r->pixel[2].b);
  GetFast<T>(r, p + r->rowOffset + FastBytes<T>(), r->pixel[3].b);
  // For direct colours the cursor ends one row lower, for palette pixels it stays; a caller must
  // allow for both.
  if constexpr (T != KVPT_PAL8) r->readPtr += r->rowOffset;
}

// Averages the whole source pixels inside an area of a 24-bit picture. The
// cursor addresses pixel (0, 0) and the row offset is the row length in pixels.
void FastArea24(tKVDIBXCHGPARAMS* r) {
  // Rounds up to a whole pixel: 16384 gives 1, 16385 gives 2.
  auto up = [](LONG v) { return v % 16384 == 0 ? v / 16384 : (v + 16384) / 16384; };
  const LONG x0 = r->hWeight, y0 = r->vWeight;
  // The start rounds up and the end down, so partly covered edge pixels are left out. A start of
  // 8192 and a width of 40960 end at 49152, which takes columns 1 and 2.
  const LONG c0 = up(x0), c1 = (x0 + r->areaWidth) / 16384;
  const LONG r0 = up(y0), r1 = (y0 + r->areaHeight) / 16384;
  unsigned sum[3] = {0, 0, 0}, count = 0;
  for (LONG row = r0; row < r1; ++row) {
    for (LONG col = c0; col < c1; ++col) {
      const BYTE* p = r->readPtr + (r->rowOffset * row + col) * 3;
      for (int k = 0; k < 3; ++k) sum[k] += p[k];
      ++count;
    }
  }
  BYTE* out = r->pixel[0].b;
  // An area that holds no whole pixel has a count of 0 and gives black instead of dividing by
  // zero.
  for (int k = 0; k < 3; ++k) out[k] = count ? BYTE(sum[k] / count) : 0;
  out[3] = 0;
}

template <int T>
TypeSlots FastSlotsOf(bool interpolating) {
  TypeSlots s{};
  s.read = &FastRead<T>;
  s.read4 = &FastRead4<T>;
  s.write = &FastWrite<T>;
  s.write4 = &FastWrite4<T>;
  s.read2x2 = &Fast2x2<T>;
  if (interpolating) {
    s.readBilinear = &FastBilinear<T>;
    s.readVertical = &FastVertical<T>;
    // Only 24-bit pictures have a true area average; the other types fall back to the bilinear
    // reader.
    s.readArea = T == KVPT_RGB24 ? &FastArea24 : &FastBilinear<T>;
  } else {
    // These slots then behave as the plain read, which also moves the cursor.
    s.readBilinear = s.readVertical = s.readArea = s.read;
  }
  return s;
}

}  // namespace

TypeSlots FastSlots(int type, bool interpolating) {
  switch (type) {
    case KVPT_PAL8: return FastSlotsOf<KVPT_PAL8>(interpolating);
    case KVPT_RGB24: return FastSlotsOf<KVPT_RGB24>(interpolating);
    case KVPT_RGB32: return FastSlotsOf<KVPT_RGB32>(interpolating);
    case KVPT_RGBA32: return FastSlotsOf<KVPT_RGBA32>(interpolating);
    // Other types get null slots throughout, so the caller must not take the fast path for them.
    default: return TypeSlots{};
  }
}

}  // namespace kvxchg
