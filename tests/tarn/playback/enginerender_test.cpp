// The engine's render path: play comes down, the mixer is prepared for the
// render's format, range and buses, and play comes back when the render
// ends or its preparation fails.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/com/unknown.h"
#include "playback/enginehost.h"
#include "playback/enginerender.h"
#include "playback/enginerender_record.h"
#include "playback/takewriter.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "support/test_env.h"
#include "tarnk/engine/playconfig.h"
#include "video/fxautomation_bus.h"


namespace {

// Stands in for the real mixer: each logged call goes into one ordered list, and the prepare and
// unprepare methods also change what IsPlayPrepared and IsRenderPrepared answer. The engine's
// questions about state therefore get answers that follow from its own earlier calls.
class RenderLogMixer final : public PlatComObject<IKVMixer> {
 public:
  std::vector<std::string> calls;
  // S_FALSE means "not prepared" here, yet it is a success code that SUCCEEDED accepts, so the
  // state has to be compared with S_OK.
  HRESULT playPrepared = S_OK;
  HRESULT renderPrepared = S_FALSE;
  // A test sets this before preparing to choose how PrepareRender ends.
  HRESULT renderResult = S_OK;
  DWORD mask = 0;
  tMIXERPLAYCONFIG seen{};
  // Starting at -1 keeps "StartRender was not called" apart from a range that really begins at 0.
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
    // The configuration is copied because the tests inspect it after the call has returned. The
    // copy is shallow, so pointers inside it still refer to whatever the engine set.
    seen = *config;
    mask = m;
    Log("prepare render");
    // A failed preparation is logged but leaves the render state unprepared, so the failure test
    // sees the same state as before the attempt.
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
  // Returning S_OK lets a method log and succeed in one expression; PrepareRender ignores the
  // value and returns its configured result.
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
    // The fixture holds its own reference until TearDown, so a test can still read the log after
    // taking the mixer away from the host.
    mixer_ = new RenderLogMixer;
    host_->SetMixer(mixer_);
    Engine_ActivateDevice(TRUE);  // the device plays before the render
    // Activation reaches the mixer and is logged too; clearing here leaves just the render's own
    // calls for the tests to compare.
    mixer_->calls.clear();
    output_.wFormatTag = WAVE_FORMAT_PCM;
    output_.nChannels = 2;
    output_.nSamplesPerSec = 48000;
    output_.wBitsPerSample = 24;
    // Two channels of 24 bits make 2 * 3 = 6 bytes a frame, which gives 288,000 bytes a second at
    // 48,000 Hz.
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
  // The third argument is the start and the fourth a length, while the mixer is given start and
  // end: 10000000 + 20000000 arrives as 30000000.
  ASSERT_EQ(Engine_PrepareRender(nullptr, &output_, 10000000, 20000000, 0x06), S_OK);
  EXPECT_EQ(mixer_->mask, 0x06u) << "audio buses 0 and 1";
  EXPECT_EQ(mixer_->rangeStart, 10000000);
  EXPECT_EQ(mixer_->rangeEnd, 30000000);
  EXPECT_FALSE(Engine_IsRenderUnprepared());
  // The render variant: a stereo mix at the output's rate, the output's
  // format for the device side, nothing recorded.
  EXPECT_EQ(mixer_->seen.mixingFormat.nChannels, 2);
  EXPECT_EQ(mixer_->seen.mixingFormat.nSamplesPerSec, 48000u);
  // The mixing depth is left open: the block size is checked against whatever sample width the
  // engine chose, times two channels.
  EXPECT_EQ(mixer_->seen.mixingFormat.nBlockAlign, mixer_->seen.mixingFormat.wBitsPerSample / 8 * 2);
  EXPECT_EQ(mixer_->seen.outputFormat.wBitsPerSample, 24);
  EXPECT_EQ(mixer_->seen.recordData, nullptr);
  EXPECT_EQ(mixer_->seen.busAutomation, &FxAutomation_BusCallback) << "a render automates bus effects too";
  // Comparing the whole list fixes the order and rules out extra calls. Play has to be unprepared
  // before the render is prepared.
  EXPECT_EQ(mixer_->calls, (std::vector<std::string>{"stop ports", "stop streams", "stop ports", "unprepare play",
                                                      "prepare render", "start render"}));
  mixer_->calls.clear();
  EXPECT_EQ(Engine_EndRender(nullptr, 0x06), S_OK);
  EXPECT_TRUE(Engine_IsRenderUnprepared());
  EXPECT_EQ(mixer_->playPrepared, S_OK);
  // The way back mirrors this: the render is released before play is prepared, and the device is
  // activated last, once streams and ports run.
  EXPECT_EQ(mixer_->calls, (std::vector<std::string>{"stop render", "unprepare render", "activate 0", "prepare play",
                                                      "start streams", "start ports", "activate 1"}));
  EXPECT_EQ(host_->deviceActive.load(), 1u);
}

TEST_F(EngineRender, AFailedPreparationRestoresPlayAndTheDevice) {
  mixer_->renderResult = E_FAIL;
  // The mask -1 becomes 0xFFFFFFFF as a DWORD, every bit set.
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
  // A non-null dummy value shows that the failing call itself clears the out parameter. The
  // pointer must not be dereferenced or released.
  IKvReadAudioStream* stream = reinterpret_cast<IKvReadAudioStream*>(1);
  EXPECT_EQ(Engine_CreateRenderStream(nullptr, &stream, -1, 0, 0, 1, &output_, 0, 0), E_UNEXPECTED);
  EXPECT_EQ(stream, nullptr);
  EXPECT_TRUE(mixer_->calls.empty());
}

}  // namespace

namespace {

// The record-data callback: the take opens on code 49 with its flag, blocks
// land at their engine position, and the take ends on 45; arming follows
// 49/50 and 53, and a take ending disarmed is only closed.
class EngineRecordData : public ::testing::Test {
 protected:
  void SetUp() override {
    project_ = Project_Create();
    ASSERT_NE(project_, nullptr);
    // The project's rate and depth match format_, so the take and the incoming blocks agree.
    project_->audioConfig.props.sampleRate = 44100;
    project_->audioConfig.props.bitsPerSample = 16;
    context_.project.store(project_);
    format_.wFormatTag = WAVE_FORMAT_PCM;
    format_.nChannels = 2;
    format_.nSamplesPerSec = 44100;
    format_.wBitsPerSample = 16;
    format_.nBlockAlign = 4;
    format_.nAvgBytesPerSec = 44100 * 4;
  }
  void TearDown() override {
    // Disarming, closing the take and clearing the target come before the project is destroyed,
    // because context_ still points to it.
    Engine_RecordDataCallback(nullptr, KVRECDATA_DISARM, &context_, &format_, 0, 0, 0, 0, 0, 0);
    Record_Close();
    Engine_SetRecordTarget(nullptr, 0);
    Project_Destroy(project_, 0);
  }
  // Passes the 64-bit position as two 32-bit halves, low first: 0x100000002 goes in as 2 and 1.
  // The unsigned cast keeps the shift from spreading a sign bit into the high half.
  LONG Call(DWORD code, DWORD_PTR a3 = 0, LONGLONG position = 0, DWORD frames = 0) {
    return Engine_RecordDataCallback(nullptr, code, &context_, &format_, a3, 0, 0,
                                     static_cast<DWORD_PTR>(position & 0xFFFFFFFF),
                                     static_cast<DWORD_PTR>(static_cast<ULONGLONG>(position) >> 32), frames);
  }
  tKVPROJECT* project_ = nullptr;
  EngineContextRecord context_;
  WAVEFORMATEX format_{};
  tarn_test::TempDir dir_;
};

TEST_F(EngineRecordData, ATakeIsOpenedWrittenAndClosedByTheEngineCodes) {
  Engine_SetRecordTarget(dir_.winPath("take.wav").c_str(), 0);
  EXPECT_EQ(Call(KVRECDATA_OPEN, 0), 0);
  EXPECT_TRUE(Engine_IsRecordArmed());
  EXPECT_FALSE(Record_Writer()->active) << "without its flag code 49 only arms";
  EXPECT_EQ(Call(KVRECDATA_DISARM), 0);
  EXPECT_FALSE(Engine_IsRecordArmed());

  EXPECT_EQ(Call(KVRECDATA_OPEN, 1), 0);
  ASSERT_TRUE(Record_Writer()->active);
  // 2,000 samples are 1,000 stereo frames; the frame count, not the sample count, is passed with
  // each block.
  std::vector<int16_t> block(2 * 1000, 1234);
  // Blocks land at 0, 1000 and 2000, so they join without gap or overlap.
  for (LONGLONG at = 0; at < 3000; at += 1000)
    EXPECT_EQ(Call(KVRECDATA_BLOCK, reinterpret_cast<DWORD_PTR>(block.data()), at, 1000), 0);
  EXPECT_EQ(Call(KVRECDATA_INPLAY), 0);
  EXPECT_EQ(Call(KVRECDATA_ISDEVICE), 0) << "no record dialog chooses a device";
  EXPECT_EQ(Call(KVRECDATA_TAKEEND), 0);
  EXPECT_FALSE(Engine_IsRecordArmed());
  EXPECT_FALSE(Record_Writer()->active);
  // The file is read after the take has ended, when its data size can be checked.
  const std::string bytes = tarn_test::ReadFile(dir_.file("take.wav"));
  const size_t data = bytes.find("data");
  ASSERT_NE(data, std::string::npos);
  uint32_t size = 0;
  // The chunk's size follows its four-letter name; memcpy reads it without needing alignment.
  // Expected is 3000 * 4 = 12,000 bytes.
  std::memcpy(&size, bytes.data() + data + 4, 4);
  EXPECT_EQ(size, 3000u * 4) << "three blocks of 1,000 stereo frames";
}

TEST_F(EngineRecordData, ATakeEndingDisarmedIsOnlyClosed) {
  Engine_SetRecordTarget(dir_.winPath("take.wav").c_str(), 0);
  ASSERT_EQ(Call(KVRECDATA_OPEN, 1), 0);
  // Disarming first means the take end arrives with recording already off, and must still close
  // the open writer.
  EXPECT_EQ(Call(KVRECDATA_DISARM), 0);
  EXPECT_EQ(Call(KVRECDATA_TAKEEND), 0);
  EXPECT_FALSE(Record_Writer()->active);
  EXPECT_FALSE(Engine_IsRecordArmed());
  // This code arms without opening a take, so the block that follows finds no writer active.
  EXPECT_EQ(Call(KVRECDATA_ARM), 0);
  EXPECT_TRUE(Engine_IsRecordArmed());
  // A block without a take open, or without data, is dropped.
  EXPECT_EQ(Call(KVRECDATA_BLOCK, 0, 0, 1000), 0);
}

}  // namespace
