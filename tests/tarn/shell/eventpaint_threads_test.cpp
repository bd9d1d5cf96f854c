// Painting the event area while the job thread builds peaks and opens a
// loop, and while the GUI thread refreshes the media (Rebuild Audio Peaks)
// and throws peaks away. The job thread only touches its own peak object and
// loop; the GUI thread installs them and is the only writer of the media a
// paint reads, so no paint meets a half-written stream. CI runs this suite
// again under ThreadSanitizer.
#include <gtest/gtest.h>

#include <string>

#include "host/job.h"
#include "media/peakjob.h"
#include "media/trackopen.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "project/tracklist_items.h"
#include "shell_support.h"
#include "tests/platform/gdi/gdi_support.h"
#include "tests/tarn/tracks/media_fixture.h"
#include "tracks/event.h"
#include "tracks/loopinfo_media.h"
#include "tracks/media.h"
#include "tracks/track.h"
#include "trackview/eventarea.h"
#include "trackview/trackview.h"
#include "trackview/trackview_commands.h"
#include "tarnk/engine/tempoticks.h"

namespace {

constexpr int kEpThW = 400;
constexpr int kEpThRow = 40;

class ShellEventPaintThreads : public tarn_test::MediaReaderTest {
 protected:
  void SetUp() override {
    ProjPrefs_Reset();
    ProjPrefs_SetDword(kPrefNormalPeakRatio, 256);
    ProjPrefs_SetDword(kPrefRamOnlyPeaksThresholdSeconds, 0);  // peak files: longer builds
    ASSERT_TRUE(Job_StartThread(nullptr));
    project_ = Project_Create();
    ASSERT_NE(project_, nullptr);
  }
  void TearDown() override {
    Job_WaitAll();
    Job_StopThread(nullptr);
    view_ = tKVTRACKVIEW{};
    Project_Destroy(project_, 0);
    ProjPrefs_Reset();
  }
  // A track of `type` playing a new media of the pool made by sox.
  tKVTRACK* AddTrack(DWORD type, const std::string& file, const std::string& synth, BOOL reload) {
    const std::u16string path = Sox(file, "-r 44100 -b 16 -c 2", synth);
    tKVMEDIAMAP* map = Project_GetMediaMap(project_);
    tKVMEDIA* media = nullptr;
    EXPECT_EQ(MediaPool_OpenMedia(map, path.c_str(), &media, 0), S_OK);
    tKVTRACK* t = nullptr;
    EXPECT_EQ(Project_AddTrackAt(&t, project_, KVSTREAM_AUDIO, -1, u"T"), S_OK);
    if (!media || !t) return t;
    Track_SetFlags(t, 0, KVTRACKF_MINIMIZED);
    t->height = kEpThRow;
    EXPECT_EQ(Track_SetMedia(t, media, type, reload, FALSE), S_OK);
    MediaPool_ReleaseMedia(map, media);
    return t;
  }
  void Layout(int rows) {
    TrackView_InitData(&view_, nullptr);
    view_.project = project_;
    view_.paneRecords[0].rect = RECT{0, 0, kEpThW, rows * kEpThRow};
    view_.paneRecords[0].ops = g_kvTvEventTools[0];
    view_.mapWidth = kEpThW;
    view_.visibleLength = 16LL * KVTEMPO_TICKSPERQUARTER;
    view_.vExtent = view_.mapHeight = rows * kEpThRow;
    view_.projectEnd = view_.visibleLength;
    TrackView_LayoutRows(&view_);
  }
  tKVPROJECT* project_ = nullptr;
  tKVTRACKVIEW view_{};
  shell_test::ShellFixture fixture_;
};

TEST_F(ShellEventPaintThreads, PaintsRaceThePeakJobsAndMediaRefreshes) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  tKVTRACK* shot = AddTrack(KVTRACKTYPE_ONESHOT, "shot.wav", "synth 6 sine 220 sine 330", FALSE);
  tKVTRACK* loop = AddTrack(KVTRACKTYPE_LOOP, "loop.wav", "synth 2 sine 440 sine 660", TRUE);
  ASSERT_TRUE(shot && shot->media && loop && loop->media);
  Layout(2);
  tKVEVENT* e = nullptr;
  ASSERT_EQ(Event_CreateSimple(&e, project_, shot, 0, 12LL * KVTEMPO_TICKSPERQUARTER), S_OK);
  ASSERT_EQ(Event_CreateSimple(&e, project_, loop, 0, 8LL * KVTEMPO_TICKSPERQUARTER), S_OK);
  gdi_test::MemCanvas canvas(kEpThW, 2 * kEpThRow);
  // Each paint asks for the peaks it lacks; every few rounds the GUI thread
  // rereads the media or drops the peaks while a build may be running, then
  // lets the finished jobs install their results.
  int building = 0;  // rounds that painted while a build ran
  for (int round = 0; round < 60; ++round) {
    TrackView_PaintEventArea(&view_, &view_.paneRecords[0], canvas.dc, nullptr);
    for (tKVTRACK* t : {shot, loop})
      if (tKVMEDIASTREAM* s = Media_FirstAudioStream(t->media); s && s->audio.peakJob) {
        ++building;
        break;
      }
    if (round % 12 == 5) TrackView_RebuildPeaks(&view_);
    if (round % 12 == 9) {
      Media_DiscardPeaks(shot->media);
      Media_DiscardPeaks(loop->media);
    }
    shell_test::PumpAll();
  }
  EXPECT_GT(building, 0) << "no paint met a running build";
  // Once the jobs are done a paint draws both waveforms from their peaks.
  TrackView_PaintEventArea(&view_, &view_.paneRecords[0], canvas.dc, nullptr);
  Job_WaitAll();
  TrackView_PaintEventArea(&view_, &view_.paneRecords[0], canvas.dc, nullptr);
  for (tKVTRACK* t : {shot, loop}) {
    tKVMEDIASTREAM* s = Media_FirstAudioStream(t->media);
    ASSERT_NE(s, nullptr);
    EXPECT_NE(s->audio.peaks, nullptr) << "the peaks were installed " << s->audio.peaksFailed << " " << (t == shot) << " " << std::hex << t->media->flags << " " << s->flags;
    EXPECT_EQ(s->audio.peakJob, nullptr);
  }
  tKVEVENTPALETTE pal{};
  TrackView_GetEventPalette(static_cast<int>(shot->colour), &pal);
  int ink = 0;
  for (int x = 0; x < kEpThW; ++x)
    for (int y = 2; y < kEpThRow - 2; ++y) ink += canvas.at(x, y) == pal.base;
  EXPECT_GT(ink, 100) << "the one-shot's waveform";
}

}  // namespace
