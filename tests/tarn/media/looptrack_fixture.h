// A loop track for the loop stream and export tests: a 4-beat loop at
// 120 BPM (2 s, 16-bit stereo) of a steady sine, root note C.
#pragma once

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "platform/memory.h"
#include "tarnk/loops/analysis.h"
#include "tarnk/loops/render.h"
#include "tracks/loopinfo.h"
#include "tracks/track.h"

namespace {

WAVEFORMATEX LoopStreamTestFormat(WORD tag, WORD channels, WORD bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = tag;
  f.nChannels = channels;
  f.nSamplesPerSec = 44100;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = 44100 * f.nBlockAlign;
  return f;
}

// A 4-beat loop at 120 BPM (2 s): a steady sine of `hz`, root note C.
struct LoopStreamTestTrack {
  std::vector<INT16> audio;
  void* data = nullptr;
  tKVLOOP* loop = nullptr;
  tKVTRACK track{};
  explicit LoopStreamTestTrack(double hz) {
    const int frames = 88200;
    audio.resize(2 * static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
      audio[2 * i] = audio[2 * i + 1] = static_cast<INT16>(16000 * std::sin(2 * 3.14159265358979 * hz * i / 44100));
    EXPECT_EQ(loop_Create(&loop, 24576), S_OK);
    data = audio.data();
    loop->format = LoopStreamTestFormat(WAVE_FORMAT_PCM, 2, 16);
    loop->audio = &data;
    loop->audioBytes = static_cast<DWORD>(audio.size() * 2);
    loop->info.flags = KVLOOPINFO_ROOTSET;
    loop->info.rootNote = 60;
    loop->info.beats = 4;
    loop->info.meterNumerator = 4;
    loop->info.meterDenominator = 4;
    loop->info.tempo = 120.0f;
    loop_CreateFadeSegments2(loop, nullptr, nullptr);
    track.type = KVTRACKTYPE_LOOP;
    track.loop = *loop;
  }
  ~LoopStreamTestTrack() {
    loop_Free(loop);
    HGLOBAL h = GlobalHandle(loop);
    GlobalUnlock(h);
    GlobalFree(h);
  }
};

}  // namespace
