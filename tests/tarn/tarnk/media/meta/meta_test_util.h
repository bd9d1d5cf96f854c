// A fake reader metadata object for the metadata writer tests: streams of
// items built in memory and handed out through an enumerator and the older
// slots.
#pragma once

#include <string>
#include <vector>

#include "platform/com/unknown.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/media/meta/metainterfaces.h"
#include "tarnk/media/meta/metastream.h"
#include "tests/tarn/tarnk/media/media_test_util.h"

namespace mediatest {

// One stream's items, kept alive for the streams made over them.
class ItemList {
 public:
  explicit ItemList(const GUID& kind) : kind_(kind) {
    KvList_CreateExZ(&list_, sizeof(void*), -1, -1, KVLIST_OWNSITEMS, 0, 0, 0);
  }
  ~ItemList() { KvList_Destroy(list_); }
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;
  // Puts a 28-byte header before the data: two numbers, the kind's GUID and the data size, 4 + 4 +
  // 16 + 4. The first number is that header length.
  void Add(const std::string& data) {
    std::string item;
    Le32(item, 28);
    Le32(item, 100);
    item += GuidBytes(kind_);
    Le32(item, static_cast<uint32_t>(data.size()));
    item += data;
    KvList_AllocAndInsertItem(list_, item.data(), static_cast<DWORD>(item.size()), -1, nullptr);
  }
  IStream* Stream() const {
    IStream* s = nullptr;
    KvMetaStream_CreateGeneric(list_, kind_, &s);
    return s;
  }
  tKVLIST* list() const { return list_; }

 private:
  GUID kind_;
  tKVLIST* list_ = nullptr;
};

// An in-memory stream holding the given bytes.
inline IStream* BytesStream(const std::string& bytes) {
  IStream* s = nullptr;
  // TRUE ties the memory to the stream, so the last Release frees both.
  CreateStreamOnHGlobal(nullptr, TRUE, &s);
  s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  // Writing leaves the position at the end; without the seek a reader would get no bytes.
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  return s;
}

// Tests fill lists to serve the enumerator, or the old byte strings to serve the older slots. It
// is made with new and freed by its last Release.
class FakeMeta : public PlatComObject<IKvReadMeta, IKvEnumMetaStream> {
 public:
  // Borrowed pointers: each ItemList must live as long as Next may be called.
  std::vector<const ItemList*> lists;
  std::string oldMarkers, oldSummary;  // older-layout bytes, or empty

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // The enumerator is answered here, with the reference COM requires; other interfaces are left
    // to the base class.
    if (iid == IID_IKvEnumMetaStream) {
      *out = static_cast<IKvEnumMetaStream*>(this);
      AddRef();
      return S_OK;
    }
    return PlatComObject::QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE GetMarkersStream(IStream** out) override { return Slot(oldMarkers, out); }
  HRESULT STDMETHODCALLTYPE GetKind2Stream(IStream** out) override {
    *out = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reserved5(IStream** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetItemText(DWORD, LPWSTR buffer, int capacity) override {
    // The buffer is terminated even though the call fails, so a caller that ignores the result
    // sees an empty text.
    if (buffer && capacity > 0) buffer[0] = 0;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetSummaryStream(IStream** out) override { return Slot(oldSummary, out); }
  // Without this, a second pass over a finished enumeration would find no streams.
  HRESULT STDMETHODCALLTYPE Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Next(IStream** out) override {
    // S_FALSE marks the end and leaves out untouched.
    if (next_ >= lists.size()) return S_FALSE;
    *out = lists[next_++]->Stream();
    return S_OK;
  }

 private:
  // An empty string means the slot has nothing, which is reported as success with a null stream.
  HRESULT Slot(const std::string& bytes, IStream** out) {
    *out = bytes.empty() ? nullptr : BytesStream(bytes);
    return S_OK;
  }
  size_t next_ = 0;
};

// 28 fixed bytes, then the name in UTF-16. The name size includes the terminator, so "ab" gives 6,
// while an empty name gives 0 and no terminator. Tests pass a length of -1 for a marker that is
// not a region.
inline std::string MarkerItem(uint32_t cueId, int64_t position, int64_t length, const std::u16string& name) {
  std::string s;
  Le32(s, 0);
  Le32(s, cueId);
  Le64(s, static_cast<uint64_t>(position));
  Le64(s, static_cast<uint64_t>(length));
  const uint32_t bytes = name.empty() ? 0 : static_cast<uint32_t>((name.size() + 1) * 2);
  Le32(s, bytes);
  for (char16_t c : name) Le16(s, c);
  if (bytes) Le16(s, 0);
  return s;
}

// 36 bytes of fixed fields, then 32 for each loop. Loops are given as start and length, not start
// and end, and are numbered from 0.
inline std::string SamplerItem(uint32_t unityNote, const std::vector<std::pair<int64_t, int64_t>>& loops) {
  std::string s;
  for (uint32_t v : {0u, 0u, 22675u, unityNote, 0u, 0u, 0u}) Le32(s, v);
  Le32(s, static_cast<uint32_t>(loops.size()));
  Le32(s, 0);
  uint32_t id = 0;
  for (const auto& [start, length] : loops) {
    Le32(s, id++);
    Le32(s, 0);
    Le64(s, static_cast<uint64_t>(start));
    Le64(s, static_cast<uint64_t>(length));
    Le32(s, 0);
    Le32(s, 0);
  }
  return s;
}

}  // namespace mediatest
