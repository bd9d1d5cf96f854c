// The MIDI engine's calls on the kernel's MIDI plug-in side.
#include "midi4/midienginelink.h"

#include "tarnk/fxhost/midi/eventqueue.h"
#include "tarnk/fxhost/midi/zuvaapi.h"

HRESULT MidiEngineLink_NewQueue(IKvZUVAEventQueue** queue) { return NUV_CreateEventQueue2(queue, 0); }

void MidiEngineLink_ReleaseQueue(IKvZUVAEventQueue*& queue) {
  if (queue) queue->Release();
  queue = nullptr;
}

HRESULT MidiEngineLink_HostNotice(IUnknown* track, const void* record) {
  PlatComPtr<IZUVAHost> host;
  if (!track || FAILED(track->QueryInterface(IID_IZUVAHost, host.putVoid())) || !host)
    return S_FALSE;
  const HRESULT hr = host->FireNotify(reinterpret_cast<ZUVAARG>(record));
  return hr;
}
