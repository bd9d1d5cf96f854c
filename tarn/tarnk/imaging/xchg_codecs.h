// Internal: how each pixel type is stored, shared by the reader, writer and
// interpolating families of the accessor record.
#pragma once

#include <cmath>
#include <cstring>

#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/xchg.h"

namespace kvxchg {

// Converts between stored pixels and work pixels, whose channels run blue, green, red, alpha.
// GetPixel and PutPixel go through 16-bit channels, GetFast and PutFast through bytes for the few
// types that allow it. The type is a template parameter, so an instance keeps just its own branch,
// and the reader and writer families are built from these instances. None of the four moves a
// cursor; that is left to the caller. Palette reads depend on the record's source table, palette
// writes on its inverse map.
constexpr int kFull16 = 65535;
// The step is 65535 / 3, and the top two bits give the value back: 43690 >> 14 is 2.
constexpr int kGray2[4] = {0, 21845, 43690, 65535};
// The single-precision number nearest to 1/65535.
constexpr float kInv65535 = 1.0f / 65535.0f;

inline int BitsOf(int type) {
  // Indexed by distance from KVPT_FIRST, so the order must follow the type numbers. The range is
  // not checked; the type must be a valid one.
  static constexpr BYTE kBits[] = {1, 1, 2, 4, 8, 16, 32, 4, 8, 16, 16, 24, 32, 32, 32, 64, 128};
  return kBits[type - KVPT_FIRST];
}

inline WORD FloatTo16(float f) {
  const double x = double(f) * 65535.0;
  if (x < 0.0) return 0;
  if (x > 65535.0) return 65535;
  // NaN fails both comparisons above, and converting it to an integer is undefined, so it needs
  // its own test. Values in range are truncated: 0.5 gives 32767.
  if (std::isnan(x)) return 0;
  return WORD(x);
}

// Clamped double form of a float channel, for the float grey mixers.
inline double FloatToScale(float f) {
  // Keeps the fraction that FloatTo16 drops, so the mixers truncate once, after weighting.
  const double x = double(f) * 65535.0;
  if (x < 0.0) return 0.0;
  if (x > 65535.0) return 65535.0;
  if (std::isnan(x)) return 0.0;
  return x;
}

inline float Float16(int v) { return float(v) * kInv65535; }

inline DWORD Load32(const BYTE* p) {
  DWORD v;
  // Copying bytes lets a pixel start at any address, without the alignment a direct DWORD access
  // would need.
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store32(BYTE* p, DWORD v) { std::memcpy(p, &v, 4); }
inline WORD Load16(const BYTE* p) { return WORD(p[0] | (p[1] << 8)); }
inline void Store16(BYTE* p, WORD v) {
  p[0] = BYTE(v);
  p[1] = BYTE(v >> 8);
}
inline float LoadF(const BYTE* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}
inline void StoreF(BYTE* p, float f) { std::memcpy(p, &f, 4); }

// Sub-byte field at a bit position counted from the most significant bit.
inline int LoadBits(const BYTE* p, int bit, int depth) {
  // The field must lie within one byte, so bit + depth may not exceed 8. Depth 4 at bit 0 shifts
  // by 4 and reads the high half; at bit 4 it shifts by 0 and reads the low half.
  return (p[0] >> (8 - bit - depth)) & ((1 << depth) - 1);
}
inline void StoreBits(BYTE* p, int bit, int depth, int v) {
  const int shift = 8 - bit - depth;
  const int mask = ((1 << depth) - 1) << shift;
  // The other pixels in the byte are kept, and bits of v above the depth are cut off.
  p[0] = BYTE((p[0] & ~mask) | ((v << shift) & mask));
}

// Moves a cursor and bit on by `count` pixels of `bits` bits.
inline void Advance(BYTE*& p, LONG& bit, int bits, int count) {
  if (bits < 8) {
    // Whole bytes carry into the cursor: three 4-bit pixels on from bit 4 make 4 + 12 = 16, which
    // is two bytes further at bit 0.
    const int total = bit + bits * count;
    p += total >> 3;
    bit = total & 7;
  } else {
    p += ptrdiff_t(bits / 8) * count;
  }
}
inline void AdvanceConst(const BYTE*& p, int& bit, int bits) {
  if (bits < 8) {
    bit += bits;
    // A step is under 8 bits, so at most one byte is crossed.
    if (bit >= 8) {
      bit -= 8;
      ++p;
    }
  } else {
    p += bits / 8;
  }
}

inline void SetGray(WORD out[4], int g) {
  out[0] = out[1] = out[2] = WORD(g);
  out[3] = kFull16;
}

inline void TableEntry(const tKVDIBXCHGPARAMS* r, int index, WORD out[4]) {
  // The stored index can exceed a short table, so it is checked against the count before the
  // lookup.
  if (r->srcColorTable != nullptr && DWORD(index) < r->srcColorCount) {
    const RGBQUAD& q = r->srcColorTable[index];
    // Full intensity is 255 * 256 = 65280 here, even when the caller widens direct colours by 257.
    out[0] = WORD(q.rgbBlue << 8);
    out[1] = WORD(q.rgbGreen << 8);
    out[2] = WORD(q.rgbRed << 8);
  } else {
    out[0] = out[1] = out[2] = 0;
  }
  out[3] = kFull16;
}

// One stored pixel into 16-bit channels; `mul8` (256 or 257) widens 8-bit
// channels and grey. Colour tables always widen by 256.
template <int T>
inline void GetPixel(const tKVDIBXCHGPARAMS* r, const BYTE* p, int bit, int mul8, WORD out[4]) {
  if constexpr (T == KVPT_MONO || T == KVPT_GRAY1) {
    SetGray(out, LoadBits(p, bit, 1) ? kFull16 : 0);
  } else if constexpr (T == KVPT_GRAY2) {
    SetGray(out, kGray2[LoadBits(p, bit, 2)]);
  } else if constexpr (T == KVPT_GRAY4) {
    // 65535 / 15 is 4369, so 15 reaches full white and a right shift by 12 gives the stored value
    // back.
    SetGray(out, LoadBits(p, bit, 4) * 4369);
  } else if constexpr (T == KVPT_GRAY8) {
    // A factor of 257 takes 255 to 65535, 256 only to 65280. The high byte is the original value
    // either way, so storing it again as 8 bits loses nothing.
    SetGray(out, p[0] * mul8);
  } else if constexpr (T == KVPT_GRAY16) {
    SetGray(out, Load16(p));
  } else if constexpr (T == KVPT_GRAYF) {
    SetGray(out, FloatTo16(LoadF(p)));
  } else if constexpr (T == KVPT_PAL4) {
    TableEntry(r, LoadBits(p, bit, 4), out);
  } else if constexpr (T == KVPT_PAL8) {
    TableEntry(r, p[0], out);
  } else if constexpr (T == KVPT_RGB555) {
    const int w = Load16(p);
    // The field moves to the top of the word and the low bits stay zero, so 31 becomes 63488.
    out[0] = WORD((w & 0x1F) << 11);
    out[1] = WORD(((w >> 5) & 0x1F) << 11);
    out[2] = WORD(((w >> 10) & 0x1F) << 11);
    out[3] = kFull16;
  } else if constexpr (T == KVPT_RGB565) {
    const int w = Load16(p);
    out[0] = WORD((w & 0x1F) << 11);
    out[1] = WORD(((w >> 5) & 0x3F) << 10);
    out[2] = WORD(((w >> 11) & 0x1F) << 11);
    out[3] = kFull16;
  } else if constexpr (T == KVPT_RGB24) {
    out[0] = WORD(p[0] * mul8);
    out[1] = WORD(p[1] * mul8);
    out[2] = WORD(p[2] * mul8);
    out[3] = kFull16;
  } else if constexpr (T == KVPT_RGB32 || T == KVPT_RGBA32) {
    // The fourth byte is passed on as stored, for KVPT_RGB32 too, and not replaced by full alpha.
    for (int i = 0; i < 4; ++i) out[i] = WORD(p[i] * mul8);
  } else if constexpr (T == KVPT_RGB10A2) {
    const DWORD w = Load32(p);
    out[0] = WORD((w & 0x3FF) << 6);
    out[1] = WORD(((w >> 10) & 0x3FF) << 6);
    out[2] = WORD(((w >> 20) & 0x3FF) << 6);
    // Two-bit alpha spreads up to 65535, while the 10-bit colours end at 1023 * 64 = 65472.
    out[3] = WORD(kGray2[w >> 30]);
  } else if constexpr (T == KVPT_RGBA64) {
    for (int i = 0; i < 4; ++i) out[i] = Load16(p + 2 * i);
  } else if constexpr (T == KVPT_RGBAF) {
    for (int i = 0; i < 4; ++i) out[i] = FloatTo16(LoadF(p + 4 * i));
  }
}

// 16-bit channels into one stored pixel. `fourRule` is the four-pixel
// writer's 1-bit threshold.
template <int T>
inline void PutPixel(const tKVDIBXCHGPARAMS* r, BYTE* p, int bit, const WORD in[4], bool fourRule) {
  const int sum = int(in[0]) + in[1] + in[2];
  const int g = sum / 3;
  if constexpr (T == KVPT_MONO || T == KVPT_GRAY1) {
    // The two rules part at a sum of 98303: the single writer stores 1, but the average is 32767,
    // so the four-pixel writer stores 0.
    StoreBits(p, bit, 1, fourRule ? (g >= 32768 ? 1 : 0) : (sum >= 98303 ? 1 : 0));
  } else if constexpr (T == KVPT_GRAY2) {
    StoreBits(p, bit, 2, g >> 14);
  } else if constexpr (T == KVPT_GRAY4) {
    StoreBits(p, bit, 4, g >> 12);
  } else if constexpr (T == KVPT_GRAY8) {
    p[0] = BYTE(g >> 8);
  } else if constexpr (T == KVPT_GRAY16) {
    Store16(p, WORD(g));
  } else if constexpr (T == KVPT_GRAYF) {
    StoreF(p, Float16(g));
  } else if constexpr (T == KVPT_PAL4 || T == KVPT_PAL8) {
    // Top five bits of each channel, red highest: the cell layout the inverse map is built with.
    const int cell = ((in[2] >> 11) << 10) | ((in[1] >> 11) << 5) | (in[0] >> 11);
    // Without a map all pixels get index 0.
    const int index = r->inverseMap != nullptr ? r->inverseMap[cell] : 0;
    if constexpr (T == KVPT_PAL4) {
      StoreBits(p, bit, 4, index);
    } else {
      p[0] = BYTE(index);
    }
  } else if constexpr (T == KVPT_RGB555) {
    Store16(p, WORD(((in[2] >> 11) << 10) | ((in[1] >> 11) << 5) | (in[0] >> 11)));
  } else if constexpr (T == KVPT_RGB565) {
    Store16(p, WORD(((in[2] >> 11) << 11) | ((in[1] >> 10) << 5) | (in[0] >> 11)));
  } else if constexpr (T == KVPT_RGB24) {
    for (int i = 0; i < 3; ++i) p[i] = BYTE(in[i] >> 8);
  } else if constexpr (T == KVPT_RGB32 || T == KVPT_RGBA32) {
    for (int i = 0; i < 4; ++i) p[i] = BYTE(in[i] >> 8);
  } else if constexpr (T == KVPT_RGB10A2) {
    // Colours drop their low six bits and alpha keeps its top two, the reverse of the read shifts.
    Store32(p, (DWORD(in[2] >> 6) << 20) | (DWORD(in[1] >> 6) << 10) | DWORD(in[0] >> 6) |
                   (DWORD(in[3] >> 14) << 30));
  } else if constexpr (T == KVPT_RGBA64) {
    for (int i = 0; i < 4; ++i) Store16(p + 2 * i, in[i]);
  } else if constexpr (T == KVPT_RGBAF) {
    for (int i = 0; i < 4; ++i) StoreF(p + 4 * i, Float16(in[i]));
  }
}

// Fast path: the four bytes blue, green, red, alpha.
template <int T>
inline void GetFast(const tKVDIBXCHGPARAMS* r, const BYTE* p, BYTE out[4]) {
  if constexpr (T == KVPT_PAL8) {
    if (r->srcColorTable != nullptr && DWORD(p[0]) < r->srcColorCount) {
      // An RGBQUAD already lies in memory as blue, green, red; its reserved byte is copied too and
      // then replaced by 255 below.
      std::memcpy(out, &r->srcColorTable[p[0]], 4);
    } else {
      out[0] = out[1] = out[2] = 0;
    }
    out[3] = 255;
  } else if constexpr (T == KVPT_RGB24) {
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
    out[3] = 255;
  } else {
    std::memcpy(out, p, 4);
  }
}

template <int T>
inline void PutFast(const tKVDIBXCHGPARAMS* r, BYTE* p, const BYTE in[4]) {
  if constexpr (T == KVPT_PAL8) {
    // Shifting bytes by 3 picks the same cell as shifting 16-bit channels by 11, so both paths can
    // share one map.
    const int cell = ((in[2] >> 3) << 10) | ((in[1] >> 3) << 5) | (in[0] >> 3);
    p[0] = r->inverseMap != nullptr ? r->inverseMap[cell] : 0;
  } else if constexpr (T == KVPT_RGB24) {
    p[0] = in[0];
    p[1] = in[1];
    p[2] = in[2];
  } else {
    std::memcpy(p, in, 4);
  }
}

// Types whose fourth channel is stored (mixed like the colours).
constexpr bool HasAlpha(int type) { return type >= KVPT_RGB32; }

// Bilinear weights of a horizontal and a vertical 14-bit fraction.
struct BilinearWeights {
  // First digit is the row, second the column. Halfway both ways gives 4096 for each of the four.
  int w00, w01, w10, w11;
  // Both fractions must lie in 0 to 16384; the largest product, 2 to the power of 28, then fits an
  // int. Each weight is rounded down, so their sum can fall just short of 16384 but never exceed
  // it, and a mix cannot overflow its channel.
  BilinearWeights(int h, int v)
      : w00((16384 - h) * (16384 - v) / 16384),
        w01(h * (16384 - v) / 16384),
        w10((16384 - h) * v / 16384),
        w11(h * v / 16384) {}
};

// Slots of one pixel type on one path, as the selection takes them.
struct TypeSlots {
  // Families fill only the slots they support and leave the others null.
  KVXCHGFN read, write, readBilinear, read2x2, read4, write4, readVertical, readArea;
};
// Sets 0 and 1 (generic path, without and with interpolation).
TypeSlots GenericSlots(int type, bool interpolating);
// Sets 2 and 3: entries only for the types 24, 27, 28 and 29.
TypeSlots FastSlots(int type, bool interpolating);
// The interpolating readers of the generic path (set 1).
void InterpSlots(int type, TypeSlots& slots);

struct BlendSlots {
  KVXCHGFN combine;
  KVXCHGCOMBINE4FN combine4;
  KVXCHGFN keyMask;
  KVXCHGFN keyBilinear;
};
BlendSlots BlendSlotsFor(int mode, bool fast, bool exactFade, bool fadeRound);

}  // namespace kvxchg
