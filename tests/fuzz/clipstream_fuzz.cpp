// The track view's clipboard stream as another program could hand it over:
// read into a list, written back, and read again to the same records.
#include <cstdint>

#include "platform/com/stream.h"
#include "project/payload_io.h"
#include "project/project.h"
#include "tests/fuzz/fuzz_support.h"
#include "trackview/cliplist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  IStream* s = tarn_fuzz::MemoryStream(data, size);
  if (!s) return 0;
  tKVCLIPLIST list;
  const HRESULT hr = ClipList_ReadStream(nullptr, &list, s);
  s->Release();
  if (SUCCEEDED(hr) && !list.items.empty()) {
    for (const tKVCLIPITEM& item : list.items) {
      if (item.kind < '1' || item.kind > '5') __builtin_trap();
      // A name read is always terminated within its block.
      if (item.name && (item.nameSize < 2 || item.name[item.nameSize / 2 - 1] != 0)) __builtin_trap();
    }
    if (IStream* out = tarn_fuzz::MemoryStream(nullptr, 0)) {
      if (SUCCEEDED(ClipList_WriteStream(&list, out))) {
        LARGE_INTEGER zero{};
        out->Seek(zero, STREAM_SEEK_SET, nullptr);
        tKVCLIPLIST again;
        if (FAILED(ClipList_ReadStream(nullptr, &again, out)) || again.items.size() != list.items.size())
          __builtin_trap();
        ClipList_Clear(&again);
      }
      out->Release();
    }
  }
  ClipList_Clear(&list);
  return 0;
}
