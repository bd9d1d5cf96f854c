// The track defaults dialog driven by control id: the boxes it starts with
// for audio and MIDI tracks, "Restore original defaults" greying the others,
// and the settings its OK writes.
#include "project/trackdefaults.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "platform/com/guid.h"
#include "platform/window/dialog.h"
#include "platform/window/hooks.h"
#include "platform/window/message.h"
#include "platform/window/wnd.h"
#include "project/projprefs.h"
#include "project/tracklist.h"
#include "shell/trackdefaults_dlg.h"
#include "tests/tarn/project/project_fixture.h"
#include "tests/tarn/tracks/fxfake.h"

namespace {

// Opens the track defaults dialog for real and plays a script into it from a window message hook.
// Run publishes a DefaultsScript through g_defaultsScript and starts the dialog; when the dialog
// is shown, the hook records the box states, clicks the listed boxes, records the states again and
// posts the closing command. The tests then compare the recorded states, the dialog's result and
// the preferences. SetUp and TearDown both reset the stored defaults, so one test's choice does
// not decide what the next one starts with.
struct DefaultsScript {
  explicit DefaultsScript(std::vector<WORD> c, WORD e = IDOK) : clicks(std::move(c)), end(e) {}
  std::vector<WORD> clicks;  // boxes clicked once the dialog shows, in order
  WORD end;
  // Seen when the dialog showed, and after the clicks: checked, enabled.
  std::map<WORD, std::pair<bool, bool>> shown, clicked;
  // Makes the script run once: the hook sets it before clicking, so messages caused by the clicks
  // cannot start it again.
  bool ran = false;
};
DefaultsScript* g_defaultsScript = nullptr;
HHOOK g_defaultsHook = nullptr;

// Each value is a pair of checked and enabled, the form in which kOnEnabled, kOffEnabled and
// kOffGrey are written.
std::map<WORD, std::pair<bool, bool>> DefaultsTest_States(HWND dialog) {
  std::map<WORD, std::pair<bool, bool>> states;
  for (WORD id : {KVTRACKDEFAULTS_VOLUME, KVTRACKDEFAULTS_PANTYPE, KVTRACKDEFAULTS_HEIGHT, KVTRACKDEFAULTS_FX,
                  KVTRACKDEFAULTS_MIDIEDITORS, KVTRACKDEFAULTS_RESTORE})
    states[id] = {IsDlgButtonChecked(dialog, id) == BST_CHECKED, IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE};
  return states;
}

// WH_CALLWNDPROC sees messages sent to other windows too. A nonzero wParam means the window is
// being shown, not hidden, and owning the restore box tells the dialog from everything else.
LRESULT CALLBACK DefaultsTest_Hook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
  DefaultsScript* s = g_defaultsScript;
  if (code == HC_ACTION && s && !s->ran && m->message == WM_SHOWWINDOW && m->wParam &&
      GetDlgItem(m->hwnd, KVTRACKDEFAULTS_RESTORE)) {
    s->ran = true;
    s->shown = DefaultsTest_States(m->hwnd);
    // Sent, not posted: each click is fully handled before the next one and before the second
    // snapshot is taken.
    for (WORD id : s->clicks) SendMessageW(GetDlgItem(m->hwnd, id), BM_CLICK, 0, 0);
    s->clicked = DefaultsTest_States(m->hwnd);
    // Posted, because the dialog is still in the middle of being shown; its message loop takes the
    // command up afterwards.
    PostMessageW(m->hwnd, WM_COMMAND, MAKEWPARAM(s->end, BN_CLICKED), 0);
  }
  return CallNextHookEx(g_defaultsHook, code, wParam, lParam);
}

class TrackDefaultsTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    Project_ResetTrackDefaults();
    g_defaultsHook = SetWindowsHookExW(WH_CALLWNDPROC, DefaultsTest_Hook, nullptr, 0);
    ASSERT_NE(g_defaultsHook, nullptr);
  }
  void TearDown() override {
    UnhookWindowsHookEx(g_defaultsHook);
    g_defaultsHook = nullptr;
    g_defaultsScript = nullptr;
    Project_ResetTrackDefaults();
    ProjectTest::TearDown();
  }
  // Blocks until the dialog ends. The check on ran matters because looking up an absent id in the
  // state maps yields {false, false}, which equals kOffGrey and would pass for a greyed box.
  INT_PTR Run(tKVTRACK* t, DefaultsScript* script) {
    g_defaultsScript = script;
    const INT_PTR result = Project_SetTrackDefaults(nullptr, t);
    EXPECT_TRUE(script->ran);
    return result;
  }
  tKVTRACK* AudioTrack() {
    tKVTRACK* t = nullptr;
    EXPECT_EQ(Project_CreateTrackAt(&t, project, KVSTREAM_AUDIO, -1, u"Audio"), S_OK);
    return t;
  }
  static std::u16string Text(int id) {
    WCHAR text[64] = {};
    // A GUID in braces takes 38 characters and a terminator, so 64 is enough.
    ProjPrefs_GetString(id, text, 64);
    return text;
  }
};

constexpr std::pair<bool, bool> kOnEnabled{true, true}, kOffEnabled{false, true}, kOffGrey{false, false};
constexpr const char16_t* kEmptyId = u"{00000000-0000-0000-0000-000000000000}";

TEST_F(TrackDefaultsTest, AudioTrackTakesTheChosenProperties) {
  tKVTRACK* t = AudioTrack();
  const CLSID fx{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
  fxfake::Register(fx);
  ASSERT_EQ(Track_AddFxByClsid(project, t, fx), S_OK);
  t->mixer.volume = 0.25f;
  t->mixer.panType = 3;
  t->height = 77;
  const double volumeBefore = ProjPrefs_GetDouble(kPrefDefaultTrackVolume);
  // Each click flips the starting state: FX goes from off to on, volume from on to off. Pan type,
  // height and FX are therefore the three chosen when OK arrives.
  DefaultsScript script({KVTRACKDEFAULTS_FX, KVTRACKDEFAULTS_VOLUME});
  EXPECT_EQ(Run(t, &script), IDOK);
  EXPECT_EQ(script.shown[KVTRACKDEFAULTS_VOLUME], kOnEnabled);
  EXPECT_EQ(script.shown[KVTRACKDEFAULTS_PANTYPE], kOnEnabled);
  EXPECT_EQ(script.shown[KVTRACKDEFAULTS_HEIGHT], kOnEnabled);
  EXPECT_EQ(script.shown[KVTRACKDEFAULTS_FX], kOffEnabled);
  EXPECT_EQ(script.shown[KVTRACKDEFAULTS_MIDIEDITORS], kOffGrey);
  EXPECT_EQ(ProjPrefs_GetDouble(kPrefDefaultTrackVolume), volumeBefore);  // unchecked
  EXPECT_EQ(ProjPrefs_GetDword(kPrefDefaultTrackPanType), 3u);
  EXPECT_EQ(ProjPrefs_GetDword(kPrefDefaultTrackHeight), 77u);
  WCHAR expected[KVTRACKDEFAULTS_GUIDCHARS];
  // StringFromGUID2 counts the terminator in its result, so this also pins the buffer constant to
  // the exact length of the text.
  ASSERT_EQ(StringFromGUID2(fx, expected, KVTRACKDEFAULTS_GUIDCHARS), KVTRACKDEFAULTS_GUIDCHARS);
  EXPECT_EQ(Text(kPrefInsertEffect1), std::u16string(expected));
  // The track has one effect, so the other three slots must hold the empty id. Adding i works
  // because the four preference ids are consecutive.
  for (int i = 1; i < 4; ++i) EXPECT_EQ(Text(kPrefInsertEffect1 + i), kEmptyId) << i;
  EXPECT_EQ(Project_GetTrackDefaults().choice,
            KVTRACKDEFAULTS_CHOSE_PANTYPE | KVTRACKDEFAULTS_CHOSE_HEIGHT | KVTRACKDEFAULTS_CHOSE_FX);

  // The stored choice is where the next run starts.
  DefaultsScript again({}, IDCANCEL);
  EXPECT_EQ(Run(t, &again), IDCANCEL);
  EXPECT_EQ(again.shown[KVTRACKDEFAULTS_VOLUME], kOffEnabled);
  // The FX bit is in the stored choice, yet its box starts unchecked again; volume is unchecked
  // because the last OK left it out.
  EXPECT_EQ(again.shown[KVTRACKDEFAULTS_FX], kOffEnabled);
}

TEST_F(TrackDefaultsTest, RestoreGreysTheOthersAndBringsTheFactoryDefaults) {
  tKVTRACK* t = AudioTrack();
  ProjPrefs_SetDword(kPrefDefaultTrackHeight, 99);
  ProjPrefs_SetString(kPrefInsertEffect1 + 2, u"{11223344-5566-7788-0102-030405060708}");
  DefaultsScript toggled({KVTRACKDEFAULTS_RESTORE}, IDCANCEL);
  EXPECT_EQ(Run(t, &toggled), IDCANCEL);
  for (WORD id : {KVTRACKDEFAULTS_VOLUME, KVTRACKDEFAULTS_PANTYPE, KVTRACKDEFAULTS_HEIGHT, KVTRACKDEFAULTS_FX})
    EXPECT_FALSE(toggled.clicked[id].second) << id;
  EXPECT_EQ(ProjPrefs_GetDword(kPrefDefaultTrackHeight), 99u) << "Cancel writes nothing";
  // The second click takes the restore box back to unchecked, which must enable the other boxes
  // again.
  DefaultsScript back({KVTRACKDEFAULTS_RESTORE, KVTRACKDEFAULTS_RESTORE}, IDCANCEL);
  Run(t, &back);
  for (WORD id : {KVTRACKDEFAULTS_VOLUME, KVTRACKDEFAULTS_PANTYPE, KVTRACKDEFAULTS_HEIGHT, KVTRACKDEFAULTS_FX})
    EXPECT_TRUE(back.clicked[id].second) << id;

  DefaultsScript restore({KVTRACKDEFAULTS_RESTORE});
  EXPECT_EQ(Run(t, &restore), IDOK);
  EXPECT_EQ(Text(kPrefInsertEffect1), u"{8cb69a0a-10e8-11d2-9b89-00104b8d13c2}");
  for (int i = 1; i < 4; ++i) EXPECT_EQ(Text(kPrefInsertEffect1 + i), kEmptyId) << i;
  EXPECT_EQ(Project_GetTrackDefaults().choice & KVTRACKDEFAULTS_CHOSE_RESTORE, 0u);
  const DWORD restored = ProjPrefs_GetDword(kPrefDefaultTrackHeight);
  // The factory height is not spelled out here: the restored value is read first, then the
  // preferences are reset and the same preference gives the value to compare with. The check
  // against 99 shows that the height really moved.
  ProjPrefs_Reset();
  EXPECT_EQ(restored, ProjPrefs_GetDword(kPrefDefaultTrackHeight));
  EXPECT_NE(restored, 99u);
}

TEST_F(TrackDefaultsTest, MidiTrackOffersHeightAndEditorsOnly) {
  tKVTRACK* t = AudioTrack();
  t->streamKind = KVSTREAM_MIDI;  // the dialog asks only the kind
  DefaultsScript script({KVTRACKDEFAULTS_MIDIEDITORS, KVTRACKDEFAULTS_RESTORE});
  EXPECT_EQ(Run(t, &script), IDOK);
  EXPECT_EQ(script.shown[KVTRACKDEFAULTS_VOLUME], kOffGrey);
  EXPECT_EQ(script.shown[KVTRACKDEFAULTS_PANTYPE], kOffGrey);
  EXPECT_EQ(script.shown[KVTRACKDEFAULTS_FX], kOffGrey);
  EXPECT_EQ(script.shown[KVTRACKDEFAULTS_HEIGHT], kOnEnabled);
  EXPECT_EQ(script.shown[KVTRACKDEFAULTS_MIDIEDITORS], kOffEnabled);
  // Restore does not grey anything on a MIDI track; it brings the MIDI
  // plug-in defaults.
  EXPECT_TRUE(script.clicked[KVTRACKDEFAULTS_HEIGHT].second);
  const auto& d = Project_GetTrackDefaults();
  // The comparison is case-sensitive, so the lower-case letter in the id's third group is part of
  // what is checked.
  EXPECT_EQ(std::u16string(d.midiPlugIns[0]), u"{1E63636E-D32C-494a-B655-3A756856BAF4}");
  EXPECT_EQ(std::u16string(d.midiPlugIns[3]), kEmptyId);
  t->streamKind = KVSTREAM_AUDIO;
}

}  // namespace
