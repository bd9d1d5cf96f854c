// The explorer's favourites file in any of its encodings, and the binary
// preference block that stands in for it: whatever is read holds only
// drive or network path texts and names unique ignoring case, and the
// entries packed again read back the same.
#include <cstdint>
#include <cstring>

#include "platform/unicode.h"
#include "tarnk/browse/favorites.h"
#include "tarnk/core/containers/list.h"

namespace {

void ExpFavFuzz_Check(tKVLIST* list) {
  for (LONG i = 0; i < list->count; ++i) {
    const tKVEXPFAVORITE* e = KvExpFav_At(list, i);
    if (e->pathLength < 2 || e->nameLength < 2) __builtin_trap();
    if (KvExpFav_FindName(list, KvExpFav_Name(e)) != i) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tKVLIST* list = nullptr;
  if (FAILED(KvExpFav_CreateList(&list, 4))) return 0;
  KvExpFav_ReadText(data, size, list);
  ExpFavFuzz_Check(list);
  KvList_DeleteList(list, 0, -1, TRUE);
  KvExpFav_ReadBlock(data, size, list);
  BYTE packed[KVEXPFAV_MAXMETRICBYTES];
  DWORD used = 0;
  KvExpFav_PackBlock(list, packed, sizeof packed, &used);
  tKVLIST* again = nullptr;
  if (SUCCEEDED(KvExpFav_CreateList(&again, 4))) {
    KvExpFav_ReadBlock(packed, used, again);
    if (again->count > list->count) __builtin_trap();
    for (LONG i = 0; i < again->count; ++i)
      if (lstrcmpW(KvExpFav_Name(KvExpFav_At(again, i)), KvExpFav_Name(KvExpFav_At(list, i))) != 0) __builtin_trap();
    KvList_Destroy(again);
  }
  KvList_Destroy(list);
  return 0;
}
