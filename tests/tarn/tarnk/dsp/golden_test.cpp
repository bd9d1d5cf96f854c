// Every copy pair and every mix pair against the golden vectors of an
// independent model (tests/data/dsp/make_golden.py), with each processor
// version of the copy kernels forced.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "support/test_env.h"
#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/dsp/kernels/mix.h"
#include "tarnk/dsp/kernels/mixchannels.h"
#include "tests/tarn/tarnk/dsp/dsp_test_util.h"

using namespace dsptest;

namespace {

// Replays recorded conversions and mixes through the kernels and reports the first byte that
// differs. The loaders decode a binary file into records, and the order of their reads is the
// file's layout. ForceCpu is held in scope while a copy kernel is fetched, because the processor
// version is chosen by that call and not when the kernel runs. Further tests compare the versions
// with each other and the one-channel mix kernels with the whole mix.
struct CopyRecord {
  KVSAMPLETYPE dst, src;
  float gain;
  int32_t n;
  Bytes source, expected;
};

std::vector<CopyRecord> LoadCopyRecords() {
  Reader r(ReadGolden("copy_golden.bin"));
  std::vector<CopyRecord> out;
  while (!r.done()) {
    CopyRecord c;
    c.dst = r.get<int32_t>();
    c.src = r.get<int32_t>();
    c.gain = r.get<float>();
    c.n = r.get<int32_t>();
    // The count n is in samples over all channels, not frames, so the byte size is n times the
    // sample width: 10 samples of type 17 take 20 bytes.
    c.source = r.bytes(static_cast<size_t>(c.n) * KvAudio_BytesFromSampleType(c.src));
    c.expected = r.bytes(static_cast<size_t>(c.n) * KvAudio_BytesFromSampleType(c.dst));
    // A record that ran past the end is dropped, and the complete ones before it are still
    // returned. The check after the loop turns the short file into a test failure.
    if (!r.ok()) break;
    out.push_back(std::move(c));
  }
  // EXPECT and not ASSERT, since a fatal gtest assertion can only stand in a function that returns
  // void.
  EXPECT_TRUE(r.ok()) << "copy_golden.bin is cut short";
  return out;
}

// Gives the index of the first unequal byte, or a.size() when there is none, so callers test the
// result against the size. The scan stops at the shorter buffer, so a buffer that is a prefix of
// the other counts as equal; callers pass equal sizes.
size_t FirstDifference(const Bytes& a, const Bytes& b) {
  auto m = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return static_cast<size_t>(m.first - a.begin());
}

TEST(CopyGolden, EveryPairEveryVersionMatchesTheModel) {
  const auto records = LoadCopyRecords();
  ASSERT_FALSE(records.empty());
  std::set<std::pair<int, int>> pairs;
  for (const auto& cpu : kCpuCases) {
    ForceCpu force(cpu.word);
    for (const auto& c : records) {
      pairs.insert({c.dst, c.src});
      KVCOPYFUNC k = KvAudio_GetCopyFunction2(c.dst, c.src);
      ASSERT_NE(k, nullptr) << c.dst << " <- " << c.src;
      // The fill makes a sample that the kernel skipped show up as a wrong byte.
      Bytes out(c.expected.size(), 0xCD);
      k(out.data(), c.source.data(), c.n, c.gain);
      const size_t at = FirstDifference(out, c.expected);
      EXPECT_EQ(at, out.size()) << cpu.name << " " << c.dst << " <- " << c.src << " gain " << c.gain
                                << ": first wrong byte " << at << " (sample "
                                << at / KvAudio_BytesFromSampleType(c.dst) << ")";
    }
  }
  // The set counts a pair once, whatever number of gains and processor versions it ran with. The
  // fixed total catches a vector file that has lost pairs.
  EXPECT_EQ(pairs.size(), 117u);
}

TEST(CopyGolden, EveryPairConvertsInPlace) {
  // Widening pairs run from the last sample, narrowing ones from the first, so
  // one buffer can be both sides. (66, 33) is the one pair that cannot.
  for (const auto& cpu : kCpuCases) {
    ForceCpu force(cpu.word);
    for (const auto& c : LoadCopyRecords()) {
      if (c.dst == 66 && c.src == 33) continue;
      // Room for the larger side: a widening pair outgrows its source, while a narrowing one
      // starts with more bytes than it leaves.
      Bytes buf(std::max(c.source.size(), c.expected.size()));
      std::copy(c.source.begin(), c.source.end(), buf.begin());
      KvAudio_GetCopyFunction2(c.dst, c.src)(buf.data(), buf.data(), c.n, c.gain);
      // After a narrowing pair the tail still holds old source bytes, so it is cut off before the
      // comparison.
      buf.resize(c.expected.size());
      EXPECT_EQ(FirstDifference(buf, c.expected), buf.size())
          << cpu.name << " in place " << c.dst << " <- " << c.src << " gain " << c.gain;
    }
  }
}

TEST(CopyGolden, ProcessorVersionsAreChosenByClassAndSse2Bit) {
  // Returns the kernel's address, which stays valid after the forced word is gone, so versions can
  // be compared by pointer. The last hex digit of the word is the class: 0x14 is class 4, 0x35
  // class 5, 0x76 class 6. The SSE2 bit is 0x40, which 0x3F lacks in spite of its high class.
  auto kernel = [](LONG word, KVSAMPLETYPE d, KVSAMPLETYPE s) {
    ForceCpu force(word);
    return KvAudio_GetCopyFunction2(d, s);
  };
  for (KVSAMPLETYPE d : {16, 17, 18}) {
    // float32 sources: plain, truncating from class 2, SSE from class 5.
    EXPECT_EQ(kernel(0x01, d, 32), kernel(0x00, d, 32));
    EXPECT_NE(kernel(0x02, d, 32), kernel(0x01, d, 32));
    // Classes 2 and 4 share one version, so the next change comes at class 5.
    EXPECT_EQ(kernel(0x02, d, 32), kernel(0x14, d, 32));
    EXPECT_NE(kernel(0x35, d, 32), kernel(0x14, d, 32));
    EXPECT_EQ(kernel(0x35, d, 32), kernel(0x76, d, 32));
    // float64 sources: the vector version only from class 6.
    EXPECT_EQ(kernel(0x35, d, 33), kernel(0x14, d, 33));
    EXPECT_NE(kernel(0x76, d, 33), kernel(0x35, d, 33));
    // Classes above 6 count as 6.
    EXPECT_EQ(kernel(0x7F, d, 33), kernel(0x76, d, 33));
  }
  EXPECT_NE(kernel(0x35, 32, 17), kernel(0x14, 32, 17));
  // (33, 17) follows the SSE2 bit, not the class.
  EXPECT_NE(kernel(0x40, 33, 17), kernel(0x3F, 33, 17));
  // Pairs without versions never change.
  EXPECT_EQ(kernel(0x76, 17, 18), kernel(0x00, 17, 18));
}

TEST(CopyGolden, VectorVersionsAgreeAtEveryAlignmentAndLength) {
  // Heads and tails of every length around the vector bodies.
  std::vector<float> f(80);
  // Spreads the values over about -1.11 to 1.11. At gain 0.8 the largest result is about 0.89, so
  // limiting does not hide a rounding difference.
  for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<float>((static_cast<int>(i * 7919) % 2001 - 1000) / 900.0);
  for (KVSAMPLETYPE d : {16, 17, 18}) {
    for (int off = 0; off < 4; ++off) {
      for (LONG n = 0; n < 40; ++n) {
        // The offset is in bytes, so offsets 1 to 3 leave the floats off their natural alignment.
        // The 8 spare bytes keep the shifted block inside the buffer.
        Bytes src(4 * 64 + 8);
        std::memcpy(src.data() + off, f.data(), 4 * 64);
        // Three bytes fit the widest destination, type 18, and one more keeps the buffer non-empty
        // at n = 0. Both start as zeros and are compared whole, so a write past the last sample by
        // one version shows too.
        Bytes plain(n * 3 + 1, 0), vec(n * 3 + 1, 0);
        {
          ForceCpu force(0);
          KvAudio_GetCopyFunction2(d, 32)(plain.data(), src.data() + off, n, 0.8f);
        }
        {
          ForceCpu force(0x76);
          KvAudio_GetCopyFunction2(d, 32)(vec.data(), src.data() + off, n, 0.8f);
        }
        EXPECT_EQ(plain, vec) << d << " offset " << off << " n " << n;
      }
    }
  }
}

// A mix adds to what the destination already holds, so a record also carries the content before
// the call. There is one gain per channel, and n again counts samples, not frames.
struct MixRecord {
  KVSAMPLETYPE dst, src;
  int32_t channels, n;
  std::vector<double> gains;
  Bytes source, before, expected;
};

std::vector<MixRecord> LoadMixRecords() {
  Reader r(ReadGolden("mix_golden.bin"));
  std::vector<MixRecord> out;
  while (!r.done()) {
    MixRecord m;
    m.dst = r.get<int32_t>();
    m.src = r.get<int32_t>();
    m.channels = r.get<int32_t>();
    m.n = r.get<int32_t>();
    // The ok() test ends the loop on a short file, where the channel count itself may not have
    // been read properly.
    for (int i = 0; i < m.channels && r.ok(); ++i) m.gains.push_back(r.get<double>());
    m.source = r.bytes(static_cast<size_t>(m.n) * KvAudio_BytesFromSampleType(m.src));
    m.before = r.bytes(static_cast<size_t>(m.n) * KvAudio_BytesFromSampleType(m.dst));
    m.expected = r.bytes(static_cast<size_t>(m.n) * KvAudio_BytesFromSampleType(m.dst));
    if (!r.ok()) break;
    out.push_back(std::move(m));
  }
  EXPECT_TRUE(r.ok()) << "mix_golden.bin is cut short";
  return out;
}

TEST(MixGolden, EveryPairMatchesTheModel) {
  const auto records = LoadMixRecords();
  ASSERT_FALSE(records.empty());
  std::set<std::pair<int, int>> pairs;
  for (const auto& m : records) {
    pairs.insert({m.dst, m.src});
    const WAVEFORMATEX df = Format(m.dst, static_cast<WORD>(m.channels));
    const WAVEFORMATEX sf = Format(m.src, static_cast<WORD>(m.channels));
    Bytes out = m.before;
    // The mix takes frames, so the sample count is divided: 12 samples in 2 channels are 6 frames.
    ASSERT_EQ(KvAudio_Mix(&df, out.data(), &sf, m.source.data(), m.n / m.channels, m.gains.data()), S_OK);
    const size_t at = FirstDifference(out, m.expected);
    EXPECT_EQ(at, out.size()) << m.dst << " <- " << m.src << " channels " << m.channels << ": sample "
                              << at / KvAudio_BytesFromSampleType(m.dst);
  }
  EXPECT_EQ(pairs.size(), 64u);
}

// Running the one-channel kernel over each channel in turn must give the same bytes as one call of
// the full mix. That holds only if a call leaves the other channels of the frame alone, since they
// share the buffer.
TEST(MixGolden, ChannelKernelsAddEachChannelAsTheMixDoes) {
  for (const auto& m : LoadMixRecords()) {
    const WAVEFORMATEX df = Format(m.dst, static_cast<WORD>(m.channels));
    const WAVEFORMATEX sf = Format(m.src, static_cast<WORD>(m.channels));
    KVMIXCHANNELSFUNC k = KvAudio_GetMixChannelsFunction(&df, &sf);
    ASSERT_NE(k, nullptr);
    Bytes out = m.before;
    for (int c = 0; c < m.channels; ++c)
      k(out.data(), m.channels, c, m.source.data(), m.channels, c, m.n / m.channels, m.gains[c]);
    EXPECT_EQ(FirstDifference(out, m.expected), out.size()) << m.dst << " <- " << m.src;
  }
}

}  // namespace
