// The undo job and the Edit menu's undo items: progress texts, several steps
// at once, the Record-step refusal while recording, a failing move, the menu
// texts and clearing the history; the buttons' drop-down list sending its
// pick to the frame and closing on a second press.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/msgbox.h"
#include "platform/window/dialog.h"
#include "platform/window/input.h"
#include "platform/window/listbox.h"
#include "platform/window/menu.h"
#include "platform/window/message.h"
#include "platform/window/wnd.h"
#include "platform/window/modal.h"
#include "host/services.h"
#include "project/projcurrent.h"
#include "project/undo/undo.h"
#include "project/undo/undocmd.h"
#include "shell/undohistory.h"
#include "project/undo/undojournal.h"
#include "res/commandids.h"
#include "support/test_env.h"
#include "tests/tarn/project/project_fixture.h"

namespace {

// The test kind stands for any object: it saves the step number it was
// recorded for and reports every apply.
struct UndoCmdTrace {
  // Set by RunJob for the length of one run and null otherwise, so progress texts are collected
  // only while a job is there to ask.
  tKVUNDOJOB* job = nullptr;
  std::vector<std::u16string> texts;
  // Object ids in the order they were applied, which shows the direction of a move.
  std::vector<DWORD> applied;
  bool failApply = false;
};
// One trace serves the whole process because the write and apply callbacks receive no pointer of
// the test's own. SetUp replaces it with a fresh one.
UndoCmdTrace& UndoCmd_Trace() {
  static UndoCmdTrace trace;
  return trace;
}

// The record's body is the four bytes of the object id. Apply does not read them back; it takes
// the id from the record header.
HRESULT UndoCmdTest_Write(tKVUNDOJOURNAL*, IStream* s, tKVUNDORECORD* h) {
  ULONG n = 0;
  return s->Write(&h->objectId, 4, &n);
}

// The failure check comes first, so a failing apply leaves nothing in the trace. The text is
// fetched in the middle of the move, which is how a test sees the "(1 of 5)" of the step under
// way.
HRESULT UndoCmdTest_Apply(tKVUNDOJOURNAL*, IStream*, const tKVUNDORECORD& h, ULONG) {
  UndoCmdTrace& t = UndoCmd_Trace();
  if (t.failApply) return E_FAIL;
  t.applied.push_back(h.objectId);
  if (t.job) {
    WCHAR text[200];
    UndoJob_Text(&t.job->job, text, 200);
    t.texts.push_back(text);
  }
  return S_OK;
}

// The transport callbacks below are lambdas without captures, so the state they read and change
// has to be global. SetUp resets it.
BOOL g_undoCmdRecording;
int g_undoCmdStops;

// The engine as the undo job sees it: what is busy, and what was done.
struct UndoCmdEngine {
  BOOL mixerBusy = FALSE, transportBusy = FALSE, previewing = FALSE, propertiesOpen = FALSE;
  // Compared as a whole, so an extra call or a wrong order fails a case as much as an absent one.
  std::vector<std::string> calls;
};
UndoCmdEngine g_undoCmdEngine;

class UndoCommandsTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    UndoCmd_Trace() = UndoCmdTrace{};
    UndoKinds_Register(tKVUNDOKIND{UndoFourCC("tevt"), UndoCmdTest_Write, UndoCmdTest_Apply});
    // The project's journal is replaced by one in this test's own temporary directory. j is
    // fetched afterwards, as an earlier pointer would refer to the destroyed journal.
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    j = Project_GetUndoManager(project);
    g_undoCmdRecording = FALSE;
    g_undoCmdStops = 0;
    g_undoCmdEngine = UndoCmdEngine{};
    tKVUNDOTRANSPORT transport{};
    transport.isRecording = [] { return g_undoCmdRecording; };
    transport.stopRecording = [] {
      ++g_undoCmdStops;
      g_undoCmdRecording = FALSE;
      return S_OK;
    };
    transport.isMixerBusy = [] { return g_undoCmdEngine.mixerBusy; };
    transport.isTransportBusy = [] { return g_undoCmdEngine.transportBusy; };
    transport.isPreviewing = [] { return g_undoCmdEngine.previewing; };
    transport.stopAll = [] {
      g_undoCmdEngine.calls.push_back("stop all");
      // Stopping everything ends the preview and frees the mixer too, so the engine no longer
      // reports either as busy when asked again.
      g_undoCmdEngine.previewing = g_undoCmdEngine.mixerBusy = FALSE;
      return S_OK;
    };
    transport.suspendMixer = [] {
      g_undoCmdEngine.calls.push_back("suspend mixer");
      return S_OK;
    };
    transport.resumeMixer = [] {
      g_undoCmdEngine.calls.push_back("resume mixer");
      return S_OK;
    };
    transport.saveTempoPositions = [](tKVPROJECT*) { g_undoCmdEngine.calls.push_back("save positions"); };
    transport.restoreTempoPositions = [](tKVPROJECT*) { g_undoCmdEngine.calls.push_back("restore positions"); };
    transport.activateDevice = [] { g_undoCmdEngine.calls.push_back("activate device"); };
    transport.isTrackPropertiesOpen = [] { return g_undoCmdEngine.propertiesOpen; };
    transport.clearPluginPageHost = [] { g_undoCmdEngine.calls.push_back("clear page host"); };
    UndoCmd_SetTransport(&transport);
  }
  void TearDown() override {
    UndoCmd_SetTransport(nullptr);
    UndoKinds_Unregister(UndoFourCC("tevt"));
    // Only one test registers this kind. Unregistering it here covers that test even when an
    // ASSERT leaves it early.
    UndoKinds_Unregister(UndoFourCC("prm "));
    Plat_ClearModalAnswers();
    ProjectTest::TearDown();
  }
  // One step of `type` recording object `id`.
  void Step(DWORD type, DWORD id, LPCWSTR name = nullptr) {
    // A null name leaves the text to the step's type: type 19 shows up as "Modify Tempo/Key
    // Change". A failing ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(Undo_Begin(project, type, name), S_OK);
    ASSERT_EQ(Undo_RecordTempo(project, id, kUndoKindTempoEvent), S_OK);
    Undo_MarkChanged(project);
    ASSERT_EQ(Undo_End(project, 0), S_OK);
  }
  // Runs the job as the job manager does, the GUI phase in between when the
  // job asks for it.
  HRESULT RunJob(tKVUNDOJOB* job) {
    UndoCmd_Trace().job = job;
    HRESULT hr = UndoJob_Run(&job->job, 0);
    // The second argument selects the phase, 0 for the job's own work and 1 for the GUI part. The
    // work may ask for the GUI more than once and is resumed after each time; a GUI phase that
    // fails ends the job with its own code.
    while (hr == KVJOB_S_CONTINUE_ON_GUI) {
      // This GUI call and the closing one have the same arguments. The result stored beforehand is
      // what differs between a pause and the end of the job.
      job->job.result = hr;
      const HRESULT gui = UndoJob_Run(&job->job, 1);
      if (FAILED(gui)) {
        hr = gui;
        break;
      }
      hr = UndoJob_Run(&job->job, 0);
    }
    job->job.result = hr;
    // Runs after success and failure alike, and before the job is freed.
    UndoJob_Run(&job->job, 1);
    // Cleared before the job is freed, so the trace does not keep a pointer to it.
    UndoCmd_Trace().job = nullptr;
    Job_Free(&job->job);
    return hr;
  }
  tarn_test::TempDir dir;
  tKVUNDOJOURNAL* j = nullptr;
};

TEST_F(UndoCommandsTest, UndoAllOfFiveStepsCountsOneToFive) {
  for (DWORD i = 1; i <= 5; ++i) Step(19, i);
  // Undoing everything is an ordinary undo whose step count is the whole undo side, five here.
  tKVUNDOJOB* job = UndoJob_Create(project, KVCMD_EDIT_UNDO, UndoFile_GetStepCount(&j->undo));
  // The job counts as running from its creation, before any phase has been run.
  EXPECT_TRUE(UndoJob_IsRunning());
  ASSERT_EQ(RunJob(job), S_OK);
  EXPECT_FALSE(UndoJob_IsRunning());
  const std::vector<std::u16string> expected = {
      u"Undoing Modify Tempo/Key Change (1 of 5)", u"Undoing Modify Tempo/Key Change (2 of 5)",
      u"Undoing Modify Tempo/Key Change (3 of 5)", u"Undoing Modify Tempo/Key Change (4 of 5)",
      u"Undoing Modify Tempo/Key Change (5 of 5)"};
  EXPECT_EQ(UndoCmd_Trace().texts, expected);
  EXPECT_EQ(UndoFile_GetStepCount(&j->undo), 0u);
  EXPECT_EQ(UndoFile_GetStepCount(&j->redo), 5u);
  // The moved records' refresh: tempo records mark the tempo map.
  EXPECT_NE(Dirty() & 0x200000u, 0u);
}

TEST_F(UndoCommandsTest, ThirdHistoryItemUndoesTheThreeNewestNewestFirst) {
  for (DWORD i = 1; i <= 5; ++i) Step(19, i);
  ASSERT_EQ(RunJob(UndoJob_Create(project, KVCMD_EDIT_UNDO, 3)), S_OK);
  // Steps 1 to 5 recorded objects 1 to 5, so three undos apply 5, 4 and 3 and leave two steps.
  EXPECT_EQ(UndoCmd_Trace().applied, (std::vector<DWORD>{5, 4, 3}));
  EXPECT_EQ(UndoFile_GetStepCount(&j->undo), 2u);
  UndoCmd_Trace().applied.clear();
  ASSERT_EQ(RunJob(UndoJob_Create(project, KVCMD_EDIT_REDO, 2)), S_OK);
  // Redo begins with the step undone last: 3, then 4, while 5 stays on the redo side.
  EXPECT_EQ(UndoCmd_Trace().applied, (std::vector<DWORD>{3, 4}));
}

TEST_F(UndoCommandsTest, RecordStepWhileRecordingStopsRecordingFirst) {
  // The step's type decides: undoing type 49 makes the job call stopRecording before the record is
  // applied.
  Step(49, 7);
  g_undoCmdRecording = TRUE;
  ASSERT_EQ(RunJob(UndoJob_Create(project, KVCMD_EDIT_UNDO, 1)), S_OK);
  EXPECT_EQ(g_undoCmdStops, 1);
  EXPECT_EQ(UndoCmd_Trace().applied, (std::vector<DWORD>{7}));
  // Other steps are undone while recording.
  Step(19, 8);
  // The callback cleared the flag when it stopped the recording, so it is raised again. The stop
  // count staying at 1 then shows that a type 19 step leaves the recording alone.
  g_undoCmdRecording = TRUE;
  ASSERT_EQ(RunJob(UndoJob_Create(project, KVCMD_EDIT_UNDO, 1)), S_OK);
  EXPECT_EQ(g_undoCmdStops, 1);
}

TEST_F(UndoCommandsTest, AFailingMoveResetsTheJournalAndReportsTheCode) {
  Step(19, 1);
  Step(19, 2);
  UndoCmd_Trace().failApply = true;
  // The very first apply fails, yet both steps vanish from the undo side and none arrives on the
  // redo side: a failed move costs the whole history.
  EXPECT_EQ(RunJob(UndoJob_Create(project, KVCMD_EDIT_UNDO, 2)), E_FAIL);
  EXPECT_EQ(UndoFile_GetStepCount(&j->undo), 0u);
  EXPECT_EQ(UndoFile_GetStepCount(&j->redo), 0u);
}

TEST_F(UndoCommandsTest, MenuTextsAndStates) {
  WCHAR text[200];
  struct Case {
    BOOL undo, has;
    LPCWSTR name;
    std::u16string expected;
  };
  // The \b is a single backspace character between the label and its shortcut, not a tab.
  for (const Case& c : {Case{TRUE, FALSE, nullptr, u"Can't &Undo\bCtrl+Z"},
                        Case{TRUE, TRUE, u"Add Track", u"&Undo Add Track\bCtrl+Z"},
                        Case{FALSE, FALSE, nullptr, u"Can't &Redo\bCtrl+Shift+Z"},
                        Case{FALSE, TRUE, u"Delete Event", u"&Redo Delete Event\bCtrl+Shift+Z"}}) {
    UndoCmd_FormatMenuText(c.undo, c.has, c.name, text, 200);
    EXPECT_EQ(std::u16string(text), c.expected);
  }
  // Without a current project every item is greyed and reads "Can't".
  HMENU menu = CreatePopupMenu();
  // The items start out enabled with a dummy text, so both the greying and the wording below come
  // from UndoCmd_UpdateMenu.
  for (UINT id : {KVCMD_EDIT_UNDO, KVCMD_EDIT_REDO, KVCMD_EDIT_UNDO_ALL, KVCMD_EDIT_CLEAR_EDIT_HISTORY})
    AppendMenuW(menu, MF_STRING, id, u"item");
  UndoCmd_UpdateMenu(menu);
  GetMenuStringW(menu, KVCMD_EDIT_UNDO, text, 200, MF_BYCOMMAND);
  EXPECT_EQ(std::u16string(text), u"Can't &Undo\bCtrl+Z");
  for (UINT id : {KVCMD_EDIT_UNDO, KVCMD_EDIT_REDO, KVCMD_EDIT_UNDO_ALL, KVCMD_EDIT_CLEAR_EDIT_HISTORY})
    EXPECT_NE(GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED, 0u) << id;
  DestroyMenu(menu);
}

TEST_F(UndoCommandsTest, ClearHistoryAsksAndResetsOnYes) {
  // Answers are queued before the call that opens the box. An empty history shows a box as well,
  // which the count of used answers proves.
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDOK);
  EXPECT_EQ(UndoCmd_ClearHistory(project), S_FALSE);  // already empty
  EXPECT_EQ(Plat_ModalAnswersUsed(PlatModalKind::MessageBox), 1);
  Step(19, 1);
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDNO);
  EXPECT_EQ(UndoCmd_ClearHistory(project), S_FALSE);
  EXPECT_EQ(UndoFile_GetStepCount(&j->undo), 1u);
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDYES);
  EXPECT_EQ(UndoCmd_ClearHistory(project), S_OK);
  EXPECT_EQ(UndoFile_GetStepCount(&j->undo), 0u);
}

// Steps the engine must not see changing wait for the GUI thread: a mixer
// step suspends the busy mixer (or stops the preview), a tempo step keeps
// the transport positions in ticks; both are undone when the job ends.
TEST_F(UndoCommandsTest, BusyEngineRefusalsAreHandledAndUndone) {
  // The mixer steps are recorded under a second kind. It shares the callbacks, so both sorts of
  // step land in the same trace.
  UndoKinds_Register(tKVUNDOKIND{UndoFourCC("prm "), UndoCmdTest_Write, UndoCmdTest_Apply});
  // mixerStep chooses between a type 337 step with an audio configuration record and a type 19
  // step with a tempo event. A mixer step reacts to a busy mixer or a preview, a tempo step to a
  // busy transport, so the last row expects no calls although the mixer is busy.
  struct Case {
    const char* name;
    bool mixerStep;
    BOOL mixerBusy, transportBusy, previewing;
    std::vector<std::string> calls;
  } cases[] = {
      {"idle engine", true, FALSE, FALSE, FALSE, {}},
      {"busy mixer", true, TRUE, FALSE, FALSE, {"suspend mixer", "resume mixer"}},
      {"previewing", true, TRUE, FALSE, TRUE, {"stop all", "activate device"}},
      {"tempo step, busy transport", false, FALSE, TRUE, FALSE, {"save positions", "restore positions"}},
      {"tempo step, busy mixer only", false, TRUE, FALSE, FALSE, {}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Undo_Begin(project, c.mixerStep ? 337 : 19, nullptr), S_OK);
    if (c.mixerStep) {
      ASSERT_EQ(Undo_RecordProject(project, kUndoKindAudioConfig, 0), S_OK);
    } else {
      ASSERT_EQ(Undo_RecordTempo(project, 7, kUndoKindTempoEvent), S_OK);
    }
    Undo_MarkChanged(project);
    ASSERT_EQ(Undo_End(project, 0), S_OK);
    // Renewed after the step is recorded and before the flags are raised, so calls holds only what
    // the undo job does.
    g_undoCmdEngine = UndoCmdEngine{};
    g_undoCmdEngine.mixerBusy = c.mixerBusy;
    g_undoCmdEngine.transportBusy = c.transportBusy;
    g_undoCmdEngine.previewing = c.previewing;
    UndoCmd_Trace().applied.clear();
    EXPECT_EQ(RunJob(UndoJob_Create(project, KVCMD_EDIT_UNDO, 1)), S_OK) << c.name;
    EXPECT_EQ(UndoCmd_Trace().applied.size(), 1u) << c.name;
    EXPECT_EQ(g_undoCmdEngine.calls, c.calls) << c.name;
  }
}

// The history list driven by messages to its list box: what it shows and
// what it ends with.
struct HistoryScript {
  const char* name;
  BOOL redo;
  std::vector<MSG> messages;  // posted to the list (hwnd unused); points name an item in wParam
  // Queued as the answer to the context menu, unless it is 0.
  INT_PTR menuAnswer;
  // IDCANCEL, the context menu's command, or a pick packed as the step count in the high word and
  // the command id in the low word.
  LONG result;
};

MSG HistoryMsg(UINT message, WPARAM wParam = 0) {
  MSG m{};
  m.message = message;
  m.wParam = wParam;
  return m;
}
// The flag lies above the low 16 bits that carry the item number or key code, so kHistoryAtItem |
// 2 means the third item.
constexpr UINT kHistoryAtItem = 0x10000;  // wParam flag: lParam becomes item n's centre

// Asks the live list for the item's rectangle, in the client coordinates that mouse messages use.
// That needs an existing window, so the script table can hold item numbers only.
LPARAM HistoryItemPoint(HWND list, LONG item) {
  RECT r{};
  SendMessageW(list, LB_GETITEMRECT, item, reinterpret_cast<LPARAM>(&r));
  return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

std::u16string HistoryLabel(HWND dialog) {
  WCHAR text[64] = {};
  GetDlgItemTextW(dialog, KVUNDOHISTORY_LABEL, text, 64);
  return text;
}

TEST_F(UndoCommandsTest, HistoryListEndsWithTheStepsChosen) {
  for (DWORD i = 1; i <= 5; ++i) Step(19, i);
  // Leaves four steps to undo and one to redo, the counts the list is checked against below.
  ASSERT_EQ(RunJob(UndoJob_Create(project, KVCMD_EDIT_UNDO, 1)), S_OK);  // one step to redo
  UndoCmd_Trace().applied.clear();
  // The selection starts at one step. In the second script two downs and an up give 1, 2, 3, 2,
  // the 'x' changes nothing, and Enter ends with 2 in the high word. On the redo side there is a
  // single entry, so Down stays at 1.
  const std::vector<HistoryScript> scripts = {
      {"hover the third item and click",
       FALSE,
       {HistoryMsg(WM_MOUSEMOVE, kHistoryAtItem | 2), HistoryMsg(WM_LBUTTONDOWN, kHistoryAtItem | 2),
        HistoryMsg(WM_LBUTTONUP, kHistoryAtItem | 2)},
       0,
       static_cast<LONG>((3u << 16) | KVCMD_EDIT_UNDO_HISTORY_UNDO)},
      {"arrows then Enter",
       FALSE,
       {HistoryMsg(WM_KEYDOWN, VK_DOWN), HistoryMsg(WM_KEYDOWN, VK_DOWN), HistoryMsg(WM_KEYDOWN, VK_UP),
        HistoryMsg(WM_CHAR, 'x'), HistoryMsg(WM_KEYDOWN, VK_RETURN)},
       0,
       static_cast<LONG>((2u << 16) | KVCMD_EDIT_UNDO_HISTORY_UNDO)},
      {"the arrows stay within the list",
       FALSE,
       {HistoryMsg(WM_KEYDOWN, VK_UP), HistoryMsg(WM_KEYDOWN, VK_RETURN)},
       0,
       static_cast<LONG>((1u << 16) | KVCMD_EDIT_UNDO_HISTORY_UNDO)},
      {"Esc cancels", FALSE, {HistoryMsg(WM_MOUSEMOVE, kHistoryAtItem | 3), HistoryMsg(WM_KEYDOWN, VK_ESCAPE)}, 0,
       IDCANCEL},
      {"a double click is no confirmation",
       FALSE,
       {HistoryMsg(WM_LBUTTONDBLCLK, kHistoryAtItem | 1), HistoryMsg(WM_KEYDOWN, VK_ESCAPE)},
       0,
       IDCANCEL},
      {"the context menu's command ends the list", FALSE, {HistoryMsg(WM_RBUTTONDOWN, kHistoryAtItem | 0)},
       KVCMD_EDIT_CLEAR_EDIT_HISTORY, KVCMD_EDIT_CLEAR_EDIT_HISTORY},
      {"redo side", TRUE, {HistoryMsg(WM_KEYDOWN, VK_DOWN), HistoryMsg(WM_KEYDOWN, VK_RETURN)}, 0,
       static_cast<LONG>((1u << 16) | KVCMD_EDIT_UNDO_HISTORY_REDO)},
  };
  for (const HistoryScript& script : scripts) {
    HWND dialog = UndoHistory_Create(nullptr, project, script.redo);
    ASSERT_TRUE(dialog) << script.name;
    HWND list = GetDlgItem(dialog, KVUNDOHISTORY_LIST);
    EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), script.redo ? 1 : 4) << script.name;
    EXPECT_EQ(SendMessageW(list, LB_GETSELCOUNT, 0, 0), 1) << script.name;
    EXPECT_EQ(HistoryLabel(dialog), script.redo ? u"Redo 1 Action" : u"Undo 1 Action") << script.name;
    if (script.menuAnswer) Plat_PushModalAnswer(PlatModalKind::Menu, script.menuAnswer);
    // Posted before the modal run starts; the messages wait in the queue until
    // UndoHistory_RunWindow takes them out in order.
    for (const MSG& m : script.messages) {
      const bool at = m.wParam & kHistoryAtItem;
      PostMessageW(list, m.message, at ? 0 : m.wParam,
                   at ? HistoryItemPoint(list, static_cast<LONG>(m.wParam & 0xFFFF)) : 0);
    }
    EXPECT_EQ(UndoHistory_RunWindow(dialog), script.result) << script.name;
    EXPECT_EQ(UndoHistory_Window(), nullptr) << script.name;
    // Drops an answer that no menu has used, so it cannot reach the next script.
    Plat_ClearModalAnswers();
  }
}

TEST_F(UndoCommandsTest, HistoryHoverSelectsFromTheNewestDown) {
  for (DWORD i = 1; i <= 5; ++i) Step(19, i);
  HWND dialog = UndoHistory_Create(nullptr, project, FALSE);
  ASSERT_TRUE(dialog);
  HWND list = GetDlgItem(dialog, KVUNDOHISTORY_LIST);
  // Sent, because the modal run has not begun and the label is read straight away.
  SendMessageW(list, WM_MOUSEMOVE, 0, HistoryItemPoint(list, 2));
  EXPECT_EQ(HistoryLabel(dialog), u"Undo 3 Actions");
  // Hovering item 2 selects it and every newer one above it; going back to item 0 shrinks the
  // selection to one.
  for (LONG i = 0; i < 5; ++i) EXPECT_EQ(SendMessageW(list, LB_GETSEL, i, 0) > 0, i <= 2) << i;
  SendMessageW(list, WM_MOUSEMOVE, 0, HistoryItemPoint(list, 0));
  EXPECT_EQ(HistoryLabel(dialog), u"Undo 1 Action");
  EXPECT_EQ(SendMessageW(list, LB_GETSELCOUNT, 0, 0), 1);
  // These two are posted for the modal run below, which ends on the Enter.
  PostMessageW(list, WM_MOUSEMOVE, 0, HistoryItemPoint(list, 2));
  PostMessageW(list, WM_KEYDOWN, VK_RETURN, 0);
  const DWORD ended = static_cast<DWORD>(UndoHistory_RunWindow(dialog));
  ASSERT_EQ(ended & 0xFFFF, KVCMD_EDIT_UNDO_HISTORY_UNDO);
  // The frame then undoes that many steps, newest first.
  ASSERT_EQ(RunJob(UndoJob_Create(project, KVCMD_EDIT_UNDO, ended >> 16)), S_OK);
  EXPECT_EQ(UndoCmd_Trace().applied, (std::vector<DWORD>{5, 4, 3}));
}

}  // namespace

namespace {

// The frame of the drop-down tests: the commands sent to it, and the steps
// a test plays inside the list's modal run (posted to it as WM_APP).
struct UndoDropDownFrame {
  std::vector<WPARAM> commands;
  // Either pick the third entry, or call UndoHistory_DropDown again while the list is still open.
  enum class Play { ChooseThird, PressArrowAgain } play = Play::ChooseThird;
};
UndoDropDownFrame* g_undoDropDownFrame = nullptr;

// The test posts WM_APP before it opens the list, and the list's modal loop delivers it. This code
// therefore runs inside the outer UndoHistory_DropDown call, when UndoHistory_Window has a window
// to give.
LRESULT CALLBACK UndoDropDown_FrameProc(HWND window, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_COMMAND && g_undoDropDownFrame) {
    g_undoDropDownFrame->commands.push_back(w);
    return 0;
  }
  if (msg == WM_APP && g_undoDropDownFrame) {
    HWND list = GetDlgItem(UndoHistory_Window(), KVUNDOHISTORY_LIST);
    if (g_undoDropDownFrame->play == UndoDropDownFrame::Play::PressArrowAgain) {
      // The nested call reports S_OK, while the outer one then returns S_FALSE without having sent
      // a command.
      EXPECT_EQ(UndoHistory_DropDown(KVCMD_EDIT_UNDO, nullptr), S_OK);
    } else {
      // The hover is sent so that three entries are selected first; Enter is posted so that the
      // list ends only after this procedure has returned to its loop.
      SendMessageW(list, WM_MOUSEMOVE, 0, HistoryItemPoint(list, 2));
      PostMessageW(list, WM_KEYDOWN, VK_RETURN, 0);
    }
    return 0;
  }
  return DefWindowProcW(window, msg, w, l);
}


TEST_F(UndoCommandsTest, TheDropDownSendsThePickToTheFrameAndASecondPressCloses) {
  for (DWORD i = 1; i <= 5; ++i) Step(19, i);
  ASSERT_EQ(RunJob(UndoJob_Create(project, KVCMD_EDIT_UNDO, 4)), S_OK);  // four steps to redo
  UndoCmd_Trace().applied.clear();
  WNDCLASSW wc{};
  wc.lpfnWndProc = UndoDropDown_FrameProc;
  wc.lpszClassName = u"UndoDropDownTestFrame";
  RegisterClassW(&wc);
  HWND frame = CreateWindowExW(0, wc.lpszClassName, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(frame, nullptr);
  // Static, because a lambda without captures cannot use an ordinary local variable.
  static HWND s_frame = nullptr;
  s_frame = frame;
  const tKVHOSTSERVICES saved = Host_Services();
  // Starts as a copy of the services in use, so only frameWindow differs while the test runs.
  tKVHOSTSERVICES services = saved;
  services.frameWindow = [] { return s_frame; };
  Host_SetServices(&services);
  // UndoHistory_DropDown is given no project, so the one under test has to be current.
  tKVPROJECT* previous = Project_SetCurrent(project);
  UndoDropDownFrame seen;
  g_undoDropDownFrame = &seen;

  // Has to be queued first, since the next call does not return until the list has closed.
  PostMessageW(frame, WM_APP, 0, 0);
  EXPECT_EQ(UndoHistory_DropDown(KVCMD_EDIT_REDO, nullptr), S_OK);
  ASSERT_EQ(seen.commands.size(), 1u);
  EXPECT_EQ(LOWORD(seen.commands[0]), KVCMD_EDIT_UNDO_HISTORY_REDO);
  EXPECT_EQ(HIWORD(seen.commands[0]), 3) << "the third entry redoes three steps";

  seen.commands.clear();
  seen.play = UndoDropDownFrame::Play::PressArrowAgain;
  PostMessageW(frame, WM_APP, 0, 0);
  // Four of the five steps were undone above, so the undo list still has one entry to show.
  EXPECT_EQ(UndoHistory_DropDown(KVCMD_EDIT_UNDO, nullptr), S_FALSE);
  EXPECT_TRUE(seen.commands.empty()) << "the second press chose nothing";
  EXPECT_EQ(UndoHistory_Window(), nullptr);
  // The list only sends a command. This frame merely notes it, so no step is applied.
  EXPECT_TRUE(UndoCmd_Trace().applied.empty());
  EXPECT_EQ(UndoHistory_DropDown(KVCMD_EDIT_CUT, nullptr), S_FALSE) << "only the two buttons have the list";

  // Cleared before the frame is destroyed, so late messages go to DefWindowProcW instead of to
  // seen.
  g_undoDropDownFrame = nullptr;
  Project_SetCurrent(previous);
  Host_SetServices(&saved);
  DestroyWindow(frame);
}

}  // namespace
