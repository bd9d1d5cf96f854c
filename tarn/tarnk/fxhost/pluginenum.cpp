/*
 * Hands out a chain's wrappers in order by walking its nodes from the head given at creation. The
 * nodes are borrowed, so they must outlive the enumerator.
 */
#include "tarnk/fxhost/pluginenum.h"

#include <atomic>
#include <new>

#include "tarnk/fxhost/graph.h"
#include "tarnk/fxhost/wrapper.h"

namespace {

class PlugInEnum final : public PlatComObject<IKvEnumPlugIns> {
 public:
  explicit PlugInEnum(tKVCHAINNODE* head) : head_(head), current_(head) {}

  HRESULT STDMETHODCALLTYPE Next(ULONG count, IKvFilterWrapper** wrappers, ULONG* fetched) override {
    if (!wrappers) return E_POINTER;
    ULONG got = 0;
    // A node without a wrapper, or whose wrapper lacks the interface, is passed over and not
    // counted.
    while (got < count && current_) {
      IKvFilterWrapper* w = nullptr;
      if (current_->wrapper &&
          SUCCEEDED(current_->wrapper->QueryInterface(IID_IKvFilterWrapper, reinterpret_cast<void**>(&w))))
        wrappers[got++] = w;
      current_ = current_->next;
    }
    if (fetched) *fetched = got;
    // A partial result is still S_OK: asking for 5 with 2 left gives S_OK and a fetched count of
    // 2.
    return got > 0 ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    for (ULONG i = 0; i < count && current_; ++i) current_ = current_->next;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    current_ = head_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IKvEnumPlugIns** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

 private:
  ~PlugInEnum() override = default;
  tKVCHAINNODE* head_;
  tKVCHAINNODE* current_;
};

}  // namespace

HRESULT KvFx_CreatePlugInEnum(tKVCHAINNODE* head, LONG count, IKvEnumPlugIns** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* e = new (std::nothrow) PlugInEnum(head);
  (void)count;
  if (!e) return E_OUTOFMEMORY;
  *out = e;
  return S_OK;
}
