// The metadata readers' outside bytes: stretch records and marker records as
// a file's reader hands them out.
#include <cstdint>

#include "tarnk/loops/loop.h"
#include "tests/fuzz/fuzz_support.h"
#include "tracks/loopinfo_media.h"
#include "tracks/marker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tKVSTRETCHINFO stretch{};
  LoopInfo_ReadStretchRecords(data, size, &stretch);
  loop_FreeStretchInfo(&stretch);
  tKVLIST* markers = nullptr;
  if (SUCCEEDED(MarkerList_Create(&markers))) {
    MediaMarkers_Parse(data, size, markers, TRUE);
    MediaMarkers_Parse(data, size, markers, FALSE);
    MarkerList_Destroy(markers);
  }
  return 0;
}
