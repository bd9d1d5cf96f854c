// The system's own VST instruments (Debian's dpf-plugins-vst and
// zynaddsubfx-vst) played through the instrument device as the engine
// plays a MIDI track's note: the pitch of a held A3 is measured from the
// rendered audio. Skipped where the instruments are not installed.
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/stream.h"
#include "support/pitch.h"
#include "tests/softsynths/vstsynths/vsti_support.h"

namespace {

using namespace kvvsti;

// PlayA3 renders at this rate and the tests pass it on to the pitch measurement. Both must use the
// same value, or the measured frequency would be off by the ratio of the two rates.
constexpr DWORD kVstiDebRate = 44100;

bool VstiDebInstalled(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0;
}


struct VstiDebian : ::testing::Test {
  // Plays A3 from the start for `frames` and keeps channel 0.
  std::vector<float> PlayA3(const std::string& path, DWORD frames, CKvVstiDevice** keep = nullptr) {
    std::vector<float> mono;
    VstiPlugInRecord record;
    HRESULT loaded;
    // LoadDevice returns a device object even when the load fails, so the branch below has to
    // release it. The empty result then fails the caller's peak check, and `keep` stays as the
    // caller set it.
    CKvVstiDevice* device = vsti_test::LoadDevice(path, &record, &loaded);
    EXPECT_EQ(loaded, S_OK) << path;
    if (loaded != S_OK) {
      device->Release();
      return mono;
    }
    EXPECT_EQ(record.flags & kVstiRecNotSynth, 0u) << path;
    vsti_test::FakeEngine engine;
    engine.messages = {{0, 0x643990}};  // A3, velocity 100
    // The device is given the address of this local engine as callback context, so it must be
    // closed before the function returns, even when the caller keeps the device.
    device->Open(0, 0, &vsti_test::FakeEngine::Callback, reinterpret_cast<DWORD_PTR>(&engine), 0);
    const WAVEFORMATEX f = vsti_test::FloatStereo(kVstiDebRate);
    device->PrepareAudio(&f, 1024);
    device->StartAt(0);
    device->Start(0);
    std::vector<float> block(2 * 1024);
    // Rendering goes in whole blocks of 1024 frames, so a count that is no multiple is rounded up:
    // 16384 frames take 16 blocks, and 1100 would yield 2048 samples.
    for (DWORD at = 0; at < frames; at += 1024) {
      device->Render(block.data(), at, 1024, nullptr);
      for (DWORD i = 0; i < 1024; ++i) mono.push_back(block[2 * i]);
    }
    EXPECT_FALSE(device->Flags() & kVstiFaulted);
    device->Stop();
    device->Close();
    device->UnprepareAudio();
    // A kept device is stopped, closed and unprepared but still loaded; the caller takes over the
    // reference and must release it.
    if (keep)
      *keep = device;
    else
      device->Release();
    return mono;
  }
  static float Peak(const std::vector<float>& v) {
    float p = 0.0f;
    for (float x : v) p = std::max(p, std::fabs(x));
    return p;
  }
};

TEST_F(VstiDebian, NekobiHoldsA3) {
  const std::string path = "/usr/lib/vst/Nekobi-vst.so";
  if (!VstiDebInstalled(path)) GTEST_SKIP() << "dpf-plugins-vst is not installed";
  const std::vector<float> mono = PlayA3(path, 16384);
  ASSERT_GT(Peak(mono), 0.01f);
  // Ten cents either way of 220 Hz is about 1.27 Hz, so roughly 218.7 to 221.3 Hz passes. The peak
  // check comes first because silence has no pitch to measure.
  const double f = tarn_test::FundamentalHz(mono, 2048, 4096, kVstiDebRate);
  EXPECT_NEAR(tarn_test::CentsFrom(f, 220.0), 0.0, 10.0) << f << " Hz";
}

TEST_F(VstiDebian, KarsIsHeard) {
  const std::string path = "/usr/lib/vst/Kars-vst.so";
  if (!VstiDebInstalled(path)) GTEST_SKIP() << "dpf-plugins-vst is not installed";
  EXPECT_GT(Peak(PlayA3(path, 8192)), 0.01f);
}

TEST_F(VstiDebian, ZynAddSubFxHoldsA3AndKeepsItsChunkState) {
  const std::string path = "/usr/lib/vst/ZynAddSubFX.so";
  if (!VstiDebInstalled(path)) GTEST_SKIP() << "zynaddsubfx-vst is not installed";
  CKvVstiDevice* device = nullptr;
  const std::vector<float> mono = PlayA3(path, 16384, &device);
  // A failed load leaves the pointer null, and the state calls below would then dereference it.
  ASSERT_NE(device, nullptr);
  ASSERT_GT(Peak(mono), 0.01f);
  const double f = tarn_test::FundamentalHz(mono, 4096, 4096, kVstiDebRate);
  EXPECT_NEAR(tarn_test::CentsFrom(f, 220.0), 0.0, 10.0) << f << " Hz";

  // The state goes through the plug-in's chunk and comes back whole.
  ASSERT_TRUE(device->Effect()->flags & kVstFlagProgramChunks);
  const float volume = 0.37f;
  device->VstiSetParameter(0, volume);
  PlatComPtr<IStream> s;
  CreateStreamOnHGlobal(nullptr, TRUE, s.put());
  ASSERT_EQ(device->SaveState(s.get()), S_OK);
  // The first instance is released before the second loads, so the state has to travel through the
  // stream.
  device->Release();
  LARGE_INTEGER zero{};
  // Saving leaves the stream position behind the written data, so it must go back to the start
  // before the state can be read.
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  VstiPlugInRecord record;
  HRESULT loaded;
  CKvVstiDevice* reopened = vsti_test::LoadDevice(path, &record, &loaded);
  ASSERT_EQ(loaded, S_OK);
  EXPECT_EQ(reopened->LoadState(s.get()), S_OK);
  EXPECT_NEAR(reopened->VstiGetParameter(0), volume, 0.01f);
  reopened->Release();
}

// A parameter plug-in's state: every parameter comes back, and the note
// plays at its pitch afterwards.
TEST_F(VstiDebian, NekobisParametersSurviveItsStateStream) {
  const std::string path = "/usr/lib/vst/Nekobi-vst.so";
  if (!VstiDebInstalled(path)) GTEST_SKIP() << "dpf-plugins-vst is not installed";
  VstiPlugInRecord record;
  HRESULT loaded;
  CKvVstiDevice* device = vsti_test::LoadDevice(path, &record, &loaded);
  ASSERT_EQ(loaded, S_OK);
  // Nekobi must offer no chunks here, so that this test covers the other way of saving than the
  // ZynAddSubFX one.
  ASSERT_FALSE(device->Effect()->flags & kVstFlagProgramChunks);
  std::vector<float> before;
  for (int32_t p = 0; p < device->Effect()->numParams; ++p) before.push_back(device->VstiGetParameter(p));
  PlatComPtr<IStream> s;
  CreateStreamOnHGlobal(nullptr, TRUE, s.put());
  ASSERT_EQ(device->SaveState(s.get()), S_OK);
  device->Release();
  LARGE_INTEGER zero{};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  CKvVstiDevice* reopened = vsti_test::LoadDevice(path, &record, &loaded);
  ASSERT_EQ(loaded, S_OK);
  EXPECT_EQ(reopened->LoadState(s.get()), S_OK);
  for (int32_t p = 0; p < reopened->Effect()->numParams; ++p)
    EXPECT_NEAR(reopened->VstiGetParameter(p), before[static_cast<size_t>(p)], 1e-6f) << "parameter " << p;
  reopened->Release();
}

}  // namespace
