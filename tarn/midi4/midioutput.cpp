// Sending to the engine's MIDI outputs. The engine lists every output,
// hardware or soft synth, as a mixer synth port; that is the one interface
// asked (another interface shares the kernel output port's IID, so asking
// for that one could hand back an object of the wrong shape).
#include "midi4/midioutput.h"

#include "tarnk/engine/synthport.h"

namespace {

template <class Send>
HRESULT WithPort(IUnknown* output, Send send) {
  if (!output) return E_POINTER;
  PlatComPtr<IKvSynthPort> port;
  if (FAILED(output->QueryInterface(IID_IKvSynthPort, port.putVoid())) || !port) return E_NOINTERFACE;
  const HRESULT hr = send(port.get());
  return hr;
}

}  // namespace

HRESULT MidiOutput_SendShort(IUnknown* output, LONGLONG time, DWORD message) {
  return WithPort(output, [&](IKvSynthPort* p) { return p->SendShortMessage(time, message); });
}

HRESULT MidiOutput_SendLong(IUnknown* output, LONGLONG time, const BYTE* data, DWORD length) {
  return WithPort(output, [&](IKvSynthPort* p) { return p->SendLongMessage(time, data, length); });
}

HRESULT MidiOutput_SyncShort(IUnknown* output, DWORD message) {
  if (output) MidiOutput_SendShort(output, 0, message);
  return S_OK;
}

HRESULT MidiOutput_SyncLong(IUnknown* output, const BYTE* data, DWORD length) {
  if (output && data) MidiOutput_SendLong(output, 0, data, length);
  return S_OK;
}
