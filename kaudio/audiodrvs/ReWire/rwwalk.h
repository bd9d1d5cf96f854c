// A walk over a list of the driver's objects (ports, its one device), as
// the kernel's enumerator interfaces hand them out.
#pragma once

#include <vector>

#include "tarnk/devices/idrivers.h"

// Hands out a fixed list of objects through a cursor, holding a reference on each one from
// construction to destruction, so the list stays valid whoever else lets go.
template <class Walk, class Item>
class RwWalk final : public PlatComObject<Walk> {
 public:
  explicit RwWalk(std::vector<Item*> items) : items_(std::move(items)) {
    for (Item* i : items_) i->AddRef();
  }
  ~RwWalk() override {
    for (Item* i : items_) i->Release();
  }
  HRESULT STDMETHODCALLTYPE Next(ULONG count, Item** out, ULONG* fetched) override {
    ULONG n = 0;
    // A null `out` skips the loop and reports 0. Asking for 5 with 2 left fills two slots, sets
    // `fetched` to 2 and returns S_FALSE; the receiver owns the added references.
    for (; out && n < count && position_ < items_.size(); ++n, ++position_) {
      out[n] = items_[position_];
      out[n]->AddRef();
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    if (position_ + count >= items_.size()) return S_FALSE;
    position_ += count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IKvEnum<Item>** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

 private:
  std::vector<Item*> items_;
  size_t position_ = 0;
};

