// The preview's source description: tempo and key from the project, and the
// start of a loop preview placed in step with the project's measures.
#include <gtest/gtest.h>

#include <cstring>

#include "playback/playctl.h"
#include "playback/previewparams.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "tarnk/loops/loop.h"
#include "tracks/media.h"
#include "tracks/tempomap.h"

namespace {

constexpr DWORD kPreviewParamsRate = 44100;

class PreviewParams : public ::testing::Test {
 protected:
  void SetUp() override {
    ProjPrefs_Reset();
    Preview_ResetStart();
    project_ = Project_Create();
    ASSERT_NE(project_, nullptr);
    PlayCtl_Install(&controller_);
    std::memset(&stream_, 0, sizeof stream_);
    stream_.kind = KVMEDIASTREAM_AUDIO;
    stream_.length = 20000000;  // 2 s: four beats at 120 BPM
    format_.wFormatTag = 3;
    format_.nChannels = 2;
    format_.nSamplesPerSec = kPreviewParamsRate;
    format_.wBitsPerSample = 32;
    format_.nBlockAlign = 8;
    format_.nAvgBytesPerSec = 8 * kPreviewParamsRate;
    info_.beats = 4;
    info_.tempo = 120.0f;
    request_.kind = kPreviewLoopMedia;
    request_.info = &info_;
    request_.loop = reinterpret_cast<tKVLOOP*>(&loopStandIn_);  // not read while filling
  }
  void TearDown() override {
    PlayCtl_Install(nullptr);
    Project_Destroy(project_, 0);
    Preview_ResetStart();
    ProjPrefs_Reset();
  }
  LONG Fill(LONGLONG playFrames, tKVSOURCEDESC* desc) {
    LONG frames = 0;
    return Preview_FillDescription(nullptr, project_, &stream_, &format_, nullptr, playFrames, 4, 512, &request_, desc,
                                   &frames);
  }

  CPlayController controller_;
  tKVPROJECT* project_ = nullptr;
  tKVMEDIASTREAM stream_;
  WAVEFORMATEX format_{};
  tKVLOOPINFO info_{};
  tKVPREVIEWREQUEST request_{};
  int loopStandIn_ = 0;
};

TEST_F(PreviewParams, StoppedPreviewStartsAtItsStartWithTheMapsTempo) {
  tKVSOURCEDESC d;
  EXPECT_EQ(Fill(5 * kPreviewParamsRate, &d), 512);  // the loop case answers its frames
  EXPECT_EQ(d.filled, 1);
  EXPECT_EQ(d.stream, &stream_);
  EXPECT_EQ(d.loop, request_.loop);
  EXPECT_EQ(d.startTime, 0);
  EXPECT_DOUBLE_EQ(d.stretchValue, 120.0);
  EXPECT_EQ(d.stretchMethod, 3);
  EXPECT_EQ(d.requestClass, 2);
  EXPECT_DOUBLE_EQ(d.rateFactor, 1.0);
  // Plain media: no loop, no stretch, the default method.
  request_.kind = 0;
  EXPECT_EQ(Fill(0, &d), 0);
  EXPECT_EQ(d.loop, nullptr);
  EXPECT_DOUBLE_EQ(d.stretchValue, 0.0);
  EXPECT_EQ(d.stretchMethod, static_cast<INT32>(ProjPrefs_GetDword(kPrefDefaultStretchMode)));
}

TEST_F(PreviewParams, LoopStartsInStepWithTheMeasureWhileTheProjectPlays) {
  controller_.state = kPlayCtlPlaying;
  tKVSOURCEDESC d;
  // 5 s at 120 BPM is one second into the measure that began at 4 s.
  Fill(5 * kPreviewParamsRate, &d);
  EXPECT_EQ(d.startTime, 10000000);
  LONGLONG offset = 0, measure = 0;
  double tempo = 0;
  Preview_GetStartCache(&offset, &measure, &tempo);
  EXPECT_EQ(offset, kPreviewParamsRate);
  EXPECT_EQ(measure, 8 * 24576);
  EXPECT_DOUBLE_EQ(tempo, 120.0);
  // The same tempo later keeps the offset.
  Fill(6 * kPreviewParamsRate, &d);
  EXPECT_EQ(d.startTime, 10000000);
  // A new tempo recomputes it from the stored measure start.
  ASSERT_EQ(TempoMapSetValuesAt(Project_GetTempoMap(project_), 0, 1000000, -1, -1), S_OK);
  Fill(9 * kPreviewParamsRate, &d);  // 9 s at 60 BPM: beat 9, a quarter past the measure at beat 8
  Preview_GetStartCache(&offset, &measure, &tempo);
  EXPECT_DOUBLE_EQ(tempo, 60.0);
  EXPECT_EQ(offset, kPreviewParamsRate);  // one beat at 60 BPM is one second
  // At 60 BPM the two-second loop plays at half speed: v = 0.5.
  EXPECT_EQ(d.startTime, 5000000);
  EXPECT_DOUBLE_EQ(d.stretchValue, 60.0);
}

}  // namespace
