// The wave-in port over a virtual input on the manual clock: the test plays
// the model's thread (waits for the device and calls ModelDeliver) and
// collects what the record thread hands to the client.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "devices_support.h"
#include "platform/threads/thread.h"
#include "tarnk/core/errors/kvresult.h"
#include "platform/sound/wavfile.h"
#include "tarnk/devices/mmresult.h"
#include "tarnk/devices/multiport.h"
#include "tarnk/devices/waveformats.h"
#include "tarnk/devices/waveinport.h"

namespace {

using devices_test::PcmFormat;

// The port calls back on its record thread while the test thread looks on, so `bytes` is touched
// under `lock` and the counters are atomic. The object must outlive the port's open state, because
// the port holds its address as the callback context.
struct InClient {
  std::mutex lock;
  std::vector<BYTE> bytes;
  // Bytes per frame, needed because the callback counts in frames. 4 fits 16-bit stereo; a test
  // with another format sets it before opening.
  WORD align = 4;
  std::atomic<LONG> frames{0};
  std::atomic<LONG> pulls{0};  // deliveries
  std::atomic<LONG> opens{0}, closes{0};
  // What the client returns to the opened notice. With 0 the port gives up the open and returns
  // E_UNEXPECTED.
  LONG openAnswer = 1;
  // Auto-reset: several deliveries before a wait leave one signal, so the amount received has to
  // be read from the counters.
  HANDLE got = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ~InClient() { CloseHandle(got); }

  static LONG Callback(IKvWaveInput*, DWORD code, DWORD_PTR context, DWORD, const void* data, LONG n) {
    auto* self = reinterpret_cast<InClient*>(context);
    if (code == kvdevices::kWaveInOpened) {
      self->opens.fetch_add(1);
      return self->openAnswer;
    }
    if (code == kvdevices::kWaveInClosed) {
      self->closes.fetch_add(1);
      return 0;
    }
    if (code == kvdevices::kWaveInData) {
      std::lock_guard<std::mutex> hold(self->lock);
      const BYTE* p = static_cast<const BYTE*>(data);
      self->bytes.insert(self->bytes.end(), p, p + static_cast<size_t>(n) * self->align);
      // Counted after the bytes are stored, so a thread that sees the new count finds at least
      // that many frames in `bytes`.
      self->frames.fetch_add(n);
      self->pulls.fetch_add(1);
      SetEvent(self->got);
    }
    return 0;
  }
};

class WaveInPortTest : public devices_test::DeviceTest {
 protected:
  // Must run before OpenPort, since it creates `port_`, and the virtual devices are installed
  // before the port is built over device 0.
  void InstallInput(std::vector<BYTE> feed, std::vector<PlatPcmFormat> accepted = {}) {
    PlatVirtualSoundConfig config;
    PlatVirtualWave in = devices_test::Wave(u"Line In");
    in.feed = std::move(feed);
    in.accepted = std::move(accepted);
    config.waveIn.push_back(in);
    Install(config);
    port_ = new kvdevices::WaveInPort(nullptr, 0);
    port_->InitPort();
  }
  // `client_` is a fixture member, so it is still alive if releasing an open port calls back into
  // it.
  void TearDown() override {
    if (port_) port_->Release();
    port_ = nullptr;
    DeviceTest::TearDown();
  }
  // The time is in 100 ns units: 1024 frames at 44100 Hz come to 232199, about 23.2 ms, from which
  // the port is expected to make buffers of 256 frames.
  HRESULT OpenPort(WAVEFORMATEX* format, int64_t bufferTime = 1024 * 10000000LL / 44100) {
    return port_->Open(format, bufferTime, reinterpret_cast<void*>(&InClient::Callback),
                       reinterpret_cast<DWORD_PTR>(&client_));
  }
  // Moves the clock a buffer at a time and hands every done buffer over as
  // the model's thread would, until the client has `frames`. The spin caps
  // only end a broken run.
  void RecordUntil(LONG frames) {
    const LONG per = port_->FramesPerBuffer();
    // The division truncates, so 1 is added to keep a step from ending just short of a full
    // buffer: 256 frames give 58049 + 1.
    const int64_t step = 10000000LL * per / 44100 + 1;
    for (LONG round = 1; round <= 64 && client_.frames.load() < frames; ++round) {
      clock_.Advance100ns(step);
      // Waits for this round's share before the clock moves again, so the device does not run
      // ahead of the client. With 256-frame buffers and a goal of 2048, round 3 waits for 768
      // frames.
      for (int spin = 0; spin < 2000000 && client_.frames.load() < std::min(frames, round * per); ++spin) {
        port_->ModelDeliver(-1, FALSE);
        SwitchToThread();
      }
    }
  }

  kvdevices::WaveInPort* port_ = nullptr;
  InClient client_;
};

// With `value` 0, frame i holds i on the left and -i on the right, so a lost, repeated or swapped
// sample shows; frame 3 is 3, -3. Another value fills both channels with that constant.
std::vector<BYTE> RampStereo16(int frames, int16_t value = 0) {
  std::vector<BYTE> out(static_cast<size_t>(frames) * 4);
  for (int i = 0; i < frames; ++i) {
    const int16_t l = value ? value : static_cast<int16_t>(i), r = value ? value : static_cast<int16_t>(-i);
    std::memcpy(&out[4 * i], &l, 2);
    std::memcpy(&out[4 * i + 2], &r, 2);
  }
  return out;
}

TEST_F(WaveInPortTest, DeliversTheDevicesSamplesInOrderThroughTheRecordThread) {
  const std::vector<BYTE> feed = RampStereo16(4096);
  InstallInput(feed);
  WAVEFORMATEX format = PcmFormat(2, 44100, 16);
  ASSERT_EQ(OpenPort(&format), S_OK);
  EXPECT_EQ(client_.opens.load(), 1);
  EXPECT_EQ(port_->State(), kvdevices::kWaveInStateOpened);
  EXPECT_EQ(port_->FramesPerBuffer(), 256);
  ASSERT_EQ(port_->Start(), S_OK);
  EXPECT_EQ(port_->State(), kvdevices::kWaveInStateRunning);
  RecordUntil(2048);
  ASSERT_GE(client_.frames.load(), 2048);
  {
    // The port is still running and the record thread may append, which could move the vector's
    // storage during the comparison.
    std::lock_guard<std::mutex> hold(client_.lock);
    EXPECT_TRUE(std::equal(feed.begin(), feed.begin() + 2048 * 4, client_.bytes.begin()));
  }
  int64_t position = 0;
  ASSERT_EQ(port_->GetPositionFrames(&position), S_OK);
  EXPECT_GE(position, 2048);
  ASSERT_EQ(port_->Close(), S_OK);
  EXPECT_EQ(client_.closes.load(), 1);
}

TEST_F(WaveInPortTest, TwentyFourInThirtyTwoDeviceBuffersArriveAsPacked24Bit) {
  // Containers of 32 bits holding the sign-extended 24-bit sample.
  std::vector<BYTE> feed(1024 * 8);
  // The 2048 samples run from 0x123400 to 0x123BFF. Bit 23 stays clear, so the sign extension in
  // the container's top byte is zero.
  for (int i = 0; i < 1024 * 2; ++i) {
    const uint32_t sample = static_cast<uint32_t>(0x123400 + i);
    std::memcpy(&feed[4 * i], &sample, 4);
  }
  InstallInput(feed, {PlatPcmFormat{2, 44100, 32, 24, false}});
  WAVEFORMATEX format = PcmFormat(2, 44100, 24);
  // Two channels of three packed bytes. The device's own frames are 8 bytes wide, but the client
  // is given the converted ones.
  client_.align = 6;
  ASSERT_EQ(OpenPort(&format), S_OK);
  EXPECT_EQ(port_->DeviceFormat().wFormatTag, WAVE_FORMAT_EXTENSIBLE);
  EXPECT_EQ(port_->DeviceFormat().wBitsPerSample, 32);
  EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(format.wBitsPerSample, 24);
  EXPECT_EQ(format.nBlockAlign, 6);
  ASSERT_EQ(port_->Start(), S_OK);
  RecordUntil(512);
  ASSERT_GE(client_.frames.load(), 512);
  std::lock_guard<std::mutex> hold(client_.lock);
  // 512 stereo frames are 1024 samples, low byte first: 01 34 12 reads back as 0x123401, sample 1.
  for (int i = 0; i < 1024; ++i) {
    const uint32_t got = client_.bytes[3 * i] | client_.bytes[3 * i + 1] << 8 | client_.bytes[3 * i + 2] << 16;
    ASSERT_EQ(got, static_cast<uint32_t>(0x123400 + i)) << i;
  }
}

TEST_F(WaveInPortTest, AClippedBlockReportsJustAboveFullScaleAndRepeatsUntilTheNext) {
  InstallInput(RampStereo16(4096, 0x7FFF));
  WAVEFORMATEX format = PcmFormat(2, 44100, 16);
  // Starts at a value no peak here takes, so the check for 0 proves that the call clears the array
  // even when it answers S_FALSE.
  float peaks[2] = {5, 5};
  EXPECT_EQ(port_->GetPeaks(peaks), S_FALSE);  // no pool before Open
  EXPECT_EQ(peaks[0], 0.0f);
  ASSERT_EQ(OpenPort(&format), S_OK);
  ASSERT_EQ(port_->Start(), S_OK);
  RecordUntil(256);
  // The clock stands still between the calls, so no new block arrives and the same peak must come
  // back. The expected number is 1.00001 as a float, widened to double for an exact comparison.
  for (int call = 0; call < 3; ++call) {
    ASSERT_EQ(port_->GetPeaks(peaks), S_OK);
    EXPECT_EQ(static_cast<double>(peaks[0]), 1.0000100135803223) << call;
    EXPECT_EQ(static_cast<double>(peaks[1]), 1.0000100135803223) << call;
  }
}

TEST_F(WaveInPortTest, RefusalsOfOpenAndOfBuffersNotInTheRing) {
  InstallInput(RampStereo16(1024));
  WAVEFORMATEX format = PcmFormat(2, 44100, 16);
  BYTE foreign[64] = {};
  EXPECT_EQ(port_->Start(), KVERR_NOTENABLED);
  EXPECT_EQ(port_->AddBuffer(foreign, 16), KVERR_NOTENABLED);
  EXPECT_EQ(OpenPort(&format, 0), E_INVALIDARG);
  // The client's refusal must leave the port closed but usable: the same call succeeds below once
  // the answer is 1 again.
  client_.openAnswer = 0;
  EXPECT_EQ(OpenPort(&format), E_UNEXPECTED);
  client_.openAnswer = 1;
  ASSERT_EQ(OpenPort(&format), S_OK);
  EXPECT_EQ(OpenPort(&format), KVERR_DEVICEINUSE);
  // The port is open now, so the refusal changes from "not enabled" to "invalid argument": the
  // pointer is not one of the ring's buffers.
  EXPECT_EQ(port_->AddBuffer(foreign, 16), E_INVALIDARG);
  EXPECT_EQ(port_->AddBuffer(nullptr, 16), E_INVALIDARG);
  // Property 0x43 sets the preference whatever the value; unknown ids say S_FALSE.
  const DWORD zero = 0;
  EXPECT_EQ(port_->SetProperty(0x43, &zero), S_OK);
  DWORD id = 7;
  EXPECT_EQ(port_->GetProperty(0x00, &id), S_OK);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(port_->GetProperty(0x99, &id), S_FALSE);
  EXPECT_EQ(port_->GetProperty(0x00, nullptr), E_POINTER);
}

}  // namespace

namespace {

TEST_F(WaveInPortTest, BuffersBackWithNothingRecordedAreRequeuedAndDeliverNothing) {
  const std::vector<BYTE> feed = RampStereo16(2048);
  InstallInput(feed);
  WAVEFORMATEX format = PcmFormat(2, 44100, 16);
  ASSERT_EQ(OpenPort(&format), S_OK);
  ASSERT_EQ(port_->Start(), S_OK);
  // A reset hands every buffer back empty.
  ASSERT_EQ(port_->Reset(), S_OK);
  ASSERT_EQ(port_->Start(), S_OK);
  // One call for each buffer of the ring. The clock has not moved since the restart, so none of
  // them can hold a recorded frame.
  for (int i = 0; i < port_->BufferCount(); ++i) port_->ModelDeliver(-1, FALSE);
  EXPECT_EQ(client_.frames.load(), 0);
  // They went back to the device: recording goes on from the feed's start.
  RecordUntil(512);
  ASSERT_GE(client_.frames.load(), 512);
  std::lock_guard<std::mutex> hold(client_.lock);
  EXPECT_TRUE(std::equal(feed.begin(), feed.begin() + 512 * 4, client_.bytes.begin()));
}

}  // namespace

namespace {

// A four-channel card: its wave-out device makes two output pairs and its
// wave-in device, fed from a four-channel WAV file, two input sub-ports
// that share one open of it.
class SubPortRecordThreads : public devices_test::DeviceTest {
 protected:
  static constexpr int kFrames = 4096;
  // Sign tells the channels of a pair apart and the offset of 1000 tells the pairs apart: frame 5
  // is 5, -5, 1005, -1005. The largest value, 5095, fits 16 bits.
  static int16_t Sample(int frame, int channel) {
    const int v = channel < 2 ? frame : 1000 + frame;
    return static_cast<int16_t>(channel % 2 ? -v : v);
  }
  void SetUp() override {
    const std::string wav = dir_.path() + "/four.wav";
    PlatPcmFormat four;
    four.channels = 4;
    PlatWavWriter writer;
    ASSERT_TRUE(writer.Open(wav, four));
    std::vector<int16_t> frames(static_cast<size_t>(kFrames) * 4);
    for (int f = 0; f < kFrames; ++f)
      for (int c = 0; c < 4; ++c) frames[static_cast<size_t>(f) * 4 + c] = Sample(f, c);
    writer.Append(reinterpret_cast<const BYTE*>(frames.data()), frames.size() * 2);
    // The file has to be complete before the virtual device that feeds from it is installed.
    writer.Close();
    PlatVirtualSoundConfig config;
    config.waveOut.push_back(devices_test::Wave(u"Four", 4));
    PlatVirtualWave in = devices_test::Wave(u"Four", 4);
    in.feedWav = wav;
    config.waveIn.push_back(in);
    Install(config);
    device_ = new kvdevices::MultiPortDevice(nullptr, 0);
    ASSERT_EQ(device_->InitDevice(4), S_OK);
    PlatComPtr<IKvEnumWaveInputs> walk;
    ASSERT_EQ(device_->EnumInputs(walk.put()), S_OK);
    IKvWaveInput* p = nullptr;
    while (walk->Next(1, &p, nullptr) == S_OK) ports_.push_back(static_cast<kvdevices::WaveInPort*>(p));
  }
  // Also runs when an ASSERT in SetUp stops it early, hence the check for a device. The ports'
  // references from the enumeration are given up before the device's.
  void TearDown() override {
    for (auto* p : ports_) p->Release();
    if (device_) device_->Release();
    DeviceTest::TearDown();
  }
  // The format is a local copy, so anything the port writes back to it is dropped.
  HRESULT Open(int pair, InClient& client, DWORD rate = 44100) {
    WAVEFORMATEX format = PcmFormat(2, rate, 16);
    return ports_[pair]->Open(&format, 1024 * 10000000LL / 44100, reinterpret_cast<void*>(&InClient::Callback),
                              reinterpret_cast<DWORD_PTR>(&client));
  }
  // The client's frames are the pair's channels of the file from `first` on.
  static void ExpectPair(InClient& client, int pair, int first, int count) {
    std::lock_guard<std::mutex> hold(client.lock);
    ASSERT_GE(client.bytes.size(), static_cast<size_t>(count) * 4);
    for (int i = 0; i < count; ++i) {
      int16_t lr[2];
      std::memcpy(lr, &client.bytes[static_cast<size_t>(i) * 4], 4);
      ASSERT_EQ(lr[0], Sample(first + i, 2 * pair)) << "pair " << pair << " frame " << i;
      ASSERT_EQ(lr[1], Sample(first + i, 2 * pair + 1)) << "pair " << pair << " frame " << i;
    }
  }

  tarn_test::TempDir dir_;
  kvdevices::MultiPortDevice* device_ = nullptr;
  std::vector<kvdevices::WaveInPort*> ports_;
};

TEST_F(SubPortRecordThreads, EachPairRecordsItsChannelsFromTheSameFrame) {
  ASSERT_EQ(ports_.size(), 2u);
  DWORD outs = 0, ins = 0;
  device_->GetPortCounts(&outs, &ins);
  EXPECT_EQ(ins, 2u);
  WCHAR name[64] = {};
  ports_[1]->GetName(name, 64);
  EXPECT_EQ(std::u16string(name), u"Four 3/4");

  InClient a, b;
  ASSERT_EQ(Open(0, a), S_OK);
  ASSERT_EQ(Open(1, b), S_OK);
  EXPECT_EQ(device_->InputOpenCount(), 2);
  ASSERT_EQ(ports_[0]->Start(), S_OK);
  // The ports start one after the other, yet both must begin at frame 0: the manual clock does not
  // move between the two calls.
  ASSERT_EQ(ports_[1]->Start(), S_OK);
  PlayUntilRetrying(b, 4, 10);
  PlayUntilRetrying(a, 4, 10);
  ExpectPair(a, 0, 0, 1024);
  ExpectPair(b, 1, 0, 1024);
  float peaks[2] = {};
  EXPECT_EQ(ports_[1]->GetPeaks(peaks), S_OK);
  EXPECT_GT(peaks[0], 0.0f);
  ports_[0]->Close();
  ports_[1]->Close();
  EXPECT_EQ(a.closes.load(), 1);
  EXPECT_EQ(device_->InputOpenCount(), 0);
}

// The device opens once for both pairs: a refusal waiting for the next open
// of it is not met by the second pair, but by the first open after the
// last pair closed.
TEST_F(SubPortRecordThreads, TheSharedOpenIsCountedAndOutlivesTheFirstPair) {
  InClient a, b;
  ASSERT_EQ(Open(0, a), S_OK);
  // The pairs share the device's clock: another rate is refused meanwhile.
  EXPECT_EQ(Open(1, b, 48000), KVERR_UNSUPPORTEDMEDIATYPE);
  EXPECT_EQ(device_->InputOpenCount(), 1);
  sound_->FailOpens(true, true, 0, MMSYSERR_ALLOCATED);
  ASSERT_EQ(Open(1, b), S_OK);
  ASSERT_EQ(ports_[0]->Start(), S_OK);
  ASSERT_EQ(ports_[1]->Start(), S_OK);
  PlayUntilRetrying(b, 2, 10);
  // The first pair leaves; the second goes on recording without a gap.
  ASSERT_EQ(ports_[0]->Close(), S_OK);
  EXPECT_EQ(device_->InputOpenCount(), 1);
  // The target is relative, as the second pair may already have had more than the two deliveries
  // waited for.
  const LONG before = b.pulls.load();
  PlayUntilRetrying(b, before + 4, 10);
  // Compares everything from frame 0 on, so a frame dropped while the first pair closed would
  // shift all later ones and fail.
  ExpectPair(b, 1, 0, static_cast<int>(b.frames.load()));
  EXPECT_EQ(ports_[0]->Start(), KVERR_NOTENABLED);
  ASSERT_EQ(ports_[1]->Close(), S_OK);
  EXPECT_EQ(device_->InputOpenCount(), 0);
  // The refusal queued earlier is used up here, which shows that the second pair's open did not
  // reach the device. It applies once, so the next attempt succeeds.
  EXPECT_EQ(Open(0, a), KvDevices_MMResultToHResult(MMSYSERR_ALLOCATED)) << "the device itself opens again";
  EXPECT_EQ(Open(0, a), S_OK);
  EXPECT_EQ(device_->InputOpenCount(), 1);
  // Closed before `a` goes out of scope, because the port still holds its address for callbacks.
  ports_[0]->Close();
}

}  // namespace
