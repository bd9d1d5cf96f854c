// The site's format lists: which plug-in a listed id names, whether a class
// is taken or refused, and the bitrate bounds the wizard's template list
// keeps to.
#include "platform/com/unknown.h"
#include "project/render.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "video/publish_restrictions.h"

namespace {

// With no bound at all, templates are offered up to this rate.
constexpr LONGLONG kPublishDefaultMaxBits = 10000000;
// This renderer's lowest templates sit one kbps above the bound they meet.
constexpr GUID kPublishRaisedMinClass = {0xC85627D7, 0x8AAF, 0x4AA8, {0xA0, 0x4A, 0x3F, 0x1E, 0x2D, 0x41, 0xA8, 0x14}};

HRESULT PublishFormat_Describe(const GUID* pluginId, KVFIOPLUGININFO* record) {
  if (!pluginId || !record) return E_POINTER;
  IKvFileIOManager* manager = Render_GetFileIOManager();
  if (!manager) return E_NOINTERFACE;
  PlatComPtr<IKvFioInfo> info;
  const HRESULT hr = manager->QueryInterface(IID_IKvFioInfo, info.putVoid());
  if (FAILED(hr)) return hr;
  *record = KVFIOPLUGININFO{};
  record->size = sizeof(KVFIOPLUGININFO);
  return info->GetInfo(pluginId, record);
}

// Walks a list until an entry's plug-in maps to the candidate; 1 with the
// entry when one does, E_ABORT after the last, S_OK without entries.
HRESULT PublishFormat_SearchList(LONG list, const GUID* candidate, LONG identifier, tKVPUBLISHFORMATENTRY* entry) {
  const PlatXmlNode* node = nullptr;
  HRESULT hr = PublishRestrictions_FirstFormat(list, &node);
  if (!node) return hr;
  // An entry without its own "id" keeps the one before it.
  GUID id{};
  for (; node; PublishRestrictions_NextFormat(&node)) {
    PublishRestrictions_FormatId(node, &id);
    GUID mapped{};
    hr = identifier == KVPUBLISH_ID_READER ? PublishFormat_GetReaderClassId(&id, &mapped)
                                          : PublishFormat_GetRendererClassId(&id, &mapped);
    if (FAILED(hr) || !Publish_SameClass(mapped, *candidate)) continue;
    if (entry) {
      entry->id = id;
      entry->maxBitrate = PublishRestrictions_FormatMaxBitrate(node);
      entry->minBitrate = PublishRestrictions_FormatMinBitrate(node);
    }
    return 1;
  }
  return E_ABORT;
}

}  // namespace

HRESULT PublishFormat_GetReaderClassId(const GUID* pluginId, GUID* out) {
  if (!out) return E_POINTER;
  KVFIOPLUGININFO record;
  const HRESULT hr = PublishFormat_Describe(pluginId, &record);
  if (SUCCEEDED(hr)) *out = record.readerClsid;
  return hr;
}

HRESULT PublishFormat_GetRendererClassId(const GUID* pluginId, GUID* out) {
  if (!out) return E_POINTER;
  KVFIOPLUGININFO record;
  const HRESULT hr = PublishFormat_Describe(pluginId, &record);
  if (SUCCEEDED(hr)) *out = record.rendererClsid;
  return hr;
}

HRESULT PublishRestrictions_IsEnabledFormat(const GUID* candidate, LONG identifier, tKVPUBLISHFORMATENTRY* entry) {
  if (!candidate) return E_POINTER;
  return PublishFormat_SearchList(KVPUBLISH_LIST_ENABLED, candidate, identifier, entry);
}

HRESULT PublishRestrictions_IsDisabledFormat(const GUID* candidate, LONG identifier) {
  if (!candidate) return E_POINTER;
  return PublishFormat_SearchList(KVPUBLISH_LIST_DISABLED, candidate, identifier, nullptr) == 1 ? E_ABORT : S_OK;
}

BOOL PublishRestrictions_AcceptsClass(const GUID* candidate, LONG identifier, tKVPUBLISHFORMATENTRY* entry) {
  tKVPUBLISHFORMATENTRY listed{};
  const HRESULT enabled = PublishRestrictions_IsEnabledFormat(candidate, identifier, &listed);
  if (entry) *entry = enabled == 1 ? listed : tKVPUBLISHFORMATENTRY{};
  // The enabled list decides first: a class it names is taken even when
  // the disabled list names it too.
  if (enabled == 1) return TRUE;
  return SUCCEEDED(enabled) && SUCCEEDED(PublishRestrictions_IsDisabledFormat(candidate, identifier));
}

BOOL PublishRestrictions_TemplateBounds(const GUID* rendererClass, LONG kind, LONGLONG* maxBits, LONGLONG* minBits) {
  tKVPUBLISHFORMATENTRY entry{};
  if (!PublishRestrictions_AcceptsClass(rendererClass, KVPUBLISH_ID_RENDERER, &entry)) return FALSE;
  LONGLONG high = entry.maxBitrate * kPublishBitsPerKbps;
  LONGLONG low = entry.minBitrate * kPublishBitsPerKbps;
  // The section's bounds stand in only when the entry gives neither.
  if (!high && !low) {
    high = PublishRestrictions_MediaMaxBitrate(kind) * kPublishBitsPerKbps;
    if (!high) high = kPublishDefaultMaxBits;
    low = PublishRestrictions_MediaMinBitrate(kind) * kPublishBitsPerKbps;
  }
  if (low && Publish_SameClass(*rendererClass, kPublishRaisedMinClass)) low += kPublishBitsPerKbps;
  if (maxBits) *maxBits = high;
  if (minBits) *minBits = low;
  return TRUE;
}
