// First-generation converter: open rules, block stretch, exact-phase kernels,
// block independence, level of a sine, and failures reported as such.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tarnk/dsp/filters/iir_bank.h"
#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/dsp/resampling/resample.h"
#include "tests/tarn/tarnk/dsp/dsp_test_util.h"

namespace {

// Checks the older block-at-a-time converter, whose calls return a frame count and keep the
// previous frame and the phase in the handle for the next block. Conv closes the handle at the end
// of a scope. The tests open a converter, sometimes set its previous frame or phase directly, and
// compare the output with small hand-computed blocks or with a sine. Order matters within a test,
// because each block continues from the state the one before it left behind.
constexpr double kPi = 3.14159265358979323846;

struct Conv {
  HKVRESAMPLE h = nullptr;
  ~Conv() { KvAudio_ResampleClose(h); }
};

TEST(Resample, OpenRules) {
  Conv i, f;
  // The same flags give different converters by sample type: 16-bit samples drop to quality 2 and
  // get no filter, while float keeps quality 3 and the filter.
  ASSERT_EQ(S_OK, KvAudio_ResampleOpen(&i.h, KVSAMPLETYPE_PCM16, 48000, 44100, 2, 0x23));
  EXPECT_EQ(2u, i.h->quality);
  EXPECT_EQ(0u, i.h->filterSelect);
  EXPECT_EQ(nullptr, i.h->filter);
  ASSERT_EQ(S_OK, KvAudio_ResampleOpen(&f.h, KVSAMPLETYPE_FLOAT32, 48000, 44100, 2, 0x23));
  EXPECT_EQ(3u, f.h->quality);
  ASSERT_NE(nullptr, f.h->filter);
  EXPECT_EQ(2u, f.h->filter->pair(0).getNumBiquads());  // order 4
  // A non-null start value makes the check below prove that a refused open clears the handle.
  HKVRESAMPLE h = reinterpret_cast<HKVRESAMPLE>(1);
  EXPECT_EQ(E_INVALIDARG, KvAudio_ResampleOpen(&h, KVSAMPLETYPE_PCM16, 48000, 44100, 33, 1));
  EXPECT_EQ(nullptr, h);
  // A filter over more channels than one filter's state holds still filters
  // every channel.
  Conv wide;
  ASSERT_EQ(S_OK, KvAudio_ResampleOpen(&wide.h, KVSAMPLETYPE_FLOAT32, 48000, 24000, 6, 0x22));
  std::vector<float> in(6 * 400), out(6 * 200);
  // 0.4 cycles per frame at 48000 Hz is 19200 Hz, while the new rate of 24000 Hz carries only up
  // to 12000 Hz. All six channels get the same tone.
  for (size_t k = 0; k < 400; ++k)
    for (int c = 0; c < 6; ++c) in[k * 6 + c] = static_cast<float>(std::sin(2 * kPi * 0.4 * k));  // above the new Nyquist
  ASSERT_EQ(200, KvAudio_ResampleEx(wide.h, out.data(), in.data(), 400));
  for (int c = 0; c < 6; ++c) EXPECT_LT(std::fabs(out[190 * 6 + c]), 0.1) << c;
}

TEST(Resample, StupidCopiesSqueezesAndStretches) {
  Conv r;
  ASSERT_EQ(S_OK, KvAudio_ResampleOpen(&r.h, KVSAMPLETYPE_PCM16, 44100, 44100, 1, 1));
  std::vector<int16_t> s = {100, 200, 400, 800}, d(8, 0);
  EXPECT_EQ(0, KvAudio_ResampleStupid(r.h, d.data(), 0, s.data(), 4));
  EXPECT_EQ(4, KvAudio_ResampleStupid(r.h, d.data(), 4, s.data(), 4));
  EXPECT_EQ(s, std::vector<int16_t>(d.begin(), d.begin() + 4));
  EXPECT_EQ(2, KvAudio_ResampleStupid(r.h, d.data(), 2, s.data(), 4));
  // Squeezing four frames into two reads at source positions 0.5 and 2.5: 150 between the first
  // pair and 600 between the second.
  EXPECT_EQ(100 + (200 - 100) * 2 / 4, d[0]);
  EXPECT_EQ(400 + (800 - 400) * 2 / 4, d[1]);
  // Stretch: the last frame lands on the last source frame and becomes the
  // previous frame of the next block, which then joins without a gap.
  KvAudio_ResampleStuffPrevSample(r.h, 0.0, 0.0);
  // With a previous frame of 0, the four outputs step by half a source frame from it: 500 is
  // halfway to 1000, and the fourth lands on 2000.
  std::vector<int16_t> a = {1000, 2000}, out(4);
  EXPECT_EQ(4, KvAudio_ResampleStupid(r.h, out.data(), 4, a.data(), 2));
  EXPECT_EQ((std::vector<int16_t>{500, 1000, 1500, 2000}), out);
  // The 2000 kept from the last block is the starting point here, so the first output is 2500.
  // Without it the join would jump.
  std::vector<int16_t> b = {3000, 4000};
  EXPECT_EQ(4, KvAudio_ResampleStupid(r.h, out.data(), 4, b.data(), 2));
  EXPECT_EQ((std::vector<int16_t>{2500, 3000, 3500, 4000}), out);
  // No source frames: the previous frame is held, nothing is read.
  EXPECT_EQ(3, KvAudio_ResampleStupid(r.h, out.data(), 3, nullptr, 0));
  EXPECT_EQ(4000, out[0]);
  EXPECT_EQ(4000, out[2]);

  Conv unknown;
  // This type can be opened but has no kernel. The stretch reports that with -1, while ResampleEx
  // below returns 0 frames.
  ASSERT_EQ(S_OK, KvAudio_ResampleOpen(&unknown.h, KVSAMPLETYPE_PCM16BE, 44100, 44100, 1, 1));
  EXPECT_EQ(-1, KvAudio_ResampleStupid(unknown.h, d.data(), 2, s.data(), 4));
  // ResampleEx has no kernel either, and says so instead of counting frames
  // it never wrote.
  ASSERT_EQ(S_OK, KvAudio_ResampleReset(unknown.h, 0, 44100, 22050, 0, TRUE));
  EXPECT_EQ(0, KvAudio_ResampleEx(unknown.h, d.data(), s.data(), 4));
}

TEST(Resample, IntegerDifferencesDoNotWrap) {
  Conv r;
  ASSERT_EQ(S_OK, KvAudio_ResampleOpen(&r.h, KVSAMPLETYPE_PCM32, 1, 2, 1, 1));
  // The samples are 4000000000 apart, which overflows a 32-bit difference. The output is filled
  // with 7 so that the expected 0 has to be written.
  std::vector<int32_t> s = {-2000000000, 2000000000}, d(8, 7);
  KvAudio_ResampleStuffPrevSample(r.h, -2000000000.0, 0.0);
  ASSERT_EQ(3, KvAudio_ResampleEx(r.h, d.data(), s.data(), 2));
  EXPECT_EQ(-2000000000, d[0]);
  EXPECT_EQ(0, d[1]);  // halfway between the two
  EXPECT_EQ(2000000000, d[2]);
  // The stretch's extrapolated squeeze tail is limited, not wrapped.
  Conv t;
  ASSERT_EQ(S_OK, KvAudio_ResampleOpen(&t.h, KVSAMPLETYPE_PCM16, 1, 1, 1, 1));
  std::vector<int16_t> ramp = {-32000, 0, 32000}, o(3);
  KvAudio_ResampleStuffPrevSample(t.h, -32768.0, 0);
  ASSERT_EQ(3, KvAudio_ResampleStupid(t.h, o.data(), 3, ramp.data(), 3));
  EXPECT_EQ(ramp, o);
}

TEST(Resample, ExactPhaseKernels) {
  Conv down;
  ASSERT_EQ(S_OK, KvAudio_ResampleOpen(&down.h, KVSAMPLETYPE_PCM16, 2, 1, 1, 1));
  std::vector<int16_t> s = {10, 11, 12, 13, 14, 15, 16, 17}, d(8, 0);
  // Halving the rate keeps frames 0, 2, 4 and 6. Eight source frames are a whole number of steps,
  // so the phase returns to 0 for the next block.
  ASSERT_EQ(4, KvAudio_ResampleEx(down.h, d.data(), s.data(), 8));
  EXPECT_EQ((std::vector<int16_t>{10, 12, 14, 16}), std::vector<int16_t>(d.begin(), d.begin() + 4));
  EXPECT_EQ(0, down.h->phase);

  Conv up;
  ASSERT_EQ(S_OK, KvAudio_ResampleOpen(&up.h, KVSAMPLETYPE_PCM16, 1, 2, 1, 1));
  // Phase and position describe the same point and must be set together: one source frame before
  // the block, which is the stuffed previous frame. The first output is then 100 itself, and the
  // second is halfway from 100 to 200.
  up.h->phase = -2;  // -D
  up.h->position = -1.0;
  KvAudio_ResampleStuffPrevSample(up.h, 100.0, 0);
  std::vector<int16_t> u = {200, 300}, o(8, 0);
  const LONG made = KvAudio_ResampleEx(up.h, o.data(), u.data(), 2);
  ASSERT_GE(made, 2);
  EXPECT_EQ(100, o[0]);
  EXPECT_EQ(150, o[1]);
}

// Many small blocks against one: exact for the integer kernel, within float
// rounding of the accumulated position for the float and sinc kernels.
TEST(Resample, ManySmallBlocksEqualOneLargeBlock) {
  // The tolerance is the largest difference allowed between the two runs for each sample, in
  // full-scale units after conversion to float.
  struct Case { KVSAMPLETYPE type; DWORD flags; double tolerance; } cases[] = {
      {KVSAMPLETYPE_PCM16, 1, 0}, {KVSAMPLETYPE_FLOAT32, 1, 1e-5}, {KVSAMPLETYPE_FLOAT32, 0x22, 1e-5},
      {KVSAMPLETYPE_FLOAT32, 0x23, 1e-4},
  };
  // The block size must divide the frame count, because the loop in run passes a full step each
  // time and does not shorten the last one.
  const int frames = 4096, block = 8;
  for (const Case& c : cases) {
    std::vector<float> sine(frames);
    for (int i = 0; i < frames; ++i) sine[i] = static_cast<float>(0.5 * std::sin(2 * kPi * 1000.0 * i / 44100.0));
    // Four bytes per frame is enough for both sample types in the table; the 16-bit case fills
    // only half.
    std::vector<uint8_t> in(frames * 4);
    const WAVEFORMATEX ff = dsptest::Format(KVSAMPLETYPE_FLOAT32, 1), tf = dsptest::Format(c.type, 1);
    ASSERT_EQ(S_OK, KvAudio_Copy(&tf, in.data(), &ff, sine.data(), frames, 1.0f));
    const size_t bytes = KvAudio_BytesFromSampleType(c.type);
    // Converts the whole input in blocks of step frames with a fresh converter and its own copy of
    // the input, so the two runs share no state. The result is turned back to float for
    // comparison.
    auto run = [&](int step) {
      Conv r;
      EXPECT_EQ(S_OK, KvAudio_ResampleOpen(&r.h, c.type, 44100, 48000, 1, c.flags));
      std::vector<uint8_t> buf(in), out;
      std::vector<uint8_t> dst(frames * 2 * bytes);
      for (int pos = 0; pos < frames; pos += step) {
        const LONG made = KvAudio_ResampleEx(r.h, dst.data(), buf.data() + pos * bytes, step);
        EXPECT_GE(made, 0);
        out.insert(out.end(), dst.begin(), dst.begin() + made * bytes);
      }
      std::vector<float> f(out.size() / bytes);
      const WAVEFORMATEX of = dsptest::Format(KVSAMPLETYPE_FLOAT32, 1);
      KvAudio_Copy(&of, f.data(), &tf, out.data(), static_cast<LONG>(f.size()), 1.0f);
      return f;
    };
    const std::vector<float> one = run(frames), many = run(block);
    ASSERT_NEAR(static_cast<double>(one.size()), static_cast<double>(many.size()), 1.0) << c.type << "/" << c.flags;
    // The ideal count is 4096 * 48000 / 44100, about 4458. The slack allows for look-ahead that is
    // never drained here: 12 source frames are worth about 13 outputs.
    EXPECT_NEAR(frames * 48000.0 / 44100.0, static_cast<double>(many.size()), 14.0) << c.type << "/" << c.flags;
    const size_t n = std::min(one.size(), many.size());
    ASSERT_GT(n, 4000u);
    for (size_t i = 0; i < n; ++i) ASSERT_NEAR(one[i], many[i], c.tolerance) << c.type << "/" << c.flags << " at " << i;
    // The sine keeps its frequency and level.
    double xs = 0, xc = 0;
    // Correlates the middle half with a sine and a cosine at 1000 Hz of the new rate. Each sum
    // approaches half the amplitude times the frame count, hence the factor 2 and the division by
    // n / 2 below, and hypot removes the phase.
    for (size_t i = n / 4; i < 3 * n / 4; ++i) {
      xs += many[i] * std::sin(2 * kPi * 1000.0 * i / 48000.0);
      xc += many[i] * std::cos(2 * kPi * 1000.0 * i / 48000.0);
    }
    EXPECT_NEAR(0.5, 2 * std::hypot(xs, xc) / (n / 2), 0.01) << c.type << "/" << c.flags;
  }
}

TEST(Resample, OneShotReportsFailure) {
  std::vector<float> in(1000), out(2000);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(std::sin(0.1 * i));
  const WAVEFORMATEX f = dsptest::Format(KVSAMPLETYPE_FLOAT32, 1);
  EXPECT_EQ(S_OK, KvAudio_Resample(&f, out.data(), 1088, in.data(), 1000));
  // Output 544 of 1088 stands at the middle of the 1000 source frames, at frame 500.
  EXPECT_NEAR(std::sin(0.1 * 500), out[544], 0.05);
  WAVEFORMATEX many = dsptest::Format(KVSAMPLETYPE_FLOAT32, 40);
  EXPECT_EQ(E_INVALIDARG, KvAudio_Resample(&many, out.data(), 10, in.data(), 10));
  const WAVEFORMATEX be = dsptest::Format(KVSAMPLETYPE_PCM16BE, 1);
  // A type without a kernel has to surface as an error here, not as success with an unwritten
  // buffer.
  EXPECT_EQ(E_NOTIMPL, KvAudio_Resample(&be, out.data(), 500, in.data(), 1000));
}

TEST(Resample, SincCentresFirstOutputOnFrameZero) {
  Conv r;
  ASSERT_EQ(S_OK, KvAudio_ResampleOpen(&r.h, KVSAMPLETYPE_FLOAT64, 1, 2, 1, 3));
  std::vector<double> in(40), out(100);
  // The constant 0.25 makes the comparison also test that the kernel passes a steady level at unit
  // gain.
  for (size_t i = 0; i < in.size(); ++i) in[i] = std::sin(0.2 * i) + 0.25;
  const long made = KvAudio_Resample_Sinc(KVSAMPLETYPE_FLOAT64, 1, out.data(), 80, in.data(), 40, r.h);
  EXPECT_GT(made, 40);
  // With 12 of the 40 frames held back, about 28 source positions remain, or 56 outputs at twice
  // the rate.
  EXPECT_LT(made, 80);  // the 12-frame look-ahead
  // Even outputs fall on source frames, so output 2 * j must match input j. A kernel centred
  // elsewhere would show up as a shift.
  for (long k = 0; k < made; k += 2) EXPECT_NEAR(in[k / 2], out[k], 2e-3) << k;
  // A short first block primes with what it has and reads nothing beyond it.
  Conv s;
  ASSERT_EQ(S_OK, KvAudio_ResampleOpen(&s.h, KVSAMPLETYPE_FLOAT64, 1, 2, 1, 3));
  // Five frames are fewer than the look-ahead, so nothing can be made yet, but they must be kept.
  // The next call starts at the sixth frame, and its first output still has to match the very
  // first source frame.
  EXPECT_EQ(0, KvAudio_Resample_Sinc(KVSAMPLETYPE_FLOAT64, 1, out.data(), 10, in.data(), 5, s.h));
  const long later = KvAudio_Resample_Sinc(KVSAMPLETYPE_FLOAT64, 1, out.data(), 70, in.data() + 5, 35, s.h);
  EXPECT_GT(later, 40);
  for (long k = 0; k < later; k += 2) EXPECT_NEAR(in[k / 2], out[k], 2e-3) << k;
}

}  // namespace
