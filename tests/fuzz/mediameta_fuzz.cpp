// The metadata readers' outside bytes: stretch records, marker records and
// summary items as a file's reader hands them out.
#include <cstdint>

#include "tarnk/loops/loop.h"
#include "tests/fuzz/fuzz_support.h"
#include "tracks/loopinfo_media.h"
#include "tracks/marker.h"
#include "tracks/media_summary.h"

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
  WCHAR text[64];
  MediaSummary_FindText(data, size, KVSUMMARY_ICOP, text, 64);
  return 0;
}
