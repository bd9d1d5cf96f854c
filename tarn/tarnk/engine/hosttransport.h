// The host transport: the program's own transport as soft-synth plug-ins
// reach it. Plug-ins hold the mixer's proxy, which forwards to the
// program's implementation and keeps plug-ins off it during offline render.
#pragma once

#include "platform/com/unknown.h"
#include "tarnk/devices/imididrivers.h"
#include "tarnk/kvapi.h"

struct IKVMixer;

// Every operation passes four words through; the last acts on the caller's
// own soft-synth bus: (instrument, a, b, c) from the plug-in, (a, b, bus, c)
// to the program. A soft-synth driver (no bus of its own) reaches the
// program with bus 0.
struct IKvHostTransport : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetImplementation(IUnknown* implementation) = 0;
  virtual HRESULT STDMETHODCALLTYPE Call1(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE Call2(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE Call3(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE Call4(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE Call5(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE Call6(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE Call7(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE Call8(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE Call9(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE Call10(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE Call11(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE BusCall(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) = 0;
  // (caller, -, kind, object): an object of the caller changed (kinds 1-4,
  // e.g. a device's MIDI ports); S_OK once the program took it, anything
  // else means "not delivered, try again later".
  virtual HRESULT STDMETHODCALLTYPE NotifyObject(DWORD_PTR, DWORD_PTR, LONG, IUnknown*) { return S_FALSE; }
};
PLAT_INTERFACE(IKvHostTransport, IID_IKvHostTransport, IUnknown);

namespace kvengine {

// The proxy the device manager makes (no implementation, no mixer) and
// hands to the MIDI driver manager. Null when memory runs out.
KVAPI IKvHostTransport* NewHostTransportProxy();
// Points the proxy at the mixer it gates on (not referenced).
KVAPI void HostTransportProxy_SetMixer(IKvHostTransport* proxy, IKVMixer* mixer);
// A mixer going away: the proxy forgets it when it is the one it gates on.
KVAPI void HostTransportProxy_Forget(IKvHostTransport* proxy, IKVMixer* mixer);

}  // namespace kvengine
