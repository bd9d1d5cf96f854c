// The open list's classification: a file's kind read from its bytes (zip,
// project, older project, groove, module headers and export table).
#include <cstdint>

#include "shell/openlist.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  File_ExportsSelfRegistration(data, size);
  const std::u16string path = tarn_fuzz::WriteScratch("in.dll", data, size);
  DWORD kind = 0;
  File_ClassifyForOpen(path.c_str(), &kind);
  return 0;
}
