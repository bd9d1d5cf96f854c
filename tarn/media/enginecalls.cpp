// The engine side's answers to the project model (host/engine.h), installed
// when this code is linked, and the MIDI player entries kept in the user
// blocks of the engine's ports.
#include "media/enginecalls.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "media/peakjob.h"
#include "media/proxy_media.h"
#include "media/trackopen.h"
#include "midi4/autothru.h"
#include "midi4/midiengine.h"
#include "midi4/midifile.h"
#include "midi4/midihostlink.h"
#include "midi4/miditrack.h"
#include "playback/audioconfigapply.h"
#include "playback/busmodel.h"
#include "playback/enginecallbacks.h"
#include "playback/enginehost.h"
#include "playback/enginerender.h"
#include "playback/fxhostfactory.h"
#include "playback/fxtempo.h"
#include "playback/midiports.h"
#include "playback/mixerstate_internal.h"
#include "playback/trackbuffer.h"
#include "playback/trackfx_process.h"
#include "tarnk/devices/imididrivers.h"
#include "tarnk/engine/midiinport.h"
#include "tarnk/engine/synthport.h"

namespace {

// The engine host's render and ports answer only while it runs.
HRESULT EngineCalls_PrepareBuses(tKVPROJECT* project, const WAVEFORMATEX* format, LONGLONG start, LONGLONG length,
                                 LONG busMask) {
  if (!EngineHost_Get()) return E_UNEXPECTED;
  return Engine_PrepareRender(project, format, start, length, busMask);
}

HRESULT EngineCalls_EndRender(tKVPROJECT* project, LONG busMask) {
  if (!EngineHost_Get()) return E_UNEXPECTED;
  return Engine_EndRender(project, busMask);
}

HRESULT EngineCalls_RenderStream(tKVPROJECT* project, IKvReadAudioStream** out, LONG bus, DWORD flags, LONGLONG start,
                                 LONGLONG end, const WAVEFORMATEX* format, DWORD_PTR context, LONGLONG userValue) {
  // The output is cleared before the host check, so a caller that passed `out` finds null there on
  // the E_UNEXPECTED path too, not a stale pointer.
  if (out) *out = nullptr;
  if (!EngineHost_Get()) return E_UNEXPECTED;
  return Engine_CreateRenderStream(project, out, bus, flags, start, end, format, context, userValue);
}

// The result is the port's kind, or -1 when the engine has no output at `index`.
// Engine_MidiPortKind takes one pointer for each direction, so this passes the output port and
// null for the input; EngineCalls_MidiInKind does the reverse.
LONG EngineCalls_MidiOutKind(LONG index) {
  IKvSynthPort* port = Engine_GetMidiOut(index);
  return port ? static_cast<LONG>(Engine_MidiPortKind(port, nullptr)) : -1;
}

LONG EngineCalls_MidiInKind(LONG index) {
  IKVMixerMIDIOut* port = Engine_GetMidiIn(index);
  return port ? static_cast<LONG>(Engine_MidiPortKind(nullptr, port)) : -1;
}

// On FALSE `*window` is left as it was, so a caller has to test the result before reading it.
// `window` itself must not be null.
BOOL EngineCalls_MixerWindow(HWND* window) {
  const CEngineHost* host = EngineHost_Get();
  if (!host) return FALSE;
  *window = host->mainFrame;
  return TRUE;
}

BOOL EngineCalls_MetronomeOn() {
  CKvMidiEngine* engine = MidiEngine_Get();
  // The conditional covers the whole `&&` expression, so a missing MIDI engine reads as a
  // metronome that is off.
  return engine && engine->GetMetronome() ? TRUE : FALSE;
}

HRESULT EngineCalls_ToggleMetronome() {
  CKvMidiEngine* engine = MidiEngine_Get();
  // S_FALSE passes SUCCEEDED, so without a MIDI engine the toggle counts as having done nothing
  // and not as a failure.
  if (!engine) return S_FALSE;
  return engine->SetMetronome(engine->GetMetronome() ? 0 : 1);
}

// The plug-in the track's MIDI plug-in host runs for a record.
HRESULT EngineCalls_FindMidiPlugIn(IKVMidiTrack* midi, _zuvareginfo* record, IUnknown** object) {
  *object = nullptr;
  // A track that does not answer the host-side interface gives S_FALSE with a null object. Callers
  // must therefore check `*object` and not rely on SUCCEEDED alone. The host obtained by the query
  // is released on the single path that got one, after the lookup has finished with it.
  IZUVAHost* host = nullptr;
  if (FAILED(midi->QueryInterface(IID_IKvMidiPluginHostSide, reinterpret_cast<void**>(&host)))) return S_FALSE;
  const HRESULT hr = MidiHost_FindPlugIn(host, record, object);
  MidiHost_Release(host);
  return hr;
}

BOOL EngineCalls_MidiTrackHasData(IKVMidiTrack* midi) {
  // This and the six wrappers below turn the interface into the MIDI engine's own track class and
  // forward the call. When From gives null, each returns its own neutral value: FALSE here, -1 for
  // a port index, S_FALSE for the setters.
  CKvMidiTrack* t = CKvMidiTrack::From(midi);
  return t ? t->HasData() : FALSE;
}

HRESULT EngineCalls_MidiTrackSetMediaData(IKVMidiTrack* midi, tKVMEDIA* media) {
  CKvMidiTrack* t = CKvMidiTrack::From(midi);
  return t ? t->SetMediaData(media) : S_FALSE;
}

HRESULT EngineCalls_MidiTrackLoad(IKVMidiTrack* midi, IStream* stream) {
  CKvMidiTrack* t = CKvMidiTrack::From(midi);
  // Unlike the setters around it, a load on a foreign track is a real failure. The stream has not
  // been read at that point, so its position is unchanged.
  return t ? t->LoadRecord(stream) : E_NOINTERFACE;
}

LONG EngineCalls_MidiTrackPortIndex(IKVMidiTrack* midi) {
  CKvMidiTrack* t = CKvMidiTrack::From(midi);
  return t ? t->PortIndex() : -1;
}

HRESULT EngineCalls_MidiTrackSelectPort(IKVMidiTrack* midi, LONG index) {
  CKvMidiTrack* t = CKvMidiTrack::From(midi);
  return t ? t->SelectPort(index) : S_FALSE;
}

HRESULT EngineCalls_MidiTrackRenumberPort(IKVMidiTrack* midi, LONG index) {
  CKvMidiTrack* t = CKvMidiTrack::From(midi);
  return t ? t->RenumberPort(index) : S_FALSE;
}

GUID EngineCalls_MidiTrackPortId(IKVMidiTrack* midi) {
  CKvMidiTrack* t = CKvMidiTrack::From(midi);
  return t ? t->PortId() : GUID{};
}

// The project model reaches the engine through this table of function pointers. Designated
// initializers must follow the order in which tKVENGINESERVICES declares its members, and a member
// left out here becomes null without a compile error. Functions whose signature already fits are
// entered directly; the wrappers above add a check or a conversion.
const tKVENGINESERVICES kEngineServices = {
    .isRenderUnprepared = Engine_IsRenderUnprepared,
    .isMixerReady = Engine_IsMixerFlag26Clear,
    .prepareBuses = EngineCalls_PrepareBuses,
    .endRender = EngineCalls_EndRender,
    .renderStream = EngineCalls_RenderStream,
    .deviceFormat = Engine_GetDeviceFormat,
    .noteSilencedTracks = TrackPlay_NoteSilencedTracks,
    .setTrackFxSkipAll = TrackFx_SetSkipAll,
    .trackFxSkipAll = TrackFx_SkipAll,
    .restartTrackFx = TrackFx_Restart,
    .fxHostFactory = FxHost_GetFactory,
    .mixer = BusModel_GetMixer,
    .mixerWindow = EngineCalls_MixerWindow,
    .suspendAll = Engine_SuspendAll,
    .resumeAll = Engine_ResumeAll,
    .previewStream = []() -> const tKVMEDIASTREAM* { return Engine_Context()->previewStream.load(); },
    .releaseMediaStreams = Engine_ReleaseMediaStreams,
    .plugInTempoChanged = [](const KvTarn_TempoMap* map) { FxTempo_Update(map); },
    .adoptAudioConfig = Project_AdoptAudioConfig,
    .applyPendingConfig = Project_ApplyPendingConfig,
    .addBus = ProjectAddBus,
    .rebuildBusLists = Project_RebuildBusLists,
    .setSynthFactory = BusModel_SetSynthFactory,
    .storeOldBusRecords = MixerState_StoreOldRecords,
    .midiOutCount = Engine_GetMidiOutCount,
    .midiOut = Engine_GetMidiOut,
    .findMidiOut = Engine_FindMidiOut,
    .midiOutKind = EngineCalls_MidiOutKind,
    .midiInCount = Engine_GetMidiInCount,
    .midiIn = Engine_GetMidiIn,
    .midiInKind = EngineCalls_MidiInKind,
    .forEachBusOutput = MidiTracks_ForEachBusOutput,
    .metronomeOn = EngineCalls_MetronomeOn,
    .toggleMetronome = EngineCalls_ToggleMetronome,
    .addMidiPort = MidiEngine_AddPort,
    .removeMidiPort = MidiEngine_RemovePort,
    .resetMidiPorts = MidiEngine_ResetPorts,
    .isMidiFile = MidiFile_IsMidiFile,
    .openMidiFile = MidiFile_Open,
    .createEmptyMidiFile = MidiFile_CreateEmpty,
    .findMidiPlugIn = EngineCalls_FindMidiPlugIn,
    .midiTrackHasData = EngineCalls_MidiTrackHasData,
    .midiTrackSetMediaData = EngineCalls_MidiTrackSetMediaData,
    .midiTrackLoad = EngineCalls_MidiTrackLoad,
    .midiTrackPortIndex = EngineCalls_MidiTrackPortIndex,
    .midiTrackSelectPort = EngineCalls_MidiTrackSelectPort,
    .midiTrackRenumberPort = EngineCalls_MidiTrackRenumberPort,
    .midiTrackPortId = EngineCalls_MidiTrackPortId,
    .startMediaJobs = Project_StartMediaJobs,
    .loadDeferredLoops = Project_LoadDeferredLoops,
    .releasePeaks = MediaStream_ReleasePeaks,
    .currentProxyPaths = Media_GetCurrentProxyPaths,
    .restampProxyFiles = Media_RestampProxyFiles,
};

// The constructor of the one global instance registers the table during static initialization,
// before main runs. Only the table's address is passed on, which is why the table has static
// storage. It is also defined above this object, so it is initialized first.
struct EngineCallsInstall {
  EngineCallsInstall() { Host_SetEngineServices(&kEngineServices); }
} g_engineCallsInstall;

}  // namespace

namespace {

// A port's entries: a C-heap block, since an output port frees its user
// block with the C run-time when it is replaced or the port goes.
struct EntryBlock {
  LONG count;
  LONG capacity;
  // The array really has `capacity` elements; the declared size of 1 only marks where they begin.
  // Blocks must come from EntryBlock_Alloc, and sizeof(EntryBlock) says nothing about their
  // length. Slots from 0 to `count` - 1 are in use.
  tKVMIDIPORTENTRY* items[1];
};

EntryBlock* EntryBlock_Alloc(LONG capacity) {
  // The size is the header plus the slots. For a capacity of 4 in a 64-bit build that is 8 + 4 * 8
  // = 40 bytes. calloc leaves `count` at 0 and the slots null, so only the capacity has to be set.
  auto* block = static_cast<EntryBlock*>(
      std::calloc(1, offsetof(EntryBlock, items) + static_cast<size_t>(capacity) * sizeof(tKVMIDIPORTENTRY*)));
  if (block) block->capacity = capacity;
  return block;
}

// A new tKVMIDIPORTENTRY starts with kind 0, so an entry whose kind was never set is refused as
// well.
bool EntryKindAllowed(DWORD kind) { return kind != 0 && kind != 3; }

// The user block of either kind of port. An output port frees the block it
// held when given another; an input port leaves that to us.
struct EntryPort {
  // Exactly one of the two pointers is set by the callers below, and it selects the branch in each
  // method. Both are null when the caller passed a null port, which Unknown() reveals.
  IKvSynthPort* out;
  IKVMixerMIDIOut* in;

  // Null means either that the port has no list yet or that the query failed; the callers treat
  // both as an empty list. The block stays with the port, so the pointer is good only until the
  // next SetBlock.
  EntryBlock* Block() const {
    if (out) {
      void* block = nullptr;
      return SUCCEEDED(out->GetUserPair(&block, nullptr)) ? static_cast<EntryBlock*>(block) : nullptr;
    }
    DWORD_PTR a = 0;
    return in && SUCCEEDED(in->GetUserPair(&a, nullptr)) ? reinterpret_cast<EntryBlock*>(a) : nullptr;
  }
  void SetBlock(EntryBlock* block) const {
    // The old block is fetched before the port is given the new one, since afterwards an input
    // port no longer knows it and it could not be freed. Only the block is released here, not the
    // entries it points to, so they must have been moved or deleted already.
    EntryBlock* old = Block();
    const DWORD size = block ? static_cast<DWORD>(sizeof(tKVMIDIPORTENTRY*)) : 0;
    if (out) {
      out->SetUserPair(block, size);
    } else {
      in->SetUserPair(reinterpret_cast<DWORD_PTR>(block), size);
      // Setting the same block again must not free it, because the port would be left holding
      // freed memory.
      if (old != block) std::free(old);
    }
  }
  void* Unknown() const { return out ? static_cast<void*>(out) : static_cast<void*>(in); }
};

// The entry returned still belongs to the port. It goes away when an entry of that kind is removed
// or replaced, so callers should not keep it across such a call.
tKVMIDIPORTENTRY* Entries_Find(const EntryPort& port, DWORD kind) {
  if (!port.Unknown() || !EntryKindAllowed(kind)) return nullptr;
  EntryBlock* block = port.Block();
  for (LONG i = 0; block && i < block->count; ++i)
    if (block->items[i] && block->items[i]->kind == kind) return block->items[i];
  return nullptr;
}

HRESULT Entries_Remove(const EntryPort& port, DWORD kind, bool dropEmptyList) {
  if (!port.Unknown() || !EntryKindAllowed(kind)) return E_UNEXPECTED;
  EntryBlock* block = port.Block();
  for (LONG i = 0; block && i < block->count; ++i) {
    tKVMIDIPORTENTRY* entry = block->items[i];
    if (!entry || entry->kind != kind) continue;
    // The later pointers close the gap, which keeps the order of the list. With three entries and
    // a match at index 0, two pointers move down; with a match at index 2, none do. `entry` was
    // read beforehand because its slot is overwritten here.
    std::memmove(&block->items[i], &block->items[i + 1],
                 static_cast<size_t>(block->count - i - 1) * sizeof(tKVMIDIPORTENTRY*));
    block->count--;
    delete entry;
    // The block may be gone after this call, so the function returns without touching `block`
    // again.
    if (block->count == 0 && dropEmptyList) port.SetBlock(nullptr);
    return S_OK;
  }
  // The value 1 equals S_FALSE and passes SUCCEEDED. Entries_Add relies on a missing entry being
  // harmless and ignores the result.
  return 1;
}

HRESULT Entries_Add(const EntryPort& port, tKVMIDIPORTENTRY* entry, bool dropEmptyList) {
  if (!port.Unknown() || !entry) return E_INVALIDARG;
  if (!EntryKindAllowed(entry->kind)) return E_UNEXPECTED;
  // Removing first keeps the list to one entry per kind. `entry` must not already be hung on this
  // port, since this step deletes whatever entry has its kind. The block is fetched only
  // afterwards, because the removal can release the list when it becomes empty.
  Entries_Remove(port, entry->kind, dropEmptyList);
  EntryBlock* block = port.Block();
  // The first list has room for 4 entries and a full one doubles, so the fifth kind moves the list
  // to a block of 8. If the allocation fails, the port keeps its old block, but a previous entry
  // of the same kind is already destroyed, and the caller still owns `entry`.
  if (!block || block->count == block->capacity) {
    EntryBlock* grown = EntryBlock_Alloc(block ? block->capacity * 2 : 4);
    if (!grown) return E_OUTOFMEMORY;
    if (block) {
      grown->count = block->count;
      std::memcpy(grown->items, block->items, static_cast<size_t>(block->count) * sizeof(tKVMIDIPORTENTRY*));
    }
    // The pointers have to be copied before this, because handing over the new block frees the old
    // one, whichever kind of port it is. From here `block` must mean the new one.
    port.SetBlock(grown);
    block = grown;
  }
  entry->port = port.Unknown();
  block->items[block->count++] = entry;
  return S_OK;
}

}  // namespace

tKVMIDIPORTENTRY* MidiPort_FindEntryOfKind(IKvSynthPort* port, DWORD kind) {
  return Entries_Find(EntryPort{port, nullptr}, kind);
}
HRESULT MidiPort_AddEntry(IKvSynthPort* port, tKVMIDIPORTENTRY* entry) {
  // `true` lets an output give up its list when the last entry goes. Replacing the sole entry
  // therefore releases the block and allocates a new one, whereas an input, which passes `false`,
  // reuses its block.
  return Entries_Add(EntryPort{port, nullptr}, entry, true);
}
HRESULT MidiPort_RemoveEntryOfKind(IKvSynthPort* port, DWORD kind) {
  return Entries_Remove(EntryPort{port, nullptr}, kind, true);
}
tKVMIDIPORTENTRY* MidiInPort_FindEntryOfKind(IKVMixerMIDIOut* port, DWORD kind) {
  return Entries_Find(EntryPort{nullptr, port}, kind);
}
HRESULT MidiInPort_AddEntry(IKVMixerMIDIOut* port, tKVMIDIPORTENTRY* entry) {
  return Entries_Add(EntryPort{nullptr, port}, entry, false);
}
HRESULT MidiInPort_RemoveEntryOfKind(IKVMixerMIDIOut* port, DWORD kind) {
  return Entries_Remove(EntryPort{nullptr, port}, kind, false);
}

void MidiInPort_FreeEntries(IKVMixerMIDIOut* port) {
  const EntryPort p{nullptr, port};
  if (!port) return;
  EntryBlock* block = p.Block();
  // The entries go first, while the list can still be walked. SetBlock then takes the list from
  // the port and frees it, so a second call finds no block and does nothing.
  for (LONG i = 0; block && i < block->count; ++i) delete block->items[i];
  if (block) p.SetBlock(nullptr);
}

tKVMIDIPORTENTRY* Project_FindMidiOutEntry(REFGUID portKey, DWORD kind) {
  IKvSynthPort* port = Engine_FindMidiOut(portKey);
  return port ? MidiPort_FindEntryOfKind(port, kind) : nullptr;
}

HRESULT Project_GetSoftSynthDriverInterface(void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CEngineHost* host = EngineHost_Get();
  IKVMixer* mixer = host ? host->Mixer() : nullptr;
  if (!mixer) return E_UNEXPECTED;
  // The mixer's internal lookup reaches the device manager's MIDI drivers.
  PlatComPtr<IKvMIDIDriverManager> manager;
  // Success with a null pointer is checked apart from the HRESULT, here and for the enumerator
  // below, because each pointer is used straight away.
  HRESULT hr = mixer->QueryInternalInterface(IID_IKvMIDIDriverManager, manager.putVoid());
  if (FAILED(hr)) return hr;
  if (!manager) return E_NOINTERFACE;
  PlatComPtr<IKvEnumMIDIDrivers> drivers;
  hr = manager->EnumDrivers(drivers.put());
  if (FAILED(hr)) return hr;
  if (!drivers) return E_FAIL;
  for (;;) {
    // Both pointers are declared inside the loop, so the references of a skipped driver are
    // released before the next one is fetched.
    PlatComPtr<IKvSoftSynthDriver> driver;
    ULONG fetched = 0;
    // Anything but one delivered driver ends the search, including an error from the enumerator,
    // and the function then returns E_FAIL.
    if (drivers->Next(1, driver.put(), &fetched) != S_OK || fetched != 1 || !driver) break;
    PlatComPtr<IKvSoftSynthClass> ex;
    if (FAILED(driver->QueryInterface(IID_IKvSoftSynthClass, ex.putVoid())) || !ex ||
        ex->GetSynthKind() != 0)
      continue;
    // The first driver of kind 0 decides the result. If it lacks the interface, its error is
    // returned and later drivers are not tried. On success the caller owns the reference in
    // `*out`.
    hr = driver->QueryInterface(IID_IKvDlsSynthDriver, out);
    if (FAILED(hr)) *out = nullptr;
    return hr;
  }
  return E_FAIL;
}
