// A project file opened as the program opens it: read, made current, and
// every track's segments and the project's length built from what was read.
// The reader alone (projfile) stops before the values reach that arithmetic.
#include <cstdint>

#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/project_open.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string path = tarn_fuzz::WriteScratch("open.trn", data, size);
  tarn_fuzz::OpenProjectAndBuild(path.c_str());
  return 0;
}
