// The background jobs' progress window on a manual clock: opened and closed
// by the job's events, updated at most every 500 ms with the minutes and
// seconds only, "Cancelled" after Cancel, and a second window counting its
// time from 00:00 again.
#include "dialogs/jobprogress.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/threads/clock.h"
#include "platform/threads/timeapi.h"
#include "platform/unicode.h"
#include "platform/window/message.h"
#include "platform/window/wnd.h"
#include "host/services.h"
#include "project/project.h"
#include "project/projsave.h"
#include "shell/appstate.h"
#include "shell/frame.h"
#include "tarnk/controls/donebar.h"
#include "tarnk/controls/kvcontrols.h"
#include "tests/tarn/dialogs/prefs_snap.h"

namespace {

class JobProgress : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { KvControls_Initialize(GetModuleHandleW(nullptr), FALSE); }
  void SetUp() override {
    previousClock_ = Plat_SetClock(&clock_);
    previousFrame_ = App_State().frame;
    App_State().frame = &frame_;
    job_ = Job_Alloc(sizeof(tKVJOB) + KVJOB_PATH_CHARS * sizeof(WCHAR));
    ASSERT_NE(job_, nullptr);
    job_->flags |= KVJOB_HAS_PATH;
    job_->stringId = 1306;  // "Cancelled: %s", a format of the file name
    lstrcpynW(Job_PathOf(job_), u"C:\\Songs\\take.wav", KVJOB_PATH_CHARS);
    tKVPROGMAN* m = Job_Manager();
    saved_ = {m->current, m->progress, m->startTick, m->queued, m->done, m->elapsed};
  }
  void TearDown() override {
    Render_ProgressCallback(Job_Manager(), job_, KVJOB_EVENT_BLOCK_END);
    tKVPROGMAN* m = Job_Manager();
    m->current = saved_.current;
    m->progress = saved_.progress;
    m->startTick = saved_.startTick;
    m->queued = saved_.queued;
    m->done = saved_.done;
    m->elapsed = saved_.elapsed;
    Job_Free(job_);
    App_State().frame = previousFrame_;
    Plat_SetClock(previousClock_);
  }
  // The job runs from now on, one of one.
  void Run() {
    tKVPROGMAN* m = Job_Manager();
    m->current = job_;
    m->progress = 0;
    m->startTick = GetTickCount();
    m->queued = 1;
    m->done = 0;
    m->elapsed = 0;
  }
  void Tick(int ms) {
    clock_.AdvanceMs(ms);
    Render_ProgressCallback(Job_Manager(), job_, KVJOB_EVENT_TICK);
  }
  std::u16string Text(int id) {
    WCHAR text[128] = {};
    GetDlgItemTextW(frame_.progressDialog, id, text, 128);
    return text;
  }
  LRESULT Bar() { return SendDlgItemMessageW(frame_.progressDialog, IDC_JOBPROG_BAR, KVDBM_GETPOS, 0, 0); }

  struct Saved {
    tKVJOB* current;
    LONG progress;
    DWORD startTick, queued, done, elapsed;
  } saved_{};
  PrefsTestTexts texts_;
  PlatManualClock clock_{10000000};
  PlatClock* previousClock_ = nullptr;
  tKVFRAME frame_{};
  tKVFRAME* previousFrame_ = nullptr;
  tKVJOB* job_ = nullptr;
};

TEST_F(JobProgress, TheWindowFollowsTheJobAtMostTwiceASecond) {
  Run();
  Render_ProgressCallback(Job_Manager(), job_, KVJOB_EVENT_BLOCK_BEGIN);
  ASSERT_NE(frame_.progressDialog, nullptr);
  EXPECT_EQ(Text(IDC_JOBPROG_TEXT), u"Cancelled: take.wav");
  EXPECT_EQ(Text(IDC_JOBPROG_ELAPSED), u"00:00");

  Job_Manager()->progress = 20;
  Tick(1000);
  EXPECT_EQ(Text(IDC_JOBPROG_ELAPSED), u"00:01");
  EXPECT_EQ(Bar(), 20);
  // 300 ms later nothing is redrawn; 500 ms after the last update it is.
  Job_Manager()->progress = 30;
  Tick(300);
  EXPECT_EQ(Bar(), 20);
  Tick(200);
  EXPECT_EQ(Bar(), 30);
  // Past an hour the minutes and seconds remain.
  clock_.AdvanceMs((60 * 60 + 2 * 60 + 3) * 1000 - 1500);
  Tick(0);
  EXPECT_EQ(Text(IDC_JOBPROG_ELAPSED), u"02:03");

  SendMessageW(frame_.progressDialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  EXPECT_TRUE(job_->flags & KVJOB_CANCELLED);
  Tick(0);
  EXPECT_EQ(Text(IDC_JOBPROG_TEXT), u"Cancelled");
  Tick(1000);
  EXPECT_EQ(Text(IDC_JOBPROG_ELAPSED), u"02:03") << "the time stops";
  Job_Manager()->cancelRequest = 0;

  Render_ProgressCallback(Job_Manager(), job_, KVJOB_EVENT_BLOCK_END);
  EXPECT_EQ(frame_.progressDialog, nullptr);

  // A second job's window starts at 00:00 and counts again.
  job_->flags &= ~KVJOB_CANCELLED;
  Run();
  Render_ProgressCallback(Job_Manager(), job_, KVJOB_EVENT_BLOCK_BEGIN);
  ASSERT_NE(frame_.progressDialog, nullptr);
  EXPECT_EQ(Text(IDC_JOBPROG_ELAPSED), u"00:00");
  Tick(2000);
  EXPECT_EQ(Text(IDC_JOBPROG_ELAPSED), u"00:02");
}

TEST_F(JobProgress, AJobThatEndsBeforeItsFirstTickOpensAndClosesOnce) {
  Run();
  Render_ProgressCallback(Job_Manager(), job_, KVJOB_EVENT_BLOCK_BEGIN);
  HWND window = frame_.progressDialog;
  ASSERT_NE(window, nullptr);
  Render_ProgressCallback(Job_Manager(), job_, KVJOB_EVENT_BLOCK_END);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(frame_.progressDialog, nullptr);
  Tick(1000);  // a tick after the end finds no window
  EXPECT_EQ(frame_.progressDialog, nullptr);
}

}  // namespace

namespace {

// The project's own jobs show this window; a program without a window shows
// none.
TEST(JobProgressOfProjectJobs, TheSaveJobNamesTheCallbackUnlessThereIsNoWindow) {
  tKVPROJECT* project = Project_Create();
  ASSERT_NE(project, nullptr);
  tKVPROJSAVEJOB* save = ProjSave_CreateJob(project, u"C:\\Songs\\song.trn", 0, 0);
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save->file.job.notify, &Render_ProgressCallback);
  Job_Free(&save->file.job);

  Host_SetMode(APPMODE_NOWINDOW, true);
  save = ProjSave_CreateJob(project, u"C:\\Songs\\song.trn", 0, 0);
  Host_SetMode(APPMODE_NOWINDOW, false);
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save->file.job.notify, nullptr);
  Job_Free(&save->file.job);
  Project_Destroy(project, 0);
}

}  // namespace
