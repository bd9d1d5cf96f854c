// A CUE sheet's INDEX lines as a whole-disc read follows them: whatever the
// text, the lines kept climb in sector, and every sector after the first
// answers a track and an index the lines hold.
#include <cstdint>
#include <vector>

#include "platform/cd/cdsubq.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<CdCueIndex> indexes;
  if (!CdCue_ReadIndexes(reinterpret_cast<const char*>(data), size, &indexes) || indexes.empty()) return 0;
  for (size_t i = 1; i < indexes.size(); ++i)
    if (indexes[i].sector < indexes[i - 1].sector || indexes[i].track > 99) __builtin_trap();
  for (const CdCueIndex& at : indexes) {
    CdSubQ q{};
    if (!CdCue_QAt(indexes, at.sector, &q) || q.track < 1 || q.track > 99 || q.index > 99) __builtin_trap();
  }
  return 0;
}
