// The mixer's rate and direction reach its prepared output ports, the
// output latency keeps the silence still owed after a cue consistent, and
// preferences go in and out by id; the engine pulls its own record once.
#include <gtest/gtest.h>

#include <vector>

#include "tarnk/engine/engine.h"
#include "tarnk/engine/mixerprefs.h"
#include "tests/tarn/tarnk/engine/render_fakes.h"

namespace {

class MixerExtras : public ::testing::Test {
 protected:
  void SetUp() override {
    client_.AddRef();
    mixer_ = kvengine::NewMixer(nullptr, device_, kvengine::MixerDriverSlot::WaveDevice);
    ASSERT_NE(mixer_, nullptr);
    ASSERT_EQ(mixer_->InitMixer(KVMIXER_STEREO, 2, 1), S_OK);
    config_.mixingFormat = graph_test::FloatFormat(2);
    config_.outputFormat = config_.mixingFormat;
    config_.source = &render_test::RampTracks::Callback;
    config_.sourceContext = &tracks_;
    config_.bufferTime = 1000000;
  }
  void TearDown() override {
    mixer_->StopEngineStreams();
    mixer_->UnpreparePlay();
    mixer_->Release();
    device_->Release();
    kvengine::KvEnginePrefsReset();
  }
  kvengine::CKvHardwarePort* Port() { return mixer_->Road().HardwarePorts()[0].get(); }

  render_test::Device* device_ = new render_test::Device(1);
  render_test::Client client_;
  render_test::RampTracks tracks_;
  tMIXERPLAYCONFIG config_{};
  kvengine::Mixer* mixer_ = nullptr;
};

TEST_F(MixerExtras, RateAndDirectionReachThePreparedOutputPorts) {
  double rate = 0;
  EXPECT_EQ(mixer_->GetPlaybackRate(&rate), S_FALSE);  // no prepared port yet
  EXPECT_EQ(rate, 1.0);
  ASSERT_EQ(mixer_->PreparePlay(&client_, &config_), S_FALSE);
  ASSERT_TRUE(Port()->Flags() & kvengine::kPortPrepared);
  ASSERT_EQ(mixer_->SetPlaybackRate(0.5, 0), S_OK);
  EXPECT_EQ(mixer_->GetPlaybackRate(&rate), S_OK);
  EXPECT_EQ(rate, 0.5);
  EXPECT_EQ(mixer_->PlaybackRate(), 0.5);

  DWORD reverse = 7;
  ASSERT_EQ(mixer_->SetReverse(1), S_OK);
  EXPECT_EQ(mixer_->GetReverse(&reverse), S_OK);
  EXPECT_EQ(reverse, 0xFFFFFFFFu);
  EXPECT_TRUE(Port()->Flags() & kvengine::kPortReverseRequested);
  EXPECT_EQ(mixer_->GetPlaybackRate(&rate), S_OK);
  EXPECT_EQ(rate, -0.5);
  // While the port is reset for play the change is only requested.
  ASSERT_EQ(mixer_->StartEngineStreams(), S_OK);
  ASSERT_EQ(mixer_->SetReverse(0), S_OK);
  EXPECT_EQ(mixer_->GetReverse(&reverse), S_OK);
  EXPECT_EQ(reverse, 0u);
  EXPECT_FALSE(Port()->Flags() & kvengine::kPortReversePending);
  EXPECT_TRUE(Port()->Flags() & kvengine::kPortReverseRequested);

  EXPECT_EQ(mixer_->TakeChangeMark(), 0);
  mixer_->MarkChange(0x2);
  EXPECT_EQ(mixer_->TakeChangeMark(), 1);
  EXPECT_EQ(mixer_->TakeChangeMark(), 0);

  // Recording inputs are addressed by device id; an unknown one answers 1
  // and leaves the caller's value alone.
  LONG gain = 42;
  EXPECT_EQ(mixer_->GetOutputDeviceGain(9, &gain), S_FALSE);
  EXPECT_EQ(gain, 42);
}

TEST_F(MixerExtras, OutputLatencyKeepsTheSilenceOwedAfterACue) {
  struct Case {
    bool cued;
    LONG latency, countdown, frames;
    LONG wantLatency;
    int64_t wantCountdown;
  } const cases[] = {
      {false, 100, 20, 50, 50, 20},  // not cued: only the latency
      {true, 100, 20, 50, 50, 0},    // the cut covers what was owed
      {true, 100, 60, 50, 50, 10},   // part of it stays
      {true, 100, 150, 50, 50, 150}, // more owed than the latency: kept
      {true, 100, 20, 300, 300, 220},
  };
  ASSERT_EQ(mixer_->PreparePlay(&client_, &config_), S_FALSE);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.latency << "/" << c.countdown << " -> " << c.frames);
    if (c.cued) {
      ASSERT_EQ(mixer_->StartEngineStreams(), S_OK);
    } else {
      ASSERT_EQ(mixer_->StopEngineStreams(), S_OK);
    }
    Port()->SetOutputLatency(c.latency);
    Port()->SetSilenceCountdown(c.countdown);
    ASSERT_EQ(mixer_->SetPosition(KvFramesToTime(c.frames, 44100)), S_OK);
    EXPECT_EQ(Port()->OutputLatency(), c.wantLatency);
    EXPECT_EQ(Port()->SilenceCountdown(), c.wantCountdown);
  }
  // "None" is no latency: the ports keep theirs.
  ASSERT_EQ(mixer_->SetPosition(-1), S_OK);
  EXPECT_EQ(Port()->OutputLatency(), 300);
}

TEST_F(MixerExtras, PreferencesByIdStoreForwardAndAnswer) {
  ASSERT_EQ(mixer_->PreparePlay(&client_, &config_), S_FALSE);  // gives the mixer its rate
  const int64_t buffer = 1234567;
  ASSERT_EQ(mixer_->SetPref(6, const_cast<int64_t*>(&buffer)), S_OK);
  EXPECT_EQ(device_->bufferTime, buffer);  // the wave device gets it too
  int64_t wide = 0;
  EXPECT_EQ(mixer_->GetPref(6, &wide), S_OK);
  EXPECT_EQ(wide, buffer);

  struct Case {
    DWORD id;
    DWORD set;
    HRESULT setResult;
    HRESULT getResult;
    DWORD got;  // checked when the get succeeds
  } const cases[] = {
      {114, 1, S_OK, S_OK, 0xFFFFFFFFu}, {114, 2, S_OK, S_OK, 0},  // option bits read -1 or 0
      {116, 1, S_OK, S_OK, 0xFFFFFFFFu}, {130, 1, S_OK, S_OK, 0xFFFFFFFFu},
      {131, 3, S_OK, S_OK, 0xFFFFFFFFu}, {112, 9, S_OK, S_OK, 9},
      {64, 8, S_OK, S_OK, 8},            {18, 1, E_NOTIMPL, S_OK, 44100},
      {12, 1, E_NOTIMPL, S_FALSE, 0},    {8, 1, S_OK, E_NOTIMPL, 0},
      {5, 1, E_NOTIMPL, E_NOTIMPL, 0},   {132, 1, E_NOTIMPL, E_NOTIMPL, 0},
      {4096, 3, S_OK, E_NOTIMPL, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    DWORD value[2] = {c.set, 0};
    EXPECT_EQ(mixer_->SetPref(c.id, value), c.setResult);
    DWORD got[2] = {0xABCDu, 0};
    EXPECT_EQ(mixer_->GetPref(c.id, got), c.getResult);
    if (c.getResult == S_OK) {
      EXPECT_EQ(got[0], c.got);
    }
  }
  // 7 is accepted and changes nothing: it answers the mixer's buffer time.
  int64_t before = 0, after = 0;
  mixer_->GetPref(7, &before);
  const int64_t other = 999;
  EXPECT_EQ(mixer_->SetPref(7, const_cast<int64_t*>(&other)), S_OK);
  mixer_->GetPref(7, &after);
  EXPECT_EQ(before, after);
}

// "Keep Audio Ports Open" reaches the mixer as option 130, its inverse; the
// buses hand it to the outputs they play into, whose devices then stay open
// past the streams' stop, or close.
TEST_F(MixerExtras, OptionPortsClosedDecidesWhetherTheOutputsDeviceStaysOpen) {
  struct Case {
    const char* what;
    DWORD option130;
    bool open;
  } const cases[] = {
      {"keep ports open on", 0, true},
      {"keep ports open off", 1, false},
      {"on again", 0, true},
  };
  ASSERT_EQ(mixer_->PreparePlay(&client_, &config_), S_FALSE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DWORD value[2] = {c.option130, 0};
    ASSERT_EQ(mixer_->SetPref(130, value), S_OK);
    ASSERT_EQ(mixer_->StartEngineStreams(), S_OK);
    ASSERT_TRUE(Port()->DeviceOpen());
    ASSERT_EQ(mixer_->StopEngineStreams(), S_OK);
    EXPECT_EQ(Port()->DeviceOpen(), c.open);
    EXPECT_EQ(device_->outs[0]->callback != nullptr, c.open) << "the output device itself";
  }
}

struct MxPrefAnswers {
  std::vector<DWORD> asked;
  bool answer = false;
  static HRESULT CALLBACK Callback(IKVMixer*, void* context, DWORD id, DWORD* value) {
    auto* self = static_cast<MxPrefAnswers*>(context);
    self->asked.push_back(id);
    if (!self->answer) return E_NOTIMPL;
    if (id == 6 || id == 7 || id == 10 || id == 11 || id == 145) {
      const int64_t v = 1000 + id;
      std::memcpy(value, &v, sizeof v);
    } else {
      *value = id;
    }
    return S_OK;
  }
};

TEST_F(MixerExtras, TheEnginePullsItsPreferenceRecordOnce) {
  MxPrefAnswers silent;
  ASSERT_EQ(Mixer_SetMixerPrefs(&MxPrefAnswers::Callback, &silent), S_OK);
  const std::vector<DWORD> order = {130, 112, 113, 131, 6, 7, 10, 11, 114, 116, 115, 96, 97, 64, 144, 145, 128, 129};
  EXPECT_EQ(silent.asked, order);
  const KvEnginePrefs& r = kvengine::KvEnginePrefsRecord();
  EXPECT_EQ(r.pref131, 1u);  // defaults stay when nothing is answered
  EXPECT_EQ(r.pref6, 2500000);
  EXPECT_EQ(r.pref10, 50000000);
  EXPECT_EQ(r.pref96, 100u);
  EXPECT_EQ(r.pref97, 512u);

  MxPrefAnswers answers;
  answers.answer = true;
  ASSERT_EQ(Mixer_SetMixerPrefs(&MxPrefAnswers::Callback, &answers), S_OK);
  EXPECT_EQ(r.pref130, 130u);
  EXPECT_EQ(r.pref7, 1007);
  EXPECT_EQ(r.pref145, 1145);
  EXPECT_EQ(r.pref129, 129u);
  kvengine::KvEnginePrefsReset();
  EXPECT_EQ(r.pref130, 0u);
}

TEST_F(MixerExtras, ArmedAndStoppedTheOutputsPlayTheMonitoredInputs) {
  IKVMixerIn* sub = nullptr;
  ASSERT_EQ(mixer_->GetPort(&sub, KVBUS_SUB, 0), S_OK);
  sub->SetUserValue(1);
  sub->Release();
  tracks_.levels[1] = 0.25f;
  tracks_.monitor = true;
  ASSERT_EQ(mixer_->PreparePlay(&client_, &config_), S_FALSE);
  ASSERT_EQ(mixer_->StartEngineStreams(), S_OK);
  ASSERT_EQ(mixer_->ActivateDevice(1), S_OK);
  std::vector<float> out;
  struct Step {
    const char* name;
    HRESULT (kvengine::KvPlayRoad::*pass)();
    float level;
  } const steps[] = {
      {"stopped, not armed: silence", nullptr, 0.0f},
      {"armed: the live input plays", &kvengine::KvPlayRoad::ArmPass, 0.25f},
      {"disarmed: silence again", &kvengine::KvPlayRoad::DisarmPass, 0.0f},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.pass) (mixer_->Road().*s.pass)();
    ASSERT_EQ(device_->outs[0]->Pump(out, 512), 512);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], s.level) << i;
  }
  // Monitoring moves no play position: nothing was asked for track audio.
  EXPECT_TRUE(tracks_.positions.empty());
}

TEST_F(MixerExtras, HoldsNestAndNeverGoBelowNone) {
  EXPECT_EQ(mixer_->IsNotHeld(), S_OK);
  mixer_->Hold();
  mixer_->Hold();
  mixer_->ReleaseHold();
  EXPECT_EQ(mixer_->IsNotHeld(), S_FALSE);
  mixer_->ReleaseHold();
  EXPECT_EQ(mixer_->IsNotHeld(), S_OK);
  mixer_->ReleaseHold();  // one release too many is ignored
  mixer_->Hold();
  EXPECT_EQ(mixer_->IsNotHeld(), S_FALSE);
  mixer_->ReleaseHold();
}

}  // namespace
