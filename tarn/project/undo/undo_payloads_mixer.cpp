// Record payloads of the mixer: the audio configuration ("prm ", "prml"),
// a bus's mixer state ("mxrb", "mxbe", "mxbg", "mxbl", "mxrg"), one effect
// of a bus chain ("mxf ", "mxfl") and an assignable FX bus added ("mxfc");
// and the MIDI ranges ("mide", "midt"), which the MIDI code writes and reads.
#include <atomic>

#include "project/buses.h"
#include "project/mixerrecords.h"
#include "project/undo/undopayloads.h"
#include "tarnk/fxhost/fxapi.h"

namespace {

std::atomic<const tKVMIDIUNDOOPS*> g_midiUndoOps{nullptr};
std::atomic<HRESULT (*)(tKVPROJECT*)> g_midiUndoRefresh{nullptr};

IKVMixerIn* Mixer_RecordBus(tKVUNDOJOURNAL* j, const tKVUNDORECORD& h) {
  return Project_GetBusByType(j->project, static_cast<EBUSTYPE>(h.args[0]), static_cast<LONG>(h.objectId));
}

// "prm " keeps the configuration in the full form, "prml" in the short one.
BOOL Mixer_ConfigFullForm(const tKVUNDORECORD& h) { return h.fourcc == UndoFourCC("prm ") ? TRUE : FALSE; }

HRESULT Mixer_WriteConfig(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD* h) {
  return MixerRecords_Persist(kMixerCodeConfig, nullptr, j->project, s, Mixer_ConfigFullForm(*h));
}
HRESULT Mixer_ReadConfig(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD& h, ULONG) {
  return MixerRecords_Create(kMixerCodeConfig, nullptr, j->project, s, Mixer_ConfigFullForm(h), 0);
}

// How a bus record's state is read back.
DWORD Mixer_StateVariant(const tKVUNDORECORD& h) {
  if (h.fourcc == UndoFourCC("mxbe")) return KVBUSSTATE_APPLY;
  if (h.fourcc == UndoFourCC("mxbg")) return KVBUSSTATE_GAINSONLY;
  return KVBUSSTATE_KEEP;
}
BOOL Mixer_StateForm(const tKVUNDORECORD& h) { return h.fourcc == UndoFourCC("mxbl") ? TRUE : FALSE; }

// A bus added (2) or removed (1) is undone through the whole configuration.
bool Mixer_BusCountChange(const tKVUNDORECORD& h) {
  return (h.subKind == 1 || h.subKind == 2) &&
         (h.fourcc == UndoFourCC("mxrb") || h.fourcc == UndoFourCC("mxbe") || h.fourcc == UndoFourCC("mxbg"));
}

HRESULT Mixer_WriteBus(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD* h) {
  if (Mixer_BusCountChange(*h)) return MixerRecords_Persist(kMixerCodeConfig, nullptr, j->project, s, TRUE);
  if (h->subKind != 0) return E_UNEXPECTED;
  IKVMixerIn* bus = Mixer_RecordBus(j, *h);
  if (!bus) return E_UNEXPECTED;
  return MixerRecords_Persist(kMixerCodeBusState, bus, j->project, s, Mixer_StateForm(*h));
}

HRESULT Mixer_ReadBus(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD& h, ULONG) {
  if (Mixer_BusCountChange(h)) {
    const HRESULT hr = MixerRecords_Create(kMixerCodeConfig, nullptr, j->project, s, TRUE, 0);
    // An added bus's record only carries the configuration along.
    return h.subKind == 1 ? hr : S_OK;
  }
  if (h.subKind != 0) return E_UNEXPECTED;
  return MixerRecords_Create(kMixerCodeBusState, nullptr, j->project, s, Mixer_StateForm(h), Mixer_StateVariant(h));
}

// "mxf " in the full form, "mxfl" in the short one.
BOOL Mixer_FxFullForm(const tKVUNDORECORD& h) { return h.fourcc == UndoFourCC("mxf ") ? TRUE : FALSE; }

HRESULT Mixer_WriteBusFx(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD* h) {
  PlatComPtr<IKvFilterWrapper> fx;
  KV_RETURN_IF_FAILED(MixerRecords_BusEffect(Mixer_RecordBus(j, *h), h->args[1], fx.put()));
  const HRESULT hr = MixerRecords_Persist(kMixerCodeBusFx, fx.get(), j->project, s, Mixer_FxFullForm(*h));
  return hr;
}

HRESULT Mixer_ReadBusFx(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD& h, ULONG) {
  PlatComPtr<IKvFilterWrapper> fx;
  KV_RETURN_IF_FAILED(MixerRecords_BusEffect(Mixer_RecordBus(j, h), h.args[1], fx.put()));
  const HRESULT hr = MixerRecords_Create(kMixerCodeBusFx, fx.get(), j->project, s, Mixer_FxFullForm(h), 0);
  return hr;
}

// A removed assignable FX bus is recorded by no edit, and what it would
// name is not settled: both directions refuse it instead of guessing a bus.
// An added one carries nothing and is removed again.
HRESULT Mixer_WriteFxBus(tKVUNDOJOURNAL*, IStream*, tKVUNDORECORD* h) {
  return h->subKind == 2 ? S_OK : E_UNEXPECTED;
}
HRESULT Mixer_ReadFxBus(tKVUNDOJOURNAL* j, IStream*, const tKVUNDORECORD& h, ULONG) {
  if (h.subKind != 2) return E_UNEXPECTED;
  const tKVMIXERRECORDOPS* ops = MixerRecords_Ops();
  if (!ops || !ops->removeFxBus) return E_NOTIMPL;
  return ops->removeFxBus(j->project, h.objectId);
}

// The range words sit from header word 16 on: six for events, three for tracks.
void Midi_Words(const tKVUNDORECORD& h, DWORD* words, int n) {
  words[0] = h.objectId;
  for (int i = 1; i < n; ++i) words[i] = h.args[i - 1];
}

HRESULT Midi_Write(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD* h) {
  const tKVMIDIUNDOOPS* ops = g_midiUndoOps.load();
  const bool events = h->fourcc == UndoFourCC("mide");
  auto write = events ? (ops ? ops->writeEvents : nullptr) : (ops ? ops->writeTrack : nullptr);
  if (!write) return E_NOTIMPL;
  DWORD words[6]{};
  Midi_Words(*h, words, events ? 6 : 3);
  ULONG bytes = 0;
  return write(s, j->project, words, h->subKind, &bytes);
}

HRESULT Midi_Read(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD& h, ULONG) {
  const tKVMIDIUNDOOPS* ops = g_midiUndoOps.load();
  const bool events = h.fourcc == UndoFourCC("mide");
  auto read = events ? (ops ? ops->readEvents : nullptr) : (ops ? ops->readTrack : nullptr);
  if (!read) return E_NOTIMPL;
  DWORD words[6]{};
  Midi_Words(h, words, events ? 6 : 3);
  ULONG bytes = 0;
  return read(s, j->project, words, h.subKind, &bytes);
}

const tKVUNDOKIND kMixerKinds[] = {
    {UndoFourCC("prm "), Mixer_WriteConfig, Mixer_ReadConfig},
    {UndoFourCC("prml"), Mixer_WriteConfig, Mixer_ReadConfig},
    {UndoFourCC("mxrb"), Mixer_WriteBus, Mixer_ReadBus},
    {UndoFourCC("mxbe"), Mixer_WriteBus, Mixer_ReadBus},
    {UndoFourCC("mxbg"), Mixer_WriteBus, Mixer_ReadBus},
    {UndoFourCC("mxbl"), Mixer_WriteBus, Mixer_ReadBus},
    {UndoFourCC("mxrg"), Mixer_WriteBus, Mixer_ReadBus},
    {UndoFourCC("mxf "), Mixer_WriteBusFx, Mixer_ReadBusFx},
    {UndoFourCC("mxfl"), Mixer_WriteBusFx, Mixer_ReadBusFx},
    {UndoFourCC("mxfc"), Mixer_WriteFxBus, Mixer_ReadFxBus},
    {UndoFourCC("mide"), Midi_Write, Midi_Read},
    {UndoFourCC("midt"), Midi_Write, Midi_Read},
};

}  // namespace

void MidiUndo_Install(const tKVMIDIUNDOOPS* ops) { g_midiUndoOps.store(ops); }

void MidiUndo_InstallRefresh(HRESULT (*refresh)(tKVPROJECT* project)) { g_midiUndoRefresh.store(refresh); }

void MidiUndo_RefreshTracks(tKVPROJECT* project) {
  if (auto refresh = g_midiUndoRefresh.load()) refresh(project);
}

const tKVUNDOKIND* UndoPayload_FindMixer(DWORD fourcc) {
  for (const tKVUNDOKIND& k : kMixerKinds)
    if (k.fourcc == fourcc) return &k;
  return nullptr;
}
