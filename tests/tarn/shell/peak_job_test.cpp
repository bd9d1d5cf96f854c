// Peak jobs: a stream's peaks are built once on the job thread, and a
// builder that has to stop lets go of its stream before the release goes on.
#include <gtest/gtest.h>

#include "media/peakjob.h"
#include "media/trackopen.h"
#include "platform/files/fileattr.h"
#include "platform/threads/handle.h"
#include "platform/threads/sync.h"
#include "platform/threads/wait.h"
#include "project/projprefs.h"
#include "host/job.h"
#include "shell_support.h"
#include "tests/tarn/tracks/media_fixture.h"
#include "tarnk/loops/peaks/peak.h"
#include "tracks/media.h"

namespace {

HANDLE g_peakTestGate;

// A job that holds the queue until the gate opens.
HRESULT PeakTest_Blocker(tKVJOB*, int phase) {
  if (phase == 0) WaitForSingleObject(g_peakTestGate, INFINITE);
  return S_OK;
}

class ShellPeakJobs : public tarn_test::MediaReaderTest {
 protected:
  void SetUp() override {
    ProjPrefs_Reset();
    ProjPrefs_SetDword(kPrefNormalPeakRatio, 256);
    ProjPrefs_SetDword(kPrefRamOnlyPeaksThresholdSeconds, 0);  // peak files unless a test asks otherwise
    ASSERT_TRUE(Job_StartThread(nullptr));
  }
  void TearDown() override {
    Job_WaitAll();
    Job_StopThread(nullptr);
    if (media_) Media_Destroy(media_);
    ProjPrefs_Reset();
  }
  tKVMEDIASTREAM* Open() {
    const std::u16string path = Sox("peaks.wav", "-r 44100 -b 16 -c 2", "synth 1 sine 440");
    EXPECT_EQ(Media_Create(path.c_str(), &media_), S_OK);
    return Media_FirstAudioStream(media_);
  }
  shell_test::ShellFixture fixture_;
  tKVMEDIA* media_ = nullptr;
};

TEST_F(ShellPeakJobs, PeaksAreBuiltOnceAndKeptWhileTheirFileExists) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  tKVMEDIASTREAM* s = Open();
  ASSERT_NE(s, nullptr);
  const LONG uses = media_->useCount;
  ASSERT_EQ(MediaStream_BuildPeaks(s), S_OK);
  EXPECT_EQ(media_->useCount, uses + 1) << "the job holds the media";
  Job_WaitAll();
  ASSERT_NE(s->audio.peaks, nullptr);
  EXPECT_EQ(s->audio.peakJob, nullptr);
  EXPECT_EQ(media_->useCount, uses);
  EXPECT_EQ(MediaStream_BuildPeaks(s), S_OK) << "nothing more to do";
  EXPECT_FALSE(Job_IsBusy());
  EXPECT_EQ(MediaStream_ReleasePeaks(s, 0, FALSE), S_OK);
  EXPECT_NE(s->audio.peaks, nullptr) << "the peak file is still there";
  EXPECT_EQ(MediaStream_ReleasePeaks(s, 0, TRUE), S_OK);
  EXPECT_EQ(s->audio.peaks, nullptr);
  EXPECT_EQ(MediaStream_ReleasePeaks(s, 0, TRUE), E_UNEXPECTED) << "no peaks left";
}

TEST_F(ShellPeakJobs, AReleasedBuilderLetsGoOfItsStreamBeforeItRuns) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  tKVMEDIASTREAM* s = Open();
  ASSERT_NE(s, nullptr);
  const LONG uses = media_->useCount;
  g_peakTestGate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  tKVJOB* blocker = Job_Alloc(sizeof(tKVJOB));
  blocker->run = PeakTest_Blocker;
  ASSERT_EQ(Job_Submit(blocker), S_OK);
  ASSERT_EQ(MediaStream_BuildPeaks(s), S_OK);
  ASSERT_NE(s->audio.peakJob, nullptr);
  EXPECT_EQ(MediaStream_ReleasePeaks(s, 1, FALSE), E_UNEXPECTED) << "no peaks yet";
  EXPECT_EQ(s->audio.peakJob, nullptr);
  EXPECT_EQ(s->audio.peaksFailed, 1u);
  EXPECT_EQ(media_->useCount, uses);
  SetEvent(g_peakTestGate);
  Job_WaitAll();
  EXPECT_EQ(s->audio.peaks, nullptr) << "the detached job installs nothing";
  EXPECT_EQ(media_->useCount, uses);
  EXPECT_EQ(MediaStream_BuildPeaks(s), 1) << "failed before: not tried again";
  CloseHandle(g_peakTestGate);
  g_peakTestGate = nullptr;
}

// A refresh lets go of a build that has not finished and asks for a new one
// at once: the one let go of is no failure, so the new build, queued behind
// it, still runs and installs its peaks.
TEST_F(ShellPeakJobs, ABuildLetGoOfDoesNotCancelTheBuildQueuedAfterIt) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  tKVMEDIASTREAM* s = Open();
  ASSERT_NE(s, nullptr);
  g_peakTestGate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The blocker finishes on this thread before the next job starts.
  tKVJOB* blocker = Job_Alloc(sizeof(tKVJOB));
  blocker->run = PeakTest_Blocker;
  blocker->flags = KVJOB_SYNC_FINISH;
  ASSERT_EQ(Job_Submit(blocker), S_OK);
  ASSERT_EQ(MediaStream_BuildPeaks(s), S_OK);
  EXPECT_EQ(MediaStream_ReleasePeaks(s, 0, TRUE), E_UNEXPECTED) << "no peaks yet";
  ASSERT_EQ(MediaStream_BuildPeaks(s), S_OK) << "a new build";
  ASSERT_NE(s->audio.peakJob, nullptr);
  SetEvent(g_peakTestGate);
  Job_WaitAll();
  EXPECT_NE(s->audio.peaks, nullptr) << "the new build was cancelled";
  EXPECT_EQ(s->audio.peaksFailed, 0u);
  EXPECT_EQ(Job_LastResultKind(), 0) << "nothing failed";
  EXPECT_TRUE(shell_test::Boxes().empty());
  CloseHandle(g_peakTestGate);
  g_peakTestGate = nullptr;
}

// Where the peaks live follows the media's length; discarding them deletes
// a peak file, never one of memory peaks, and lets them be built again.
TEST_F(ShellPeakJobs, ShortMediaKeepPeaksInMemoryAndDiscardingRebuilds) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  tKVMEDIASTREAM* s = Open();  // 1 s
  ASSERT_NE(s, nullptr);
  struct Case {
    DWORD thresholdSeconds;
    bool inMemory;
  } cases[] = {{1, true}, {0, false}};
  for (const Case& c : cases) {
    ProjPrefs_SetDword(kPrefRamOnlyPeaksThresholdSeconds, c.thresholdSeconds);
    EXPECT_EQ(Media_PeaksInMemory(media_), c.inMemory ? TRUE : FALSE);
    ASSERT_EQ(MediaStream_BuildPeaks(s), S_OK);
    Job_WaitAll();
    auto* peak = static_cast<IKvAudioPeak*>(s->audio.peaks);
    ASSERT_NE(peak, nullptr) << c.thresholdSeconds;
    EXPECT_EQ(s->audio.peaksInMemory, c.inMemory ? 1u : 0u);
    WCHAR file[260] = {};
    peak->GetPeakFileName(file, 260);
    const bool fileExists = file[0] && GetFileAttributesW(file) != INVALID_FILE_ATTRIBUTES;
    EXPECT_EQ(fileExists, !c.inMemory) << "a peak file only for longer media";
    LONG spp = 0;
    EXPECT_EQ(peak->GetInfo(nullptr, &spp, nullptr, nullptr, nullptr), S_OK);
    EXPECT_GT(spp, 0);
    s->audio.peaksFailed = 1;
    EXPECT_EQ(Media_DiscardPeaks(media_), S_OK);
    EXPECT_EQ(s->audio.peaks, nullptr);
    EXPECT_EQ(s->audio.peaksFailed, 0u) << "the next request builds again";
    if (fileExists) {
      EXPECT_EQ(GetFileAttributesW(file), INVALID_FILE_ATTRIBUTES) << "the peak file is deleted";
    }
  }
  ASSERT_EQ(MediaStream_BuildPeaks(s), S_OK);
  Job_WaitAll();
  EXPECT_EQ(Media_ReleasePeakObjects(media_, 0, TRUE), S_OK);
  EXPECT_EQ(s->audio.peaks, nullptr);
  EXPECT_EQ(Media_ReleasePeakObjects(media_, 0, TRUE), E_UNEXPECTED) << "the first error stops the walk";
}

TEST_F(ShellPeakJobs, ANegativeRatioTurnsPeaksOff) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  tKVMEDIASTREAM* s = Open();
  ASSERT_NE(s, nullptr);
  ProjPrefs_SetDword(kPrefNormalPeakRatio, static_cast<DWORD>(-1));
  EXPECT_EQ(MediaStream_BuildPeaks(s), E_ABORT);
  EXPECT_EQ(s->audio.peaksFailed, 1u);
  EXPECT_FALSE(Job_IsBusy());
}

}  // namespace
