// Loop-aware audio streams: seeking, reading to the end, the transposition
// to a key (judged by sox's frequency estimate), the stream object's length
// at a tempo, and a failing render allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/loopstream.h"
#include "tests/tarn/media/looptrack_fixture.h"
#include "platform/memory.h"
#include "support/test_env.h"
#include "tarnk/loops/analysis.h"
#include "tarnk/loops/render.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tracks/loopinfo.h"
#include "tracks/track.h"

namespace {

// Checks loop streams at two levels: the free functions for seeking, transposing and reading, and
// the stream object that combines them. The input is a synthetic sine of known pitch and length,
// so expected frame counts and frequencies can be worked out by hand. A stream object is created,
// given its track with a tempo and key, then given an output format, and read by frame position
// until it stops returning S_OK. The allocator below is installed for one read only, to force the
// out-of-memory path.
void* LoopStreamTestNoMemory(size_t) { return nullptr; }

TEST(LoopStream, SeekByOrigin) {
  const WAVEFORMATEX f = LoopStreamTestFormat(WAVE_FORMAT_PCM, 2, 16);
  // Origins 0, 1 and 2 count from the start, the current position 1000 and the length 10000: -20
  // gives 980 and -100 gives 9900. An unknown origin such as 5 leaves the position alone, while
  // 0x101 and 0x102 take the offset as absolute.
  const struct {
    LONGLONG offset;
    int origin;
    ULONGLONG expected;
  } cases[] = {{50, 0, 50}, {-20, 1, 980}, {-100, 2, 9900}, {7, 5, 1000}, {123, 0x101, 123}, {64, 0x102, 64}};
  for (const auto& c : cases) {
    ULONGLONG position = 1000;
    LONGLONG reported = -1;
    EXPECT_EQ(KvAudioStream_SeekLoop(c.offset, c.origin, &reported, 10000, &position, &f), S_OK);
    EXPECT_EQ(position, c.expected) << c.origin;
    EXPECT_EQ(reported, static_cast<LONGLONG>(c.expected));
  }
}

TEST(LoopStream, TranspositionToTheNearestKey) {
  // The root is the low byte, 0x3C = 60, and the shift is folded into -6 to +5 semitones. Key 69
  // lies nine above and becomes -3, the same as 57; key 66 is equally far both ways and goes down.
  const struct {
    DWORD key;
    double semitones;
  } cases[] = {{57, -3}, {69, -3}, {66, -6}, {67, -5}, {71, -1}, {60, 0}, {65, 5}, {KVLOOPSTREAM_NOKEY, 0}};
  for (const auto& c : cases)
    EXPECT_NEAR(LoopStream_TranspositionRatio(TRUE, 0x8000003C, c.key), std::pow(2.0, c.semitones / 12), 1e-4)
        << c.key;
  // With the first argument FALSE the key is ignored: 57 would otherwise mean three semitones
  // down.
  EXPECT_EQ(LoopStream_TranspositionRatio(FALSE, 60, 57), 1.0);
}

TEST(LoopStream, ReadingStopsAtTheLengthAndAFailedAllocationGivesSilence) {
  LoopStreamTestTrack t(440.0);
  const WAVEFORMATEX f16 = LoopStreamTestFormat(WAVE_FORMAT_PCM, 2, 16);
  // Filled with a non-zero value so that the silence written later can be told from samples nobody
  // touched.
  std::vector<INT16> out(2000, 7);
  ULONGLONG position = 88200;
  DWORD read = 99;
  EXPECT_EQ(KvAudioStream_ReadExLoop(out.data(), 1000, &read, 0, &f16, &f16, 88200, &position, &t.track, 500000,
                                     KVLOOPSTREAM_NOKEY, &f16),
            S_OK);
  EXPECT_EQ(read, 0u);
  // Leaves 400 frames before the end, so a request for 1000 succeeds with a short count.
  position = 88200 - 400;
  EXPECT_EQ(KvAudioStream_ReadExLoop(out.data(), 1000, &read, 0, &f16, &f16, 88200, &position, &t.track, 500000,
                                     KVLOOPSTREAM_NOKEY, &f16),
            S_OK);
  EXPECT_EQ(read, 400u);
  EXPECT_EQ(position, 88200u);

  LoopStream_SetAllocatorForTest(LoopStreamTestNoMemory);
  position = 0;
  EXPECT_EQ(KvAudioStream_ReadExLoop(out.data(), 1000, &read, 0, &f16, &f16, 88200, &position, &t.track, 500000,
                                     KVLOOPSTREAM_NOKEY, &f16),
            E_OUTOFMEMORY);
  // The allocator is shared by the whole program, so it must be restored before other tests
  // render.
  LoopStream_SetAllocatorForTest(nullptr);
  // Despite the error the read counts as full and the position moves on by 1000, so a caller that
  // continues stays in time.
  EXPECT_EQ(read, 1000u);
  EXPECT_EQ(position, 1000u);
  bool silent = true;
  for (INT16 v : out) silent = silent && (&v - out.data() >= 2000 || v == 0);
  EXPECT_TRUE(silent);
  EXPECT_EQ(out[1999], 0) << "silence fills the buffer's own frames (16-bit stereo), not fewer";
}

TEST(LoopStream, TheStreamHasTheTempoLengthAndTransposesToItsKey) {
  // 523.25 Hz is a C, matching the loop's root. Rendered for key 69 it drops three semitones:
  // 523.25 * 2^(-3/12) = 440 Hz, the value checked at the end.
  LoopStreamTestTrack t(523.25);
  IKvReadAudioStream* s = nullptr;
  ASSERT_EQ(LoopStream_Create(&s), S_OK);
  LONGLONG frames = -1;
  DWORD none = 1;
  ASSERT_EQ(s->GetFrameLength(&frames), S_OK);
  EXPECT_EQ(frames, 0) << "a stream not yet given its track";
  EXPECT_EQ(s->ReadFrames(0, &frames, 1, &none), S_FALSE);
  EXPECT_EQ(none, 0u);
  ASSERT_EQ(LoopStream_Init(s, &t.track, tKVLOOPVARIANT{428571, 69}), S_OK);  // 140 BPM, A
  ASSERT_EQ(s->GetFrameLength(&frames), S_OK);
  EXPECT_EQ(frames, 75600);  // 4 beats at 140 BPM: 1.714 s
  const WAVEFORMATEX floats = LoopStreamTestFormat(3, 2, 32);
  ASSERT_EQ(LoopStream_SetOutputFormat(s, &floats), S_OK);
  WAVEFORMATEX reported{};
  DWORD needed = 0;
  BYTE block[32];
  DWORD blockNeeded = 0;
  ASSERT_EQ(s->GetFormat(&reported, sizeof reported, &needed, block, 32, &blockNeeded), S_OK);
  EXPECT_EQ(needed, 16u);
  EXPECT_EQ(reported.wFormatTag, 3);
  EXPECT_EQ(block[0], 32);
  EXPECT_EQ(blockNeeded, 32u);

  std::vector<float> all;
  std::vector<float> chunk(2 * 4096);
  // 75,600 frames make 18 full chunks and a last one of 1,872; the read after that starts at the
  // end, does not return S_OK and leaves the loop.
  for (LONGLONG at = 0;;) {
    DWORD got = 0;
    if (s->ReadFrames(at, chunk.data(), 4096, &got) != S_OK) break;
    all.insert(all.end(), chunk.begin(), chunk.begin() + 2 * got);
    at += got;
  }
  s->Release();
  ASSERT_EQ(all.size(), 2u * 75600);

  tarn_test::TempDir dir;
  std::string raw(reinterpret_cast<const char*>(all.data()), all.size() * sizeof(float));
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("loop.f32"), raw));
  // The stat effect prints to standard error, hence the redirection before grep; remix 1 keeps the
  // left channel alone.
  const std::string command = "sox -t raw -r 44100 -e floating-point -b 32 -c 2 '" + dir.file("loop.f32") +
                              "' -n remix 1 stat -freq 2>&1 | grep 'Rough' ";
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[256];
  while (fgets(line, sizeof line, p)) out += line;
  pclose(p);
  const size_t colon = out.find(':');
  ASSERT_NE(colon, std::string::npos) << out;
  const double hz = std::atof(out.c_str() + colon + 1);
  // The estimate is rough, but 15 Hz is still far tighter than the 83 Hz between the shifted and
  // the unshifted note.
  EXPECT_NEAR(hz, 440.0, 15.0) << out;
}

TEST(LoopStream, AMonoOutputAveragesTheStereoRender) {
  LoopStreamTestTrack t(440.0);
  IKvReadAudioStream* s = nullptr;
  ASSERT_EQ(LoopStream_Create(&s), S_OK);
  ASSERT_EQ(LoopStream_Init(s, &t.track, tKVLOOPVARIANT{500000, KVLOOPSTREAM_NOKEY}), S_OK);
  const WAVEFORMATEX mono = LoopStreamTestFormat(WAVE_FORMAT_PCM, 1, 16);
  ASSERT_EQ(LoopStream_SetOutputFormat(s, &mono), S_OK);
  std::vector<INT16> out(1000, 0);
  DWORD got = 0;
  EXPECT_EQ(s->ReadFrames(20000, out.data(), 1000, &got), S_OK);
  EXPECT_EQ(got, 1000u);
  int loud = 0;
  // Both channels carry the same sine with a peak near 16,000, so their average keeps its height
  // and about 840 of 1000 samples should pass 4,000. Channels that cancelled out would leave
  // almost none.
  for (INT16 v : out) loud += std::abs(v) > 4000 ? 1 : 0;
  EXPECT_GT(loud, 300);
  // Four beats at 120 BPM last 88,200 frames, so this position is exactly the end and nothing can
  // be read.
  EXPECT_EQ(s->ReadFrames(88200, out.data(), 10, &got), S_FALSE);
  EXPECT_EQ(got, 0u);
  s->Release();
}

}  // namespace
