// The stamp beside a burn's temporary image: read from the input, then
// written back and read again, which must give the same stamp.
#include <cstdint>
#include <cstring>

#include "cddrvs/kvcdx/tempimage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tCDXIMAGESTAMP stamp{};
  if (!CdxImageStamp_Parse(data, size, &stamp)) return 0;
  BYTE bytes[KVCDX_STAMP_BYTES];
  CdxImageStamp_Write(&stamp, bytes);
  tCDXIMAGESTAMP again{};
  if (!CdxImageStamp_Parse(bytes, sizeof bytes, &again) || again.frames != stamp.frames || again.flags != stamp.flags ||
      memcmp(bytes, data, sizeof bytes) != 0)
    __builtin_trap();
  return 0;
}
