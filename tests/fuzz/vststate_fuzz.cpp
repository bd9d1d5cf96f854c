// The state reader of a wrapped VST effect, on bytes a saved chain holds.
#include <cstddef>
#include <cstdint>

#include "platform/vst/vststate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VstState state;
  if (!VstState_Read(data, size, &state)) return 0;
  // What is taken writes back to the same bytes.
  const std::vector<uint8_t> back = VstState_Write(state);
  if (back.size() != size) __builtin_trap();
  for (size_t i = 0; i < size; ++i)
    if (back[i] != data[i]) __builtin_trap();
  return 0;
}
