// The time display's docked window: View > Time Display toggles it and
// keeps its placement, display kinds by command, and the colour commands
// through the colour dialog with the custom colours kept.
#include <gtest/gtest.h>

#include <memory>

#include "platform/window/modal.h"
#include "shell/commands.h"
#include "shell/dock/dock.h"
#include "shell/dock/dock_layout.h"
#include "shell/timedisplay.h"
#include "tarnk/core/ui/uifont.h"
#include "shell_support.h"

namespace {
constexpr DWORD kTdWinVersion = 0x0500010B;
const char16_t kTdWinProduct[] = u"TARN Time Window Test";
}  // namespace

class ShellTimeWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture_ = std::make_unique<shell_test::ShellFixture>();
    ASSERT_EQ(KvMetric_Open(&metric_, kTdWinProduct, kTdWinVersion, nullptr), S_OK);
    App_State().root = metric_;
    prefs_ = *TimeDisplay_Prefs();
  }
  void TearDown() override {
    Plat_ClearModalAnswers();
    fixture_.reset();
    *TimeDisplay_Prefs() = prefs_;
    KvMetric_Close(metric_);
    KvMetric_DeleteAll(kTdWinProduct, kTdWinVersion);
  }
  void MenuCommand(UINT id) {
    SendMessageW(fixture_->frameWindow(), WM_COMMAND, MAKEWPARAM(id, KVCMD_FROM_MENU), 0);
  }
  DWORD StoredBytes(LONG id) {
    BYTE buffer[256];
    DWORD got = 0;
    return SUCCEEDED(KvGetMetricBinaryEx(metric_, id, buffer, sizeof buffer, &got)) ? got : 0;
  }
  std::unique_ptr<shell_test::ShellFixture> fixture_;
  HKVMETRIC metric_ = nullptr;
  tKVTIMEPREFS prefs_;
};

TEST_F(ShellTimeWindow, TogglingTheWindowOffAndOnRestoresItsPlacement) {
  tKVFRAME* frame = fixture_->frame();
  MenuCommand(40428);
  tKVDOCKWND* dock = frame->slots[12];
  ASSERT_NE(dock, nullptr);
  // Torn off the dock area, then moved.
  Dock_ChangeState(dock, KVDOCK_STATE_FLOATING, dock->dockPosition, dock->groupSlot, FALSE);
  ASSERT_EQ(dock->state & KVDOCK_STATE_MASK, static_cast<DWORD>(KVDOCK_STATE_FLOATING));
  SetWindowPos(dock->container, nullptr, 210, 160, 320, 90, SWP_NOZORDER | SWP_NOACTIVATE);
  MenuCommand(40428);
  EXPECT_EQ(frame->slots[12], nullptr);
  EXPECT_EQ(StoredBytes(KVTIME_PLACEMENT_METRIC), static_cast<DWORD>(KVDOCK_SLOT_BYTES));
  MenuCommand(40428);
  dock = frame->slots[12];
  ASSERT_NE(dock, nullptr);
  EXPECT_EQ(dock->state & KVDOCK_STATE_MASK, static_cast<DWORD>(KVDOCK_STATE_FLOATING));
  RECT r{};
  GetWindowRect(dock->container, &r);
  EXPECT_EQ(r.left, 210);
  EXPECT_EQ(r.top, 160);
  EXPECT_EQ(r.right - r.left, 320);
  EXPECT_EQ(r.bottom - r.top, 90);
  // The exit call closes it without asking.
  EXPECT_EQ(TimeDisplay_Show(TRUE, TRUE), 1);
  EXPECT_EQ(frame->slots[12], nullptr);
}

TEST_F(ShellTimeWindow, KindsAndColoursByCommand) {
  MenuCommand(40428);
  tKVDOCKWND* dock = fixture_->frame()->slots[12];
  ASSERT_NE(dock, nullptr);
  TimeDisplay_OnCommand(dock, 40353);
  EXPECT_EQ(TimeDisplay_State()->kind, KVTIME_CLOCK_OUT);
  EXPECT_EQ(std::u16string(TimeDisplay_State()->label), u"MIDI Clock Out");
  EXPECT_EQ(std::u16string(TimeDisplay_State()->status), u"(Not Enabled)");
  TimeDisplay_OnCommand(dock, 40350);
  EXPECT_EQ(TimeDisplay_State()->label[0], 0);

  struct Case {
    const char* what;
    UINT command;
    INT_PTR answer;  // the colour dialog's, 0 for none asked
    DWORD text, back;
  } cases[] = {
      {"text colour chosen", 50361, RGB(10, 20, 30), RGB(10, 20, 30), KVTIME_SYSCOLOR | COLOR_BTNFACE},
      {"background dialog cancelled", 50363, -1, RGB(10, 20, 30), KVTIME_SYSCOLOR | COLOR_BTNFACE},
      {"background colour chosen", 50363, RGB(200, 0, 0), RGB(10, 20, 30), RGB(200, 0, 0)},
      {"text colour reset", 50360, 0, KVTIME_SYSCOLOR | COLOR_BTNTEXT, RGB(200, 0, 0)},
      {"background colour reset", 50362, 0, KVTIME_SYSCOLOR | COLOR_BTNTEXT, KVTIME_SYSCOLOR | COLOR_BTNFACE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.answer) Plat_PushModalAnswer(PlatModalKind::Dialog, c.answer);
    TimeDisplay_OnCommand(dock, c.command);
    EXPECT_EQ(TimeDisplay_Prefs()->textColour, c.text);
    EXPECT_EQ(TimeDisplay_Prefs()->backColour, c.back);
  }
  EXPECT_EQ(StoredBytes(KVTIME_CUSTOM_COLOURS_METRIC), 64u) << "the 16 custom colours";
}

// The label line's height places the track view's edit field in the window:
// none for the time at the cursor, one line of UI font 110 plus one else.
TEST_F(ShellTimeWindow, TheEditFieldSitsBelowTheLabelLineOnlyWhenThereIsOne) {
  MenuCommand(40428);
  tKVDOCKWND* dock = fixture_->frame()->slots[12];
  ASSERT_NE(dock, nullptr);
  const SIZE* cell = KvGetUIFontSize(110);
  ASSERT_NE(cell, nullptr);
  struct Case {
    UINT command;
    int height;
  } cases[] = {{40350, 0}, {40351, static_cast<int>(cell->cy) + 1}, {40353, static_cast<int>(cell->cy) + 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    TimeDisplay_OnCommand(dock, c.command);
    EXPECT_EQ(TimeDisplay_LabelHeight(), c.height);
    EXPECT_EQ(TimeDisplayWnd_GetTopOffset(dock->container), c.height);
  }
  TimeDisplay_OnCommand(dock, 40350);
}

// Torn off the track list's time box: the window floats where the box was
// (made when missing, undocked when docked) and, when asked, the press goes
// on as a drag of its caption.
TEST_F(ShellTimeWindow, TearingOffFloatsTheWindowAtTheBoxAndKeepsTheDragGoing) {
  tKVFRAME* frame = fixture_->frame();
  ASSERT_EQ(frame->slots[12], nullptr);
  const RECT box{120, 140, 360, 200};
  tKVDOCKWND* dock = TimeDisplay_TearOff(&box, FALSE);
  ASSERT_NE(dock, nullptr);
  EXPECT_EQ(frame->slots[12], dock);
  EXPECT_EQ(dock->state & KVDOCK_STATE_MASK, static_cast<DWORD>(KVDOCK_STATE_FLOATING));
  RECT r{};
  GetWindowRect(dock->container, &r);
  EXPECT_TRUE(EqualRect(&r, &box));
  EXPECT_TRUE(IsWindowVisible(dock->container));
  MSG pending;
  EXPECT_FALSE(PeekMessageW(&pending, dock->container, WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_NOREMOVE));

  Dock_ChangeState(dock, KVDOCK_STATE_DOCKED, dock->dockPosition, dock->groupSlot, FALSE);
  const RECT again{200, 220, 420, 280};
  dock = TimeDisplay_TearOff(&again, TRUE);
  ASSERT_NE(dock, nullptr);
  EXPECT_EQ(dock->state & KVDOCK_STATE_MASK, static_cast<DWORD>(KVDOCK_STATE_FLOATING));
  GetWindowRect(dock->container, &r);
  EXPECT_TRUE(EqualRect(&r, &again));
  ASSERT_TRUE(PeekMessageW(&pending, dock->container, WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_REMOVE));
  EXPECT_EQ(pending.wParam, static_cast<WPARAM>(HTCAPTION));
  TimeDisplay_Show(TRUE, TRUE);
}
