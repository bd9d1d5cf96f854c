// The audio configuration applied to the mixer: mixer type and pairs, a
// device change with its defaults and clamps, bus counts up and down.
#include "playback/audioconfigapply.h"

#include <algorithm>

#include "host/services.h"
#include "project/payload_io.h"
#include "tarnk/core/containers/list.h"
#include "project/projprefs.h"
#include "tests/tarn/playback/busmodel_fixture.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

using busfix::BusModelTest;
using busfix::FakeBus;

// As a LONG this is the most negative value, so a routing to a bus is negative while a hardware
// port is 0 or above. The low bits choose the bus: 0 is the main bus, and 0x80000001 below is the
// first audio bus.
constexpr LONG kMainRoute = static_cast<LONG>(0x80000000u);

// Runs each change through Project_ChangeAudioConfig and reads the outcome from two places, the
// fake mixer's recorded calls and the project's own audioConfig, which have to agree.
class AudioConfigApplyTest : public BusModelTest {
 protected:
  // The project's configuration with a change made to it.
  template <class Edit>
  HRESULT Change(Edit edit) {
    auto* wanted = new tKVAUDIOCONFIG;
    *wanted = project->audioConfig;
    // The struct assignment copies the stream pointer too. Without this line the request would
    // carry the project's own pending stream, and its bus states would count as part of the
    // change.
    wanted->pendingState = nullptr;
    edit(*wanted);
    // The request is freed right after this call, so the project has to copy what it keeps from it
    // and must not hold on to the pointer.
    const HRESULT hr = Project_ChangeAudioConfig(project, wanted, FALSE);
    delete wanted;
    return hr;
  }
  // Gives the masks in the order the main bus was routed, over the bus's whole life, because
  // routeCalls is never emptied. An exact comparison therefore also proves that setup routed
  // nothing on the main bus.
  std::vector<DWORD> MainMasks() const {
    std::vector<DWORD> masks;
    for (const auto& call : mixer->Bus(KVBUS_MAIN, 0)->routeCalls) masks.push_back(call.second);
    return masks;
  }
};

TEST_F(AudioConfigApplyTest, StereoToSurroundSetsTheMixerAndRoutesThreePairs) {
  // Written straight into the project, past the mixer, so that the change below starts from a
  // known stereo state and the mixer has recorded no configuration call yet.
  project->audioConfig.props.mixerType = KVMIXER_STEREO;
  project->audioConfig.props.channelCount = 2;
  ASSERT_EQ(Change([](tKVAUDIOCONFIG& c) {
              c.props.mixerType = KVMIXER_SURROUND;
              c.props.channelCount = 6;
              c.props.mainBusPorts[1] = 1;
              c.props.mainBusPorts[2] = 2;
            }),
            S_OK);
  ASSERT_EQ(mixer->configCalls.size(), 1u);
  EXPECT_EQ(mixer->configCalls[0], (std::pair<DWORD, DWORD>{2, 6}));
  // Main pair i is routed under the mask 3 << 2i: pair 0 gives 3, pair 1 gives 12 and pair 2 gives
  // 48. The ports checked next are mainBusPorts[1] and mainBusPorts[2] as set in the edit.
  EXPECT_EQ(MainMasks(), (std::vector<DWORD>{3, 12, 48}));
  EXPECT_EQ(mixer->Bus(KVBUS_MAIN, 0)->Output(12), 1);
  EXPECT_EQ(mixer->Bus(KVBUS_MAIN, 0)->Output(48), 2);
  EXPECT_EQ(static_cast<FakeBus*>(Project_GetMainBus(project))->name, u"Surround Master");
  // SetConfiguration copies the hold count of that moment into holdsSeen, so this looks inside the
  // change, whereas holds only shows what is left afterwards.
  EXPECT_EQ(mixer->holdsSeen, 1) << "the mixer is held while it is reconfigured";
  EXPECT_EQ(mixer->holds, 0) << "and let go after";

  // A hold someone else has taken is neither doubled nor dropped.
  mixer->holds = 1;
  ASSERT_EQ(Change([](tKVAUDIOCONFIG& c) {
              c.props.mixerType = KVMIXER_STEREO;
              c.props.channelCount = 2;
            }),
            S_OK);
  // A second hold taken on top of the existing one would read 2 here, and a release too many would
  // leave 0 on the next line.
  EXPECT_EQ(mixer->holdsSeen, 1);
  EXPECT_EQ(mixer->holds, 1);
  mixer->holds = 0;
}

// Only a change into surround asks for the pan paths to be completed.
TEST_F(AudioConfigApplyTest, OnlyAChangeIntoSurroundCompletesThePanPaths) {
  // The services are set without naming a project, so the table made here would stay in force for
  // later tests. The copy is what the last line puts back.
  const tKVHOSTSERVICES saved = Host_Services();
  tKVHOSTSERVICES services = saved;
  // The service is a plain function pointer, which only a lambda without captures converts to, so
  // the counter has to be static. It is zeroed separately because a static is initialised once,
  // even when the test is repeated in one process.
  static int started = 0;
  started = 0;
  services.surroundStarted = [](tKVPROJECT*) -> BOOL {
    ++started;
    return TRUE;
  };
  Host_SetServices(&services);
  project->audioConfig.props.mixerType = KVMIXER_STEREO;
  project->audioConfig.props.channelCount = 2;
  auto toSurround = [](tKVAUDIOCONFIG& c) {
    c.props.mixerType = KVMIXER_SURROUND;
    c.props.channelCount = 6;
  };
  ASSERT_EQ(Change(toSurround), S_OK);
  EXPECT_EQ(started, 1);
  // Only a port differs here and the mixer type is surround before and after, so the count stays
  // at 1. The service follows the step from another type into surround, not the type being
  // surround.
  ASSERT_EQ(Change([](tKVAUDIOCONFIG& c) { c.props.mainBusPorts[1] = 1; }), S_OK);  // still surround
  EXPECT_EQ(started, 1);
  ASSERT_EQ(Change([](tKVAUDIOCONFIG& c) {
              c.props.mixerType = KVMIXER_STEREO;
              c.props.channelCount = 2;
            }),
            S_OK);
  EXPECT_EQ(started, 1);
  Host_SetServices(&saved);
}

// The fake device has four hardware outputs, ports 0 to 3. Of the preferred defaults 1, 7 and 3,
// the 7 does not exist there and becomes 0, so the main pairs end on ports 1, 0 and 3.
TEST_F(AudioConfigApplyTest, ADeviceChangeResetsPortsAndClampsToTheNewDevice) {
  for (int i = 0; i < 2; ++i) ASSERT_EQ(ProjectAddBus(project, KVBUS_AUDIO, nullptr, nullptr, FALSE), S_OK);
  project->audioConfig.props.mixerType = KVMIXER_SURROUND;
  project->audioConfig.props.channelCount = 6;
  // Bus numbers are 1-based in this call while busPorts is 0-based: bus 1 is checked below as
  // busPorts[0] and bus 2 as busPorts[1].
  ASSERT_EQ(Project_SetBusRouting(project, 1, 2, KVBUS_AUDIO, 3, FALSE), S_OK);                          // A on port 2
  ASSERT_EQ(Project_SetBusRouting(project, 2, static_cast<LONG>(0x80000001u), KVBUS_AUDIO, 3, FALSE), S_OK);  // B to A
  ProjPrefs_SetDword(kPrefDefaultMasterPort, 1);   // default master port
  ProjPrefs_SetDword(kPrefDefaultCenterLfePort, 7);   // centre port: the device has only four
  ProjPrefs_SetDword(kPrefDefaultRearPort, 3);
  // Zeroed so that the count checked below covers the device change alone and not what the setup
  // above may have caused.
  mixer->formatCalls = 0;
  ASSERT_EQ(Change([](tKVAUDIOCONFIG& c) {
              c.props.driverModel = 9;
              const char16_t name[] = u"Other";
              std::copy(std::begin(name), std::end(name), c.props.driverModelName);
            }),
            S_OK);
  EXPECT_EQ(mixer->driverModel, 9u);
  EXPECT_EQ(mixer->driverName, u"Other");
  // A reference to the live configuration, not a copy, so the checks after the second change read
  // the new values through it.
  const tKVAUDIOCONFIG& c = project->audioConfig;
  EXPECT_EQ(c.props.mainBusPorts[0], 1);
  EXPECT_EQ(c.props.mainBusPorts[1], 0) << "a port past the device's outputs is clamped";
  EXPECT_EQ(c.props.mainBusPorts[2], 3);
  EXPECT_EQ(c.props.busPorts[0], 1) << "a bus on a hardware port moves to the default";
  EXPECT_EQ(c.props.busPorts[1], static_cast<LONG>(0x80000001u)) << "a bus feeding a bus keeps it";
  EXPECT_EQ(c.previewPort, 1);
  EXPECT_EQ(mixer->Bus(KVBUS_AUDIO, 0)->Output(), 1);
  EXPECT_EQ(mixer->Bus(KVBUS_PREVIEW, 0)->Output(), 1);
  EXPECT_EQ(mixer->Bus(KVBUS_MAIN, 0)->Output(12), 0);
  EXPECT_EQ(mixer->formatCalls, 1) << "the device change sets the formats again";

  // Slots a project brought from a larger device are clamped too.
  ASSERT_EQ(Change([](tKVAUDIOCONFIG& w) {
              w.props.busPorts[0] = 6;
              w.previewPort = 9;
            }),
            S_OK);
  // The two fallbacks differ. Port 6 is past the last output, so the audio bus goes to the main
  // bus, while the preview port, asked for as 9, goes to hardware port 0.
  EXPECT_EQ(c.props.busPorts[0], kMainRoute);
  EXPECT_EQ(c.previewPort, 0);
}

// The track list hears of audio buses cut from the top (it drops the
// tracks' sends and send envelopes of the buses gone), and only then.
std::vector<LONG> g_configApplyCuts;

TEST_F(AudioConfigApplyTest, BusCountsGoDownFromTheTopAndEffectBusesAreNotAdded) {
  const tKVHOSTSERVICES saved = Host_Services();
  tKVHOSTSERVICES services = saved;
  services.busCountReduced = [](tKVPROJECT*, LONG newCount) -> BOOL {
    g_configApplyCuts.push_back(newCount);
    return TRUE;
  };
  Host_SetServices(&services);
  g_configApplyCuts.clear();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(ProjectAddBus(project, KVBUS_AUDIO, nullptr, nullptr, FALSE), S_OK);
  // The port numbers have to be read before the change, since the fake mixer sets a removed bus's
  // port to -1.
  const LONG fifth = mixer->Bus(KVBUS_AUDIO, 4)->port, fourth = mixer->Bus(KVBUS_AUDIO, 3)->port;
  ASSERT_EQ(Change([](tKVAUDIOCONFIG& c) { c.props.busCounts[0] = 3; }), S_OK);
  // One call for the whole cut from five buses to three, carrying the new count, rather than one
  // call for each bus.
  EXPECT_EQ(g_configApplyCuts, (std::vector<LONG>{3}));
  // The fifth bus goes before the fourth. Removing from the top leaves the indexes of the
  // remaining buses as they were.
  EXPECT_EQ(mixer->removedPorts, (std::vector<LONG>{fifth, fourth}));
  EXPECT_EQ(mixer->GetPortCount(KVBUS_AUDIO), 3);
  // The mixer holds nine buses now: four outputs, the preview, the main bus and three audio buses.
  // The project's count of 5 leaves out the hardware outputs.
  EXPECT_EQ(Project_GetBusListCount(project), 5);

  ASSERT_EQ(Change([](tKVAUDIOCONFIG& c) {
              c.props.busCounts[0] = 4;
              c.props.busCounts[1] = 2;
            }),
            S_OK);
  EXPECT_EQ(mixer->GetPortCount(KVBUS_AUDIO), 4);
  EXPECT_EQ(mixer->GetPortCount(KVBUS_EFFECT), 0) << "missing effect buses are not made here";
  EXPECT_EQ(g_configApplyCuts, (std::vector<LONG>{3})) << "adding buses cuts nothing";
  Host_SetServices(&saved);
}

// The preference names a driver type, which the factory matches on the
// request's status word; the device identity inside that driver stays
// cleared, so the driver's first device is made.
TEST_F(AudioConfigApplyTest, SynthsAreRebuiltFromTheDefaultType) {
  const DWORD savedType = ProjPrefs_GetDword(kPrefMidiDefaultSoftsynthType);
  ProjPrefs_SetDword(kPrefMidiDefaultSoftsynthType, KVSYNTH_KIND_REWIRE);
  ASSERT_EQ(Change([](tKVAUDIOCONFIG& c) {
              // The synth count rises from none to two, so both devices come from the factory. The
              // port set for index 1 has to reach the second new bus, which is checked at the end.
              c.props.busCounts[2] = 2;
              c.synthPorts[1] = 1;
            }),
            S_OK);
  ASSERT_EQ(mixer->GetPortCount(KVBUS_SYNTH), 2);
  for (LONG i = 0; i < 2; ++i) {
    // The cast holds because the fixture's factory makes a FakeSynth for each request, copying the
    // request's status into kind and its first identity word into identity.
    const auto* synth = static_cast<busfix::FakeSynth*>(mixer->Bus(KVBUS_SYNTH, i)->synth);
    EXPECT_EQ(synth->kind, KVSYNTH_KIND_REWIRE) << i;
    EXPECT_EQ(synth->identity, 0u) << i;
  }
  EXPECT_EQ(mixer->Bus(KVBUS_SYNTH, 1)->Output(), 1);
  ProjPrefs_SetDword(kPrefMidiDefaultSoftsynthType, savedType);
}

TEST_F(AudioConfigApplyTest, DeviceRequestsThatChangeNothingSaySo) {
  const _tmixerprops& p = project->audioConfig.props;
  // Hands the project its own current values back, so nothing differs and the answer is
  // KVS_NOTHINGDONE, which callers have to tell apart from S_OK.
  EXPECT_EQ(Project_SetAudioDevice(project, p.driverModel, p.driverModelName, p.midiDriverModel, 0),
            KVS_NOTHINGDONE);
  EXPECT_EQ(Project_SetAudioDevice(project, p.driverModel + 1, u"New", p.midiDriverModel, 0), S_OK);
  EXPECT_EQ(mixer->driverName, u"New");
}

TEST_F(AudioConfigApplyTest, OnlyChangesThatTouchStreamsNeedTheTransportStopped) {
  // One audio and one effect bus have to exist first: only then is an audio count of 2 or an
  // effect count of 0 a difference.
  ASSERT_EQ(ProjectAddBus(project, KVBUS_AUDIO, nullptr, nullptr, FALSE), S_OK);
  ASSERT_EQ(ProjectAddBus(project, KVBUS_EFFECT, nullptr, nullptr, FALSE), S_OK);
  // Each edit is made on a fresh copy, so the cases do not build on one another. In stereo only
  // main pair 0 is in use, which is why changing mainBusPorts[2] needs no stop and changing
  // mainBusPorts[0] does.
  const struct {
    const char* what;
    void (*edit)(tKVAUDIOCONFIG&);
    BOOL stop;
  } cases[] = {
      {"nothing", [](tKVAUDIOCONFIG&) {}, FALSE},
      {"effect-bus routing", [](tKVAUDIOCONFIG& c) { c.fxBusPorts[0] = 1; }, FALSE},
      {"synth count", [](tKVAUDIOCONFIG& c) { c.props.busCounts[2] = 1; }, FALSE},
      {"unused main pair", [](tKVAUDIOCONFIG& c) { c.props.mainBusPorts[2] = 3; }, FALSE},
      {"mixer type", [](tKVAUDIOCONFIG& c) { c.props.mixerType = KVMIXER_SURROUND; }, TRUE},
      {"device", [](tKVAUDIOCONFIG& c) { c.props.driverModel += 1; }, TRUE},
      {"MIDI word", [](tKVAUDIOCONFIG& c) { c.props.flags ^= 1; }, TRUE},
      {"audio bus count", [](tKVAUDIOCONFIG& c) { c.props.busCounts[0] = 2; }, TRUE},
      {"effect bus count", [](tKVAUDIOCONFIG& c) { c.props.busCounts[1] = 0; }, TRUE},
      {"sample rate", [](tKVAUDIOCONFIG& c) { c.props.sampleRate += 1; }, TRUE},
      {"preview", [](tKVAUDIOCONFIG& c) { c.previewPort += 1; }, TRUE},
      {"main pair", [](tKVAUDIOCONFIG& c) { c.props.mainBusPorts[0] += 1; }, TRUE},
      {"audio-bus routing", [](tKVAUDIOCONFIG& c) { c.props.busPorts[0] = 2; }, TRUE},
  };
  for (const auto& k : cases) {
    tKVAUDIOCONFIG wanted = project->audioConfig;
    wanted.pendingState = nullptr;
    k.edit(wanted);
    EXPECT_EQ(AudioConfig_NeedsStop(project, &wanted), k.stop) << k.what;
  }

  // Pending bus states: only records that change nothing the streams use.
  const LONG mainNow = project->audioConfig.props.mainBusPorts[0];
  const struct {
    const char* what;
    LONG type, routing, fxCount;
    BOOL stop;
  } records[] = {
      {"main as it is", KVBUS_MAIN, mainNow, 0, FALSE},
      {"main elsewhere", KVBUS_MAIN, mainNow + 1, 0, TRUE},
      {"a chain to build", KVBUS_EFFECT, 0, 1, TRUE},
  };
  for (const auto& r : records) {
    tKVAUDIOCONFIG wanted = project->audioConfig;
    // TRUE lets the stream free its memory with its last Release, which comes at the end of the
    // loop since nothing else owns this copy of the configuration.
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &wanted.pendingState), S_OK);
    // A count word comes first, here for one record, and the record itself follows it.
    ASSERT_EQ(Stream_WriteU32(wanted.pendingState, 1), S_OK);
    tKVBUSSTATE* st = ProjectMixerState_New();
    st->busType = r.type;
    st->routing = r.routing;
    st->fxCount = r.fxCount;
    ASSERT_EQ(ProjectMixerState_Write(st, wanted.pendingState, TRUE, FALSE), S_OK);
    // The record can go as soon as it is written, because the stream holds its own serialised
    // form.
    ProjectMixerState_Delete(st, 1);
    EXPECT_EQ(AudioConfig_NeedsStop(project, &wanted), r.stop) << r.what;
    wanted.pendingState->Release();
  }
}

// Undo's kept records: a synth whose bus the mixer no longer has is skipped,
// its failure the result until a later record gives another, and the
// records after it still apply.
TEST_F(AudioConfigApplyTest, AMissingSynthBusIsSkippedAndTheRestApplied) {
  ASSERT_EQ(ProjectAddBus(project, KVBUS_AUDIO, nullptr, nullptr, FALSE), S_OK);
  tKVBUSSTATE* synth = ProjectMixerState_New();
  synth->busType = KVBUS_SYNTH;
  // The mixer has no synth bus at all, so looking up index 3 fails with E_INVALIDARG.
  synth->busIndex = 3;
  tKVBUSSTATE* audio = ProjectMixerState_New();
  audio->busType = KVBUS_AUDIO;
  audio->busIndex = 0;
  audio->routing = 2;
  // A reference to the project's own pointer, so creating the list fills the project's field, and
  // the null check after applying sees that the project has used it up.
  tKVLIST*& list = project->audioConfig.pendingStateList;
  ASSERT_EQ(KvList_CreateExZ(&list, sizeof(void*), -1, -1, 0x40000000, 0, 0, 0), S_OK);
  // The failing record goes in ahead of the good one. The other way round, S_OK from the audio
  // record could not show that a later result replaces the failure.
  KvList_InsertPtr(list, -1, synth);
  KvList_InsertPtr(list, -1, audio);
  mixer->holds = 0;
  EXPECT_EQ(Project_ApplyPendingConfig(project), S_OK);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(mixer->Bus(KVBUS_AUDIO, 0)->Output(), 2);
  EXPECT_EQ(project->audioConfig.props.busPorts[0], 2);
  EXPECT_EQ(mixer->holds, 0) << "the hold taken for the records is let go";

  // New records and a new list are needed because applying consumed the first ones. With no later
  // record to succeed, the failure is now the final result.
  synth = ProjectMixerState_New();
  synth->busType = KVBUS_SYNTH;
  synth->busIndex = 3;
  ASSERT_EQ(KvList_CreateExZ(&list, sizeof(void*), -1, -1, 0x40000000, 0, 0, 0), S_OK);
  KvList_InsertPtr(list, -1, synth);
  EXPECT_EQ(Project_ApplyPendingConfig(project), E_INVALIDARG) << "the fake mixer's answer for a missing bus";
}

TEST_F(AudioConfigApplyTest, AResetClearsTheMixerOptionBit) {
  mixer->flagB = 1;
  ASSERT_EQ(Project_AdoptAudioConfig(project, nullptr), S_OK);
  EXPECT_EQ(mixer->flagB, 0u);
}

// The first synth takes slots 0 and 1 (itself and one extra output) and the second takes slot 2,
// marked with port 5. Growing from one extra to three inserts two slots after slot 1, so the mark
// moves from slot 2 to slot 4 and the count from 3 to 5.
TEST_F(AudioConfigApplyTest, ASynthThatGrewOutputsGetsSlotsAfterItsOwn) {
  // Created with one reference, which the test keeps so that it can change extraOutputs later. The
  // bus holds a reference of its own.
  auto* grows = new busfix::FakeSynth(7, 1);
  ASSERT_EQ(ProjectAddSoftSynth(project, nullptr, grows, FALSE), S_OK);
  auto* next = new busfix::FakeSynth(7, 0);  // same class: counted apart
  ASSERT_EQ(ProjectAddSoftSynth(project, nullptr, next, FALSE), S_OK);
  next->Release();
  tKVAUDIOCONFIG& c = project->audioConfig;
  ASSERT_EQ(c.props.busCounts[2], 3u);
  c.synthPorts[2] = 5;
  EXPECT_EQ(Project_RefreshSynthOutputs(project), 1) << "nothing grew";
  grows->extraOutputs = 3;
  EXPECT_EQ(Project_RefreshSynthOutputs(project), S_OK);
  EXPECT_EQ(c.props.busCounts[2], 5u);
  EXPECT_EQ((std::vector<LONG>(c.synthPorts, c.synthPorts + 5)), (std::vector<LONG>{0, 0, 0, 0, 5}));
  grows->Release();
}

}  // namespace
