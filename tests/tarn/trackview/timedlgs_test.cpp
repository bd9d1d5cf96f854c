// The time dialogs: their values (beats and tempo clamps, the Fit to Time
// factor and its refusals) and the dialogs themselves run through a scripted
// modal loop over a real project with an undo journal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>
#include <string>

#include "host/services.h"
#include "platform/window/combobox.h"
#include "platform/window/dialog.h"
#include "platform/window/message.h"
#include "platform/window/scrollbar.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "project/project.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "tests/support/test_env.h"
#include "prefs/prefs.h"
#include "tarnk/core/errors/kvresult.h"
#include "tracks/keytext.h"
#include "tracks/marker.h"
#include "tracks/tempomap.h"
#include "tarnk/core/text/format.h"
#include "trackview/cmdmarkerdlg.h"
#include "trackview/cmdtemplates.h"
#include "trackview/tempobar.h"
#include "trackview/timedlg_commands.h"
#include "trackview/timedlgs.h"
#include "trackview/trackview.h"

namespace {

// Checks the dialogs' arithmetic by direct calls, then the dialogs and the commands that open
// them. For the latter, TimeDlgTest replaces host services so that running a modal window calls
// g_tdScript on the live dialog and answers with g_tdEnded. A script fills controls and sends
// button commands as a user would, and the test then looks at the tempo map, the markers, the
// returned values and the number of undo steps. The g_td globals are shared by the tests and reset
// in SetUp; a script stays in place until it is replaced, so it also serves later runs in the same
// test.
constexpr LONGLONG kTdQuarter = KVTEMPO_TICKSPERQUARTER;
constexpr LONGLONG kTdMeasure = 4 * kTdQuarter;
// Lengths in time count in units of 100 nanoseconds.
constexpr LONGLONG kTdSecond = 10'000'000;

TEST(TimeDlgValuesTest, BeatsAndTypedTemposAreClampedNotRefused) {
  struct BeatsCase {
    LONG in, out;
  } const beats[] = {{0, 1}, {-5, 1}, {1, 1}, {7, 7}, {99, 99}, {150, 99}};
  for (const BeatsCase& c : beats) EXPECT_EQ(TimeDlg_ClampBeats(c.in), c.out) << c.in;
  // A tempo is held as microseconds per quarter note, 60,000,000 / BPM rounded to nearest, so a
  // faster tempo is a smaller number. 500 BPM is first held to 200 and gives 300,000; 10 is held
  // to 70 and gives 857,142.86, rounded up to 857,143.
  struct TempoCase {
    double bpm;
    DWORD tempo;
  } const tempos[] = {{120, 500'000}, {500, 300'000}, {10, 857'143}, {0, 857'143}, {100.5, 597'015}};
  for (const TempoCase& c : tempos) EXPECT_EQ(TempoDlg_TempoFromBpm(c.bpm, 70, 200), c.tempo) << c.bpm;
  // The step is added first and the sum then held to the range: 199,500 + 1,000 = 200,500 becomes
  // 200,000, and 1 - 4 = -3 becomes 1.
  EXPECT_EQ(TimeDlg_Step(199'500, 1000, 70'000, 200'000), 200'000);
  EXPECT_EQ(TimeDlg_Step(1, -4, 1, 99), 1);
  // Text without a number gives the fallback, here 7. A negative number is returned as typed, so
  // holding it to a range is left to the caller.
  struct ParseCase {
    const char16_t* text;
    double value;
  } const numbers[] = {{u"120", 120}, {u" 99.5", 99.5}, {u"-3", -3}, {u"abc", 7}, {u"", 7}, {u".", 7}};
  for (const ParseCase& c : numbers) EXPECT_DOUBLE_EQ(TimeDlg_ParseNumber(c.text, 7), c.value);
}

TEST(TimeDlgValuesTest, FitToTimeBoundsTheFactorByTheTempoRange) {
  tKVFITTOTIME fit{};
  // The factor stretches time: the new length is the old one times the factor, and the tempo in
  // BPM is divided by it. 60 s at 0.4 gives 24 s, and at 3.0 gives 180 s.
  FitToTime_Bounds(60 * kTdSecond, 120, 120, &fit);
  EXPECT_DOUBLE_EQ(fit.minFactor, 0.4);  // 120 BPM reaches 300 BPM
  EXPECT_DOUBLE_EQ(fit.maxFactor, 3.0);  // and 40 BPM
  EXPECT_EQ(fit.shortest, 24 * kTdSecond);
  EXPECT_EQ(fit.longest, 180 * kTdSecond);
  double factor = 0;
  EXPECT_EQ(FitToTime_Factor(fit, 90 * kTdSecond, &factor), KVFITTOTIME_OK);
  EXPECT_DOUBLE_EQ(factor, 1.5);
  // A length that would need 20 BPM gets the 40-BPM factor.
  EXPECT_EQ(FitToTime_Factor(fit, 360 * kTdSecond, &factor), KVFITTOTIME_CLAMPED);
  EXPECT_DOUBLE_EQ(factor, 3.0);
  // 1 s out of 60 s would be a factor of about 0.017, far below 0.4.
  EXPECT_EQ(FitToTime_Factor(fit, kTdSecond, &factor), KVFITTOTIME_CLAMPED);
  EXPECT_DOUBLE_EQ(factor, 0.4);
  // A marker value: a refusal must leave the caller's factor alone, which the last check confirms
  // for all three refusals.
  factor = -1;
  EXPECT_EQ(FitToTime_Factor(fit, 0, &factor), KVFITTOTIME_REFUSED);
  EXPECT_EQ(FitToTime_Factor(fit, -kTdSecond, &factor), KVFITTOTIME_REFUSED);
  tKVFITTOTIME empty{};
  // A length of zero cannot be stretched to any other, so no factor exists for it.
  FitToTime_Bounds(0, 120, 120, &empty);
  EXPECT_EQ(FitToTime_Factor(empty, 60 * kTdSecond, &factor), KVFITTOTIME_REFUSED);
  EXPECT_EQ(factor, -1);
}

// The modal loop of the test: runs the script against the dialog, then
// answers what the dialog ended with.
std::function<void(HWND)> g_tdScript;
// What the dialog ended with. It starts as IDCANCEL, so a script that never ends its dialog counts
// as cancelled.
LONG g_tdEnded = IDCANCEL;
// Counts the message boxes asked for; g_tdBoxAnswer is what each of them returns.
int g_tdBoxes = 0;
int g_tdBoxAnswer = IDYES;
DWORD g_tdMode = 0;

// The result is reset before the script runs, so that an earlier dialog's answer cannot leak into
// this one, and is read only after the script is done.
LONG TdRunModal(HWND dialog) {
  g_tdEnded = IDCANCEL;
  if (g_tdScript) g_tdScript(dialog);
  return g_tdEnded;
}
// Only notes the result. The script goes on after the press that ended the dialog, as nothing here
// stops it.
void TdEndModal(HWND, LONG result) { g_tdEnded = result; }
int TdMessageBox(HWND, LPCWSTR, LPCWSTR, UINT) {
  ++g_tdBoxes;
  return g_tdBoxAnswer;
}
DWORD TdMode() { return g_tdMode; }

// Sends the dialog the notice of a click without clicking the control. A check box therefore does
// not change by itself: scripts set it with CheckDlgButton first and then press it, so that the
// dialog reacts to the new state.
void TdPress(HWND dialog, WORD id) { SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
void TdType(HWND dialog, UINT id, const char16_t* text) { SetDlgItemTextW(dialog, static_cast<int>(id), text); }
std::u16string TdText(HWND dialog, UINT id) {
  WCHAR text[128] = {};
  GetDlgItemTextW(dialog, static_cast<int>(id), text, 128);
  return text;
}

struct TimeDlgTest : ::testing::Test {
  tarn_test::TempDir dir;
  tKVTRACKVIEW view{};
  tKVPROJECT* project = nullptr;
  KvTarn_TempoMap* map = nullptr;
  tKVHOSTSERVICES saved{};

  void SetUp() override {
    saved = Host_Services();
    // Starts from the services in place, so that those not replaced below keep working; TearDown
    // puts the saved set back.
    tKVHOSTSERVICES services = saved;
    services.runModalWindow = TdRunModal;
    services.endModalWindow = TdEndModal;
    services.messageBox = TdMessageBox;
    services.mode = TdMode;
    Host_SetServices(&services);
    g_tdScript = nullptr;
    g_tdBoxes = 0;
    g_tdBoxAnswer = IDYES;
    g_tdMode = 0;
    TrackView_InitData(&view, nullptr);
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    // Replaces the project's journal with one in the temporary folder, so the steps counted are
    // those of this test.
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    view.project = project;
    map = Project_GetTempoMap(project);
    // One tempo change in front of bar 9, the last event in the map. It holds a tempo only:
    // signature and key are 0, meaning not set. The integer division gives 428,571 for 140 BPM.
    ASSERT_EQ(TempoMapSetEvent(map, 8 * kTdMeasure, 60'000'000 / 140, 0, 0), S_OK);
    TempoMapRecalc(map);
  }
  void TearDown() override {
    if (view.snapTimes) KvList_Destroy(view.snapTimes);
    Project_Destroy(project, 0);
    Host_SetServices(&saved);
    g_tdScript = nullptr;
  }
  // Counts the steps that can be undone; a step that was undone has moved to the redo side and no
  // longer counts.
  DWORD Steps() { return UndoFile_GetStepCount(&Project_GetUndoManager(project)->undo); }
  // Reads the list anew at each call and does not check the index. Do not keep the reference
  // across an edit, which may change the list.
  const KvTarn_TempoEvent& Event(LONG i) { return static_cast<KvTarn_TempoEvent*>(map->events->items)[i]; }
};

TEST_F(TimeDlgTest, TheChangeDialogAppliesOneStepAndAnUnchangedOkOrCancelNone) {
  const LONG last = map->events->count - 1;
  ASSERT_EQ(Event(last).tempo, 428'571u);
  // Shown as the change holds it; the tempo typed is clamped to the allowed range on OK.
  g_tdScript = [](HWND d) {
    EXPECT_EQ(TdText(d, KVTEMPODLG_TEMPO), u"140.000");
    EXPECT_EQ(IsDlgButtonChecked(d, KVTEMPODLG_HASTEMPO), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(d, KVTEMPODLG_HASSIG), static_cast<UINT>(BST_UNCHECKED));
    TdType(d, KVTEMPODLG_TEMPO, u"100");
    TdPress(d, IDOK);
  };
  EXPECT_EQ(TempoDlg_Run(&view, last, TRUE), S_OK);
  // 60,000,000 / 100 BPM.
  EXPECT_EQ(Event(last).tempo, 600'000u);
  EXPECT_EQ(Steps(), 1u);
  // Nothing changed: OK records nothing; Cancel neither.
  g_tdScript = [](HWND d) { TdPress(d, IDOK); };
  EXPECT_EQ(TempoDlg_Run(&view, last, TRUE), S_OK);
  g_tdScript = [](HWND d) {
    TdType(d, KVTEMPODLG_TEMPO, u"90");
    TdPress(d, IDCANCEL);
  };
  EXPECT_EQ(TempoDlg_Run(&view, last, TRUE), KVERR_CANCELLED);
  EXPECT_EQ(Steps(), 1u);
  EXPECT_EQ(Event(last).tempo, 600'000u);
  EXPECT_EQ(TempoDlg_Run(&view, last + 5, TRUE), KVERR_CANCELLED);
  EXPECT_EQ(TempoDlg_Run(&view, -1, TRUE), KVERR_CANCELLED);
}

TEST_F(TimeDlgTest, SpinnersStepWithinTheirRangesAndASignatureChangeIsKept) {
  const LONG last = map->events->count - 1;
  g_tdScript = [](HWND d) {
    HWND tempoSpin = GetDlgItem(d, KVTEMPODLG_TEMPOSPIN), beatsSpin = GetDlgItem(d, KVTEMPODLG_BEATSSPIN);
    // A line step is 1 BPM and a page step 4: 140 goes to 141, then down to 137.
    SendMessageW(d, WM_VSCROLL, SB_LINEUP, reinterpret_cast<LPARAM>(tempoSpin));
    EXPECT_EQ(TdText(d, KVTEMPODLG_TEMPO), u"141.000");
    SendMessageW(d, WM_VSCROLL, SB_PAGEDOWN, reinterpret_cast<LPARAM>(tempoSpin));
    EXPECT_EQ(TdText(d, KVTEMPODLG_TEMPO), u"137.000");
    CheckDlgButton(d, KVTEMPODLG_HASSIG, BST_CHECKED);
    TdPress(d, KVTEMPODLG_HASSIG);
    // Typing alone does not correct the text. The spinner reads it, steps and holds the result to
    // 1 to 99, so 150 comes back as 99, and 0 stepped down as 1.
    TdType(d, KVTEMPODLG_BEATS, u"150");
    SendMessageW(d, WM_VSCROLL, SB_LINEUP, reinterpret_cast<LPARAM>(beatsSpin));
    EXPECT_EQ(TdText(d, KVTEMPODLG_BEATS), u"99");
    TdType(d, KVTEMPODLG_BEATS, u"0");
    SendMessageW(d, WM_VSCROLL, SB_LINEDOWN, reinterpret_cast<LPARAM>(beatsSpin));
    EXPECT_EQ(TdText(d, KVTEMPODLG_BEATS), u"1");
    TdType(d, KVTEMPODLG_BEATS, u"7");
    SendMessageW(GetDlgItem(d, KVTEMPODLG_BEATVALUE), CB_SETCURSEL, 3, 0);  // 8
    TdPress(d, IDOK);
  };
  EXPECT_EQ(TempoDlg_Run(&view, last, TRUE), S_OK);
  EXPECT_EQ(Event(last).timeSignature, KVTEMPO_TIMESIG(7, 8));
  EXPECT_EQ(Event(last).tempo, 437'956u);  // 137 BPM
  // Tempo and signature changed together are still a single step.
  EXPECT_EQ(Steps(), 1u);
}

TEST_F(TimeDlgTest, ASecondCallClosesTheOpenChangeDialogAndReWireLeavesOnlyTheKey) {
  const LONG last = map->events->count - 1;
  HRESULT inner = S_OK;
  g_tdScript = [&](HWND d) {
    TdType(d, KVTEMPODLG_TEMPO, u"90");
    g_tdEnded = IDOK;  // the second call must end the first with Cancel
    // Called while the first dialog is still open. It must end that one and return without a modal
    // loop of its own, which would run this same script again.
    inner = TempoDlg_Run(&view, last, TRUE);
    EXPECT_EQ(g_tdEnded, IDCANCEL);
  };
  EXPECT_EQ(TempoDlg_Run(&view, last, TRUE), KVERR_CANCELLED);
  EXPECT_EQ(inner, KVERR_CANCELLED);
  EXPECT_FALSE(TempoDlg_IsOpen());

  // In this mode the tempo and signature boxes are disabled and their fields show a fixed word,
  // leaving the key as the one thing to edit.
  g_tdMode = APPMODE_REWIRE_DEVICE;
  g_tdScript = [](HWND d) {
    EXPECT_EQ(TdText(d, KVTEMPODLG_TEMPO), u"ReWired");
    EXPECT_EQ(TdText(d, KVTEMPODLG_BEATS), u"ReWired");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, KVTEMPODLG_HASTEMPO)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, KVTEMPODLG_HASSIG)));
    CheckDlgButton(d, KVTEMPODLG_HASKEY, BST_CHECKED);
    TdPress(d, KVTEMPODLG_HASKEY);
    SendMessageW(GetDlgItem(d, KVTEMPODLG_KEYLIST), CB_SETCURSEL, 3, 0);  // D (50)
    TdPress(d, IDOK);
  };
  EXPECT_EQ(TempoDlg_Run(&view, last, TRUE), S_OK);
  EXPECT_EQ(Event(last).key, 50u);
  EXPECT_EQ(Event(last).tempo, 0u);  // the tempo box could not stay checked
}

TEST_F(TimeDlgTest, TheSignatureDialogClampsBeatsAndCancelKeepsTheInput) {
  // A value no signature here has, to show whether the dialog wrote to it.
  DWORD out = 0xDEAD;
  EXPECT_EQ(TimeSigDlg_Run(nullptr, KVTEMPO_TIMESIG(3, 4), nullptr), KVERR_CANCELLED);
  g_tdScript = [](HWND d) {
    EXPECT_EQ(TdText(d, KVTEMPODLG_BEATS), u"3");
    TdType(d, KVTEMPODLG_BEATS, u"0");
    // The list holds powers of two: entry 3 is 8 and entry 4 is 16.
    SendMessageW(GetDlgItem(d, KVTEMPODLG_BEATVALUE), CB_SETCURSEL, 4, 0);  // 16
    TdPress(d, IDOK);
  };
  EXPECT_EQ(TimeSigDlg_Run(nullptr, KVTEMPO_TIMESIG(3, 4), &out), S_OK);
  EXPECT_EQ(out, KVTEMPO_TIMESIG(1, 16));
  g_tdScript = [](HWND d) { TdPress(d, IDCANCEL); };
  out = 0xDEAD;
  EXPECT_EQ(TimeSigDlg_Run(nullptr, KVTEMPO_TIMESIG(3, 4), &out), KVERR_CANCELLED);
  EXPECT_EQ(out, 0xDEADu);
}

TEST_F(TimeDlgTest, InsertTimeReadsTheTypedAmountAndFitToTimeAsksBeforeClamping) {
  // The dialog reads and shows amounts in the view's position format, so the expected amount below
  // is parsed with the same number.
  view.posFormat.format = 5;
  LONGLONG amount = kTdMeasure;
  std::u16string shown;
  g_tdScript = [&](HWND d) {
    shown = TdText(d, KVINSERTTIMEDLG_AMOUNT);
    TdType(d, KVINSERTTIMEDLG_AMOUNT, u"2:0:0");
    TdPress(d, IDOK);
  };
  // The two dialog functions used in this test answer 0 for OK and 1 for cancelled. The commands
  // tested further down do the reverse and return 0 when nothing was done.
  EXPECT_EQ(InsertTimeDlg_Run(nullptr, &view, &amount), 0);
  EXPECT_FALSE(shown.empty());
  EXPECT_EQ(amount, TrackView_TextToTicks(&view, u"2:0:0", 5));
  g_tdScript = [](HWND d) { TdPress(d, IDCANCEL); };
  EXPECT_EQ(InsertTimeDlg_Run(nullptr, &view, &amount), 1);

  // A 120-BPM map asked for six times its length: 20 BPM, so the question, and Yes gives 40 BPM.
  TempoMapDeleteEvent(map, map->events->count - 1);
  TempoMapRecalc(map);
  double factor = 0;
  g_tdScript = [](HWND d) {
    TdType(d, KVFITTOTIMEDLG_LENGTH, u"0:06:00.000");
    TdPress(d, IDOK);
  };
  EXPECT_EQ(FitToTimeDlg_Run(nullptr, &view, 60 * kTdSecond, &factor), 0);
  EXPECT_EQ(g_tdBoxes, 1);
  EXPECT_DOUBLE_EQ(factor, 3.0);
  // The script still asks for six minutes; answering No to the question counts as a cancel.
  g_tdBoxAnswer = IDNO;
  EXPECT_EQ(FitToTimeDlg_Run(nullptr, &view, 60 * kTdSecond, &factor), 1);
  // A project of no length is refused with a notice.
  g_tdScript = [](HWND d) { TdPress(d, IDOK); };
  // Counting starts again, so the 1 below is the notice alone.
  g_tdBoxes = 0;
  EXPECT_EQ(FitToTimeDlg_Run(nullptr, &view, 0, &factor), 1);
  EXPECT_EQ(g_tdBoxes, 1);
}


// The commands that run the dialogs: each edit one undo step that undo
// reverses; a cancelled dialog, an unchanged value or a project too short
// to fit records none.
struct TimeDlgCommandTest : TimeDlgTest {
  // Moves one step from the undo side to the redo side, or back again with undo false. The journal
  // takes the source first and the target second, so swapping the two gives a redo.
  void Undo(bool undo = true) {
    tKVUNDOJOURNAL* j = Project_GetUndoManager(project);
    ASSERT_EQ(UndoJournal_MoveStep(j, undo ? &j->undo : &j->redo, undo ? &j->redo : &j->undo, nullptr), S_OK);
  }
};

TEST_F(TimeDlgCommandTest, FitToTimeScalesEveryTempoInOneStepAndAShortProjectAsksNothing) {
  TempoMapDeleteEvent(map, map->events->count - 1);
  // Takes the place of the 140 BPM change. 400,000 times 1.5 is exactly 600,000, so the check
  // needs no rounding.
  TempoMapSetEvent(map, 8 * kTdMeasure, 400'000, 0, 0);  // 150 BPM from bar 9
  TempoMapRecalc(map);
  const DWORD before = map->tempo;
  bool asked = false;
  g_tdScript = [&](HWND d) {
    asked = true;
    TdPress(d, IDCANCEL);
  };
  project->lengthTicks = 6143;  // shorter than a sixteenth
  EXPECT_EQ(TrackView_FitToTime(&view), 0);
  EXPECT_FALSE(asked);
  // The second tempo starts right where the project ends: it adds nothing to the 16 s but must
  // still be scaled with the rest.
  project->lengthTicks = 8 * kTdMeasure;  // 16 s at 120 BPM
  EXPECT_EQ(TrackView_FitToTime(&view), 0);
  EXPECT_TRUE(asked);
  EXPECT_EQ(Steps(), 0u);
  g_tdScript = [](HWND d) {
    TdType(d, KVFITTOTIMEDLG_LENGTH, u"0:00:24.000");
    TdPress(d, IDOK);
  };
  EXPECT_EQ(TrackView_FitToTime(&view), 1);
  // 24 s for 16 s is a factor of 1.5, within the limits, so no question is asked. The microseconds
  // per quarter grow by it: 500,000 becomes 750,000, or 80 BPM.
  EXPECT_EQ(map->tempo, before * 3 / 2);
  EXPECT_EQ(Event(map->events->count - 1).tempo, 600'000u);
  EXPECT_EQ(Steps(), 1u);
  Undo();
  EXPECT_EQ(map->tempo, before);
  EXPECT_EQ(Event(map->events->count - 1).tempo, 400'000u);
  // Redo must bring back the scaled tempo without the dialog.
  Undo(false);
  EXPECT_EQ(map->tempo, before * 3 / 2);
}

TEST_F(TimeDlgCommandTest, TheSignatureMenuSetsItsItemOrTheCustomDialogsAtTheEditPosition) {
  // With no selection the edit position is the cursor, here the start of bar 5.
  view.cursor = 4 * kTdMeasure;
  EXPECT_EQ(TrackView_TimeSigCommand(&view, KVTIMESIG_FIRSTMENUID + 1), 1);  // 3/4
  EXPECT_EQ(TempoMapGetTimeSigAt(map, view.cursor, nullptr), KVTEMPO_TIMESIG(3, 4));
  EXPECT_EQ(Steps(), 1u);
  // The same signature again, and a cancelled custom one, record nothing.
  EXPECT_EQ(TrackView_TimeSigCommand(&view, KVTIMESIG_FIRSTMENUID + 1), 0);
  std::u16string shown;
  g_tdScript = [&](HWND d) {
    shown = TdText(d, KVTEMPODLG_BEATS);
    TdPress(d, IDCANCEL);
  };
  EXPECT_EQ(TrackView_TimeSigCommand(&view, KVTIMESIG_OTHERMENUID), 0);
  // The custom dialog opens with the signature in force at the edit position, the 3/4 just set.
  EXPECT_EQ(shown, u"3");
  EXPECT_EQ(Steps(), 1u);
  g_tdScript = [](HWND d) {
    TdType(d, KVTEMPODLG_BEATS, u"11");
    SendMessageW(GetDlgItem(d, KVTEMPODLG_BEATVALUE), CB_SETCURSEL, 3, 0);  // 8
    TdPress(d, IDOK);
  };
  EXPECT_EQ(TrackView_TimeSigCommand(&view, KVTIMESIG_OTHERMENUID), 1);
  EXPECT_EQ(TempoMapGetTimeSigAt(map, view.cursor, nullptr), KVTEMPO_TIMESIG(11, 8));
  EXPECT_EQ(Steps(), 2u);
  // Takes back the 11/8 only; the 3/4 was a step of its own.
  Undo();
  EXPECT_EQ(TempoMapGetTimeSigAt(map, view.cursor, nullptr), KVTEMPO_TIMESIG(3, 4));
  EXPECT_EQ(TrackView_TimeSigCommand(&view, 40000), 0);  // not a signature command
}

TEST_F(TimeDlgCommandTest, InsertTimeAtTheSelectionMovesLaterMarkersInOneStep) {
  // The preference is global to the program, so its old value is kept and put back at the end.
  const BOOL ripple = g_kvPrefs.rippleMarkers;
  g_kvPrefs.rippleMarkers = TRUE;
  view.defaultSource = project->adapters[0];
  // One marker on each side of the insertion point: this one lies after it, the next before it.
  ASSERT_EQ(MarkerList_Add(Project_GetMarkerList(project), 4 * kTdMeasure, 0, 1, 0, u"late", nullptr), S_OK);
  ASSERT_EQ(MarkerList_Add(Project_GetMarkerList(project), kTdMeasure, 0, 2, 0, u"early", nullptr), S_OK);
  // The index follows the order in which the markers were added, not their positions: 0 is the
  // late one and 1 the early one.
  const auto position = [&](LONG i) { return static_cast<_kvtarnmarker**>(Project_GetMarkerList(project)->items)[i]->position; };
  // The time goes in at the selection's start, 2 measures in, and the selection's length of 1
  // measure is the amount offered.
  view.cursor = 2 * kTdMeasure;
  view.selection = kTdMeasure;
  view.posFormat.format = 5;
  std::u16string shown;
  g_tdScript = [&](HWND d) {
    shown = TdText(d, KVINSERTTIMEDLG_AMOUNT);
    TdPress(d, IDCANCEL);
  };
  EXPECT_EQ(TrackView_InsertTimeCommand(&view), 0);
  EXPECT_EQ(TrackView_TextToTicks(&view, shown.c_str(), 5), kTdMeasure) << "prefilled with the selection's length";
  EXPECT_EQ(Steps(), 0u);
  g_tdScript = [](HWND d) {
    TdType(d, KVINSERTTIMEDLG_AMOUNT, u"2:0:0");
    TdPress(d, IDOK);
  };
  const LONGLONG amount = TrackView_TextToTicks(&view, u"2:0:0", 5);
  // An amount of zero would make the checks on the moved marker pass without any move.
  ASSERT_GT(amount, 0);
  EXPECT_GT(TrackView_InsertTimeCommand(&view), 0);
  // Only what lies behind the insertion point moves, by the whole amount; the marker at 1 measure
  // stays.
  EXPECT_EQ(position(0), 4 * kTdMeasure + amount);
  EXPECT_EQ(position(1), kTdMeasure);
  EXPECT_EQ(Steps(), 1u);
  Undo();
  EXPECT_EQ(position(0), 4 * kTdMeasure);
  g_kvPrefs.rippleMarkers = ripple;
}

// The Command Properties dialog: the record comes back with what was typed
// on OK and on Cancel, a stored template lands in the settings folder's
// file and is offered (and chosen) the next time.
TEST_F(TimeDlgTest, TheCommandDialogFillsItsRecordAndKeepsTemplatesInTheSettingsFolder) {
  const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
  // Copied before setenv, which may make the pointer from getenv invalid. After that oldConfig
  // only tells whether the variable was set at all.
  const std::string savedConfig = oldConfig ? oldConfig : "";
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  // Goes in and comes out: the dialog starts from its contents and writes the fields back. The
  // second run reuses it as the first left it, which is why it matches the stored template.
  tKVCMDMARKERDLG record{};
  KvFormatWithText(record.type, KVCMDDLG_CHARS, u"%s", u"URL");
  g_tdScript = [](HWND d) {
    SetDlgItemTextW(d, KVCMDDLG_PARAMETER, u"http://example.org/?a&b");
    SetDlgItemTextW(d, KVCMDDLG_COMMENT, u"home page");
    SetDlgItemTextW(d, KVCMDDLG_TEMPLATE, u"Home");
    TdPress(d, KVCMDDLG_SAVE);
    TdPress(d, IDOK);
  };
  EXPECT_EQ(CmdMarker_InsertDlg(nullptr, &record), S_OK);
  EXPECT_EQ(std::u16string(record.parameter), u"http://example.org/?a&b");
  EXPECT_EQ(std::u16string(record.comment), u"home page");
  std::vector<tKVCMDTEMPLATE> stored;
  // Reads the file back from disk to show that the template was really written, not just held in
  // memory.
  EXPECT_EQ(CmdTemplates_Load(dir.winPath("tarn/cmdtemp.xml").c_str(), &stored), S_OK);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].parameter, u"http://example.org/?a&b");
  // The template is offered by name for a record that matches it; Cancel still fills the record.
  std::u16string shown;
  g_tdScript = [&](HWND d) {
    WCHAR text[64] = {};
    GetDlgItemTextW(d, KVCMDDLG_TEMPLATE, text, 64);
    shown = text;
    SetDlgItemTextW(d, KVCMDDLG_COMMENT, u"changed");
    TdPress(d, IDCANCEL);
  };
  EXPECT_EQ(CmdMarker_InsertDlg(nullptr, &record), KVERR_CANCELLED);
  EXPECT_EQ(shown, u"Home");
  EXPECT_EQ(std::u16string(record.comment), u"changed");
  // Comes before the variable is restored, so that this save still goes to the temporary folder.
  CmdTemplates_SaveAndFree();
  // A variable that was not set is removed again, since an empty one is not the same as none.
  if (oldConfig) setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
