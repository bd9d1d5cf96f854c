// Neighbourhood readers of the generic path: bilinear, vertical, unmixed
// 2 x 2, and the area reader (the bilinear one here). They widen 8-bit
// channels by 257 and leave the cursor in place.
#include <utility>

#include "tarnk/imaging/xchg_codecs.h"

namespace kvxchg {
namespace {

// Reads a pixel together with its right and lower neighbours and either mixes them by the record's
// 14-bit weights or hands all four over unmixed. The readers fetch through GetPixel, apart from
// some grey types that mix the stored values directly, and InterpSlots turns a runtime type into
// the matching instances. The mixing readers leave the cursor alone, but the 2 x 2 reader moves it
// down a row for some types. Neighbours are read without a bounds check, so the caller must keep
// the cursor away from the last column and row or provide for them.
constexpr int kNeighbourMul = 257;

// The right neighbour's address and bit.
template <int T>
inline const BYTE* RightOf(const BYTE* p, int bit, int& rightBit) {
  // Below 8 bits the neighbour may sit in the same byte: a 4-bit pixel at bit 0 has it at bit 4,
  // one at bit 4 has it at bit 0 of the next byte.
  rightBit = bit;
  AdvanceConst(p, rightBit, BitsOf(T));
  return p;
}

template <int T>
void InterpBilinear(tKVDIBXCHGPARAMS* r) {
  const BYTE* p00 = r->readPtr;
  const int bit = r->readBit;
  int rbit;
  const BYTE* p01 = RightOf<T>(p00, bit, rbit);
  const BilinearWeights w(r->hWeight, r->vWeight);
  WORD* out = r->pixel[0].w;
  if constexpr (T == KVPT_GRAYF) {
    const double a = FloatToScale(LoadF(p00)), b = FloatToScale(LoadF(p01));
    const double c = FloatToScale(LoadF(p00 + r->rowOffset)), d = FloatToScale(LoadF(p01 + r->rowOffset));
    // Weighting happens in double and is cut to an integer only at the end.
    const double sum = a * w.w00 + b * w.w01 + c * w.w10 + d * w.w11;
    SetGray(out, int(sum * (1.0 / 16384.0)));
    return;
  } else if constexpr (T == KVPT_RGBA64) {
    // Horizontal only: the lower row is not read.
    WORD a[4], b[4];
    GetPixel<T>(r, p00, bit, kNeighbourMul, a);
    GetPixel<T>(r, p01, rbit, kNeighbourMul, b);
    // Adding the upper and lower weight of a column gives that column's whole share.
    for (int c = 0; c < 4; ++c) out[c] = WORD((a[c] * (w.w00 + w.w10) + b[c] * (w.w01 + w.w11)) >> 14);
    return;
  } else {
    WORD a[4], b[4], c[4], d[4];
    GetPixel<T>(r, p00, bit, kNeighbourMul, a);
    GetPixel<T>(r, p01, rbit, kNeighbourMul, b);
    // The lower row reuses the bit positions of the upper one, so the row offset must be whole
    // bytes.
    GetPixel<T>(r, p00 + r->rowOffset, bit, kNeighbourMul, c);
    GetPixel<T>(r, p01 + r->rowOffset, rbit, kNeighbourMul, d);
    const int channels = HasAlpha(T) ? 4 : 3;
    for (int k = 0; k < channels; ++k) {
      out[k] = WORD((unsigned(a[k]) * w.w00 + unsigned(b[k]) * w.w01 + unsigned(c[k]) * w.w10 +
                     unsigned(d[k]) * w.w11) >> 14);
    }
    // The loop skipped this channel for types without a stored fourth one, so it would otherwise
    // keep the value of an earlier pixel.
    if (!HasAlpha(T)) out[3] = kFull16;
  }
}

template <int T>
void InterpVertical(tKVDIBXCHGPARAMS* r) {
  const BYTE* p00 = r->readPtr;
  const int bit = r->readBit;
  const int v = r->vWeight;
  WORD* out = r->pixel[0].w;
  if constexpr (T == KVPT_RGBA64) {
    // The upper row is returned unmixed; the vertical weight has no effect for this type.
    GetPixel<T>(r, p00, bit, kNeighbourMul, out);
  } else if constexpr (T == KVPT_GRAYF) {
    const double a = FloatToScale(LoadF(p00)), b = FloatToScale(LoadF(p00 + r->rowOffset));
    SetGray(out, int((a * (16384 - v) + b * v) * (1.0 / 16384.0)));
  } else if constexpr (T == KVPT_GRAY8) {
    const int a = p00[0], b = p00[r->rowOffset];
    // Mixes first and widens after. The largest product, 255 * 16384 * 257, is 1073725440 and
    // still fits an int.
    SetGray(out, ((a * (16384 - v) + b * v) * 257) / 16384);
  } else {
    WORD a[4], b[4];
    GetPixel<T>(r, p00, bit, kNeighbourMul, a);
    GetPixel<T>(r, p00 + r->rowOffset, bit, kNeighbourMul, b);
    // Alpha is mixed for all types here: the two weights add up to exactly 16384, so full alpha in
    // both rows stays 65535.
    for (int k = 0; k < 4; ++k) out[k] = WORD((int64_t(a[k]) * (16384 - v) + int64_t(b[k]) * v) / 16384);
  }
}

// The types whose 2 x 2 reader leaves the cursor on the lower row.
constexpr bool EndsOnLowerRow(int type) {
  return (type >= KVPT_RGB555 && type <= KVPT_RGB10A2) || type == KVPT_RGBAF;
}

template <int T>
void Interp2x2(tKVDIBXCHGPARAMS* r) {
  const BYTE* p00 = r->readPtr;
  const int bit = r->readBit;
  int rbit;
  const BYTE* p01 = RightOf<T>(p00, bit, rbit);
  // Work pixels are filled upper left, upper right, lower left, lower right.
  GetPixel<T>(r, p00, bit, kNeighbourMul, r->pixel[0].w);
  GetPixel<T>(r, p01, rbit, kNeighbourMul, r->pixel[1].w);
  GetPixel<T>(r, p00 + r->rowOffset, bit, kNeighbourMul, r->pixel[2].w);
  GetPixel<T>(r, p01 + r->rowOffset, rbit, kNeighbourMul, r->pixel[3].w);
  if constexpr (EndsOnLowerRow(T)) r->readPtr += r->rowOffset;
}

template <int T>
void InterpSlotsOf(TypeSlots& s) {
  s.readBilinear = &InterpBilinear<T>;
  s.readVertical = &InterpVertical<T>;
  s.read2x2 = &Interp2x2<T>;
  s.readArea = &InterpBilinear<T>;
}

// The fold compares the type with each value in the range and runs the one instance that matches.
// A type outside the range leaves the slots as they were.
template <int... Ts>
void InterpSlotsFor(int type, TypeSlots& s, std::integer_sequence<int, Ts...>) {
  ((type == Ts + KVPT_FIRST ? (InterpSlotsOf<Ts + KVPT_FIRST>(s), 0) : 0), ...);
}

}  // namespace

void InterpSlots(int type, TypeSlots& slots) {
  InterpSlotsFor(type, slots, std::make_integer_sequence<int, KVPT_LAST - KVPT_FIRST + 1>{});
}

}  // namespace kvxchg
