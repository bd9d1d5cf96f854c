// The DLS synthesizer's device against the real-time budget: one 512-frame
// stereo block at 44.1 kHz (11.6 ms) with 32 and with 128 held voices of
// the General MIDI SoundFont, as the share of that budget one block takes.
// The anchor is FluidSynth's own command line rendering the same held
// voices from a MIDI file into a file (`fluidsynth -F`), timed in the same
// run and reported as its share per block.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files/pathmap.h"
#include "platform/registry/registry_store.h"
#include "platform/win32.h"
#include "softsynths/dlssynth/dlsdevice.h"
#include "softsynths/dlssynth/dlsdriver.h"

namespace {

constexpr DWORD kDlsBenchFrames = 512;
constexpr DWORD kDlsBenchRate = 44100;
constexpr double kDlsBenchBudget = double(kDlsBenchFrames) / kDlsBenchRate;
constexpr char kDlsBenchGm[] = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr double kDlsBenchAnchorSeconds = 10.0;

// The held voices: notes 36 up, spread over channels 0-7 (not drums).
DWORD DlsBenchNote(int i) { return 0x90u | static_cast<DWORD>(i % 8) | static_cast<DWORD>(36 + i % 60) << 8 | 100u << 16; }

struct DlsBenchNotes {
  int voices;
  bool packed = false;
  static HRESULT Callback(IKvMIDIOutPort*, DWORD message, DWORD_PTR context, void* buffer, int64_t, DWORD_PTR) {
    auto* self = reinterpret_cast<DlsBenchNotes*>(context);
    if (message != KVSYNTH_MSG_FILL || !buffer || self->packed) return S_OK;
    int64_t start = 0;
    auto* events = static_cast<IKvMIDIEventBuffer*>(buffer);
    events->GetStartTime(&start);
    for (int i = 0; i < self->voices; ++i) events->PackShortMessage(start, DlsBenchNote(i), 0);
    self->packed = true;
    return S_OK;
  }
};

// A format-0 file holding the same voices for the anchor's seconds.
void DlsBenchWriteMidi(const std::string& path, int voices) {
  std::string track;
  for (int i = 0; i < voices; ++i) {
    const DWORD m = DlsBenchNote(i);
    track += std::string{0, static_cast<char>(m & 0xFF), static_cast<char>(m >> 8 & 0x7F), 100};
  }
  const int ticks = static_cast<int>(kDlsBenchAnchorSeconds * 960);  // 480 per quarter at 120 BPM
  track += {static_cast<char>(0x80 | (ticks >> 14 & 0x7F)), static_cast<char>(0x80 | (ticks >> 7 & 0x7F)),
            static_cast<char>(ticks & 0x7F), static_cast<char>(0xFF), 0x2F, 0};
  std::string file = std::string("MThd\0\0\0\6\0\0\0\1\1\xE0", 14) + "MTrk";
  const auto n = static_cast<uint32_t>(track.size());
  file += {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
  std::ofstream(path, std::ios::binary) << file << track;
}

void BM_DlsDeviceBlock(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  if (!std::filesystem::exists(kDlsBenchGm)) {
    state.SkipWithError("the General MIDI SoundFont is not installed");
    return;
  }
  const std::string dir = std::filesystem::temp_directory_path() / ("dlssynth-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir + "/registry");
  Plat_RegistrySetFolder((dir + "/registry").c_str());
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    PlatComPtr<IKvSoftSynthDriver> driver;
    kvsynth::CreateDriverClass<kvdls::CKvDLSDriver>(driver.put());
    PlatComPtr<IKvSoftSynthClass> cls;
    driver->QueryInterface(IID_IKvSoftSynthClass, cls.putVoid());
    cls->Initialize(0, nullptr);
    tKVSYNTHDEVICEINFO info{};
    PlatComPtr<IKvSoftSynthDevice> device;
    if (FAILED(cls->OpenDevice(&info, device.putVoid()))) {
      state.SkipWithError("no DLS device");
      return;
    }
    WAVEFORMATEX format{WAVE_FORMAT_IEEE_FLOAT, 2, kDlsBenchRate, kDlsBenchRate * 8, 8, 32, 0};
    device->PrepareAudio(&format, kDlsBenchFrames);
    DlsBenchNotes notes{voices};
    device->Open(0, 0, &DlsBenchNotes::Callback, reinterpret_cast<DWORD_PTR>(&notes), 0);
    device->StartAt(0);
    std::vector<float> block(2 * kDlsBenchFrames);
    for (int i = 0; i < 8; ++i) device->Render(block.data(), 0, kDlsBenchFrames, nullptr);  // the attacks
    using Clock = std::chrono::steady_clock;
    double seconds = 0;
    for (auto _ : state) {
      const auto t0 = Clock::now();
      device->Render(block.data(), 0, kDlsBenchFrames, nullptr);
      benchmark::ClobberMemory();
      const double s = std::chrono::duration<double>(Clock::now() - t0).count();
      state.SetIterationTime(s);
      seconds += s;
    }
    state.counters["budget_share"] = seconds / double(state.iterations()) / kDlsBenchBudget;
    device->Close();
    device->UnprepareAudio();
  }
  CoUninitialize();
  Plat_RegistrySetFolder(nullptr);

  // The anchor: the same voices through FluidSynth's command line.
  const std::string mid = dir + "/held.mid", wav = dir + "/held.wav";
  DlsBenchWriteMidi(mid, voices);
  const std::string command = "fluidsynth -ni -q -R 0 -C 0 -r 44100 -F '" + wav + "' " + kDlsBenchGm + " '" + mid +
                              "' >/dev/null 2>&1";
  const auto t0 = std::chrono::steady_clock::now();
  const int code = std::system(command.c_str());
  const double anchor = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (code == 0) {
    const double blocks = kDlsBenchAnchorSeconds * kDlsBenchRate / kDlsBenchFrames;
    state.counters["anchor_budget_share"] = anchor / blocks / kDlsBenchBudget;
  }
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_DlsDeviceBlock)->Arg(32)->Arg(128)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
