// The job manager with its thread: held jobs, resuming on the GUI thread,
// cancellation, the busy overlay and synchronous finishes inside a modal
// loop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/threads/thread.h"
#include "platform/unicode.h"
#include "shell/appstate.h"
#include "shell/frame.h"
#include "host/job.h"
#include "shell_support.h"
#include "tarnk/core/language/tokens.h"

namespace {

// A job that records its runs and can be held in its phase 0 until the test
// lets it go.
struct TestJob {
  tKVJOB header;
  char name;
  HRESULT phase0Result;
  HRESULT phase1Result;
  int continueOnce;  // answer "continue on the GUI thread" the first time
  std::atomic<bool>* gate;
};

std::mutex g_jobLogLock;
std::string g_jobLog;  // "A0 A1 B1 ..." in order
DWORD g_guiThread;
bool g_phase1OffGui;

void JobTest_Log(char name, int phase, HRESULT result = S_OK) {
  std::lock_guard<std::mutex> lock(g_jobLogLock);
  g_jobLog += name;
  g_jobLog += static_cast<char>('0' + phase);
  if (phase == 1 && result == KVERR_CANCELLED) g_jobLog += 'c';
  g_jobLog += ' ';
}

std::string JobTest_TakeLog() {
  std::lock_guard<std::mutex> lock(g_jobLogLock);
  std::string s = g_jobLog;
  g_jobLog.clear();
  return s;
}

HRESULT JobTest_Run(tKVJOB* job, int phase) {
  auto* t = reinterpret_cast<TestJob*>(job);
  JobTest_Log(t->name, phase, job->result);
  if (phase == 0) {
    if (t->gate)
      while (!t->gate->load()) std::this_thread::yield();
    if (t->continueOnce) {
      t->continueOnce = 0;
      return KVJOB_S_CONTINUE_ON_GUI;
    }
    return t->phase0Result;
  }
  if (GetCurrentThreadId() != g_guiThread) g_phase1OffGui = true;
  return job->result == KVJOB_S_CONTINUE_ON_GUI ? S_OK : (FAILED(job->result) ? job->result : t->phase1Result);
}

TestJob* JobTest_Make(char name, DWORD flags = 0, HRESULT phase0 = S_OK, std::atomic<bool>* gate = nullptr) {
  auto* t = reinterpret_cast<TestJob*>(Job_Alloc(sizeof(TestJob)));
  t->header.run = JobTest_Run;
  t->header.flags = flags;
  t->name = name;
  t->phase0Result = phase0;
  t->phase1Result = S_OK;
  t->gate = gate;
  return t;
}

template <class Pred>
void JobTest_Until(Pred pred) {
  while (!pred()) std::this_thread::yield();
}

class ShellJobThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    g_guiThread = GetCurrentThreadId();
    g_phase1OffGui = false;
    JobTest_TakeLog();
    ASSERT_TRUE(Job_StartThread(nullptr));
  }
  void TearDown() override {
    Job_WaitAll();
    Job_StopThread(nullptr);
    EXPECT_FALSE(g_phase1OffGui) << "phase 1 runs on the GUI thread only";
  }
  bool FailureState() {
    tKVPROGMAN* m = Job_Manager();
    EnterCriticalSection(&m->mainQueue.lock);
    bool f = m->failureState != 0;
    LeaveCriticalSection(&m->mainQueue.lock);
    return f;
  }
  shell_test::ShellFixture fixture_;
};

TEST_F(ShellJobThreads, AFailureHoldsTheRestAndTheFailedFinishDecides) {
  struct Case {
    HRESULT failedFinish;  // the failed job's phase 1 answer
    const char* log;
  } cases[] = {
      // A success at the finish lets the held job run...
      {S_OK, "A0 A1 B0 B1 "},
      // ...a failure cancels it unrun.
      {E_FAIL, "A0 A1 B1c "},
  };
  for (const Case& c : cases) {
    std::atomic<bool> gate{false};
    TestJob* a = JobTest_Make('A', 0, E_FAIL, &gate);
    a->phase1Result = c.failedFinish;
    // The failed job's finish answers for itself: its run gives the answer.
    a->header.run = [](tKVJOB* job, int phase) -> HRESULT {
      auto* t = reinterpret_cast<TestJob*>(job);
      HRESULT r = JobTest_Run(job, phase);
      return phase == 1 ? t->phase1Result : r;
    };
    Job_Submit(&a->header);
    Job_Submit(&JobTest_Make('B')->header);
    gate = true;
    JobTest_Until([&] { return FailureState(); });
    {
      tKVPROGMAN* m = Job_Manager();
      EnterCriticalSection(&m->mainQueue.lock);
      EXPECT_EQ(m->held, 1u);
      LeaveCriticalSection(&m->mainQueue.lock);
    }
    Job_WaitAll();
    EXPECT_EQ(JobTest_TakeLog(), c.log);
    EXPECT_FALSE(FailureState());
  }
}

TEST_F(ShellJobThreads, JobsSubmittedInFailureWaitAndANewBatchCancelsThemFirst) {
  std::atomic<bool> gate{false};
  Job_Submit(&JobTest_Make('A', 0, E_FAIL, &gate)->header);
  gate = true;
  JobTest_Until([&] { return FailureState(); });
  Job_Submit(&JobTest_Make('B')->header);
  {
    tKVPROGMAN* m = Job_Manager();
    EnterCriticalSection(&m->mainQueue.lock);
    EXPECT_EQ(m->held, 1u) << "submitted in failure state: held";
    LeaveCriticalSection(&m->mainQueue.lock);
  }
  Job_Submit(&JobTest_Make('C', KVJOB_NEW_BATCH)->header);
  Job_WaitAll();
  std::string log = JobTest_TakeLog();
  EXPECT_NE(log.find("B1c"), std::string::npos) << log;
  EXPECT_EQ(log.find("B0"), std::string::npos) << log;
  EXPECT_NE(log.find("C0"), std::string::npos) << log;
  EXPECT_NE(log.find("C1"), std::string::npos) << log;
  EXPECT_EQ(Job_LastResultKind(), 0);
}

// Stopping the thread cancels the job it is running; that failure holds the
// queued jobs, but never the stop request itself, or the stop waits for ever.
TEST_F(ShellJobThreads, AStopWhileAJobRunsEndsTheThread) {
  std::atomic<bool> gate{false};
  Job_Submit(&JobTest_Make('A', 0, S_OK, &gate)->header);
  Job_Submit(&JobTest_Make('B')->header);
  tKVPROGMAN* m = Job_Manager();
  auto locked = [m](auto read) {
    EnterCriticalSection(&m->mainQueue.lock);
    const bool v = read();
    LeaveCriticalSection(&m->mainQueue.lock);
    return v;
  };
  JobTest_Until([&] { return locked([m] { return m->current != nullptr; }); });
  std::atomic<bool> stopped{false};
  std::thread stopper([&stopped] {
    Job_StopThread(nullptr);
    stopped = true;
  });
  JobTest_Until([&] {
    return locked([m] {
      tKVQELM* first = m->mainQueue.next;
      return first != reinterpret_cast<tKVQELM*>(&m->mainQueue) &&
             reinterpret_cast<tKVJOB*>(first)->code == KVJOB_CODE_STOP;
    });
  });
  gate = true;
  // Bounded only so that the fault fails the test instead of hanging it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!stopped && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_TRUE(stopped) << "the job thread never saw the stop";
  stopper.join();
  const std::string log = JobTest_TakeLog();
  EXPECT_NE(log.find("A0"), std::string::npos) << log;
  EXPECT_EQ(log.find("B0"), std::string::npos) << log;
  // The cancelled job's completion arrives after the queues are gone: it is
  // still finished, without touching them.
  shell_test::PumpAll();
  EXPECT_NE(JobTest_TakeLog().find("A1c"), std::string::npos);
}

TEST_F(ShellJobThreads, ContinueOnTheGuiThreadResumesAtTheHead) {
  std::atomic<bool> gate{false};
  TestJob* d = JobTest_Make('D', 0, S_OK, &gate);
  d->continueOnce = 1;
  Job_Submit(&d->header);
  Job_Submit(&JobTest_Make('E')->header);
  gate = true;
  Job_WaitAll();
  // The resumed job runs again before the one queued behind it; its finish
  // may come after that one starts.
  std::string log = JobTest_TakeLog();
  EXPECT_EQ(log.substr(0, 9), "D0 D1 D0 ") << log;
  EXPECT_EQ(log.size(), 18u) << log;
}

TEST_F(ShellJobThreads, ACancelBeforeTheStartNeverRunsTheJob) {
  Job_RequestCancel();
  Job_Submit(&JobTest_Make('X')->header);
  Job_WaitAll();
  EXPECT_EQ(JobTest_TakeLog(), "X1c ");
  EXPECT_EQ(Job_LastResultKind(), 1);
  EXPECT_TRUE(shell_test::Boxes().empty()) << "a cancel is not shown";
}

TEST_F(ShellJobThreads, AFailureIsReportedOnceWithTheJobsFileName) {
  TestJob* f = reinterpret_cast<TestJob*>(Job_Alloc(sizeof(TestJob) + KVJOB_PATH_CHARS * sizeof(WCHAR)));
  // The path sits right after the header; the test record's own fields are
  // not used by this job.
  f->header.flags = KVJOB_HAS_PATH;
  f->header.errorContextId = 6;  // "...while saving the project file %s."
  f->header.run = [](tKVJOB* job, int phase) -> HRESULT { return phase == 0 ? E_ACCESSDENIED : job->result; };
  std::u16string path = u"C:\\songs\\take 3.prj";
  std::copy(path.begin(), path.end(), Job_PathOf(&f->header));
  Job_Submit(&f->header);
  Job_WaitAll();
  ASSERT_EQ(shell_test::Boxes().size(), 1u);
  EXPECT_NE(shell_test::Boxes()[0].text.find(u"take 3.prj"), std::u16string::npos)
      << Plat_ToUtf8(shell_test::Boxes()[0].text);
  EXPECT_EQ(Job_LastResultKind(), 2);
}

TEST_F(ShellJobThreads, TwoBlockingJobsShowOneOverlay) {
  std::atomic<bool> gate{false};
  Job_Submit(&JobTest_Make('A', KVJOB_BLOCKS_UI, S_OK, &gate)->header);
  Job_Submit(&JobTest_Make('B', KVJOB_BLOCKS_UI)->header);
  EXPECT_EQ(fixture_.frame()->busyCount, 1);
  EXPECT_NE(fixture_.frame()->busyOverlay, nullptr);
  gate = true;
  Job_WaitAll();
  EXPECT_EQ(fixture_.frame()->busyCount, 0);
  EXPECT_EQ(fixture_.frame()->busyOverlay, nullptr);
  EXPECT_EQ(Job_Manager()->blockingCount, 0);
}

TEST_F(ShellJobThreads, ASkipRecordLeavesWithoutAReport) {
  TestJob* s = JobTest_Make('S');
  s->header.code = KVJOB_CODE_SKIP;
  Job_Submit(&s->header);
  Job_Submit(&JobTest_Make('T')->header);
  Job_WaitAll();
  EXPECT_EQ(JobTest_TakeLog(), "T0 T1 ");
}

// A synchronous finish is sent to the GUI thread while it runs a modal
// window: the modal loop's peek delivers it.
HWND g_modalForJob;
int g_modalJobRuns;

TEST_F(ShellJobThreads, ASynchronousFinishReachesARunningModalWindow) {
  for (HRESULT first : {S_OK, KVJOB_S_CONTINUE_ON_GUI}) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.lpszClassName = u"ShellJobModal";
    RegisterClassW(&wc);
    g_modalForJob = CreateWindowExW(0, u"ShellJobModal", u"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                                    nullptr, nullptr);
    tKVJOB* job = Job_Alloc(sizeof(tKVJOB));
    job->flags = KVJOB_SYNC_FINISH;
    job->result = first;
    g_modalJobRuns = 0;
    // The first run answers `first`; a resumed run succeeds.
    job->run = [](tKVJOB* j, int phase) -> HRESULT {
      if (phase == 0) return g_modalJobRuns++ == 0 ? j->result : S_OK;
      App_EndModalWindow(g_modalForJob, 42);
      return S_OK;
    };
    Job_Submit(job);
    EXPECT_EQ(App_RunModalWindow(g_modalForJob, FALSE, FALSE, nullptr, nullptr, nullptr), 42);
    Job_WaitAll();
    EXPECT_EQ(Job_Manager()->syncCount, 0);
  }
}

// Closing while a job runs asks first; the question names the program (its
// "$(AppName)" token expanded), and "No" keeps the job and the project.
TEST_F(ShellJobThreads, ClosingDuringAJobAsksWithTheProgramsName) {
  KvPrintF_AddToken(u"AppName", u"Halvern TARN");
  std::atomic<bool> gate{false};
  Job_Submit(&JobTest_Make('Q', 0, S_OK, &gate)->header);
  shell_test::SetBoxAnswer(IDNO);
  const BOOL closed = Job_ConfirmCancel();
  gate = true;
  Job_WaitAll();  // the job reads the gate on this stack
  KvPrintF_DeleteToken(u"AppName");
  EXPECT_FALSE(closed);
  ASSERT_EQ(shell_test::Boxes().size(), 1u);
  const std::u16string& text = shell_test::Boxes()[0].text;
  EXPECT_NE(text.find(u"Halvern TARN cannot close"), std::u16string::npos) << Plat_ToUtf8(text);
  EXPECT_EQ(text.find(u"$("), std::u16string::npos) << Plat_ToUtf8(text);
}

}  // namespace
