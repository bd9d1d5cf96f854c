// The older project form's reader: every chunk, list and item walked from
// outside bytes.
#include <cstdint>

#include "project/projold.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tKVOLDPROJECT record;
  ProjOld_Parse(data, size, &record);
  return 0;
}
