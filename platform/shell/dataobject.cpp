// The data object of Plat_CreateDataObject: formats held as global memory
// blocks, handed out as copies.
#include <cstring>
#include <new>
#include <vector>

#include "platform/memory.h"
#include "platform/shell/dragdrop.h"

namespace {

// Returns a new block that the caller owns, or null when the source cannot be locked or the
// allocation fails.
HGLOBAL CopyBlock(HGLOBAL from) {
  const SIZE_T size = GlobalSize(from);
  const void* src = GlobalLock(from);
  if (!src) return nullptr;
  // An empty source still gets a block of one byte; the copy below then moves zero bytes.
  HGLOBAL to = GlobalAlloc(GMEM_MOVEABLE, size ? size : 1);
  if (to) {
    if (void* dst = GlobalLock(to)) {
      std::memcpy(dst, src, size);
      GlobalUnlock(to);
    }
  }
  GlobalUnlock(from);
  return to;
}

// Walks its own copy of the format list, so a later SetData on the data object does not disturb
// it. The position stays between 0 and the size of the list.
class FormatEnum final : public PlatComObject<IEnumFORMATETC> {
 public:
  explicit FormatEnum(std::vector<FORMATETC> formats, size_t at = 0) : formats_(std::move(formats)), at_(at) {}
  HRESULT STDMETHODCALLTYPE Next(ULONG count, FORMATETC* out, ULONG* fetched) override {
    if (!out) return E_POINTER;
    ULONG n = 0;
    while (n < count && at_ < formats_.size()) out[n++] = formats_[at_++];
    if (fetched) *fetched = n;
    // S_FALSE marks a short answer: with three formats left, asking for five delivers three.
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    // With three formats and the position at 1, skipping 2 lands on the end and succeeds; skipping
    // 3 would reach 4, so it is pulled back to 3 and reports S_FALSE.
    at_ += count;
    if (at_ <= formats_.size()) return S_OK;
    at_ = formats_.size();
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumFORMATETC** out) override {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) FormatEnum(formats_, at_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::vector<FORMATETC> formats_;
  size_t at_;
};

// Owns one memory block for each pair of clipboard format and aspect; SetData keeps the pairs
// unique.
class DataObject final : public PlatComObject<IDataObject> {
 public:
  ~DataObject() override {
    for (Entry& e : entries_) GlobalFree(e.block);
  }
  // Hands out a fresh copy whose medium has no pUnkForRelease, so the receiver frees it with
  // ReleaseStgMedium and the stored block is untouched.
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (!format || !medium) return E_INVALIDARG;
    const Entry* e = Find(format);
    if (!e) return DV_E_FORMATETC;
    if (!(format->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
    HGLOBAL copy = CopyBlock(e->block);
    if (!copy) return E_OUTOFMEMORY;
    *medium = STGMEDIUM{};
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = copy;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  // Makes the same tests in the same order as GetData, without the cost of a copy.
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    if (!format) return E_INVALIDARG;
    if (!Find(format)) return DV_E_FORMATETC;
    return (format->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_TYMED;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    if (out) out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override {
    if (!format || !medium) return E_INVALIDARG;
    if (medium->tymed != TYMED_HGLOBAL || !medium->hGlobal) return DV_E_TYMED;
    // With release set, the object takes over the caller's block itself, and the caller must not
    // free it after success. Otherwise it stores a copy. The error returns come before ownership
    // moves, so on failure the block is still the caller's.
    HGLOBAL block = release ? medium->hGlobal : CopyBlock(medium->hGlobal);
    if (!block) return E_OUTOFMEMORY;
    FORMATETC kept = *format;
    // The device pointer belongs to the caller and may not outlive this call, so it is not kept.
    kept.ptd = nullptr;
    kept.tymed = TYMED_HGLOBAL;
    for (Entry& e : entries_) {
      if (e.format.cfFormat == kept.cfFormat && e.format.dwAspect == kept.dwAspect) {
        // Setting the same format and aspect again replaces the data, and the old block has to be
        // freed here.
        GlobalFree(e.block);
        e.block = block;
        return S_OK;
      }
    }
    entries_.push_back(Entry{kept, block});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
    if (!out) return E_POINTER;
    if (direction != DATADIR_GET) return E_NOTIMPL;
    std::vector<FORMATETC> formats;
    for (const Entry& e : entries_) formats.push_back(e.format);
    *out = new (std::nothrow) FormatEnum(std::move(formats));
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  struct Entry {
    FORMATETC format;
    HGLOBAL block;
  };
  // An aspect of 0 in the request accepts whichever aspect was stored first for that format.
  const Entry* Find(const FORMATETC* format) const {
    for (const Entry& e : entries_)
      if (e.format.cfFormat == format->cfFormat && (format->dwAspect == 0 || e.format.dwAspect == format->dwAspect))
        return &e;
    return nullptr;
  }
  std::vector<Entry> entries_;
};

}  // namespace

extern "C" HRESULT Plat_CreateDataObject(IDataObject** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) DataObject;
  return *out ? S_OK : E_OUTOFMEMORY;
}
