// The engine's flat API: start-up and shutdown, the current mixer and the
// forwarders with and without a mixer.
#include <gtest/gtest.h>

#include <functional>

#include "engine_fakes.h"
#include "tarnk/engine/engine.h"
#include "tarnk/engine/engine_state.h"

namespace {

using engine_test::ClientLog;
using engine_test::FakeMixer;

// Drives the engine's flat functions first with no current mixer and then with a FakeMixer
// installed through Mixer_SetActive, checking return values, reference counts and repeated
// start-up and shutdown. The current mixer, the transport and the metronome mute belong to the
// engine and outlive a single test. TearDown therefore puts all three back, so that the tests can
// run in any order.
class EngineEntry : public ::testing::Test {
 protected:
  void TearDown() override {
    Mixer_SetActive(static_cast<IKVMixer*>(nullptr));
    // Transport_Cleanup answers E_UNEXPECTED once no transport is left, which ends the loop. A
    // test that stopped early at a failed ASSERT still gets its transport closed here.
    while (Transport_Cleanup() != E_UNEXPECTED) {
    }
    // The mute is kept apart from the mixer, so dropping the mixer does not reset it.
    Mixer_SetMetronomeMute(0);
  }
};

// The answer without a mixer differs by function: an error code, S_FALSE, 0, -1, or 7 for the
// mixer type. Callers can depend on each one, so the table pins them separately.
TEST_F(EngineEntry, ForwardersAnswerTheirOwnValueWithoutAMixer) {
  double gains[2] = {};
  DWORD words[4] = {};
  // Starts at 5 so that a write by Mixer_GetPreviewPort would show in the last check.
  LONG l = 5;
  WCHAR name[8] = {};
  struct Case {
    const char* name;
    std::function<LONG()> call;
    LONG expected;
  } cases[] = {
      {"GetName", [&] { return Mixer_GetName(nullptr, 0); }, E_UNEXPECTED},
      {"GetConfiguration", [&] { return Mixer_GetConfiguration(nullptr, nullptr, nullptr, nullptr, nullptr); },
       E_UNEXPECTED},
      {"GetMixerType", [&] { return static_cast<LONG>(Mixer_GetMixerType(nullptr)); }, 7},
      {"IsSurroundType", [&] { return static_cast<LONG>(Mixer_IsSurroundType(nullptr)); }, 0},
      {"NumBusTypePorts", [&] { return Mixer_NumBusTypePorts(KVBUS_HARDWARE); }, -1},
      {"GetNumHardwareBuses", [&] { return Mixer_GetNumHardwareBuses(nullptr); }, E_UNEXPECTED},
      {"GetNumMainBuses", [&] { return Mixer_GetNumMainBuses(); }, 0},
      {"GetNumSubBuses", [&] { return Mixer_GetNumSubBuses(); }, 0},
      {"GetPreviewPort", [&] { return Mixer_GetPreviewPort(l); }, E_UNEXPECTED},
      {"GetMainBusRouting", [&] { return Mixer_GetMainBusRouting(words, words + 1); }, E_UNEXPECTED},
      {"AssignMetronomePort", [&] { return Mixer_AssignMetronomePort(nullptr, 0); }, E_UNEXPECTED},
      {"SetMetronomeGain", [&] { return Mixer_SetMetronomeGain(gains); }, E_UNEXPECTED},
      {"GetCirbufFillRatios", [&] { return Mixer_GetCirbufFillRatios(gains, words); }, E_UNEXPECTED},
      {"IsPlayPrepared", [&] { return static_cast<LONG>(Mixer_IsPlayPrepared()); }, 0},
      {"MIDISetInputThru", [&] { return Mixer_MIDISetInputThru(1); }, S_FALSE},
      {"SetPref", [&] { return Mixer_SetPref(1, words); }, E_UNEXPECTED},
      {"EnumDriverModels", [&] { return Mixer_EnumDriverModels(nullptr); }, E_UNEXPECTED},
      {"GetDriverModel", [&] { return Mixer_GetDriverModel(0, u"", nullptr); }, E_UNEXPECTED},
      {"MIDIMixer_EnumMixerMIDIIn", [&] { return MIDIMixer_EnumMixerMIDIIn(nullptr); }, E_NOINTERFACE},
      {"MIDIMixer_GetActiveMIDIPorts", [&] { return MIDIMixer_GetActiveMIDIPorts(1, 0, nullptr, nullptr); },
       E_UNEXPECTED},
      {"MIDIMixer_NumInPorts", [&] { return MIDIMixer_NumInPorts(1); }, 0},
      {"MIDIMixer_NumOutPorts", [&] { return MIDIMixer_NumOutPorts(1); }, 0},
      {"MIDIMixer_GetOutPortName", [&] { return MIDIMixer_GetOutPortName(0, name, 8); }, S_FALSE},
      {"MIDIMixer_GetOutPortProps", [&] { return MIDIMixer_GetOutPortProps(0, nullptr, nullptr, 0); }, S_FALSE},
      // The record monitor is the transport's: without one, its answer.
      {"Mixer_StartRecMonitor", [&] { return Mixer_StartRecMonitor(0); }, E_UNEXPECTED},
      {"Mixer_StopRecMonitor", [&] { return Mixer_StopRecMonitor(0); }, E_UNEXPECTED},
      {"Transport_QueryInternalInterface",
       [&] {
         void* p;
         return Transport_QueryInternalInterface(IID_IKVMixer, &p);
       },
       E_UNEXPECTED},
      {"Mixer_SetActive(props)", [&] { return Mixer_SetActive(static_cast<_tmixerprops*>(nullptr), 0, 0, 0, 0, 0); },
       E_FAIL},
      {"Mixer_TestMixerSettings", [&] { return Mixer_TestMixerSettings(nullptr); }, E_NOTIMPL},
      {"Mixer_UpdateAll", [&] { return Mixer_UpdateAll(); }, S_OK},
  };
  // EXPECT lets the loop go on after a mismatch, and the name tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
  EXPECT_EQ(l, 5);  // untouched without a mixer
}

TEST_F(EngineEntry, MetronomeMuteIsKeptWithAndWithoutAMixer) {
  EXPECT_EQ(Mixer_SetMetronomeMute(1), S_OK);
  // The getter answers in the opposite sense to the setter's argument: 0 after muting with 1, and
  // 1 after unmuting with 0.
  EXPECT_EQ(Mixer_GetMetronomeMute(), 0);
  EXPECT_EQ(Mixer_SetMetronomeMute(0), S_OK);
  EXPECT_EQ(Mixer_GetMetronomeMute(), 1);
}

TEST_F(EngineEntry, ForwardersReachTheCurrentMixer) {
  // The test owns the first reference and Mixer_SetActive takes another. The Release at the end
  // gives up the test's, and TearDown drops the engine's.
  auto* mixer = new FakeMixer;
  mixer->type = 2;
  mixer->pairs = 3;
  mixer->previewPort = -1;
  Mixer_SetActive(mixer);
  EXPECT_EQ(Mixer_GetMixerType(nullptr), 2u);
  EXPECT_TRUE(Mixer_IsSurroundType(nullptr));
  // The fake answers ten times the bus type, so 30 means the forwarder asked for type 3.
  EXPECT_EQ(Mixer_GetNumSubBuses(), 30);
  LONG port = 5;
  // A negative port turns the result into S_FALSE, yet the port is still written to the argument.
  EXPECT_EQ(Mixer_GetPreviewPort(port), S_FALSE);
  EXPECT_EQ(port, -1);
  // A pair at or past the pair count assigns -1 and still answers 1.
  EXPECT_EQ(Mixer_AssignMetronomePort(nullptr, 3), S_FALSE);
  EXPECT_EQ(mixer->assignedMetronome, -1);
  // With three pairs the valid indexes are 0 to 2, so 2 is the last one passed on unchanged.
  EXPECT_EQ(Mixer_AssignMetronomePort(nullptr, 2), S_FALSE);
  EXPECT_EQ(mixer->assignedMetronome, 2);
  Mixer_FlushAll();
  Mixer_FlushBus(4, 0, 10);
  // Flushing all gives one call each for types 2 and 3 with bus -1; flushing bus 4 goes to type 2.
  // The fake does not record the times 0 and 10.
  EXPECT_EQ(mixer->calls, (std::vector<std::string>{"FlushBus 2 -1", "FlushBus 3 -1", "FlushBus 2 4"}));
  EXPECT_TRUE(Mixer_IsPlayPrepared());
  mixer->Release();
}

TEST_F(EngineEntry, SettingTheCurrentMixerAgainKeepsItAlive) {
  auto* mixer = new FakeMixer;
  Mixer_SetActive(mixer);
  mixer->Release();  // the engine's reference is the only one left
  // Passes the engine its own pointer while the count is 1. Releasing the old mixer before adding
  // a reference to the new one would destroy it here.
  Mixer_SetActive(kvengine::Engine().currentMixer);
  ASSERT_EQ(kvengine::Engine().currentMixer, mixer);
  EXPECT_EQ(mixer->Refs(), 1u);
  // This drops the last reference, so the mixer pointer must not be used afterwards.
  Mixer_SetActive(static_cast<IKVMixer*>(nullptr));
  EXPECT_EQ(kvengine::Engine().currentMixer, nullptr);
}

TEST_F(EngineEntry, InitAndCleanupTwice) {
  ClientLog log;
  EXPECT_EQ(Transport_Cleanup(), E_UNEXPECTED);
  ASSERT_EQ(Transport_Init(engine_test::RecordingClient, reinterpret_cast<DWORD_PTR>(&log), 0, 0, nullptr), S_OK);
  // The transport reports its Init to the engine, which keeps it from the
  // program.
  EXPECT_TRUE(log.messages.empty());
  // The transport alone: no device manager without the audio flags.
  void* p = nullptr;
  // E_NOINTERFACE, not E_UNEXPECTED, shows that a transport exists and only the interface is
  // lacking.
  EXPECT_EQ(Transport_QueryInternalInterface(IID_IKvDeviceManager, &p), E_NOINTERFACE);
  EXPECT_EQ(Transport_Cleanup(), S_FALSE);  // nothing ran
  EXPECT_EQ(Transport_Cleanup(), E_UNEXPECTED);
  // A second round shows that cleanup leaves the engine able to start again.
  ASSERT_EQ(Transport_Init(nullptr, 0, 0, 0, nullptr), S_OK);
  EXPECT_EQ(Transport_Cleanup(), S_FALSE);
  EXPECT_EQ(Transport_Cleanup(), E_UNEXPECTED);
}

TEST_F(EngineEntry, CleanupLetsGoOfTheCurrentMixer) {
  ASSERT_EQ(Transport_Init(nullptr, 0, 0, 0, nullptr), S_OK);
  auto* mixer = new FakeMixer;
  Mixer_SetActive(mixer);
  EXPECT_EQ(mixer->Refs(), 2u);
  // Cleanup alone must drop the engine's reference, taking the count from 2 to 1 with no
  // Mixer_SetActive(nullptr) before it.
  Transport_Cleanup();
  EXPECT_EQ(mixer->Refs(), 1u);
  mixer->Release();
}

}  // namespace
