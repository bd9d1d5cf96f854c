// Gain ramps and the render kernels: values, channel forming, rings, split
// calls, and the SIMD store routines against the portable frame loops.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tarnk/core/startup/cpu.h"
#include "tarnk/loops/dispatch.h"
#include "tarnk/loops/kernels/loopkernels.h"

namespace {

// Forces a processor class for the kernels' hand-over decisions.
class CpuScope {
 public:
  enum Kind { kPortable, kSseOnly, kSse2 };
  // Bit 25 is set for both SSE kinds and bit 26 for kSse2 alone, so each kind includes the one
  // before it.
  explicit CpuScope(Kind kind) {
    tKVCPUDESC d = {};
    d.processorType = PROCESSOR_INTEL_PENTIUM;
    d.highestLeaf = 1;
    d.featuresEdx = 1u | (1u << 4) | (1u << 15) | (1u << 23);
    if (kind != kPortable) d.featuresEdx |= 1u << 25;
    if (kind == kSse2) d.featuresEdx |= 1u << 26;
    d.sseExecutes = d.sse2Executes = TRUE;
    KvCpu_SetProcessorForTest(&d);
  }
  // This clears the override instead of bringing back an earlier one, so scopes must follow one
  // another and not nest.
  ~CpuScope() { KvCpu_SetProcessorForTest(nullptr); }
};

// The ramp began 10 frames ago and lasts 100, so x = 0.1. Shape 1 is x itself with a step of 0.01.
// Shape -2 is x², 0.01, and the next frame gives 0.11² = 0.0121, hence d1 = 0.0021. Shape 2 is 1 -
// (1 - x)², 0.19, then 1 - 0.89² = 0.2079, hence d1 = 0.0179. The second difference is 2 / 100² =
// 0.0002, negative for the curve that flattens. Shape 0 stays at the start gain.
TEST(GainRamp, CoefficientsOfEachShape) {
  struct {
    INT32 shape;
    double value, d1, d2;
  } cases[] = {{1, 0.1, 0.01, 0.0}, {-2, 0.01, 0.0021, 0.0002}, {2, 0.19, 0.0179, -0.0002}, {0, 0.0, 0.0, 0.0}};
  for (const auto& c : cases) {
    const tKVGAINRAMP r = {-10, 0.0f, 100, 1.0f, c.shape};
    double v, d1, d2;
    loop_GainRampCoefficients(&r, 1.0, &v, &d1, &d2);
    EXPECT_NEAR(v, c.value, 1e-12) << c.shape;
    EXPECT_NEAR(d1, c.d1, 1e-12) << c.shape;
    EXPECT_NEAR(d2, c.d2, 1e-12) << c.shape;
    // The scale multiplies the gain, so a 16-bit source can be brought to unit range by the same
    // factor.
    loop_GainRampCoefficients(&r, 1.0 / 32768, &v, &d1, &d2);
    EXPECT_NEAR(v * 32768, c.value, 1e-12);
  }
  // A ramp of length 0 holds its start gain; the end gain of 1.0 plays no part, and nothing is
  // divided by the length.
  const tKVGAINRAMP flat = {-10, 0.5f, 0, 1.0f, 1};
  double v, d1, d2;
  loop_GainRampCoefficients(&flat, 1.0, &v, &d1, &d2);
  EXPECT_EQ(v, 0.5);
  EXPECT_EQ(d1, 0.0);
}

TEST(CopyKernel, ValuesChannelsAndRing) {
  CpuScope cpu(CpuScope::kPortable);
  const int16_t mono[3] = {32767, -32768, 100};
  std::vector<float> out(8, 9.0f);
  // Reading starts at source frame 2 of a 3-frame ring, so the output takes frames 2, 0, 1. The
  // last argument, 1, overwrites the 9.0 already there, and a null ramp means unity gain.
  loop_GetCopyKernel(TRUE, 1, 2)(out.data(), mono, 2, 0, 3, 0, 0, nullptr, nullptr, 3, 1, 1);
  EXPECT_EQ(out[0], 100 / 32768.0f);  // frame 2, then the ring wraps
  EXPECT_EQ(out[1], out[0]);
  EXPECT_EQ(out[2], 32767 / 32768.0f);
  EXPECT_EQ(out[4], -1.0f);
  EXPECT_EQ(out[6], 9.0f);  // untouched beyond end
  // Stereo into mono sums the channels; add mode keeps what was there.
  const float st[4] = {1.0f, 1.0f, 0.25f, 0.5f};
  std::vector<float> m(2, 1.0f);
  const tKVGAINRAMP half = {0, 0.5f, 0, 3.0f, 1};
  loop_GetCopyKernel(FALSE, 2, 1)(m.data(), st, 0, 0, 2, 0, 0, &half, nullptr, 2, 2, 0);
  // 1.0 already there + 0.5 * (1.0 + 1.0) = 2.0; the second frame gives 1.0 + 0.5 * (0.25 + 0.5) =
  // 1.375.
  EXPECT_EQ(m[0], 2.0f);
  EXPECT_EQ(m[1], 1.375f);
  // A ramp record of shape 0 renders its start gain through the ramp path.
  std::vector<float> a(4), b(4);
  const tKVGAINRAMP shape0 = {0, 0.5f, 10, 1.0f, 0}, constant = {0, 0.5f, 0, 0.5f, 0};
  loop_GetCopyKernel(FALSE, 2, 2)(a.data(), st, 0, 0, 2, 0, 0, &shape0, nullptr, 2, 2, 1);
  loop_GetCopyKernel(FALSE, 2, 2)(b.data(), st, 0, 0, 2, 0, 0, &constant, nullptr, 2, 2, 1);
  EXPECT_EQ(a, b);
  // Nothing happens for an empty range or an empty ring.
  EXPECT_EQ(loop_GetCopyKernel(FALSE, 2, 2)(a.data(), st, 0, 1, 1, 0, 0, nullptr, nullptr, 2, 2, 1), 1);
  // The ring length is 0 here, so there is no frame to wrap to; the call still returns 1 and
  // leaves the output as it was.
  EXPECT_EQ(loop_GetCopyKernel(FALSE, 2, 2)(a.data(), st, 0, 0, 2, 0, 0, nullptr, nullptr, 0, 2, 1), 1);
  EXPECT_EQ(a, b);
}

TEST(CrossfadeKernel, WeightsAtTheEndsAndMidpoint) {
  CpuScope cpu(CpuScope::kPortable);
  const float src[4] = {1.0f, 2.0f, 3.0f, 4.0f};  // mono
  std::vector<float> out(2 * 4);
  // Fading out reads frame 0.., fading in reads frame 2..; length 4.
  loop_GetCrossfadeKernel(FALSE, 1, 2)(out.data(), src, 2, 0, 0, 4, 0, 4, nullptr, nullptr, 4, 1, 1);
  EXPECT_FLOAT_EQ(out[0], 1.0f);                      // position 0: all fading-out
  // At position 2 of 4 the fading-out side reads frame 2, which is 3.0, with weight 1 - 0.5² =
  // 0.75. The fading-in side reads frame 2 + 2 = 4, which wraps to frame 0, 1.0, with weight 1 -
  // (1 - 0.5)² = 0.75. The weights sum to 1.5, not 1.
  EXPECT_FLOAT_EQ(out[4], 0.75f * 3.0f + 0.75f * 1.0f);  // midpoint: both 0.75
  EXPECT_EQ(out[0], out[1]);
  const int16_t full[1] = {32767};
  float one[2];
  // At position 0 the fading-in weight is 0, so the single frame comes through at full level
  // whatever the fade length.
  loop_GetCrossfadeKernel(TRUE, 1, 2)(one, full, 0, 0, 0, 1, 0, 5, nullptr, nullptr, 1, 1, 1);
  EXPECT_FLOAT_EQ(one[0], 32767 / 32768.0f);
}

TEST(FadeKernels, CurvesAndMonoOutputIgnored) {
  CpuScope cpu(CpuScope::kPortable);
  const float src[2] = {1.0f, 1.0f};
  std::vector<float> in(2 * 8), out(2 * 8);
  loop_GetFadeInKernel(FALSE, 1)(in.data(), src, 0, 0, 8, 0, 8, nullptr, nullptr, 2, 1, 1);
  loop_GetFadeOutKernel(FALSE, 1)(out.data(), src, 0, 0, 8, 0, 8, nullptr, nullptr, 2, 1, 1);
  EXPECT_NEAR(in[0], 0.0f, 1e-7);
  // Frame 7 of 8 has 1/8 of the fade left, so its weight is 1 - (1/8)² = 1 - 1/64. The output is
  // stereo, so frame 7 sits at index 14 and the midpoint, frame 4, at index 8.
  EXPECT_NEAR(in[14], 1.0 - 1.0 / 64, 1e-6);  // last frame: 1 - 1/L²
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_NEAR(in[8], 0.75f, 1e-6);
  EXPECT_NEAR(out[8], 0.75f, 1e-6);
  // Fade, varispeed: a non-stereo output is left alone by the dispatchers.
  WAVEFORMATEX f = {};
  f.nChannels = 1;
  f.wBitsPerSample = 32;
  std::vector<float> mono(8, 5.0f);
  const tKVGAINRAMP g = {0, 1.0f, 0, 1.0f, 0};
  loop_DispatchFadeIn(mono.data(), src, 0, 1, 2, 0, 0, 8, 0, 8, &f, 0, &g, nullptr, 1);
  loop_DispatchFadeOut(mono.data(), src, 0, 1, 2, 0, 0, 8, 0, 8, &f, 0, &g, nullptr, 1);
  loop_DispatchVarispeed(mono.data(), src, 0, 1, 2, 0, 0, 8, 0, 8, 2, &f, 0, &g, nullptr, 1);
  EXPECT_EQ(mono, std::vector<float>(8, 5.0f));
}

TEST(VarispeedKernel, InterpolatesAtHalfSteps) {
  std::vector<float> src(1000);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<float>(i);
  // Each source sample equals its own index, so an output value is the fractional position that
  // was read: 3 * 1000 / 2000 = 1.5.
  std::vector<float> out(2 * 4);
  // L = 1000 over a fade length of 2000: index 3 lies between frames 1 and 2.
  loop_GetVarispeedKernel(FALSE, 1)(out.data(), src.data(), 0, 3, 4, 3, 2000, 1000, nullptr, nullptr, 1000, 1, 1);
  EXPECT_FLOAT_EQ(out[6], 1.5f);
  EXPECT_FLOAT_EQ(out[7], 1.5f);
  // The read past the end wraps to frame 0.
  loop_GetVarispeedKernel(FALSE, 1)(out.data(), src.data(), 999, 0, 1, 0, 2, 2, nullptr, nullptr, 1000, 1, 1);
  // Position 0 has no fractional part, so the wrapped neighbour gets no weight and frame 999 comes
  // out unchanged.
  EXPECT_FLOAT_EQ(out[0], 999.0f);
}

// Every kernel family, rendered in one call and in two calls that continue
// the fade position, agrees within floating-point accuracy.
TEST(PieceKernels, SplitCallsMatchOneCall) {
  CpuScope cpu(CpuScope::kPortable);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> s16(-32768, 32767);
  std::vector<int16_t> src(2 * 301);
  for (auto& s : src) s = static_cast<int16_t>(s16(rng));
  // The ramp is 3 frames in at the start and lasts 500, so all 400 frames fall inside it.
  const tKVGAINRAMP ramp = {-3, 0.2f, 500, 0.9f, 2};
  for (int family = 0; family < 4; ++family)
    for (INT32 ch = 1; ch <= 2; ++ch) {
      // The buffers start at 0.5 and the kernels add to them, so a frame rendered twice or skipped
      // at the cut would show.
      std::vector<float> one(2 * 400, 0.5f), two(2 * 400, 0.5f);
      const DWORD n = 400, cut = 137, fl = 400;
      auto run = [&](std::vector<float>& out, DWORD first, DWORD end) {
        // The ramp record describes the whole piece: a later start is further in.
        tKVGAINRAMP r = ramp;
        // For the second call the start becomes -3 - 137 = -140. Without this the ramp would begin
        // again at the cut, since a kernel counts it from the first frame it renders.
        r.start -= static_cast<INT32>(first);
        switch (family) {
          // The source position stays 250 in both calls because the kernel adds the frame index
          // itself; only the fade position moves with first. From 250 the 301-frame ring wraps on
          // the way.
          case 0: loop_GetCopyKernel(TRUE, ch, 2)(out.data(), src.data(), 250, first, end, first, fl, &r, nullptr, 301, ch, 0); break;
          case 1: loop_GetFadeInKernel(TRUE, ch)(out.data(), src.data(), 250, first, end, first, fl, &r, nullptr, 301, ch, 0); break;
          case 2: loop_GetFadeOutKernel(TRUE, ch)(out.data(), src.data(), 250, first, end, first, fl, &r, nullptr, 301, ch, 0); break;
          case 3: loop_GetCrossfadeKernel(TRUE, ch, 2)(out.data(), src.data(), 40, 250, first, end, first, fl, &r, nullptr, 301, ch, 0); break;
        }
      };
      run(one, 0, n);
      run(two, 0, cut);
      run(two, cut, n);
      for (size_t i = 0; i < one.size(); ++i) ASSERT_NEAR(one[i], two[i], 1e-5) << family << " ch " << ch << " at " << i;
    }
}

// The store routines write exactly what the portable frame loop writes.
TEST(StoreRoutines, EqualThePortableLoop) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> s16(-32768, 32767);
  std::uniform_real_distribution<float> sf(-1.5f, 1.5f);
  const DWORD lens[] = {1, 2, 3, 17, 64};
  for (BOOL pcm16 : {TRUE, FALSE})
    for (INT32 ch = 1; ch <= 2; ++ch)
      for (DWORD len : lens) {
        std::vector<int16_t> i16(2 * len);
        std::vector<float> f32(2 * len);
        for (auto& s : i16) s = static_cast<int16_t>(s16(rng));
        for (auto& s : f32) s = sf(rng);
        const void* src = pcm16 ? static_cast<const void*>(i16.data()) : f32.data();
        // The positions are the ring's start, its last frame, and one more than three times round,
        // which the routines must reduce themselves.
        for (DWORD pos : {0u, len - 1, 3 * len + 1})
          for (DWORD first : {0u, 1u})
            for (DWORD end : {first, first + 1, first + 2, first + 9}) {
              // A store routine takes one gain for the whole run, so the reference needs a ramp
              // that holds still.
              const tKVGAINRAMP g = {0, 0.7f, 0, 0.7f, 0};
              // The -3.0 filling makes a write outside first..end show up in the comparison; the
              // largest end is 10, within the 16 frames.
              std::vector<float> ref(2 * 16, -3.0f);
              {
                CpuScope cpu(CpuScope::kPortable);
                loop_GetCopyKernel(pcm16, ch, 2)(ref.data(), src, pos, first, end, 0, 0, &g, nullptr, len, ch, 1);
              }
              // The store routines have no separate sample scale, so for 16-bit input the 1/32768
              // is folded into the gain.
              const float gain = pcm16 ? static_cast<float>(0.7f / 32768.0) : 0.7f;
              std::vector<KVLOOPSTOREPROC> stores = {loop_GetStoreScaledSSE(pcm16, ch)};
              // The SSE2 getter can return null for a format; the SSE one is expected to serve all
              // four.
              if (KVLOOPSTOREPROC s2 = loop_GetStoreScaledSSE2(pcm16, ch)) stores.push_back(s2);
              for (KVLOOPSTOREPROC store : stores) {
                std::vector<float> got(2 * 16, -3.0f);
                store(got.data(), src, pos, len, first, end, gain);
                ASSERT_EQ(got, ref) << pcm16 << ch << " len " << len << " pos " << pos << " " << first << ".." << end;
              }
              // Through the kernel on each processor class.
              for (auto kind : {CpuScope::kSseOnly, CpuScope::kSse2}) {
                // The portable scope has closed by now, so this override is not cut short by the
                // earlier one's destructor.
                CpuScope cpu(kind);
                std::vector<float> got(2 * 16, -3.0f);
                loop_GetCopyKernel(pcm16, ch, 2)(got.data(), src, pos, first, end, 0, 0, &g, nullptr, len, ch, 1);
                ASSERT_EQ(got, ref);
              }
            }
      }
}

TEST(StoreRoutines, CrossfadeSse2EqualsThePortableLoop) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> s16(-32768, 32767);
  std::uniform_real_distribution<float> sf(-1.0f, 1.0f);
  for (BOOL pcm16 : {TRUE, FALSE})
    for (INT32 ch = 1; ch <= 2; ++ch)
      for (float gain : {1.0f, 0.6f}) {
        const DWORD len = 37;
        std::vector<int16_t> i16(2 * len);
        std::vector<float> f32(2 * len);
        for (auto& s : i16) s = static_cast<int16_t>(s16(rng));
        for (auto& s : f32) s = sf(rng);
        const void* src = pcm16 ? static_cast<const void*>(i16.data()) : f32.data();
        const tKVGAINRAMP g = {0, gain, 0, gain, 0};
        std::vector<float> ref(2 * 64), got(2 * 64), odd(2 * 64 + 1);
        {
          CpuScope cpu(CpuScope::kPortable);
          // The run starts 7 frames into an 80-frame fade and renders frames 2 to 59. The first
          // source reaches 30 + 59 = 89, so it wraps twice round the 37-frame ring.
          loop_GetCrossfadeKernel(pcm16, ch, 2)(ref.data(), src, 30, 5, 2, 60, 7, 80, &g, nullptr, len, ch, 1);
        }
        CpuScope cpu(CpuScope::kSse2);
        loop_GetCrossfadeKernel(pcm16, ch, 2)(got.data(), src, 30, 5, 2, 60, 7, 80, &g, nullptr, len, ch, 1);
        EXPECT_EQ(got, ref);
        // An output base off the 8-byte grid takes the kernel's own loop.
        loop_GetCrossfadeKernel(pcm16, ch, 2)(odd.data() + 1, src, 30, 5, 2, 60, 7, 80, &g, nullptr, len, ch, 1);
        // The first float only shifts the base by 4 bytes and is not output, so it is dropped
        // before the comparison.
        EXPECT_EQ(std::vector<float>(odd.begin() + 1, odd.end()), ref);
      }
}

}  // namespace
