// Reported positions of wave outputs: unwrapped past 32 bits, moved on by
// the millisecond clock on devices that are not sample accurate, offset by
// the bias, never backwards and never past the bytes written; and what a
// client's answers do to a stereo output.
#include <vector>

#include "devices_support.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/devices/mmemodel.h"
#include "tarnk/devices/waveoutport.h"

namespace {

using devices_test::DeviceTest;
using devices_test::FrameClient;
using devices_test::PcmFormat;
using devices_test::Wave;

TEST(PositionTracker, StepsThroughBiasClampsWrapAndInterpolation) {
  const WAVEFORMATEX f = PcmFormat(2, 48000, 16);  // 4 bytes a frame
  struct Step {
    const char* what;
    DWORD raw;
    bool interpolate;
    LONG bias;
    int64_t written;
    int64_t advanceMs;
    int64_t expected;
  } steps[] = {
      {"start with bias -64", 0, false, -64, 100000, 0, 0},
      {"bias moves it on", 40000, false, 0, 100000, 0, 40000},
      {"never past what was written", 90000, false, 64, 100000, 0, 100000},
      {"never backwards", 10, false, 0, 100000, 0, 100000},
  };
  PlatManualClock clock(0);
  Plat_SetClock(&clock);
  kvdevices::PositionTracker t;
  for (const Step& s : steps) {
    clock.AdvanceMs(s.advanceMs);
    EXPECT_EQ(t.Next(s.raw, s.interpolate, f, s.bias, s.written), s.expected) << s.what;
  }

  // The driver's 32-bit counter wraps: the position keeps growing.
  kvdevices::PositionTracker w;
  const int64_t huge = int64_t{1} << 40;
  EXPECT_EQ(w.Next(0xFFFFFF00u, false, f, 0, huge), 0xFFFFFF00LL);
  EXPECT_EQ(w.Next(0x100u, false, f, 0, huge), (int64_t{1} << 32) + 0x100);

  // A counter that stands still is moved on by the clock: 10 ms at 48 kHz.
  kvdevices::PositionTracker i;
  EXPECT_EQ(i.Next(4000, true, f, 0, huge), 4000);
  clock.AdvanceMs(10);
  EXPECT_EQ(i.Next(4000, true, f, 0, huge), 4000 + 480 * 4);
  // The driver catching up re-anchors; the report never goes back.
  EXPECT_EQ(i.Next(4800, true, f, 0, huge), 4000 + 480 * 4);
  Plat_SetClock(nullptr);
}

class StereoOutputClient : public DeviceTest {
 protected:
  IKvWaveOutput* OpenOutput(FrameClient& client) {
    PlatVirtualSoundConfig config;
    config.waveOut.push_back(Wave(u"Speakers"));
    Install(config);
    EXPECT_EQ(kvdevices::CreateMmeModel(KVDRV_CLASSICWAVE, &model_), S_OK);
    PlatComPtr<IKvEnumWaveOutputs> walk;
    model_->EnumOutputs(walk.put());
    IKvWaveOutput* out = nullptr;
    walk->Next(1, &out, nullptr);
    WAVEFORMATEX format = PcmFormat(2, 48000, 16);
    int64_t time = 400000;
    EXPECT_EQ(out->Open(&format, nullptr, 0, 0, &time, FrameClient::Callback, reinterpret_cast<DWORD_PTR>(&client)),
              S_OK);
    return out;
  }
  void TearDown() override {
    if (model_) model_->Release();
    DeviceTest::TearDown();
  }
  IKvAudioDriverClass* model_ = nullptr;
};

TEST_F(StereoOutputClient, AClientRefusingTheCloseKeepsTheOutputOpen) {
  FrameClient client;
  IKvWaveOutput* out = OpenOutput(client);
  client.closeAnswer = 0;
  EXPECT_EQ(out->Close(), E_UNEXPECTED);
  int64_t frames = 0;
  EXPECT_EQ(out->GetPositionFrames(&frames), S_OK);  // still open
  client.closeAnswer = 1;
  EXPECT_EQ(out->Close(), S_OK);
  EXPECT_EQ(out->GetPositionFrames(&frames), S_FALSE);
  EXPECT_EQ(out->Cue(), KVERR_NOTENABLED);
  out->Release();
}

TEST_F(StereoOutputClient, AClientWithNothingThisCycleIsAskedAgainAtTheNextBuffer) {
  FrameClient client;
  client.limit = 480 * 4;  // exactly the pre-roll, then nothing
  IKvWaveOutput* out = OpenOutput(client);
  ASSERT_EQ(out->Cue(), S_OK);
  ASSERT_EQ(out->Start(0), S_OK);
  const LONG afterPreroll = client.pulls.load();
  ResetEvent(client.pulled);  // set by the pre-roll
  // Each completed buffer asks and gets 0: about one pull per buffer (a
  // wake left over from the open may add one), never a spin.
  for (int i = 1; i <= 3; ++i) {
    clock_.AdvanceMs(10);
    WaitForSingleObject(client.pulled, INFINITE);
    EXPECT_GE(client.pulls.load(), afterPreroll + i);
  }
  EXPECT_LE(client.pulls.load(), afterPreroll + 4);
  out->Stop();
  out->Close();
  out->Release();
}

}  // namespace
