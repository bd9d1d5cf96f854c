// Records read from streams: summary lists as projects store them, and
// display lists.
#include <cstdint>
#include <vector>

#include "tarnk/core/files/streams.h"
#include "tarnk/core/files/summarylist.h"
#include "tarnk/media/displist.h"

// Runs two independent readers over the same input bytes through one memory stream and ignores
// their results, so a refused record is as good an outcome as an accepted one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  IStream* stream = nullptr;
  if (FAILED(KvCreateStreamFromMemory(bytes.data(), static_cast<DWORD>(bytes.size()), static_cast<DWORD>(bytes.size()),
                                      &stream)))
    return 0;
  // Starts zeroed because Free runs even when Create fails.
  _summarylisttag list = {0, nullptr};
  _summarylisttag::Create(stream, FALSE, &list);
  list.Free();
  LARGE_INTEGER zero{};
  // The first reader stops wherever its parse ended; rewinding gives the second the input from
  // byte 0.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  tKVDISPLIST* disp = displist_Create();
  displist_LoadFromStream(disp, stream);
  displist_Destroy(disp);
  stream->Release();
  return 0;
}
