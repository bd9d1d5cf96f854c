// The mixer's chunk readers: a bus-state record (with the sends of an undo
// record) and the audio configuration payload with the bus states it
// carries, each read from the same bytes and written back when read.
#include <cstdint>

#include "platform/com/stream.h"
#include "playback/mixerchunks.h"
#include "playback/mixerstate.h"
#include "project/audioconfig.h"
#include "project/buses.h"
#include "project/payload_io.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  if (IStream* s = tarn_fuzz::MemoryStream(data, size)) {
    tKVBUSSTATE* state = ProjectMixerState_New();
    if (state && SUCCEEDED(ProjectMixerState_Read(s, TRUE, state))) {
      IStream* out = tarn_fuzz::MemoryStream(nullptr, 0);
      if (out) {
        ProjectMixerState_Write(state, out, TRUE, state->abbreviated);
        out->Release();
      }
    }
    ProjectMixerState_Delete(state, 1);
    s->Release();
  }
  if (IStream* s = tarn_fuzz::MemoryStream(data, size)) {
    auto* config = new tKVAUDIOCONFIG;
    AudioConfig_SetDefaults(config);
    AudioConfig_ReadStream(s, TRUE, config);
    if (config->pendingState) config->pendingState->Release();
    delete config;
    s->Release();
  }
  return 0;
}
