// The preview engine on the virtual device set and the manual clock: what a
// source delivers is what the device plays, whether the source ends in the
// first fill or needs the ring refilled; pause holds, stop while paused ends
// the run; the buffer sizes; the CD audio stream over an image drive.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cddrvs/kvcdx/cdaudiostream.h"
#include "cddrvs/kvcdx/playengine.h"
#include "platform/cd/cdimagedrive.h"
#include "platform/cd/cdrecorder.h"
#include "platform/sound/sound_support.h"
#include "support/step_clock.h"
#include "support/test_env.h"

namespace {

using sound_test::Pcm;

// Frames from a byte ramp; answers 1 once they are all delivered, or never
// when endless.
class RampSource final : public IKvPlaySource {
 public:
  RampSource(DWORD frames, bool endless) : data_(sound_test::Ramp(frames * 4, 5)), endless_(endless) {
    format_ = Pcm(2, 44100, 16);
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }  // the test owns it
  HRESULT STDMETHODCALLTYPE SetBufferSize(DWORD bytes) override {
    bufferSize_ = bytes;
    return S_OK;
  }
  const WAVEFORMATEX* STDMETHODCALLTYPE GetFormat() override { return &format_; }
  HRESULT STDMETHODCALLTYPE Read(void* data, DWORD* frames) override {
    std::lock_guard<std::mutex> hold(lock_);
    DWORD given = 0;
    while (given < *frames) {
      if (at_ >= data_.size()) {
        if (!endless_) break;
        at_ = 0;
      }
      const size_t n = std::min<size_t>((*frames - given) * 4, data_.size() - at_);
      memcpy(static_cast<BYTE*>(data) + given * 4, data_.data() + at_, n);
      at_ += n;
      given += static_cast<DWORD>(n / 4);
    }
    *frames = given;
    return given ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    ++closes_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetPrefetch(LONGLONG frames) override {
    prefetch_ = frames;
    return S_OK;
  }

  const std::vector<BYTE> data_;
  const bool endless_;
  WAVEFORMATEX format_{};
  std::mutex lock_;
  size_t at_ = 0;
  std::atomic<ULONG> refs_{1};
  std::atomic<DWORD> bufferSize_{0};
  std::atomic<LONGLONG> prefetch_{0};
  std::atomic<int> closes_{0};
};

class PlayEngineTest : public sound_test::SoundTest {
 protected:
  void SetUp() override {
    PlatVirtualSoundConfig config;
    config.waveOut.push_back(Device(u"Out"));
    Install(config);
    ASSERT_EQ(KvCDXPLAY_GetPlayEngine(&engine_), S_OK);
    ASSERT_EQ(engine_->Initialize(nullptr), S_OK);
  }
  void TearDown() override {
    StopStepping();
    if (engine_) engine_->Release();
    SoundTest::TearDown();
  }
  bool PlaysOut() {
    return tarn_test::StepClockUntil(clock_, 2000, 10, [&] { return engine_->GetState() == KVPLAY_STOPPED; });
  }
  // The clock moves on by itself, for calls that wait for the worker.
  void StartStepping() {
    stepping_ = true;
    stepper_ = std::thread([this] {
      while (stepping_) {
        clock_.AdvanceMs(2);
        std::this_thread::yield();
      }
    });
  }
  void StopStepping() {
    stepping_ = false;
    if (stepper_.joinable()) stepper_.join();
  }

  // Made by each test; it outlives the engine, which holds it to the end.
  RampSource& Source(DWORD frames, bool endless) {
    source_ = std::make_unique<RampSource>(frames, endless);
    return *source_;
  }

  std::unique_ptr<RampSource> source_;
  CPlayEngine* engine_ = nullptr;
  std::atomic<bool> stepping_{false};
  std::thread stepper_;
};

TEST_F(PlayEngineTest, ASourceEndingInTheFirstFillPlaysWhatItGaveThenStops) {
  RampSource& source = Source(20000, false);
  ASSERT_EQ(engine_->SetSource(&source), S_OK);
  ASSERT_EQ(engine_->Play(), S_OK);
  ASSERT_TRUE(PlaysOut());
  // Four buffers of 11,008 frames (44,032 bytes) for CD audio; the source
  // is asked to read four buffers ahead.
  EXPECT_EQ(source.bufferSize_.load(), 44032u);
  EXPECT_EQ(source.prefetch_.load(), 44032);
  EXPECT_EQ(source.closes_.load(), 1);
  EXPECT_TRUE(sound_->Captured(0) == source.data_);
  EXPECT_GE(engine_->GetPosition(), 20000);
}

TEST_F(PlayEngineTest, TheRingIsRefilledUntilTheSourceEndsAndAnotherRunFollows) {
  RampSource& source = Source(100000, false);
  ASSERT_EQ(engine_->SetSource(&source), S_OK);
  ASSERT_EQ(engine_->Play(), S_OK);
  ASSERT_TRUE(PlaysOut());
  EXPECT_TRUE(sound_->Captured(0) == source.data_);
  // One engine plays several runs: the second starts at the source's end,
  // which gives nothing, and stops by itself.
  ASSERT_EQ(engine_->Play(), S_OK);
  ASSERT_TRUE(PlaysOut());
  EXPECT_EQ(source.closes_.load(), 2);
  EXPECT_TRUE(sound_->Captured(0).empty()) << "the device's second opening played nothing";
}

TEST_F(PlayEngineTest, PauseHoldsTheDeviceAndStopWhilePausedEndsTheRun) {
  RampSource& source = Source(50000, true);
  ASSERT_EQ(engine_->SetSource(&source), S_OK);
  ASSERT_EQ(engine_->Play(), S_OK);
  StartStepping();
  ASSERT_EQ(engine_->Pause(), S_OK);
  EXPECT_EQ(engine_->GetState(), KVPLAY_PAUSED);
  StopStepping();
  for (int i = 0; i < 1000; ++i) std::this_thread::yield();
  const size_t held = sound_->Captured(0).size();
  clock_.AdvanceMs(2000);
  for (int i = 0; i < 1000; ++i) std::this_thread::yield();
  EXPECT_EQ(sound_->Captured(0).size(), held) << "a paused device plays nothing";
  // Pause again resumes; Stop while paused wakes the worker and returns idle.
  StartStepping();
  ASSERT_EQ(engine_->Pause(), S_OK);
  EXPECT_EQ(engine_->GetState(), KVPLAY_PLAYING);
  ASSERT_EQ(engine_->Pause(), S_OK);
  ASSERT_EQ(engine_->Stop(), S_OK);
  EXPECT_EQ(engine_->GetState(), KVPLAY_STOPPED);
  EXPECT_EQ(source.closes_.load(), 1);
  // Pause when stopped does nothing.
  EXPECT_EQ(engine_->Pause(), S_OK);
  EXPECT_EQ(engine_->GetState(), KVPLAY_STOPPED);
}

TEST(PlayEngineSizes, FramesPerBufferAndAnEngineNeverStarted) {
  const struct {
    WAVEFORMATEX format;
    DWORD count;
    LONGLONG duration;
    DWORD frames;
  } cases[] = {
      {Pcm(2, 44100, 16), 4, 10000000, 11008},   // 176,400 / 4 → 43 KB
      {Pcm(2, 48000, 16), 4, 10000000, 11776},   // 48,000 / 4 → 46 KB
      {Pcm(2, 44100, 16), 1, 10000000, 44032},   // 172 KB
      {Pcm(2, 44100, 16), 4, 5000000, 256},      // whole seconds only: 0 → 1 KB
      {Pcm(1, 44100, 16), 4, 20000000, 22016},   // 176,400 / 4 → 43 KB of 2-byte frames
  };
  for (const auto& c : cases)
    EXPECT_EQ(CPlayEngine::FramesPerBuffer(c.format, c.count, c.duration), c.frames)
        << c.format.nSamplesPerSec << " Hz, " << c.count << " buffers, " << c.duration;
  // Released without Initialize: freed at once, no worker to wait for.
  CPlayEngine* engine = nullptr;
  ASSERT_EQ(KvCDXPLAY_GetPlayEngine(&engine), S_OK);
  EXPECT_EQ(engine->GetState(), KVPLAY_STOPPED);
  EXPECT_EQ(engine->Play(), E_UNEXPECTED);
  EXPECT_EQ(engine->Release(), 0u);
  // A record must ask for the ring's four buffers; any other count is refused.
  for (const DWORD count : {0u, 1u, 3u, 5u, 64u, 4u}) {
    ASSERT_EQ(KvCDXPLAY_GetPlayEngine(&engine), S_OK);
    const tKVPLAYPARAMS params{count, 0, 10000000};
    EXPECT_EQ(engine->Initialize(&params), count == 4 ? S_OK : E_INVALIDARG) << count;
    EXPECT_EQ(engine->Release(), 0u);
  }
}

// A stretch of an image drive's disc as a stream.
class CdAudioStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    track_ = sound_test::Ramp(75 * 2352, 9);
    std::ofstream(dir_.file("disc.cue")) << "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    std::ofstream(dir_.file("disc.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(track_.data()), static_cast<std::streamsize>(track_.size()));
    tKVCDIMAGEDRIVE drive{};
    const std::u16string folder = dir_.winPath();
    memcpy(drive.folder, folder.data(), folder.size() * sizeof(WCHAR));
    memcpy(drive.imageName, u"disc", 10);
    drive.driveLetter = -1;
    KvCdImage_RemoveAll();
    tCDR_DEVICEID id{};
    id.address[0] = KvCdImage_AddDrive(&drive);
    id.address[1] = 0x100;
    id.address[2] = 0x494D4744;
    tKVLIST* list = nullptr;
    cdr_AutoFindDevices(&list, 2);
    cdr_KillAutoFindDevices(list);
    ASSERT_EQ(cdr_Open(&id, &drive_), S_OK);
  }
  void TearDown() override {
    if (drive_) cdr_Close(drive_);
    KvCdImage_RemoveAll();
  }
  tarn_test::TempDir dir_;
  std::vector<BYTE> track_;
  HKVCD drive_ = nullptr;
};

TEST_F(CdAudioStreamTest, ReadsTheStretchThenTellsItsEndAndAnswersItsFormat) {
  IKvReadAudioStream* stream = nullptr;
  ASSERT_EQ(CdAudioStream_Create(drive_, 150, 75, 0, &stream), S_OK);
  LONGLONG frames = 0, length = 0;
  ASSERT_EQ(stream->GetFrameLength(&frames), S_OK);
  ASSERT_EQ(stream->GetLength(&length), S_OK);
  EXPECT_EQ(frames, 75 * 588);
  EXPECT_EQ(length, 10000000);
  std::vector<BYTE> got(track_.size() + 4000);
  DWORD read = 0, total = 0;
  HRESULT hr = S_OK;
  while ((hr = stream->ReadFrames(0, got.data() + total * 4, 1000, &read)) == S_OK) total += read;
  EXPECT_EQ(hr, S_FALSE) << "the end of the stretch is told apart from more to come";
  got.resize(total * 4);
  EXPECT_TRUE(got == track_);
  // The format: 18 bytes are enough, 17 are not; a test against its own.
  WAVEFORMATEX format{};
  DWORD needed = 0;
  EXPECT_EQ(stream->GetFormat(&format, 17, &needed, nullptr, 0, nullptr), E_OUTOFMEMORY);
  EXPECT_EQ(needed, 18u);
  ASSERT_EQ(stream->GetFormat(&format, 18, &needed, nullptr, 0, nullptr), S_OK);
  EXPECT_EQ(format.nSamplesPerSec, 44100u);
  EXPECT_EQ(format.nBlockAlign, 4);
  EXPECT_EQ(stream->TestFormat(&format), S_OK);
  format.nChannels = 1;
  EXPECT_EQ(stream->TestFormat(&format), E_UNEXPECTED);
  IKvMediaStream* base = nullptr;
  ASSERT_EQ(stream->QueryInterface(IID_IKvMediaStream, reinterpret_cast<void**>(&base)), S_OK);
  base->Release();
  stream->Release();
  // No sectors: no frames and no time.
  ASSERT_EQ(CdAudioStream_Create(drive_, 150, 0, 0, &stream), S_OK);
  stream->GetFrameLength(&frames);
  stream->GetLength(&length);
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(length, 0);
  stream->Release();
}

}  // namespace
