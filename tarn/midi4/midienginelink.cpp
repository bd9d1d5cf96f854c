// The MIDI engine's calls on the kernel's MIDI plug-in side.
#include "midi4/midienginelink.h"

#include <algorithm>
#include <cstring>

#include "platform/com/taskmem.h"
#include "platform/com/unknown.h"
#include "tarnk/fxhost/midi/eventqueue.h"
#include "tarnk/fxhost/midi/zuvaapi.h"

// Stateless helpers that put incoming MIDI into an event queue, offer that queue to a track's
// plug-in host and copy events back out. The queue belongs to the caller, who creates and releases
// it here. The host is looked up on the track at each call and held only for that call.
HRESULT MidiEngineLink_NewQueue(IKvZUVAEventQueue** queue) { return NUV_CreateEventQueue2(queue, 0); }

// An input's queue entry runs this from its destructor even when creating the queue failed, so the
// pointer may still be null.
void MidiEngineLink_ReleaseQueue(IKvZUVAEventQueue*& queue) {
  PlatComClear(queue);
}

HRESULT MidiEngineLink_HostNotice(IUnknown* track, const void* record) {
  PlatComPtr<IZUVAHost> host;
  // A track without a plug-in host yields S_FALSE, which still passes SUCCEEDED.
  if (!track || FAILED(track->QueryInterface(IID_IZUVAHost, host.putVoid())) || !host)
    return S_FALSE;
  const HRESULT hr = host->FireNotify(reinterpret_cast<ZUVAARG>(record));
  return hr;
}

HRESULT MidiEngineLink_PushInput(IKvZUVAEventQueue* queue, const void* event, DWORD port) {
  if (!queue || !event) return E_POINTER;
  return queue->InsertMIDIEvent(static_cast<const KVMIDIEVENT*>(event), port, 0);
}

HRESULT MidiEngineLink_HandInput(IUnknown* track, IKvZUVAEventQueue* queue, LONGLONG time) {
  PlatComPtr<IZUVAHost> host;
  if (!track || !queue || FAILED(track->QueryInterface(IID_IZUVAHost, host.putVoid())) || !host) return S_FALSE;
  // The input's times are the transport's (100 ns).
  constexpr DWORD kInputTimeFormat = 1;
  // The same time fills both leading fields, and the one queue goes in both as the argument and
  // inside the record.
  const KVZUVAPROCESS play{time, time, kInputTimeFormat, queue, 0, 0};
  return host->ProcessEvents(queue, &play);
}

void MidiEngineLink_ReleaseHeld(IKvZUVAEventQueue* queue) {
  if (queue) queue->Flush(0);
}

HRESULT MidiEngineLink_ReadInput(IKvZUVAEventQueue* queue, LONG index, void* event, size_t capacity) {
  if (!queue || !event) return E_POINTER;
  if (capacity < sizeof(KVMIDIEVENT)) return E_INVALIDARG;
  KVMIDIEVENT* produced = nullptr;
  LONG count = 0;
  const HRESULT hr = queue->ReadMIDIEvents(index, &produced, &count, FALSE);
  if (hr != S_OK || !produced) return hr;
  size_t bytes = sizeof(KVMIDIEVENT);
  // A long event's size comes from the count in its message word. With a capacity of 64, an
  // 80-byte event is cut to 64, its count unchanged.
  if (produced->message & KVMIDIEVENT_LONG)
    bytes = std::min<size_t>(capacity, KVMIDIEVENT_LONG_OFFSET + (produced->message & KVMIDIEVENT_LONG_COUNT));
  std::memcpy(event, produced, bytes);
  CoTaskMemFree(produced);
  return S_OK;
}
