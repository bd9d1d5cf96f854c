// The MIDI engine's port lists: the mixer's MIDI outputs and inputs as the
// engine numbers them, the input queues, and the look-ups by name.
#include "midi4/midiengine.h"

#include <new>

#include "media/enginecalls.h"
#include "playback/enginehost.h"
#include "playback/midiports.h"
#include "project/project.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/engine/midiinport.h"
#include "tarnk/engine/midiportenum.h"
#include "tarnk/engine/synthport.h"
#include "midi4/midienginelink.h"

namespace {

// A port name is compared over at most this many characters.
constexpr DWORD kPortNameChars = 32;

// The event queue an input port carries for the program: the entry of
// kind kMidiInQueueEntryKind holds it.
struct KvMidiInQueueEntry final : tKVMIDIPORTENTRY {
  KvMidiInQueueEntry() { kind = kMidiInQueueEntryKind; }
  ~KvMidiInQueueEntry() override { MidiEngineLink_ReleaseQueue(queue); }
  IKvZUVAEventQueue* queue = nullptr;
};

template <class Port>
Port* PortAt(const tKVLIST* list, LONG count, LONG index) {
  if (!list || index < 0 || index >= count || index >= list->count) return nullptr;
  return static_cast<Port**>(list->items)[index];
}

template <class Port>
void ReleaseAll(tKVLIST*& list, LONG& count) {
  if (list) {
    for (LONG i = 0; i < list->count; ++i)
      if (Port* port = static_cast<Port**>(list->items)[i]) port->Release();
    KvList_Destroy(list);
  }
  list = nullptr;
  count = 0;
}

// Fills `list` from a walk; `prepare` tells each port its index. The list
// takes the walk's reference of each port.
template <class Port, class Prepare>
HRESULT FillFrom(IKvMixerMidiEnum<Port>* walk, tKVLIST*& list, LONG& count, Prepare prepare) {
  HRESULT hr = S_OK;
  if (!list) KV_RETURN_IF_FAILED(KvList_CreateExZ(&list, sizeof(Port*), 0, 0, KVLIST_ANYTHREAD, 0, 0, 0));
  for (;;) {
    PlatComPtr<Port> port;
    ULONG fetched = 0;
    hr = walk->Next(1, port.put(), &fetched);
    if (hr != S_OK || !port) break;
    prepare(port.get(), list->count);
    hr = KvList_InsertPtr(list, -1, port.get());
    if (FAILED(hr)) break;
    port.Detach();
  }
  count = list->count;
  return FAILED(hr) ? hr : S_OK;  // the walk's end is no failure
}

// An input without a queue gets one; an input that has one keeps it.
HRESULT GiveQueue(IKVMixerMIDIOut* input) {
  if (MidiInPort_FindEntryOfKind(input, kMidiInQueueEntryKind)) return S_OK;
  auto* entry = new (std::nothrow) KvMidiInQueueEntry();
  if (!entry) return E_OUTOFMEMORY;
  HRESULT hr = MidiEngineLink_NewQueue(&entry->queue);
  if (SUCCEEDED(hr)) hr = MidiInPort_AddEntry(input, entry);
  if (FAILED(hr)) delete entry;
  return hr;
}

// Entry kinds below this are the ones ports carry.
constexpr DWORD kEntryKinds = 16;

bool HasEntries(IKVMixerMIDIOut* input) {
  for (DWORD kind = 1; kind < kEntryKinds; ++kind)
    if (MidiInPort_FindEntryOfKind(input, kind)) return true;
  return false;
}

template <class Port>
bool NameIs(Port* port, LPCWSTR name) {
  WCHAR text[kPortNameChars + 1] = {};
  if (!port || FAILED(port->GetName(text, kPortNameChars + 1))) return false;
  DWORD i = 0;
  for (; i < kPortNameChars && name[i] && text[i] == name[i]; ++i) {
  }
  return text[i] == name[i];
}

}  // namespace

LONG CKvMidiEngine::GetInputCount() { return inputs ? inputCount : 0; }

IKVMixerMIDIOut* CKvMidiEngine::GetInput(LONG index) {
  return PortAt<IKVMixerMIDIOut>(inputs, inputCount, index);
}

LONG CKvMidiEngine::GetOutputCount() { return outputs ? outputCount : 0; }

IKvSynthPort* CKvMidiEngine::GetOutput(LONG index) { return PortAt<IKvSynthPort>(outputs, outputCount, index); }

IKvSynthPort* CKvMidiEngine::FindOutputByName(LPCWSTR name) {
  if (!name) return nullptr;
  for (LONG i = 0, n = Engine_GetMidiOutCount(); i < n; ++i)
    if (IKvSynthPort* port = Engine_GetMidiOut(i); NameIs(port, name)) return port;
  return nullptr;
}

IKVMixerMIDIOut* CKvMidiEngine::FindPortByName(LPCWSTR name) {
  if (!name) return nullptr;
  for (LONG i = 0, n = Engine_GetMidiInCount(); i < n; ++i)
    if (IKVMixerMIDIOut* port = Engine_GetMidiIn(i); NameIs(port, name)) return port;
  return nullptr;
}

HRESULT CKvMidiEngine::EnumPorts() {
  PlatComPtr<IKVMixer> mixer;
  KV_RETURN_IF_FAILED(Engine_QueryInterface(IID_IKVMixer, mixer.putVoid()));
  // A second enumeration lists the ports afresh instead of adding them
  // again; inputs keep their queues.
  ReleaseAll<IKvSynthPort>(outputs, outputCount);
  ReleaseAll<IKVMixerMIDIOut>(inputs, inputCount);
  HRESULT hr = S_OK;
  PlatComPtr<IEnumMIDIMixerIn> outs;
  hr = mixer->EnumMixerMIDIIn(outs.put());
  if (SUCCEEDED(hr) && outs) {
    hr = FillFrom<IKvSynthPort>(outs.get(), outputs, outputCount,
                                [](IKvSynthPort* port, LONG index) { port->SetPortIndex(index); });
    outs = nullptr;
  }
  PlatComPtr<IEnumMIDIMixerOut> ins;
  hr = mixer->EnumMixerMIDIOut(ins.put());
  if (SUCCEEDED(hr) && ins) {
    HRESULT queued = S_OK;
    hr = FillFrom<IKVMixerMIDIOut>(ins.get(), inputs, inputCount, [&queued](IKVMixerMIDIOut* port, LONG index) {
      port->SetPortNumber(static_cast<DWORD>(index));
      if (HRESULT r = GiveQueue(port); FAILED(r)) queued = r;
    });
    if (FAILED(queued)) hr = queued;
  }
  return hr;
}

HRESULT CKvMidiEngine::ApplyPortStates() {
  // Each port's saved state is its enabled flag, kept by the engine host.
  tKVPROJECT* project = Project_GetCurrent();
  return project ? Project_SyncMidiPorts(project, FALSE) : S_FALSE;
}

HRESULT CKvMidiEngine::ReleasePorts() {
  ReleaseAll<IKvSynthPort>(outputs, outputCount);
  for (LONG i = 0; inputs && i < inputs->count; ++i)
    MidiEngine_DisconnectInput(static_cast<IKVMixerMIDIOut**>(inputs->items)[i]);
  ReleaseAll<IKVMixerMIDIOut>(inputs, inputCount);
  return S_OK;
}

IKvZUVAEventQueue* MidiEngine_InputQueueOf(IKVMixerMIDIOut* input) {
  auto* entry = static_cast<KvMidiInQueueEntry*>(MidiInPort_FindEntryOfKind(input, kMidiInQueueEntryKind));
  return entry ? entry->queue : nullptr;
}

HRESULT MidiEngine_ConnectInput(IKVMixerMIDIOut* input) { return input ? GiveQueue(input) : E_INVALIDARG; }

HRESULT MidiEngine_DisconnectInput(IKVMixerMIDIOut* input) {
  if (!input) return E_INVALIDARG;
  MidiInPort_RemoveEntryOfKind(input, kMidiInQueueEntryKind);
  // An input keeps its emptied entry list; nobody else frees it.
  if (!HasEntries(input)) MidiInPort_FreeEntries(input);
  return S_OK;
}
