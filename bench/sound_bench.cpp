// Sound devices against their real-time budgets.
//
// A 512-frame stereo buffer at 48 kHz lasts 10.67 ms: its trip from
// waveOutWrite to WHDR_DONE is reported as a share of that budget. The
// virtual device plays it at the real clock's pace (a share just above 1
// is the layer's own delay on top); the ALSA null PCM takes it at once (the
// share is all the layer's work). The MIDI
// stream scheduler's lateness over 10,000 events on the real clock stands
// beside the 0.96 ms a three-byte message takes on a MIDI cable (30 bits
// at 31,250 baud).
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sound/midi_devices.h"
#include "platform/sound/mmsystem.h"
#include "platform/sound/virtual_sound.h"
#include "platform/threads/clock.h"
#include "platform/threads/sync.h"
#include "platform/threads/wait.h"
#include "platform/threads/timeapi.h"
#include "platform/threads/handle.h"

namespace {

constexpr double kBudgetMs = 512.0 * 1000 / 48000;
constexpr double kCableMs = 30.0 * 1000 / 31250;

WAVEFORMATEX Stereo48k() {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 2;
  f.nSamplesPerSec = 48000;
  f.wBitsPerSample = 16;
  f.nBlockAlign = 4;
  f.nAvgBytesPerSec = 48000 * 4;
  return f;
}

// Times write-to-done for one buffer at a time; `pass` moves the device's
// time on where it needs it.
template <class Pass>
void Trip(benchmark::State& state, Pass pass) {
  const WAVEFORMATEX format = Stereo48k();
  HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HWAVEOUT out = nullptr;
  if (waveOutOpen(&out, 0, &format, reinterpret_cast<DWORD_PTR>(done), 0, CALLBACK_EVENT) != MMSYSERR_NOERROR) {
    state.SkipWithError("no device");
    CloseHandle(done);
    return;
  }
  WaitForSingleObject(done, INFINITE);  // WOM_OPEN
  std::vector<char> bytes(512 * 4);
  WAVEHDR header{};
  header.lpData = bytes.data();
  header.dwBufferLength = static_cast<DWORD>(bytes.size());
  waveOutPrepareHeader(out, &header, sizeof header);
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    waveOutWrite(out, &header, sizeof header);
    pass();
    while (!(std::atomic_ref<DWORD>(header.dwFlags).load(std::memory_order_acquire) & WHDR_DONE)) WaitForSingleObject(done, INFINITE);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    total += ms;
    state.SetIterationTime(ms / 1000);
  }
  state.counters["budget_ms"] = kBudgetMs;
  state.counters["share_of_budget"] = total / static_cast<double>(state.iterations()) / kBudgetMs;
  waveOutReset(out);
  waveOutUnprepareHeader(out, &header, sizeof header);
  waveOutClose(out);
  CloseHandle(done);
}

void BM_VirtualBufferTrip(benchmark::State& state) {
  PlatVirtualSoundConfig config;
  PlatVirtualWave out;
  out.name = u"Bench";
  out.capture = PlatCapture::None;
  config.waveOut.push_back(out);
  Plat_InstallVirtualSound(config);
  Trip(state, [] {});
  Plat_SetSoundBackend(nullptr);
}
BENCHMARK(BM_VirtualBufferTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_AlsaNullBufferTrip(benchmark::State& state) {
  struct stat st;
  if (stat("/usr/share/alsa/alsa.conf", &st) != 0) {
    state.SkipWithError("no ALSA configuration");
    return;
  }
  const std::string conf = "/tmp/tarn_sound_bench_asound.conf";
  std::ofstream(conf) << "</usr/share/alsa/alsa.conf>\npcm.tarnnull { type null }\n";
  setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
  setenv("TARN_ALSA_PCMS", "tarnnull", 1);
  setenv("TARN_SOUND_BACKEND", "alsa", 1);
  Plat_SetSoundBackend(nullptr);
  Trip(state, [] {});
  Plat_SetSoundBackend(nullptr);
  unsetenv("TARN_SOUND_BACKEND");
  unsetenv("TARN_ALSA_PCMS");
  unsetenv("ALSA_CONFIG_PATH");
  std::remove(conf.c_str());
}
BENCHMARK(BM_AlsaNullBufferTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);

// 10,000 note events 0.25 ms apart (1,000 ticks a quarter at 250 ms).
void BM_StreamLateness(benchmark::State& state) {
  constexpr int kEvents = 10000;
  std::vector<DWORD> events;
  for (int i = 0; i < kEvents; ++i) {
    events.push_back(i ? 1 : 0);
    events.push_back(0);
    events.push_back(0x403C90);
  }
  for (auto _ : state) {
    state.PauseTiming();
    PlatVirtualSoundConfig config;
    config.midiOut.push_back({u"Bench", -1});
    auto sound = Plat_InstallVirtualSound(config);
    HMIDISTRM stream = nullptr;
    UINT device = 0;
    midiStreamOpen(&stream, &device, 1, 0, 0, CALLBACK_NULL);
    MIDIPROPTIMEDIV div{sizeof div, 1000};
    midiStreamProperty(stream, reinterpret_cast<LPBYTE>(&div), MIDIPROP_SET | MIDIPROP_TIMEDIV);
    MIDIPROPTEMPO tempo{sizeof tempo, 250000};
    midiStreamProperty(stream, reinterpret_cast<LPBYTE>(&tempo), MIDIPROP_SET | MIDIPROP_TEMPO);
    MIDIHDR header{};
    header.lpData = reinterpret_cast<LPSTR>(events.data());
    header.dwBufferLength = header.dwBytesRecorded = static_cast<DWORD>(events.size() * sizeof(DWORD));
    midiOutPrepareHeader(reinterpret_cast<HMIDIOUT>(stream), &header, sizeof header);
    midiStreamOut(stream, &header, sizeof header);
    state.ResumeTiming();
    const int64_t start = Plat_Now100ns();
    midiStreamRestart(stream);
    while (!(std::atomic_ref<DWORD>(header.dwFlags).load(std::memory_order_acquire) & MHDR_DONE)) Sleep(5);
    state.PauseTiming();
    const std::vector<PlatVirtualMidiEvent> sent = sound->MidiCaptured(0);
    double sum = 0, worst = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
      const double late = (sent[i].time100ns - start - static_cast<int64_t>(i) * 2500) / 10000.0;
      sum += late;
      worst = std::max(worst, late);
    }
    state.counters["events"] = static_cast<double>(sent.size());
    state.counters["late_mean_ms"] = sent.empty() ? 0 : sum / static_cast<double>(sent.size());
    state.counters["late_max_ms"] = worst;
    state.counters["cable_ms"] = kCableMs;
    state.counters["mean_share_of_cable"] = sent.empty() ? 0 : sum / static_cast<double>(sent.size()) / kCableMs;
    midiStreamClose(stream);
    Plat_SetSoundBackend(nullptr);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StreamLateness)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
