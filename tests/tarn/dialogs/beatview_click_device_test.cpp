// The tempo-mapping views' click heard on the output device: a silent
// sox-made file previewed in the one-measure view with the Metronome box
// on plays the program's ticks; with the box off the device stays silent.
#include "dialogs/meterloom/meterloom.h"
#include "playback/click.h"
#include "prefs/prefids.h"
#include "project/projprefs.h"
#include "tests/tarn/dialogs/engine_device_fixture.h"
#include "trackview/trackview.h"

namespace {

using BeatViewClickDevice = tarn_test::EngineDeviceTest;

constexpr LONGLONG kBcdMeasure = 20'000'000;  // two seconds: 120 BPM

TEST_F(BeatViewClickDevice, TheMeasureViewsPreviewClicksOnlyWithTheMetronomeBox) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  // No peak job: nothing runs the job queue in this process, so a queued
  // builder would outlive the test.
  ProjPrefs_SetDword(kPrefNormalPeakRatio, static_cast<DWORD>(-1));
  const std::string path = dir_.file("silence.wav");
  ASSERT_EQ(std::system(("sox -D -n -r 44100 -c 2 -b 16 '" + path + "' trim 0 4 2>/dev/null").c_str()), 0);
  tKVMEDIAMAP* pool = MediaPool_Get();
  tKVMEDIA* media = nullptr;
  ASSERT_EQ(MediaPool_OpenMedia(pool, dir_.winPath("silence.wav").c_str(), &media, 0), S_OK);
  tKVMEDIASTREAM* stream = Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, 0);
  ASSERT_NE(stream, nullptr);
  tKVMETERLOOM rec{};
  rec.measureLength = kBcdMeasure;
  rec.mediaLength = stream->length;
  tKVTRACKVIEW view{};
  ASSERT_EQ(Chopper_Setup(&view, media, KVBEATVIEW_MEASURE, &rec, FALSE), 0);
  rec.views[KVBEATVIEW_MEASURE] = &view;
  // The first measure, looping, as the measure page shows it.
  for (BOOL metronome : {FALSE, TRUE}) {
    rec.metronome = metronome;
    TrackView_SetCursorAndSelection(&view, 0, kBcdMeasure, 0);
    const size_t from = sound_->Captured(0).size();
    BeatView_StartPreview(&view, 0);
    ASSERT_TRUE(PlayCtl_IsPreviewing());
    const int peak = RunUntilPeak(700, 1000, from);
    BeatView_StopPreview(&view, 0);
    // The file is silence: whatever the device played is the click.
    if (metronome) EXPECT_GT(peak, 1000) << "no click in " << sound_->Captured(0).size() - from << " bytes";
    else EXPECT_EQ(peak, 0) << "a click without the Metronome box";
  }
  TrackView_TeardownPanes(&view);
  MediaPool_ReleaseMedia(pool, media);
  Engine_SetClickParams(120.0, 4, 0, FALSE);
}

}  // namespace
