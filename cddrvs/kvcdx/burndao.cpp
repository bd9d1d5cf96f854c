// The disc-at-once audio burn object: one whole disc from a TOC built out of
// the project's CD markers and one audio source, and the marker mapping.
#include <cstring>
#include <new>

#include "cddrvs/kvcdx/burnobjects_internal.h"
#include "platform/cd/cdpq.h"
#include "platform/cd/cdtoc.h"
#include "platform/memory.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// The list stores pointers by value, itemSize bytes apart, and memcpy reads one out without
// assuming alignment. The index isn't checked, so the caller keeps it below count; the pointer
// read may be null.
template <class T>
T* BurnDaoItemAt(tKVLIST* list, LONG index) {
  void* p = nullptr;
  memcpy(&p, static_cast<BYTE*>(list->items) + static_cast<size_t>(index) * list->itemSize, sizeof p);
  return static_cast<T*>(p);
}

// 100 ns to 44 100 Hz frames, rounded to the nearest.
INT64 BurnDaoFrames(LONGLONG time) { return static_cast<INT64>(static_cast<double>(time) * 1e-7 * KVCDX_RATE + 0.5); }

// UTF-16 to ANSI for the catalogue and ISRC texts, which are plain digits
// and capitals: anything else becomes '?' rather than a wrong byte.
void BurnDaoToAnsi(const WCHAR* text, CHAR* out, size_t count) {
  // The terminator lands at out[count] when the text is that long or longer, so `out` needs count
  // + 1 characters: 14 for a catalogue number, 13 for an ISRC.
  size_t i = 0;
  for (; i < count && text[i]; ++i) out[i] = text[i] < 0x80 ? static_cast<CHAR>(text[i]) : '?';
  out[i] = 0;
}

// Initialize makes the PQ list, SetMarkers fills it and builds the TOC from it, and SetCatalog
// then edits that TOC. Start hands the TOC and the source to a new worker, which Abort and
// GetStatus forward to.
class CdxBurnAudioDao final : public PlatComObject<IKvCDBurnAudioDAO> {
 public:
  ~CdxBurnAudioDao() override { Cleanup(); }

  HRESULT STDMETHODCALLTYPE Initialize(const tKVCDBURNPARAMS* params) override {
    // Releases what an earlier use left, so one object can be initialized again.
    Cleanup();
    if (!params) return E_POINTER;
    params_ = *params;
    if (FAILED(KvList_CreateExZ(&pq_, sizeof(void*), 0, 0, KVLIST_OWNSITEMS, 0, 0, 0))) return E_OUTOFMEMORY;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetMarkers(HWND owner, tKVLIST* markers, DWORD flags) override {
    // The PQ list exists only after a successful Initialize.
    if (!pq_) return E_UNEXPECTED;
    HRESULT hr = MapMarkers(markers, pq_);
    if (FAILED(hr)) return hr;
    // With no owner window the position check is skipped. Any answer but KVPQ_VALID ends here,
    // with the previous TOC still in place.
    if (owner && pqlist_ValidateFramePositions(owner, params_.recorder, markers, pq_, flags) != KVPQ_VALID)
      return KVERR_CANCELLED;
    cdrtoc_FreeTrackList(&toc_);
    return KvPQList_ItemListToTOC(&toc_, pq_);
  }

  HRESULT STDMETHODCALLTYPE AddSource(IKvCDAudioSource* source) override {
    if (!source) return E_POINTER;
    // Taking the new reference before dropping the old keeps the source alive when the same one is
    // set twice.
    source->AddRef();
    if (source_) source_->Release();
    source_ = source;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetCatalog(const tCDDISCCATALOG* catalog) override {
    if (!catalog) return E_POINTER;
    if (catalog->number[0]) {
      BurnDaoToAnsi(catalog->number, toc_.catalog, 13);
      toc_.catalogFlag = 1;
    } else {
      toc_.catalog[0] = 0;
      toc_.catalogFlag = 0;
    }
    // The shift is relative: a firstTrack of 5 adds 4 to each number, so track 1 becomes 5. Values
    // 0 and 1 change nothing. It needs the track list SetMarkers builds; without one
    // RenumberTracks answers E_INVALIDARG.
    if (catalog->firstTrack >= 2) return RenumberTracks(&toc_, static_cast<LONG>(catalog->firstTrack) - 1);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Start() override {
    tCDBURNREQUEST request{};
    // Only the upper 16 flag bits go on to the worker: 0x00030005 becomes 0x00030000.
    request.flags = params_.flags & ~0xFFFFu;
    request.mode = KVCDX_MODE_AUDIO;
    request.speed = params_.speed;
    request.recorder = params_.recorder;
    request.toc = &toc_;
    request.read = CdxBurn_ReadSource;
    // CdxBurn_ReadSource takes its context as an IKvCDAudioSource, so this must stay the source
    // itself.
    request.readContext = source_;
    request.carried = source_;
    request.extra = params_.extra;
    if (worker_) worker_->Release();
    worker_ = nullptr;
    HRESULT hr = KvCdx_CreateRecorderWorker(&worker_);
    // When starting fails the worker is kept, and GetStatus still asks it.
    return SUCCEEDED(hr) ? CdxBurn_StartWorker(worker_, &request) : hr;
  }

  HRESULT STDMETHODCALLTYPE Abort() override { return worker_ ? worker_->Abort() : S_OK; }
  HRESULT STDMETHODCALLTYPE GetStatus(tCDBURNSTATUS* status) override {
    return worker_ ? worker_->GetStatus(status) : CdxBurn_NoStatus(status);
  }
  HRESULT STDMETHODCALLTYPE MapMarkers(tKVLIST* markers, tKVLIST* pq) override {
    return CKvAudioXDAO_MapMarkerToPQ(markers, pq);
  }

  // The worker goes first, since its request pointed at the source and the TOC released below.
  // Clearing each pointer lets this run repeatedly, as Initialize and the destructor both call it.
  HRESULT STDMETHODCALLTYPE Cleanup() override {
    if (worker_) worker_->Release();
    worker_ = nullptr;
    if (source_) source_->Release();
    source_ = nullptr;
    if (pq_) KvList_Destroy(pq_);
    pq_ = nullptr;
    cdrtoc_FreeTrackList(&toc_);
    memset(&toc_, 0, sizeof toc_);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE RenumberTracks(_toc* toc, LONG delta) override {
    if (!toc) return E_POINTER;
    if (!toc->tracks) return E_INVALIDARG;
    // A negative delta works too: the cast wraps it, and unsigned addition then subtracts.
    for (DWORD i = 0; i < cdrtoc_GetTrackCount(toc); ++i) toc->tracks[i].number += static_cast<DWORD>(delta);
    toc->firstTrack += static_cast<DWORD>(delta);
    toc->lastTrack += static_cast<DWORD>(delta);
    return S_OK;
  }

 private:
  tKVCDBURNPARAMS params_{};
  IKvCDAudioSource* source_ = nullptr;
  tKVLIST* pq_ = nullptr;
  _toc toc_{};
  CdRecorderWorker* worker_ = nullptr;
};

}  // namespace

extern "C" HRESULT CKvAudioXDAO_MapMarkerToPQ(tKVLIST* markers, tKVLIST* pq) {
  if (!markers || !pq) return S_OK;
  // Numbers count up from 2 and start over after a marker without CD data: track, track, no data,
  // track gives 2, 3, none, 2. A null entry is skipped without restarting the count.
  DWORD next = 2;
  for (LONG i = 0; i < markers->count; ++i) {
    const tCDTRACKRECORD* marker = BurnDaoItemAt<tCDTRACKRECORD>(markers, i);
    if (!marker) continue;
    LONG at = KvPQList_AutoAdjustForAdd(pq, u"Some Name", BurnDaoFrames(marker->start), BurnDaoFrames(marker->length), 0);
    // Items added before the failure stay in the list.
    if (at < 0) return E_OUTOFMEMORY;
    tKVPQITEM* item = BurnDaoItemAt<tKVPQITEM>(pq, at);
    const tCDMARKERCD* cd = marker->cd;
    if (!cd) {
      next = 2;
      continue;
    }
    if (cd->flags & KVCDMARK_TRACK) {
      item->kind = KVPQ_TRACK;
      item->number = next++;
    }
    if (cd->flags & KVCDMARK_PREEMPHASIS) item->flags |= KVPQF_PREEMPHASIS;
    if (cd->flags & KVCDMARK_COPYPERMITTED) item->flags |= KVPQF_COPYPERMITTED;
    if (cd->isrc[0]) {
      BurnDaoToAnsi(cd->isrc, item->isrc, 12);
      item->flags |= KVPQF_ISRC;
    }
  }
  return S_OK;
}

extern "C" HRESULT KvCDGetIKvCDBurnAudioDAO(IKvCDBurnAudioDAO** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // QueryInterface takes the caller's reference and Release drops the creating one, so a failed
  // query also frees the object.
  auto* object = new (std::nothrow) CdxBurnAudioDao;
  if (!object) return E_OUTOFMEMORY;
  HRESULT hr = object->QueryInterface(IID_IKvCDBurnAudioDAO, reinterpret_cast<void**>(out));
  object->Release();
  return hr;
}
