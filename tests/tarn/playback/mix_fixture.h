// A current project (120 BPM, so a quarter note of 24,576 ticks lasts
// 22,050 frames at 44.1 kHz) with one audio track whose buffer holds noise.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "playback/trackbuffer.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "tracks/track.h"
#include "tarnk/core/containers/list.h"
#include "tracks/envelope.h"

namespace tarn_test {

// Gives playback tests a current project with one audio track, and helpers that fill the track's
// ring with noise and hang envelopes on it. SetUp describes 32-bit float stereo at 44.1 kHz, whose
// 8-byte frames match the ring FillBuffer creates. TearDown frees ring and project and makes the
// previous project record current again.
constexpr LONGLONG kQuarterTicks = 24576;
constexpr LONG kQuarterFrames = 22050;

class MixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProjPrefs_Reset();
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    previous = Project_GetCurrent();
    Project_SetCurrentRecord(project);
    ASSERT_EQ(Track_Create(project, &track, KVSTREAM_AUDIO), S_OK);
    ASSERT_EQ(Track_Setup(project, track, FALSE), S_OK);
    KvList_InsertPtr(project->tracks, -1, track);
    format.wFormatTag = 3;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.wBitsPerSample = 32;
    format.nBlockAlign = 8;
    format.nAvgBytesPerSec = 8 * 44100;
  }
  void TearDown() override {
    // Null unless the test called FillBuffer.
    if (ring) ring->Destroy(1);
    TrackBuffer_Set(track, nullptr);
    Project_SetCurrentRecord(previous);
    Project_Destroy(project, 0);
    ProjPrefs_Reset();
  }
  // The track's buffer: frames of noise from position 0.
  void FillBuffer(LONG frames, unsigned seed = 9) {
    // A frame is two floats, 8 bytes, and the ring gets room for 16 frames more than are written.
    // The fixed seed repeats the same noise in each run, and source keeps the interleaved samples
    // for comparison.
    ASSERT_EQ(FrameRing_Create(8, frames + 16, &ring), S_OK);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    source.resize(2 * static_cast<size_t>(frames));
    for (float& x : source) x = dist(gen);
    ASSERT_EQ(ring->Write(source.data(), frames), S_OK);
    TrackBuffer_Set(track, ring);
  }
  struct Point {
    LONGLONG tick;
    float value;
    LONG curve;
  };
  // Returns the envelope so a test can go on changing it. The checks are EXPECT because ASSERT
  // cannot be used in a function that returns a value.
  tKVENVELOPE* AddEnvelope(DWORD id, std::initializer_list<Point> points) {
    std::vector<tKVENVPOINT> p;
    for (const Point& q : points) {
      tKVENVPOINT e{};
      e.position = q.tick;
      e.value = q.value;
      e.curve = q.curve;
      p.push_back(e);
    }
    tKVENVELOPE* env = nullptr;
    EXPECT_EQ(Envelope_Create(&env, -1.0f, 2.0f, 1.0f, id, static_cast<LONG>(p.size()), p.data()), S_OK);
    EXPECT_EQ(EnvEdit_AddEnvelope(&track->envelopes, env, -1), S_OK);
    return env;
  }

  tKVPROJECT* project = nullptr;
  tKVPROJECT* previous = nullptr;
  tKVTRACK* track = nullptr;
  CFrameRing* ring = nullptr;
  WAVEFORMATEX format{};
  std::vector<float> source;
};

}  // namespace tarn_test
