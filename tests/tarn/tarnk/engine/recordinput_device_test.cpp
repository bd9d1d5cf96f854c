// A recording input over a real wave-in port on a virtual input fed from a
// WAV file: the record-data client gets the file's samples, in order, at
// positions that run on from the record anchor.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/sound/virtual_sound.h"
#include "platform/sound/wavfile.h"
#include "platform/threads/clock.h"
#include "platform/threads/thread.h"
#include "support/test_env.h"
#include "tarnk/devices/multiport.h"
#include "tarnk/devices/waveinport.h"
#include "tarnk/engine/recordinput.h"

namespace {

// Records known ramps from a WAV-fed virtual input through CKvRecordInput and compares the leading
// samples and their positions with the file. Time stands on a manual clock, so audio becomes due
// only when a test advances it. With a WaveInPort the test thread also hands the buffers over
// through ModelDeliver, while the multi-port test just waits for them to arrive. Each input gets
// its format and callback first, then EnableRecord, BeginPlay and PrepareStep, and StartRecord
// sets the anchor once the port runs; StopStep and UnprepareStep undo this in turn. WavRecordHost
// answers the input's questions with constants, and WavRecordClient gathers what is recorded.
struct WavRecordHost final : kvengine::KvRecordHost {
  // The time is 1024 frames at 44100 Hz in 100 ns units, which integer division makes 232199,
  // about 23.2 ms.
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
  // Atomic because the tests poll it while buffers are still coming in.
  std::atomic<int64_t> frames{0};
  std::vector<int16_t> samples;
  std::vector<int64_t> positions;
  static LONG Callback(kvengine::CKvRecordInput*, DWORD message, void* context, DWORD_PTR a3, DWORD_PTR, DWORD_PTR a5,
                       DWORD_PTR a6, DWORD_PTR a7, DWORD_PTR a8) {
    auto* self = static_cast<WavRecordClient*>(context);
    if (message != kvengine::kRecMsgData) return 0;
    // A 64-bit value comes as two halves, low first: a5 = 0x100 with a6 = 1 gives 4294967552.
    // Widening before the shift matters where DWORD_PTR has 32 bits, since shifting such a value
    // by 32 is undefined.
    const auto position = static_cast<int64_t>(static_cast<uint64_t>(a5) | (static_cast<uint64_t>(a6) << 32));
    const auto n = static_cast<int64_t>(static_cast<uint64_t>(a7) | (static_cast<uint64_t>(a8) << 32));
    const auto* s = reinterpret_cast<const int16_t*>(a3);
    // n counts stereo frames, so there are 2 * n samples to copy.
    self->samples.insert(self->samples.end(), s, s + 2 * n);
    self->positions.push_back(position);
    // Raised last, so whoever sees the new count also finds the samples and the position already
    // stored.
    self->frames.fetch_add(n);
    return 0;
  }
};

// A 44.1 kHz stereo 16-bit WAV whose left samples count up and right ones down.
std::string WriteRampWav(const std::string& folder, int frames) {
  const std::string path = folder + "/in.wav";
  // 44 header bytes and 4 bytes per stereo frame: 4096 frames make 16428 bytes.
  std::vector<BYTE> bytes(44 + static_cast<size_t>(frames) * 4);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); };
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&bytes[at], &v, 2); };
  std::memcpy(&bytes[0], "RIFF", 4);
  // The RIFF size leaves out its own 8-byte chunk header, so 16428 bytes are declared as 16420.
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
    // Each sample names its frame, so a lost, repeated or shifted frame shows up, and the negated
    // right side shows swapped channels. This holds while the frame count stays within the 16-bit
    // range, as 4096 does.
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
  // The buffer length is asked of the port, not assumed; the clock steps, the lead and the
  // expected counts are all built on it.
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
  // Position 0 is the first frame delivered, silent or not. After cue and start the file's frame 0
  // therefore lies one buffer in, at sample index 2 * lead.
  ASSERT_EQ(input->StartRecord(0), S_OK);

  // The model's thread's part: move the clock a buffer, hand it over.
  const int64_t want = 2048 + lead;
  // The limits on rounds and spins let a stalled input end in the assertion below and not in an
  // endless loop.
  for (LONG round = 1; round <= 24 && client.frames.load() < want; ++round) {
    // The division rounds down, and the extra unit makes up for it: 1024 frames last 232199.5
    // units, so a step of 232199 would stop just short of a full buffer.
    clock.Advance100ns(10000000LL * per / 44100 + 1);
    // Round n waits for n buffers in all, but for no more than the test wants, before the clock
    // moves again.
    for (int spin = 0; spin < 200000 && client.frames.load() < std::min<int64_t>(want, round * per); ++spin) {
      port->ModelDeliver(-1, FALSE);
      // Gives up the time slice so that another thread can finish the buffer that the next
      // ModelDeliver is to pass on.
      SwitchToThread();
    }
  }
  // At least, not exactly: whole buffers arrive, so the last one may run past the wanted count.
  ASSERT_GE(client.frames.load(), want);
  ASSERT_FALSE(client.positions.empty());
  EXPECT_EQ(client.positions.front(), 0);
  for (LONG i = 0; i < lead; ++i) ASSERT_EQ(client.samples[2 * i], 0) << i;
  // Half of the 4096-frame file is compared, so its end is not reached.
  for (int i = 0; i < 2048; ++i) {
    ASSERT_EQ(client.samples[2 * (lead + i)], static_cast<int16_t>(i)) << i;
    ASSERT_EQ(client.samples[2 * (lead + i) + 1], static_cast<int16_t>(-i)) << i;
  }
  EXPECT_EQ(input->StopStep(), S_OK);
  EXPECT_EQ(input->UnprepareStep(), S_OK);
  EXPECT_FALSE(input->State() & (kvengine::kRecDeviceOpen | kvengine::kRecRunning));
  // The input was built on the port and goes first; the test's own reference keeps the port alive
  // until after that.
  input->Release();
  port->Release();
  Plat_SetSoundBackend(nullptr);
  Plat_SetClock(nullptr);
}

TEST(RecordInputDevice, RecordsAWavFedVirtualInputFromTheRecordAnchor) { RecordFromWav(WavStart::Direct); }

TEST(RecordInputDevice, TheCueAndStartStepsKeepEveryBufferGoing) { RecordFromWav(WavStart::CueAndStart); }

}  // namespace

namespace {

// Both pairs of a four-channel card's input record through their own
// recording inputs, cued and started as the play road does: each gets its
// own channels, from the same file frame at the same record position.
TEST(RecordInputDevice, EachSubPortOfAMultiPortInputRecordsItsPairAligned) {
  tarn_test::TempDir dir;
  PlatManualClock clock{0};
  Plat_SetClock(&clock);
  const int frames = 4096;
  // Channels 0 to 3 hold f, -f, f + 1000 and -(f + 1000), so frame 5 reads 5, -5, 1005, -1005. The
  // sign tells left from right and the 1000 tells the pairs apart; the largest value, 5095, fits
  // 16 bits.
  auto sample = [](int f, int c) { return static_cast<int16_t>((c % 2 ? -1 : 1) * (f + 1000 * (c / 2))); };
  {
    PlatPcmFormat four;
    four.channels = 4;
    // The inner scope ends the writer's life before the virtual input is set up to read the file.
    PlatWavWriter w;
    ASSERT_TRUE(w.Open(dir.path() + "/four.wav", four));
    for (int f = 0; f < frames; ++f)
      for (int c = 0; c < 4; ++c) {
        const int16_t v = sample(f, c);
        w.Append(reinterpret_cast<const BYTE*>(&v), 2);
      }
  }
  PlatVirtualSoundConfig config;
  PlatVirtualWave out;
  out.name = u"Four";
  out.channels = 4;
  PlatVirtualWave in = out;
  in.feedWav = dir.path() + "/four.wav";
  config.waveOut.push_back(out);
  config.waveIn.push_back(in);
  auto sound = Plat_InstallVirtualSound(config);

  auto* device = new kvdevices::MultiPortDevice(nullptr, 0);
  ASSERT_EQ(device->InitDevice(4), S_OK);
  PlatComPtr<IKvEnumWaveInputs> walk;
  ASSERT_EQ(device->EnumInputs(walk.put()), S_OK);
  WavRecordHost host;
  WavRecordClient clients[2];
  kvengine::CKvRecordInput* inputs[2] = {};
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
  for (int pair = 0; pair < 2; ++pair) {
    IKvWaveInput* port = nullptr;
    // The walk's order fixes the mapping: the first port must carry channels 0 and 1, the second 2
    // and 3, as the sample check expects.
    ASSERT_EQ(walk->Next(1, &port, nullptr), S_OK);
    inputs[pair] = new kvengine::CKvRecordInput(&host, port);
    port->Release();
    ASSERT_EQ(inputs[pair]->SetFormat(&format), S_OK);
    inputs[pair]->SetMonitorFormat(nullptr, &WavRecordClient::Callback, &clients[pair]);
    ASSERT_EQ(inputs[pair]->EnableRecord(TRUE), S_OK);
    ASSERT_EQ(inputs[pair]->BeginPlay(), S_OK);
  }
  // The road's order: every input opens, then every one cues, then starts.
  for (auto* r : inputs) ASSERT_EQ(r->PrepareStep(), S_OK);
  // Counts the opens of both sub-ports on the one device; it must be back at 0 after both have
  // unprepared.
  EXPECT_EQ(device->InputOpenCount(), 2);
  for (auto* r : inputs) ASSERT_EQ(r->CueStep(), S_OK);
  for (auto* r : inputs) ASSERT_EQ(r->StartStep(), S_OK);
  for (auto* r : inputs) ASSERT_EQ(r->StartRecord(0), S_OK);

  // Goes on until both clients have 1024 frames, or gives up after 64 steps of 10 ms.
  for (int round = 0; round < 64 && (clients[0].frames.load() < 1024 || clients[1].frames.load() < 1024); ++round) {
    clock.AdvanceMs(10);
    // Sleeps in real time, at most 50 times a round, to let the delivery catch up. 10 ms of clock
    // is 441 frames, so the 256 awaited per round are already due.
    for (int spin = 0; spin < 50 && clients[1].frames.load() < 256 * (round + 1); ++spin)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (auto* r : inputs) EXPECT_EQ(r->StopStep(), S_OK);
  for (int pair = 0; pair < 2; ++pair) {
    const WavRecordClient& c = clients[pair];
    ASSERT_GE(c.frames.load(), 1024) << pair;
    ASSERT_FALSE(c.positions.empty());
    EXPECT_EQ(c.positions.front(), 0) << pair;
    for (int i = 0; i < 1024; ++i) {
      // Pair 1 must begin with 1000 and -1000, the file's frame 0. No silent lead is skipped here,
      // unlike in the cued WaveInPort run.
      ASSERT_EQ(c.samples[2 * i], sample(i, 2 * pair)) << pair << " " << i;
      ASSERT_EQ(c.samples[2 * i + 1], sample(i, 2 * pair + 1)) << pair << " " << i;
    }
  }
  // One input may have received a buffer more than the other by the time it stopped, so only the
  // positions both have are compared.
  const size_t both = std::min(clients[0].positions.size(), clients[1].positions.size());
  for (size_t i = 0; i < both; ++i) EXPECT_EQ(clients[0].positions[i], clients[1].positions[i]) << i;
  for (auto* r : inputs) {
    EXPECT_EQ(r->UnprepareStep(), S_OK);
    r->Release();
  }
  EXPECT_EQ(device->InputOpenCount(), 0);
  device->Release();
  Plat_SetSoundBackend(nullptr);
  Plat_SetClock(nullptr);
}

}  // namespace
