// The host transport proxy: forwards the plug-ins' calls to the program's
// implementation; some of them wait out an offline render.
#include "tarnk/engine/hosttransport.h"

#include <new>

#include "tarnk/engine/imixer.h"
#include "tarnk/engine/isoftsynth.h"

namespace kvengine {
namespace {

class CKvHostTransportProxy final : public PlatComObject<IKvHostTransport> {
 public:
  ~CKvHostTransportProxy() override {
    if (impl_) impl_->Release();
  }
  HRESULT STDMETHODCALLTYPE SetImplementation(IUnknown* implementation) override {
    IKvHostTransport* next = nullptr;
    if (implementation &&
        FAILED(implementation->QueryInterface(IID_IKvHostTransport, reinterpret_cast<void**>(&next))))
      return E_NOINTERFACE;
    IKvHostTransport* old = impl_;
    impl_ = next;
    if (old) old->Release();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Call1(DWORD_PTR a, DWORD_PTR b, DWORD_PTR c, DWORD_PTR d) override {
    return impl_ ? impl_->Call1(a, b, c, d) : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Call2(DWORD_PTR a, DWORD_PTR b, DWORD_PTR c, DWORD_PTR d) override {
    return impl_ ? impl_->Call2(a, b, c, d) : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Call3(DWORD_PTR a, DWORD_PTR b, DWORD_PTR c, DWORD_PTR d) override {
    return impl_ ? impl_->Call3(a, b, c, d) : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Call4(DWORD_PTR a, DWORD_PTR b, DWORD_PTR c, DWORD_PTR d) override {
    if (!Live()) return S_FALSE;
    return impl_ ? impl_->Call4(a, b, c, d) : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Call5(DWORD_PTR a, DWORD_PTR b, DWORD_PTR c, DWORD_PTR d) override {
    return impl_ ? impl_->Call5(a, b, c, d) : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Call6(DWORD_PTR a, DWORD_PTR b, DWORD_PTR c, DWORD_PTR d) override {
    if (!Live()) return S_FALSE;
    return impl_ ? impl_->Call6(a, b, c, d) : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Call7(DWORD_PTR a, DWORD_PTR b, DWORD_PTR c, DWORD_PTR d) override {
    return impl_ ? impl_->Call7(a, b, c, d) : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Call8(DWORD_PTR a, DWORD_PTR b, DWORD_PTR c, DWORD_PTR d) override {
    return impl_ ? impl_->Call8(a, b, c, d) : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Call9(DWORD_PTR a, DWORD_PTR b, DWORD_PTR c, DWORD_PTR d) override {
    if (!Live()) return S_FALSE;
    return impl_ ? impl_->Call9(a, b, c, d) : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Call10(DWORD_PTR a, DWORD_PTR b, DWORD_PTR c, DWORD_PTR d) override {
    return impl_ ? impl_->Call10(a, b, c, d) : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Call11(DWORD_PTR a, DWORD_PTR b, DWORD_PTR c, DWORD_PTR d) override {
    if (!Live()) return S_FALSE;
    return impl_ ? impl_->Call11(a, b, c, d) : S_OK;
  }
  // The instrument's own bus: found by the container both answer for.
  HRESULT STDMETHODCALLTYPE BusCall(DWORD_PTR object, DWORD_PTR a, DWORD_PTR b, DWORD_PTR c) override {
    if (!Live()) return S_FALSE;
    auto* instrument = reinterpret_cast<IUnknown*>(object);
    IUnknown* wanted = nullptr;
    if (!instrument || FAILED(instrument->QueryInterface(IID_IKvSynthContainer, reinterpret_cast<void**>(&wanted))))
      return E_NOINTERFACE;
    HRESULT result = S_OK;
    const LONG count = mixer_->GetPortCount(KVBUS_SOFTSYNTH);
    for (LONG i = 0; i < count; ++i) {
      IKVMixerIn* bus = nullptr;
      result = mixer_->GetPort(&bus, KVBUS_SOFTSYNTH, i);
      if (FAILED(result) || !bus) continue;
      IUnknown* device = nullptr;
      IUnknown* container = nullptr;
      if (bus->GetSoftSynthDevice(&device) == S_OK && device)
        device->QueryInterface(IID_IKvSynthContainer, reinterpret_cast<void**>(&container));
      const bool match = container && container == wanted;
      if (container) container->Release();
      if (device) device->Release();
      if (match) {
        if (impl_ && mixer_->IsPrepared() == S_OK)
          result = impl_->BusCall(a, b, reinterpret_cast<DWORD_PTR>(bus), c);
        else
          result = mixer_->ResetSynthBus(bus);
        bus->Release();
        wanted->Release();
        return result;
      }
      bus->Release();
    }
    wanted->Release();
    return result;
  }

  IKVMixer* mixer_ = nullptr;

 private:
  // Not while there is no mixer or it renders offline.
  bool Live() const { return mixer_ && mixer_->IsRenderPrepared() != S_OK; }

  IKvHostTransport* impl_ = nullptr;
};

}  // namespace

IKvHostTransport* NewHostTransportProxy() { return new (std::nothrow) CKvHostTransportProxy; }

void HostTransportProxy_SetMixer(IKvHostTransport* proxy, IKVMixer* mixer) {
  if (proxy) static_cast<CKvHostTransportProxy*>(proxy)->mixer_ = mixer;
}

void HostTransportProxy_Forget(IKvHostTransport* proxy, IKVMixer* mixer) {
  auto* p = static_cast<CKvHostTransportProxy*>(proxy);
  if (p && p->mixer_ == mixer) p->mixer_ = nullptr;
}

}  // namespace kvengine
