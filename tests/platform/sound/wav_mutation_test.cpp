// A bounded mutation run over the WAV reader that feeds the virtual inputs:
// a valid file damaged at random (fixed seed) must be refused or read
// within its bytes. CI runs it under the address sanitizer.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/sound/wavfile.h"

namespace {

std::vector<BYTE> Seed() {
  std::vector<BYTE> b;
  auto put = [&](const char* s) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(s[i]));
  };
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) {
    b.push_back(static_cast<BYTE>(v));
    b.push_back(static_cast<BYTE>(v >> 8));
  };
  put("RIFF");
  u32(0);
  put("WAVE");
  put("LIST");
  u32(6);
  put("INFO");
  b.push_back(0);
  b.push_back(0);
  put("fmt ");
  u32(40);
  u16(WAVE_FORMAT_EXTENSIBLE);
  u16(2);
  u32(48000);
  u32(48000 * 6);
  u16(6);
  u16(24);
  u16(22);
  u16(24);
  u32(3);
  const GUID pcm = KSDATAFORMAT_SUBTYPE_PCM;
  BYTE g[16];
  std::memcpy(g, &pcm, 16);
  for (BYTE x : g) b.push_back(x);
  put("data");
  u32(60);
  for (int i = 0; i < 60; ++i) b.push_back(static_cast<BYTE>(i));
  const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<BYTE>(riff >> (8 * i));
  return b;
}

TEST(WavMutation, DamagedFilesAreRefusedOrReadWithinTheirBytes) {
  const std::vector<BYTE> seed = Seed();
  PlatPcmFormat format;
  std::vector<BYTE> data;
  ASSERT_TRUE(Plat_WavParse(seed.data(), seed.size(), &format, &data));
  EXPECT_EQ(format.bits, 24u);
  EXPECT_EQ(data.size(), 60u);
  std::mt19937 rng(23);
  for (int round = 0; round < 20000; ++round) {
    std::vector<BYTE> damaged = seed;
    for (int n = 1 + static_cast<int>(rng() % 4); n > 0; --n) {
      const size_t at = rng() % damaged.size();
      switch (rng() % 4) {
        case 0: damaged[at] = static_cast<BYTE>(rng()); break;
        case 1: damaged[at] ^= static_cast<BYTE>(1u << (rng() % 8)); break;
        case 2: damaged.resize(at + 1); break;
        default: damaged[at] = 0xFF; break;
      }
    }
    // Exactly as long as the bytes: the sanitizer sees any read past them.
    std::vector<BYTE> exact(damaged);
    exact.shrink_to_fit();
    if (Plat_WavParse(exact.data(), exact.size(), &format, &data)) {
      ASSERT_LE(data.size(), exact.size());
      ASSERT_EQ(data.size() % format.BlockAlign(), 0u);
      ASSERT_GT(format.channels, 0u);
    }
  }
}

}  // namespace
