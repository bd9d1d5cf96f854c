// A project whose first video slot composes one full-frame layer of a
// stream: the slice builder shows frame round(time x rate) of the stream.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "project/projprefs.h"
#include "project/project.h"
#include "project/videoslots.h"
#include "tests/tarn/video/video_fixture.h"
#include "video/framesupply.h"

namespace videotest {

// Event and layer share one heap block, so a slice costs one allocation. FixtureFree steps back
// from the layer's address to the block, so the layer must stay embedded here.
struct BuiltSlice {
  tKVVIDEOEVENTSLICE event;
  tKVVIDEOLAYER layer;
};

// The builder is a plain function that can capture nothing, so its inputs sit in function statics
// that SetUpVideo fills. No reference is taken on the stream; the test keeps it alive.
inline IKvReadVideoStream*& FixtureStream() {
  static IKvReadVideoStream* stream = nullptr;
  return stream;
}
inline double& FixtureRate() {
  static double rate = 25.0;
  return rate;
}
inline SIZE& FixtureSize() {
  static SIZE size{16, 12};
  return size;
}

inline HRESULT FixtureBuild(tKVPROJECT*, int64_t time, int, const tKVVIDEOCOMPOUTPUT*, tKVVIDEOSLICE* out) {
  auto* b = new BuiltSlice{};
  const SIZE size = FixtureSize();
  b->event.reader = FixtureStream();
  // Time counts 100 ns units. Rounding matters: at 30 fps frame 1 starts at 333,333, which gives
  // 0.99999, and truncation would show frame 0.
  b->event.frame = std::llround(double(time) * 1e-7 * FixtureRate());
  b->event.frameCount = 1000000;
  b->event.rateFactor = 1.0;
  // Edges are in subpixels, and the destination equals the crop, so the frame is shown unscaled.
  b->event.crop = RECT{0, 0, size.cx * KVSUBPIXEL_ONE, size.cy * KVSUBPIXEL_ONE};
  b->event.destination = b->event.crop;
  b->event.level = b->event.transitionLevel = 1.0f;
  b->event.rate = FixtureRate();
  b->event.pixelAspect = 1.0;
  b->event.alphaMode = -1;
  b->event.pixelType = KVPT_RGBA32;
  b->layer.countA = 1;
  b->layer.eventsA = &b->event;
  b->layer.opacity = 1.0f;
  b->layer.destination = b->event.crop;
  out->layerCount = 1;
  out->layers = &b->layer;
  return S_OK;
}

// An empty slice is accepted, and clearing the pointer makes a second call harmless.
inline void FixtureFree(tKVVIDEOSLICE* slice) {
  if (slice->layers != nullptr) delete reinterpret_cast<BuiltSlice*>(reinterpret_cast<BYTE*>(slice->layers) -
                                                                      offsetof(BuiltSlice, layer));
  slice->layers = nullptr;
}

inline DWORD FixtureSignature(const tKVVIDEOSLICE* slice) {
  return slice->layerCount ? DWORD(slice->layers[0].eventsA[0].frame) : 0;
}

class ProjectVideoTest : public ::testing::Test {
 protected:
  void SetUpVideo(IKvReadVideoStream* stream, SIZE size, double rate) {
    FixtureStream() = stream;
    FixtureRate() = rate;
    FixtureSize() = size;
    // Static, because the frame supply is handed its address and goes on using it after this
    // method returns.
    static const tKVVIDEOSLICEBUILDER builder{&FixtureBuild, &FixtureFree, &FixtureSignature};
    VideoFrames_SetSliceBuilder(&builder);
    ProjPrefs_Reset();
    VideoLayer_Install(2);
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    ASSERT_EQ(Project_GetVideoSlotCount(project), 2);
    ASSERT_EQ(Project_SetVideoSlotFormat(project, 0, KVPT_RGB32, nullptr, &size, rate), S_OK);
    tKVVIDEOSLOT* slot = Project_LockVideoSlot(project, 0, 1);
    slot->format.rateNumerator = rate;
    slot->format.rateDivisor = 1;
    Project_UnlockVideoSlot(project, slot, 1, FALSE);
    ASSERT_EQ(VideoSlot_Rebuild(project, nullptr, 0), S_OK);
    // Composition asks only whether the project has a video.
    project->videoMedia = reinterpret_cast<tKVMEDIA*>(&mediaStandIn);
  }
  void TearDown() override {
    if (project != nullptr) {
      // The pointer leads to an int member and not to a media object, so it is cleared before the
      // project is destroyed.
      project->videoMedia = nullptr;
      Project_Destroy(project, 0);
    }
    VideoFrames_SetSliceBuilder(nullptr);
    VideoSlot_SetLayer(nullptr);
    ProjPrefs_Reset();
  }
  tKVPROJECT* project = nullptr;
  int mediaStandIn = 0;
};

}  // namespace videotest
