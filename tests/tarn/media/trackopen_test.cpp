// Track open jobs: which tracks need their audio in memory, the job's two
// steps, its progress and what a cancel leaves behind.
#include <gtest/gtest.h>

#include "media/trackopen.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "tracks/track.h"
#include "host/job.h"
#include "tests/tarn/tracks/media_fixture.h"
#include "tracks/media.h"
#include "tracks/media_open.h"
#include "tracks/loopinfo_media.h"

namespace {

// Runs the track open, type-change and media-replace jobs by hand on the test's own thread and
// checks what they leave on the track and the media. A helper in each fixture lays the job's
// fields out behind a tKVJOB, calls step 0, stores its result in the job, sets the cancel flag if
// asked, and returns what step 1 answers. The first fixture owns its media itself, while the
// second takes them from the project's pool and so can also check use counts.
class TrackOpenJobs : public tarn_test::MediaReaderTest {
 protected:
  void SetUp() override {
    ProjPrefs_Reset();
    project_ = Project_Create();
    ASSERT_NE(project_, nullptr);
    ASSERT_EQ(Track_Create(project_, &track_, KVSTREAM_AUDIO), S_OK);
  }
  void TearDown() override {
    // The media belongs to the fixture, not to the project's pool, so the track must let go of it
    // before it is destroyed. Media_Destroy below then ends it exactly once.
    track_->media = nullptr;
    Track_Destroy(project_, track_);
    Project_Destroy(project_, 0);
    // Null in a test that was skipped or that never called Open.
    if (media_) Media_Destroy(media_);
    ProjPrefs_Reset();
  }
  // A sox-made loop of `seconds` on the track.
  void Open(const char* seconds) {
    const std::u16string path = Sox("loop.wav", "-r 44100 -b 16 -c 2", std::string("synth ") + seconds + " sine 440");
    ASSERT_EQ(Media_Create(path.c_str(), &media_), S_OK);
    ASSERT_NE(Media_FirstAudioStream(media_), nullptr);
    // Set directly and not through Track_SetMedia, so the track has no loop audio until a job
    // prepares it.
    track_->media = media_;
  }
  // The job run as the job manager runs it: the job thread's step, then the
  // GUI thread's.
  // A type-change job has the same fields (its new type in place of the
  // track's), and its last two words left 0 apply the change without history.
  HRESULT RunJob(DWORD type, bool cancel, KVJOBRUNPROC run = TrackOpenJob_Run) {
    // An open job loads for the type the track already has. For a type change the track must keep
    // its old type here, since the switch made by step 1 is what the test checks.
    if (run == TrackOpenJob_Run) track_->type = type;
    // The extra 2048 bytes hold the fields below. Those not filled in, such as the path, the phase
    // and the prepared pointer, stay as Job_Alloc leaves them.
    tKVJOB* job = Job_Alloc(sizeof(tKVJOB) + 2048);
    job->run = run;
    // The record's fields as Track_StartOpenJob fills them.
    struct Fields {
      WCHAR path[KVJOB_PATH_CHARS];
      DWORD phaseCount, phase;
      void* prepared;
      tKVMEDIA* media;
      tKVTRACK* track;
      DWORD trackType, reserved, postOnCancel;
    }* f = reinterpret_cast<Fields*>(job + 1);
    f->phaseCount = 2;
    f->media = media_;
    f->track = track_;
    f->trackType = type;
    // Step 1 is handed nothing but the job and the step number, so the outcome of step 0 has to
    // travel in the job.
    job->result = run(job, 0);
    // The cancel comes after step 0 has finished, so step 1 meets a cancelled job whose audio may
    // already be prepared.
    if (cancel) job->flags |= KVJOB_CANCELLED;
    const HRESULT hr = run(job, 1);
    Job_Free(job);
    return hr;
  }
  tKVPROJECT* project_ = nullptr;
  tKVTRACK* track_ = nullptr;
  tKVMEDIA* media_ = nullptr;
};

// The threshold is inclusive: a one-shot of exactly the threshold's length is loaded, and with the
// threshold one unit lower the same stream is not. The loop case passes a threshold of 0 to show
// that loops don't depend on it.
TEST_F(TrackOpenJobs, LoopsAndShortOneShotsPlayFromMemory) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  Open("0.5");
  tKVMEDIASTREAM* s = Media_FirstAudioStream(media_);
  const LONGLONG length = s->length;
  struct Case {
    const char* name;
    DWORD type;
    LONGLONG threshold;
    DWORD streamFlags, mediaFlags;
    BOOL needs;
  } cases[] = {
      {"a loop always", KVTRACKTYPE_LOOP, 0, 0, 0, TRUE},
      {"a one-shot just at the threshold", KVTRACKTYPE_ONESHOT, length, 0, 0, TRUE},
      {"a one-shot 100 ns longer", KVTRACKTYPE_ONESHOT, length - 1, 0, 0, FALSE},
      {"an unavailable stream", KVTRACKTYPE_ONESHOT, length, KVMEDIASTREAMF_UNAVAILABLE, 0, FALSE},
      {"offline media", KVTRACKTYPE_ONESHOT, length, 0, KVMEDIA_OFFLINE, FALSE},
      {"tempo-mapped tracks stream", KVTRACKTYPE_METERLOOMED, length, 0, 0, FALSE},
  };
  // The flags as opened are the base for each case. Without them a flag set by one case would leak
  // into the next.
  const DWORD streamFlags = s->flags, mediaFlags = media_->flags;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProjPrefs_SetInt64(kPrefRamOneShotThreshold, c.threshold);
    s->flags = streamFlags | c.streamFlags;
    media_->flags = mediaFlags | c.mediaFlags;
    EXPECT_EQ(Media_NeedsOpenJob(c.type, media_), c.needs);
  }
  s->flags = streamFlags;
  media_->flags = mediaFlags;
}

// Progress is (phase + fraction) / phases in percent: phase 1 of 2 at 0.5 gives (1 + 0.5) / 2 =
// 75. The end of phase 0 and the start of phase 1 both give 50, so the bar never jumps back
// between steps.
TEST_F(TrackOpenJobs, ProgressFillsHalfPerPhaseAndStopsOnCancel) {
  tKVJOB* job = Job_Alloc(sizeof(tKVJOB) + 2048);
  // The phase count and the current phase are the first two DWORDs behind the path, the same
  // layout as Fields in RunJob.
  auto* words = reinterpret_cast<DWORD*>(reinterpret_cast<WCHAR*>(job + 1) + KVJOB_PATH_CHARS);
  words[0] = 2;  // phases
  struct Case {
    DWORD phase;
    float fraction;
    LONG progress;
  } cases[] = {{0, 0.0f, 0}, {0, 0.5f, 25}, {0, 1.0f, 50}, {1, 0.0f, 50}, {1, 0.5f, 75}, {1, 1.0f, 100}};
  for (const Case& c : cases) {
    words[1] = c.phase;
    EXPECT_EQ(TrackOpen_Progress(job, c.fraction), S_OK);
    EXPECT_EQ(Job_Manager()->progress, c.progress) << c.phase << " " << c.fraction;
  }
  job->flags |= KVJOB_CANCELLED;
  EXPECT_EQ(TrackOpen_Progress(job, 0.5f), KVERR_CANCELLED);
  Job_Free(job);
  // The progress is kept in the job manager, which outlives this job, so it is cleared for the
  // tests that follow.
  Job_SetProgress(nullptr, 0);
}

TEST_F(TrackOpenJobs, ALoopTrackGetsItsAudioAndACancelTakesTheMediaOffline) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  Open("2");
  ASSERT_EQ(RunJob(KVTRACKTYPE_LOOP, false), S_OK);
  // The loop's audio is a pointer to a pointer. The outer one must be checked first, because the
  // next line reads through it.
  ASSERT_NE(track_->loop.audio, nullptr);
  EXPECT_NE(*track_->loop.audio, nullptr) << "the loop plays from memory";
  EXPECT_EQ(track_->loop.format.nChannels, 2);
  EXPECT_EQ(media_->flags & KVMEDIA_OFFLINE, 0u);
  EXPECT_EQ(track_->loadPending, 0u);

  // A second run on the same track, now cancelled. It marks both the stream and the media, and the
  // last two checks build on those flags.
  EXPECT_EQ(RunJob(KVTRACKTYPE_LOOP, true), KVERR_CANCELLED);
  EXPECT_NE(Media_FirstAudioStream(media_)->flags & KVMEDIASTREAMF_UNAVAILABLE, 0u);
  EXPECT_NE(media_->flags & KVMEDIA_OFFLINE, 0u);
  EXPECT_EQ(Media_NeedsOpenJob(KVTRACKTYPE_LOOP, media_), TRUE) << "loops always ask";
  EXPECT_EQ(RunJob(KVTRACKTYPE_LOOP, false), S_OK) << "offline media are left alone";
}

TEST_F(TrackOpenJobs, ATypeChangeAppliesWithTheLoopPreparedForTheNewType) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  Open("2");
  // Starts from a type that streams, so both the new type and the loaded audio can have come from
  // the job alone.
  track_->type = KVTRACKTYPE_METERLOOMED;
  ASSERT_EQ(RunJob(KVTRACKTYPE_LOOP, false, TypeChangeJob_Run), S_OK);
  EXPECT_EQ(track_->type, KVTRACKTYPE_LOOP);
  ASSERT_NE(track_->loop.audio, nullptr);
  EXPECT_NE(*track_->loop.audio, nullptr) << "the new loop plays from memory";
  EXPECT_EQ(RunJob(KVTRACKTYPE_ONESHOT, true, TypeChangeJob_Run), KVERR_CANCELLED);
  EXPECT_EQ(track_->type, KVTRACKTYPE_LOOP) << "a cancelled change changes nothing";
  // The tempo-mapped type needs no audio in memory, so here step 1 has just the type to apply.
  EXPECT_EQ(RunJob(KVTRACKTYPE_METERLOOMED, false, TypeChangeJob_Run), S_OK) << "nothing to load, the type changes";
  EXPECT_EQ(track_->type, KVTRACKTYPE_METERLOOMED);
}

}  // namespace

namespace {

// The loop cache marker does no work; only a cancelled one reports a cancel.
TEST(TrackOpenLoopCacheMarker, OnlyACancelledMarkerFails) {
  for (bool cancelled : {false, true}) {
    tKVJOB* job = Job_Alloc(sizeof(tKVJOB) + 32);
    // Step 0 runs before the flag is set, so it answers S_OK in both rounds, and the difference
    // shows in step 1 alone.
    EXPECT_EQ(LoopCacheJob_Run(job, 0), S_OK);
    job->result = S_OK;
    if (cancelled) job->flags |= KVJOB_CANCELLED;
    EXPECT_EQ(LoopCacheJob_Run(job, 1), cancelled ? KVERR_CANCELLED : S_OK);
    Job_Free(job);
  }
}

}  // namespace

namespace {

// The media-replace job on a project whose pool holds every media, as the
// program's do.
class TrackReplaceMediaJobs : public tarn_test::MediaReaderTest {
 protected:
  void SetUp() override {
    ProjPrefs_Reset();
    project_ = Project_Create();
    ASSERT_NE(project_, nullptr);
    ASSERT_EQ(Track_Create(project_, &track_, KVSTREAM_AUDIO), S_OK);
  }
  void TearDown() override {
    // The track keeps its media here, unlike in the fixture above, and goes first while the
    // project and its pool still exist.
    Track_Destroy(project_, track_);
    Project_Destroy(project_, 0);  // frees the pooled media
    ProjPrefs_Reset();
  }
  tKVMEDIA* Pooled(const char* name, std::u16string* path) {
    *path = Sox(name, "-r 44100 -b 16 -c 2", "synth 0.5 sine 440");
    tKVMEDIA* m = nullptr;
    // The caller receives one use of the media and must pass it on or release it. On failure the
    // check is recorded and m is returned null.
    EXPECT_EQ(MediaPool_OpenMedia(Project_GetMediaMap(project_), path->c_str(), &m, 0), S_OK);
    return m;
  }
  // The job's two steps as the job manager runs them; the pool use the
  // start would take is the one MediaPool_OpenMedia gave.
  HRESULT Replace(tKVMEDIA* media, bool cancel) {
    tKVJOB* job = Job_Alloc(sizeof(tKVJOB) + 2048);
    job->run = ReplaceMediaJob_Run;
    struct Fields {
      WCHAR path[KVJOB_PATH_CHARS];
      DWORD phaseCount, phase;
      void* prepared;
      tKVMEDIA* media;
      tKVTRACK* track;
      // The record starts like the open job's, but its last two words mean something else. The
      // helper sets buildNewLoop and leaves asStep as allocated.
      DWORD trackType, buildNewLoop, asStep;
    }* f = reinterpret_cast<Fields*>(job + 1);
    f->phaseCount = 2;
    f->media = media;
    f->track = track_;
    f->trackType = KVTRACKTYPE_LOOP;
    f->buildNewLoop = 1;
    job->result = ReplaceMediaJob_Run(job, 0);
    if (cancel) job->flags |= KVJOB_CANCELLED;
    const HRESULT hr = ReplaceMediaJob_Run(job, 1);
    Job_Free(job);
    return hr;
  }
  tKVPROJECT* project_ = nullptr;
  tKVTRACK* track_ = nullptr;
};

TEST_F(TrackReplaceMediaJobs, TheNewMediaPlaysFromMemoryAndACancelLeavesTheTrackAsItWas) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  tKVMEDIAMAP* pool = Project_GetMediaMap(project_);
  std::u16string pathA, pathB, pathC;
  tKVMEDIA* a = Pooled("a.wav", &pathA);
  ASSERT_NE(a, nullptr);
  // The track takes a use of its own, so a has two until the next line gives back the one from
  // Pooled. With one left, replacing the media is enough to drop a from the pool.
  ASSERT_EQ(Track_SetMedia(track_, a, KVTRACKTYPE_LOOP, TRUE, FALSE), S_OK);
  MediaPool_ReleaseMedia(pool, a);  // the track's use remains

  tKVMEDIA* b = Pooled("b.wav", &pathB);
  // The use from Pooled passes to the job. The track adds its own and the job gives its one back,
  // which is why the count ends at 1.
  ASSERT_EQ(Replace(b, false), S_OK);
  EXPECT_EQ(track_->media, b);
  EXPECT_EQ(track_->type, KVTRACKTYPE_LOOP);
  EXPECT_EQ(track_->loadPending, 0u);
  ASSERT_NE(track_->loop.audio, nullptr);
  EXPECT_NE(*track_->loop.audio, nullptr) << "the new media's loop plays from memory";
  // Looked up by path, because the pointer a may no longer be valid once its last use is gone.
  EXPECT_EQ(MediaMap_Lookup(pool, pathA.c_str()), nullptr) << "the old media lost its last use";
  EXPECT_EQ(MediaPool_GetUseCount(pool, b), 1) << "the job's use went with its end";

  tKVMEDIA* c = Pooled("c.wav", &pathC);
  // The track never took a use of c, so when the cancelled job gives up its own, none is left and
  // the pool drops it.
  EXPECT_EQ(Replace(c, true), KVERR_CANCELLED);
  EXPECT_EQ(track_->media, b) << "a cancelled replacement changes nothing";
  EXPECT_EQ(MediaMap_Lookup(pool, pathC.c_str()), nullptr) << "the unused new media is released";
  EXPECT_EQ(MediaPool_GetUseCount(pool, b), 1);
}

}  // namespace
