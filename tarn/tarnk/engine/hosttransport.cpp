// The host transport proxy: forwards the plug-ins' calls to the program's
// implementation; some of them wait out an offline render.
#include "tarnk/engine/hosttransport.h"

#include <new>
#include <utility>

#include "tarnk/engine/imixer.h"
#include "tarnk/engine/isoftsynth.h"

namespace kvengine {
namespace {

class CKvHostTransportProxy final : public PlatComObject<IKvHostTransport> {
 public:
  HRESULT STDMETHODCALLTYPE SetImplementation(IUnknown* implementation) override {
    PlatComPtr<IKvHostTransport> next;
    if (implementation && FAILED(implementation->QueryInterface(IID_IKvHostTransport, next.putVoid())))
      return E_NOINTERFACE;
    impl_ = std::move(next);
    return S_OK;
  }
// Each call goes through Forward; the second argument says whether it
// reaches the live engine.
#define KV_HOST_CALL(n, live)                                                                 \
  HRESULT STDMETHODCALLTYPE Call##n(DWORD_PTR a, DWORD_PTR b, DWORD_PTR c, DWORD_PTR d) override { \
    return Forward<&IKvHostTransport::Call##n, live>(a, b, c, d);                             \
  }
  KV_HOST_CALL(1, false)
  KV_HOST_CALL(2, false)
  KV_HOST_CALL(3, false)
  KV_HOST_CALL(4, true)
  KV_HOST_CALL(5, false)
  KV_HOST_CALL(6, true)
  KV_HOST_CALL(7, false)
  KV_HOST_CALL(8, false)
  KV_HOST_CALL(9, true)
  KV_HOST_CALL(10, false)
  KV_HOST_CALL(11, true)
#undef KV_HOST_CALL
  // The instrument's own bus: found by the container both answer for. A
  // soft-synth driver has no bus of its own: what it sends (a ReWire
  // device's play, stop or move request) is for the program's transport, so
  // it goes through with no bus, prepared mixer or not.
  HRESULT STDMETHODCALLTYPE BusCall(DWORD_PTR object, DWORD_PTR a, DWORD_PTR b, DWORD_PTR c) override {
    if (!Live()) return S_FALSE;
    auto* instrument = reinterpret_cast<IUnknown*>(object);
    if (!instrument) return E_NOINTERFACE;
    PlatComPtr<IUnknown> wanted;
    if (FAILED(instrument->QueryInterface(IID_IKvSynthContainer, wanted.putVoid()))) {
      PlatComPtr<IUnknown> driver;
      if (FAILED(instrument->QueryInterface(IID_IKvSoftSynthDriver, driver.putVoid()))) return E_NOINTERFACE;
      return impl_ ? impl_->BusCall(a, b, 0, c) : S_OK;
    }
    HRESULT result = S_OK;
    const LONG count = mixer_->GetPortCount(KVBUS_SOFTSYNTH);
    for (LONG i = 0; i < count; ++i) {
      PlatComPtr<IKVMixerIn> bus;
      result = mixer_->GetPort(bus.put(), KVBUS_SOFTSYNTH, i);
      if (FAILED(result) || !bus) continue;
      PlatComPtr<IUnknown> device;
      PlatComPtr<IUnknown> container;
      if (bus->GetSoftSynthDevice(device.put()) == S_OK && device)
        device->QueryInterface(IID_IKvSynthContainer, container.putVoid());
      const bool match = container && container == wanted;
      container = nullptr;
      device = nullptr;
      if (match) {
        if (impl_ && mixer_->IsPrepared() == S_OK)
          result = impl_->BusCall(a, b, reinterpret_cast<DWORD_PTR>(bus.get()), c);
        else
          result = mixer_->ResetSynthBus(bus.get());
        return result;
      }
    }
    return result;
  }

  // Not a live-engine call: the program only posts it. Without a program
  // nothing was delivered, so the caller keeps it waiting.
  HRESULT STDMETHODCALLTYPE NotifyObject(DWORD_PTR caller, DWORD_PTR b, LONG kind, IUnknown* object) override {
    return impl_ ? impl_->NotifyObject(caller, b, kind, object) : S_FALSE;
  }

  IKVMixer* mixer_ = nullptr;

 private:
  // Not while there is no mixer or it renders offline.
  bool Live() const { return mixer_ && mixer_->IsRenderPrepared() != S_OK; }

  using HostCall = HRESULT (STDMETHODCALLTYPE IKvHostTransport::*)(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR);
  // One forwarder for every call: the calls that reach the live engine are
  // refused (S_FALSE) during an offline render; without an implementation
  // every call succeeds.
  template <HostCall call, bool needsLive>
  HRESULT Forward(DWORD_PTR a, DWORD_PTR b, DWORD_PTR c, DWORD_PTR d) {
    if (needsLive && !Live()) return S_FALSE;
    return impl_ ? (impl_.get()->*call)(a, b, c, d) : S_OK;
  }

  PlatComPtr<IKvHostTransport> impl_;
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
