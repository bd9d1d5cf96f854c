// What a VST instrument's files and saved records bring in from outside:
// program (.fxp) and bank (.fxb) files of parameter and chunk programs, the
// device state a project holds, the scan cache's records and the ELF check
// of a library. The first byte picks the reader; the rest are its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/com/stream.h"
#include "platform/files/pathmap.h"
#include "platform/vst/vstlibrary.h"
#include "softsynths/vstsynths/vstidevice.h"
#include "softsynths/vstsynths/vstirecord.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The tree's fake instruments, loaded once: "six" has parameter programs,
// "mono" keeps its programs in a chunk.
kvvsti::CKvVstiDevice* VstiFuzz_Load(const char* variant) {
  kvvsti::VstiPlugInRecord record{};
  const std::string path = std::string(TARN_FUZZ_FAKEVSTI_DIR) + "/fakevsti_" + variant + ".so";
  kvvsti::VstiCopyText(record.path, 260, Plat_LinuxToWinPath(path).c_str());
  auto* device = new kvvsti::CKvVstiDevice(kvvsti::VstiHostSettings{});
  if (FAILED(device->LoadPlugIn(&record))) std::abort();  // a fuzz run without its fixtures means nothing
  return device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kvvsti::CKvVstiDevice* six = VstiFuzz_Load("six");
  static kvvsti::CKvVstiDevice* mono = VstiFuzz_Load("mono");
  if (size < 1 || size > (1u << 20)) return 0;
  const uint8_t pick = data[0];
  const unsigned char* bytes = data + 1;
  const size_t n = size - 1;
  kvvsti::CKvVstiDevice* device = (pick & 1) ? mono : six;
  switch ((pick >> 1) % 5) {
    case 0: device->ReadProgram(bytes, n); break;
    case 1: device->ReadBank(bytes, n); break;
    case 2:
      if (IStream* s = tarn_fuzz::MemoryStream(bytes, n)) {
        device->LoadState(s);
        s->Release();
      }
      break;
    case 3: {
      kvvsti::VstiPlugInRecord record;
      if (kvvsti::VstiRecordFromBytes(bytes, n, &record) && record.path[259] != 0) __builtin_trap();
      break;
    }
    default: Vst_ElfBytesExport(bytes, n, "main"); break;
  }
  // Damaged files are refused; they never fault the instrument.
  if ((six->Flags() | mono->Flags()) & kvvsti::kVstiFaulted) __builtin_trap();
  return 0;
}
