// Streaming sample-rate converter: block independence, sines through every
// mode, surround channels, counts, tails and resets.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "tarnk/dsp/kernels/cpufeatures.h"
#include "tarnk/dsp/resampling/resample2.h"

namespace {

// Exercises the handle-based streaming converter by running generated signals through it and
// comparing the samples, counts and positions that come back. Most tests open a handle held by a
// Converter, whose destructor closes it even when an ASSERT leaves the test early, and then push
// the signal through Stream. Stream carries the source position from call to call and finishes
// with calls that have no source, so its result includes the tail. The results are checked against
// a second run with other block sizes, channels or kernel versions, against values worked out by
// hand, or against a sine fitted by FitSine.
struct Converter {
  HKVRESAMPLE2 h = nullptr;
  ~Converter() { KvAudio_Resample2Close(h); }
};

// Runs the whole input through the converter in blocks of the given source
// and destination sizes (0: random sizes from 1 to 64), then drains the tail.
template <typename T>
std::vector<T> Stream(HKVRESAMPLE2 h, const std::vector<T>& in, int channels, UINT32 srcBlock, UINT32 dstBlock,
                   uint32_t seed = 1) {
  // A fixed seed makes the block sizes repeat from run to run, so a mismatch can be reproduced.
  std::mt19937 rng(seed);
  std::vector<T> out, buf;
  const size_t frames = in.size() / channels;
  size_t pos = 0;
  int idle = 0;
  while (pos < frames) {
    // The two sizes are drawn independently, so a call may run out of source or out of destination
    // room first. The clamp to the remaining frames keeps the read inside the input, and s is at
    // least 1 because pos < frames here.
    const UINT32 s = static_cast<UINT32>(std::min<size_t>(srcBlock ? srcBlock : 1 + rng() % 64, frames - pos));
    const UINT32 d = dstBlock ? dstBlock : 1 + rng() % 64;
    buf.assign(static_cast<size_t>(d) * channels, T());
    UINT32 made = 0, used = 0;
    EXPECT_EQ(S_OK, KvAudio_Resample2Process(h, buf.data(), d, &made, in.data() + pos * channels, s, &used));
    EXPECT_LE(made, d);
    EXPECT_LE(used, s);
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<size_t>(made) * channels);
    // Only the consumed frames are skipped. With 64 offered and 40 used, the next call is offered
    // the other 24 again.
    pos += used;
    // A call may take source without making output, or make output without taking source. Only a
    // call that does neither is idle, and the third in a row ends the loop, so a stalled converter
    // fails the test instead of hanging it.
    idle = (made == 0 && used == 0) ? idle + 1 : 0;
    if (idle > 2) { ADD_FAILURE() << "no progress at " << pos; break; }
  }
  // A null source of zero frames asks for what the converter still owes from its history. The
  // first call that makes nothing ends the drain, and the limit of 100 calls, or 1600 frames,
  // bounds it if the converter never stops.
  for (int i = 0; i < 100; ++i) {
    buf.assign(static_cast<size_t>(16) * channels, T());
    UINT32 made = 0, used = 0;
    EXPECT_EQ(S_OK, KvAudio_Resample2Process(h, buf.data(), 16, &made, nullptr, 0, &used));
    EXPECT_EQ(0u, used);
    if (made == 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<size_t>(made) * channels);
  }
  return out;
}

// Channel c carries c + 1 times the frequency and starts c radians later, so swapped or mixed
// channels cannot pass for each other. For 6 channels at 440 Hz the last one holds 2640 Hz.
std::vector<float> Sine(size_t frames, int channels, double freq, double rate, double amp = 0.5) {
  std::vector<float> v(frames * channels);
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      v[i * channels + c] = static_cast<float>(amp * std::sin(2 * std::numbers::pi * freq * (c + 1) * i / rate + c));
  return v;
}

// Flags that the tests for block independence, sine level, surround and cueing loop over. A value
// added here has to pass all four; the tests that expect hand-computed samples or counts choose
// their own flags.
const UINT32 kModes[] = {0x01, 0x11, 0x02, 0x12, 0x22, 0x04, 0x24, 0x44};

TEST(Resample2, ManySmallBlocksEqualOneLargeBlock) {
  const std::vector<float> in = Sine(3000, 2, 997.0, 44100.0);
  // Steps up and down between close rates, the exact factor of two both ways, and a larger step
  // down.
  struct Rates { INT32 src, dst; } rates[] = {{44100, 48000}, {48000, 44100}, {22050, 44100}, {44100, 22050}, {44100, 32000}};
  for (UINT32 flags : kModes) {
    for (const Rates& r : rates) {
      Converter one, many;
      ASSERT_EQ(S_OK, KvAudio_Resample2Open(&one.h, KVSAMPLETYPE_FLOAT32, 2, r.src, r.dst, flags));
      ASSERT_EQ(S_OK, KvAudio_Resample2Open(&many.h, KVSAMPLETYPE_FLOAT32, 2, r.src, r.dst, flags));
      // The destination room of 8000 exceeds the largest result, about 6000 frames for 22050 to
      // 44100, so output room never splits the large block.
      const std::vector<float> a = Stream(one.h, in, 2, 3000, 8000);
      const std::vector<float> b = Stream(many.h, in, 2, 0, 0, flags * 7 + r.dst);
      // The sizes must agree before the loop below, which indexes b by the size of a.
      ASSERT_EQ(a.size(), b.size()) << std::hex << flags << std::dec << " " << r.src << "->" << r.dst;
      for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << std::hex << flags << std::dec << " " << r.src << "->" << r.dst << " at " << i;
      // Positions count frames, not samples, hence the division by two channels. The source
      // position stays at 3000 after the drain, because the tail calls consume nothing.
      EXPECT_EQ(static_cast<INT64>(a.size() / 2), KvAudio_Resample2GetDstPos(one.h));
      EXPECT_EQ(3000, KvAudio_Resample2GetSrcPos(many.h));
    }
  }
  // An inexact ratio carries its position in doubles, and 16-bit samples go
  // through float with a filter.
  const std::vector<int16_t> pcm = [] {
    std::vector<int16_t> v(4000);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int16_t>(12000 * std::sin(0.05 * i));
    return v;
  }();
  for (UINT32 flags : {0x01u, 0x11u, 0x22u, 0x04u}) {
    Converter one, many;
    ASSERT_EQ(S_OK, KvAudio_Resample2OpenEx(&one.h, KVSAMPLETYPE_PCM16, 1, 1.0000001 * 0.9, flags));
    ASSERT_EQ(S_OK, KvAudio_Resample2OpenEx(&many.h, KVSAMPLETYPE_PCM16, 1, 1.0000001 * 0.9, flags));
    // Confirms that the ratio was not taken for a fraction; otherwise this part would only repeat
    // the exact path tested above.
    EXPECT_EQ(0, one.h->exact);
    const std::vector<int16_t> a = Stream(one.h, pcm, 1, 4000, 8000);
    const std::vector<int16_t> b = Stream(many.h, pcm, 1, 0, 0, flags);
    ASSERT_EQ(a.size(), b.size()) << std::hex << flags;
    EXPECT_EQ(a, b) << std::hex << flags;
  }
}

// Amplitude and leftover of a least-squares fit of a sine at freq.
void FitSine(const std::vector<float>& v, int channels, int ch, size_t from, size_t to, double freq, double* amp,
             double* residual) {
  // Sums for the normal equations of x = a * sin + b * cos. Here freq is in cycles per frame, so
  // callers divide the tone's frequency by the destination rate.
  double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
  for (size_t i = from; i < to; ++i) {
    const double s = std::sin(2 * std::numbers::pi * freq * i), c = std::cos(2 * std::numbers::pi * freq * i), x = v[i * channels + ch];
    ss += s * s; sc += s * c; cc += c * c; xs += x * s; xc += x * c;
  }
  // Solves the two equations by Cramer's rule. Fitting sine and cosine together makes the
  // amplitude hypot(a, b) independent of phase, so a delay in the output does not count as an
  // error. The range has to span enough of the tone to keep det away from zero.
  const double det = ss * cc - sc * sc;
  const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
  double err = 0, total = 0;
  // The residual is the RMS of what the fit leaves over, relative to the RMS of the signal: 0.01
  // means one percent, or -40 dB. Distortion, noise and a wrong frequency all raise it.
  for (size_t i = from; i < to; ++i) {
    const double fit = a * std::sin(2 * std::numbers::pi * freq * i) + b * std::cos(2 * std::numbers::pi * freq * i);
    const double x = v[i * channels + ch];
    err += (x - fit) * (x - fit);
    total += x * x;
  }
  *amp = std::hypot(a, b);
  *residual = std::sqrt(err / total);
}

TEST(Resample2, SineKeepsFrequencyAndLevelInEveryMode) {
  struct Rates { INT32 src, dst; } rates[] = {{44100, 48000}, {48000, 44100}, {22050, 44100}};
  for (UINT32 flags : kModes) {
    for (const Rates& r : rates) {
      const double f = 1000.0;
      const std::vector<float> in = Sine(8000, 1, f, r.src);
      Converter c;
      ASSERT_EQ(S_OK, KvAudio_Resample2Open(&c.h, KVSAMPLETYPE_FLOAT32, 1, r.src, r.dst, flags));
      const std::vector<float> out = Stream(c.h, in, 1, 0, 0);
      const size_t n = out.size();
      // From 44100 to 48000, 8000 frames should give about 8707.5. Two frames of slack cover
      // rounding at the end of the stream.
      ASSERT_NEAR(8000.0 * r.dst / r.src, static_cast<double>(n), 2.0);
      double amp, residual;
      // Only the middle half is fitted, which keeps the start and the tail, where a kernel reaches
      // past the signal, out of the measurement.
      FitSine(out, 1, 0, n / 4, 3 * n / 4, f / r.dst, &amp, &residual);
      EXPECT_NEAR(0.5, amp, 0.01) << std::hex << flags << std::dec << " " << r.src << "->" << r.dst;
      EXPECT_LT(residual, 0.01) << std::hex << flags << std::dec << " " << r.src << "->" << r.dst;
    }
  }
}

TEST(Resample2, SurroundConvertsEverySixChannels) {
  const std::vector<float> in = Sine(2000, 6, 440.0, 48000.0);
  for (UINT32 flags : kModes) {
    Converter six;
    ASSERT_EQ(S_OK, KvAudio_Resample2Open(&six.h, KVSAMPLETYPE_FLOAT32, 6, 48000, 44100, flags));
    const std::vector<float> out = Stream(six.h, in, 6, 0, 0, flags);
    const size_t n = out.size() / 6;
    // 2000 frames at 48000 Hz last as long as 1837.5 frames at 44100 Hz.
    ASSERT_GT(n, 1800u);
    for (int ch = 0; ch < 6; ++ch) {
      // Each channel equals that channel converted on its own.
      std::vector<float> mono(2000);
      for (size_t i = 0; i < 2000; ++i) mono[i] = in[i * 6 + ch];
      Converter one;
      // The reference differs in more than the channel count: it runs without SIMD and in one
      // large block, while the six-channel stream uses random blocks. That is why the samples are
      // compared with a small tolerance instead of for equality.
      ASSERT_EQ(S_OK, KvAudio_Resample2Open(&one.h, KVSAMPLETYPE_FLOAT32, 1, 48000, 44100, flags | KVRESAMPLE2_NOSIMD));
      const std::vector<float> ref = Stream(one.h, mono, 1, 2000, 4000);
      ASSERT_EQ(n, ref.size());
      double worst = 0;
      for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::fabs(double(out[i * 6 + ch]) - ref[i]));
      EXPECT_LT(worst, 1e-6) << std::hex << flags << std::dec << " channel " << ch << " of " << n;
      double amp, residual;
      FitSine(out, 6, ch, n / 4, 3 * n / 4, 440.0 * (ch + 1) / 44100.0, &amp, &residual);
      // Each channel is fitted at its own multiple of 440 Hz, so a channel that is silent or holds
      // a neighbour's tone gives an amplitude near zero.
      EXPECT_GT(amp, 0.45) << std::hex << flags << std::dec << " channel " << ch;
    }
  }
}

TEST(Resample2, CountsAndPassThrough) {
  Converter same;
  ASSERT_EQ(S_OK, KvAudio_Resample2Open(&same.h, KVSAMPLETYPE_PCM16, 2, 44100, 44100, 0x24));
  std::vector<int16_t> src = {1, 2, 3, 4, 5, 6}, dst(4, 0);
  UINT32 made = 0, used = 0;
  // Equal rates copy frame for frame. Three frames are offered but there is room for two, so used
  // must be 2 and the third frame stays with the caller.
  ASSERT_EQ(S_OK, KvAudio_Resample2Process(same.h, dst.data(), 2, &made, src.data(), 3, &used));
  EXPECT_EQ(2u, made);
  EXPECT_EQ(2u, used);
  EXPECT_EQ((std::vector<int16_t>{1, 2, 3, 4}), dst);

  Converter half;
  ASSERT_EQ(S_OK, KvAudio_Resample2Open(&half.h, KVSAMPLETYPE_FLOAT32, 1, 44100, 22050, 0x04));
  // The step is the distance in source frames between two destination frames, here 44100 / 22050.
  EXPECT_EQ(2.0, half.h->step);
  // Ten outputs stand at source positions 0, 2, ..., 18, and reaching frame 18 takes 19 frames,
  // not 20.
  EXPECT_EQ(19u, KvAudio_Resample2GetSrcFromDst(half.h, 10));
  std::vector<float> in(19), out(10);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i);
  ASSERT_EQ(S_OK, KvAudio_Resample2Process(half.h, out.data(), 10, &made, in.data(), 19, &used));
  EXPECT_EQ(10u, made);
  // Each output falls on a source frame, so the ramp comes back as every second value, with 18
  // last.
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(2.0f * i, out[i]);

  Converter up;
  ASSERT_EQ(S_OK, KvAudio_Resample2Open(&up.h, KVSAMPLETYPE_FLOAT32, 1, 22050, 44100, 0x04));
  // The last of 16 outputs stands at 15 * 0.5 = 7.5, whose whole part gives the 7.
  EXPECT_EQ(7u + 25u, KvAudio_Resample2GetSrcFromDst(up.h, 16));  // 25 frames before the first output
  // Asking for no output needs no source, not even the 25 frames of lead.
  EXPECT_EQ(0u, KvAudio_Resample2GetSrcFromDst(up.h, 0));

  Converter lin;
  ASSERT_EQ(S_OK, KvAudio_Resample2Open(&lin.h, KVSAMPLETYPE_PCM16, 1, 22050, 44100, 0x01));
  const std::vector<int16_t> s = {-3, 0, 100, 0};
  std::vector<int16_t> o(7);
  // Seven outputs stand at 0, 0.5, ..., 3, so the last one lands on the fourth source frame and
  // needs nothing after it. The second is halfway between -3 and 0, and -1.5 becomes -1.
  ASSERT_EQ(S_OK, KvAudio_Resample2Process(lin.h, o.data(), 7, &made, s.data(), 4, &used));
  EXPECT_EQ((std::vector<int16_t>{-3, -1, 0, 50, 100, 50, 0}), o);  // toward zero

  Converter wide;
  ASSERT_EQ(S_OK, KvAudio_Resample2Open(&wide.h, KVSAMPLETYPE_PCM32, 1, 22050, 44100, 0x01));
  // The two samples lie 4000000000 apart, more than a 32-bit signed integer holds. A difference
  // taken in 32 bits would wrap and miss the midpoint 0.
  const std::vector<int32_t> w = {-2000000000, 2000000000};
  std::vector<int32_t> wo(3);
  ASSERT_EQ(S_OK, KvAudio_Resample2Process(wide.h, wo.data(), 3, &made, w.data(), 2, &used));
  EXPECT_EQ(0, wo[1]);
}

TEST(Resample2, RatiosAndRefusals) {
  Converter c;
  // The quotient arrives as a double, yet it is recognised as a fraction and held as 48000 over
  // 44100, not reduced to 160 over 147.
  ASSERT_EQ(S_OK, KvAudio_Resample2OpenEx(&c.h, KVSAMPLETYPE_FLOAT32, 2, 48000.0 / 44100.0, 0x24));
  EXPECT_EQ(1, c.h->exact);
  EXPECT_EQ(48000, c.h->rateNum);
  EXPECT_EQ(44100, c.h->rateDen);
  // Starts as a non-null value so that the check below proves a refused open clears the caller's
  // handle.
  HKVRESAMPLE2 h = reinterpret_cast<HKVRESAMPLE2>(1);
  EXPECT_EQ(E_INVALIDARG, KvAudio_Resample2OpenEx(&h, 20, 2, 1.5, 0x01));
  EXPECT_EQ(nullptr, h);
  EXPECT_EQ(E_INVALIDARG, KvAudio_Resample2OpenEx(&h, KVSAMPLETYPE_FLOAT32, 0, 1.5, 0x01));
  EXPECT_EQ(E_INVALIDARG, KvAudio_Resample2OpenEx(&h, KVSAMPLETYPE_FLOAT32, 33, 1.5, 0x01));

  Converter packed;
  // Opening succeeds for packed 24-bit samples even though this mode cannot process them; the
  // refusal comes from the first Process call.
  ASSERT_EQ(S_OK, KvAudio_Resample2Open(&packed.h, KVSAMPLETYPE_PCM24, 1, 44100, 48000, 0x01));
  uint8_t in[30] = {}, out[60] = {};
  // Non-zero start values show that the failing call itself sets both counts to zero.
  UINT32 made = 7, used = 7;
  EXPECT_EQ(E_NOTIMPL, KvAudio_Resample2Process(packed.h, out, 20, &made, in, 10, &used));
  EXPECT_EQ(0u, made);
  EXPECT_EQ(0u, used);
  Converter viaFloat;
  ASSERT_EQ(S_OK, KvAudio_Resample2Open(&viaFloat.h, KVSAMPLETYPE_PCM24, 1, 44100, 48000, 0x11));
  EXPECT_EQ(S_OK, KvAudio_Resample2Process(viaFloat.h, out, 20, &made, in, 10, &used));
  EXPECT_GT(made, 0u);
}

TEST(Resample2, TailEndsBeforeTheFrameAfterTheLastAndResetRestarts) {
  for (UINT32 flags : {0x01u, 0x02u, 0x04u}) {
    Converter c;
    ASSERT_EQ(S_OK, KvAudio_Resample2Open(&c.h, KVSAMPLETYPE_FLOAT32, 1, 22050, 44100, flags));
    const std::vector<float> in = Sine(100, 1, 500.0, 22050.0);
    const std::vector<float> out = Stream(c.h, in, 1, 100, 1000);
    // Destination frames at source positions 0, 0.5, ..., 99.5: up to, not
    // including, position 100.
    EXPECT_EQ(200u, out.size()) << flags;
    std::vector<float> more(8);
    // The stream is already drained, so another call without source must succeed and report zero,
    // replacing the 9 set here.
    UINT32 made = 9, used = 9;
    EXPECT_EQ(S_OK, KvAudio_Resample2Process(c.h, more.data(), 8, &made, nullptr, 0, &used));
    EXPECT_EQ(0u, made);
    // After the reset the same handle must reproduce the first run exactly, so neither the old
    // history nor the ended tail may leak into the new stream.
    ASSERT_EQ(S_OK, KvAudio_Resample2ResetEx(c.h, 0, 0, 0.0, 0, 1));
    EXPECT_EQ(0, KvAudio_Resample2GetSrcPos(c.h));
    EXPECT_EQ(out, Stream(c.h, in, 1, 100, 1000)) << flags;
  }
}

// A stream cued at a destination frame lands where the uninterrupted stream
// stands at that frame: fed from the source frame the cue names, after the
// history the kernel and the filter remember, it gives the same samples
// (exact ratios: equal; ratios held in doubles: equal to their rounding).
TEST(Resample2, ACueContinuesAsTheUninterruptedStream) {
  // Noise: no period lets a misplaced window match.
  std::vector<float> in(2 * 9000);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  for (float& x : in) x = noise(rng);
  struct RatioCase {
    INT32 src, dst;  // exact when both are set
    // Used when src is 0. The values are 2 to the power -1/12 and the square root of 2, which no
    // fraction of integers equals.
    double ratio;
  } const ratios[] = {{44100, 48000, 0}, {48000, 44100, 0}, {9, 10, 0}, {0, 0, 1.0 / 1.0594630943592953},
                      {0, 0, 1.4142135623730951}};
  const UINT32 history = 600;  // destination frames fed before the compared ones
  const UINT32 compared = 2000;
  for (UINT32 flags : kModes) {
    for (const RatioCase& r : ratios) {
      SCOPED_TRACE(testing::Message() << std::hex << flags << std::dec << ", ratio " << r.src << "/" << r.dst << " "
                                      << r.ratio);
      auto open = [&](Converter* c) {
        return r.src ? KvAudio_Resample2Open(&c->h, KVSAMPLETYPE_FLOAT32, 2, r.src, r.dst, flags)
                     : KvAudio_Resample2OpenEx(&c->h, KVSAMPLETYPE_FLOAT32, 2, r.ratio, flags);
      };
      Converter whole;
      ASSERT_EQ(S_OK, open(&whole));
      const std::vector<float> all = Stream(whole.h, in, 2, 9000, 20000);
      for (const INT64 at : {INT64{0}, INT64{1}, INT64{1234}, INT64{3001}}) {
        Converter cued;
        ASSERT_EQ(S_OK, open(&cued));
        // A cue close to the start has fewer frames before it, so the run begins at 0. For 1234 it
        // begins at 634, for 1 at 0.
        const INT64 from = at > history ? at - history : 0;
        // Starts negative so that the check after the cue proves a source frame was written.
        INT64 source = -1;
        ASSERT_EQ(S_OK, KvAudio_Resample2Cue(cued.h, from, &source));
        ASSERT_GE(source, 0);
        // The history frames are converted too and then skipped in the comparison: a cue at 1234
        // makes 600 + 2000 frames.
        const UINT32 wanted = static_cast<UINT32>(at - from) + compared;
        std::vector<float> out(2 * static_cast<size_t>(wanted));
        UINT32 made = 0, used = 0;
        // The rest of the input is handed over in one call. The furthest output compared is frame
        // 5000, which needs at most about 7071 of the 9000 source frames, so the full count must
        // come back.
        ASSERT_EQ(S_OK, KvAudio_Resample2Process(cued.h, out.data(), wanted, &made, in.data() + 2 * source,
                                                 static_cast<UINT32>(in.size() / 2 - source), &used));
        ASSERT_EQ(made, wanted);
        ASSERT_GE(all.size(), 2 * static_cast<size_t>(at + compared));
        const float tolerance = r.src ? 0.0f : 1e-5f;
        // Differences are counted instead of asserted one by one, which gives one message per cue.
        // The negated <= also counts a NaN as a difference, where a plain > would let it pass.
        size_t off = 0;
        for (size_t i = 0; i < 2 * static_cast<size_t>(compared); ++i)
          off += !(std::fabs(out[2 * (at - from) + i] - all[2 * at + i]) <= tolerance);
        EXPECT_EQ(off, 0u) << "cued at " << at;
      }
      // Without a history the linear kernel needs none: a cue is exact at once.
      if (flags == 0x01 && r.src) {
        Converter cued;
        ASSERT_EQ(S_OK, open(&cued));
        INT64 source = 0;
        ASSERT_EQ(S_OK, KvAudio_Resample2Cue(cued.h, 2500, &source));
        std::vector<float> out(2 * 100);
        UINT32 made = 0, used = 0;
        ASSERT_EQ(S_OK, KvAudio_Resample2Process(cued.h, out.data(), 100, &made, in.data() + 2 * source, 1000, &used));
        EXPECT_TRUE(std::equal(out.begin(), out.end(), all.begin() + 2 * 2500));
      }
    }
  }
  EXPECT_EQ(E_POINTER, KvAudio_Resample2Cue(nullptr, 5, nullptr));
}

}  // namespace

namespace {

// The sinc converter's versions (portable, SSE2, AVX2; the per-phase
// coefficient table or coefficients computed per output) give the same
// samples, float and double, stereo and wider, exact and inexact ratios.
TEST(Resample2, SincVersionsGiveTheSameSamples) {
  struct Version {
    const char* name;
    LONG cpu;
    UINT32 extraFlags;
    bool dropPhaseTable;
  } versions[] = {{"portable", 0x00, KVRESAMPLE2_NOSIMD, false}, {"sse2", 0x76, 0, false},
                  {"avx2", 0x10076, 0, false},                   {"computed", 0x10076, 0, true}};
  struct Case {
    KVSAMPLETYPE type;
    int channels;
    INT32 src, dst;  // 0: the inexact ratio below
  } cases[] = {{KVSAMPLETYPE_FLOAT32, 2, 44100, 48000}, {KVSAMPLETYPE_FLOAT32, 3, 48000, 44100},
               {KVSAMPLETYPE_FLOAT64, 2, 22050, 44100}, {KVSAMPLETYPE_FLOAT32, 1, 0, 0},
               {KVSAMPLETYPE_FLOAT64, 2, 0, 0}};
  for (const Case& c : cases) {
    for (UINT32 mode : {0x04u, 0x44u}) {
      std::vector<double> want;
      for (const Version& v : versions) {
        // Set before the open, so that opening and processing both run under this version's CPU
        // features.
        KvDsp_SetCpuFeaturesOverride(v.cpu);
        Converter conv;
        const UINT32 flags = mode | v.extraFlags;
        if (c.src)
          ASSERT_EQ(S_OK, KvAudio_Resample2Open(&conv.h, c.type, c.channels, c.src, c.dst, flags));
        else
          ASSERT_EQ(S_OK, KvAudio_Resample2OpenEx(&conv.h, c.type, c.channels, 1.0000001 * 1.1, flags));
        // Has to follow the open, which fills in the count, and precede the first Process call. A
        // count of zero makes the converter compute its coefficients for each output instead of
        // reading the table.
        if (v.dropPhaseTable) conv.h->phaseCount = 0;
        std::vector<double> got;
        const std::vector<float> in = Sine(2000, c.channels, 1234.0, 44100.0, 0.7);
        if (c.type == KVSAMPLETYPE_FLOAT32) {
          // The seed is the same for every version, so all of them see the same blocks. Widening
          // float to double is exact, so comparing the widened values is still a test for
          // equality.
          for (float x : Stream(conv.h, in, c.channels, 0, 0, 5)) got.push_back(x);
        } else {
          const std::vector<double> d(in.begin(), in.end());
          got = Stream(conv.h, d, c.channels, 0, 0, 5);
        }
        // Replaced before the comparisons, whose ASSERTs leave the test at once and would
        // otherwise leave this version's override in place for later tests.
        KvDsp_SetCpuFeaturesOverride(-1);
        // The first version, the portable one, becomes the reference for the others. The size
        // check keeps empty outputs from matching each other.
        if (want.empty()) {
          want = got;
          ASSERT_GT(want.size(), 1000u);
        }
        ASSERT_EQ(got.size(), want.size()) << v.name;
        for (size_t i = 0; i < got.size(); ++i)
          ASSERT_EQ(got[i], want[i]) << v.name << " mode " << std::hex << mode << std::dec << " channels "
                                     << c.channels << " " << c.src << "->" << c.dst << " at " << i;
      }
    }
  }
}

// A coefficient table is made at opening for ratios with few phases and
// none for ratios with many; a reset to another ratio takes no new memory.
TEST(Resample2, PhaseTableIsMadeAtOpening) {
  Converter few, many;
  ASSERT_EQ(S_OK, KvAudio_Resample2Open(&few.h, KVSAMPLETYPE_FLOAT32, 2, 44100, 48000, 0x04));
  EXPECT_EQ(160, few.h->phaseCount);  // 48000 / gcd(44100, 48000)
  // The greatest common divisor of 44100 and 47999 is 7, which leaves 6857 phases, too many for a
  // table.
  ASSERT_EQ(S_OK, KvAudio_Resample2Open(&many.h, KVSAMPLETYPE_FLOAT32, 2, 44100, 47999, 0x04));
  EXPECT_EQ(0, many.h->phaseCount);
  // Kept to show that the resets below reuse this memory: 147 phases fit the room made for 160,
  // while 441 do not and switch the table off without releasing it.
  const double* table = few.h->phaseCoeffs;
  ASSERT_EQ(S_OK, KvAudio_Resample2Reset(few.h, 0, 0, 48000, 44100, 0, 1));
  EXPECT_EQ(147, few.h->phaseCount);
  EXPECT_EQ(table, few.h->phaseCoeffs);
  ASSERT_EQ(S_OK, KvAudio_Resample2Reset(few.h, 0, 0, 8000, 44100, 0, 1));
  EXPECT_EQ(0, few.h->phaseCount) << "441 phases do not fit the room made at opening";
  EXPECT_EQ(table, few.h->phaseCoeffs);
}

}  // namespace

namespace {

// The sinc kernel keeps a sine clean near the top of the band and keeps out
// what lies above the lower rate's Nyquist frequency, without a framing
// filter: a tone at 23 kHz converted from 48 kHz to 44.1 kHz would fold to
// 21.1 kHz.
TEST(Resample2, SincKeepsTheBandCleanAndAliasesOut) {
  struct Case {
    INT32 src, dst;
    double freq;
    bool inBand;
  } cases[] = {{44100, 48000, 17000.0, true}, {48000, 44100, 17000.0, true}, {48000, 44100, 23000.0, false}};
  for (const Case& c : cases) {
    const std::vector<float> in = Sine(20000, 1, c.freq, c.src);
    Converter conv;
    ASSERT_EQ(S_OK, KvAudio_Resample2Open(&conv.h, KVSAMPLETYPE_FLOAT32, 1, c.src, c.dst, KVRESAMPLE2_SINC));
    const std::vector<float> out = Stream(conv.h, in, 1, 0, 0);
    const size_t n = out.size();
    if (c.inBand) {
      double amp, residual;
      FitSine(out, 1, 0, n / 4, 3 * n / 4, c.freq / c.dst, &amp, &residual);
      EXPECT_NEAR(0.5, amp, 0.01) << c.src << "->" << c.dst;
      // -60 dB is a residual of 0.001, ten times stricter than the limit in the test over all
      // modes.
      EXPECT_LT(20 * std::log10(residual), -60.0) << c.src << "->" << c.dst;
    } else {
      // No tone should be left to fit, so the mean square of the middle half is measured instead.
      // 0.125 is the power of the input sine, 0.5 * 0.5 / 2, so the limit is a millionth of it.
      double power = 0;
      for (size_t i = n / 4; i < 3 * n / 4; ++i) power += double(out[i]) * out[i];
      power /= static_cast<double>(n / 2);
      EXPECT_LT(10 * std::log10(power / 0.125), -60.0) << "aliased tone";
    }
  }
}

}  // namespace
