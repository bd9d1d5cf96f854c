// Device descriptions into info records.
#include "softsynths/common/synthdescribe.h"

#include <cstring>

#include "platform/com/taskmem.h"
#include "tarnk/core/files/strhelpers.h"

namespace kvsynth {

namespace {

// A mask of 0 tells the caller that the record holds no strings to read or free.
HRESULT FailDeviceInfo(HRESULT failure, tKVSYNTHDEVICEINFO* info) {
  info->mask = 0;
  info->kind = KVSYNTH_KIND_NONE;
  return failure;
}

}  // namespace

HRESULT FillDeviceInfo(HRESULT described, const KvSynthDescription& d, tKVSYNTHDEVICEINFO* info) {
  if (!info) return E_POINTER;
  if (FAILED(described)) return FailDeviceInfo(described, info);
  // The mask is both request and answer, so the request is taken out before the field is
  // overwritten below.
  const DWORD wanted = info->mask & KVSYNTH_STR_ALL;
  DWORD given = 0;
  for (int i = 0; i < 4; ++i) {
    info->texts[i] = nullptr;
    if (!(wanted & (1u << i)) || !d.texts[i]) continue;
    const size_t n = static_cast<size_t>(KvStrLen(d.texts[i]));
    // The extra character is the terminator, which the copy below takes along from the source.
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((n + 1) * sizeof(WCHAR)));
    if (!copy) {
      KvDeviceInfo_FreeStrings(info);
      return FailDeviceInfo(E_OUTOFMEMORY, info);
    }
    std::memcpy(copy, d.texts[i], (n + 1) * sizeof(WCHAR));
    info->texts[i] = copy;
    given |= 1u << i;
  }
  // If bits 0 and 1 were asked for and the description has only texts[1], given is 2. The id bits
  // are reported whether or not the caller asked.
  info->mask = given | (d.idMask & (KVSYNTH_ID1_VALID | KVSYNTH_ID2_VALID));
  info->kind = d.kind;
  info->id1 = d.id1;
  info->id2 = d.id2;
  info->inactive = d.inactive;
  info->extraOutputs = d.extraOutputs;
  info->isExtraOutput = d.isExtraOutput;
  info->outputNumber = d.outputNumber;
  info->owner = d.owner;
  return S_OK;
}

// A null text gives an empty string, so the buffer doesn't keep its old content.
void CopyName(LPCWSTR text, LPWSTR buffer, LONG length) {
  if (!buffer || length <= 0) return;
  KvStrCopyN(buffer, text ? text : u"", static_cast<int>(length));
}

}  // namespace kvsynth
