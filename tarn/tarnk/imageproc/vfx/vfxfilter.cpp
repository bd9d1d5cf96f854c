// The filter record, its list and cookies, and the filter stream: a 52-byte
// header, the plug-in's own persisted state and the keyframe records.
#include "tarnk/imageproc/vfx/vfxfilter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/com/persist.h"
#include "platform/com/taskmem.h"
#include "platform/com/unknown.h"
#include "platform/memory.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/imageproc/vfx/vfxinterfaces.h"
#include "tarnk/imageproc/vfx/vfxregistry.h"

namespace {

// Keeps filter records, each owning a live plug-in, its optional parameter interface, its property
// page and its keyframes, and moves them to and from a stream. Persist writes one record as
// header, plug-in state and keyframes; Create reads them in the same order, but must make the
// plug-in before it can apply the state. Sections the plug-in cannot take are stepped over by
// their stored lengths, which keeps the stream in step for the next filter. Records in a list are
// freed through FreeRecord, which empties them with KvVideoFilterCache_UnInit first.
constexpr DWORD kSurfaceKind = 11;

// A stream may report success after writing fewer bytes than asked, so a short write is turned
// into an error here.
HRESULT WriteAll(IStream* stream, const void* data, ULONG bytes) {
  ULONG written = 0;
  const HRESULT hr = stream->Write(data, bytes, &written);
  if (FAILED(hr)) return hr;
  return written == bytes ? S_OK : STG_E_MEDIUMFULL;
}

// Exactly `bytes`, or the read's failure, or KVERR_FILEREAD when short.
HRESULT ReadAll(IStream* stream, void* data, ULONG bytes) {
  ULONG read = 0;
  const HRESULT hr = stream->Read(data, bytes, &read);
  if (FAILED(hr)) return hr;
  return read == bytes ? S_OK : KVERR_FILEREAD;
}

// Bytes left between the stream's position and its end.
uint64_t Remaining(IStream* stream) {
  LARGE_INTEGER zero{};
  ULARGE_INTEGER position{};
  STATSTG stat{};
  // A stream that cannot tell its position or size counts as having nothing left, which makes the
  // callers refuse any nonzero length.
  if (FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &position)) || FAILED(stream->Stat(&stat, STATFLAG_NONAME))) {
    return 0;
  }
  return stat.cbSize.QuadPart > position.QuadPart ? stat.cbSize.QuadPart - position.QuadPart : 0;
}

HRESULT SkipForward(IStream* stream, uint64_t bytes) {
  // Seeking past the end of a stream can succeed, so without this test a truncated record would
  // look skipped.
  if (bytes > Remaining(stream)) return KVERR_FILEREAD;
  LARGE_INTEGER move;
  move.QuadPart = LONGLONG(bytes);
  return stream->Seek(move, STREAM_SEEK_CUR, nullptr);
}

// A record's header: its length (between 4 and the full length) and the rest.
HRESULT ReadHeader(IStream* stream, BYTE* full, ULONG fullLength) {
  // Zeroing first gives fields missing from a shorter header the value 0. The stored length counts
  // its own four bytes: a filter header of length 44 has 40 more bytes read, leaving flags (44)
  // and mode (48) at 0, and Init then turns mode 0 into 1.
  std::memset(full, 0, fullLength);
  HRESULT hr = ReadAll(stream, full, 4);
  if (FAILED(hr)) return hr == KVERR_FILEREAD ? hr : KVERR_FILEREAD;
  const DWORD length = kvmedia::Le32(full);
  if (length < 4 || length > fullLength) return KVERR_FILEREAD;
  hr = ReadAll(stream, full + 4, length - 4);
  return FAILED(hr) ? KVERR_FILEREAD : S_OK;
}

struct KeyframeHeader {
  int64_t time;
  DWORD curve, reservedWord, flags, length;
};

HRESULT ReadKeyframeHeader(IStream* stream, KeyframeHeader* h) {
  BYTE raw[KVVFX_KEYFRAME_HEADER];
  const HRESULT hr = ReadHeader(stream, raw, sizeof raw);
  if (FAILED(hr)) return hr;
  *h = {int64_t(kvmedia::Le64(raw + 4)), kvmedia::Le32(raw + 12), kvmedia::Le32(raw + 16), kvmedia::Le32(raw + 20), kvmedia::Le32(raw + 24)};
  return S_OK;
}

// Steps over count keyframe records.
HRESULT SkipKeyframes(IStream* stream, DWORD count) {
  HRESULT hr = S_OK;
  for (DWORD i = 0; i < count; ++i) {
    KeyframeHeader h;
    hr = ReadKeyframeHeader(stream, &h);
    if (FAILED(hr)) return KVERR_FILEREAD;
    hr = SkipForward(stream, h.length);
  }
  return hr;
}

// A movable block of zero bytes cannot be locked, so an empty keyframe still gets one byte. The
// block stays locked for its whole life because just the pointer is kept.
BYTE* AllocBlock(DWORD bytes) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes ? bytes : 1);
  if (!h) return nullptr;
  BYTE* p = static_cast<BYTE*>(GlobalLock(h));
  if (!p) GlobalFree(h);
  return p;
}

void FreeBlock(BYTE* p) {
  if (!p) return;
  // The handle was not stored, so it is recovered from the locked pointer.
  HGLOBAL h = GlobalHandle(p);
  GlobalUnlock(h);
  GlobalFree(h);
}

// Follows chains: with A to B and B to C in the table, the first scan gives B, the second C, and
// the third finds nothing and stops. The scan limit ends loops such as A to B and B to A.
CLSID Translate(CLSID clsid, const tKVGUIDTRANSLATIONTABLE* table, int count) {
  if (!table) return clsid;
  for (int scan = 0; scan < KVVFX_TRANSLATION_SCANS; ++scan) {
    bool found = false;
    for (int i = 0; i < count && !found; ++i) {
      if (table[i].from == clsid) {
        clsid = table[i].to;
        found = true;
      }
    }
    if (!found) break;
  }
  return clsid;
}

DWORD FlagsFromInfo(DWORD callerFlags, DWORD w, DWORD kind) {
  // Bits 1 to 5 are recomputed from the plug-in's word and the caller's other bits are kept. Bits
  // 6 and 7 of w work inverted, setting a flag when clear: w = 0x240 with kind 11 gives 0x8 | 0x20
  // = 0x28, while w = 0 gives 0x2 | 0x8 = 0xA.
  DWORD flags = callerFlags & ~0x3Eu;
  if (!(w & (1u << 6))) flags |= 0x2;
  if ((w & 1u) || kind != kSurfaceKind) flags |= 0x4;
  if (!(w & (1u << 7))) flags |= 0x8;
  if (w & (1u << 8)) flags |= 0x10;
  if (w & (1u << 9)) flags |= KVVFX_FLAG_TIMELESS;
  return flags;
}

// The record itself goes back to the C heap, so records put in a cache list must come from malloc
// or calloc.
void FreeRecord(tKVVIDEOFILTERCACHE* record) {
  KvVideoFilterCache_UnInit(record);
  std::free(record);
}

}  // namespace

void KvVideoKeyframe_DestroyList(tKVLIST* keyframes) {
  if (!keyframes) return;
  auto* items = static_cast<tKVVIDEOKEYFRAME*>(keyframes->items);
  // The blocks are reachable only through the items, so they go before the list does.
  for (LONG i = 0; i < keyframes->count; ++i) FreeBlock(items[i].data);
  KvList_Destroy(keyframes);
}

HRESULT KvVideoFilterCache_Init(tKVVIDEOFILTERCACHE* record, const CLSID* clsid, DWORD kind, IUnknown* factory,
                                DWORD flags, DWORD mode) {
  if (!record || !clsid) return E_POINTER;
  // Old contents are overwritten without being released, so a record in use needs UnInit first.
  // After a failed creation the record holds no references.
  std::memset(static_cast<void*>(record), 0, sizeof(*record));
  record->flags = flags;
  IUnknown* made = nullptr;
  HRESULT hr = KvVideoPlugin_CreateTransform(&made, factory, clsid);
  if (FAILED(hr)) return hr;
  if (!made) return E_FAIL;
  record->transform = static_cast<IDXTransform*>(made);
  record->clsid = *clsid;
  record->kind = kind;
  void* params = nullptr;
  // Keyframes depend on this interface; a plug-in without it leaves params null, and Create then
  // skips its keyframes.
  if (SUCCEEDED(record->transform->QueryInterface(IID_IKvVideoEffectParams, &params))) {
    record->params = static_cast<IKvVideoEffectParams*>(params);
  }
  record->reservedInterface = nullptr;
  record->mode = mode == 0 ? 1 : mode;
  PlatComPtr<IKvVideoEffectInfo> info;
  if (SUCCEEDED(record->transform->QueryInterface(IID_PPV_ARGS(info.put())))) {
    DWORD words[8] = {};
    // A GetInfo failure becomes the result although the transform is already held, so the caller
    // still has to UnInit the record, as Create does through FreeRecord.
    hr = info->GetInfo(words, sizeof words);
    record->flags = FlagsFromInfo(flags, words[6], kind);
    return hr;
  }
  // Without an information record the caller's flags are kept and just these two are added: 0x20
  // becomes 0x26.
  record->flags |= 0x2 | 0x4;
  return hr;
}

HRESULT KvVideoFilterCache_UnInit(tKVVIDEOFILTERCACHE* record) {
  if (!record) return S_OK;
  // The view goes first because its pageObject borrows the transform without a reference of its
  // own.
  KvVideoFilterCache_UnInitView(record);
  PlatComClear(record->reservedInterface);
  PlatComClear(record->params);
  PlatComClear(record->transform);
  KvVideoKeyframe_DestroyList(record->keyframes);
  std::memset(static_cast<void*>(record), 0, sizeof(*record));
  return S_OK;
}

HRESULT KvVideoPlugin_CreateCacheList(tKVLIST** out) {
  if (!out) return E_INVALIDARG;
  // Items are plain record pointers; the records are freed by the two destroy functions below.
  return KvList_CreateExZ(out, sizeof(void*), 0, 0, KVLIST_ANYTHREAD, 0, 0, 0);
}

void KvVideoPlugin_DestroyCacheList(tKVLIST* list) {
  if (!list) return;
  auto** items = static_cast<tKVVIDEOFILTERCACHE**>(list->items);
  for (LONG i = 0; i < list->count; ++i) {
    if (items[i]) FreeRecord(items[i]);
    items[i] = nullptr;
  }
  KvList_Destroy(list);
}

HRESULT KvVideoPlugin_DestroyCacheElem(tKVLIST* list, const CLSID* clsid) {
  if (!list || !clsid) return S_FALSE;
  auto** items = static_cast<tKVVIDEOFILTERCACHE**>(list->items);
  // Only the first record of the class is removed; a second one with the same class stays until
  // another call.
  for (LONG i = 0; i < list->count; ++i) {
    if (items[i] && items[i]->clsid == *clsid) {
      FreeRecord(items[i]);
      KvList_DeleteList(list, i, 1, FALSE);
      return S_OK;
    }
  }
  return S_FALSE;
}

LONG KvVideoFilterCache_CreateNewCookie(tKVLIST* list) {
  // Null and empty lists give 17; cookies 17 and 20 give 21. Gaps are not filled, but once the
  // record with the largest cookie is gone its number is given out again.
  LONG largest = KVVFX_FIRST_COOKIE - 1;
  if (list) {
    auto** items = static_cast<tKVVIDEOFILTERCACHE**>(list->items);
    for (LONG i = 0; i < list->count; ++i) {
      if (items[i]) largest = std::max(largest, items[i]->cookie);
    }
  }
  return largest + 1;
}

HRESULT KvVideoKeyframe_Persist(IStream* stream, tKVLIST* keyframes, LONG first, LONG count) {
  if (!stream) return E_POINTER;
  HRESULT hr = S_OK;
  if (!keyframes) return hr;
  const auto* items = static_cast<const tKVVIDEOKEYFRAME*>(keyframes->items);
  // A range reaching past the end is cut short: with five keyframes, first 3 and count 10 write
  // items 3 and 4.
  for (LONG i = first; i < first + count && i < keyframes->count; ++i) {
    const tKVVIDEOKEYFRAME& k = items[i];
    BYTE header[KVVFX_KEYFRAME_HEADER];
    kvmedia::PutLe32(header, KVVFX_KEYFRAME_HEADER);
    kvmedia::PutLe64(header + 4, uint64_t(k.time));
    kvmedia::PutLe32(header + 12, k.curve);
    kvmedia::PutLe32(header + 16, k.reservedWord);
    kvmedia::PutLe32(header + 20, k.flags & ~KVVFX_KEYFRAME_TRANSIENT);
    kvmedia::PutLe32(header + 24, k.length);
    hr = WriteAll(stream, header, sizeof header);
    if (FAILED(hr)) return hr;
    if (k.length) hr = WriteAll(stream, k.data, k.length);
  }
  return hr;
}

// Records are appended in stream order without sorting, so the ascending times rest on how they
// were written. After a failure the keyframes already loaded stay in the list for the caller to
// free.
HRESULT KvVideoKeyframe_Load(tKVLIST* keyframes, IStream* stream, LONG count) {
  if (count < 1) return S_OK;
  if (!keyframes || !stream) return E_POINTER;
  for (LONG i = 0; i < count; ++i) {
    KeyframeHeader h;
    HRESULT hr = ReadKeyframeHeader(stream, &h);
    if (FAILED(hr)) return hr;
    // A length the stream cannot hold is refused before anything is allocated.
    if (h.length > Remaining(stream)) return KVERR_FILEREAD;
    BYTE* data = AllocBlock(h.length);
    if (!data) return E_OUTOFMEMORY;
    hr = ReadAll(stream, data, h.length);
    if (FAILED(hr)) {
      FreeBlock(data);
      return hr;
    }
    tKVVIDEOKEYFRAME item{};
    item.time = h.time;
    item.curve = h.curve;
    item.reservedWord = h.reservedWord;
    item.flags = h.flags;
    item.length = h.length;
    item.data = data;
    // From a successful insert on, the list's item owns the block; until then each failure path
    // frees it here.
    hr = KvList_InsertList(keyframes, -1, &item, 1);
    if (FAILED(hr)) {
      FreeBlock(data);
      return hr;
    }
  }
  return S_OK;
}

HRESULT tKVVIDEOFILTERCACHE::Persist(IStream* stream, int) {
  if (!stream) return E_POINTER;
  BYTE* state = nullptr;
  ULONG stateLength = 0;
  PlatComPtr<IPersistStreamInit> persist;
  if (transform && SUCCEEDED(transform->QueryInterface(IID_PPV_ARGS(persist.put())))) {
    PlatComPtr<IStream> saved;
    // The state is saved to memory first because its length precedes it in the header. If the
    // plug-in fails to save, the length stays 0 and the filter is still written, without state.
    if (SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, saved.put())) && SUCCEEDED(persist->Save(saved.get(), TRUE))) {
      STATSTG stat{};
      if (SUCCEEDED(saved->Stat(&stat, STATFLAG_NONAME))) stateLength = ULONG(stat.cbSize.QuadPart);
      if (stateLength > 0) {
        state = AllocBlock(stateLength);
        if (!state) return E_OUTOFMEMORY;
        LARGE_INTEGER zero{};
        // Saving left the position at the end of the data, so the stream is rewound before
        // reading.
        saved->Seek(zero, STREAM_SEEK_SET, nullptr);
        ULONG got = 0;
        saved->Read(state, stateLength, &got);
      }
    }
  }
  const DWORD keyframeCount = keyframes ? DWORD(keyframes->count) : 0;
  // Create reads these fields by the same offsets, so both must change together. A filter with 100
  // bytes of state and two keyframes of 40 bytes takes 52 + 100 + 2 * (28 + 40) = 288 bytes.
  BYTE header[KVVFX_FILTER_HEADER];
  kvmedia::PutLe32(header, KVVFX_FILTER_HEADER);
  KvVfx_PutGuid(header + 4, clsid);
  kvmedia::PutLe32(header + 20, stateLength);
  kvmedia::PutLe32(header + 24, keyframeCount);
  kvmedia::PutLe32(header + 28, reservedWord);
  kvmedia::PutLe64(header + 32, uint64_t(currentTime));
  kvmedia::PutLe32(header + 40, kind);
  kvmedia::PutLe32(header + 44, flags);
  kvmedia::PutLe32(header + 48, mode);
  HRESULT hr = WriteAll(stream, header, sizeof header);
  if (SUCCEEDED(hr) && stateLength > 0) hr = WriteAll(stream, state, stateLength);
  FreeBlock(state);
  if (FAILED(hr)) return hr;
  return KvVideoKeyframe_Persist(stream, keyframes, 0, LONG(keyframeCount));
}

HRESULT tKVVIDEOFILTERCACHE::Create(IStream* stream, int, tKVLIST** list, const tKVGUIDTRANSLATIONTABLE* table,
                                    int tableCount, CLSID* clsid) {
  if (clsid) *clsid = CLSID{};
  if (!stream || !list) return E_POINTER;
  BYTE header[KVVFX_FILTER_HEADER];
  HRESULT hr = ReadHeader(stream, header, sizeof header);
  if (FAILED(hr)) return hr;
  const DWORD stateLength = kvmedia::Le32(header + 20), keyframeCount = kvmedia::Le32(header + 24);
  // Checked before a list or plug-in is made, so a corrupt length costs no allocation.
  if (stateLength > Remaining(stream)) return KVERR_FILEREAD;
  // A list made here remains the caller's even if reading the filter fails later.
  if (!*list) {
    hr = KvVideoPlugin_CreateCacheList(list);
    if (FAILED(hr)) return hr;
  }
  auto* record = static_cast<tKVVIDEOFILTERCACHE*>(std::calloc(1, sizeof(tKVVIDEOFILTERCACHE)));
  if (!record) return E_OUTOFMEMORY;
  const CLSID translated = Translate(KvVfx_GetGuid(header + 4), table, tableCount);
  // Set before creation is tried, so the caller learns which class was wanted even when the
  // plug-in is missing.
  if (clsid) *clsid = translated;

  hr = KvVideoFilterCache_Init(record, &translated, kvmedia::Le32(header + 40), nullptr, kvmedia::Le32(header + 44),
                               kvmedia::Le32(header + 48));
  if (FAILED(hr)) {
    // Not installed: step over this filter so the caller can read the next.
    FreeRecord(record);
    HRESULT skipped = stateLength ? SkipForward(stream, stateLength) : S_OK;
    if (SUCCEEDED(skipped)) skipped = SkipKeyframes(stream, keyframeCount);
    // A failed skip replaces the creation error, because the stream then no longer stands at the
    // next filter.
    return FAILED(skipped) ? skipped : hr;
  }
  // Init can succeed with a code other than S_OK, passed on from GetInfo.
  hr = S_OK;
  if (stateLength > 0) {
    PlatComPtr<IPersistStreamInit> persist;
    if (SUCCEEDED(record->transform->QueryInterface(IID_PPV_ARGS(persist.put())))) {
      BYTE* state = AllocBlock(stateLength);
      hr = state ? ReadAll(stream, state, stateLength) : E_OUTOFMEMORY;
      // The plug-in loads from a private copy holding just its own bytes. However much or little
      // it reads, the outer stream stands exactly at the first keyframe.
      PlatComPtr<IStream> copy;
      if (SUCCEEDED(hr)) hr = CreateStreamOnHGlobal(nullptr, TRUE, copy.put());
      if (SUCCEEDED(hr)) hr = WriteAll(copy.get(), state, stateLength);
      FreeBlock(state);
      if (SUCCEEDED(hr)) {
        LARGE_INTEGER zero{};
        copy->Seek(zero, STREAM_SEEK_SET, nullptr);
        persist->Load(copy.get());  // a refused state leaves the plug-in's own
      }
    } else {
      hr = SkipForward(stream, stateLength);
    }
  }
  if (SUCCEEDED(hr)) {
    if (record->params) {
      // The list is made even for a count of 0, so a loaded record with params has one.
      if (!record->keyframes) {
        hr = KvList_CreateExZ(&record->keyframes, sizeof(tKVVIDEOKEYFRAME), 0, 0, KVLIST_INPLACE | KVLIST_ANYTHREAD,
                              0, 0, 0);
      }
      if (SUCCEEDED(hr)) hr = KvVideoKeyframe_Load(record->keyframes, stream, LONG(keyframeCount));
    } else {
      hr = SkipKeyframes(stream, keyframeCount);
    }
  }
  if (SUCCEEDED(hr)) {
    // Cookies are not stored in the stream; the new one is unique within this list. It is taken
    // before the insert, and if that fails the record belongs to no list and is freed below.
    record->cookie = KvVideoFilterCache_CreateNewCookie(*list);
    hr = KvList_InsertPtr(*list, -1, record);
  }
  if (FAILED(hr)) {
    FreeRecord(record);
    return hr;
  }
  return S_OK;
}
