// The metadata object that media database writes go through: the summary
// texts by tag and the custom-property records, handed to a file's metadata
// writer as streams; the records' byte form both ways; and a file's summary
// as its reader or its RIFF form gives it.
#pragma once

#include <string>
#include <vector>

#include "docked/cratelog_component.h"
#include "tarnk/core/files/summarylist.h"
#include "tarnk/media/meta/metainterfaces.h"

// A custom-property record: a 56-byte header, the name, the value bytes.
#define KVCRATELOG_RECORDHEADER 56u

class CCratelogMeta final : public PlatComObject<IKvReadMeta, IKvMediaTags> {
 public:
  // Sets (or replaces) the text of one tag; an empty text sets nothing.
  HRESULT SetSummaryText(DWORD tag, LPCWSTR text);
  // Null when the tag holds no text.
  LPCWSTR SummaryText(DWORD tag) const;
  size_t SummaryCount() const { return summary_.size(); }
  HRESULT AddCustomProperty(const KVCRATELOGPROPERTY& property);
  size_t CustomCount() const { return custom_.size(); }

  // IKvReadMeta: markers, regions and the third list are not ours to give.
  HRESULT STDMETHODCALLTYPE GetMarkersStream(IStream** out) override { return NotOurs(out); }
  HRESULT STDMETHODCALLTYPE GetKind2Stream(IStream** out) override { return NotOurs(out); }
  HRESULT STDMETHODCALLTYPE Reserved5(IStream** out) override { return NotOurs(out); }
  HRESULT STDMETHODCALLTYPE GetItemText(DWORD tag, LPWSTR buffer, int capacity) override;
  // A header (12, 100, count), then per item {12, tag, text bytes} and the
  // terminated UTF-16 text.
  HRESULT STDMETHODCALLTYPE GetSummaryStream(IStream** out) override;

  // IKvMediaTags: the records back to back.
  HRESULT STDMETHODCALLTYPE GetTagStream(IStream** out) override;
  HRESULT STDMETHODCALLTYPE GetTagInfo(KVMEDIATAGSINFO* info) override;

 private:
  static HRESULT NotOurs(IStream** out);
  struct Item {
    DWORD tag;
    std::u16string text;
  };
  std::vector<Item> summary_;
  std::vector<std::vector<BYTE>> custom_;
};

// The record of a descriptor. A value whose kind does not match the value
// type is stored as no value.
HRESULT Cratelog_EncodeCustomProperty(const KVCRATELOGPROPERTY& property, std::vector<BYTE>* record);
// Hands the records of a tag stream (at most `count`) to the sink, each as
// a descriptor whose value is a VARIANT of its type. KVERR_FILECORRUPT at
// the first record that does not hold together; those before it are handed.
HRESULT Cratelog_ReadCustomProperties(const BYTE* data, size_t size, DWORD count, ICratelogPropertySink* sink);
// The items of a summary stream's bytes, added to `out`.
HRESULT Cratelog_ParseSummaryStream(const BYTE* data, size_t size, _summarylisttag* out);
// A file's summary: its reader's summary stream, or without one the INFO
// list of a RIFF file. S_OK with an empty list when it has none.
HRESULT Cratelog_ReadFileSummary(IKvReadMeta* meta, LPCWSTR path, _summarylisttag* out);
