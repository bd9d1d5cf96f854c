// The persist face of a soft-synth device (see synthpersist.h).
#include "softsynths/common/synthpersist.h"

#include <new>

namespace kvsynth {
namespace {

// Wraps a synth device in an IPersistStream whose Load and Save pass straight to the device's
// LoadState and SaveState. CreateSynthPersist makes the object, which counts a reference on the
// device until its destructor, so the device can't go away first. Requests for interfaces beyond
// the two persist ones are answered by the device.
class CKvSynthPersist final : public PlatComObject<IPersistStream> {
 public:
  CKvSynthPersist(IKvSoftSynthDevice* device, ULONGLONG sizeMax) : device_(device), sizeMax_(sizeMax) {
    device_->AddRef();
  }
  ~CKvSynthPersist() override { device_->Release(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IPersistStream || iid == IID_IPersist) return PlatComObject::QueryInterface(iid, out);
    return device_->QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = CLSID{};
    return S_OK;
  }
  // S_OK means changed (S_FALSE would mean unchanged), so a caller that asks first still saves.
  HRESULT STDMETHODCALLTYPE IsDirty() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Load(IStream* stream) override { return device_->LoadState(stream); }
  HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL) override { return device_->SaveState(stream); }
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override {
    if (!size) return E_POINTER;
    size->QuadPart = sizeMax_;
    // With no known limit the size is still written as 0.
    return sizeMax_ ? S_OK : E_NOTIMPL;
  }

 private:
  IKvSoftSynthDevice* device_;
  ULONGLONG sizeMax_;
};

}  // namespace

HRESULT CreateSynthPersist(IKvSoftSynthDevice* device, ULONGLONG sizeMax, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!device) return E_UNEXPECTED;
  auto* persist = new (std::nothrow) CKvSynthPersist(device, sizeMax);
  if (!persist) return E_OUTOFMEMORY;
  *out = static_cast<IPersistStream*>(persist);
  return S_OK;
}

}  // namespace kvsynth
