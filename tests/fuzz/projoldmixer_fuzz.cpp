// The earlier mixer list: properties, bus layout block and effect bus
// chunks read from outside bytes into pending mixer state records.
#include <cstdint>

#include "project/audioconfig.h"
#include "project/buses.h"
#include "project/projold_mixer.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  tKVAUDIOCONFIG config;
  AudioConfig_SetDefaults(&config);
  config.pendingState = nullptr;
  ProjOldMixer_ImportEarlier(data, size, &config);
  if (config.pendingState) config.pendingState->Release();
  return 0;
}
