// Beat detection: onsets of click tracks made by sox against aubio's onset
// detector, the measure estimate doubling a one-second lag, snapping, and
// one detection at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/threads/sync.h"
#include "platform/threads/mmtimer.h"
#include "project/projsave.h"
#include "support/test_env.h"
#include "tests/tarn/dialogs/jobqueue_support.h"
#include "tests/tarn/media/test_audio_stream.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tracks/beatdetect.h"

namespace {

// 16-bit PCM frames in memory; reads can wait on a gate and note who read.
class BeatTestStream final : public tarn_test::TestAudioStream {
 public:
  // The samples are interleaved, so their number should be a multiple of channels; Frames()
  // divides by it and drops a partial last frame.
  BeatTestStream(std::vector<INT16> s, WORD channels) : samples(std::move(s)), channels_(channels) {}
  HRESULT STDMETHODCALLTYPE GetFrameLength(LONGLONG* frames) override {
    *frames = Frames();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReadFrames(LONGLONG position, void* buffer, DWORD frames, DWORD* read) override {
    // Signalled before the wait, so a test that sees the event knows a reader has arrived at the
    // gate. The wait ends after 20 s at the latest, so a gate that stays shut cannot hang the run.
    if (entered) SetEvent(entered);
    if (gate) WaitForSingleObject(gate, 20000);
    if (log) log->push_back(id);
    *read = 0;
    if (position >= Frames()) return S_FALSE;
    // A read across the end is shortened: with 44100 frames, asking for 1000 at 44000 gives 100. A
    // read that starts at or past the end has already returned S_FALSE with a count of zero.
    const LONGLONG n = Frames() - position < frames ? Frames() - position : frames;
    // Position and length are in frames, so both are multiplied by the channels, and the length by
    // 2 bytes as well: stereo frame 10 starts at samples[20], and each frame copies 4 bytes.
    std::memcpy(buffer, &samples[static_cast<size_t>(position) * channels_], static_cast<size_t>(n) * channels_ * 2);
    *read = static_cast<DWORD>(n);
    return S_OK;
  }
  LONGLONG Frames() const { return static_cast<LONGLONG>(samples.size() / channels_); }

  std::vector<INT16> samples;
  WORD channels_;
  // Both events are optional and belong to the test, which closes them; while null, reads neither
  // signal nor wait.
  HANDLE gate = nullptr;
  HANDLE entered = nullptr;
  std::vector<int>* log = nullptr;
  int id = 0;
};

// Owns the beat list but only borrows the stream, which must outlive it. The context points at d,
// s and l inside this same object, so a copy would still write to the original's values.
struct BeatTestContext {
  tKVMETERCTX c{};
  // Times are in units of 100 ns, so 10000000 is one second; beat positions are in frames instead.
  LONGLONG d = 0, s = 0, l = 0;
  explicit BeatTestContext(BeatTestStream* stream, DWORD rate = 44100) {
    c.read = stream;
    c.format.wFormatTag = WAVE_FORMAT_PCM;
    c.format.nChannels = stream->channels_;
    c.format.nSamplesPerSec = rate;
    c.format.wBitsPerSample = 16;
    c.format.nBlockAlign = static_cast<WORD>(2 * stream->channels_);
    c.format.nAvgBytesPerSec = rate * c.format.nBlockAlign;
    c.frames = stream->Frames();
    c.downbeat = &d;
    c.measureStart = &s;
    c.measureLength = &l;
  }
  ~BeatTestContext() {
    if (c.beats) KvList_Destroy(c.beats);
  }
  std::vector<tKVBEAT> Beats() const {
    const auto* b = static_cast<const tKVBEAT*>(c.beats->items);
    return std::vector<tKVBEAT>(b, b + c.beats->count);
  }
};

TEST(BeatDetect, OnsetsOfClickTracksMatchAubio) {
  const struct {
    const char* what;
    const char* synth;
    int channels;
  } cases[] = {
      {"mono clicks every half second", "synth 0.03 sine 1500 fade 0 0.03 0.025 pad 0.47 0 repeat 7", 1},
      {"stereo clicks every 0.35 s", "synth 0.03 sine 1500 sine 1000 fade 0 0.03 0.025 pad 0.32 0 repeat 5", 2},
  };
  tarn_test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string wav = dir.file("clicks.wav"), raw = dir.file("clicks.raw");
    // The silence goes before each click: 0.47 s and 0.03 s of tone make the half second, and
    // repeat 7 plays it eight times in all. Dither is off (-D), so the gaps are true zeros.
    ASSERT_EQ(std::system(("sox -D -R -n -r 44100 -b 16 -c " + std::to_string(c.channels) + " '" + wav + "' " + c.synth).c_str()),
              0);
    ASSERT_EQ(std::system(("sox -D '" + wav + "' -t raw -e signed -b 16 '" + raw + "'").c_str()), 0);
    std::vector<double> expected;
    std::istringstream lines(tarn_test::TestCommandOutput("aubioonset -i '" + wav + "' 2>/dev/null"));
    // Each line holds one onset time in seconds; the loop ends at the first text that is not a
    // number, or at the end of the output.
    for (double t; lines >> t;) expected.push_back(t);
    ASSERT_FALSE(expected.empty()) << "aubioonset (aubio-tools) reported nothing";
    const std::string bytes = tarn_test::ReadFile(raw);
    std::vector<INT16> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    BeatTestStream stream(samples, static_cast<WORD>(c.channels));
    BeatTestContext context(&stream);
    ASSERT_EQ(BeatDetect_Scan(&context.c, 0, static_cast<LONG>(stream.Frames()), nullptr), S_OK);
    const std::vector<tKVBEAT> beats = context.Beats();
    ASSERT_EQ(beats.size(), expected.size());
    // The tolerance of 0.010 s is 441 frames at 44100 Hz.
    for (size_t i = 0; i < beats.size(); ++i)
      EXPECT_NEAR(beats[i].frame / 44100.0, expected[i], 0.010) << "onset " << i << " level " << beats[i].level << " ratio " << beats[i].ratio;
  }
  BeatDetect_FreeCache();
}

TEST(BeatDetect, QuietHitsAndCloseOnsetsGiveNoSecondBeat) {
  // Two clicks 5 ms apart, then one below the floor of -60 dB.
  std::vector<INT16> samples(44100, 0);
  // A sine that falls by a factor of e every 60 frames and is cut after 200, so the second click
  // at 10220 starts 20 frames after the first has ended.
  auto click = [&](int at, double amplitude) {
    for (int i = 0; i < 200; ++i)
      samples[static_cast<size_t>(at + i)] =
          static_cast<INT16>(amplitude * 32767 * std::sin(i * 0.3) * std::exp(-i / 60.0));
  };
  click(10000, 0.8);
  click(10220, 0.8);
  // An amplitude of 0.0005 is about -66 dB, a peak of at most 16 in 16-bit samples.
  click(30000, 0.0005);
  BeatTestStream stream(samples, 1);
  BeatTestContext context(&stream);
  ASSERT_EQ(BeatDetect_Scan(&context.c, 0, 44100, nullptr), S_OK);
  const std::vector<tKVBEAT> beats = context.Beats();
  ASSERT_EQ(beats.size(), 1u);
  EXPECT_NEAR(beats[0].frame, 10000, 5);
  EXPECT_EQ(beats[0].ratio, 10.0f) << "after silence";
  BeatDetect_FreeCache();
}

TEST(BeatDetect, AOneSecondLagDoublesToATwoSecondMeasure) {
  BeatTestStream stream(std::vector<INT16>(44100 * 25, 0), 1);
  BeatTestContext context(&stream);
  // No scan runs in this test, so the list that a scan would create is made and filled by hand;
  // the silent stream only supplies the format and length.
  ASSERT_EQ(KvList_CreateExZ(&context.c.beats, sizeof(tKVBEAT), 64, 64, KVLIST_INPLACE, 0, 0, 0), S_OK);
  for (int second = 0; second < 20; ++second) {
    tKVBEAT beat{second * 44100, 2.0f, second ? 1000000 : 2000000};
    KvList_InsertOne(context.c.beats, -1, &beat);
  }
  EXPECT_EQ(Meter_InitialDownbeat(&context.c), 0);
  EXPECT_EQ(Meter_EstimateMeasure(&context.c), S_OK);
  // The beats are 10000000 units apart. Four beats in that one second would be 240 per minute, so
  // the lag is doubled to two seconds, or 120 per minute.
  EXPECT_EQ(context.l, 20000000) << "240 beats per minute doubled to 120";

  // A beat 20 ms off the estimated end is snapped to; one 60 ms off is not.
  context.l = 20000000 + 200000;
  // The measure starts at 0, so its end is at 2.02 s; the result 2 is the index of the beat at 2
  // s, and the length is pulled back to it.
  EXPECT_EQ(Meter_SnapMeasureEnd(&context.c), 2);
  EXPECT_EQ(context.l, 20000000);
  context.l = 20000000 + 600000;
  EXPECT_EQ(Meter_SnapMeasureEnd(&context.c), -1);

  // Less than 1.71 s of beats leaves the length.
  BeatTestContext short_(&stream);
  ASSERT_EQ(KvList_CreateExZ(&short_.c.beats, sizeof(tKVBEAT), 64, 64, KVLIST_INPLACE, 0, 0, 0), S_OK);
  tKVBEAT one{0, 1, 5}, two{44100, 1, 5};
  KvList_InsertOne(short_.c.beats, -1, &one);
  KvList_InsertOne(short_.c.beats, -1, &two);
  short_.l = 1234;
  // These two beats span one second. The result 1 is not a failure code, so a caller must compare
  // with S_OK to learn whether the length was set; 1234 would show any write to it.
  EXPECT_EQ(Meter_EstimateMeasure(&short_.c), 1);
  EXPECT_EQ(short_.l, 1234);
}

TEST(BeatDetect, ExtrapolationCorrectsTheMeasureOverTheFile) {
  // Clicks every half second from 0.1 s for 30 s; the wizard's measure is 2.03 s.
  const int rate = 44100;
  std::vector<INT16> samples(static_cast<size_t>(rate) * 30, 0);
  for (int beat = 0; beat < 60; ++beat)
    for (int i = 0; i < 300; ++i)
      samples[static_cast<size_t>(rate / 10 + beat * rate / 2 + i)] =
          static_cast<INT16>(20000 * std::sin(i * 0.25) * std::exp(-i / 80.0));
  BeatTestStream stream(samples, 1);
  BeatTestContext context(&stream);
  // The first 4 s hold the clicks from 0.1 to 3.6 s, which are 8 of the 11 beats counted at the
  // end.
  ASSERT_EQ(BeatDetect_Scan(&context.c, 0, rate * 4, nullptr), S_OK);
  context.d = context.s = 1000000;
  // An excess of 30 ms per measure adds up: ten measures on, at 20.1 s, the guess would be 300 ms
  // late and nearer to the next click than to the right one, so the length must be corrected on
  // the way.
  context.l = 20300000;
  ASSERT_EQ(BeatDetect_Extrapolate(&context.c, nullptr), S_OK);
  EXPECT_NEAR(static_cast<double>(context.l), 20000000.0, 30000.0) << "within 3 ms of the two seconds";
  // Beats of the first 4 s, then one expected downbeat every four measures (4.1, 12.1 and 20.1 s).
  EXPECT_EQ(context.c.beats->count, 11);
  BeatDetect_FreeCache();
}

TEST(BeatDetect, ASecondDetectionWaitsForTheFirst) {
  std::vector<INT16> samples(44100, 0);
  for (int i = 0; i < 100; ++i) samples[static_cast<size_t>(20000 + i)] = 20000;
  std::vector<int> log;
  BeatTestStream first(samples, 1), second(samples, 1);
  first.id = 1;
  second.id = 2;
  first.log = second.log = &log;
  // Manual reset keeps the gate open once it is set; with an automatic one, each later read of the
  // first stream would wait again.
  first.gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  first.entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  BeatTestContext a(&first), b(&second);
  std::thread one([&] { BeatDetect_Scan(&a.c, 0, 44100, nullptr); });
  // The second thread starts only once the first scan is inside a read, which settles which of
  // them came first.
  ASSERT_EQ(WaitForSingleObject(first.entered, 20000), WAIT_OBJECT_0);
  std::thread two([&] { BeatDetect_Scan(&b.c, 0, 44100, nullptr); });
  SetEvent(first.gate);
  one.join();
  two.join();
  ASSERT_FALSE(log.empty());
  // The loops skip a run of 1s and then a run of 2s, so any interleaving stops short of the end:
  // 1, 1, 2, 1 leaves i at 3 of 4.
  size_t i = 0;
  while (i < log.size() && log[i] == 1) ++i;
  while (i < log.size() && log[i] == 2) ++i;
  EXPECT_EQ(i, log.size()) << "the second scan's reads all come after the first's";
  EXPECT_EQ(a.c.beats->count, b.c.beats->count);
  CloseHandle(first.gate);
  CloseHandle(first.entered);
  BeatDetect_FreeCache();
}

// A queued detection keeps the program busy (no autosave walks the media)
// until its finish has run.
TEST(BeatDetect, AQueuedDetectionKeepsTheProgramBusyUntilItsFinish) {
  std::vector<INT16> samples(44100, 0);
  for (int i = 0; i < 100; ++i) samples[static_cast<size_t>(20000 + i)] = 20000;
  BeatTestStream stream(samples, 1);
  BeatTestContext a(&stream);
  tarn_test::JobQueueForTest queue;
  // Puts the last activity a minute back so the program counts as idle; otherwise the busy result
  // after StartDetect would prove nothing about the queued job.
  Project_NoteActivity(timeGetTime() - 60000);
  ASSERT_TRUE(Project_IsIdle(nullptr));
  ASSERT_EQ(BeatDetect_StartDetect(&a.c, 0, 44100), S_OK);
  EXPECT_FALSE(Project_IsIdle(nullptr));
  EXPECT_EQ(a.c.jobs, 1);
  // The job and its finish run here, so the checks above see the state while the detection is
  // still queued.
  queue.RunAll();
  EXPECT_TRUE(Project_IsIdle(nullptr));
  EXPECT_EQ(a.c.jobs, 0);
  EXPECT_EQ(a.c.beats->count, 1);
  // Nothing to detect queues nothing and holds nothing.
  EXPECT_EQ(BeatDetect_StartDetect(&a.c, 44100, 100), 1);
  // The refused range started at frame 44100, the very end of the stream; a busy mark left behind
  // by it would show here.
  EXPECT_TRUE(Project_IsIdle(nullptr));
}

}  // namespace
