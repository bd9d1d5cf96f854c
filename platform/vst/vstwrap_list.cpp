// The VST list object: the cached plug-ins, handed out one by one, with the
// current plug-in's name and flags kept in the cache.
#include <atomic>
#include <cstring>
#include <new>

#include "platform/com/taskmem.h"
#include "platform/vst/vstwrap_internal.h"
#include "tarnk/fxhost/vstwrap.h"

namespace {

// Hands out a snapshot of the cached plug-ins one at a time and edits the name and flags of the
// current one. Next makes the item it returns current, and Select does so by class id without
// moving the enumeration; Rename with a name, GetFlags with a pointer and SetFlags answer
// E_UNEXPECTED until one of those two has succeeded. Edits go to the cache first and reach the
// snapshot only if that worked. The list holds a reference on its wrapper until its own last
// Release.
class VstList final : public IKvVstList {
 public:
  VstList(IKvVstWrapper* wrapper, std::u16string cachePath, std::vector<VstPlugInInfo> plugIns)
      : wrapper_(wrapper), cachePath_(std::move(cachePath)), plugIns_(std::move(plugIns)) {
    wrapper_->AddRef();
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IKvVstWrapper) return wrapper_->QueryInterface(iid, out);
    if (iid == IID_IUnknown || iid == IID_IKvVstList) {
      *out = static_cast<IKvVstList*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(refs_.fetch_add(1) + 1); }
  ULONG STDMETHODCALLTYPE Release() override {
    // Uses the value fetch_sub returned: reading refs_ again could touch an object another thread
    // has already deleted.
    const LONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) {
      wrapper_->Release();
      delete this;
    }
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE Reserved3() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Next(ULONG count, KVVSTLISTITEM** item, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    if (!item) return E_POINTER;
    *item = nullptr;
    if (count != 1) return E_INVALIDARG;
    if (next_ >= plugIns_.size()) return S_FALSE;
    const VstPlugInInfo& p = plugIns_[next_];
    // Item and name share one allocation, so the caller frees both with a single CoTaskMemFree. A
    // name of 4 characters needs 5 * 2 = 10 bytes behind the item, counting the terminator.
    const size_t chars = p.name.size() + 1;
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(KVVSTLISTITEM) + chars * sizeof(WCHAR)));
    if (!block) return E_OUTOFMEMORY;
    auto* out = reinterpret_cast<KVVSTLISTITEM*>(block);
    auto* name = reinterpret_cast<WCHAR*>(block + sizeof(KVVSTLISTITEM));
    std::memcpy(name, p.name.c_str(), chars * sizeof(WCHAR));
    out->clsid = p.clsid;
    out->name = name;
    // Advanced only after the allocation succeeded, so a call that ran out of memory can be
    // repeated for the same item.
    current_ = static_cast<int>(next_++);
    *item = out;
    if (fetched) *fetched = 1;
    return S_OK;
  }
  // A chain saved where the library had another file name names the plug-in
  // by another id with the same unique id; mapped when one plug-in has it.
  HRESULT STDMETHODCALLTYPE MapClsid(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    const VstPlugInInfo* match = nullptr;
    for (const VstPlugInInfo& p : plugIns_) {
      // Data1 is the unique id and Data2 the mark common to these ids. An entry equal to the given
      // id is passed over, so an id already listed is not mapped to itself.
      if (p.clsid.Data1 != clsid->Data1 || p.clsid.Data2 != clsid->Data2 || p.clsid == *clsid) continue;
      // Two candidates leave the choice open: with echo.so and echo2.so both listed under one
      // unique id, a saved id from a third file name fails and stays unchanged.
      if (match) return E_NOINTERFACE;
      match = &p;
    }
    if (!match) return E_NOINTERFACE;
    *clsid = match->clsid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reserved6() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Select(REFCLSID clsid) override {
    const int i = Find(clsid);
    if (i < 0) return E_INVALIDARG;
    current_ = i;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Rename(LPCWSTR name) override {
    if (!name) return E_POINTER;
    if (current_ < 0) return E_UNEXPECTED;
    VstPlugInInfo& p = plugIns_[current_];
    std::u16string text(name);
    if (text.size() > KVVST_NAME_CHARS) text.resize(KVVST_NAME_CHARS);
    const HRESULT hr = VstCache_SetName(cachePath_, p.clsid, text);
    if (SUCCEEDED(hr)) p.name = text;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetFlags(DWORD* flags) override {
    if (!flags) return E_POINTER;
    if (current_ < 0) return E_UNEXPECTED;
    *flags = plugIns_[current_].listFlags;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFlags(DWORD flags) override {
    if (current_ < 0) return E_UNEXPECTED;
    VstPlugInInfo& p = plugIns_[current_];
    const HRESULT hr = VstCache_SetFlags(cachePath_, p.clsid, flags);
    if (SUCCEEDED(hr)) p.listFlags = flags;
    return hr;
  }
  // S_FALSE is a success code too, so callers must compare with S_OK instead of using SUCCEEDED.
  HRESULT STDMETHODCALLTYPE IsVst(REFCLSID clsid) override { return Find(clsid) >= 0 ? S_OK : S_FALSE; }

 private:
  ~VstList() = default;
  int Find(REFCLSID clsid) const {
    for (size_t i = 0; i < plugIns_.size(); ++i)
      if (plugIns_[i].clsid == clsid) return static_cast<int>(i);
    return -1;
  }

  std::atomic<LONG> refs_{1};
  IKvVstWrapper* wrapper_;
  std::u16string cachePath_;
  std::vector<VstPlugInInfo> plugIns_;
  size_t next_ = 0;
  int current_ = -1;
};

}  // namespace

// The caller receives the list's first reference. When reading or registering fails, out is not
// written; CreateVstList has cleared it beforehand.
HRESULT Vst_CreateList(IKvVstWrapper* wrapper, const std::u16string& cachePath, IKvVstList** out) {
  std::vector<VstPlugInInfo> plugIns;
  HRESULT hr = VstCache_Read(cachePath, &plugIns);
  if (FAILED(hr)) return hr;
  // Listed plug-ins must be creatable by id from here on.
  hr = Vst_RegisterClasses(plugIns);
  if (FAILED(hr)) return hr;
  *out = new (std::nothrow) VstList(wrapper, cachePath, std::move(plugIns));
  return *out ? S_OK : E_OUTOFMEMORY;
}
