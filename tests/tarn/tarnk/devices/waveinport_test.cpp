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
#include "tarnk/devices/waveformats.h"
#include "tarnk/devices/waveinport.h"

namespace {

using devices_test::PcmFormat;

struct InClient {
  std::mutex lock;
  std::vector<BYTE> bytes;
  WORD align = 4;
  std::atomic<LONG> frames{0};
  std::atomic<LONG> opens{0}, closes{0};
  LONG openAnswer = 1;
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
      self->frames.fetch_add(n);
      SetEvent(self->got);
    }
    return 0;
  }
};

class WaveInPortTest : public devices_test::DeviceTest {
 protected:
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
  void TearDown() override {
    if (port_) port_->Release();
    port_ = nullptr;
    DeviceTest::TearDown();
  }
  HRESULT OpenPort(WAVEFORMATEX* format, int64_t bufferTime = 1024 * 10000000LL / 44100) {
    return port_->Open(format, bufferTime, reinterpret_cast<void*>(&InClient::Callback),
                       reinterpret_cast<DWORD_PTR>(&client_));
  }
  // Moves the clock a buffer at a time and hands every done buffer over as
  // the model's thread would, until the client has `frames`. The spin caps
  // only end a broken run.
  void RecordUntil(LONG frames) {
    const LONG per = port_->FramesPerBuffer();
    const int64_t step = 10000000LL * per / 44100 + 1;
    for (LONG round = 1; round <= 64 && client_.frames.load() < frames; ++round) {
      clock_.Advance100ns(step);
      for (int spin = 0; spin < 2000000 && client_.frames.load() < std::min(frames, round * per); ++spin) {
        port_->ModelDeliver(-1, FALSE);
        SwitchToThread();
      }
    }
  }

  kvdevices::WaveInPort* port_ = nullptr;
  InClient client_;
};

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
  for (int i = 0; i < 1024 * 2; ++i) {
    const uint32_t sample = static_cast<uint32_t>(0x123400 + i);
    std::memcpy(&feed[4 * i], &sample, 4);
  }
  InstallInput(feed, {PlatPcmFormat{2, 44100, 32, 24, false}});
  WAVEFORMATEX format = PcmFormat(2, 44100, 24);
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
  for (int i = 0; i < 1024; ++i) {
    const uint32_t got = client_.bytes[3 * i] | client_.bytes[3 * i + 1] << 8 | client_.bytes[3 * i + 2] << 16;
    ASSERT_EQ(got, static_cast<uint32_t>(0x123400 + i)) << i;
  }
}

TEST_F(WaveInPortTest, AClippedBlockReportsJustAboveFullScaleAndRepeatsUntilTheNext) {
  InstallInput(RampStereo16(4096, 0x7FFF));
  WAVEFORMATEX format = PcmFormat(2, 44100, 16);
  float peaks[2] = {5, 5};
  EXPECT_EQ(port_->GetPeaks(peaks), S_FALSE);  // no pool before Open
  EXPECT_EQ(peaks[0], 0.0f);
  ASSERT_EQ(OpenPort(&format), S_OK);
  ASSERT_EQ(port_->Start(), S_OK);
  RecordUntil(256);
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
  client_.openAnswer = 0;
  EXPECT_EQ(OpenPort(&format), E_UNEXPECTED);
  client_.openAnswer = 1;
  ASSERT_EQ(OpenPort(&format), S_OK);
  EXPECT_EQ(OpenPort(&format), KVERR_DEVICEINUSE);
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
  for (int i = 0; i < port_->BufferCount(); ++i) port_->ModelDeliver(-1, FALSE);
  EXPECT_EQ(client_.frames.load(), 0);
  // They went back to the device: recording goes on from the feed's start.
  RecordUntil(512);
  ASSERT_GE(client_.frames.load(), 512);
  std::lock_guard<std::mutex> hold(client_.lock);
  EXPECT_TRUE(std::equal(feed.begin(), feed.begin() + 512 * 4, client_.bytes.begin()));
}

}  // namespace
