// Render templates: the stream information record a template file holds,
// loaded as the manager loads it for a renderer.
#include <cstdint>
#include <cstring>

#include "platform/memory.h"
#include "platform/com/stream.h"
#include "tarnk/media/fileio/fiomanager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CKvFileIOManager* manager = new CKvFileIOManager();
  static IKvFioStreamInfo* info = [] {
    IKvFioStreamInfo* i = nullptr;
    manager->QueryInterface(IID_IKvFioStreamInfo, reinterpret_cast<void**>(&i));
    return i;
  }();
  if (!info) return 0;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size ? size : 1);
  if (!block) return 0;
  if (size) std::memcpy(GlobalLock(block), data, size);
  GlobalUnlock(block);
  IStream* stream = nullptr;
  if (CreateStreamOnHGlobal(block, TRUE, &stream) != S_OK) {
    GlobalFree(block);
    return 0;
  }
  KVFIOSTREAMINFO* record = nullptr;
  if (info->Create(&record) == S_OK) {
    // Loaded twice into one record: the second load reuses its blocks.
    for (int pass = 0; pass < 2; ++pass) {
      LARGE_INTEGER zero{};
      stream->Seek(zero, STREAM_SEEK_SET, nullptr);
      if (FAILED(info->Load(record, stream, 0x01000000))) break;
      KVFIOSTREAMINFO* copy = nullptr;
      if (info->Create(&copy) == S_OK) {
        info->Copy(copy, record);
        info->Free(copy);
      }
    }
    info->Free(record);
  }
  stream->Release();
  return 0;
}
