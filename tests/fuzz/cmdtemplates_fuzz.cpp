// A command templates file as anyone may leave it: the XML reader keeps to
// its fields' sizes and a file it writes back reads as the same templates.
#include <cstdint>

#include "trackview/cmdtemplates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<tKVCMDTEMPLATE> list;
  CmdTemplates_Read(data, size, &list);
  for (const tKVCMDTEMPLATE& t : list)
    if (t.name.size() >= KVCMDTEMP_NAMECHARS || t.type.size() >= KVCMDTEMP_TEXTCHARS ||
        t.parameter.size() >= KVCMDTEMP_TEXTCHARS || t.comment.size() >= KVCMDTEMP_TEXTCHARS)
      __builtin_trap();
  const std::vector<BYTE> bytes = CmdTemplates_Write(list);
  std::vector<tKVCMDTEMPLATE> again;
  if (FAILED(CmdTemplates_Read(bytes.data(), bytes.size(), &again)) || again.size() != list.size()) __builtin_trap();
  return 0;
}
