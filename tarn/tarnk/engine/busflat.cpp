/*
 * Creates initialised effect graphs and passes effect-bus requests on to the current mixer, which
 * is looked up again on each call instead of being kept. Effect buses can be sent to main and sub
 * buses, so the port count and the port search both look at those two types. The name lookup is
 * built on the port search. Without a mixer the functions here that need one answer S_FALSE, 0 or
 * E_UNEXPECTED, depending on the function.
 */
#include "tarnk/engine/busflat.h"

#include "platform/com/persist.h"
#include "tarnk/engine/engine.h"
#include "tarnk/engine/engine_state.h"
#include "tarnk/fxhost/fxapi.h"

namespace {

constexpr LONG kBusFlatMaxFxBuses = 32;

IKVMixer* BusFlatMixer() { return kvengine::Engine().currentMixer; }

}  // namespace

HRESULT Mixer_CreateGraph(IKVGraphBuilder** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  PlatComPtr<IKVGraphBuilder> graph;
  HRESULT hr = KvAudio_CreateGraphObject(IID_IKVGraphBuilder, reinterpret_cast<void**>(graph.put()));
  if (FAILED(hr)) return hr;
  if (!graph) return E_UNEXPECTED;
  PlatComPtr<IPersistStreamInit> persist;
  hr = graph->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(persist.put()));
  if (FAILED(hr)) return hr;
  // The graph is handed out only after InitNew succeeds. On an earlier return the smart pointer
  // releases it and the caller's pointer stays null.
  hr = persist->InitNew();
  if (FAILED(hr)) return hr;
  *out = graph.Detach();
  return S_OK;
}

HRESULT Mixer_RemoveAllFXSends(IKVMixer* mixer) {
  IKVMixer* m = mixer ? mixer : BusFlatMixer();
  return m ? m->RemoveBuses(KVBUS_FX) : S_FALSE;
}

LONG Mixer_GetNumFXPortAssigments() {
  IKVMixer* m = BusFlatMixer();
  return m ? m->GetPortCount(KVBUS_MAIN) + m->GetPortCount(KVBUS_SUB) : 0;
}

HRESULT Mixer_GetValidFXPortAssigment(IKVMixerIn** out, LONG id) {
  if (!out) return E_POINTER;
  *out = nullptr;
  IKVMixer* m = BusFlatMixer();
  if (!m) return S_FALSE;
  PlatComPtr<IEnumKVMixerIn> ports;
  if (FAILED(m->EnumPorts(ports.put())) || !ports) return S_FALSE;
  for (;;) {
    PlatComPtr<IKVMixerIn> port;
    ULONG fetched = 0;
    // Running out of ports ends the search with S_FALSE, which still passes SUCCEEDED, so callers
    // must compare with S_OK.
    if (ports->Next(1, port.put(), &fetched) != S_OK || !port) return S_FALSE;
    const EBUSTYPE type = port->GetBusType();
    if ((type == KVBUS_MAIN || type == KVBUS_SUB) && port->GetPortNumber() == id) {
      *out = port.Detach();
      return S_OK;
    }
  }
}

HRESULT Mixer_GetValidFXPortAssigmentName(LPWSTR name, DWORD capacity, LONG id) {
  PlatComPtr<IKVMixerIn> port;
  const HRESULT hr = Mixer_GetValidFXPortAssigment(port.put(), id);
  if (hr != S_OK || !port) return hr;
  const HRESULT named = port->GetName(name, capacity);
  return named;
}

HRESULT Mixer_GetFXBusAssignment(LONG fxId, LONG* target) {
  IKVMixer* m = BusFlatMixer();
  return m ? m->GetFXBusAssignment(fxId, target) : E_UNEXPECTED;
}

HRESULT Mixer_SetFXBusAssignment(LONG fxId, LONG busId) {
  IKVMixer* m = BusFlatMixer();
  return m ? m->SetFXBusAssignment(fxId, busId) : E_UNEXPECTED;
}

// With 31 effect buses the answer is S_OK, with 32 it is S_FALSE.
HRESULT Mixer_CanAddFXBus() { return Mixer_NumBusTypePorts(KVBUS_FX) < kBusFlatMaxFxBuses ? S_OK : S_FALSE; }
