// The engine's render path: play comes down, the mixer is prepared for the
// render's format, range and buses, and play comes back when the render
// ends or its preparation fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/unknown.h"
#include "playback/enginehost.h"
#include "playback/enginerender.h"
#include "project/projprefs.h"
#include "tarnk/engine/playconfig.h"

namespace {

class RenderLogMixer final : public PlatComObject<IKVMixer> {
 public:
  std::vector<std::string> calls;
  HRESULT playPrepared = S_OK;
  HRESULT renderPrepared = S_FALSE;
  HRESULT renderResult = S_OK;
  DWORD mask = 0;
  tMIXERPLAYCONFIG seen{};
  int64_t rangeStart = -1, rangeEnd = -1;

  HRESULT STDMETHODCALLTYPE IsPlayPrepared() override { return playPrepared; }
  HRESULT STDMETHODCALLTYPE IsRenderPrepared() override { return renderPrepared; }
  HRESULT STDMETHODCALLTYPE ActivateDevice(DWORD on) override { return Log("activate " + std::to_string(on)); }
  HRESULT STDMETHODCALLTYPE PreparePlay(IUnknown*, tMIXERPLAYCONFIG*) override {
    playPrepared = S_OK;
    return Log("prepare play");
  }
  HRESULT STDMETHODCALLTYPE UnpreparePlay() override {
    playPrepared = S_FALSE;
    return Log("unprepare play");
  }
  HRESULT STDMETHODCALLTYPE PrepareRender(IUnknown*, tMIXERPLAYCONFIG* config, DWORD m) override {
    seen = *config;
    mask = m;
    Log("prepare render");
    if (renderResult == S_OK) renderPrepared = S_OK;
    return renderResult;
  }
  HRESULT STDMETHODCALLTYPE UnprepareRender(DWORD) override {
    renderPrepared = S_FALSE;
    return Log("unprepare render");
  }
  HRESULT STDMETHODCALLTYPE StartRender(int64_t start, int64_t end) override {
    rangeStart = start;
    rangeEnd = end;
    return Log("start render");
  }
  HRESULT STDMETHODCALLTYPE StopRender() override { return Log("stop render"); }
  HRESULT STDMETHODCALLTYPE StartPorts(int64_t, DWORD) override { return Log("start ports"); }
  HRESULT STDMETHODCALLTYPE StopPorts() override { return Log("stop ports"); }
  HRESULT STDMETHODCALLTYPE StartEngineStreams() override { return Log("start streams"); }
  HRESULT STDMETHODCALLTYPE StopEngineStreams() override { return Log("stop streams"); }

 private:
  HRESULT Log(const std::string& call) {
    calls.push_back(call);
    return S_OK;
  }
};

class EngineRender : public ::testing::Test {
 protected:
  void SetUp() override {
    ProjPrefs_Reset();
    host_ = EngineHost_Create();
    mixer_ = new RenderLogMixer;
    host_->SetMixer(mixer_);
    Engine_ActivateDevice(TRUE);  // the device plays before the render
    mixer_->calls.clear();
    output_.wFormatTag = WAVE_FORMAT_PCM;
    output_.nChannels = 2;
    output_.nSamplesPerSec = 48000;
    output_.wBitsPerSample = 24;
    output_.nBlockAlign = 6;
    output_.nAvgBytesPerSec = 48000 * 6;
  }
  void TearDown() override {
    EngineHost_Destroy();
    mixer_->Release();
    ProjPrefs_Reset();
  }
  CEngineHost* host_ = nullptr;
  RenderLogMixer* mixer_ = nullptr;
  WAVEFORMATEX output_{};
};

TEST_F(EngineRender, ABusMaskRendersThoseBusesOverTheRangeThenPlayComesBack) {
  ASSERT_EQ(Engine_PrepareRender(nullptr, &output_, 10000000, 20000000, 0x06), S_OK);
  EXPECT_EQ(mixer_->mask, 0x06u) << "audio buses 0 and 1";
  EXPECT_EQ(mixer_->rangeStart, 10000000);
  EXPECT_EQ(mixer_->rangeEnd, 30000000);
  EXPECT_FALSE(Engine_IsRenderUnprepared());
  // The render variant: a stereo mix at the output's rate, the output's
  // format for the device side, nothing recorded.
  EXPECT_EQ(mixer_->seen.mixingFormat.nChannels, 2);
  EXPECT_EQ(mixer_->seen.mixingFormat.nSamplesPerSec, 48000u);
  EXPECT_EQ(mixer_->seen.mixingFormat.nBlockAlign, mixer_->seen.mixingFormat.wBitsPerSample / 8 * 2);
  EXPECT_EQ(mixer_->seen.outputFormat.wBitsPerSample, 24);
  EXPECT_EQ(mixer_->seen.recordData, nullptr);
  EXPECT_EQ(mixer_->calls, (std::vector<std::string>{"stop ports", "stop streams", "stop ports", "unprepare play",
                                                      "prepare render", "start render"}));
  mixer_->calls.clear();
  EXPECT_EQ(Engine_EndRender(nullptr, 0x06), S_OK);
  EXPECT_TRUE(Engine_IsRenderUnprepared());
  EXPECT_EQ(mixer_->playPrepared, S_OK);
  EXPECT_EQ(mixer_->calls, (std::vector<std::string>{"stop render", "unprepare render", "activate 0", "prepare play",
                                                      "start streams", "start ports", "activate 1"}));
  EXPECT_EQ(host_->deviceActive.load(), 1u);
}

TEST_F(EngineRender, AFailedPreparationRestoresPlayAndTheDevice) {
  mixer_->renderResult = E_FAIL;
  EXPECT_EQ(Engine_PrepareRender(nullptr, &output_, 0, 10000000, -1), E_FAIL);
  EXPECT_EQ(mixer_->mask, 0xFFFFFFFFu) << "the whole mix";
  EXPECT_TRUE(Engine_IsRenderUnprepared());
  EXPECT_EQ(mixer_->renderPrepared, S_FALSE);
  EXPECT_EQ(mixer_->playPrepared, S_OK) << "prepared for play again";
  EXPECT_EQ(host_->deviceActive.load(), 1u);
  EXPECT_EQ(mixer_->calls.back(), "activate 1");
}

TEST_F(EngineRender, WithoutAMixerNothingIsPrepared) {
  host_->SetMixer(nullptr);
  EXPECT_EQ(Engine_PrepareRender(nullptr, &output_, 0, 1, -1), E_UNEXPECTED);
  IKvReadAudioStream* stream = reinterpret_cast<IKvReadAudioStream*>(1);
  EXPECT_EQ(Engine_CreateRenderStream(nullptr, &stream, -1, 0, 0, 1, &output_, 0, 0), E_UNEXPECTED);
  EXPECT_EQ(stream, nullptr);
  EXPECT_TRUE(mixer_->calls.empty());
}

}  // namespace
