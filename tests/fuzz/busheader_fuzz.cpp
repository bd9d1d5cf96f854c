// The bus header's saved form in a project's mixer data: the 16-byte block
// and the envelope set after it, read into a header and written back.
#include <cstdint>

#include "platform/com/stream.h"
#include "project/payload_io.h"
#include "tests/fuzz/fuzz_support.h"
#include "tracks/envelope.h"
#include "trackview/busheader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  IStream* s = tarn_fuzz::MemoryStream(data, size);
  if (!s) return 0;
  tKVBUSENVHOLDER header{};
  header.rowHeight = 48;
  header.owner = {5, nullptr};
  EnvEdit_InitForTrackView(&header.envelopes, &header.owner);
  if (SUCCEEDED(BusEnvHolder_Load(&header, s))) {
    if (header.rowHeight < KVBUSROW_MIN || header.rowHeight > KVBUSROW_MAX) __builtin_trap();
    if (IStream* out = tarn_fuzz::MemoryStream(nullptr, 0)) {
      BusEnvHolder_Save(&header, out);
      out->Release();
    }
  }
  EnvEdit_FreeEnvelopes(&header.envelopes);
  s->Release();
  return 0;
}
