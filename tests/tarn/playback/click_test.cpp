// The click generator: the beat grid with accents on measure starts, the
// offset, a 48 kHz output resampling the ticks once, a loop shorter than a
// beat, refused parameters and resources, and tick files that fall back to
// the built-in sounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/modules/module.h"
#include "playback/click.h"
#include "playback/trackgraph.h"
#include "prefs/prefs.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "tests/tarn/tracks/media_fixture.h"

namespace {

WAVEFORMATEX ClickTestFloat(DWORD rate) {
  return WAVEFORMATEX{3, 2, rate, rate * 8, 8, 32, 0};
}

class Click : public tarn_test::MediaReaderTest {
 protected:
  void SetUp() override {
    saved_ = g_kvPrefs;
    ASSERT_EQ(Click_StartService(), S_OK);
  }
  void TearDown() override {
    Click_StopService();
    if (graph_) PlayGraph_Destroy(&graph_);
    if (project_) {
      Project_SetCurrent(nullptr);
      Project_Destroy(project_, 0);
    }
    g_kvPrefs = saved_;
  }
  // Mixes [from, from + frames) in blocks of `block` frames.
  std::vector<float> Mix(const WAVEFORMATEX& f, LONGLONG from, LONG frames, LONG block = 4096) {
    std::vector<float> out(static_cast<size_t>(frames) * 2, 9.0f);
    for (LONG at = 0; at < frames; at += block) {
      const LONG n = frames - at < block ? frames - at : block;
      EXPECT_EQ(Click_Mix(Click_Get(), &f, out.data() + 2 * at, 1.0, 0, from + at, n, 0, 0), n);
    }
    return out;
  }
  // Whether the tick's frames sit at `at` in the mix.
  static bool TickAt(const std::vector<float>& mix, LONGLONG at, const void* tick, LONG frames) {
    const float* t = static_cast<const float*>(tick);
    for (LONG i = 0; i < frames; i += 3)
      if (mix[2 * (at + i)] != t[2 * i] || mix[2 * (at + i) + 1] != t[2 * i + 1]) return false;
    return true;
  }
  static bool Silent(const std::vector<float>& mix, LONGLONG from, LONGLONG to) {
    for (LONGLONG i = from; i < to; ++i)
      if (mix[2 * i] != 0.0f || mix[2 * i + 1] != 0.0f) return false;
    return true;
  }

  tKVPREFS saved_{};
  tKVPROJECT* project_ = nullptr;
  tKVPLAYGRAPH* graph_ = nullptr;
};

TEST_F(Click, GridAccentsMeasureStartsAndFollowsTheOffset) {
  ASSERT_EQ(Engine_SetClickParams(120.0, 4, 0, TRUE), S_OK);
  tKVCLICK* c = Click_Get();
  EXPECT_EQ(c->measureFrames, 88200);
  EXPECT_EQ(c->beatFrames, 22050);
  // The built-in ticks: 21,632 bytes of 16-bit mono at 44.1 kHz each.
  EXPECT_EQ(c->normalFrames, 10816);
  EXPECT_EQ(c->accentFrames, 10816);
  EXPECT_EQ(c->format.wFormatTag, 3);
  const WAVEFORMATEX f = ClickTestFloat(44100);
  const std::vector<float> mix = Mix(f, 0, 200000, 1000);
  for (LONGLONG beat = 0; beat < 9; ++beat) {
    const LONGLONG at = beat * 22050;
    const bool accent = beat % 4 == 0;
    EXPECT_TRUE(TickAt(mix, at, accent ? c->accent : c->normal, accent ? c->accentFrames : c->normalFrames)) << beat;
    EXPECT_TRUE(Silent(mix, at + 10816, at + 22050)) << beat;
  }
  // Half a second of offset moves the grid 22,050 frames later.
  ASSERT_EQ(Engine_SetClickParams(120.0, 4, 5000000, TRUE), S_OK);
  const std::vector<float> late = Mix(f, 0, 120000);
  EXPECT_TRUE(Silent(late, 0, 22050));  // before the grid starts
  EXPECT_TRUE(TickAt(late, 22050, c->accent, c->accentFrames));
  EXPECT_TRUE(TickAt(late, 44100, c->normal, c->normalFrames));
}

TEST_F(Click, OtherOutputRatesResampleTheTicksOnce) {
  ASSERT_EQ(Engine_SetClickParams(90.0, 4, 0, TRUE), S_OK);
  tKVCLICK* c = Click_Get();
  const WAVEFORMATEX f = ClickTestFloat(48000);
  std::vector<float> mix = Mix(f, 0, 140000);
  EXPECT_EQ(c->measureFrames, 128000);
  EXPECT_EQ(c->beatFrames, 32000);
  EXPECT_EQ(c->format.nSamplesPerSec, 48000u);
  EXPECT_NEAR(c->normalFrames, 10816 * 48000 / 44100, 1);
  const void* resampled = c->accent;
  EXPECT_TRUE(TickAt(mix, 0, c->accent, c->accentFrames));
  EXPECT_TRUE(TickAt(mix, 32000, c->normal, c->normalFrames));
  EXPECT_TRUE(TickAt(mix, 128000, c->accent, c->accentFrames));
  Mix(f, 140000, 1000);
  EXPECT_EQ(c->accent, resampled);  // later blocks reuse them
}

TEST_F(Click, NothingToMixAnswersNoData) {
  const WAVEFORMATEX f = ClickTestFloat(44100);
  std::vector<float> out(2 * 512);
  ASSERT_EQ(Engine_SetClickParams(120.0, 4, 0, FALSE), S_OK);
  EXPECT_EQ(Click_Mix(Click_Get(), &f, out.data(), 1.0, 0, 0, 512, 0, 0), -2);  // disabled
  // A zero tempo or beat count would divide by zero: refused, nothing changes.
  EXPECT_EQ(Engine_SetClickParams(0.0, 4, 0, TRUE), E_INVALIDARG);
  EXPECT_EQ(Engine_SetClickParams(120.0, 0, 0, TRUE), E_INVALIDARG);
  EXPECT_EQ(Engine_SetClickParams(1e-9, 4, 0, TRUE), E_INVALIDARG);  // a measure beyond any frame count
  EXPECT_FALSE(Click_Params().enabled);
  ASSERT_EQ(Engine_SetClickParams(120.0, 4, 0, TRUE), S_OK);
  // A loop shorter than a beat around the position silences the click.
  ASSERT_EQ(PlayGraph_Create(&graph_), S_OK);
  _tag_looppoint* loop = PlayGraph_GetLoopRegion();
  loop->looping = 1;
  loop->startFrames = 1000;
  loop->lengthFrames = 20000;
  EXPECT_EQ(Click_Mix(Click_Get(), &f, out.data(), 1.0, 0, 1500, 512, 0, 0), -2);
  EXPECT_EQ(Click_Mix(Click_Get(), &f, out.data(), 1.0, 0, 30000, 512, 0, 0), 512);
  loop->lengthFrames = 30000;
  EXPECT_EQ(Click_Mix(Click_Get(), &f, out.data(), 1.0, 0, 1500, 512, 0, 0), 512);
}

TEST_F(Click, DamagedResourcesAreRefused) {
  const WAVEFORMATEX f = ClickTestFloat(44100);
  void* out = nullptr;
  EXPECT_EQ(Click_LoadResource(GetModuleHandleW(nullptr), 891, &out, &f), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Click_LoadResource(GetModuleHandleW(nullptr), 892, &out, &f), 0);  // missing
  // Without its resources the click turns itself off.
  Click_SetResourceModule(reinterpret_cast<HMODULE>(1));
  EXPECT_EQ(Engine_SetClickParams(120.0, 4, 0, TRUE), S_OK);
  Click_SetResourceModule(nullptr);
  EXPECT_FALSE(Click_Params().enabled);
}

TEST_F(Click, TickFilesLoadOrFallBackToTheBuiltInSounds) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  project_ = Project_Create();
  Project_SetCurrent(project_);
  // A 48 kHz mono tick longer than a beat is cut to the beat at the default tempo.
  const std::u16string tick = Sox("tick.wav", "-r 48000 -c 1 -b 16", "synth 1.0 sine 880");
  g_kvPrefs.metronomeUseInternalSounds = 0;
  std::memcpy(g_kvPrefs.metronomeNormalTick, tick.c_str(), (tick.size() + 1) * 2);
  std::memcpy(g_kvPrefs.metronomeAccentTick, tick.c_str(), (tick.size() + 1) * 2);
  ASSERT_EQ(Engine_SetClickParams(120.0, 4, 0, TRUE), S_OK);
  tKVCLICK* c = Click_Get();
  EXPECT_NEAR(c->normalFrames, 22050, 2);
  EXPECT_NEAR(c->accentFrames, 22050, 2);
  EXPECT_TRUE(Click_Params().enabled);
  const float* s = static_cast<const float*>(c->normal);
  float peak = 0;
  for (LONG i = 0; i < c->normalFrames; ++i) peak = std::fmax(peak, std::fabs(s[2 * i]));
  EXPECT_GT(peak, 0.5f);

  // Files that are not there are cleared and the built-in ticks play.
  const std::u16string missing = dir_.winPath("gone.wav");
  std::memcpy(g_kvPrefs.metronomeNormalTick, missing.c_str(), (missing.size() + 1) * 2);
  std::memcpy(g_kvPrefs.metronomeAccentTick, missing.c_str(), (missing.size() + 1) * 2);
  ASSERT_EQ(Engine_SetClickParams(120.0, 4, 0, TRUE), S_OK);
  EXPECT_EQ(g_kvPrefs.metronomeNormalTick[0], 0);
  EXPECT_EQ(g_kvPrefs.metronomeAccentTick[0], 0);
  EXPECT_EQ(g_kvPrefs.metronomeUseInternalSounds, 1);
  EXPECT_EQ(c->normalFrames, 10816);
  EXPECT_TRUE(Click_Params().enabled);
}

}  // namespace
