// The Undo and Redo toolbar buttons follow their journals (a held button
// stays held and loses its checked mark); a failed run's report empties
// both journals; the history list's caret notifies its drop-down once.
#include "mixer/undobuttons.h"

#include <thread>

#include "platform/window/commctrl.h"
#include "platform/window/listbox.h"
#include "platform/window/message.h"
#include "platform/window/wnd.h"
#include "project/undo/undocmd.h"
#include "shell/undohistory.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tests/tarn/mixer/mixstate_fixture.h"

namespace {

// Runs the Undo and Redo buttons of a real toolbar against the fixture's journals. SetUp builds
// the toolbar, tests make steps with OneStep and undo them with Move(true), and
// Undo_UpdateToolbarButtons then has to bring the button states into line, which State reads back.
// The same fixture covers the buffer error report, which must leave both journals empty, and the
// history list's caret, where a window procedure records notices in two globals that the test
// compares.
class UndoButtonsTest : public MixStateTest {
 protected:
  void SetUp() override {
    MixStateTest::SetUp();
    toolbar = CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr, WS_POPUP | CCS_NORESIZE, 0, 0, 200, 30, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(toolbar, nullptr);
    for (int command : {KVCMD_EDIT_UNDO, KVCMD_EDIT_REDO}) {
      TBBUTTON b{};
      b.idCommand = command;
      // Both buttons start enabled and checked, so an update that leaves either bit alone shows up
      // in the first comparison.
      b.fsState = TBSTATE_ENABLED | TBSTATE_CHECKED;
      SendMessageW(toolbar, TB_ADDBUTTONSW, 1, reinterpret_cast<LPARAM>(&b));
    }
  }
  void TearDown() override {
    DestroyWindow(toolbar);
    MixStateTest::TearDown();
  }
  LRESULT State(DWORD command) { return SendMessageW(toolbar, TB_GETSTATE, command, 0); }
  void OneStep() {
    // Flipping two bits gives a mask that differs from the current one whatever it was, for
    // example 0 becomes 0x30 and 0x30 becomes 0, so the call is a real change.
    tKVTRACK* t = Track(u"T");
    Track_SetSpeakerMask(t, t->mixer.speakerWord ^ 0x30u);
  }
  HWND toolbar = nullptr;
};

TEST_F(UndoButtonsTest, ButtonsFollowTheJournals) {
  // Undo goes from enabled and checked to also pressed. With nothing to undo, the update must drop
  // the first two and keep the press, while Redo, not held, ends at 0.
  SendMessageW(toolbar, TB_PRESSBUTTON, KVCMD_EDIT_UNDO, MAKELPARAM(TRUE, 0));
  Undo_UpdateToolbarButtons(toolbar, project);  // both journals empty
  EXPECT_EQ(State(KVCMD_EDIT_UNDO), TBSTATE_PRESSED);
  EXPECT_EQ(State(KVCMD_EDIT_REDO), 0);
  OneStep();
  Undo_UpdateToolbarButtons(toolbar, project);
  EXPECT_EQ(State(KVCMD_EDIT_UNDO), TBSTATE_ENABLED | TBSTATE_PRESSED);
  EXPECT_EQ(State(KVCMD_EDIT_REDO), 0);
  Move(true);
  Undo_UpdateToolbarButtons(toolbar, project);
  // Only the enabled bit is tested here, since Undo was pressed by hand earlier and nothing has
  // released it.
  EXPECT_EQ(State(KVCMD_EDIT_UNDO) & TBSTATE_ENABLED, 0);
  EXPECT_EQ(State(KVCMD_EDIT_REDO), TBSTATE_ENABLED);
  Undo_UpdateToolbarButtons(toolbar, nullptr);
  EXPECT_EQ(State(KVCMD_EDIT_REDO), 0);
}

// Both journals hold steps; the report empties them and answers the undo
// buffer's context, also when the kernel refuses both detail lines (it
// keeps another thread's details under another code).
TEST_F(UndoButtonsTest, ABufferErrorEmptiesBothJournalsEvenWithoutItsDetails) {
  constexpr HRESULT kBroken = static_cast<HRESULT>(0x80070017);
  for (bool refused : {false, true}) {
    // Two steps and one undo leave something in each journal, so the zero counts after the report
    // prove that it emptied both. The second pass starts from those emptied journals.
    OneStep();
    OneStep();
    Move(true);
    ASSERT_GE(Steps(), 1u);
    ASSERT_EQ(UndoFile_GetStepCount(&j->redo), 1u);
    KvErrorHandler_DetailsInit();
    // The join makes sure the other thread's entry is stored before the report tries to add its
    // own lines. The last error then stays E_OUTOFMEMORY instead of kBroken.
    if (refused) std::thread([] { KvErrorHandler_DetailsAddString(E_OUTOFMEMORY, u"elsewhere"); }).join();
    EXPECT_EQ(Undo_ReportBufferError(project, kBroken), 1);
    EXPECT_EQ(KvErrorHandler_GetLastError(), refused ? E_OUTOFMEMORY : kBroken);
    EXPECT_EQ(Steps(), 0u);
    EXPECT_EQ(UndoFile_GetStepCount(&j->redo), 0u);
    Undo_UpdateToolbarButtons(toolbar, project);
    EXPECT_EQ(State(KVCMD_EDIT_UNDO) & TBSTATE_ENABLED, 0);
    EXPECT_EQ(State(KVCMD_EDIT_REDO) & TBSTATE_ENABLED, 0);
  }
  KvErrorHandler_DetailsInit();
  EXPECT_EQ(Undo_ReportBufferError(nullptr, kBroken), 1);
}

int g_undoCaretNotices = 0;
LONG g_undoCaretSeenAt = -1;

// Asks the list for its caret while the notice is still being handled, so a caret moved only after
// notifying would be recorded at its old row.
LRESULT CALLBACK UndoCaretDropDownProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COMMAND && LOWORD(wp) == KVUNDOHISTORY_LIST && HIWORD(wp) == LBN_SELCHANGE) {
    ++g_undoCaretNotices;
    // The caret is already where the drop-down selects down to.
    g_undoCaretSeenAt = static_cast<LONG>(SendMessageW(reinterpret_cast<HWND>(lp), LB_GETCARETINDEX, 0, 0));
    return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

TEST_F(UndoButtonsTest, EachHistoryCaretMoveNotifiesTheDropDownOnceWithTheCaretInPlace) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = UndoCaretDropDownProc;
  wc.lpszClassName = u"UndoCaretDropDown";
  RegisterClassW(&wc);
  HWND dropDown = CreateWindowExW(0, u"UndoCaretDropDown", u"", WS_POPUP, 0, 0, 160, 140, nullptr, nullptr, nullptr,
                                  nullptr);
  ASSERT_NE(dropDown, nullptr);
  // Without LBS_NOTIFY the list would send its parent no LBN_SELCHANGE. The id passed in the menu
  // argument is what the procedure matches in LOWORD(wp).
  HWND list = CreateWindowExW(0, WC_LISTBOXW, nullptr, WS_CHILD | LBS_NOTIFY | LBS_MULTIPLESEL, 0, 0, 160, 120, dropDown,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(KVUNDOHISTORY_LIST)), nullptr, nullptr);
  ASSERT_NE(list, nullptr);
  for (LPCWSTR name : {u"Volume", u"Pan", u"Mute", u"Rename"})
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  tKVUNDOHISTORYLIST state;
  // Moves down by one and then back to the first row. Neighbouring rows differ, so a position left
  // from the previous pass cannot match.
  for (LONG row : {2, 3, 0}) {
    g_undoCaretNotices = 0;
    UndoHistory_SetCaret(dropDown, list, &state, row);
    EXPECT_EQ(g_undoCaretNotices, 1);
    EXPECT_EQ(g_undoCaretSeenAt, row);
    EXPECT_EQ(state.highlighted, row);
  }
  // Destroying the drop-down takes its child list with it, and the class can be unregistered only
  // once no window uses it.
  DestroyWindow(dropDown);
  UnregisterClassW(u"UndoCaretDropDown", nullptr);
}

}  // namespace
