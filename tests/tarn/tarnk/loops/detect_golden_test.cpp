// Transient detection must find exactly what it found before its kernels
// were made faster: positions and strengths, bit for bit. The goldens below
// are digests of the transient lists the detection gave for these loops
// before the change; the wavelet kernel is also compared, every vector
// version, with the plain loop it replaced, kept here as the reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "loop_test_util.h"
#include "tarnk/dsp/kernels/cpufeatures.h"
#include "tarnk/loops/analysis.h"
#include "tarnk/loops/wavelet.h"

namespace {

using looptest::TestLoop;

// A loop with a chord on every beat and noise hats between, as a drum loop
// or a pad gives the analysis; `seed` varies the pitches and the noise.
std::vector<float> ChordLoop(size_t frames, DWORD rate, int channels, uint32_t seed) {
  std::vector<float> a(frames * channels, 0.0f);
  const double root = 110.0 * std::pow(2.0, (seed % 24) / 12.0);
  uint32_t noise = 0x2545F491u + seed * 7919u;
  const size_t beat = rate / 2;
  for (size_t i = 0; i < frames; ++i) {
    const double inBeat = static_cast<double>(i % beat) / rate;
    const double t = static_cast<double>(i) / rate;
    double v = 0.05 * std::exp(-inBeat * 6) *
               (std::sin(2 * 3.14159265358979 * root * t) + std::sin(2 * 3.14159265358979 * root * 1.26 * t));
    noise ^= noise << 13;
    noise ^= noise >> 17;
    noise ^= noise << 5;
    const double half = static_cast<double>((i + beat / 2) % beat) / rate;
    v += 0.03 * (static_cast<double>(noise) / 2147483648.0 - 1.0) * std::exp(-half * 60);
    for (int c = 0; c < channels; ++c) a[i * channels + c] = static_cast<float>(c ? 0.9 * v : v);
  }
  return a;
}

// FNV-1a over every transient's position and strength bits.
uint64_t Digest(const tKVLIST* list) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](const void* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      h ^= static_cast<const unsigned char*>(p)[i];
      h *= 1099511628211ull;
    }
  };
  const auto* t = static_cast<const tKVTRANSIENT*>(list->items);
  for (LONG i = 0; i < list->count; ++i) {
    mix(&t[i].position, sizeof t[i].position);
    mix(&t[i].strength, sizeof t[i].strength);
  }
  return h;
}

struct GoldenCase {
  const char* name;
  size_t frames;
  DWORD rate;
  int channels;
  bool pcm16;
  DWORD beats;
  uint32_t seed;
  LONG count;
  uint64_t digest;
};

// Digests taken from the detection as it was before its kernels changed.
const GoldenCase kGoldenCases[] = {
    {"stereo 16-bit, two bars at 120", 4 * 44100, 44100, 2, true, 8, 3, 14, 0x41adb12a30943329ull},
    {"stereo float, two bars at 120", 4 * 44100, 44100, 2, false, 8, 11, 11, 0x7939009fcc8beba2ull},
    {"mono 16-bit at 48 kHz, odd length", 2 * 48000 + 37, 48000, 1, true, 4, 5, 7, 0xa264cb40735c8be9ull},
    {"mono float at 22 kHz, slow", 3 * 22050 + 1, 22050, 1, false, 3, 17, 8, 0xa7fa00ef37589dd1ull},
    {"stereo 16-bit, short", 28801, 48000, 2, true, 1, 23, 1, 0xd1a782e8a34feeb4ull},
};

TEST(TransientDetectionGolden, TransientsMatchTheDetectionBeforeTheFasterKernels) {
  for (const GoldenCase& g : kGoldenCases) {
    SCOPED_TRACE(g.name);
    TestLoop loop;
    const std::vector<float> audio = ChordLoop(g.frames, g.rate, g.channels, g.seed);
    if (g.pcm16) {
      std::vector<int16_t> pcm(audio.size());
      for (size_t i = 0; i < audio.size(); ++i) pcm[i] = static_cast<int16_t>(std::lround(audio[i] * 32767.0f));
      loop.SetPcm16(pcm, static_cast<WORD>(g.channels), g.rate);
    } else {
      loop.SetFloat(audio, static_cast<WORD>(g.channels), g.rate);
    }
    loop.SetBeats(g.beats);
    ASSERT_EQ(KvList_CreateExZ(&loop->stretch2.transients, sizeof(tKVTRANSIENT), -1, 16, KVLIST_INPLACE, 0, 0, 0),
              S_OK);
    for (LONG level : {LONG{-1}, LONG{0}, static_cast<LONG>(KVCPU_SSE2)}) {
      KvDsp_SetCpuFeaturesOverride(level);
      KvList_DeleteList(loop->stretch2.transients, 0, -1, FALSE);
      ASSERT_EQ(autoreg_DetectTransients(loop.get(), 0, static_cast<INT32>(g.frames), nullptr, nullptr), S_OK);
      EXPECT_EQ(loop->stretch2.transients->count, g.count) << "cpu word " << level;
      EXPECT_EQ(Digest(loop->stretch2.transients), g.digest) << "cpu word " << level;
    }
    KvDsp_SetCpuFeaturesOverride(-1);
  }
}

// The analysis level as it was: two index wraps by 64-bit remainder for
// every tap of every value. The reference the vector versions must match.
void ReferenceLevel(const float* s, INT64 n, float* approx, float* detail) {
  static const double kLow[18] = {
      -0.003793512864491014, 0.007782596427325418, 0.023452696141836267, -0.0657719112818555,
      -0.06112339000267287,  0.4051769024096169,   0.7937772226256206,   0.42848347637761874,
      -0.07179982161931202,  -0.08230192710688598, 0.03455502757306163,  0.015880544863615904,
      -0.00900797613666158,  -0.0025745176887502236, 0.0011175187708906016, 0.0004662169601128863,
      -7.098330313814125e-05, -3.459977283621256e-05};
  auto high = [&](int t) { return (t & 1 ? -1.0 : 1.0) * kLow[17 - t]; };
  const INT64 half = n / 2;
  for (INT64 k = 0; k < half; ++k) {
    double a = 0.0, d = 0.0;
    for (int t = 0; t < 18; ++t) {
      a += kLow[t] * s[((2 * k - 6 + t) % n + n) % n];
      if (detail) d += high(t) * s[((2 * k - 11 + t) % n + n) % n];
    }
    approx[k] = static_cast<float>(a);
    if (detail) detail[k] = static_cast<float>(d);
  }
}

// Lengths shorter than the filter (the signal wraps more than once), odd
// ones, and ones that leave every vector width a remainder.
TEST(TransientDetectionGolden, WaveletLevelMatchesTheReferenceBitForBitInEveryVersion) {
  uint32_t noise = 12345u;
  for (INT64 n : {1, 2, 3, 5, 8, 11, 17, 36, 37, 38, 39, 40, 41, 255, 1024, 4097}) {
    std::vector<float> s(static_cast<size_t>(n));
    for (float& v : s) {
      noise = noise * 1664525u + 1013904223u;
      v = static_cast<float>(static_cast<int32_t>(noise)) / 2147483648.0f;
    }
    const size_t half = static_cast<size_t>(n / 2);
    std::vector<float> wantA(half + 1, 7.0f), wantD(half + 1, 7.0f);
    ReferenceLevel(s.data(), n, wantA.data(), wantD.data());
    for (LONG level : {LONG{-1}, LONG{0}, static_cast<LONG>(KVCPU_SSE2)}) {
      KvDsp_SetCpuFeaturesOverride(level);
      std::vector<float> a(half + 1, 7.0f), d(half + 1, 7.0f), aOnly(half + 1, 7.0f);
      std::vector<double> scratch;
      kvloop::WaveletLevel(s.data(), n, a.data(), d.data(), scratch);
      kvloop::WaveletLevel(s.data(), n, aOnly.data(), nullptr, scratch);
      EXPECT_EQ(std::memcmp(a.data(), wantA.data(), a.size() * 4), 0) << "n " << n << " cpu word " << level;
      EXPECT_EQ(std::memcmp(d.data(), wantD.data(), d.size() * 4), 0) << "n " << n << " cpu word " << level;
      EXPECT_EQ(std::memcmp(aOnly.data(), wantA.data(), a.size() * 4), 0) << "n " << n << " cpu word " << level;
    }
    KvDsp_SetCpuFeaturesOverride(-1);
  }
}

}  // namespace
