// The engine host: preference ids, the play configuration, counted device
// activation and stream suspension, the client interface, with a mixer that
// records what it is asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/prefs_program.h"
#include "dialogs/prefsheet.h"
#include "host/services.h"
#include "midi4/midiplaycb.h"
#include "midi4/midirecord.h"
#include "platform/com/unknown.h"
#include "playback/enginecallbacks.h"
#include "playback/enginehost.h"
#include "playback/enginerender_record.h"
#include "playback/playctl.h"
#include "project/projprefs.h"
#include "tarnk/engine/mixerprefs.h"
#include "tests/tarn/tarnk/engine/render_fakes.h"
#include "video/fxautomation_bus.h"

namespace {

// Commands are logged as strings in the order they arrive, and the public fields set what the
// queries answer. Most tests compare the whole log, so an extra call or a changed order fails
// them. The queries and SetFxBypass are not logged, which lets a test expect an empty log after
// them.
class HostLogMixer final : public PlatComObject<IKVMixer> {
 public:
  std::vector<std::string> calls;
  HRESULT prepared = S_FALSE;
  HRESULT prepareResult = S_OK;
  HRESULT activateResult = S_OK;
  tMIXERPLAYCONFIG seen{};
  HRESULT STDMETHODCALLTYPE ActivateDevice(DWORD on) override {
    calls.push_back("activate " + std::to_string(on));
    return activateResult;
  }
  HRESULT STDMETHODCALLTYPE IsPlayPrepared() override { return prepared; }
  HRESULT STDMETHODCALLTYPE PreparePlay(IUnknown* client, tMIXERPLAYCONFIG* config) override {
    calls.push_back("prepare");
    // The configuration is copied because the caller's structure need not outlive the call.
    seen = *config;
    void* p = nullptr;
    EXPECT_EQ(client->QueryInterface(IID_IMixerClient, &p), S_OK);
    // QueryInterface added a reference, and the mock keeps none, so it is returned at once.
    if (p) static_cast<IUnknown*>(p)->Release();
    return prepareResult;
  }
  HRESULT STDMETHODCALLTYPE UnpreparePlay() override {
    calls.push_back("unprepare");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE StartPorts(int64_t, DWORD) override {
    calls.push_back("startports");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE StopPorts() override {
    calls.push_back("stopports");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE StartEngineStreams() override {
    calls.push_back("startstreams");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE StopEngineStreams() override {
    calls.push_back("stopstreams");
    return S_OK;
  }
  bool streamsRun = false;
  DWORD bypass = 0;
  // Only the address of this int matters, as a mark to compare with. It is not a COM object, so a
  // test must not call Release on what it gets.
  int internalAnswer = 0;  // the object the internal lookup hands out
  // Follows the field alone. Starting or stopping the streams does not change it, so a test sets
  // it to the state it wants seen.
  HRESULT STDMETHODCALLTYPE QueryInitFlag8() override { return streamsRun ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetFxBypass(DWORD on) override {
    bypass = on;
    return S_OK;
  }
  // S_OK goes with a nonzero bypass, and Engine_IsFxBypassed reports that answer as true.
  HRESULT STDMETHODCALLTYPE IsFxBypassOff() override { return bypass ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID iid, void** out) override {
    // IID_IKVMixer is refused here too, so that interface can only come from the mixer's ordinary
    // QueryInterface.
    if (iid != IID_IMixerClient) return E_NOINTERFACE;  // any IID the mixer alone knows
    *out = &internalAnswer;
    return S_OK;
  }
  LONG recordInputs = 0;
  // Other port types answer 3, so counting the wrong type would report record inputs although
  // there are none.
  LONG STDMETHODCALLTYPE GetPortCount(EBUSTYPE type) override { return type == KVBUS_RECORDINPUT ? recordInputs : 3; }
  // The two formats differ in rate, tag and sample size, so a test can tell which one a caller
  // passed on.
  HRESULT STDMETHODCALLTYPE GetFormats(WAVEFORMATEX* mix, WAVEFORMATEX* output) override {
    *mix = WAVEFORMATEX{WAVE_FORMAT_IEEE_FLOAT, 2, 96'000, 768'000, 8, 32, 0};
    *output = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 48'000, 192'000, 4, 16, 0};
    return S_OK;
  }
  // Only the id is logged. The values behind the ids are tested through Engine_PrefCallback.
  HRESULT STDMETHODCALLTYPE SetPref(DWORD id, void*) override {
    calls.push_back("pref " + std::to_string(id));
    return S_OK;
  }
};

class EngineHost : public ::testing::Test {
 protected:
  HostLogMixer* mixer = nullptr;
  CEngineHost* host = nullptr;
  // The preferences are reset before the host exists, so it starts from defaults. The fixture
  // keeps its own reference to the mixer and returns it after the host is destroyed, so the log
  // stays readable throughout a test.
  void SetUp() override {
    ProjPrefs_Reset();
    host = EngineHost_Create();
    mixer = new HostLogMixer;
    host->SetMixer(mixer);
  }
  void TearDown() override {
    EngineHost_Destroy();
    if (mixer) mixer->Release();
    ProjPrefs_Reset();
  }
};

TEST_F(EngineHost, PreferenceIdsAnswerTheirSettings) {
  struct Case {
    DWORD id;
    LONGLONG keepPortsOpen;
    HRESULT result;
    DWORD low, high;
  } cases[] = {
      {7, 0, S_OK, 2000000, 0},   {6, 0, S_OK, 1000000, 0},   {10, 0, S_OK, 20000000, 0},
      {130, 0, S_OK, 1, 0xEEEE},  {130, 1, S_OK, 0, 0xEEEE},  {64, 0, S_OK, 32, 0xEEEE},
      {16, 0, 1, 0xEEEE, 0xEEEE}, {17, 0, 1, 0xEEEE, 0xEEEE}, {99, 0, 1, 0xEEEE, 0xEEEE},
  };
  for (const Case& c : cases) {
    ProjPrefs_SetInt64(kPrefKeepAudioPortsOpen, c.keepPortsOpen);
    // The filler shows how much was written. Ids 7, 6 and 10 fill both words, with 0 in the high
    // one; 130 and 64 write only the first; an id that answers 1 leaves both as they were. Id 130
    // is the inverse of the preference: keeping the ports open gives 0.
    DWORD out[2] = {0xEEEE, 0xEEEE};
    EXPECT_EQ(Engine_PrefCallback(nullptr, nullptr, c.id, out), c.result) << c.id;
    EXPECT_EQ(out[0], c.low) << c.id;
    EXPECT_EQ(out[1], c.high) << c.id;
  }
  EXPECT_EQ(ProjPrefs_GetInt64(kPrefMixerCircbuf), 2000000);
  // 64-bit values are split low word first.
  ProjPrefs_SetInt64(kPrefRecordLatency, 0x123456789LL);
  DWORD out[2] = {};
  // 0x123456789 needs 33 bits, so the low word is 0x23456789 and the high word is 1.
  EXPECT_EQ(Engine_PrefCallback(nullptr, nullptr, 145, out), S_OK);
  EXPECT_EQ(out[0], 0x23456789u);
  EXPECT_EQ(out[1], 1u);
}

// "Close audio and MIDI ports when TARN is not the active application"
// unticked in the preferences: the mixer hears the engine's id 130 when
// the sheet applies, not only at the next start.
TEST_F(EngineHost, KeepingThePortsOpenReachesTheMixerWhenThePreferencesApply) {
  // Prefs_Apply reaches the engine through these services, so they have to be installed before it
  // is called.
  Prefs_InstallProgramServices();
  auto working = std::make_unique<tKVPREFS>(g_kvPrefs);
  // Flipping the current value guarantees a change whatever the preference was before.
  working->keepAudioPortsOpen = !g_kvPrefs.keepAudioPortsOpen;
  mixer->calls.clear();
  Prefs_Apply(working.get(), &g_kvPrefs);
  // Searched for rather than compared with the whole log, since applying may send the mixer other
  // ids as well.
  EXPECT_NE(std::find(mixer->calls.begin(), mixer->calls.end(), "pref 130"), mixer->calls.end());
  DWORD out[2] = {};
  ASSERT_EQ(Engine_PrefCallback(nullptr, nullptr, 130, out), S_OK);
  EXPECT_EQ(out[0], working->keepAudioPortsOpen ? 0u : 1u);
  // Another setting alone says nothing to the mixer.
  mixer->calls.clear();
  working->maxAlerts += 1;
  // The first apply brought g_kvPrefs to the working value of the ports setting, so this time only
  // maxAlerts differs.
  Prefs_Apply(working.get(), &g_kvPrefs);
  EXPECT_EQ(std::find(mixer->calls.begin(), mixer->calls.end(), "pref 130"), mixer->calls.end());
  // Taken out again, so that later tests do not reach the engine through an apply.
  Prefs_SetApplyServices(nullptr);
}

TEST_F(EngineHost, PushGivesTheIdsInOrder) {
  Engine_PushPreferences(host->Mixer());
  std::vector<std::string> want;
  // The expected log is built from the same table the push uses, so a new id needs no change here.
  // An id that is skipped, repeated or moved still fails.
  for (DWORD id : kEnginePushOrder) want.push_back("pref " + std::to_string(id));
  EXPECT_EQ(mixer->calls, want);
}

TEST_F(EngineHost, PlayConfigurationCarriesThePreferences) {
  int context = 0;
  ProjPrefs_SetInt64(kPrefDefaultSampleRate, 48000);
  // The window handle and the context are only compared as values and never used, so made-up ones
  // will do.
  EXPECT_EQ(EngineHost_PreparePlay(host, reinterpret_cast<HWND>(0x1234), &context), S_OK);
  const tMIXERPLAYCONFIG& c = mixer->seen;
  EXPECT_EQ(c.size, sizeof(tMIXERPLAYCONFIG));
  EXPECT_EQ(c.notifyWindow, 0x1234u);
  const WAVEFORMATEX& m = c.mixingFormat;
  // Comparing all fields as one vector shows the whole format when it fails. The rate comes from
  // the preference, and the rest follows: 8 bytes per float frame give 48000 * 8 = 384000 bytes
  // per second.
  EXPECT_EQ(std::vector<DWORD>({m.wFormatTag, m.nChannels, m.nSamplesPerSec, m.nAvgBytesPerSec, m.nBlockAlign,
                                m.wBitsPerSample, m.cbSize}),
            std::vector<DWORD>({3, 2, 48000, 384000, 8, 32, 0}));
  const WAVEFORMATEX& d = c.outputFormat;
  // The output runs at the same rate in 16 bits: 4 bytes per frame, so 48000 * 4 = 192000.
  EXPECT_EQ(std::vector<DWORD>({d.wFormatTag, d.nChannels, d.nSamplesPerSec, d.nAvgBytesPerSec, d.nBlockAlign,
                                d.wBitsPerSample, d.cbSize}),
            std::vector<DWORD>({1, 2, 48000, 192000, 4, 16, 0}));
  // The callbacks and their shared context; the video callbacks stay empty
  // while their engine is missing.
  EXPECT_EQ(c.source, &Engine_SourceCallback);
  EXPECT_EQ(c.recordData, reinterpret_cast<void*>(&Engine_RecordDataCallback));
  EXPECT_EQ(c.mix, &Engine_MixCallback);
  EXPECT_EQ(c.conversion, &Engine_DownmixCallback);
  EXPECT_EQ(c.busAutomation, &FxAutomation_BusCallback);
  EXPECT_EQ(c.midiPlayer, reinterpret_cast<void*>(&MidiEngine_PlayCallback));
  EXPECT_EQ(c.midiEvent, reinterpret_cast<void*>(&MidiEngine_InputCallback));
  // The downmix callback is installed without a context, so it must work with a null one.
  EXPECT_EQ(std::vector<void*>({c.portEvent, c.portEventContext, c.conversionContext}),
            std::vector<void*>(3, nullptr));
  EXPECT_EQ(std::vector<void*>({c.sourceContext, c.recordDataContext, c.midiPlayerContext, c.midiEventContext}),
            std::vector<void*>(4, &context));
  EXPECT_EQ(std::vector<DWORD>({c.keepAudioStreams, c.keepMidiStreams, c.option108, c.option112, c.reserved116}),
            std::vector<DWORD>({1, 1, 1, 1, 0}));
  // The same number that preference id 6 answers by default.
  EXPECT_EQ(c.bufferTime, 1000000);
}

TEST_F(EngineHost, PreparesOnceAndUnpreparesAFailure) {
  // The host asks the mixer whether it is prepared and keeps no flag of its own, so the mock's
  // answer alone makes this call do nothing and still succeed.
  mixer->prepared = S_OK;
  EXPECT_EQ(EngineHost_PreparePlay(host, nullptr, nullptr), S_OK);
  EXPECT_TRUE(mixer->calls.empty());
  mixer->prepared = S_FALSE;
  mixer->prepareResult = E_FAIL;
  // A failed prepare is undone with an unprepare, yet the caller gets the error of the prepare and
  // not the S_OK of the clean-up.
  EXPECT_EQ(EngineHost_PreparePlay(host, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(mixer->calls, (std::vector<std::string>{"prepare", "unprepare"}));
  mixer->calls.clear();
  EXPECT_EQ(EngineHost_Unprepare(host, FALSE), 1);  // not prepared: nothing
  // TRUE forces the work although the mixer says it is not prepared. The ports stop before the
  // play setup is taken down.
  EXPECT_EQ(EngineHost_Unprepare(host, TRUE), S_OK);
  EXPECT_EQ(mixer->calls, (std::vector<std::string>{"stopports", "unprepare"}));
}

TEST_F(EngineHost, ActivationNestsAndFailureRecordsTheOppositeState) {
  // Activation is counted: the calls take the count to 1, 2 and back to 1, and only the step from
  // 0 to 1 reaches the mixer. The next FALSE brings it to 0 and switches the device off.
  Engine_ActivateDevice(TRUE);
  Engine_ActivateDevice(TRUE);
  Engine_ActivateDevice(FALSE);
  EXPECT_EQ(mixer->calls, std::vector<std::string>{"activate 1"});
  EXPECT_EQ(host->deviceActive.load(), 1u);
  Engine_ActivateDevice(FALSE);
  EXPECT_EQ(mixer->calls, (std::vector<std::string>{"activate 1", "activate 0"}));
  EXPECT_EQ(host->deviceActive.load(), 0u);
  mixer->activateResult = E_FAIL;
  Engine_ActivateDevice(TRUE);
  // The mixer refused, so the host records the device as inactive, which also makes Notify ignore
  // events.
  EXPECT_EQ(host->deviceActive.load(), 0u);
}

TEST_F(EngineHost, SuspensionStopsStreamsOnceAndResumeWithoutSuspendChangesNothing) {
  // A resume without a suspend must not push the count below zero, or the next suspend would fail
  // to stop anything.
  Engine_ResumeAll(0);
  EXPECT_TRUE(mixer->calls.empty());
  Engine_SuspendAll();
  Engine_SuspendAll();
  EXPECT_EQ(mixer->calls, (std::vector<std::string>{"stopports", "stopstreams"}));
  mixer->calls.clear();
  Engine_ResumeAll(0);
  EXPECT_TRUE(mixer->calls.empty());
  // Two suspends need two resumes, and only the last one acts. It restarts in the reverse order of
  // the stop: streams first, then ports.
  Engine_ResumeAll(0);
  EXPECT_EQ(mixer->calls, (std::vector<std::string>{"startstreams", "startports"}));
}

TEST_F(EngineHost, ClientAnswersItsInterfacesAndIgnoresEventsWhileInactive) {
  // A non-null filler, so that a cleared pointer after the refusal is seen to be written.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(host->QueryInterface(IID_IUnknown, &p), S_OK);
  EXPECT_EQ(p, static_cast<IMixerClient*>(host));
  // Returns the reference the successful query added.
  host->Release();
  const IID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(host->QueryInterface(other, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);

  KvMixerEvent event{};
  event.set = KVEVENTSET_ENGINE;
  event.event = 0x11;
  // While the device is inactive the event answers 1 and leaves the update flags at zero.
  EXPECT_EQ(host->Notify(&event), 1);
  EXPECT_EQ(host->projectUpdateFlags.load(), 0u);
  // Set directly rather than through Engine_ActivateDevice, so no mixer call is involved. The same
  // event is now taken and sets its bits in both flag words.
  host->deviceActive = 1;
  // The free entry reaches the host global's method.
  EXPECT_EQ(EngineHost_Notify(&event), S_OK);
  EXPECT_EQ(host->updateFlags.load(), 0x02u);
  EXPECT_EQ(host->projectUpdateFlags.load(), 0x201000u);
}

TEST_F(EngineHost, StreamTogglesFollowTheStreamsAndWaitForAnIdleTransport) {
  struct Case {
    bool run;
    DWORD state;
    HRESULT toggle;
    std::vector<std::string> toggleCalls;
    HRESULT idle;
    std::vector<std::string> idleCalls;
  };
  // Running streams are stopped ports first, and stopped ones are started streams first.
  // Engine_StopIfIdle also works both ways, but moves only the ports. With the transport playing,
  // previewing or recording, both answer 1 and send nothing.
  const Case cases[] = {
      {true, 0, S_OK, {"stopports", "stopstreams"}, S_OK, {"stopports"}},
      {false, 0, S_OK, {"startstreams", "startports"}, S_OK, {"startports"}},
      {true, kPlayCtlPlaying, 1, {}, 1, {}},
      {false, kPlayCtlPreviewing, 1, {}, 1, {}},
      {true, kPlayCtlRecording, 1, {}, 1, {}},
  };
  CPlayController controller;
  PlayCtl_Install(&controller);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.run << " " << c.state);
    controller.state = c.state;
    // The mock keeps this value through the toggle, so Engine_StopIfIdle below starts from the
    // same state as the toggle did.
    mixer->streamsRun = c.run;
    mixer->calls.clear();
    EXPECT_EQ(Engine_ToggleStreams(), c.toggle);
    EXPECT_EQ(mixer->calls, c.toggleCalls);
    mixer->calls.clear();
    EXPECT_EQ(Engine_StopIfIdle(), c.idle);
    EXPECT_EQ(mixer->calls, c.idleCalls);
    // Reports the streams alone, whatever the transport is doing.
    EXPECT_EQ(Engine_IsMixerStateSet(), c.run ? TRUE : FALSE);
  }
  // The controller is local, so it has to be uninstalled before it goes out of scope.
  PlayCtl_Install(nullptr);
}

// A playback reset stops the ports and tells the mixer view through the
// services record, so that its meters let go of their levels.
int g_engineHostResets = 0;
TEST_F(EngineHost, AResetStopsThePortsAndEmptiesTheMixersMeters) {
  tKVHOSTSERVICES services = Host_Services();
  const tKVHOSTSERVICES saved = services;
  services.resetMixerView = [] { ++g_engineHostResets; };
  Host_SetServices(&services);
  g_engineHostResets = 0;
  mixer->calls.clear();
  EXPECT_EQ(Engine_ResetPlayback(), S_OK);
  EXPECT_EQ(mixer->calls, std::vector<std::string>{"stopports"});
  EXPECT_EQ(g_engineHostResets, 1);
  // Restores the former services, so that later resets do not reach this test's counter.
  Host_SetServices(&saved);
}

TEST_F(EngineHost, FxBypassSetsAndTogglesTheMixersState) {
  EXPECT_FALSE(Engine_IsFxBypassed());
  EXPECT_EQ(Engine_ToggleFxBypass(), S_OK);
  EXPECT_TRUE(Engine_IsFxBypassed());
  // Setting an already active bypass leaves it on, where a toggle would have switched it off.
  EXPECT_EQ(Engine_SetFxBypass(TRUE), S_OK);
  EXPECT_TRUE(Engine_IsFxBypassed());
  EXPECT_EQ(Engine_ToggleFxBypass(), S_OK);
  EXPECT_EQ(mixer->bypass, 0u);
}

TEST_F(EngineHost, QueryInterfaceAsksTheMixerAndClearsTheOutputOnFailure) {
  void* out = nullptr;
  // The internal lookup is asked first and its answer is passed on as it is. IID_IKVMixer fails
  // there and is then answered by the mixer's QueryInterface, which adds a reference, so only that
  // result is released.
  EXPECT_EQ(Engine_QueryInterface(IID_IMixerClient, &out), S_OK);
  EXPECT_EQ(out, &mixer->internalAnswer);
  EXPECT_EQ(Engine_QueryInterface(IID_IKVMixer, &out), S_OK);  // the mixer's own QueryInterface
  EXPECT_EQ(out, static_cast<IKVMixer*>(mixer));
  static_cast<IUnknown*>(out)->Release();
  out = reinterpret_cast<void*>(1);
  const IID unknown = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  EXPECT_EQ(Engine_QueryInterface(unknown, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

TEST(EngineHostFlat, WithoutHostOrMixer) {
  DWORD rate = 0, bits = 0;
  // With no host the call answers 1 and still fills in usable defaults, 44100 Hz and 32 bits.
  EXPECT_EQ(Engine_GetDeviceFormat(&rate, &bits), 1);
  EXPECT_EQ(rate, 44100u);
  EXPECT_EQ(bits, 32u);
  EXPECT_EQ(Engine_StartMixer(), E_UNEXPECTED);
  EXPECT_EQ(Engine_ResetPlayback(), E_UNEXPECTED);
  Engine_ActivateDevice(TRUE);  // nothing to do, no crash
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(Engine_QueryInterface(IID_IKVMixer, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // From here on there is a host but no mixer. The answers differ from call to call: some give
  // E_UNEXPECTED, while stopping when idle and the bypass calls give 1. The device format now
  // reports 16 bits instead of 32.
  EngineHost_Create();
  EXPECT_EQ(Engine_ToggleStreams(), E_UNEXPECTED);
  EXPECT_EQ(Engine_StopIfIdle(), 1);
  EXPECT_EQ(Engine_SetFxBypass(TRUE), 1);
  EXPECT_EQ(Engine_ToggleFxBypass(), 1);
  EXPECT_FALSE(Engine_IsMixerStateSet());
  EXPECT_EQ(Engine_GetDeviceFormat(&rate, &bits), E_UNEXPECTED);
  EXPECT_EQ(bits, 16u);
  EngineHost_Destroy();
}

// "Keep Audio Ports Open" reaches a real mixer as option 130 and, through
// its buses, the output: its device stays open past the streams' stop only
// while the preference is on.
TEST(EngineHostPorts, KeepAudioPortsOpenDecidesWhetherTheOutputStaysOpen) {
  // The third round repeats the first after an off round, to show that the setting can be switched
  // back on and that nothing sticks from the round before.
  for (const bool keep : {true, false, true}) {
    SCOPED_TRACE(keep);
    ProjPrefs_Reset();
    ProjPrefs_SetInt64(kPrefKeepAudioPortsOpen, keep ? 1 : 0);
    auto* device = new render_test::Device(1);
    kvengine::Mixer* mixer = kvengine::NewMixer(nullptr, device, kvengine::MixerDriverSlot::WaveDevice);
    ASSERT_EQ(mixer->InitMixer(KVMIXER_STEREO, 2, 1), S_OK);
    CEngineHost* host = EngineHost_Create();
    host->SetMixer(mixer);
    // The push reads the current preference, so it must come after the setting is made and the
    // mixer is given to the host, and before play is prepared.
    Engine_PushPreferences(host->Mixer());
    render_test::Client client;
    // The client is on the stack. The extra reference keeps matched AddRef and Release pairs from
    // bringing its count to zero.
    client.AddRef();
    render_test::RampTracks tracks;
    tMIXERPLAYCONFIG config{};
    config.mixingFormat = graph_test::FloatFormat(2);
    // The same format on both sides, so no conversion is involved.
    config.outputFormat = config.mixingFormat;
    config.source = &render_test::RampTracks::Callback;
    config.sourceContext = &tracks;
    config.bufferTime = 1000000;
    EXPECT_TRUE(SUCCEEDED(mixer->PreparePlay(&client, &config)));
    EXPECT_EQ(mixer->StartEngineStreams(), S_OK);
    // The fake output has a callback while it is open, and the checks below use that as the sign.
    EXPECT_NE(device->outs[0]->callback, nullptr);
    EXPECT_EQ(mixer->StopEngineStreams(), S_OK);
    // Stopping the streams closes the output only when the preference is off. Unpreparing closes
    // it in both cases.
    EXPECT_EQ(device->outs[0]->callback != nullptr, keep);
    mixer->UnpreparePlay();
    EXPECT_EQ(device->outs[0]->callback, nullptr) << "taken out of play, the output closes";
    // The host goes before the mixer it uses, and the mixer before its device.
    EngineHost_Destroy();
    mixer->Release();
    device->Release();
  }
  ProjPrefs_Reset();
  // The engine keeps its own copy of the preferences beyond a mixer's life, so it is reset too.
  // Otherwise the last round's value would reach later tests.
  kvengine::KvEnginePrefsReset();
}

TEST_F(EngineHost, TheMixersOutputFormatAndRecordInputsAreAskedOfTheMixer) {
  WAVEFORMATEX format{};
  EXPECT_EQ(Engine_GetMixerFormat(&format), S_OK);
  EXPECT_EQ(format.nSamplesPerSec, 48'000u) << "the output format, not the mix format";
  EXPECT_EQ(format.wBitsPerSample, 16);
  EXPECT_FALSE(Engine_HasRecordInputs()) << "other ports are no record inputs";
  mixer->recordInputs = 2;
  EXPECT_TRUE(Engine_HasRecordInputs());
  EngineHost_Destroy();
  // Cleared so that the zero rate afterwards proves nothing was written. Unlike
  // Engine_GetDeviceFormat, this call fills in no defaults when there is no host.
  format = WAVEFORMATEX{};
  EXPECT_EQ(Engine_GetMixerFormat(&format), 1) << "no host";
  EXPECT_EQ(format.nSamplesPerSec, 0u);
  EXPECT_FALSE(Engine_HasRecordInputs());
  // A fresh host starts without a mixer, and TearDown destroys this one in place of the first.
  EngineHost_Create();
  EXPECT_EQ(Engine_GetMixerFormat(&format), E_UNEXPECTED) << "a host without a mixer";
  EXPECT_FALSE(Engine_HasRecordInputs());
}

}  // namespace
