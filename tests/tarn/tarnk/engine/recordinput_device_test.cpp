// A recording input over a real wave-in port on a virtual input fed from a
// WAV file: the record-data client gets the file's samples, in order, at
// positions that run on from the record anchor.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/sound/virtual_sound.h"
#include "platform/threads/clock.h"
#include "platform/threads/thread.h"
#include "support/test_env.h"
#include "tarnk/devices/waveinport.h"
#include "tarnk/engine/recordinput.h"

namespace {

struct WavRecordHost final : kvengine::KvRecordHost {
  HRESULT Latency(int64_t* t, DWORD* n) override {
    *t = 1024 * 10000000LL / 44100;
    *n = 4;
    return S_OK;
  }
  LONG ClockOffset() override { return 0; }
  int64_t OutputPositionBytes() override { return 0; }
  DWORD OutputBlockAlign() override { return 4; }
  bool HasAudioDevice() override { return true; }
};

struct WavRecordClient {
  std::atomic<int64_t> frames{0};
  std::vector<int16_t> samples;
  std::vector<int64_t> positions;
  static LONG Callback(kvengine::CKvRecordInput*, DWORD message, void* context, DWORD_PTR a3, DWORD_PTR, DWORD_PTR a5,
                       DWORD_PTR a6, DWORD_PTR a7, DWORD_PTR a8) {
    auto* self = static_cast<WavRecordClient*>(context);
    if (message != kvengine::kRecMsgData) return 0;
    const auto position = static_cast<int64_t>(static_cast<uint64_t>(a5) | (static_cast<uint64_t>(a6) << 32));
    const auto n = static_cast<int64_t>(static_cast<uint64_t>(a7) | (static_cast<uint64_t>(a8) << 32));
    const auto* s = reinterpret_cast<const int16_t*>(a3);
    self->samples.insert(self->samples.end(), s, s + 2 * n);
    self->positions.push_back(position);
    self->frames.fetch_add(n);
    return 0;
  }
};

// A 44.1 kHz stereo 16-bit WAV whose left samples count up and right ones down.
std::string WriteRampWav(const std::string& folder, int frames) {
  const std::string path = folder + "/in.wav";
  std::vector<BYTE> bytes(44 + static_cast<size_t>(frames) * 4);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); };
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&bytes[at], &v, 2); };
  std::memcpy(&bytes[0], "RIFF", 4);
  put32(4, static_cast<uint32_t>(bytes.size() - 8));
  std::memcpy(&bytes[8], "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, 2);
  put32(24, 44100);
  put32(28, 44100 * 4);
  put16(32, 4);
  put16(34, 16);
  std::memcpy(&bytes[36], "data", 4);
  put32(40, static_cast<uint32_t>(frames) * 4);
  for (int i = 0; i < frames; ++i) {
    put16(44 + 4 * static_cast<size_t>(i), static_cast<uint16_t>(i));
    put16(46 + 4 * static_cast<size_t>(i), static_cast<uint16_t>(-i));
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

// The ways the port gets going: started directly, or through the input's
// cue and start steps, which first stop it (the first buffer then comes back
// as silence and the rest go back to the device).
enum class WavStart { Direct, CueAndStart };

void RecordFromWav(WavStart how) {
  tarn_test::TempDir dir;
  PlatManualClock clock{0};
  Plat_SetClock(&clock);
  PlatVirtualSoundConfig config;
  PlatVirtualWave in;
  in.name = u"Line In";
  in.feedWav = WriteRampWav(dir.path(), 4096);
  config.waveIn.push_back(in);
  auto sound = Plat_InstallVirtualSound(config);

  auto* port = new kvdevices::WaveInPort(nullptr, 0);
  port->InitPort();
  WavRecordHost host;
  WavRecordClient client;
  auto* input = new kvengine::CKvRecordInput(&host, port);
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
  ASSERT_EQ(input->SetFormat(&format), S_OK);
  input->SetMonitorFormat(nullptr, &WavRecordClient::Callback, &client);
  ASSERT_EQ(input->EnableRecord(TRUE), S_OK);
  ASSERT_EQ(input->BeginPlay(), S_OK);
  ASSERT_EQ(input->PrepareStep(), S_OK);
  EXPECT_TRUE(input->State() & kvengine::kRecDeviceOpen);
  const LONG per = port->FramesPerBuffer();
  LONG lead = 0;  // silent frames ahead of the file's
  if (how == WavStart::Direct) {
    ASSERT_EQ(port->Start(), S_OK);
  } else {
    ASSERT_EQ(input->CueStep(), S_OK);
    ASSERT_EQ(input->StartStep(), S_OK);
    EXPECT_TRUE(input->State() & kvengine::kRecRunning);
    lead = per;
  }
  ASSERT_EQ(input->StartRecord(0), S_OK);

  // The model's thread's part: move the clock a buffer, hand it over.
  const int64_t want = 2048 + lead;
  for (LONG round = 1; round <= 24 && client.frames.load() < want; ++round) {
    clock.Advance100ns(10000000LL * per / 44100 + 1);
    for (int spin = 0; spin < 200000 && client.frames.load() < std::min<int64_t>(want, round * per); ++spin) {
      port->ModelDeliver(-1, FALSE);
      SwitchToThread();
    }
  }
  ASSERT_GE(client.frames.load(), want);
  ASSERT_FALSE(client.positions.empty());
  EXPECT_EQ(client.positions.front(), 0);
  for (LONG i = 0; i < lead; ++i) ASSERT_EQ(client.samples[2 * i], 0) << i;
  for (int i = 0; i < 2048; ++i) {
    ASSERT_EQ(client.samples[2 * (lead + i)], static_cast<int16_t>(i)) << i;
    ASSERT_EQ(client.samples[2 * (lead + i) + 1], static_cast<int16_t>(-i)) << i;
  }
  EXPECT_EQ(input->StopStep(), S_OK);
  EXPECT_EQ(input->UnprepareStep(), S_OK);
  EXPECT_FALSE(input->State() & (kvengine::kRecDeviceOpen | kvengine::kRecRunning));
  input->Release();
  port->Release();
  Plat_SetSoundBackend(nullptr);
  Plat_SetClock(nullptr);
}

TEST(RecordInputDevice, RecordsAWavFedVirtualInputFromTheRecordAnchor) { RecordFromWav(WavStart::Direct); }

TEST(RecordInputDevice, TheCueAndStartStepsKeepEveryBufferGoing) { RecordFromWav(WavStart::CueAndStart); }

}  // namespace
