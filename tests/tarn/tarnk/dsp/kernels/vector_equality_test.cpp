// Every vector version of the copy and mix kernels against the portable
// kernel of its pair: the same bytes at every length around the vector
// bodies, every start alignment, awkward values and channel counts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/dsp/kernels/mix.h"
#include "tests/tarn/tarnk/dsp/dsp_test_util.h"

using namespace dsptest;

namespace {

// Feature word given to ForceCpu when a test wants the AVX2 versions.
constexpr LONG kAvx2Word = 0x10076;

bool MachineRunsAvx2() { return KvDsp_CpuFeatures(KVDSP_CPU_AVX2) != 0; }

// Samples of a type with the values that trip vector code: limits, NaN,
// infinities, products just below an integer, denormals, random fill.
Bytes Samples(KVSAMPLETYPE t, size_t n, uint32_t seed) {
  // A fixed seed gives the same samples on each call with the same arguments, so a failure can be
  // repeated.
  std::mt19937 rng(seed);
  Bytes b(n * KvAudio_BytesFromSampleType(t));
  for (size_t i = 0; i < n; ++i) {
    if (t == 32 || t == 33) {
      // 5.9999999 / 32768 scales back to just under 6 as a double, which tells truncation from
      // rounding. 1e30 lies outside the integer range, and 1e-40 is a denormal once stored as a
      // 32-bit float.
      static const double special[] = {0.0, -0.0, 1.0, -1.0, 1.5, -1.5, 1e30, -1e30,
                                       std::numeric_limits<double>::infinity(),
                                       -std::numeric_limits<double>::infinity(),
                                       std::numeric_limits<double>::quiet_NaN(),
                                       (5 + 0.9999999) / 32768.0, -(7 + 0.9999999) / 8388608.0, 1e-40};
      std::uniform_real_distribution<double> u(-1.2, 1.2);
      // About one value in four is special, so awkward and ordinary samples end up side by side in
      // one vector.
      const double v = (rng() % 4 == 0) ? special[rng() % (sizeof special / sizeof *special)] : u(rng);
      if (t == 32) {
        const float f = static_cast<float>(v);
        std::memcpy(&b[i * 4], &f, 4);
      } else {
        std::memcpy(&b[i * 8], &v, 8);
      }
    } else {
      const uint32_t r = (rng() % 8 == 0) ? ((rng() & 1) ? 0x7FFFFFFFu : 0x80000000u) : rng();
      std::memcpy(&b[i * KvAudio_BytesFromSampleType(t)], &r, KvAudio_BytesFromSampleType(t));
    }
  }
  return b;
}

struct Pair {
  KVSAMPLETYPE dst, src;
};

TEST(VectorCopy, EveryVersionGivesThePortableBytes) {
  const Pair pairs[] = {{16, 32}, {17, 32}, {18, 32}, {16, 33}, {17, 33}, {18, 33}, {32, 17}, {33, 17}, {32, 18}};
  const float gains[] = {1.0f, 0.8f, -0.3f, 3.7f, 1.0000001f, 0.0f};
  // Lengths just below, at and above 4, 8, 16 and 32 exercise the vector loops and the leftover
  // samples after them.
  const LONG lengths[] = {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 1000};
  for (const Pair p : pairs) {
    const size_t sb = KvAudio_BytesFromSampleType(p.src), db = KvAudio_BytesFromSampleType(p.dst);
    for (int offset = 0; offset < 3; ++offset) {
      // The three extra samples leave room for 1000 samples from the largest offset, 2.
      const Bytes source = Samples(p.src, 1000 + 3, static_cast<uint32_t>(p.dst * 100 + p.src + offset));
      for (const float g : gains) {
        for (const LONG n : lengths) {
          // The offset is in whole samples, so the start address moves by one sample width each
          // time.
          const uint8_t* s = source.data() + offset * sb;
          // Four spare bytes filled with 0xCD follow the output; they are part of the comparison,
          // so a write past n samples fails the test.
          Bytes want(n * db + 4, 0xCD);
          {
            // With no features the selector hands out the portable kernel. The inner scope ends
            // this setting before the next one is forced.
            ForceCpu force(0);
            KvAudio_GetCopyFunction2(p.dst, p.src)(want.data(), s, n, g);
          }
          for (const auto& cpu : kCpuCases) {
            ForceCpu force(cpu.word);
            Bytes got(n * db + 4, 0xCD);
            KvAudio_GetCopyFunction2(p.dst, p.src)(got.data(), s, n, g);
            ASSERT_EQ(got, want) << cpu.name << " " << p.dst << " <- " << p.src << " gain " << g << " n " << n
                                 << " offset " << offset;
          }
        }
      }
    }
  }
}

TEST(VectorCopy, AvxVersionIsHandedOutOnlyWhereItRuns) {
  if (!MachineRunsAvx2()) {
    // Forcing the bit on a processor without AVX2 must not grant it.
    ForceCpu force(kAvx2Word);
    EXPECT_EQ(KvDsp_CpuFeatures(KVDSP_CPU_AVX2), 0u);
    GTEST_SKIP() << "no AVX2 on this machine";
  }
  for (const Pair p : {Pair{17, 32}, Pair{16, 32}, Pair{18, 32}, Pair{32, 17}, Pair{32, 18}}) {
    KVCOPYFUNC sse2, avx2;
    {
      // The selector looks at the features when it is called, so each lookup needs its own forced
      // word. The pointers are only compared afterwards.
      ForceCpu force(0x76);
      sse2 = KvAudio_GetCopyFunction2(p.dst, p.src);
    }
    {
      ForceCpu force(kAvx2Word);
      avx2 = KvAudio_GetCopyFunction2(p.dst, p.src);
    }
    EXPECT_NE(sse2, avx2) << p.dst << " <- " << p.src;
  }
}

// Float buses compared sample by sample: equal bits, or NaN on both sides.
// Which NaN a sum of two NaNs gives depends on the order the compiler adds
// them in, which is not part of a sample's value.
bool SameFloatSamples(const Bytes& a, const Bytes& b) {
  // Because bits are compared, 0.0 and -0.0 count as different; NaN is the one exception. Bytes
  // left after the last whole float are compared as they are.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i + 4 <= a.size(); i += 4) {
    float x, y;
    std::memcpy(&x, a.data() + i, 4);
    std::memcpy(&y, b.data() + i, 4);
    if (std::memcmp(a.data() + i, b.data() + i, 4) != 0 && !(std::isnan(x) && std::isnan(y))) return false;
  }
  return std::memcmp(a.data() + a.size() / 4 * 4, b.data() + b.size() / 4 * 4, a.size() % 4) == 0;
}

TEST(VectorMix, EveryVersionGivesThePortableSamples) {
  const Pair pairs[] = {{32, 32}, {32, 17}};
  // One gain for each of up to ten channels, with unity, zero, negative and barely-above-one
  // values among them.
  const double gainSet[] = {1.0, 0.7, -0.25, 1.0000001, 3.0, 0.0, 0.3, 2.5, -1.0, 0.125};
  // These count samples, not frames: 5 samples in 2 channels end in the middle of a frame, and the
  // versions must agree on that too.
  const LONG lengths[] = {0, 1, 5, 8, 12, 24, 37, 64, 1003};
  for (const Pair p : pairs) {
    const size_t sb = KvAudio_BytesFromSampleType(p.src);
    for (DWORD channels = 1; channels <= 10; ++channels) {
      for (const LONG n : lengths) {
        for (int offset = 0; offset < 2; ++offset) {
          const Bytes source = Samples(p.src, 1003 + 2, static_cast<uint32_t>(channels * 31 + n + offset));
          // The bus starts with awkward values as well, since mixing adds to what is already
          // there.
          const Bytes before = Samples(32, 1003 + 2, static_cast<uint32_t>(channels * 17 + n));
          const uint8_t* s = source.data() + offset * sb;
          Bytes want = before;
          // Taken directly from the kernel table, so the forced features play no part in the
          // reference.
          KVMIXFUNC portable = kvdsp::MixKernel(p.dst, p.src);
          portable(want.data() + offset * 4, s, n, channels, gainSet);
          for (const auto& cpu : kCpuCases) {
            ForceCpu force(cpu.word);
            // One channel is enough for the lookup, because the kernel is told the real channel
            // count when it is called.
            const WAVEFORMATEX df = Format(p.dst, 1), sf = Format(p.src, 1);
            // The whole buffer is copied and compared, so a stray write before the offset or after
            // n samples is noticed.
            Bytes got = before;
            KvAudio_GetMixFunction(&df, &sf)(got.data() + offset * 4, s, n, channels, gainSet);
            ASSERT_TRUE(SameFloatSamples(got, want)) << cpu.name << " " << p.dst << " <- " << p.src << " channels "
                                                     << channels << " n " << n << " offset " << offset;
          }
        }
      }
    }
  }
}

TEST(VectorMix, FloatIntoItselfStaysAndVersionsAreChosenByFeatures) {
  const WAVEFORMATEX f = Format(32, 2);
  const double gains[2] = {0.5, 2.0};
  for (const auto& cpu : kCpuCases) {
    ForceCpu force(cpu.word);
    // Had the buffer been added to itself, 0.75 would become 1.125 on the left and 2.25 on the
    // right. The odd count of 19 also leaves a tail after the vector part.
    std::vector<float> buf(19, 0.75f);
    KvAudio_GetMixFunction(&f, &f)(buf.data(), buf.data(), 19, 2, gains);
    EXPECT_EQ(buf, std::vector<float>(19, 0.75f)) << cpu.name;
  }
  KVMIXFUNC plain, sse2;
  {
    ForceCpu force(0x00);
    plain = KvAudio_GetMixFunction(&f, &f);
  }
  {
    ForceCpu force(0x76);
    sse2 = KvAudio_GetMixFunction(&f, &f);
  }
  // Without features the selector must return exactly the portable kernel that the comparisons
  // above use as reference.
  EXPECT_EQ(plain, kvdsp::MixKernel(32, 32));
  EXPECT_NE(sse2, plain);
  // Pairs without vector versions keep their one kernel.
  const WAVEFORMATEX i16 = Format(17, 2), d64 = Format(33, 2);
  ForceCpu force(kAvx2Word);
  // The forced AVX2 word is still in effect here, and it must not change the choice for a pair
  // with a single kernel.
  EXPECT_EQ(KvAudio_GetMixFunction(&i16, &d64), kvdsp::MixKernel(17, 33));
}

}  // namespace
