// The status bar: the job pane's counter and text, the latched overload,
// the memory pane and the Cancel button.
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi.h"
#include "host/job.h"
#include "shell/statusbar.h"
#include "shell_support.h"

// Drives the frame's status bar through its StatusBar functions and reads the outcome from the
// bar's record, its child windows' style bits and messages sent to it. SetUp takes the record from
// the frame the fixture has made and gives the bar a fixed width, on which all later measuring
// rests. The tests then switch the bar between idle and busy, feed it indicator values and send it
// the Cancel command. The job manager is reached without going through the fixture, so its cancel
// flag is cleared after each test.
class StatusBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(fixture_.frame()->statusBar, nullptr);
    bar_ = StatusBar_Record(fixture_.frame()->statusBar);
    SetWindowPos(fixture_.frame()->statusBar, nullptr, 0, 0, 600, bar_->height, SWP_NOZORDER);
  }
  void TearDown() override { Job_Manager()->cancelRequest = 0; }
  // Asks for the text that fits a given width, measured with the bar's own device context, so a
  // test can try a wide and a narrow area without resizing the window.
  std::u16string Area(int width) {
    WCHAR text[512];
    HDC dc = GetDC(bar_->window);
    StatusBar_AreaText(bar_, dc, width, text, 512);
    ReleaseDC(bar_->window, dc);
    return text;
  }
  shell_test::ShellFixture fixture_;
  tKVSTATUSBAR* bar_ = nullptr;
};

TEST_F(StatusBarTest, JobPaneCounterAndLongTexts) {
  tKVFRAME* frame = fixture_.frame();
  EXPECT_GT(fixture_.frame()->statusBarHeight, 0);
  StatusBar_SetHelpText(frame, u"Opens a project");
  EXPECT_EQ(Area(500), u"Opens a project");
  StatusBar_SetBusy(frame, TRUE, u"Saving project a.tarn");
  StatusBar_SetHelpText(frame, u"ignored while busy");
  // (The test's frame is never shown: the style bit tells.)
  EXPECT_TRUE(GetWindowLongW(bar_->cancel, GWL_STYLE) & WS_VISIBLE);
  EXPECT_TRUE(GetWindowLongW(bar_->progressBar, GWL_STYLE) & WS_VISIBLE);
  // The counter appears from two queued jobs on and shows the job being worked on, one more than
  // those done: 2 done of 5 queued gives "3 of 5".
  struct Case {
    LONG progress;
    DWORD done, queued;
    const char16_t* counter;
  } cases[] = {{10, 0, 0, u""}, {20, 0, 1, u""}, {30, 0, 2, u"1 of 2"}, {40, 2, 5, u"3 of 5"}, {140, 0, 1, u""}};
  for (const Case& c : cases) {
    StatusBar_SetProgress(frame, c.progress, c.done, c.queued);
    EXPECT_EQ(std::u16string(bar_->counter), c.counter) << c.queued;
  }
  // The last case passed 140, and both the progress bar and the text stop at 100.
  EXPECT_EQ(SendMessageW(bar_->progressBar, 0x060A, 0, 0), 100);
  EXPECT_EQ(Area(2000), u"100 %  Saving project a.tarn ");
  // Too long for the area: cut from the end and "..." appended.
  std::u16string cut = Area(60);
  ASSERT_GE(cut.size(), 3u);
  EXPECT_EQ(cut.substr(cut.size() - 3), u"...");
  // Ending in dots is not enough: the result must also be shorter than the whole text, dots
  // included.
  EXPECT_LT(cut.size(), std::u16string(u"100 %  Saving project a.tarn ").size());
  StatusBar_SetBusy(frame, FALSE, u"Complete: 0:01");
  EXPECT_FALSE(GetWindowLongW(bar_->cancel, GWL_STYLE) & WS_VISIBLE);
  EXPECT_EQ(SendMessageW(bar_->progressBar, 0x060A, 0, 0), 0);
  EXPECT_EQ(Area(500), u"Complete: 0:01");
}

TEST_F(StatusBarTest, OverloadLatchAndMemoryPanes) {
  tKVFRAME* frame = fixture_.frame();
  ASSERT_EQ(bar_->paneCount, 1);  // the engine's display is off
  StatusBar_ShowBufferPanes(frame, TRUE);
  ASSERT_EQ(bar_->paneCount, 3);
  // Right to left: buffer, overload, memory.
  EXPECT_GT(bar_->panes[0].rect.left, bar_->panes[1].rect.left);
  EXPECT_GT(bar_->panes[1].rect.left, bar_->panes[2].rect.left);
  bar_->totalMegabytes = 1000;
  // A full buffer, ratio 1.0, reads as 100 % and leaves the overload pane blank; 0.42 below is low
  // enough to raise the warning.
  tKVSTATUSINPUT in{TRUE, TRUE, TRUE, 1.0, 100};
  StatusBar_ApplyIndicators(bar_, in);
  EXPECT_EQ(std::u16string(bar_->panes[0].text), u"Circ: 100 %");
  EXPECT_EQ(std::u16string(bar_->panes[1].text), u"  ");
  in.fillRatio = 0.42;
  StatusBar_ApplyIndicators(bar_, in);
  EXPECT_EQ(std::u16string(bar_->panes[0].text), u"Circ: 42 %");
  EXPECT_EQ(bar_->panes[0].fill, 42);
  EXPECT_EQ(std::u16string(bar_->panes[1].text), u"CPU Overload");
  // The buffer recovers; the warning stays until reset.
  in.fillRatio = 1.0;
  StatusBar_ApplyIndicators(bar_, in);
  EXPECT_EQ(std::u16string(bar_->panes[1].text), u"CPU Overload");
  // A COLORREF holds red in its lowest byte, so 0x0000FF is red and 0x00FFFF in the table below is
  // yellow.
  EXPECT_EQ(bar_->panes[1].bar, 0x0000FFu);
  StatusBar_ResetOverload(frame);
  EXPECT_EQ(std::u16string(bar_->panes[1].text), u"  ");
  // With the total set to 1000 MB the shares are easy to read: 10 % has no bar colour, 98.5 % is
  // yellow and 99 % is red.
  struct Mem {
    DWORD used;
    COLORREF bar;
    const char16_t* text;
  } mems[] = {{100, CLR_NONE, u"  100/1,000 MB"}, {985, 0x00FFFF, u"  985/1,000 MB"}, {990, 0x0000FF, u"  990/1,000 MB"}};
  for (const Mem& m : mems) {
    in.usedMegabytes = m.used;
    StatusBar_ApplyIndicators(bar_, in);
    EXPECT_EQ(bar_->panes[2].bar, m.bar) << m.used;
    EXPECT_EQ(std::u16string(bar_->panes[2].text), m.text);
  }
  // Without a project nothing changes.
  in.projectExists = FALSE;
  in.usedMegabytes = 5;
  StatusBar_ApplyIndicators(bar_, in);
  EXPECT_EQ(std::u16string(bar_->panes[2].text), u"  990/1,000 MB");
}

TEST_F(StatusBarTest, CancelAsksTheJobsToStopOnlyWhileBusy) {
  ASSERT_TRUE(Job_StartThread(nullptr));
  // A click on a button arrives as its id with a zero notification code, which is what this wParam
  // holds.
  SendMessageW(bar_->window, WM_COMMAND, KVSTATUSBAR_CANCEL_ID, 0);
  EXPECT_EQ(Job_Manager()->cancelRequest, 0u);
  StatusBar_SetBusy(fixture_.frame(), TRUE, u"Job");
  SendMessageW(bar_->window, WM_COMMAND, KVSTATUSBAR_CANCEL_ID, 0);
  EXPECT_NE(Job_Manager()->cancelRequest, 0u);
  Job_StopThread(nullptr);
}
