// The Undo and Redo toolbar buttons follow their journals; a held button
// stays held and loses its checked mark.
#include "mixer/undobuttons.h"

#include "platform/window/commctrl.h"
#include "platform/window/wnd.h"
#include "project/undo/undocmd.h"
#include "tests/tarn/mixer/mixstate_fixture.h"

namespace {

class UndoButtonsTest : public MixStateTest {
 protected:
  void SetUp() override {
    MixStateTest::SetUp();
    toolbar = CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr, WS_POPUP | CCS_NORESIZE, 0, 0, 200, 30, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(toolbar, nullptr);
    for (int command : {KVUNDOCMD_UNDO, KVUNDOCMD_REDO}) {
      TBBUTTON b{};
      b.idCommand = command;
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
    tKVTRACK* t = Track(u"T");
    Track_SetSpeakerMask(t, t->mixer.speakerWord ^ 0x30u);
  }
  HWND toolbar = nullptr;
};

TEST_F(UndoButtonsTest, ButtonsFollowTheJournals) {
  SendMessageW(toolbar, TB_PRESSBUTTON, KVUNDOCMD_UNDO, MAKELPARAM(TRUE, 0));
  Undo_UpdateToolbarButtons(toolbar, project);  // both journals empty
  EXPECT_EQ(State(KVUNDOCMD_UNDO), TBSTATE_PRESSED);
  EXPECT_EQ(State(KVUNDOCMD_REDO), 0);
  OneStep();
  Undo_UpdateToolbarButtons(toolbar, project);
  EXPECT_EQ(State(KVUNDOCMD_UNDO), TBSTATE_ENABLED | TBSTATE_PRESSED);
  EXPECT_EQ(State(KVUNDOCMD_REDO), 0);
  Move(true);
  Undo_UpdateToolbarButtons(toolbar, project);
  EXPECT_EQ(State(KVUNDOCMD_UNDO) & TBSTATE_ENABLED, 0);
  EXPECT_EQ(State(KVUNDOCMD_REDO), TBSTATE_ENABLED);
  Undo_UpdateToolbarButtons(toolbar, nullptr);
  EXPECT_EQ(State(KVUNDOCMD_REDO), 0);
}

}  // namespace
