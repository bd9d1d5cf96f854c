// A project plays through the real mixer into a virtual wave device: the
// engine host's play configuration hands the mixer the program's callbacks,
// the device thread pulls the buses, and what the device played matches
// the same project rendered block by block through the source messages; a
// range rendered alone matches the whole render's frames of that range, for
// plain, resampled and looped tracks sample for sample and for stretched
// tracks in time and level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/threads/clock.h"
#include "playback/enginehost.h"
#include "playback/enginerender.h"
#include "tarnk/devices/multiport.h"
#include "tarnk/loops/analysis.h"
#include "tarnk/engine/mixer.h"
#include "tests/tarn/tarnk/devices/devices_support.h"
#include "device_play.h"
#include "tests/tarn/tarnk/loops/loop_test_util.h"
#include "trackgraph_fixture.h"

namespace {

using tarn_test::GraphSlot;

// Media frames that never repeat: a rising tone, so a window taken from the
// wrong place cannot match by a period of the pattern.
double RisingTone(LONGLONG frame) {
  const double t = static_cast<double>(frame);
  return std::sin(t * 0.01 + t * t * 1e-6) * 0.3;
}

// Percussive media: a decaying burst of noise every 3,001 frames and silence
// between, so that time-stretched grains find the same splices again.
double NoiseBursts(LONGLONG frame) {
  const LONGLONG at = frame % 3001;
  if (at >= 400) return 0.0;
  uint32_t x = static_cast<uint32_t>(frame) * 2654435761u;
  x ^= x >> 15;
  x *= 2246822519u;
  x ^= x >> 13;
  return (static_cast<double>(x & 0xFFFF) / 65535.0 - 0.5) * 0.8 * std::exp(-static_cast<double>(at) / 120.0);
}

// Media of 24-bit stereo frames, both channels alike, from one of the above.
class GeneratedRead final : public tarn_test::FakeAudioRead {
 public:
  explicit GeneratedRead(double (*signal)(LONGLONG)) : signal_(signal) {}
  HRESULT STDMETHODCALLTYPE ReadFrames(LONGLONG position, void* buffer, DWORD frames, DWORD* read) override {
    *read = 0;
    if (position >= totalFrames) return S_FALSE;
    const LONGLONG n = std::min<LONGLONG>(frames, totalFrames - position);
    auto* out = static_cast<BYTE*>(buffer);
    for (LONGLONG f = 0; f < n; ++f) {
      const auto v = static_cast<int32_t>(std::lround(signal_(position + f) * 8388607.0));
      for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 3; ++k) out[f * tarn_test::kReaderFrameBytes + 3 * c + k] = static_cast<BYTE>(v >> (8 * k));
    }
    *read = static_cast<DWORD>(n);
    return S_OK;
  }

 private:
  double (*signal_)(LONGLONG);
};

class PlayGraphDeviceThreads : public tarn_test::GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    Plat_SetClock(&clock_);
    PlatVirtualSoundConfig config;
    config.waveOut.push_back(devices_test::Wave(u"Speakers"));
    sound_ = Plat_InstallVirtualSound(config);
    client_.AddRef();  // on the stack: never freed by a release
  }
  void TearDown() override {
    if (mixer_) {
      mixer_->StopEngineStreams();
      mixer_->UnpreparePlay();
      mixer_->Release();
    }
    Plat_SetSoundBackend(nullptr);
    Plat_SetClock(nullptr);
    GraphTest::TearDown();
  }

  // A one-shot, a Meterloomed piece following the tempo and a stretched
  // track keeping its pitch, all on the main bus.
  void AddProject() {
    AddTrack(KVTRACKTYPE_ONESHOT, AddStream(40000), 0, GraphSlot{});
    GraphSlot rate;
    rate.pitchRatio = 0.9;
    rate.flags = 0x20;  // rate mode 2: resampled by the pitch ratio
    AddTrack(KVTRACKTYPE_METERLOOMED, AddStream(40000), 700, rate, KVSEGKIND_METERLOOMED);
    GraphSlot kept;
    kept.tempoValue = 0.8;
    tKVTRACK* c = AddTrack(KVTRACKTYPE_METERLOOMED, AddStream(40000), 1500, kept, KVSEGKIND_KEEPPITCH);
    c->flags |= KVTRACKF_KEEPPITCH;
    for (auto& s : streams) s->fake.totalFrames = s->stream.audio.frames;
  }

  // A stream of frames frames of a generated signal.
  tarn_test::FakeStream* AddGeneratedStream(LONGLONG frames, double (*signal)(LONGLONG)) {
    tarn_test::FakeStream* s = AddStream(frames);
    tones_.push_back(std::make_unique<GeneratedRead>(signal));
    tones_.back()->totalFrames = frames;
    s->stream.audio.read = tones_.back().get();
    return s;
  }

  // A one-shot of the rising tone from startFrame.
  void AddToneShot(LONGLONG frames, LONGLONG startFrame) {
    AddTrack(KVTRACKTYPE_ONESHOT, AddGeneratedStream(frames, RisingTone), startFrame, GraphSlot{});
  }

  // A loop track of clicks on its four beats of beatFrames frames, played
  // at projectBpm from startFrame; the loop is the fixture's.
  void AddClickLoop(int beatFrames, double projectBpm, LONGLONG startFrame) {
    loop_ = std::make_unique<looptest::TestLoop>();
    loop_->SetPcm16(looptest::ClickPcm16(4, beatFrames, tarn_test::kGraphRate, 2), 2, tarn_test::kGraphRate);
    loop_->SetBeats(4);
    ASSERT_EQ(loop_CreateFadeSegments2(loop_->get(), nullptr, nullptr), S_OK);
    GraphSlot slot;
    slot.tempoValue = projectBpm;
    slot.eventId = 9;
    tKVTRACK* t = AddTrack(KVTRACKTYPE_LOOP, AddStream(4 * beatFrames), startFrame, slot, KVSEGKIND_LOOP);
    static_cast<tKVSEGMENT*>(t->segments->items)[1].slot1.loop = loop_->get();
    for (auto& s : streams) s->fake.totalFrames = s->stream.audio.frames;
  }

  std::vector<int16_t> PlayOnDevice(size_t frames) {
    mixer_ = tarn_test::DevicePlay_NewMixer();
    return tarn_test::DevicePlay_Capture(mixer_, &client_, &context, sound_.get(), &clock_, frames);
  }

  // The mix rendered through the engine's render path (prepare, bus render
  // stream of the whole mix, end) as 16-bit stereo, read `block` frames at
  // a time, on a mixer of its own. A range from `first` is read as the
  // render job reads it: its positions count from the range's start.
  std::vector<int16_t> RenderThroughEngine(LONG total, LONG block, LONG first = 0) {
    kvengine::Mixer* mixer = tarn_test::DevicePlay_NewMixer();
    CEngineHost* host = EngineHost_Create();
    host->SetMixer(mixer);
    Engine_Context()->project = project;
    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = 2;
    wave.nSamplesPerSec = tarn_test::kGraphRate;
    wave.wBitsPerSample = 16;
    wave.nBlockAlign = 4;
    wave.nAvgBytesPerSec = 4 * tarn_test::kGraphRate;
    const LONGLONG start = tarn_test::GraphTime(first);
    const LONGLONG length = tarn_test::GraphTime(first + total) - start;
    std::vector<int16_t> out;
    EXPECT_EQ(Engine_PrepareRender(project, &wave, start, length, -1), S_OK);
    IKvReadAudioStream* stream = nullptr;
    EXPECT_EQ(Engine_CreateRenderStream(project, &stream, -1, 0, start, start + length, &wave, 0, 0), S_OK);
    for (LONG at = 0; stream && at < total;) {
      std::vector<int16_t> part(2 * static_cast<size_t>(std::min(block, total - at)));
      DWORD got = 0;
      const HRESULT hr = stream->ReadFrames(at, part.data(), static_cast<DWORD>(part.size() / 2), &got);
      if (FAILED(hr) || got == 0) break;
      out.insert(out.end(), part.begin(), part.begin() + 2 * got);
      at += static_cast<LONG>(got);
    }
    if (stream) stream->Release();
    EXPECT_EQ(Engine_EndRender(project, -1), S_OK);
    Engine_Context()->project = nullptr;
    mixer->StopEngineStreams();
    mixer->UnpreparePlay();
    EngineHost_Destroy();
    mixer->Release();
    return out;
  }

  PlatManualClock clock_{0};
  std::shared_ptr<PlatVirtualSound> sound_;
  tarn_test::DevicePlayClient client_;
  kvengine::Mixer* mixer_ = nullptr;
  std::unique_ptr<looptest::TestLoop> loop_;
  std::vector<std::unique_ptr<GeneratedRead>> tones_;
};

TEST_F(PlayGraphDeviceThreads, AProjectPlaysThroughTheMixerIntoTheDevice) {
  AddProject();
  const LONG total = 8192;
  const Played offline = Play(441, total, false);
  // As 16-bit samples, from the first sounding one.
  std::vector<int16_t> expected;
  for (float x : offline.bus[0]) {
    const double v = std::nearbyint(std::clamp(static_cast<double>(x), -1.0, 1.0) * 32767.0);
    expected.push_back(static_cast<int16_t>(v));
  }
  while (!expected.empty() && expected.front() == 0) expected.erase(expected.begin());
  Message(1, 0);

  const std::vector<int16_t> played = PlayOnDevice(4000);
  ASSERT_GE(played.size(), 2u * 4000);
  ASSERT_GE(expected.size(), 2u * 4000);
  int off = 0;
  for (size_t i = 0; i < 2 * 4000; ++i) off += std::abs(played[i] - expected[i]) > 2;
  EXPECT_EQ(off, 0);
}

// The render path and the play path give the same samples: a loop of clicks, a
// one-shot and two tempo-following tracks rendered in one block and in
// blocks of 441 frames, against what the device played from the same
// project (aligned where sound starts, past the device's latency).
TEST_F(PlayGraphDeviceThreads, TheRenderedMixEqualsWhatTheDevicePlays) {
  AddProject();
  AddClickLoop(22050, 150, 300);  // a 120 BPM loop
  const LONG total = 6000;
  const std::vector<int16_t> whole = RenderThroughEngine(total, total);
  const std::vector<int16_t> blocks = RenderThroughEngine(total, 441);
  ASSERT_EQ(whole.size(), 2u * total);
  EXPECT_TRUE(whole == blocks) << "one block and many blocks differ";
  std::vector<int16_t> rendered = whole;
  while (!rendered.empty() && rendered.front() == 0) rendered.erase(rendered.begin());
  const size_t compared = 2 * 4000;
  ASSERT_GE(rendered.size(), compared);

  Message(1, 0);
  const std::vector<int16_t> played = PlayOnDevice(4000);
  ASSERT_GE(played.size(), compared);
  size_t first = compared;
  for (size_t i = 0; i < compared && first == compared; ++i)
    if (played[i] != rendered[i]) first = i;
  EXPECT_EQ(first, compared) << "first difference at sample " << first << ": played " << played[first]
                             << ", rendered " << rendered[first];
}

// A range rendered on its own holds the whole render's samples from the
// range's first frame, read as the render job reads it (positions from 0):
// ranges that begin inside a sounding tone, before a second tone and a
// click of a loop, and near the project's start, in one block and in
// blocks that split the loop's beats.
TEST_F(PlayGraphDeviceThreads, ARangeRendersTheWholeRendersSamplesFromItsStart) {
  const LONG total = 30000;
  AddToneShot(total, 0);
  AddToneShot(8000, 12000);
  AddClickLoop(22050, 150, 300);  // clicks at 300 and 17,940
  const std::vector<int16_t> whole = RenderThroughEngine(total, total);
  ASSERT_EQ(whole.size(), 2u * total);
  struct Range {
    LONG first, frames, block;
  } const ranges[] = {{10000, 16000, 16000}, {10000, 16000, 441}, {17001, 12999, 1024}, {77, 3000, 441}};
  for (const Range& r : ranges) {
    SCOPED_TRACE(testing::Message() << "from frame " << r.first << " in blocks of " << r.block);
    const std::vector<int16_t> part = RenderThroughEngine(r.frames, r.block, r.first);
    ASSERT_EQ(part.size(), 2u * r.frames);
    size_t differing = 0, at = 0;
    for (size_t i = 0; i < part.size(); ++i)
      if (std::abs(part[i] - whole[2 * static_cast<size_t>(r.first) + i]) > 1 && differing++ == 0) at = i;
    EXPECT_EQ(differing, 0u) << "first difference at frame " << at / 2;
  }
}

// A loop at 240 BPM in a 300 BPM project plays on the project's beats
// through the device: a click every 8,820 frames, not every 11,025.
TEST_F(PlayGraphDeviceThreads, ALoopPlaysOnTheProjectBeatsOnTheDevice) {
  AddClickLoop(11025, 300, 0);
  const std::vector<int16_t> played = PlayOnDevice(20000);
  ASSERT_GE(played.size(), 2u * 20000);
  std::vector<float> f(2 * 20000);
  for (size_t i = 0; i < f.size(); ++i) f[i] = played[i] / 32768.0f;
  const auto onsets = looptest::FindOnsets(f, tarn_test::kGraphRate * 50 / 1000, 0.05f, 0.05f);
  ASSERT_EQ(onsets.size(), 3u);
  for (size_t i = 0; i < onsets.size(); ++i)
    EXPECT_LE(std::llabs(onsets[i] - static_cast<INT64>(i) * 8820), 220) << "beat " << i << " at " << onsets[i];
}

// The ways a track plays resampled or stretched, each played from the
// project's start on a track of its own.
struct CuedTrack {
  const char* name;
  DWORD trackType, segmentKind;
  double pitchRatio, tempoValue;
  DWORD slotFlags;     // rate mode in bits 4-5
  bool keepsPitch;     // a tempo-following track that keeps its pitch
  bool loop;           // a loop track of the rising tone at 150 BPM
  DWORD quality;       // the project's resample quality
  int tolerance;       // 16-bit steps a sample may differ by
};

void PrintTo(const CuedTrack& c, std::ostream* os) { *os << c.name; }

class CuedTrackRender : public PlayGraphDeviceThreads, public testing::WithParamInterface<CuedTrack> {
 protected:
  static constexpr LONG kMediaFrames = 170000;

  void AddCuedTrack(double (*signal)(LONGLONG)) {
    const CuedTrack& c = GetParam();
    project->mixOption = c.quality;
    GraphSlot slot;
    slot.pitchRatio = c.pitchRatio;
    slot.tempoValue = c.tempoValue;
    slot.flags = c.slotFlags;
    if (c.loop) {
      // Four beats of 22,050 frames: a 120 BPM loop.
      std::vector<int16_t> pcm(2 * 88200);
      for (size_t f = 0; f < 88200; ++f) {
        pcm[2 * f] = pcm[2 * f + 1] = static_cast<int16_t>(std::lround(signal(static_cast<LONGLONG>(f)) * 32767.0));
      }
      loop_ = std::make_unique<looptest::TestLoop>();
      loop_->SetPcm16(pcm, 2, tarn_test::kGraphRate);
      loop_->SetBeats(4);
      ASSERT_EQ(loop_CreateFadeSegments2(loop_->get(), nullptr, nullptr), S_OK);
      slot.eventId = 9;
      tKVTRACK* t = AddTrack(KVTRACKTYPE_LOOP, AddStream(88200), 0, slot, KVSEGKIND_LOOP);
      static_cast<tKVSEGMENT*>(t->segments->items)[1].slot1.loop = loop_->get();
      for (auto& st : streams) st->fake.totalFrames = st->stream.audio.frames;
      return;
    }
    tKVTRACK* t = AddTrack(c.trackType, AddGeneratedStream(kMediaFrames, signal), 0, slot, c.segmentKind);
    if (c.keepsPitch) t->flags |= KVTRACKF_KEEPPITCH;
  }
};

using ResampledTrackRender = CuedTrackRender;
using StretchedTrackRender = CuedTrackRender;

// A range of a resampled track holds the whole render's samples from its
// first frame: the converter starts on the position an uninterrupted run has
// there, with the history before it run through. Starts near the piece's
// start, on and off whole frames of the ratio, deep into it; in one block and
// in blocks of 441. A ratio held in doubles (a semitone) steps its position
// by sums in the whole run and by one product at a cue: the two round apart
// in the last place, which reaches a 16-bit sample at most by one step.
TEST_P(ResampledTrackRender, ARangeRendersTheWholeRendersSamplesFromItsStart) {
  AddCuedTrack(RisingTone);
  const LONG total = 150000;
  const std::vector<int16_t> whole = RenderThroughEngine(total, total);
  ASSERT_EQ(whole.size(), 2u * total);
  struct Range {
    LONG first, frames, block;
  } const ranges[] = {{300, 4000, 441}, {60000, 6000, 6000}, {60001, 6000, 441}, {123457, 6000, 1024}};
  for (const Range& r : ranges) {
    SCOPED_TRACE(testing::Message() << "from frame " << r.first << " in blocks of " << r.block);
    const std::vector<int16_t> part = RenderThroughEngine(r.frames, r.block, r.first);
    ASSERT_EQ(part.size(), 2u * r.frames);
    size_t differing = 0, at = 0;
    int largest = 0;
    for (size_t i = 0; i < part.size(); ++i) {
      const int d = std::abs(part[i] - whole[2 * static_cast<size_t>(r.first) + i]);
      largest = std::max(largest, d);
      if (d > GetParam().tolerance && differing++ == 0) at = i;
    }
    EXPECT_EQ(differing, 0u) << "first difference at frame " << at / 2 << ", largest " << largest;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cues, ResampledTrackRender,
    testing::Values(
        CuedTrack{"tempo-following by 10/9, linear", KVTRACKTYPE_METERLOOMED, KVSEGKIND_METERLOOMED, 0.9, 1.0, 0x20,
                  false, false, 0, 0},
        CuedTrack{"tempo-following by 5/6, filtered", KVTRACKTYPE_METERLOOMED, KVSEGKIND_METERLOOMED, 1.2, 1.0, 0x20,
                  false, false, 1, 0},
        CuedTrack{"tempo-following by 10/9, sinc", KVTRACKTYPE_METERLOOMED, KVSEGKIND_METERLOOMED, 0.9, 1.0, 0x20,
                  false, false, 2, 0},
        CuedTrack{"tempo-following by a semitone, sinc", KVTRACKTYPE_METERLOOMED, KVSEGKIND_METERLOOMED,
                  1.0594630943592953, 1.0, 0x20, false, false, 2, 1},
        CuedTrack{"loop a tone up at 150 BPM", KVTRACKTYPE_LOOP, KVSEGKIND_LOOP, 1.122462048309373, 150.0, 0, false,
                  true, 1, 0}),
    [](const testing::TestParamInfo<CuedTrack>& info) { return std::to_string(info.index); });

// Where the tempo changes, a tempo-following piece goes on at another rate
// through a source built there, cued as a range would be: a range that
// starts after the change, at it or before it renders the whole render's
// samples, in blocks and in one.
TEST_F(PlayGraphDeviceThreads, ARangeAfterARateChangeRendersTheWholeRendersSamples) {
  GraphSlot slot;
  slot.pitchRatio = 0.9;
  slot.flags = 0x20;  // rate mode 2: resampled by the pitch ratio
  tKVTRACK* t = AddTrack(KVTRACKTYPE_METERLOOMED, AddGeneratedStream(170000, RisingTone), 0, slot,
                         KVSEGKIND_METERLOOMED);
  constexpr LONG kChange = 50000;
  tKVSEGMENT faster = static_cast<tKVSEGMENT*>(t->segments->items)[1];
  faster.startTime = tarn_test::GraphTime(kChange);
  faster.slot1.pitchRatio = 1.2;
  ASSERT_EQ(KvList_InsertOne(t->segments, 2, &faster), S_OK);
  const LONG total = 120000;
  const std::vector<int16_t> whole = RenderThroughEngine(total, total);
  ASSERT_EQ(whole.size(), 2u * total);
  struct Range {
    LONG first, frames, block;
  } const ranges[] = {{kChange + 23456, 6000, 441}, {kChange, 6000, 6000}, {kChange - 1000, 6000, 441}};
  for (const Range& r : ranges) {
    SCOPED_TRACE(testing::Message() << "from frame " << r.first << " in blocks of " << r.block);
    const std::vector<int16_t> part = RenderThroughEngine(r.frames, r.block, r.first);
    ASSERT_EQ(part.size(), 2u * r.frames);
    size_t differing = 0, at = 0;
    for (size_t i = 0; i < part.size(); ++i)
      if (part[i] != whole[2 * static_cast<size_t>(r.first) + i] && differing++ == 0) at = i;
    EXPECT_EQ(differing, 0u) << "first difference at frame " << at / 2;
  }
}

// A stretched track cued mid-piece lays its grains on the whole render's
// grid, analysed at the same media positions, a few grains early: its bursts
// come out where the whole render has them (the cross-correlation peaks at
// lag 0, out of +-1,000 frames) and as loud. (A stretch started afresh cannot
// promise the same samples: which splice each grain takes follows from the
// grains before it.)
TEST_P(StretchedTrackRender, ARangeLinesUpWithTheWholeRender) {
  AddCuedTrack(NoiseBursts);
  const LONG total = 150000;
  const std::vector<int16_t> whole = RenderThroughEngine(total, total);
  ASSERT_EQ(whole.size(), 2u * total);
  constexpr LONG kMaxLag = 1000;
  for (const LONG first : {20011, 77777, 123457}) {
    SCOPED_TRACE(testing::Message() << "from frame " << first);
    const LONG frames = 12000;
    const std::vector<int16_t> part = RenderThroughEngine(frames, 441, first);
    ASSERT_EQ(part.size(), 2u * frames);
    // Left channel, past the longest lag at both ends.
    auto left = [](const std::vector<int16_t>& v, LONG frame) { return static_cast<double>(v[2 * static_cast<size_t>(frame)]); };
    double partEnergy = 0, wholeEnergy = 0;
    for (LONG f = kMaxLag; f < frames - kMaxLag; ++f) {
      partEnergy += left(part, f) * left(part, f);
      wholeEnergy += left(whole, first + f) * left(whole, first + f);
    }
    ASSERT_GT(wholeEnergy, 0.0);
    EXPECT_NEAR(std::sqrt(partEnergy / wholeEnergy), 1.0, 0.05) << "level";
    LONG bestLag = kMaxLag + 1;
    double best = -1.0;
    for (LONG lag = -kMaxLag; lag <= kMaxLag; ++lag) {
      double sum = 0, shifted = 0;
      for (LONG f = kMaxLag; f < frames - kMaxLag; ++f) {
        sum += left(part, f) * left(whole, first + f + lag);
        shifted += left(whole, first + f + lag) * left(whole, first + f + lag);
      }
      const double correlation = shifted > 0 ? sum / std::sqrt(partEnergy * shifted) : 0.0;
      if (correlation > best) {
        best = correlation;
        bestLag = lag;
      }
    }
    EXPECT_EQ(bestLag, 0) << "correlation " << best;
    EXPECT_GT(best, 0.9);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cues, StretchedTrackRender,
    testing::Values(
        CuedTrack{"tempo-following 0.8 keeping pitch", KVTRACKTYPE_METERLOOMED, KVSEGKIND_KEEPPITCH, 1.0, 0.8, 0, true,
                  false, 1, 0},
        CuedTrack{"tempo-following 1.25 keeping pitch", KVTRACKTYPE_METERLOOMED, KVSEGKIND_KEEPPITCH, 1.0, 1.25, 0,
                  true, false, 1, 0},
        CuedTrack{"one-shot pitched down, length kept", KVTRACKTYPE_ONESHOT, KVSEGKIND_ONESHOT, 0.9, 1.0, 0, false,
                  false, 1, 0},
        CuedTrack{"one-shot pitched up, resampled and stretched", KVTRACKTYPE_ONESHOT, KVSEGKIND_ONESHOT, 1.2, 1.0,
                  0x10, false, false, 2, 0}),
    [](const testing::TestParamInfo<CuedTrack>& info) { return std::to_string(info.index); });

}  // namespace
