// The twenty blend modes, on 16-bit work pixels (generic path) and on 8-bit
// work pixels (fast path). D is work pixel 0 of the destination record, S the
// source pixel, and the key, tolerance and amounts come from a blend block.
#include <algorithm>
#include <cmath>
#include <utility>

#include "tarnk/imaging/xchg_codecs.h"

namespace kvxchg {
namespace {

// Channel access and arithmetic of one path.
struct Path16 {
  // Weights are divided by 65536 while a full channel is 65535, so even the largest weight stops
  // one short: Mix(0, 65535, 65535) gives 65534.
  static constexpr int kFull = 65535;
  static int Get(const KVXCHGPIXEL& p, int c) { return p.w[c]; }
  static void Set(KVXCHGPIXEL& p, int c, int v) { p.w[c] = WORD(v); }
  // x + floor((y - x) f / 65536)
  static int Mix(int x, int y, int f) { return x + int((int64_t(y - x) * f) >> 16); }
  static int Key(const tKVDIBBLENDPARAMS& b, int c) { return b.key[c]; }
  static int Tolerance(const tKVDIBBLENDPARAMS& b) { return b.tolerance; }
  static int Amount(const tKVDIBBLENDPARAMS& b) { return b.amount; }
  static int Amount2(const tKVDIBBLENDPARAMS& b) { return b.amount2; }
  // A null curve means identity. The value is used directly as an index, so callers must first
  // bring it into 0 to kFull.
  static int Curve(const tKVDIBXCHGPARAMS& r, int v) { return r.curve16 ? r.curve16[v] : v; }
  // trunc(a x b / 65536) for the addition and spill modes
  static int Scale(int64_t v, int f) { return int(v * f / 65536); }
  // The mask makes the sum wrap instead of saturate: 60000 plus a scaled 9999 ends up as 4463.
  static int AddScaled(int d, int s, int f) { return (d + int(int64_t(s) * f / 65536)) & 0xFFFF; }
  // (D x (65536 - a)) / 65536 + S for premultiplied pixels
  static int Over(int d, int s, int a) { return std::min(kFull, int(int64_t(d) * (65536 - a) / 65536) + s); }
};

// Mirrors the members of Path16, so each kernel template compiles for either depth. It reads the
// 8-bit twins of the blend fields (key8, tolerance8, amount8, amount28), so whoever fills a blend
// block must set both forms.
struct Path8 {
  static constexpr int kFull = 255;
  static int Get(const KVXCHGPIXEL& p, int c) { return p.b[c]; }
  static void Set(KVXCHGPIXEL& p, int c, int v) { p.b[c] = BYTE(v); }
  // x + (y - x) f / 256, truncated toward zero
  static int Mix(int x, int y, int f) { return x + (y - x) * f / 256; }
  static int Key(const tKVDIBBLENDPARAMS& b, int c) { return b.key8[c]; }
  static int Tolerance(const tKVDIBBLENDPARAMS& b) { return b.tolerance8; }
  static int Amount(const tKVDIBBLENDPARAMS& b) { return b.amount8; }
  static int Amount2(const tKVDIBBLENDPARAMS& b) { return b.amount28; }
  static int Curve(const tKVDIBXCHGPARAMS& r, int v) { return r.curve8 ? r.curve8[v] : v; }
  static int Scale(int64_t v, int f) { return int(v * f / 256); }
  static int AddScaled(int d, int s, int f) { return (d + ((s * f) >> 8)) & 0xFF; }
  // With a = 255 the destination term is at most 255 * 1 >> 8 = 0, which is how an opaque source
  // replaces the destination completely.
  static int Over(int d, int s, int a) { return std::min(kFull, ((d * (256 - a)) >> 8) + s); }
};

// Sums the absolute differences of the three colour channels; alpha is ignored. The limit is
// inclusive, so tolerance 0 demands an exact match, and key (10, 20, 30) against pixel (12, 20,
// 27) has distance 5.
template <class P>
bool MatchesKey(const KVXCHGPIXEL& x, const tKVDIBBLENDPARAMS& b) {
  int dist = 0;
  for (int c = 0; c < 3; ++c) dist += std::abs(P::Get(x, c) - P::Key(b, c));
  return dist <= P::Tolerance(b);
}

template <class P>
int MaxColour(const KVXCHGPIXEL& x) {
  return std::max({P::Get(x, 0), P::Get(x, 1), P::Get(x, 2)});
}

template <class P>
void MixAll(KVXCHGPIXEL& d, const KVXCHGPIXEL& s, int f) {
  for (int c = 0; c < 4; ++c) P::Set(d, c, P::Mix(P::Get(d, c), P::Get(s, c), f));
}

// Fast cross-fade variants. Plain: 4-bit weights on the packed bytes.
enum class Fade { kPacked, kExact, kShift };

// Mode and F are compile-time values, so each instance holds just one branch. D is changed in
// place, so anything that depends on several of its channels (a maximum, a sum) has to be computed
// before the first Set.
template <class P, int Mode, Fade F>
void ApplyMode(const tKVDIBXCHGPARAMS& rec, KVXCHGPIXEL& d, const KVXCHGPIXEL& s, const tKVDIBBLENDPARAMS& b) {
  constexpr int kFull = P::kFull;
  const int amt = P::Amount(b);
  if constexpr (Mode == 0 || Mode == 9 || Mode == 10) {
    d = s;
  } else if constexpr (Mode == 1) {
    // The source alpha weights all four channels, its own included: on the 8-bit path alpha 128
    // over alpha 0 leaves 64.
    const int a = P::Get(s, 3);
    MixAll<P>(d, s, a);
  } else if constexpr (Mode == 2) {
    // Premultiplied over: an opaque source replaces the destination.
    const int a = P::Get(s, 3);
    for (int c = 0; c < 4; ++c) P::Set(d, c, P::Over(P::Get(d, c), P::Get(s, c), a));
  } else if constexpr (Mode == 3) {
    if constexpr (F == Fade::kPacked) {
      // Only the top four bits of the amount and of each channel count. The two weights add up to
      // 15, so the result peaks at 15 * 15 = 225 and cannot overflow a byte.
      const int k = amt >> 4;
      for (int c = 0; c < 4; ++c) P::Set(d, c, (P::Get(d, c) >> 4) * (15 - k) + (P::Get(s, c) >> 4) * k);
    } else if constexpr (F == Fade::kShift) {
      for (int c = 0; c < 4; ++c) {
        const int x = P::Get(d, c);
        // The shift rounds down where Path8::Mix truncates toward zero. From 10 to 5 at amount 128
        // this gives 7, while Mix gives 8.
        P::Set(d, c, x + ((P::Get(s, c) - x) * amt >> 8));
      }
    } else {
      MixAll<P>(d, s, amt);
    }
  } else if constexpr (Mode == 4) {
    if (!MatchesKey<P>(s, b)) d = s;
  } else if constexpr (Mode == 5) {
    if (!MatchesKey<P>(s, b)) MixAll<P>(d, s, amt);
  } else if constexpr (Mode == 6) {
    if (MatchesKey<P>(s, b)) {
      const int m = MaxColour<P>(s);
      for (int c = 0; c < 3; ++c) {
        // A key-coloured source pixel darkens the destination by the source's brightest channel:
        // 8-bit D = 200 with m = 127 gives 200 * 128 / 255 = 100. The product is unsigned because
        // 65535 * 65536 does not fit a signed int. Amount2 then sets how much of the darkening
        // applies, and the alpha of D stays.
        const int x = int(unsigned(P::Get(d, c)) * unsigned(m + 1) / unsigned(kFull));
        P::Set(d, c, P::Mix(P::Get(d, c), x, P::Amount2(b)));
      }
    } else {
      MixAll<P>(d, s, amt);
    }
  } else if constexpr (Mode == 7) {
    if (!MatchesKey<P>(s, b)) {
      // Both maxima are taken before the loop overwrites D. The + 1 on each keeps a black source
      // from dividing by zero: D = 100 with md = 127 and ms = 255 gives 100 * 128 / 256 = 50.
      const int md = MaxColour<P>(d), ms = MaxColour<P>(s);
      for (int c = 0; c < 3; ++c) {
        // A destination brighter than the source would overflow the channel.
        const int x = int(std::min<int64_t>(kFull, int64_t(P::Get(d, c)) * (md + 1) / (ms + 1)));
        P::Set(d, c, P::Mix(P::Get(s, c), x, P::Amount2(b)));
      }
    }
  } else if constexpr (Mode == 8) {
    // Alpha is differenced too, so two pixels of equal alpha leave alpha 0.
    for (int c = 0; c < 4; ++c) P::Set(d, c, std::abs(P::Get(d, c) - P::Get(s, c)));
  } else if constexpr (Mode == 11) {
    // The old colours of D play no part here: the source is drawn toward the key colour, and D
    // keeps only its alpha.
    for (int c = 0; c < 3; ++c) P::Set(d, c, P::Mix(P::Get(s, c), P::Key(b, c), amt));
  } else if constexpr (Mode == 12) {
    // The complement covers alpha as well, so an opaque source pulls the destination's alpha
    // toward 0.
    for (int c = 0; c < 4; ++c) P::Set(d, c, P::Mix(P::Get(d, c), kFull - P::Get(s, c), amt));
  } else if constexpr (Mode == 13) {
    const int gs = (P::Get(s, 0) + P::Get(s, 1) + P::Get(s, 2)) / 3;
    for (int c = 0; c < 3; ++c) P::Set(d, c, P::Mix(P::Get(d, c), gs, amt));
    P::Set(d, 3, P::Mix(P::Get(d, 3), P::Get(s, 3), amt));
  } else if constexpr (Mode == 14) {
    const int a = P::Get(s, 3);
    for (int c = 0; c < 3; ++c) {
      const int k = P::Key(b, c), x = P::Get(d, c);
      // Shifts D by the source's offset from the key, then pulls it toward the key by the source
      // alpha. On the 8-bit path D = 60, S = 130, key 100 and alpha 128 give 60 + 30 + 20 = 110.
      // The sum can leave the channel range on either side, hence the clamp.
      const int v = x + (P::Get(s, c) - k) + P::Scale(k - x, a);
      P::Set(d, c, std::clamp(v, 0, kFull));
    }
  } else if constexpr (Mode == 15) {
    double sum = 0.0;
    for (int c = 0; c < 3; ++c) {
      const double diff = P::Get(d, c) - P::Key(b, c);
      sum += diff * diff;
    }
    // Dividing by the root of 3 turns the distance into a root mean square: differences of 30, 0
    // and 0 give 17. The min keeps the curve index in range if rounding lands above kFull. The
    // source pixel is not used.
    const int e = P::Curve(rec, std::min(kFull, int(std::sqrt(sum) / std::sqrt(3.0))));
    for (int c = 0; c < 3; ++c) P::Set(d, c, e);
  } else if constexpr (Mode == 17) {
    // Ramp from the lower threshold up to the tolerance; a tolerance not
    // above the threshold makes it a step.
    const double y = (P::Get(d, 0) + P::Get(d, 1) + P::Get(d, 2)) / 3.0;
    const int lo = P::Amount2(b), hi = P::Tolerance(b);
    int v;
    // This test comes first, so when the tolerance is not above the threshold everything from lo
    // upward falls into the full branch, and the division below cannot see hi equal to lo.
    if (y < lo) {
      v = 0;
    } else if (hi <= lo || y > hi) {
      v = kFull;
    } else {
      // On the 8-bit path lo = 50, hi = 150 and a mean of 100 give 50 * 255 / 100 = 127.
      v = int((y - lo) * kFull / (hi - lo));
    }
    v = P::Curve(rec, std::clamp(v, 0, kFull));
    for (int c = 0; c < 3; ++c) P::Set(d, c, v);
  } else if constexpr (Mode == 19) {
    for (int c = 0; c < 4; ++c) P::Set(d, c, P::AddScaled(P::Get(d, c), P::Get(s, c), amt));
  }
  // Modes 16 and 18 change nothing.
}

template <class P, int Mode, Fade F>
void CombineOne(tKVDIBXCHGPARAMS* r) {
  ApplyMode<P, Mode, F>(*r, r->pixel[0], r->pixel[1], r->blend);
}

// D pixels come from t, while S pixels and the blend block come from u. Modes 15 to 18 return at
// once, so the effects of 15 and 17 are reached only through CombineOne.
template <class P, int Mode, Fade F>
void CombineFour(tKVDIBXCHGPARAMS* t, tKVDIBXCHGPARAMS* u) {
  if constexpr (Mode >= 15 && Mode <= 18) {
    return;
  } else {
    for (int i = 0; i < 4; ++i) ApplyMode<P, Mode, F>(*t, t->pixel[i], u->pixel[i], u->blend);
  }
}

// Tests the source in pixel 1 and writes the verdict over pixel 0: the first two channels are full
// where the source differs from the key and 0 where it matches.
template <class P>
void KeyMask(tKVDIBXCHGPARAMS* r) {
  KVXCHGPIXEL& d = r->pixel[0];
  const bool keep = !MatchesKey<P>(r->pixel[1], r->blend);
  P::Set(d, 0, keep ? P::kFull : 0);
  P::Set(d, 1, keep ? P::kFull : 0);
  P::Set(d, 2, 0);
  P::Set(d, 3, 0);
}

// A sample next to a key-coloured pixel takes the key colour instead of a
// blend with it, so a later key test still finds it.
template <class P>
void KeyBilinear(tKVDIBXCHGPARAMS* r) {
  const tKVDIBBLENDPARAMS& b = r->blend;
  if (MatchesKey<P>(r->pixel[0], b)) return;
  // The first match in the order 1, 2, 3 wins. The matching pixel is copied as it is, so it may
  // differ from the exact key by up to the tolerance.
  for (int i = 1; i < 4; ++i) {
    if (MatchesKey<P>(r->pixel[i], b)) {
      r->pixel[0] = r->pixel[i];
      return;
    }
  }
  // Pixels 0 to 3 are the 2 x 2 neighbourhood. The shift by 14 below takes the weights as parts of
  // 16384, and with such weights a 16-bit sum stays within 32 unsigned bits.
  const BilinearWeights w(r->hWeight, r->vWeight);
  KVXCHGPIXEL out = r->pixel[0];
  for (int c = 0; c < 4; ++c) {
    const unsigned sum = unsigned(P::Get(r->pixel[0], c)) * w.w00 + unsigned(P::Get(r->pixel[1], c)) * w.w01 +
                         unsigned(P::Get(r->pixel[2], c)) * w.w10 + unsigned(P::Get(r->pixel[3], c)) * w.w11;
    P::Set(out, c, int(sum >> 14));
  }
  r->pixel[0] = out;
}

// Only modes 4 and 5 get the two key helpers. The others, including 6 and 7 which also test the
// key, leave those slots null, so callers must check before calling.
template <class P, Fade F, int Mode>
BlendSlots SlotsOfMode() {
  BlendSlots s{&CombineOne<P, Mode, F>, &CombineFour<P, Mode, F>, nullptr, nullptr};
  if constexpr (Mode == 4 || Mode == 5) {
    s.keyMask = &KeyMask<P>;
    s.keyBilinear = &KeyBilinear<P>;
  }
  return s;
}

template <class P, Fade F, int... Ms>
BlendSlots SlotsFor(int mode, std::integer_sequence<int, Ms...>) {
  // The fold below compares the run-time mode with each compile-time one. A mode that matches none
  // returns these empty slots.
  BlendSlots s{};
  ((mode == Ms ? (s = SlotsOfMode<P, F, Ms>(), 0) : 0), ...);
  return s;
}

}  // namespace

// The generic path ignores both fade flags, and on the fast path fadeRound wins over exactFade.
// The choice of fade changes the result of mode 3 only; the other modes compile to the same
// arithmetic.
BlendSlots BlendSlotsFor(int mode, bool fast, bool exactFade, bool fadeRound) {
  const auto modes = std::make_integer_sequence<int, KVBLEND_COUNT>{};
  if (!fast) return SlotsFor<Path16, Fade::kExact>(mode, modes);
  if (fadeRound) return SlotsFor<Path8, Fade::kShift>(mode, modes);
  if (exactFade) return SlotsFor<Path8, Fade::kExact>(mode, modes);
  return SlotsFor<Path8, Fade::kPacked>(mode, modes);
}

}  // namespace kvxchg
