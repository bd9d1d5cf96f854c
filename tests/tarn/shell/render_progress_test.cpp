// The render progress window's refresh on the manual clock: the bar follows
// the job's percent, below 4 % the total is 25 times the elapsed time, above
// it the time at the last change of the percent over the share done; a
// cancelled job says so; the finished state stops the refresh.
#include <gtest/gtest.h>

#include <string>

#include "dialogs/renderprogress.h"
#include "host/job.h"
#include "platform/threads/clock.h"
#include "platform/threads/timeapi.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "project/render_request.h"
#include "shell/appstate.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/controls/donebar.h"
#include "tarnk/controls/kvcontrols.h"
#include "tests/tarn/shell/shell_support.h"

namespace {

class RenderProgressWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = Plat_SetClock(&clock_);
    // The window's texts come from the program's string table.
    if (KvLang_Open(&lang_, GetModuleHandleW(nullptr), 0, 0) == S_OK) App_State().lang = lang_;
    InitializeCriticalSection(&manager_.mainQueue.lock);
    // A render job record as the window reads it: the header, then the file.
    job_ = Job_Alloc(64 * 1024);
    ASSERT_NE(job_, nullptr);
    job_->run = RenderJob_Run;
    job_->flags = KVJOB_HAS_PATH;
    lstrcpynW(Job_PathOf(job_), u"/renders/mix.wav", KVJOB_PATH_CHARS);
    dialog_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_RENDERPROGRESS), nullptr,
                                 RenderProgressDlg_Proc, reinterpret_cast<LPARAM>(job_));
    ASSERT_NE(dialog_, nullptr);
  }
  void TearDown() override {
    if (dialog_) DestroyWindow(dialog_);
    if (job_) Job_Free(job_);
    DeleteCriticalSection(&manager_.mainQueue.lock);
    Plat_SetClock(previous_);
    App_State().lang = nullptr;
    if (lang_) KvLang_Close(lang_);
  }
  std::u16string Text(int id) {
    WCHAR text[128] = {};
    GetDlgItemTextW(dialog_, id, text, 128);
    return text;
  }
  shell_test::ShellFixture fixture_;
  PlatManualClock clock_{100 * 10000000LL};
  PlatClock* previous_ = nullptr;
  tKVPROGMAN manager_{};
  tKVJOB* job_ = nullptr;
  HWND dialog_ = nullptr;
  HKVLANG lang_ = nullptr;
};

TEST_F(RenderProgressWindow, TheEstimateFollowsTheShareDone) {
  manager_.queued = 1;
  manager_.current = job_;
  manager_.startTick = GetTickCount();
  struct Step {
    int afterMs;
    LONG percent;
    const char16_t* elapsed;
    const char16_t* left;
  } steps[] = {
      // 2 % after 10 s: the total is 250 s.
      {10000, 2, u"00:00:10", u"00:04:00"},
      // 50 % at 20 s: the total is 40 s.
      {10000, 50, u"00:00:20", u"00:00:20"},
      // Still 50 % at 25 s: the estimate keeps the time of the change.
      {5000, 50, u"00:00:25", u"00:00:15"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.percent);
    clock_.AdvanceMs(s.afterMs);
    manager_.progress = s.percent;
    RenderProgressDlg_Update(dialog_, &manager_, job_);
    EXPECT_EQ(SendDlgItemMessageW(dialog_, IDC_RENDERPROG_BAR, KVDBM_GETPOS, 0, 0), s.percent);
    EXPECT_EQ(Text(IDC_RENDERPROG_ELAPSED).substr(0, 8), s.elapsed);
    EXPECT_EQ(Text(IDC_RENDERPROG_LEFT).substr(0, 8), s.left);
    EXPECT_NE(Text(IDC_RENDERPROG_TEXT).find(u"mix.wav"), std::u16string::npos) << "the file being written";
  }
}

// A job without finish options (a per-track or deferred render) offers no
// Open, Open Folder or box; a cancel replaces the job's text; once finished
// the timer's refresh leaves the window alone.
TEST_F(RenderProgressWindow, ACancelSaysSoAndTheFinishedStateIsLeftAlone) {
  for (int id : {IDC_RENDERPROG_OPEN, IDC_RENDERPROG_FOLDER, IDC_RENDERPROG_CLOSECHECK})
    EXPECT_FALSE(GetWindowLongW(GetDlgItem(dialog_, id), GWL_STYLE) & WS_VISIBLE) << id;

  manager_.queued = 1;
  manager_.current = job_;
  manager_.startTick = GetTickCount();
  manager_.progress = 30;
  RenderProgressDlg_Update(dialog_, &manager_, job_);
  ASSERT_EQ(SendDlgItemMessageW(dialog_, IDC_RENDERPROG_BAR, KVDBM_GETPOS, 0, 0), 30);

  job_->flags |= KVJOB_CANCELLED;
  manager_.progress = 40;
  RenderProgressDlg_Update(dialog_, &manager_, job_);
  EXPECT_EQ(Text(IDC_RENDERPROG_TEXT), u"Render canceled by user...");
  EXPECT_EQ(SendDlgItemMessageW(dialog_, IDC_RENDERPROG_BAR, KVDBM_GETPOS, 0, 0), 30) << "a cancel moves no bar";

  job_->flags &= ~static_cast<DWORD>(KVJOB_CANCELLED);
  EXPECT_EQ(RenderJob_IsFinished(job_), 0u);
  SendMessageW(dialog_, WM_RENDERPROG_FINISHED, 0, 0);
  EXPECT_EQ(RenderJob_IsFinished(job_), 1u);
  manager_.progress = 60;
  clock_.AdvanceMs(5000);
  RenderProgressDlg_Update(dialog_, &manager_, job_);
  EXPECT_EQ(SendDlgItemMessageW(dialog_, IDC_RENDERPROG_BAR, KVDBM_GETPOS, 0, 0), 30);
  EXPECT_EQ(Text(IDC_RENDERPROG_TEXT), u"Render canceled by user...") << "the finished window keeps its text";

  // Only render jobs have a finished state.
  job_->run = nullptr;
  EXPECT_EQ(RenderJob_IsFinished(job_), 0u);
  job_->run = RenderJob_Run;
}

}  // namespace
