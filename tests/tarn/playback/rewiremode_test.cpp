// ReWire device mode: detection through the model-13 fixture driver, the
// host's requests through the property sets and their messages, the
// queries' answers, and the driver model a host-started program keeps.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/files/pathmap.h"
#include "platform/window/message.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "playback/audioconfigapply.h"
#include "playback/enginehost.h"
#include "playback/playctl.h"
#include "playback/rewiremode.h"
#include "prefs/prefs.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "shell/appstate.h"
#include "support/test_env.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/devices/driverlist.h"
#include "tarnk/engine/engine.h"
#include "tests/tarn/playback/fake_transport.h"
#include "tests/tarn/tarnk/devices/softsynth_loader.h"
#include "tracks/tempomap.h"

namespace {

// Plays the host against the engine: property calls go in, and the effects are read from a fake
// transport, a fake mixer and this log. A set request is checked and posted to the frame window by
// EngineHost_SetProperty, and Pump then hands it to its handler, so most effects appear only after
// Pump. Queries are answered directly from the project and the installed view. The log is global
// because the view's callbacks capture nothing, and SetUp clears it for each test.
struct ReWireViewLog {
  std::vector<std::pair<LONGLONG, DWORD>> cursor;
  LONGLONG loopStart = -1, loopLength = -1;
  int loopOn = -1;
  LONGLONG playPosition = 0;
};
ReWireViewLog g_reWireLog;

// Counts driver switches, so a test can tell a refused selection from one that reached the mixer.
class ReWireFakeMixer final : public PlatComObject<IKVMixer> {
 public:
  int switches = 0;
  HRESULT STDMETHODCALLTYPE SetDriverModel(AUDIODRVMODEL, LPCWSTR, DWORD) override {
    ++switches;
    return S_OK;
  }
};

class ReWire : public ::testing::Test {
 protected:
  void SetUp() override {
    g_reWireLog = ReWireViewLog{};
    // The fixture holds its own references, since both objects are its members and must not be
    // deleted by a release from the engine.
    transport_.AddRef();
    mixer_.AddRef();
    controller_.transport = &transport_;
    PlayCtl_Install(&controller_);
    frame_ = CreateWindowExW(0, u"Static", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(frame_, nullptr);
    CEngineHost* host = EngineHost_Create();
    // Requests are posted to this window, the one Pump reads from.
    host->mainFrame = frame_;
    // With an inactive device the property calls are refused with 1.
    host->deviceActive = 1;
    host->SetMixer(&mixer_);
    // This record puts the engine in device mode, which the first test checks and the driver test
    // leaves by selecting another model.
    EngineHost_SetDriverModelRecord(kReWireDriverModel, u"Host link");
    project_ = Project_Create();
    Project_SetCurrent(project_);
    tKVREWIREVIEW view{};
    view.setCursorPos = [](LONGLONG ticks, DWORD mode) { g_reWireLog.cursor.emplace_back(ticks, mode); };
    view.setLoopRegion = [](LONGLONG s, LONGLONG l, int on) {
      g_reWireLog.loopStart = s;
      g_reWireLog.loopLength = l;
      g_reWireLog.loopOn = on;
    };
    // The loop runs from tick 1920 to 5760; the query test expects these two ends converted to
    // time.
    view.getLoopRegion = [](LONGLONG* s, LONGLONG* l) {
      *s = 1920;
      *l = 3840;
    };
    view.isLoopOn = []() -> BOOL { return TRUE; };
    view.getPlayPosition = []() { return g_reWireLog.playPosition; };
    ReWire_SetView(&view);
  }
  void TearDown() override {
    // The project stops being current before it is destroyed, so nothing can reach it through the
    // current pointer.
    Project_SetCurrent(nullptr);
    Project_Destroy(project_, 0);
    // The host lets go of the mixer while the fixture's member still exists.
    EngineHost_Get()->SetMixer(nullptr);
    EngineHost_Destroy();
    // From here on the process-wide state is put back. The fixed tempo matters too: one test sets
    // 128.5, and the query test expects 120.
    ReWire_Reset();
    App_SetMode(APPMODE_REWIRE_DEVICE, false);
    DestroyWindow(frame_);
    PlayCtl_Install(nullptr);
    Project_SetFixedBpm(120.0);
  }
  // Hands the posted requests to their handlers; answers the (message, flags) seen.
  std::vector<std::pair<UINT, WPARAM>> Pump() {
    std::vector<std::pair<UINT, WPARAM>> seen;
    MSG msg;
    // The filter takes only this window's messages in the request range, so unrelated window
    // messages never show up in the expected lists.
    while (PeekMessageW(&msg, frame_, kReWireMsgStart, kReWireMsgSignature, PM_REMOVE)) {
      seen.emplace_back(msg.message, msg.wParam);
      ReWire_HandleFrameMessage(msg.message, msg.wParam, msg.lParam, nullptr);
    }
    return seen;
  }
  // Converts with the project's own tempo map, so the expected times hold whatever tempo it has.
  LONGLONG Time(LONGLONG ticks) { return TempoMapTicksToTime(Project_GetTempoMap(project_), ticks); }

  tarn_test::FakeTransport transport_;
  ReWireFakeMixer mixer_;
  CPlayController controller_;
  HWND frame_ = nullptr;
  tKVPROJECT* project_ = nullptr;
};

TEST_F(ReWire, HostPlayStartsAtItsTickWithTheHostFlags) {
  ASSERT_TRUE(Engine_IsReWireDeviceMode());
  // "Only play loop region when looping is enabled" does not move a host's start.
  ProjPrefs_SetDword(kPrefLoopRegionOnly, 1);
  const DWORD play = 1;
  // The second and third arguments carry the tick as low and high halves; here both are 0.
  ASSERT_EQ(EngineHost_SetProperty(KVREWIRE_PLAYSTATE, 0, 0, 4, &play), S_OK);
  EXPECT_EQ(Pump(), (std::vector<std::pair<UINT, WPARAM>>{{kReWireMsgStart, 0x24}}));
  EXPECT_EQ(transport_.starts, 1);
  EXPECT_EQ(transport_.startFlags, 0xAC010000u);
  // The view reports a loop at 1920 that is switched on, so a start moved by the preference would
  // not be 0.
  EXPECT_EQ(transport_.startPosition, 0);
  EXPECT_EQ(transport_.rate, 1.0);
  ProjPrefs_Reset();
  // While playing, a play request changes nothing.
  controller_.state = kPlayCtlPlaying;
  // The call still succeeds; only the message is left out.
  ASSERT_EQ(EngineHost_SetProperty(KVREWIRE_PLAYSTATE, 0, 0, 4, &play), S_OK);
  EXPECT_TRUE(Pump().empty());
}

TEST_F(ReWire, HostStopEndsAWaitAtOnceAndMovesTheCursor) {
  controller_.state = kPlayCtlPlaying;
  // Clears any earlier stop, so the check below can only see the one this request raises.
  ReWire_ResetStopEvent();
  const DWORD stop = 0;
  ASSERT_EQ(EngineHost_SetProperty(KVREWIRE_PLAYSTATE, 960, 0, 4, &stop), S_OK);
  // The stop is signalled inside the property call itself, so a thread waiting on it need not wait
  // for the message to be handled.
  EXPECT_TRUE(ReWire_HostStopped());  // before the GUI thread acted
  EXPECT_EQ(ReWire_Requests()->start, 960);
  EXPECT_EQ(Pump(), (std::vector<std::pair<UINT, WPARAM>>{{kReWireMsgStop, 0x23}}));
  EXPECT_EQ(transport_.stops, 1);
  EXPECT_EQ(transport_.stopFlags, 0xAC010000u);
  ASSERT_EQ(g_reWireLog.cursor.size(), 1u);
  EXPECT_EQ(g_reWireLog.cursor[0], (std::pair<LONGLONG, DWORD>{960, 512}));
  EXPECT_TRUE(EngineHost_Get()->updateFlags.load() & 0x04);
}

TEST_F(ReWire, RequestsAreCheckedCopiedAndHandled) {
  // Tempo in thousandths of a beat per minute.
  BYTE tempo[16] = {};
  // 128500 / 1000 gives the 128.5 expected below. The value sits at byte 8 of the 16.
  const DWORD t = 128500;
  std::memcpy(tempo + 8, &t, 4);
  ASSERT_EQ(EngineHost_SetProperty(KVREWIRE_TEMPO, 0, 0, 16, tempo), S_OK);
  Pump();
  EXPECT_DOUBLE_EQ(Project_GetFixedBpm(), 128.5);

  // A loop in ticks.
  BYTE loop[24] = {};
  const LONGLONG start = 3840, length = 7680;
  const DWORD on = 1, ticks = 2, unit3 = 3;
  // Layout of the 24 bytes: start at 0, length at 8, the on switch at 16 and the unit at 20, where
  // 2 means ticks.
  std::memcpy(loop, &start, 8);
  std::memcpy(loop + 8, &length, 8);
  std::memcpy(loop + 16, &on, 4);
  std::memcpy(loop + 20, &ticks, 4);
  ASSERT_EQ(EngineHost_SetProperty(KVREWIRE_LOOP, 0, 0, 24, loop), S_OK);
  EXPECT_EQ(Pump(), (std::vector<std::pair<UINT, WPARAM>>{{kReWireMsgPosition, 0x24}}));
  EXPECT_EQ(g_reWireLog.loopStart, 3840);
  EXPECT_EQ(g_reWireLog.loopLength, 7680);
  EXPECT_EQ(g_reWireLog.loopOn, 1);

  // A position in ticks moves the cursor when it differs.
  BYTE position[16] = {};
  const LONGLONG at = 480;
  // The position comes first and its unit follows at byte 8.
  std::memcpy(position, &at, 8);
  std::memcpy(position + 8, &ticks, 4);
  ASSERT_EQ(EngineHost_SetProperty(KVREWIRE_POSITION, 0, 0, 16, position), S_OK);
  EXPECT_EQ(Pump(), (std::vector<std::pair<UINT, WPARAM>>{{kReWireMsgPosition, 0x20}}));
  ASSERT_FALSE(g_reWireLog.cursor.empty());
  // A position request moves the cursor with mode 576, where a stop uses 512.
  EXPECT_EQ(g_reWireLog.cursor.back(), (std::pair<LONGLONG, DWORD>{480, 576}));

  // Refused: unit 3, sizes that do not match, unknown sets, no data, an inactive device.
  std::memcpy(loop + 20, &unit3, 4);
  EXPECT_EQ(EngineHost_SetProperty(KVREWIRE_LOOP, 0, 0, 24, loop), 1);
  // Values no tempo map converts are refused too.
  const LONGLONG huge = 0x7FFFFFFFFFFFFFFFLL, negative = -1;
  // The unit goes back to ticks first, so that the length alone causes the refusal: 3840 plus the
  // largest 64-bit value would overflow.
  std::memcpy(loop + 20, &ticks, 4);
  std::memcpy(loop + 8, &huge, 8);
  EXPECT_EQ(EngineHost_SetProperty(KVREWIRE_LOOP, 0, 0, 24, loop), 1);
  // Now the length is valid again and only the start is wrong.
  std::memcpy(loop, &negative, 8);
  std::memcpy(loop + 8, &length, 8);
  EXPECT_EQ(EngineHost_SetProperty(KVREWIRE_LOOP, 0, 0, 24, loop), 1);
  std::memcpy(position, &huge, 8);
  EXPECT_EQ(EngineHost_SetProperty(KVREWIRE_POSITION, 0, 0, 16, position), 1);
  const DWORD play = 1;
  // The two halves join to 0x7FFFFFFFFFFFFFFF, the same huge tick as above.
  EXPECT_EQ(EngineHost_SetProperty(KVREWIRE_PLAYSTATE, 0xFFFFFFFFu, 0x7FFFFFFFu, 4, &play), 1);
  // One size is allowed for each set: 12 bytes are refused where 16 pass.
  EXPECT_EQ(EngineHost_SetProperty(KVREWIRE_TEMPO, 0, 0, 12, tempo), 1);
  EXPECT_EQ(EngineHost_SetProperty(GUID{1, 2, 3, {4}}, 0, 0, 16, tempo), 1);
  EXPECT_EQ(EngineHost_SetProperty(KVREWIRE_TEMPO, 0, 0, 16, nullptr), 1);
  // Switched off last, because every later request would be refused for this reason alone.
  EngineHost_Get()->deviceActive = 0;
  EXPECT_EQ(EngineHost_SetProperty(KVREWIRE_TEMPO, 0, 0, 16, tempo), 1);
  EXPECT_EQ(EngineHost_GetProperty(KVREWIRE_TEMPO, 0, 0, 16, tempo), 1);
  // None of the refused requests may have left a message behind.
  EXPECT_TRUE(Pump().empty());
  // A seek the host cannot take: only ticks.
  _tag_looppoint lp{};
  EXPECT_EQ(ReWire_Seek(&lp, 0, 1), 1);
}

TEST_F(ReWire, QueriesAnswerTempoLoopAndPosition) {
  BYTE tempo[16] = {};
  ASSERT_EQ(EngineHost_GetProperty(KVREWIRE_TEMPO, 0, 0, 16, tempo), S_OK);
  LONGLONG bpm = 0;
  // The answer fills 8 bytes at offset 8, while the request above wrote only 4 there. 120 beats
  // per minute read as 120000.
  std::memcpy(&bpm, tempo + 8, 8);
  EXPECT_EQ(bpm, 120000);
  // Starts at 7 so that the 0 for a stopped transport must have been written by the query.
  DWORD state = 7;
  ASSERT_EQ(EngineHost_GetProperty(KVREWIRE_PLAYSTATE, 0, 0, 4, &state), S_OK);
  EXPECT_EQ(state, 0u);
  BYTE loop[24] = {};
  ASSERT_EQ(EngineHost_GetProperty(KVREWIRE_LOOP, 0, 0, 24, loop), S_OK);
  LONGLONG s = 0, l = 0;
  DWORD on = 0, unit = 0;
  std::memcpy(&s, loop, 8);
  std::memcpy(&l, loop + 8, 8);
  std::memcpy(&on, loop + 16, 4);
  std::memcpy(&unit, loop + 20, 4);
  EXPECT_EQ(s, Time(1920));
  // The length is the difference of the converted ends, ticks 5760 and 1920, since with tempo
  // changes a span's duration depends on where it lies.
  EXPECT_EQ(l, Time(1920 + 3840) - Time(1920));
  EXPECT_EQ(on, 1u);
  // Answers come in time, marked as unit 1, although the host may send ticks as unit 2.
  EXPECT_EQ(unit, 1u);
  g_reWireLog.playPosition = 960;
  BYTE position[16] = {};
  ASSERT_EQ(EngineHost_GetProperty(KVREWIRE_POSITION, 0, 0, 16, position), S_OK);
  LONGLONG p = 0;
  std::memcpy(&p, position, 8);
  EXPECT_EQ(p, Time(960));
  BYTE signature[24] = {};
  EXPECT_EQ(EngineHost_GetProperty(KVREWIRE_SIGNATURE, 0, 0, 24, signature), S_OK);
}

TEST_F(ReWire, DetectedDriverKeepsAHostStartedProgramADevice) {
  tarn_test::TempDir plugins;
  std::filesystem::copy_file(tarn_test::BuildDir() + "/tests/fixtures/audiodrivers/audiodriver_good.dll",
                             plugins.file("hostlink.dll"));
  // Set before Transport_Init and undone after Transport_Cleanup, so the temporary folder stays in
  // force for as long as the engine is up.
  KvDevices_SetDriverFolderForTests(Plat_LinuxToWinPath(plugins.path()).c_str());
  ASSERT_EQ(Transport_Init(nullptr, 0, 0x30000000u, 0x2, nullptr), S_OK);
  EXPECT_TRUE(Engine_CheckReWireDriver());
  EXPECT_TRUE(EngineHost_ReWireFlags() & kReWireDriverPresent);

  // With the program-wide mode set, selecting another model reports that nothing was done and
  // never reaches the mixer.
  App_SetMode(APPMODE_REWIRE_DEVICE, true);
  EXPECT_EQ(EngineHost_SelectDriverModel(4, u"Speakers", 0), KVS_NOTHINGDONE);
  EXPECT_EQ(mixer_.switches, 0);
  // Nor does a project opened later that names another device (the fake
  // mixer fails the steps after the device's).
  Project_SetAudioDevice(project_, 4, u"Speakers", project_->audioConfig.props.midiDriverModel, 0);
  EXPECT_EQ(mixer_.switches, 0);
  EXPECT_TRUE(Engine_IsReWireDeviceMode());
  // Chosen in the preferences instead, the mode can be left again.
  App_SetMode(APPMODE_REWIRE_DEVICE, false);
  EXPECT_EQ(EngineHost_SelectDriverModel(4, u"Speakers", 0), S_OK);
  EXPECT_EQ(mixer_.switches, 1);
  EXPECT_FALSE(Engine_IsReWireDeviceMode());
  // The same model again is no change, so the mixer is not asked a second time.
  EXPECT_EQ(EngineHost_SelectDriverModel(4, u"Speakers", 0), KVS_NOTHINGDONE);

  Transport_Cleanup();
  KvDevices_SetDriverFolderForTests(nullptr);
  // Without the driver the program-wide flag goes.
  App_SetMode(APPMODE_REWIRE_DEVICE, true);
  EXPECT_FALSE(Engine_CheckReWireDriver());
  EXPECT_FALSE(App_HasMode(APPMODE_REWIRE_DEVICE));
}

// The host mixer's own soft synth (synth kind 5) is found among the MIDI
// drivers; while its mixer is open the program is not a ReWire device of
// another host's mixer.
TEST(ReWireMixerSynth, AnOpenHostMixerSynthIsDetected) {
  struct Case {
    const char* plugin;
    DWORD flags;
    bool active;
  } const cases[] = {
      {"fixturesynth_mixer.dll", 0x10 | 0x1000, true},
      {"fixturesynth.dll", 0x10 | 0x400, false},  // an instrument host: not the mixer
  };
  // The flag outlives each round, so the second case, which follows a positive one, also shows
  // that detection clears it.
  for (const Case& c : cases) {
    softsynth_test::LoadedSynths synths(c.plugin);
    synths.Load(c.flags);
    ASSERT_TRUE(synths.driver) << c.plugin;
    EngineHost_DetectReWire(synths.manager.get());
    EXPECT_EQ((EngineHost_ReWireFlags() & kReWireMixerSynthActive) != 0, c.active) << c.plugin;
  }
  // No manager means no synth to find, so the flag must be off afterwards.
  EngineHost_DetectReWire(nullptr);
  EXPECT_EQ(EngineHost_ReWireFlags() & kReWireMixerSynthActive, 0u);
}

}  // namespace
