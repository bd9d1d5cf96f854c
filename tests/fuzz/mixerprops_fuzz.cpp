// The stored mixer properties of older project files, read from a stream at
// any position.
#include <cstdint>
#include <cstring>
#include <vector>

#include "tarnk/core/files/streams.h"
#include "tarnk/engine/mixerprops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  IStream* stream = nullptr;
  if (FAILED(KvCreateStreamFromMemory(bytes.data(), static_cast<DWORD>(bytes.size()), static_cast<DWORD>(bytes.size()),
                                      &stream)))
    return 0;
  // The first byte, when there is one, picks where the record starts.
  LARGE_INTEGER at{};
  at.QuadPart = size ? data[0] % 8 : 0;
  stream->Seek(at, STREAM_SEEK_SET, nullptr);
  _tmixerprops props;
  std::memset(&props, 0, sizeof props);
  _tmixerprops::Create(stream, 0, &props);
  EMIXERTYPE type = 0;
  DWORD buses = 0;
  KvMixerProps_UsableValues(&props, &type, &buses);
  stream->Release();
  return 0;
}
