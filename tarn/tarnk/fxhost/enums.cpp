/*
 * Supplies COM enumerators over one item or none. SingleItemEnum holds the position and the
 * stepping, while the derived classes say through Count whether there is an item and through Hand
 * produce what the caller receives. The two creation functions build an enumerator and return it
 * as the caller's reference.
 */
#include "tarnk/fxhost/enums.h"

#include <atomic>
#include <new>

#include "tarnk/fxhost/mediatype.h"

namespace {

// One item at most; the index moves over it as the documented enumerators
// move over their arrays.
template <class Interface, class Item>
class SingleItemEnum : public PlatComObject<Interface> {
 public:
  // S_OK means that at least one item was handed out, not that count were: Next(3) on a fresh
  // enumerator with one item returns S_OK with fetched at 1, and the next call returns S_FALSE
  // with 0.
  HRESULT STDMETHODCALLTYPE Next(ULONG count, Item** items, ULONG* fetched) override {
    if (!items) return E_POINTER;
    ULONG got = 0;
    while (got < count && index_ < Count()) {
      Item* handed = Hand();
      // The index stays put when no item could be produced, so a later call tries the same one
      // again.
      if (!handed) break;
      items[got++] = handed;
      ++index_;
    }
    if (fetched) *fetched = got;
    return got > 0 ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    if (index_ + count >= Count()) return S_FALSE;
    index_ += count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    index_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(Interface** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

 protected:
  ~SingleItemEnum() override = default;
  virtual ULONG Count() const = 0;
  virtual Item* Hand() = 0;

 private:
  ULONG index_ = 0;
};

class MediaTypeEnum final : public SingleItemEnum<IEnumMediaTypes, AM_MEDIA_TYPE> {
 public:
  // Takes ownership of type, which the destructor deletes.
  explicit MediaTypeEnum(AM_MEDIA_TYPE* type) : type_(type) {}

 private:
  ~MediaTypeEnum() override { KvMediaType_Delete(type_); }
  ULONG Count() const override { return type_ ? 1 : 0; }
  // Each caller gets its own copy to free, so the enumerator's type is never shared.
  AM_MEDIA_TYPE* Hand() override { return KvMediaType_Create(type_); }
  AM_MEDIA_TYPE* type_;
};

class FilterEnum final : public SingleItemEnum<IEnumFilters, IBaseFilter> {
 public:
  explicit FilterEnum(IBaseFilter* filter) : filter_(filter) {}

 private:
  ULONG Count() const override { return filter_ ? 1 : 0; }
  IBaseFilter* Hand() override {
    // The reference that QueryInterface adds passes to the caller. Next asks Count first, so
    // filter_ is not null here.
    IBaseFilter* out = nullptr;
    return SUCCEEDED(filter_->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&out))) ? out : nullptr;
  }
  PlatComPtr<IBaseFilter> filter_;
};

}  // namespace

HRESULT KvFx_CreateMediaTypeEnum(const AM_MEDIA_TYPE* type, IEnumMediaTypes** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  AM_MEDIA_TYPE* copy = nullptr;
  if (type && !(copy = KvMediaType_Create(type))) return E_OUTOFMEMORY;
  auto* e = new (std::nothrow) MediaTypeEnum(copy);
  if (!e) {
    // No enumerator exists to own the copy, so it is freed here.
    KvMediaType_Delete(copy);
    return E_OUTOFMEMORY;
  }
  *out = e;
  return S_OK;
}

HRESULT KvFx_CreateFilterEnum(IBaseFilter* filter, IEnumFilters** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* e = new (std::nothrow) FilterEnum(filter);
  if (!e) return E_OUTOFMEMORY;
  *out = e;
  return S_OK;
}
