// A site's restrictions as its publishing component may send them: whatever
// the text, every limit reads as none or a positive amount, the searches
// end, and a format list is walked to its end.
#include <cstdint>
#include <initializer_list>

#include "video/publish_restrictions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PublishRestrictions_Parse(data, static_cast<DWORD>(size));
  for (LONG kind : {KVPUBLISH_KIND_AUDIO, KVPUBLISH_KIND_VIDEO}) {
    if (PublishRestrictions_MaxDuration(kind) < 0 || PublishRestrictions_MaxFileSize(kind) < 0 ||
        PublishRestrictions_MediaBitrate(kind) < 0 || PublishRestrictions_MediaMinBitrate(kind) < 0 ||
        PublishRestrictions_MediaMaxBitrate(kind) < 0)
      __builtin_trap();
    GUID id{};
    PublishRestrictions_MediaId(kind, &id);
  }
  for (LONG list : {KVPUBLISH_LIST_ENABLED, KVPUBLISH_LIST_DISABLED}) {
    const PlatXmlNode* entry = nullptr;
    PublishRestrictions_FirstFormat(list, &entry);
    for (; entry; PublishRestrictions_NextFormat(&entry)) {
      GUID id{};
      PublishRestrictions_FormatId(entry, &id);
      if (PublishRestrictions_FormatMaxBitrate(entry) < 0 || PublishRestrictions_FormatMinBitrate(entry) < 0)
        __builtin_trap();
    }
  }
  // Without a file I/O manager no listed plug-in maps to a class: a list
  // with entries refuses, no list accepts.
  const GUID candidate = {0xBB9E52AD, 0xA6A5, 0x11D3, {0x8C, 0xCB, 0x00, 0xAA, 0x00, 0x6B, 0xA2, 0xBA}};
  LONGLONG maxBits = 0, minBits = 0;
  if (PublishRestrictions_TemplateBounds(&candidate, KVPUBLISH_KIND_AUDIO, &maxBits, &minBits) &&
      (maxBits <= 0 || minBits < 0))
    __builtin_trap();
  PublishRestrictions_Free();
  return 0;
}
