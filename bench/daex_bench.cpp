// CD audio extraction speed, as a multiple of real time: a 10-minute disc
// image read whole into a WAV file (with its peak file) through an image
// drive. Anchor: cd-paranoia reading the same image into a raw file in the
// same run, when it is installed.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "cddrvs/kvcdx/daex.h"
#include "platform/cd/cdimagedrive.h"
#include "platform/cd/cdrecorder.h"
#include "platform/files/pathmap.h"
#include "tarnk/controls/kvcontrols.h"
#include "tarnk/core/containers/list.h"

namespace {

// Builds a disc image with a cue sheet, adds it as an image drive and times extracting its single
// track to WAV, with cd-paranoia timed after ours in each pass. The drive has to be added before
// the search for recorders, and the recorder list is released before the drives are removed.
// Seconds of audio over seconds spent give the counters.
constexpr DWORD kDaexBenchSeconds = 600;
// 600 x 75 = 45,000 sectors, or 105,840,000 bytes of image.
constexpr DWORD kDaexBenchSectors = kDaexBenchSeconds * 75;

// The disc image in a folder of its own, removed at the end.
struct DaexBenchDisc {
  std::string folder;
  DaexBenchDisc() {
    char pattern[] = "/tmp/daex_bench_XXXXXX";
    if (!mkdtemp(pattern)) return;
    folder = pattern;
    std::ofstream(folder + "/disc.cue") << "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    std::ofstream bin(folder + "/disc.bin", std::ios::binary);
    std::string sector(2352, '\0');
    for (DWORD s = 0; s < kDaexBenchSectors; ++s) {
      // Bits 13 to 20 of the product make the byte, so it depends on its offset in the whole
      // image, not just within the sector: offset 0 gives 0, offset 1 gives 187.
      for (size_t i = 0; i < sector.size(); ++i) sector[i] = static_cast<char>((s * 2352 + i) * 2654435761u >> 13);
      bin.write(sector.data(), static_cast<std::streamsize>(sector.size()));
    }
  }
  ~DaexBenchDisc() {
    if (!folder.empty()) std::system(("rm -rf '" + folder + "'").c_str());
  }
};

bool DaexBench_HasParanoia() { return std::system("command -v cd-paranoia >/dev/null 2>&1") == 0; }

void BM_ExtractTenMinuteImage(benchmark::State& state) {
  KvControls_Initialize(nullptr, FALSE);
  DaexBenchDisc disc;
  if (disc.folder.empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  tKVCDIMAGEDRIVE drive{};
  const std::u16string folder = Plat_LinuxToWinPath(disc.folder + "/");
  memcpy(drive.folder, folder.data(), std::min<size_t>(folder.size(), 259) * sizeof(WCHAR));
  // Four characters and the terminator at two bytes each make 10.
  memcpy(drive.imageName, u"disc", 10);
  drive.driveLetter = -1;
  KvCdImage_RemoveAll();
  const int index = KvCdImage_AddDrive(&drive);
  tKVLIST* recorders = nullptr;
  cdr_AutoFindDevices(&recorders, 2);
  _kvdaexitem item{};
  item.address0 = index;
  item.address1 = 0x100;
  item.address2 = 0x494D4744;
  item.start = 150;
  item.sectors = kDaexBenchSectors;
  item.kind = 1;
  WCHAR path[MAX_PATH] = {};
  const std::u16string wav = Plat_LinuxToWinPath(disc.folder + "/out.wav");
  // At most MAX_PATH - 1 units go into the zeroed array, so a terminator always remains.
  memcpy(path, wav.data(), std::min<size_t>(wav.size(), MAX_PATH - 1) * sizeof(WCHAR));
  const bool hasAnchor = DaexBench_HasParanoia();
  // The cd puts anchor.raw in the disc's folder, which the destructor removes with everything in
  // it.
  const std::string anchor = "cd '" + disc.folder + "' && cd-paranoia -q -d disc.cue -r 1 anchor.raw >/dev/null 2>&1";

  using Clock = std::chrono::steady_clock;
  double oursSec = 0, anchorSec = 0;
  bool ok = true;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    // The call stands before && ok, so a failed pass does not stop later ones from running and
    // being timed.
    ok = KvDAEX_RipItemToWav(nullptr, recorders, &item, path) == S_OK && ok;
    const auto t1 = Clock::now();
    if (hasAnchor) ok = std::system(anchor.c_str()) == 0 && ok;
    const auto t2 = Clock::now();
    const double o = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(o);
    oursSec += o;
    anchorSec += std::chrono::duration<double>(t2 - t1).count();
  }
  cdr_KillAutoFindDevices(recorders);
  KvCdImage_RemoveAll();
  if (!ok) state.SkipWithError("an extraction failed");
  // Two passes are 1,200 seconds of audio; ripped in 4 seconds that is 300 times real time.
  const double audio = double(state.iterations()) * kDaexBenchSeconds;
  state.counters["x_realtime"] = audio / oursSec;
  if (hasAnchor && anchorSec > 0) {
    state.counters["anchor_x_realtime"] = audio / anchorSec;
    state.counters["speed_vs_anchor"] = anchorSec / oursSec;
  }
}
BENCHMARK(BM_ExtractTenMinuteImage)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(2);

}  // namespace
