// Sync control: the trigger toggle's refusals and its busy count, the
// generators' toggles, the sync settings record from the preferences, and
// the menu and toolbar state table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "playback/enginehost.h"
#include "playback/playctl.h"
#include "playback/rewiremode.h"
#include "playback/syncctl.h"
#include "prefs/prefs.h"
#include "tarnk/engine/transport.h"
#include "tests/tarn/playback/fake_transport.h"

namespace {

// These tests drive the Sync_ and PlayCtl_ functions against two fakes, a transport and a MIDI
// sync engine, which the fixture installs globally and withdraws afterwards. A test sets the
// answers the fakes will give and the controller's state bits, makes the call, then reads what the
// fakes recorded. The armed state and busy count live outside the fixture, so anything armed has
// to be disarmed while the fakes are still installed. One test swaps in a real transport and reads
// the settings back through its interface.
class SyncFakeEngine final : public PlatComObject<IKvMidiSync> {
 public:
  HRESULT canTimecode = S_OK, canClock = S_OK;
  // These are S_OK and S_FALSE, both success codes, so SUCCEEDED cannot tell a running generator
  // from a stopped one.
  HRESULT timecodeState = 1, clockState = 1;  // 0 while generating
  int applied = 0;
  HRESULT STDMETHODCALLTYPE ApplySettings() override {
    ++applied;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CanGenerateTimecode() override { return canTimecode; }
  // Both generators log into one string, so the order of switches between them can be checked.
  std::string switches;  // 't' or 'c' for each switch, upper case when on
  // The switch also flips the reported state, so the next toggle sees the opposite one and
  // switches back.
  HRESULT STDMETHODCALLTYPE EnableTimecode(BOOL on) override {
    switches += on ? 'T' : 't';
    timecodeState = on ? 0 : 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTimecodeState() override { return timecodeState; }
  HRESULT STDMETHODCALLTYPE CanGenerateClock() override { return canClock; }
  HRESULT STDMETHODCALLTYPE EnableClock(BOOL on) override {
    switches += on ? 'C' : 'c';
    clockState = on ? 0 : 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetClockState() override { return clockState; }
  // Any other name gets S_FALSE with the buffer untouched, so a caller that wants a zero identity
  // must clear it first. The bytes run from 0xA0 to 0xAF, so checking the first and last shows
  // where the copy begins and ends.
  HRESULT STDMETHODCALLTYPE FindInputPort(LPCWSTR name, BYTE identity[16]) override {
    if (std::u16string(name) != u"MTC In") return S_FALSE;
    for (int i = 0; i < 16; ++i) identity[i] = static_cast<BYTE>(0xA0 + i);
    return S_OK;
  }
};

class SyncControl : public ::testing::Test {
 protected:
  // The fakes are members of the fixture, not heap objects. The reference taken here keeps code
  // that releases only what it took from releasing the last one.
  void SetUp() override {
    saved_ = g_kvPrefs;
    transport_.AddRef();
    engine_.AddRef();
    controller_.transport = &transport_;
    PlayCtl_Install(&controller_);
    Sync_SetMidiEngine(&engine_);
  }
  void TearDown() override {
    if (Sync_IsArmed()) {
      // A toggle is refused while playing or recording, or when the transport cannot enable, so
      // both conditions are lifted before the toggle that disarms.
      controller_.state = 0;
      transport_.canEnable = S_OK;
      Sync_ToggleExternal(nullptr);
    }
    Sync_SetMidiEngine(nullptr);
    PlayCtl_Install(nullptr);
    if (EngineHost_Get()) EngineHost_Destroy();
    ReWire_Reset();
    g_kvPrefs = saved_;
  }
  // The host has to exist before its driver model record can be set; that record is what selects
  // the mode.
  void ReWireMode() {
    EngineHost_Create();
    EngineHost_SetDriverModelRecord(kReWireDriverModel, u"Host link");
  }

  tKVPREFS saved_{};
  tarn_test::FakeTransport transport_;
  SyncFakeEngine engine_;
  CPlayController controller_;
};

TEST_F(SyncControl, TriggerToggleIsRefusedWhileBusyAndKeepsTheBusyCount) {
  // The count is process-wide, so the test compares against its starting value rather than zero.
  const LONG before = Sync_BusyCount();
  controller_.state = kPlayCtlPlaying;
  EXPECT_EQ(Sync_ToggleExternal(nullptr), 1);
  controller_.state = kPlayCtlRecording;
  EXPECT_EQ(Sync_ToggleExternal(nullptr), 1);
  EXPECT_EQ(transport_.enables, 0);
  controller_.state = 0;
  // This success code becomes a plain refusal, 1, while a real failure such as E_FAIL is passed on
  // unchanged.
  transport_.canEnable = KVS_NOTCONFIGURED;
  EXPECT_EQ(Sync_ToggleExternal(nullptr), 1);
  transport_.canEnable = E_FAIL;
  EXPECT_EQ(Sync_ToggleExternal(nullptr), E_FAIL);
  EXPECT_EQ(transport_.enables, 0);

  transport_.canEnable = S_OK;
  ASSERT_EQ(Sync_ToggleExternal(nullptr), S_OK);
  EXPECT_EQ(transport_.lastEnable, 1);
  EXPECT_TRUE(Sync_IsArmed());
  EXPECT_EQ(Sync_BusyCount(), before + 1);
  EXPECT_EQ(transport_.rate, 1.0);
  EXPECT_EQ(transport_.length, 0x0FFFFFFFFFFFFFFFLL);
  ASSERT_EQ(Sync_ToggleExternal(nullptr), S_OK);
  EXPECT_EQ(transport_.lastEnable, 0);
  EXPECT_FALSE(Sync_IsArmed());
  EXPECT_EQ(Sync_BusyCount(), before);
  // A refused enable changes nothing.
  transport_.enableAnswer = E_FAIL;
  // The transport still says it can enable, so this failure comes from the enable call itself. A
  // busy count raised before that call and not undone would stay one too high.
  EXPECT_EQ(Sync_ToggleExternal(nullptr), E_FAIL);
  EXPECT_EQ(Sync_BusyCount(), before);
  ReWireMode();
  // With the enable answer good again, only the driver mode is left to cause the refusal.
  transport_.enableAnswer = S_OK;
  EXPECT_EQ(Sync_ToggleExternal(nullptr), 1);
}

TEST_F(SyncControl, GeneratorsToggleUnlessRefused) {
  ASSERT_EQ(Sync_ToggleTimecode(nullptr), S_OK);
  EXPECT_EQ(engine_.timecodeState, 0);
  // Kind 1 is time code and kind 2 the clock; 0 means running.
  EXPECT_EQ(Sync_QueryState(1, TRUE), 0);
  ASSERT_EQ(Sync_ToggleTimecode(nullptr), S_OK);
  EXPECT_EQ(engine_.timecodeState, 1);
  ASSERT_EQ(Sync_ToggleClock(nullptr), S_OK);
  EXPECT_EQ(Sync_QueryState(2, TRUE), 0);
  // The clock is running here, so the refusal applies to switching off as well and leaves it
  // running.
  engine_.canClock = KVS_NOTCONFIGURED;
  EXPECT_EQ(Sync_ToggleClock(nullptr), 1);
  EXPECT_EQ(engine_.clockState, 0);
  controller_.state = kPlayCtlPlaying;
  EXPECT_EQ(Sync_ToggleTimecode(nullptr), 1);
  controller_.state = 0;
  Sync_SetMidiEngine(nullptr);
  // A missing engine is reported as such, unlike an engine that declines, which gives 1.
  EXPECT_EQ(Sync_ToggleTimecode(nullptr), KVS_NOTCONFIGURED);
  EXPECT_EQ(Sync_QueryState(1, TRUE), 1);
  Sync_SetMidiEngine(&engine_);
  // External sync answers kind 1 without generate.
  EXPECT_EQ(Sync_QueryState(1, FALSE), 1);
  transport_.status |= 0x10000;
  EXPECT_EQ(Sync_QueryState(1, FALSE), 0);
  ReWireMode();
  EXPECT_EQ(Sync_ToggleTimecode(nullptr), 1);
  // The status bit is still set, but the mode overrides it.
  EXPECT_EQ(Sync_QueryState(1, FALSE), 1);
}

TEST_F(SyncControl, StoppingSwitchesTheClockOffBeforeTheTimecode) {
  ASSERT_EQ(Sync_ToggleTimecode(nullptr), S_OK);
  ASSERT_EQ(Sync_ToggleClock(nullptr), S_OK);
  // Drops the "TC" logged by the two toggles above.
  engine_.switches.clear();
  Sync_StopGenerators();
  EXPECT_EQ(engine_.switches, "ct");
  EXPECT_EQ(Sync_QueryState(1, TRUE), 1);
  EXPECT_EQ(Sync_QueryState(2, TRUE), 1);
  Sync_SetMidiEngine(nullptr);
  Sync_StopGenerators();  // without the MIDI engine there is nothing to stop
}

TEST_F(SyncControl, SettingsRecordComesFromThePreferences) {
  const char16_t name[] = u"MTC In";
  // The size includes the terminator: 7 units, 14 bytes.
  std::memcpy(g_kvPrefs.mtcInputDeviceName, name, sizeof name);
  g_kvPrefs.mtcInputSMPTEFormat = 3;
  // Times are in 100 ns units: 20000000 / 10000000 = 2 s, and 36000000000 / 10000000 = 3600 s.
  g_kvPrefs.mtcInputFrameOffSet = 20000000;  // 2 s
  g_kvPrefs.mtcInputOffset = 36000000000LL;  // one hour
  g_kvPrefs.mtcInputFreeWheelSlack = 2000000;
  g_kvPrefs.mtcInputChase = 1;
  g_kvPrefs.mtcInputUseAsMstClk = 1;
  g_kvPrefs.mtcInputQuarterFrameToLock = 8;
  g_kvPrefs.mtcInputQuarterFrameAdjust = -3;
  ASSERT_EQ(PlayCtl_ApplySyncSettings(), S_OK);
  ASSERT_TRUE(transport_.syncSet);
  // The bytes the transport receives, at the follower's layout.
  const unsigned char* b = transport_.syncRecord;
  // Copying the bytes out avoids alignment and aliasing trouble when reading from a byte buffer.
  auto dword = [&](size_t at) {
    DWORD v;
    std::memcpy(&v, b + at, 4);
    return v;
  };
  auto qword = [&](size_t at) {
    int64_t v;
    std::memcpy(&v, b + at, 8);
    return v;
  };
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(b + 8)), u"MTC In");
  EXPECT_EQ(b[528], 0xA0);  // the port's identity
  EXPECT_EQ(b[543], 0xAF);
  EXPECT_EQ(dword(544), 3u);                 // offset: kind
  // Times are split into fields after their kind: hours 4 bytes on (544 + 4), seconds 12 bytes on
  // (568 + 12).
  EXPECT_EQ(dword(548), 1u);                 // one hour
  EXPECT_EQ(dword(568), 3u);                 // pre-roll: kind
  EXPECT_EQ(dword(580), 2u);                 // two seconds
  EXPECT_EQ(dword(592), 3u);                 // kind
  EXPECT_EQ(dword(596), 0xFFFFFFFFu);        // free-wheel, its default
  // The frame offset preference feeds two fields, the pre-roll above and this time; the slack
  // preference becomes the drop-out time.
  EXPECT_EQ(qword(600), 20000000);           // free-wheel time
  EXPECT_EQ(qword(632), 2000000);            // drop-out time
  // A set flag is stored as all ones, so the preference's 1 cannot be copied as it stands.
  EXPECT_EQ(dword(664), 0xFFFFFFFFu);        // as master clock: both position flags
  EXPECT_EQ(dword(668), 0xFFFFFFFFu);
  EXPECT_EQ(dword(672), 0u);                 // not always listening
  EXPECT_EQ(dword(680), 0xFFFFFFFFu);        // chase: cue ahead
  EXPECT_EQ(dword(684), 0u);                 // a backward adjust is no look-ahead
  EXPECT_EQ(dword(688), 8u);                 // lock threshold
  EXPECT_EQ(transport_.syncIdentity[0], 0xA0);
  EXPECT_EQ(transport_.syncIdentity[15], 0xAF);
  EXPECT_EQ(engine_.applied, 1);
  // A device that is not found leaves the identity zero.
  g_kvPrefs.mtcInputDeviceName[0] = u'X';
  ASSERT_EQ(PlayCtl_ApplySyncSettings(), S_OK);
  EXPECT_EQ(transport_.syncIdentity[0], 0);
  EXPECT_EQ(b[528], 0);
}

// Through a real transport the preferences reach its time code follower.
TEST_F(SyncControl, PreferencesReachTheTransportsFollower) {
  IKVTransport* real = nullptr;
  ASSERT_EQ(KvAudio_CreateTransport(reinterpret_cast<void**>(&real)), S_OK);
  // The transport gets a callback that does nothing, since only its settings matter here.
  struct Quiet {
    static LONG CALLBACK Callback(IKVTransport*, DWORD, DWORD*, DWORD_PTR, void*, DWORD) { return 0; }
  };
  const KVTRANSPORTTIMING timing{0, {}};
  ASSERT_EQ(real->Init(&timing, 20, 0, 0, &Quiet::Callback, 0, nullptr), S_OK);
  controller_.transport = real;
  const char16_t name[] = u"MTC In";
  std::memcpy(g_kvPrefs.mtcInputDeviceName, name, sizeof name);
  g_kvPrefs.mtcInputSMPTEFormat = 3;
  g_kvPrefs.mtcInputFrameOffSet = 30000000;  // 3 s
  g_kvPrefs.mtcInputFreeWheelSlack = 4000000;
  g_kvPrefs.mtcInputQuarterFrameToLock = 6;
  g_kvPrefs.mtcInputAlwaysListen = 0;
  ASSERT_EQ(PlayCtl_ApplySyncSettings(), S_OK);
  KVEXTSYNCSETTINGS back{};
  GUID id{};
  // Reading through the declared structure checks the field layout that the previous test checks
  // by byte offset.
  ASSERT_EQ(real->GetExternalSyncSettings(&back, &id), S_OK);
  EXPECT_EQ(reinterpret_cast<const BYTE*>(&id)[0], 0xA0);
  EXPECT_EQ(back.kind, 3u);
  EXPECT_EQ(back.preRoll.seconds, 3);
  EXPECT_EQ(back.dropOutTime, 4000000);
  EXPECT_EQ(back.lockThreshold, 6u);
  // The controller gets the fake back before the real transport is released, so it never holds a
  // dead pointer.
  controller_.transport = &transport_;
  real->Terminate();
  real->Release();
}

TEST_F(SyncControl, MenuAndToolbarStateTable) {
  struct Row {
    DWORD state;      // controller bits
    bool rewire;
    DWORD status;     // transport status
    HRESULT canSync;  // trigger possible when S_OK
    bool timecodeOn;
    // menu: time code checked/enabled, trigger checked/enabled; toolbar words
    bool tcChecked, tcEnabled, trigChecked, trigEnabled;
    // In the toolbar words 0x04 is enabled and 0x01 checked, so 0x05 is both. They can differ from
    // the menu: while playing, the time code button keeps 0x04 although its menu item is disabled.
    DWORD tcButton, trigButton;
  } rows[] = {
      {0, false, 0, S_OK, false, false, true, false, true, 0x04, 0x04},
      {0, false, 0x10000, S_OK, true, true, true, true, true, 0x05, 0x05},
      {0, false, 0x10000, KVS_NOTCONFIGURED, false, false, true, false, true, 0x04, 0x04},
      {kPlayCtlPlaying, false, 0, S_OK, true, true, false, false, false, 0x05, 0x00},
      {kPlayCtlPlaying, false, 0x10000, S_OK, false, false, false, true, false, 0x04, 0x01},
      {kPlayCtlPlaying, false, 0x50000, S_OK, false, false, false, true, true, 0x04, 0x05},
      {kPlayCtlPlaying, false, 0x50000, KVS_NOTCONFIGURED, false, false, false, false, false, 0x04, 0x00},
      {kPlayCtlRecording, false, 0, S_OK, true, true, false, false, false, 0x01, 0x00},
      // Device mode greys and unchecks all three, whatever the transport says.
      {0, true, 0x50000, S_OK, true, false, false, false, false, 0x00, 0x00},
      {0, true, 0x10000, S_OK, false, false, false, false, false, 0x00, 0x00},
  };
  int i = 0;
  for (const Row& r : rows) {
    controller_.state = r.state;
    transport_.status = r.status;
    transport_.canEnable = r.canSync;
    // The engine's state is inverted: 0 means the generator is on.
    engine_.timecodeState = r.timecodeOn ? 0 : 1;
    if (r.rewire) ReWireMode();
    tKVSYNCSTATES s;
    Sync_ComputeStates(&s);
    EXPECT_EQ(s.timecodeChecked != 0, r.tcChecked) << i;
    EXPECT_EQ(s.timecodeEnabled != 0, r.tcEnabled) << i;
    // The table has no clock column because the clock item must be enabled exactly when the time
    // code item is.
    EXPECT_EQ(s.clockEnabled, s.timecodeEnabled) << i;
    EXPECT_EQ(s.triggerChecked != 0, r.trigChecked) << i;
    EXPECT_EQ(s.triggerEnabled != 0, r.trigEnabled) << i;
    EXPECT_EQ(s.timecodeButton, r.tcButton) << i;
    EXPECT_EQ(s.triggerButton, r.trigButton) << i;
    if (r.rewire) {
      // The mode is undone within the row, so the next one starts without a host and can create
      // its own.
      EngineHost_Destroy();
      ReWire_Reset();
    }
    ++i;
  }
  controller_.state = 0;
}

}  // namespace
