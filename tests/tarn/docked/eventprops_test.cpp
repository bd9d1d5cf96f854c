// The Event Properties window over a real project with an undo journal: the
// values each kind of track shows, the edits as undo steps (a spinner held
// on one event is one step; a typed value, another event or another kind of
// edit begins a new one), and the docked window on a headless frame
// following the main view's selection.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "docked/eventprops/eventprops.h"
#include "platform/unicode.h"
#include "platform/window/dialog.h"
#include "prefs/prefs.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "shell/appstate.h"
#include "tarnk/controls/spinner.h"
#include "tarnk/controls/valuecontrol.h"
#include "tests/platform/gdi/gdi_support.h"
#include "tests/support/test_env.h"
#include "tests/tarn/shell/shell_support.h"
#include "tracks/event.h"
#include "tracks/media.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "trackview/eventarea.h"
#include "trackview/trackview.h"

namespace {

constexpr LONGLONG kEpSecond = 10'000'000;

struct EventPropsTest : ::testing::Test {
  tarn_test::TempDir dir;
  tKVPROJECT* project = nullptr;
  tKVPROJECT* previous = nullptr;
  tKVTRACK* audio = nullptr;
  tKVTRACK* midi = nullptr;
  tKVMEDIA* media = nullptr;
  tKVEVENT* a1 = nullptr;
  tKVEVENT* a2 = nullptr;
  tKVEVENT* m1 = nullptr;
  tKVTRACKVIEW view{};
  BOOL reverseBefore = TRUE, autoHideBefore = FALSE;

  void SetUp() override {
    ProjPrefs_Reset();
    reverseBefore = g_kvPrefs.allowEventReverse;
    autoHideBefore = g_kvPrefs.autoHideEventProperties;
    g_kvPrefs.allowEventReverse = TRUE;
    g_kvPrefs.autoHideEventProperties = FALSE;
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    previous = Project_GetCurrent();
    Project_SetCurrentRecord(project);
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    ASSERT_EQ(Project_AddTrackAt(&audio, project, KVSTREAM_AUDIO, -1, u"Voice"), S_OK);
    audio->type = KVTRACKTYPE_ONESHOT;
    // Ten seconds at 48 kHz.
    ASSERT_EQ(Media_Create(nullptr, &media), S_OK);
    media->flags &= ~KVMEDIA_OFFLINE;
    tKVMEDIASTREAM* s = nullptr;
    ASSERT_EQ(Media_AddStream(media, KVMEDIASTREAM_AUDIO, &s), S_OK);
    auto* f = reinterpret_cast<WAVEFORMATEX*>(s->format);
    f->wFormatTag = WAVE_FORMAT_PCM;
    f->nChannels = 1;
    f->nSamplesPerSec = 48000;
    f->wBitsPerSample = 16;
    f->nBlockAlign = 2;
    f->nAvgBytesPerSec = 96000;
    s->length = 10 * kEpSecond;
    audio->media = media;
    audio->mediaLength = 10 * kEpSecond;
    ASSERT_EQ(Event_CreateSimple(&a1, project, audio, 0, kEpSecond), S_OK);
    ASSERT_EQ(Event_CreateSimple(&a2, project, audio, 4 * kEpSecond, kEpSecond), S_OK);
    ASSERT_EQ(Project_AddTrackAt(&midi, project, KVSTREAM_MIDI, -1, u"Keys"), S_OK);
    ASSERT_EQ(Event_CreateSimple(&m1, project, midi, 0, 24576), S_OK);
    TrackView_InitData(&view, nullptr);
    view.project = project;
    TrackView_SetMain(&view);
    EventProps_EndHold();
    Undo_PageRefreshGuard() = FALSE;
  }
  void TearDown() override {
    TrackView_SetMain(nullptr);
    EventProps_EndHold();
    audio->media = nullptr;
    Media_Destroy(media);
    Project_SetCurrentRecord(previous);
    Project_Destroy(project, 0);
    g_kvPrefs.allowEventReverse = reverseBefore;
    g_kvPrefs.autoHideEventProperties = autoHideBefore;
    ProjPrefs_Reset();
  }
  DWORD Steps() { return UndoFile_GetStepCount(&Project_GetUndoManager(project)->undo); }
  HRESULT Undo() {
    tKVUNDOJOURNAL* j = Project_GetUndoManager(project);
    return UndoJournal_MoveStep(j, &j->undo, &j->redo, nullptr);
  }
  HRESULT Redo() {
    tKVUNDOJOURNAL* j = Project_GetUndoManager(project);
    return UndoJournal_MoveStep(j, &j->redo, &j->undo, nullptr);
  }
  void Select(std::initializer_list<tKVEVENT*> events) {
    TrackView_DeselectAllEvents(&view);
    for (tKVEVENT* e : events) TrackView_SelectEvent(&view, e);
  }
};

TEST_F(EventPropsTest, EachKindOfTrackShowsItsOwnUnitsAndRows) {
  Event_SetSourceOffset(a1, kEpSecond / 2);
  Event_SetPitch(a1, 1.5f);
  tKVEVENTPROPSVALUES v;
  EventProps_ReadValues(a1, &v);
  EXPECT_FALSE(v.midi);
  EXPECT_EQ(v.offset, 24000) << "half a second at 48 kHz";
  EXPECT_EQ(v.offsetMax, 480000);
  EXPECT_EQ(v.pitch, 1500);
  EXPECT_EQ(v.pitchMin, -24000);
  EXPECT_TRUE(v.speedShown && v.pitchEnabled && v.offsetEnabled && v.reverseAllowed && v.quickFade);

  // MIDI: ticks, whole semitones, no speed, no reversal.
  m1->mediaOffset = 960;
  Event_SetPitch(m1, 3.0f);
  EventProps_ReadValues(m1, &v);
  EXPECT_TRUE(v.midi);
  EXPECT_EQ(v.offset, 960);
  EXPECT_EQ(v.pitch, 3);
  EXPECT_EQ(v.pitchMax, 24);
  EXPECT_FALSE(v.speedShown);
  EXPECT_FALSE(v.reverseAllowed);

  // A Meterloomed track keeps its pitch row only when it keeps pitch; a
  // track without its audio stream counts at 44.1 kHz; offline media lock
  // the offset.
  audio->type = KVTRACKTYPE_METERLOOMED;
  EventProps_ReadValues(a1, &v);
  EXPECT_FALSE(v.pitchEnabled);
  EXPECT_FALSE(v.speedShown);
  audio->flags |= KVTRACKF_KEEPPITCH;
  EventProps_ReadValues(a1, &v);
  EXPECT_TRUE(v.pitchEnabled);
  audio->type = KVTRACKTYPE_ONESHOT;
  audio->media = nullptr;
  EXPECT_EQ(EventProps_SampleRate(audio), 44100u);
  EventProps_ReadValues(a1, &v);
  EXPECT_FALSE(v.offsetEnabled);
  audio->media = media;
  media->flags |= KVMEDIA_OFFLINE;
  EventProps_ReadValues(a1, &v);
  EXPECT_FALSE(v.offsetEnabled);
  EXPECT_EQ(EventProps_SetStartOffset(a1, 100), S_FALSE);
  media->flags &= ~KVMEDIA_OFFLINE;
  g_kvPrefs.allowEventReverse = FALSE;
  EventProps_ReadValues(a1, &v);
  EXPECT_FALSE(v.reverseAllowed);
  EXPECT_EQ(EventProps_SetReverse(a1, TRUE), S_FALSE);
}

TEST_F(EventPropsTest, SpeedAndOffsetAreClampedAndConverted) {
  struct Case {
    LONG typed;
    float rate;
  } const cases[] = {{-80000, 0.25f}, {0, 1.0f}, {50000, 1.5f}, {300000, 4.0f}, {900000, 4.0f}, {1, 1.00001f}};
  for (const Case& c : cases) {
    EventProps_SetSpeed(a1, c.typed);
    EXPECT_FLOAT_EQ(a1->rate, c.rate) << c.typed;
  }
  tKVEVENTPROPSVALUES v;
  EventProps_SetSpeed(a1, -80000);
  EventProps_ReadValues(a1, &v);
  EXPECT_EQ(v.speed, -75000) << "-80 % shows as -75 %";

  EXPECT_EQ(EventProps_SetStartOffset(a1, 48000), S_OK);
  EXPECT_EQ(Event_GetSourceOffset(a1), kEpSecond);
  EXPECT_EQ(EventProps_SetStartOffset(a1, 9'999'999), S_OK);
  EXPECT_EQ(Event_GetSourceOffset(a1), 10 * kEpSecond) << "clamped to the media's length";
  // MIDI pitch is whole semitones.
  EXPECT_EQ(EventProps_SetPitch(m1, 5), S_OK);
  EXPECT_FLOAT_EQ(m1->pitch, 5.0f);
}

TEST_F(EventPropsTest, AHeldSpinnerIsOneStepOnlyOnOneEventAndOneKind) {
  // Clicks without a hold: one step each.
  EXPECT_EQ(EventProps_SetPitch(a1, 1000), S_OK);
  EXPECT_EQ(EventProps_SetPitch(a1, 2000), S_OK);
  EXPECT_EQ(Steps(), 2u);
  // A hold passing five positions: one step; the same value again none.
  EventProps_BeginHold();
  for (LONG p = 3000; p <= 7000; p += 1000) EXPECT_EQ(EventProps_SetPitch(a1, p), S_OK);
  EXPECT_EQ(EventProps_SetPitch(a1, 7000), S_FALSE);
  EventProps_EndHold();
  EXPECT_EQ(Steps(), 3u);
  EXPECT_FLOAT_EQ(a1->pitch, 7.0f);
  // One hold that moves to another event, or another kind of edit of the
  // same type, begins anew.
  EventProps_BeginHold();
  EventProps_SetPitch(a1, 8000);
  EventProps_SetPitch(a2, 1000);
  EventProps_SetPitch(a1, 9000);
  EventProps_EndHold();
  EXPECT_EQ(Steps(), 6u);
  EventProps_BeginHold();
  EventProps_SetSpeed(a1, 10000);
  EventProps_SetSpeed(a1, 20000);
  EventProps_SetStartOffset(a1, 10);
  EventProps_SetStartOffset(a1, 20);
  EventProps_EndHold();
  EXPECT_EQ(Steps(), 8u);

  // Undo takes the held run back whole, Redo brings it again.
  EventProps_BeginHold();
  for (LONG p = 10000; p <= 12000; p += 1000) EventProps_SetPitch(a2, p);
  EventProps_EndHold();
  ASSERT_EQ(Steps(), 9u);
  ASSERT_EQ(Undo(), S_OK);
  EXPECT_FLOAT_EQ(a2->pitch, 1.0f);
  ASSERT_EQ(Redo(), S_OK);
  EXPECT_FLOAT_EQ(a2->pitch, 12.0f);
}

TEST_F(EventPropsTest, ChecksAreStepsOfTheirOwnThatUndoWhole) {
  EXPECT_EQ(EventProps_SetQuickFade(a1, TRUE), S_FALSE) << "already on";
  EXPECT_EQ(EventProps_SetQuickFade(a1, FALSE), S_OK);
  EXPECT_TRUE(a1->flags & KVEVENTF_NOEDGEFADES);
  EXPECT_EQ(EventProps_SetReverse(a1, TRUE), S_OK);
  EXPECT_TRUE(a1->flags & KVEVENTF_REVERSED);
  EXPECT_EQ(Steps(), 2u);
  DWORD type = 0;
  ASSERT_EQ(Undo_GetCurrentStep(project, &type), S_OK);
  EXPECT_EQ(type, KVEVENTPROPS_UNDO_FLAGS);
  ASSERT_EQ(Undo(), S_OK);
  EXPECT_FALSE(a1->flags & KVEVENTF_REVERSED);
  ASSERT_EQ(Undo(), S_OK);
  EXPECT_FALSE(a1->flags & KVEVENTF_NOEDGEFADES);
  EXPECT_EQ(EventProps_SetReverse(m1, TRUE), S_FALSE) << "MIDI events are never reversed";
}

// The window on a headless frame.
struct EventPropsWindowTest : EventPropsTest {
  std::unique_ptr<shell_test::ShellFixture> shell;
  static void SetUpTestSuite() { SpinnerInitialize(GetModuleHandleW(nullptr), KVSPINNER_CLASS); }
  HKVLANG lang = nullptr;
  void SetUp() override {
    EventPropsTest::SetUp();
    shell = std::make_unique<shell_test::ShellFixture>();
    view.frame = shell->frame();
    // The frame made its own main view: this one stands in for it.
    TrackView_SetMain(&view);
    // The dialog comes from this program's resources.
    ASSERT_EQ(KvLang_Open(&lang, GetModuleHandleW(nullptr), 0, 0), S_OK);
    App_State().lang = lang;
  }
  void TearDown() override {
    EventProps_ShowOrToggle(TRUE);
    App_State().lang = nullptr;
    if (lang) KvLang_Close(lang);
    shell.reset();
    EventPropsTest::TearDown();
  }
  std::u16string Text(int id) {
    WCHAR text[64] = {};
    GetDlgItemTextW(EventProps_Dialog(), id, text, 64);
    return text;
  }
  void Scroll(int spin, WORD code) {
    HWND dialog = EventProps_Dialog();
    SendMessageW(dialog, WM_VSCROLL, MAKEWPARAM(code, 0), reinterpret_cast<LPARAM>(GetDlgItem(dialog, spin)));
  }
  bool Shown(int id) { return IsWindowVisible(GetDlgItem(EventProps_Dialog(), id)) != FALSE; }
  // The window as painted at a size, header, dialog and message included.
  void ExpectLooks(const char* golden) {
    HWND window = EventProps_Window();
    ASSERT_NE(window, nullptr);
    ShowWindow(shell->frameWindow(), SW_SHOWNA);
    SetWindowPos(window, nullptr, 0, 0, kEpShotWidth, kEpShotHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RECT client{};
    GetClientRect(window, &client);
    gdi_test::MemCanvas c(client.right, client.bottom);
    HDC dc = GetDC(window);
    BitBlt(c.dc, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    ReleaseDC(window, dc);
    gdi_test::ExpectGolden(golden, c);
  }
  static constexpr int kEpShotWidth = 300, kEpShotHeight = 240;
};

TEST_F(EventPropsWindowTest, FollowsTheSelectionAndShowsTheRowsOfItsEvent) {
  Select({a1, a2});
  ASSERT_TRUE(EventProps_ShowOrToggle(FALSE));
  ASSERT_NE(EventProps_Dialog(), nullptr) << "the dialog exists even when the window opens on no single event";
  EXPECT_EQ(EventProps_Event(), nullptr);
  EXPECT_TRUE(EventProps_SeveralSelected());
  EXPECT_FALSE(IsWindowVisible(EventProps_Dialog()));

  Select({a1});
  EventProps_OnUpdate(0, 8);
  EXPECT_EQ(EventProps_Event(), a1);
  EXPECT_TRUE(IsWindowVisible(EventProps_Dialog()));
  EXPECT_EQ(Text(KVEVENTPROPS_OFFSETLABEL), u"&Start offset (samples):");
  EXPECT_EQ(Text(KVEVENTPROPS_SPEED), u"0.000");
  EXPECT_TRUE(Shown(KVEVENTPROPS_SPEED) && Shown(KVEVENTPROPS_QUICKFADE) && Shown(KVEVENTPROPS_REVERSE));
  EXPECT_EQ(IsDlgButtonChecked(EventProps_Dialog(), KVEVENTPROPS_QUICKFADE), BST_CHECKED);

  // A MIDI event: ticks, whole semitones, no boxes, no speed.
  Select({m1});
  EventProps_OnUpdate(0, 8);
  EXPECT_EQ(EventProps_Event(), m1);
  EXPECT_EQ(Text(KVEVENTPROPS_OFFSETLABEL), u"&Start offset (ticks):");
  EXPECT_EQ(Text(KVEVENTPROPS_PITCH), u"0");
  EXPECT_FALSE(Shown(KVEVENTPROPS_QUICKFADE) || Shown(KVEVENTPROPS_REVERSE) || Shown(KVEVENTPROPS_SPEED));

  // An update without a bit it follows changes nothing.
  Select({a2});
  EventProps_OnUpdate(0x40000000, 0x10);
  EXPECT_EQ(EventProps_Event(), m1);
  EventProps_OnSelectionChanged(FALSE);
  EXPECT_EQ(EventProps_Event(), a2);

  // Auto-hide closes the window once no single event is selected.
  g_kvPrefs.autoHideEventProperties = TRUE;
  Select({});
  EventProps_OnUpdate(4, 0);
  EXPECT_EQ(EventProps_Window(), nullptr);
  EXPECT_EQ(shell->frame()->eventProps, nullptr);
}

TEST_F(EventPropsWindowTest, SpinnerHoldsAndTypedValuesReachTheEvent) {
  Select({a1});
  ASSERT_TRUE(EventProps_ShowOrToggle(FALSE));
  ASSERT_EQ(EventProps_Event(), a1);
  // Press, three steps up while the arrow holds the mouse, release: one
  // step, 3 semitones.
  HWND pitchSpin = GetDlgItem(EventProps_Dialog(), KVEVENTPROPS_PITCHSPIN);
  Scroll(KVEVENTPROPS_PITCHSPIN, KVSB_BEGIN);
  SetCapture(pitchSpin);
  for (int i = 0; i < 3; ++i) Scroll(KVEVENTPROPS_PITCHSPIN, SB_LINEUP);
  ReleaseCapture();
  Scroll(KVEVENTPROPS_PITCHSPIN, SB_ENDSCROLL);
  EXPECT_FLOAT_EQ(a1->pitch, 3.0f);
  EXPECT_EQ(Text(KVEVENTPROPS_PITCH), u"3.000");
  EXPECT_EQ(Steps(), 1u);
  // A step without the mouse held (a key, the wheel) is a step of its own.
  Scroll(KVEVENTPROPS_PITCHSPIN, SB_LINEUP);
  EXPECT_EQ(Steps(), 2u);

  // -80 typed into the speed: -75 written back, rate 0.25.
  SetDlgItemTextW(EventProps_Dialog(), KVEVENTPROPS_SPEED, u"-80");
  Scroll(KVEVENTPROPS_SPEEDSPIN, SB_ENDSCROLL);
  EXPECT_FLOAT_EQ(a1->rate, 0.25f);
  EXPECT_EQ(Text(KVEVENTPROPS_SPEED), u"-75.000");
  EXPECT_EQ(Steps(), 3u);
  // Text that is no number keeps the value.
  SetDlgItemTextW(EventProps_Dialog(), KVEVENTPROPS_SPEED, u"fast");
  Scroll(KVEVENTPROPS_SPEEDSPIN, SB_ENDSCROLL);
  EXPECT_FLOAT_EQ(a1->rate, 0.25f);
  EXPECT_EQ(Text(KVEVENTPROPS_SPEED), u"-75.000");
  EXPECT_EQ(Steps(), 3u);

  // The Reverse box.
  CheckDlgButton(EventProps_Dialog(), KVEVENTPROPS_REVERSE, BST_CHECKED);
  SendMessageW(EventProps_Dialog(), WM_COMMAND, MAKEWPARAM(KVEVENTPROPS_REVERSE, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(EventProps_Dialog(), KVEVENTPROPS_REVERSE)));
  EXPECT_TRUE(a1->flags & KVEVENTF_REVERSED);
  EXPECT_EQ(Steps(), 4u);
  // An undo shows its value again at the next update.
  ASSERT_EQ(Undo(), S_OK);
  ASSERT_EQ(Undo(), S_OK);
  EventProps_OnUpdate(0x20, 0);
  EXPECT_EQ(Text(KVEVENTPROPS_SPEED), u"25.992") << "the speed the four semitones gave the one-shot";
  EXPECT_EQ(IsDlgButtonChecked(EventProps_Dialog(), KVEVENTPROPS_REVERSE), BST_UNCHECKED);
}

// The window as it shows one audio event (its rows: offset, pitch, speed,
// the boxes) and, with two selected, the message in place of the rows.
TEST_F(EventPropsWindowTest, TheWindowLooksLikeItsGoldenWithOneEventAndWithSeveral) {
  Select({a1});
  ASSERT_TRUE(EventProps_ShowOrToggle(FALSE));
  ASSERT_EQ(EventProps_Event(), a1);
  ExpectLooks("eventprops_one");
  Select({a1, a2});
  EventProps_OnUpdate(0, 8);
  ASSERT_TRUE(EventProps_SeveralSelected());
  EXPECT_FALSE(IsWindowVisible(EventProps_Dialog()));
  ExpectLooks("eventprops_several");
}

}  // namespace
