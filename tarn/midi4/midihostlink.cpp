// A MIDI track's calls on its plug-in host.
#include "midi4/midihostlink.h"

#include "tarnk/fxhost/midi/zuvaapi.h"

HRESULT MidiHost_Create(IZUVAHost** host) { return KvZUVA_CreateZUVAHost(host); }

void MidiHost_Release(IZUVAHost* host) {
  if (host) host->Release();
}

HRESULT MidiHost_QueryInterface(IZUVAHost* host, REFIID iid, void** out) {
  return host ? host->QueryInterface(iid, out) : E_NOINTERFACE;
}

HRESULT MidiHost_SetClient(IZUVAHost* host, IUnknown* client, DWORD selectMask) {
  return host ? host->SetClient(client, selectMask) : E_POINTER;
}

HRESULT MidiHost_AddPlugIn(IZUVAHost* host, _zuvareginfo* record) {
  return host ? host->AddPlugIn(record) : E_POINTER;
}

HRESULT MidiHost_RemovePlugIn(IZUVAHost* host, _zuvareginfo* record) {
  return host ? host->RemovePlugIn(record) : E_POINTER;
}

HRESULT MidiHost_Notice(IZUVAHost* host, const void* notice) {
  return host ? host->FireNotify(reinterpret_cast<ZUVAARG>(notice)) : E_POINTER;
}

HRESULT MidiHost_Position(IZUVAHost* host, LONGLONG ticks, DWORD format) {
  return host ? host->FireNotify2(static_cast<ZUVAARG>(ticks), format) : E_POINTER;
}
