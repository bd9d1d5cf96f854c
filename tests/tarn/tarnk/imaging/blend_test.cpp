// The twenty blend modes on 16-bit and 8-bit work pixels.
#include <gtest/gtest.h>

#include <array>

#include "tarnk/imaging/xchg.h"

namespace {

using Px = std::array<int, 4>;  // blue, green, red, alpha

struct BlendCase {
  // The same layout serves both paths, with amounts, tolerance and pixels in the units of the path
  // under test. Block copies only the first three entries of key, so the fourth has no effect.
  LONG mode;
  Px d, s;
  int amount, amount2, tolerance;
  Px key;
  Px result;
};

tKVDIBBLENDPARAMS Block(const BlendCase& c, bool fast) {
  tKVDIBBLENDPARAMS b{};
  b.mode = c.mode;
  for (int i = 0; i < 3; ++i) {
    b.key[i] = WORD(c.key[i]);
    b.key8[i] = BYTE(c.key[i]);
  }
  // Only the fields of the chosen path are set, the others stay zero. A combine function that read
  // the other path's amount would work with 0 and miss the expected values. The key is stored in
  // both widths.
  if (fast) {
    b.amount8 = BYTE(c.amount);
    b.amount28 = BYTE(c.amount2);
    b.tolerance8 = SHORT(c.tolerance);
  } else {
    b.amount = WORD(c.amount);
    b.amount2 = WORD(c.amount2);
    b.tolerance = c.tolerance;
  }
  return b;
}

// Pixel 0 is the destination and also receives the result; pixel 1 is the source. Flag 0x10
// selects the 16-bit path, and without it the 8-bit one runs on the same records through the b
// members.
Px Blend(const BlendCase& c, bool fast, LONG flags = 0) {
  const tKVDIBBLENDPARAMS b = Block(c, fast);
  tKVDIBXCHGPARAMS r;
  // The record starts uninitialised and gets its function pointers here. The block b lives until
  // the function returns, so it is still there for pfnCombine. EXPECT is used because the fatal
  // ASSERT macros need a function returning void.
  EXPECT_EQ(KvXCHGGetFunctionPointers(28, 28, flags | (fast ? 0 : 0x10), &r, &b), S_OK);
  for (int i = 0; i < 4; ++i) {
    if (fast) {
      r.pixel[0].b[i] = BYTE(c.d[i]);
      r.pixel[1].b[i] = BYTE(c.s[i]);
    } else {
      r.pixel[0].w[i] = WORD(c.d[i]);
      r.pixel[1].w[i] = WORD(c.s[i]);
    }
  }
  r.pfnCombine(&r);
  Px out;
  for (int i = 0; i < 4; ++i) out[i] = fast ? r.pixel[0].b[i] : r.pixel[0].w[i];
  return out;
}

constexpr int F = 65535;

TEST(BlendModes, GenericPath) {
  const Px none{0, 0, 0, 0};
  // Products are shifted down by 16 bits, so full strength falls one short: 65535 * 65535 >> 16 is
  // 65534. Mode 2 fits a destination weight of 65536 less the source alpha: 40000 * 32768 >> 16 is
  // 20000, plus 10 gives 20010. In mode 4 a tolerance of 196605, three times 65535, matches any
  // colour. Mode 17 ramps 2000 between 1000 and 3000 to 1000 * 65535 / 2000 = 32767. Mode 19 adds
  // 65534 to 65535 and keeps the low 16 bits, 65533.
  const BlendCase cases[] = {
      {0, {1, 2, 3, 4}, {5, 6, 7, 8}, 0, 0, 0, none, {5, 6, 7, 8}},
      {1, {100, 200, 300, 400}, {F, F, F, 0}, 0, 0, 0, none, {100, 200, 300, 400}},
      {1, {0, 0, 0, 0}, {F, F, F, F}, 0, 0, 0, none, {65534, 65534, 65534, 65534}},
      // Premultiplied over: an opaque source replaces the destination.
      {2, {40000, 1000, 0, F}, {10, 20, 30, F}, 0, 0, 0, none, {10, 20, 30, F}},
      {2, {40000, 1000, 0, F}, {10, 20, 30, 32768}, 0, 0, 0, none, {20010, 520, 30, 65535}},
      {2, {F, F, F, F}, {F, F, F, 0}, 0, 0, 0, none, {F, F, F, F}},  // sums clamp
      {3, {0, 0, 0, 0}, {F, F, F, F}, 32768, 0, 0, none, {32767, 32767, 32767, 32767}},
      {4, {1, 1, 1, 1}, {9, 9, 9, 9}, 0, 0, -1, {9, 9, 9, 0}, {9, 9, 9, 9}},  // tolerance -1: no match
      {4, {1, 1, 1, 1}, {9, 9, 9, 9}, 0, 0, 196605, {F, F, F, 0}, {1, 1, 1, 1}},
      {5, {0, 0, 0, 0}, {F, F, F, F}, 32768, 0, 10, {0, 0, 0, 0}, {32767, 32767, 32767, 32767}},
      {6, {F, F, F, F}, {F, F, F, F}, 1000, 12345, 0, {F, F, F, 0}, {F, F, F, F}},
      {6, {F, F, F, F}, {0, 0, 32767, F}, 1000, 65535, 0, {0, 0, 32767, 0}, {32768, 32768, 32768, F}},
      // Mode 7 clamps what overflows the channel.
      {7, {F, F, F, F}, {0, 0, 0, 7}, 0, 65535, -1, none, {65534, 65534, 65534, F}},
      {7, {1000, 2000, 4000, 5}, {7999, 0, 0, 6}, 0, 0, -1, none, {7999, 0, 0, 5}},
      {8, {100, 50, 0, F}, {50, 100, F, 0}, 0, 0, 0, none, {50, 50, F, F}},
      {9, {1, 2, 3, 4}, {5, 6, 7, 8}, 0, 0, 0, none, {5, 6, 7, 8}},
      {11, {9, 9, 9, 9}, {0, 0, 0, 0}, 32768, 0, 0, {F, F, F, 0}, {32767, 32767, 32767, 9}},
      {12, {0, 0, 0, 0}, {0, F, 0, F}, 65535, 0, 0, none, {65534, 0, 65534, 0}},
      {13, {0, 0, 0, 0}, {3, 6, 9, 100}, 65535, 0, 0, none, {5, 5, 5, 99}},
      {14, {100, 100, 100, 1}, {500, 600, 700, 0}, 0, 0, 0, {500, 600, 700, 0}, {100, 100, 100, 1}},
      {14, {100, 100, 100, 1}, {500, 600, 700, F}, 0, 0, 0, {500, 600, 700, 0}, {499, 599, 699, 1}},
      {14, {0, 0, 0, 1}, {0, 0, 0, 0}, 0, 0, 0, {F, F, F, 0}, {0, 0, 0, 1}},
      {15, {7, 8, 9, 10}, {0, 0, 0, 0}, 0, 0, 0, {7, 8, 9, 0}, {0, 0, 0, 10}},
      {15, {F, F, F, 10}, {0, 0, 0, 0}, 0, 0, 0, {0, 0, 0, 0}, {F, F, F, 10}},
      {16, {1, 2, 3, 4}, {5, 6, 7, 8}, 0, 0, 0, none, {1, 2, 3, 4}},
      // Mode 17: ramp from the lower threshold (second amount) to the tolerance.
      {17, {1000, 1000, 1000, 4}, {0, 0, 0, 0}, 0, 1000, 3000, none, {0, 0, 0, 4}},
      {17, {2000, 2000, 2000, 4}, {0, 0, 0, 0}, 0, 1000, 3000, none, {32767, 32767, 32767, 4}},
      {17, {3001, 3001, 3001, 4}, {0, 0, 0, 0}, 0, 1000, 3000, none, {F, F, F, 4}},
      {17, {999, 999, 999, 4}, {0, 0, 0, 0}, 0, 1000, 500, none, {0, 0, 0, 4}},  // a step
      {17, {1000, 1000, 1000, 4}, {0, 0, 0, 0}, 0, 1000, 1000, none, {F, F, F, 4}},
      {18, {1, 2, 3, 4}, {5, 6, 7, 8}, 0, 0, 0, none, {1, 2, 3, 4}},
      {19, {F, 10, 0, 0}, {F, F, 2, 0}, 65535, 0, 0, none, {65533, 8, 1, 0}},  // wraps
  };
  for (const BlendCase& c : cases) {
    EXPECT_EQ(Blend(c, false), c.result) << "mode " << c.mode;
    // The generic variants of the cross-fade flags give the same values.
    EXPECT_EQ(Blend(c, false, 0xC0), c.result) << "mode " << c.mode << " with 0xC0";
  }
}

TEST(BlendModes, FastPath) {
  const Px none{0, 0, 0, 0};
  // The same rules hold with a shift of 8: 255 * 255 >> 8 is 254, and mode 2 gives 200 * 128 >> 8
  // = 100, plus 10 is 110. In the mode 4 pair the source is 1 away from the key, so tolerance 1
  // keeps the destination and tolerance 0 takes the source. Mode 17 with its upper limit, 5, below
  // the lower one, 10, becomes a step: 10 is already full.
  const BlendCase cases[] = {
      {0, {1, 2, 3, 4}, {5, 6, 7, 8}, 0, 0, 0, none, {5, 6, 7, 8}},
      {1, {0, 0, 0, 0}, {255, 255, 255, 255}, 0, 0, 0, none, {254, 254, 254, 254}},
      {2, {200, 100, 0, 255}, {10, 20, 30, 255}, 0, 0, 0, none, {10, 20, 30, 255}},
      {2, {200, 100, 0, 255}, {10, 20, 30, 128}, 0, 0, 0, none, {110, 70, 30, 255}},
      {2, {255, 255, 255, 255}, {200, 0, 0, 0}, 0, 0, 0, none, {255, 255, 255, 255}},
      {4, {1, 1, 1, 1}, {9, 9, 9, 9}, 0, 0, 1, {9, 9, 10, 0}, {1, 1, 1, 1}},
      {4, {1, 1, 1, 1}, {9, 9, 9, 9}, 0, 0, 0, {9, 9, 10, 0}, {9, 9, 9, 9}},
      {6, {255, 255, 255, 255}, {255, 255, 255, 255}, 0, 77, 0, {255, 255, 255, 0}, {255, 255, 255, 255}},
      {7, {255, 255, 255, 255}, {0, 0, 0, 1}, 0, 255, -1, none, {254, 254, 254, 255}},
      {8, {10, 200, 0, 0}, {200, 10, 0, 255}, 0, 0, 0, none, {190, 190, 0, 255}},
      {11, {9, 9, 9, 9}, {0, 0, 0, 0}, 128, 0, 0, {255, 255, 255, 0}, {127, 127, 127, 9}},
      {12, {0, 0, 0, 0}, {0, 255, 0, 255}, 255, 0, 0, none, {254, 0, 254, 0}},
      {13, {0, 0, 0, 0}, {3, 6, 9, 100}, 255, 0, 0, none, {5, 5, 5, 99}},
      {14, {10, 10, 10, 1}, {50, 60, 70, 255}, 0, 0, 0, {50, 60, 70, 0}, {49, 59, 69, 1}},
      {15, {7, 8, 9, 10}, {0, 0, 0, 0}, 0, 0, 0, {7, 8, 9, 0}, {0, 0, 0, 10}},
      {17, {20, 20, 20, 4}, {0, 0, 0, 0}, 0, 10, 30, none, {127, 127, 127, 4}},
      {17, {10, 10, 10, 4}, {0, 0, 0, 0}, 0, 10, 5, none, {255, 255, 255, 4}},
      {19, {255, 10, 0, 0}, {255, 255, 2, 0}, 255, 0, 0, none, {253, 8, 1, 0}},
  };
  // Flag 0x40 selects the cross-fade with 8-bit weights; the next test covers the other variants.
  for (const BlendCase& c : cases) EXPECT_EQ(Blend(c, true, 0x40), c.result) << "mode " << c.mode;
}

TEST(BlendModes, FastCrossFadeVariants) {
  const BlendCase white{3, {0, 0, 0, 0}, {255, 255, 255, 255}, 255, 0, 0, {}, {}};
  EXPECT_EQ(Blend(white, true, 0), (Px{225, 225, 225, 225}));  // 4-bit weights
  EXPECT_EQ(Blend(white, true, 0x40), (Px{254, 254, 254, 254}));
  // The fade goes downwards because the two roundings differ only for negative products: -200 *
  // 100 / 256 is -78.125, which becomes -78 toward zero and -79 with the arithmetic shift, hence
  // 122 and 121.
  const BlendCase down{3, {200, 200, 200, 200}, {0, 0, 0, 0}, 100, 0, 0, {}, {}};
  EXPECT_EQ(Blend(down, true, 0x40), (Px{122, 122, 122, 122}));  // toward zero
  EXPECT_EQ(Blend(down, true, 0xC0), (Px{121, 121, 121, 121}));  // arithmetic shift
}

TEST(BlendModes, FourPixelCombineUsesTheSecondRecordsBlock) {
  for (LONG mode : {3, 15, 16, 17, 18}) {
    tKVDIBBLENDPARAMS b{};
    b.mode = mode;
    b.amount = 65535;
    b.key[0] = b.key[1] = b.key[2] = 5;
    // The first record's block has amount and key zero, so using it by mistake in mode 3 would
    // leave the destination unchanged and fail.
    tKVDIBBLENDPARAMS none{};
    none.mode = mode;
    tKVDIBXCHGPARAMS t, u;
    ASSERT_EQ(KvXCHGGetFunctionPointers(31, 31, 0x10, &t, &none), S_OK);
    ASSERT_EQ(KvXCHGGetFunctionPointers(31, 31, 0x10, &u, &b), S_OK);
    for (int i = 0; i < 4; ++i) {
      for (int c = 0; c < 4; ++c) {
        t.pixel[i].w[c] = WORD(100 * i);
        u.pixel[i].w[c] = 60000;
      }
    }
    t.pfnCombine4(&t, &u);
    for (int i = 0; i < 4; ++i) {
      // Mode 3 fades almost fully to the source: pixel 0 becomes 60000 * 65535 >> 16 = 59999. That
      // product exceeds 32 bits signed, hence int64_t. The other four modes must leave the
      // destination's 100 * i.
      const int expected = mode == 3 ? 100 * i + int((int64_t(60000 - 100 * i) * 65535) >> 16) : 100 * i;
      EXPECT_EQ(t.pixel[i].w[0], expected) << "mode " << mode << " pixel " << i;
    }
  }
}

TEST(BlendModes, KeyMaskAndKeyAwareBilinear) {
  tKVDIBBLENDPARAMS b{};
  b.mode = 4;
  b.key[0] = b.key[1] = b.key[2] = 0;
  b.tolerance = 10;
  tKVDIBXCHGPARAMS r;
  ASSERT_EQ(KvXCHGGetFunctionPointers(28, 28, 0x10, &r, &b), S_OK);
  // Blue is 100 away from a black key, beyond the tolerance of 10, so the mask is set. The second
  // pixel is only 5 away and gives 0.
  r.pixel[1] = KVXCHGPIXEL{{100, 0, 0, 0}};
  r.pfnKeyMask(&r);
  EXPECT_EQ(r.pixel[0].w[0], 65535);
  EXPECT_EQ(r.pixel[0].w[1], 65535);
  EXPECT_EQ(r.pixel[0].w[2], 0);
  r.pixel[1] = KVXCHGPIXEL{{5, 0, 0, 0}};
  r.pfnKeyMask(&r);
  EXPECT_EQ(r.pixel[0].w[0], 0);
  // A sample beside a key pixel takes the key colour.
  r.pixel[0] = KVXCHGPIXEL{{60000, 60000, 60000, 65535}};
  r.pixel[1] = KVXCHGPIXEL{{60000, 60000, 60000, 65535}};
  r.pixel[2] = KVXCHGPIXEL{{3, 3, 3, 65535}};
  r.pixel[3] = KVXCHGPIXEL{{60000, 60000, 60000, 65535}};
  // Both weights are small, so plain interpolation would stay close to 60000. The result is
  // instead the value of pixel 2, whose 3, 3, 3 lies within the tolerance of the key.
  r.hWeight = r.vWeight = 100;
  r.pfnKeyBilinear(&r);
  EXPECT_EQ(r.pixel[0].w[0], 3);
  // Pixel 0 holds the previous result and has to be loaded again. With no sample near the key,
  // ordinary interpolation applies: the vertical weight of 8192 is one half, midway between 60000
  // in pixel 0 and 40000 in pixel 2.
  r.pixel[0] = KVXCHGPIXEL{{60000, 60000, 60000, 65535}};
  r.pixel[2] = KVXCHGPIXEL{{40000, 40000, 40000, 65535}};
  r.hWeight = 0;
  r.vWeight = 8192;
  r.pfnKeyBilinear(&r);
  EXPECT_EQ(r.pixel[0].w[0], 50000);
}

}  // namespace
