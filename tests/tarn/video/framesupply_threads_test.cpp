// A preview renderer and a writer asking the same video slot at once each
// get the frames they asked for.
#include <gtest/gtest.h>

#include <thread>

#include "tests/tarn/video/project_video_fixture.h"

namespace {

using videotest::ProjectVideoTest;
using videotest::SolidStream;

class FrameSupplyThreads : public ProjectVideoTest {};

// A preview renderer and a writer each get the frames they ask for; the
// slot's lock takes them in turn.
TEST_F(FrameSupplyThreads, PreviewAndWriterAskTheSameSlotAtOnce) {
  auto* media = new SolidStream(16, 12, 25.0, 25);
  SetUpVideo(media, SIZE{16, 12}, 25.0);
  int wrong[2] = {0, 0};
  auto ask = [this, &wrong](int who, int first) {
    for (int i = 0; i < 12; ++i) {
      const int64_t frame = first + i;
      void* pixels = nullptr;
      tKVFRAMEBUF* record = nullptr;
      if (Engine_RenderFromCookedSlices(project, frame, 0, nullptr, &pixels, nullptr, &record, nullptr, 0,
                                        nullptr) != S_OK) {
        ++wrong[who];
        continue;
      }
      if (static_cast<BYTE*>(pixels)[0] != BYTE(frame * 10)) ++wrong[who];
      VideoFrames_ReleaseFor(project, 0, record);
    }
  };
  std::thread preview(ask, 0, 0), writer(ask, 1, 12);
  preview.join();
  writer.join();
  EXPECT_EQ(wrong[0], 0);
  EXPECT_EQ(wrong[1], 0);
  EXPECT_EQ(media->returned, media->lent);
  TearDown();
  project = nullptr;
  media->Release();
}

}  // namespace
