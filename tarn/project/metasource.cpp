// The metadata source: read-only list streams over records built from the
// project's markers, regions and summary, and memory streams of the project
// link's buffers.
#include "project/metasource.h"

#include <cstring>
#include <memory>
#include <vector>

#include "platform/com/stream.h"
#include "platform/com/unknown.h"
#include "platform/unicode.h"
#include "project/payloads.h"
#include "project/project.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/files/summarylist.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tarnk/media/meta/metainterfaces.h"
#include "tarnk/media/meta/metastream.h"
#include "tarnk/media/meta/projectlink.h"
#include "tracks/marker.h"
#include "tracks/tempomap.h"

namespace {

using MetaItems = std::vector<std::vector<BYTE>>;

// Stores the value low byte first over bytes that are already there; the vector must reach at
// least to at + 4.
void MetaSrc_Put32(std::vector<BYTE>& b, size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
}
void MetaSrc_Put64(std::vector<BYTE>& b, size_t at, LONGLONG v) {
  // The shift is done on the unsigned value, so a negative time keeps its bit pattern.
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<BYTE>(static_cast<ULONGLONG>(v) >> (8 * i));
}
// Appends the text as UTF-16, low byte first, with a terminator. Null or empty text appends
// nothing, not even the terminator, which matches the 0 that MetaSrc_TextBytes reports.
void MetaSrc_PutText(std::vector<BYTE>& b, LPCWSTR text) {
  for (int i = 0; text && text[i]; ++i) {
    b.push_back(static_cast<BYTE>(text[i]));
    b.push_back(static_cast<BYTE>(text[i] >> 8));
  }
  if (text && text[0]) {
    b.push_back(0);
    b.push_back(0);
  }
}
// The byte count written into item headers; it must agree with what MetaSrc_PutText appends.
// "Intro" takes 2 * (5 + 1) = 12 bytes.
DWORD MetaSrc_TextBytes(LPCWSTR text) { return text && text[0] ? static_cast<DWORD>(2 * (lstrlenW(text) + 1)) : 0; }

// A read-only stream over a header (12, 100, count) and the items back to
// back. Its reported position is the index of the current item.
class MetaListStream : public PlatComObject<IStream> {
 public:
  // Flattens the items into one buffer and notes where each begins. Two items of 28 and 40 bytes
  // start at 12 and 40 and make a stream of 80 bytes.
  explicit MetaListStream(std::shared_ptr<const MetaItems> items) : items_(std::move(items)) {
    bytes_.assign(12, 0);
    MetaSrc_Put32(bytes_, 0, 12);
    MetaSrc_Put32(bytes_, 4, 100);
    MetaSrc_Put32(bytes_, 8, static_cast<DWORD>(items_->size()));
    for (const auto& item : *items_) {
      starts_.push_back(bytes_.size());
      bytes_.insert(bytes_.end(), item.begin(), item.end());
    }
  }
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* read) override {
    if (!pv && cb) return E_POINTER;
    // A request beyond the end is cut to what is left. At the end the call still returns S_OK,
    // with a count of 0, so readers must look at the count.
    const size_t n = std::min<size_t>(cb, bytes_.size() - at_);
    if (n) std::memcpy(pv, bytes_.data() + at_, n);
    at_ += n;
    if (read) *read = static_cast<ULONG>(n);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    if (origin == STREAM_SEEK_SET) {
      // The distance is ignored for this origin and for STREAM_SEEK_END: they go exactly to the
      // start and to the end.
      at_ = 0;
    } else if (origin == STREAM_SEEK_CUR) {
      // Relative moves go forward only. A refused move leaves the position unchanged.
      if (move.QuadPart < 0 || static_cast<ULONGLONG>(move.QuadPart) > bytes_.size() - at_) return KVMETASRC_E_PASTEND;
      at_ += static_cast<size_t>(move.QuadPart);
    } else if (origin == STREAM_SEEK_END) {
      at_ = bytes_.size();
    } else {
      return E_INVALIDARG;
    }
    if (position) {
      // Counts the items that begin before the byte position. With starts 12 and 40, positions 0
      // to 12 give 0, 13 to 40 give 1, and the end gives 2, so seeking to the end reports the
      // number of items.
      ULONGLONG index = 0;
      while (index < starts_.size() && starts_[index] < at_) ++index;
      position->QuadPart = index;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  std::shared_ptr<const MetaItems> items_;
  std::vector<BYTE> bytes_;
  // Byte offsets of the items in bytes_, ascending; Seek relies on that order.
  std::vector<size_t> starts_;
  // Byte position, kept between 0 and the size of bytes_; Read subtracts it from the size without
  // a check of its own.
  size_t at_ = 0;
};

// Makes a new stream per call, so two readers do not share a position. Null items, as before
// MetaSource_Init, give KVERR_NOTFOUND, whereas an empty list gives a stream with a header and
// count 0.
HRESULT MetaSrc_Stream(const std::shared_ptr<const MetaItems>& items, IStream** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!items) return KVERR_NOTFOUND;
  auto* s = new (std::nothrow) MetaListStream(items);
  if (!s) return E_OUTOFMEMORY;
  *out = s;
  return S_OK;
}

}  // namespace

// Answers the metadata interfaces from data the MetaSource_ functions put in beforehand. Lists go
// out as new MetaListStream objects; project link and groove streams are kept here and handed out
// with an added reference.
struct CKvMetaSource : PlatComObject<IKvReadMeta, IKvLoopProperties, IKvReadProjLink, IKvEnumMetaStream> {
  HRESULT STDMETHODCALLTYPE GetMarkersStream(IStream** out) override { return MetaSrc_Stream(markers, out); }
  HRESULT STDMETHODCALLTYPE GetKind2Stream(IStream** out) override { return MetaSrc_Stream(regions, out); }
  HRESULT STDMETHODCALLTYPE Reserved5(IStream** out) override { return NoStream(out); }
  HRESULT STDMETHODCALLTYPE GetItemText(DWORD id, LPWSTR buffer, int capacity) override;
  HRESULT STDMETHODCALLTYPE GetSummaryStream(IStream** out) override { return MetaSrc_Stream(summary, out); }

  HRESULT STDMETHODCALLTYPE GetLoopInfo(BYTE record[24]) override {
    // S_FALSE is a success code: the caller must test for S_OK before using the record, which is
    // left untouched here.
    if (!loopPresent) return S_FALSE;
    std::memcpy(record, loopInfo, 24);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStretchInfo(DWORD* fields) override {
    if (!stretchPresent) return S_FALSE;
    if (!fields) return E_POINTER;
    std::memcpy(fields, stretchWords, sizeof stretchWords);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStretchRecords(IStream** out) override {
    return stretchPresent ? MetaSrc_Stream(stretchRecords, out) : NoStream(out);
  }

  // The slot numbers here and below are positions in the `slots` table of
  // MetaSource_SetProjectLink; the two must change together.
  HRESULT STDMETHODCALLTYPE GetProjectPath(IStream** out) override { return Link(0, out); }
  HRESULT STDMETHODCALLTYPE GetCommandLine(IStream** out) override { return Link(1, out); }
  HRESULT STDMETHODCALLTYPE GetRenderFormat(IStream** out) override { return Link(2, out); }
  HRESULT STDMETHODCALLTYPE GetTemplateName(IStream** out) override { return Link(3, out); }
  HRESULT STDMETHODCALLTYPE GetTemplateData(IStream** out) override { return Link(4, out); }
  HRESULT STDMETHODCALLTYPE GetTemplateData2(IStream** out) override { return Link(5, out); }
  HRESULT STDMETHODCALLTYPE GetEmbeddedProject(IStream** out) override { return Link(6, out); }
  HRESULT STDMETHODCALLTYPE GetCreatedBy(IStream** out) override { return Link(7, out); }
  HRESULT STDMETHODCALLTYPE GetWindowClass(IStream** out) override { return Link(8, out); }

  // The groove records, one stream per list, each made on first use.
  HRESULT STDMETHODCALLTYPE Reset() override {
    genericIndex = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Next(IStream** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The lists come into being in MetaSource_SetLoopInfo. Before that the enumeration is simply
    // empty.
    if (!generic[0] || genericIndex >= kGenericLists) return S_FALSE;
    const int i = genericIndex++;
    // The stream is kept after its first use, so after a Reset the caller gets the same object
    // again, at whatever position it was left.
    if (!genericStreams[i]) KV_RETURN_IF_FAILED(KvMetaStream_CreateGeneric(generic[i], GenericKind(i), &genericStreams[i]));
    *out = genericStreams[i];
    (*out)->AddRef();
    return S_OK;
  }

  ~CKvMetaSource() {
    ClearLink();
    ClearGeneric();
  }

  static constexpr int kGenericLists = 3;
  // The kind of each list by index. MetaSource_SetLoopInfo fills them in this order: 0 the groove
  // header, 1 its markers, 2 its transients.
  static GUID GenericKind(int i) {
    switch (i) {
      case 0: return KVGUID_META_STRETCHINFO2;
      case 1: return KVGUID_META_BEATMARKERS;
      case 2: return KVGUID_META_DETECTEDBEATS;
      default: return KVGUID_META_UNKNOWN;
    }
  }
  void ClearGeneric() {
    for (int i = 0; i < kGenericLists; ++i) {
      // A stream is released before the list it was made from is destroyed.
      PlatComClear(genericStreams[i]);
      if (generic[i]) KvList_Destroy(generic[i]);
      generic[i] = nullptr;
    }
    genericIndex = 0;
  }

  static HRESULT NoStream(IStream** out) {
    if (out) *out = nullptr;
    return KVERR_NOTFOUND;
  }
  HRESULT Link(int slot, IStream** out) {
    if (!out) return E_POINTER;
    *out = linkStreams[slot];
    if (!*out) return KVERR_NOTFOUND;
    // Handed out where its writing left it: the reader takes the position
    // as the length and reads from the start.
    (*out)->AddRef();
    return S_OK;
  }
  void ClearLink() {
    for (IStream*& s : linkStreams) {
      PlatComClear(s);
    }
    linkPresent = FALSE;
  }

  // Shared with the streams made from them, so a later MetaSource_Init can put in new lists while
  // old streams are still being read.
  std::shared_ptr<const MetaItems> markers, regions, summary;
  BYTE loopInfo[24] = {};
  BOOL loopPresent = FALSE;
  // The first 20 bytes of the stretch info; valid while stretchPresent is set.
  DWORD stretchWords[5] = {};
  BOOL stretchPresent = FALSE;
  std::shared_ptr<const MetaItems> stretchRecords;
  tKVLIST* generic[kGenericLists] = {};  // owned item blocks
  IStream* genericStreams[kGenericLists] = {};
  int genericIndex = 0;
  // One per link part, null where the part is absent. The source owns one reference to each.
  IStream* linkStreams[9] = {};
  BOOL linkPresent = FALSE;
};

namespace {

// The span of time to be written. Start and length both 0 mean no limit.
struct MetaWindow {
  LONGLONG start;
  LONGLONG length;
  bool Takes(LONGLONG at) const {
    // Both ends belong to the window: start 100 and length 50 take 100 to 150.
    return (start == 0 && length == 0) || (at >= start && at <= start + length);
  }
};

LONGLONG MetaSrc_Time(LONGLONG value, BOOL ticksToTime) {
  if (!ticksToTime) return value;
  tKVPROJECT* p = Project_GetCurrent();
  // Ticks are converted with the current project's tempo map. Without a current project the value
  // passes through unchanged.
  return p ? TempoMapTicksToTime(Project_GetTempoMap(p), value) : value;
}

const _kvtarnmarker* MetaSrc_Marker(tKVLIST* list, LONG i) {
  return static_cast<const _kvtarnmarker* const*>(list->items)[i];
}

// Markers and regions share the first 20 bytes: start relative to the
// window, length. A marker item carries the region bit and its text.
void MetaSrc_AddMarkers(tKVLIST* list, const MetaWindow& w, BOOL ticksToTime, bool regions, MetaItems* markerItems,
                        MetaItems* regionItems) {
  for (LONG i = 0; list && i < list->count; ++i) {
    const _kvtarnmarker* m = MetaSrc_Marker(list, i);
    if (!m) continue;
    const LONGLONG start = MetaSrc_Time(m->position, ticksToTime);
    // The end is converted as a position of its own and the length taken as the difference. The
    // tempo may change within a region, so converting its length alone could give another result.
    const LONGLONG end = MetaSrc_Time(m->position + m->length, ticksToTime);
    // A marker needs its start in the window, a region both ends. With a window of 100 to 150, a
    // region from 140 to 160 is dropped, while a marker at 140 stays.
    if (!w.Takes(start) || (regions && !w.Takes(end))) continue;
    const DWORD nameBytes = MetaSrc_TextBytes(m->name);
    // Fixed part of a marker item: its size at 0, start at 4, length at 12, region bit at 20, text
    // bytes at 24. The name follows, so an item named "Intro" has 28 + 12 = 40 bytes.
    std::vector<BYTE> item(28, 0);
    MetaSrc_Put32(item, 0, 28);
    MetaSrc_Put64(item, 4, start - w.start);
    MetaSrc_Put64(item, 12, end - start);
    // Items from the region list get the bit regardless of their own flags; those from the marker
    // list keep what the flag says.
    MetaSrc_Put32(item, 20, regions ? 1u : (m->flags & KVMARKER_REGION));
    MetaSrc_Put32(item, 24, nameBytes);
    MetaSrc_PutText(item, m->name);
    markerItems->push_back(item);
    if (!regions) continue;
    // The region item differs from byte 20 on: it has the name's size there and the comment's size
    // at 24, with no flag.
    std::vector<BYTE> region(28, 0);
    MetaSrc_Put32(region, 0, 28);
    MetaSrc_Put64(region, 4, start - w.start);
    MetaSrc_Put64(region, 12, end - start);
    MetaSrc_Put32(region, 20, nameBytes);
    MetaSrc_Put32(region, 24, MetaSrc_TextBytes(m->comment));
    // Name before comment, in the order of their sizes; a reader finds the comment by skipping the
    // name's bytes.
    MetaSrc_PutText(region, m->name);
    MetaSrc_PutText(region, m->comment);
    regionItems->push_back(region);
  }
}

// A 32-byte stretch record: kind, two 64-bit values and a 32-bit value.
std::vector<BYTE> MetaSrc_StretchRecord(DWORD kind, LONGLONG first, LONGLONG second, DWORD last) {
  // Bytes 4 to 7 and 28 to 31 are not written and stay zero.
  std::vector<BYTE> r(32, 0);
  MetaSrc_Put32(r, 0, kind);
  MetaSrc_Put64(r, 8, first);
  MetaSrc_Put64(r, 16, second);
  MetaSrc_Put32(r, 24, last);
  return r;
}

// A generic record: 28, 100, the kind, the payload's size, the payload.
HRESULT MetaSrc_AddGeneric(tKVLIST* list, const GUID& kind, const BYTE* payload, DWORD size) {
  // The fixed part is 4 + 4 + 16 + 4 = 28 bytes: its size, 100, the GUID and the payload's size. A
  // 20-byte payload makes a record of 48 bytes.
  std::vector<BYTE> b(28 + size, 0);
  MetaSrc_Put32(b, 0, 28);
  MetaSrc_Put32(b, 4, 100);
  std::memcpy(b.data() + 8, &kind, sizeof kind);
  MetaSrc_Put32(b, 24, size);
  std::memcpy(b.data() + 28, payload, size);
  return FAILED(KvList_AllocAndInsertItem(list, b.data(), static_cast<DWORD>(b.size()), -1, nullptr)) ? E_OUTOFMEMORY
                                                                                                       : S_OK;
}

}  // namespace

HRESULT MetaSource_Create(CKvMetaSource** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) CKvMetaSource();
  return *out ? S_OK : E_OUTOFMEMORY;
}

// No reference is added: the pointer is good only while the caller holds the source, and is not
// released separately.
IKvReadMeta* MetaSource_Meta(CKvMetaSource* source) { return source; }

void MetaSource_Release(CKvMetaSource* source) {
  // The class has several interface bases, each with a Release, so the cast picks one.
  if (source) static_cast<IKvReadMeta*>(source)->Release();
}

// Builds three item lists from the project's data and puts them into the source. Null lists are
// allowed and give empty streams, not KVERR_NOTFOUND.
HRESULT MetaSource_Init(CKvMetaSource* source, tKVLIST* markers, tKVLIST* regions, const _summarylisttag* summary,
                        LONGLONG windowStart, LONGLONG windowLength, BOOL ticksToTime) {
  if (!source) return E_INVALIDARG;
  auto markerItems = std::make_shared<MetaItems>();
  auto regionItems = std::make_shared<MetaItems>();
  auto summaryItems = std::make_shared<MetaItems>();
  const MetaWindow w{windowStart, windowLength};
  // This call adds nothing to regionItems, even for a marker with the region bit; the region list
  // alone fills it.
  MetaSrc_AddMarkers(markers, w, ticksToTime, false, markerItems.get(), regionItems.get());
  // The writers read regions from the marker stream (the region bit set)
  // and the region stream carries their comments too.
  MetaSrc_AddMarkers(regions, w, ticksToTime, true, markerItems.get(), regionItems.get());
  for (DWORD i = 0; summary && summary->items && i < summary->count; ++i) {
    const tKVSUMMARYITEM& it = summary->items[i];
    // Entries without text are left out, so asking for their id later gives KVERR_NOTFOUND.
    if (!it.text || !it.text[0]) continue;
    // Summary item: 12, the id at 4, the text's bytes at 8, then the text.
    // MetaSource_GetSummaryText reads this same layout back.
    std::vector<BYTE> item(12, 0);
    MetaSrc_Put32(item, 0, 12);
    MetaSrc_Put32(item, 4, it.id);
    MetaSrc_Put32(item, 8, MetaSrc_TextBytes(it.text));
    MetaSrc_PutText(item, it.text);
    summaryItems->push_back(item);
  }
  source->markers = markerItems;
  source->regions = regionItems;
  source->summary = summaryItems;
  return S_OK;
}

// Stores the loop record and turns the optional stretch and groove data into records. A failure
// part of the way returns at once and keeps what was already stored.
HRESULT MetaSource_SetLoopInfo(CKvMetaSource* source, const BYTE loopInfo[24], const tKVSTRETCHINFO* stretch,
                               const tKVSTRETCHINFO2* groove) {
  if (!source || !loopInfo) return E_INVALIDARG;
  std::memcpy(source->loopInfo, loopInfo, 24);
  source->loopPresent = TRUE;
  const LONG beats = stretch && stretch->beats ? stretch->beats->count : 0;
  const LONG marks = stretch && stretch->markers ? stretch->markers->count : 0;
  // Stretch info without beats or markers is treated as absent, and GetStretchInfo then goes on
  // answering S_FALSE.
  if (beats + marks > 0) {
    auto records = std::make_shared<MetaItems>();
    std::memcpy(source->stretchWords, stretch, sizeof source->stretchWords);
    for (LONG i = 0; i < beats; ++i) {
      // The index is added to the typed pointer, so it steps by whole entries before the entry is
      // viewed as words.
      const DWORD* w = reinterpret_cast<const DWORD*>(static_cast<const tKVLEGACYBEAT*>(stretch->beats->items) + i);
      // Beats are written as kind 2, with the first word sign-extended to 64 bits and the second
      // word as the last value.
      records->push_back(MetaSrc_StretchRecord(2, static_cast<LONG>(w[0]), 0, w[1]));
    }
    for (LONG i = 0; i < marks; ++i) {
      const DWORD* w = reinterpret_cast<const DWORD*>(static_cast<const tKVLEGACYMARKER*>(stretch->markers->items) + i);
      // The position is put together from two words, low word first. Word 5 supplies the record's
      // kind and word 4 its second value, sign-extended.
      const LONGLONG position = static_cast<LONGLONG>(w[0] | (static_cast<ULONGLONG>(w[1]) << 32));
      records->push_back(MetaSrc_StretchRecord(w[5], position, static_cast<LONG>(w[4]), 0));
    }
    source->stretchRecords = records;
    source->stretchPresent = TRUE;
  }
  // Item size 0, because the records differ in length; each is allocated by itself and belongs to
  // the list. A list that already exists is reused.
  for (tKVLIST*& list : source->generic)
    if (!list && FAILED(KvList_CreateExZ(&list, 0, 16, 16, KVLIST_ANYTHREAD | KVLIST_OWNSITEMS, 0, 0, 0)))
      return E_OUTOFMEMORY;
  // The lists stay empty but exist, so Next goes through them instead of ending at once.
  if (!groove) return S_OK;
  BYTE header[20];
  std::memcpy(header, groove, sizeof header);
  KV_RETURN_IF_FAILED(MetaSrc_AddGeneric(source->generic[0], KVGUID_META_STRETCHINFO2, header, sizeof header));
  for (LONG i = 0; groove->markers && i < groove->markers->count; ++i) {
    // The stored point's fourteen words, without the sixth.
    DWORD stored[14];
    StretchPoint_Words(static_cast<const tKVSTRETCHMARKER*>(groove->markers->items) + i, stored);
    // Thirteen of the fourteen words: 13 * 4 = 52 bytes.
    BYTE payload[52];
    // `k` counts stored words and `at` written bytes. Words 0 to 4 fill bytes 0 to 19, word 6
    // follows at 20 and word 13 ends the payload at 48.
    for (int k = 0, at = 0; k < 14; ++k)
      if (k != 5) {
        std::memcpy(payload + at, &stored[k], 4);
        at += 4;
      }
    KV_RETURN_IF_FAILED(MetaSrc_AddGeneric(source->generic[1], KVGUID_META_BEATMARKERS, payload, sizeof payload));
  }
  for (LONG i = 0; groove->transients && i < groove->transients->count; ++i) {
    BYTE payload[12];
    // Takes the first 12 bytes of each transient.
    std::memcpy(payload, static_cast<const tKVTRANSIENT*>(groove->transients->items) + i, sizeof payload);
    KV_RETURN_IF_FAILED(MetaSrc_AddGeneric(source->generic[2], KVGUID_META_DETECTEDBEATS, payload, sizeof payload));
  }
  return S_OK;
}

HRESULT MetaSource_SetProjectLink(CKvMetaSource* source, BOOL present, const _tagKVFIO_linkprojinfo* link) {
  if (!source) return E_INVALIDARG;
  // The old link goes first, so it is also gone when `present` is false or the new link turns out
  // to be invalid.
  source->ClearLink();
  if (!present) return S_OK;
  if (!link || FAILED(ProjectLinkInfo_Validate(link))) return KVERR_PROJECTLINKINVALID;
  // Lists the link's parts in slot order, which is the order Link is called with. The render
  // format is a GUID within the struct, so its address and fixed size stand in for a buffer.
  const struct {
    DWORD flag;
    const void* data;
    DWORD size;
  } slots[9] = {{KVLINK_PROJECTPATH, link->projectPath.data, link->projectPath.size},
                {KVLINK_COMMANDLINE, link->commandLine.data, link->commandLine.size},
                {KVLINK_RENDERFORMAT, &link->renderFormat, sizeof(GUID)},
                {KVLINK_TEMPLATENAME, link->templateName.data, link->templateName.size},
                {KVLINK_TEMPLATEDATA, link->templateData.data, link->templateData.size},
                {KVLINK_TEMPLATEDATA2, link->templateData2.data, link->templateData2.size},
                {KVLINK_EMBEDDED, link->embedded.data, link->embedded.size},
                {KVLINK_CREATEDBY, link->createdBy.data, link->createdBy.size},
                {KVLINK_WINDOWCLASS, link->windowClass.data, link->windowClass.size}};
  for (int i = 0; i < 9; ++i) {
    // A part whose flag is not set keeps a null slot, which Link reports as KVERR_NOTFOUND.
    if (!(link->flags & slots[i].flag)) continue;
    PlatComPtr<IStream> s;
    // TRUE lets the stream free its memory with its last release.
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, s.put());
    // A flagged part without data still gets an empty stream. After the write the position is not
    // moved back: it stands at the part's length, which readers rely on.
    if (SUCCEEDED(hr) && slots[i].data && slots[i].size) hr = s->Write(slots[i].data, slots[i].size, nullptr);
    if (FAILED(hr)) {
      s = nullptr;
      // All or nothing: one failed part also removes the streams made before it.
      source->ClearLink();
      return hr;
    }
    source->linkStreams[i] = s.Detach();
  }
  source->linkPresent = TRUE;
  return S_OK;
}

HRESULT MetaSource_GetSummaryText(CKvMetaSource* source, DWORD id, LPWSTR buffer, int length) {
  if (!source || !buffer || length <= 0) return E_INVALIDARG;
  // Emptied before the search, so the caller has a valid string even when the id is not found.
  buffer[0] = 0;
  if (!source->summary) return KVERR_NOTFOUND;
  for (const auto& item : *source->summary) {
    // Reads back the id that MetaSource_Init stored at byte 4, low byte first. If an id occurs
    // twice, the first item wins.
    const DWORD itemId = item[4] | (item[5] << 8) | (item[6] << 16) | (static_cast<DWORD>(item[7]) << 24);
    if (itemId != id) continue;
    int n = 0;
    // The text starts behind the 12-byte header. One place is kept for the terminator, and longer
    // text is cut without an error: with length 4, "Intro" becomes "Int".
    for (size_t at = 12; at + 1 < item.size() && n < length - 1; at += 2) {
      const WCHAR c = static_cast<WCHAR>(item[at] | (item[at + 1] << 8));
      if (!c) break;
      buffer[n++] = c;
    }
    buffer[n] = 0;
    return S_OK;
  }
  return KVERR_NOTFOUND;
}

HRESULT CKvMetaSource::GetItemText(DWORD id, LPWSTR buffer, int capacity) {
  return MetaSource_GetSummaryText(this, id, buffer, capacity);
}

// Gives the same items as GetKind2Stream, for callers that hold the source itself.
HRESULT MetaSource_GetRegionStream(CKvMetaSource* source, IStream** out) {
  if (!source) return E_INVALIDARG;
  return MetaSrc_Stream(source->regions, out);
}
