// The bus-state record: its life, the snapshot of a live bus and the
// application back onto the mixer.
#include "playback/mixerstate.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <new>

#include "platform/com/persist.h"
#include "platform/com/taskmem.h"
#include "platform/com/unknown.h"
#include "playback/enginehost.h"
#include "playback/midiports.h"
#include "playback/mixerstate_internal.h"
#include "prefs/prefids.h"
#include "project/audioconfig.h"
#include "project/buses.h"
#include "project/projcurrent.h"
#include "project/projprefs.h"
#include "project/tracklist.h"
#include "project/payload_io.h"
#include "project/payloads.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/fxhost/chainfiles.h"
#include "tarnk/fxhost/fxapi.h"

namespace {

// Held as a plain pointer without a reference, so whoever installs a test mixer keeps it alive
// until null is stored again. BusModel_GetMixer adds the reference that callers release.
std::atomic<IKVMixer*> g_busModelTestMixer{nullptr};
std::atomic<KVSYNTHFACTORY> g_busModelSynthFactory{nullptr};

const WCHAR kSynthNotFoundText[] = u"The Soft Synth plug-in \"%s\" was not found or did not load properly.";

// The list holds bare pointers, so each stream is released by hand before the list goes. The
// caller's pointer is nulled, which makes a second call harmless.
void MixState_ReleaseNodes(tKVLIST*& list) {
  if (!list) return;
  for (LONG i = 0; i < list->count; ++i)
    if (auto* s = static_cast<IStream**>(list->items)[i]) s->Release();
  KvList_Destroy(list);
  list = nullptr;
}

// The list is created with its first node, so a null nodeStreams means a record without nodes. The
// pointer is stored without an AddRef: on success the caller must give up its own reference, on
// failure it keeps it.
HRESULT MixState_AppendNode(tKVBUSSTATE* state, IStream* stream) {
  if (!state->nodeStreams)
    KV_RETURN_IF_FAILED(KvList_CreateExZ(&state->nodeStreams, sizeof(void*), -1, -1, 0x40000000, 0, 0, 0));
  return KvList_InsertPtr(state->nodeStreams, -1, stream);
}

// Every node of the bus except soft-synth links, each into its own stream.
HRESULT MixState_CaptureNodes(tKVBUSSTATE* state, IKVMixerIn* bus) {
  DWORD_PTR first = 0, second = 0;
  // The bus's first user value is the address of its node list. A bus that gives none has no
  // nodes, which is a normal result and not an error.
  if (FAILED(bus->GetUserPair(&first, &second)) || !first) return S_OK;
  auto* list = reinterpret_cast<tKVLIST*>(first);
  for (LONG i = 0; i < list->count; ++i) {
    auto* node = static_cast<tKVBUSATTACHMENT**>(list->items)[i];
    // MixState_CaptureSynth writes a fresh link from the device itself. Saving the bus's own link
    // node here as well would leave two of them in the record.
    if (!node || node->kind == KVBUSNODE_SYNTHLINK) continue;
    PlatComPtr<IStream> s;
    KV_RETURN_IF_FAILED(BusState_NewStream(s.put()));
    // The kind word goes first because BusNode_Save writes only what follows it, and the reader
    // picks the kind's loader by that word.
    HRESULT hr = Stream_WriteU32(s.get(), node->kind);
    if (SUCCEEDED(hr)) hr = BusNode_Save(node, s.get());
    if (SUCCEEDED(hr)) hr = MixState_AppendNode(state, s.get());
    // The smart pointer still owns this stream and releases it on return. Nodes appended earlier
    // stay in the record until ProjectMixerState_Clear.
    if (FAILED(hr)) return hr;
    BusState_Rewind(s.Detach());  // the list's reference
  }
  return S_OK;
}

// A bus without a chain, or with an empty one, ends with fxCount 0 and no stream, and that still
// counts as success. MixState_ApplyChain reads this pair as an order to empty the chain of the
// target bus.
HRESULT MixState_CaptureChain(tKVBUSSTATE* state, IKVMixerIn* bus) {
  PlatComPtr<IKVGraphBuilder> graph;
  state->fxCount = 0;
  if (FAILED(BusState_GetChain(bus, graph.put())) || !graph) return S_OK;
  state->fxCount = BusState_CountPlugIns(graph.get());
  HRESULT hr = S_OK;
  if (state->fxCount > 0) {
    hr = BusState_NewStream(&state->fxChainStream);
    if (SUCCEEDED(hr)) hr = KvGraph_SaveToStream(graph.get(), state->fxChainStream);
    if (SUCCEEDED(hr)) BusState_Rewind(state->fxChainStream);
  }
  return hr;
}

// Stores a synth in three parts: the link node, the identity, then the device's own state. A bus
// without a device stores none of them and succeeds.
HRESULT MixState_CaptureSynth(tKVBUSSTATE* state, IKVMixerIn* bus) {
  auto device = PlatComPtr<IKvSoftSynthDevice>::Adopt(BusState_SynthDevice(bus));
  if (!device) return S_OK;
  // The MIDI input and switches travel as one more node, whether or not
  // the bus holds nodes of its own.
  PlatComPtr<IStream> link;
  HRESULT hr = BusState_NewStream(link.put());
  if (SUCCEEDED(hr)) hr = BusNode_WriteSynthLink(device.get(), link.get());
  if (SUCCEEDED(hr)) hr = MixState_AppendNode(state, link.get());
  if (SUCCEEDED(hr)) BusState_Rewind(link.Detach());  // the list's reference
  link = nullptr;
  // MixState_ApplySynth reads the running device with the same mask, so the identity kept here can
  // be compared with that one field by field.
  if (SUCCEEDED(hr)) hr = BusState_ReadSynthInfo(device.get(), 0xF, &state->synthInfo);
  // The device's own state, when it can give it.
  PlatComPtr<IPersistStream> persist;
  // A device without IPersistStream is no error: synthStateStream stays null and the capture goes
  // on. Once the interface is there, however, a failing Save fails the whole capture.
  if (SUCCEEDED(hr) && SUCCEEDED(device->QueryInterface(IID_IPersistStream, persist.putVoid())) &&
      persist) {
    hr = BusState_NewStream(&state->synthStateStream);
    // FALSE leaves the device's dirty flag as it is, since a snapshot in a record does not mean
    // that the user's project was saved.
    if (SUCCEEDED(hr)) hr = persist->Save(state->synthStateStream, FALSE);
    if (SUCCEEDED(hr)) BusState_Rewind(state->synthStateStream);
  }
  return hr;
}

// Only the main bus is read with allPairs. For other buses the rear and centre gains keep what the
// record held, which is 1.0 after ProjectMixerState_Init.
void MixState_ReadLevels(tKVBUSSTATE* state, IKVMixerIn* bus, bool allPairs) {
  // Queries a bus does not answer keep the record's defaults.
  bus->GetName(state->name, KVBUSSTATE_NAMECHARS);
  bus->GetLabel(state->label, KVBUSSTATE_NAMECHARS);
  // Ends both texts inside their buffers whatever the bus wrote, so later readers can rely on a
  // terminator within 260 characters.
  state->name[KVBUSSTATE_NAMECHARS - 1] = state->label[KVBUSSTATE_NAMECHARS - 1] = 0;
  bus->GetChannelGains(state->frontGain, kBusPairFront);
  if (allPairs) {
    bus->GetChannelGains(state->rearGain, kBusPairRear);
    bus->GetChannelGains(state->centreGain, kBusPairCentre);
  }
  bus->GetPairGains(state->faderGain);
  state->metering = bus->IsNotMonoMeters() == S_OK ? 1 : 0;
  state->mute = bus->IsNotMuted() == S_OK ? 1 : 0;
  state->solo = bus->IsNotSoloed() == S_OK ? 1 : 0;
}

// Drops the chain and synth streams, which may be half written, so that a later apply cannot read
// them. Nodes and synth identity remain until the record is cleared.
HRESULT MixState_Fail(tKVBUSSTATE* state, HRESULT hr) {
  PlatComClear(state->fxChainStream);
  PlatComClear(state->synthStateStream);
  return hr;
}

// Clamps a hardware routing to the outputs the device has.
LONG MixState_HardwareOutputs(IKVMixer* mixer) { return mixer->GetPortCount(KVBUS_OUTPUT); }

void MixState_SetLevels(const tKVBUSSTATE* state, IKVMixerIn* bus) {
  bus->SetChannelGains(state->frontGain, kBusPairFront);
  bus->SetChannelGains(state->rearGain, kBusPairRear);
  bus->SetChannelGains(state->centreGain, kBusPairCentre);
  bus->SetPairGains(state->faderGain);
  bus->SetMonoMeters(state->metering ? TRUE : FALSE);
  bus->SetMute(state->mute ? TRUE : FALSE);
  bus->SetSolo(state->solo ? TRUE : FALSE);
  BusState_SetSettings(bus, state->settings);
}

// Without onlyEnvelopes, BusNode_Read attaches each node to the bus itself. With it, nodes are
// read unattached and this loop decides: envelope nodes are attached, other kinds are destroyed. A
// stream that cannot be read is skipped, so one bad node does not stop the rest.
void MixState_ReadNodes(tKVBUSSTATE* state, IKVMixerIn* bus, bool onlyEnvelopes) {
  tKVLIST* list = state->nodeStreams;
  for (LONG i = 0; list && i < list->count; ++i) {
    IStream* s = static_cast<IStream**>(list->items)[i];
    if (!s) continue;
    BusState_Rewind(s);
    tKVBUSATTACHMENT* node = nullptr;
    if (FAILED(BusNode_Read(s, bus, 0, onlyEnvelopes ? TRUE : FALSE, &node)) || !node) continue;
    if (onlyEnvelopes && node->kind == KVBUSNODE_ENVELOPES) {
      // A node that the bus did not take still belongs to this loop and has to be destroyed here.
      if (FAILED(Bus_AddAttachment(bus, node))) BusNode_Destroy(node);
    } else if (onlyEnvelopes) {
      BusNode_Destroy(node);
    }
  }
}

// Handles three forms: fxCount KVBUSSTATE_CHAINIMAGE is a length and a memory image, another
// nonzero count is a graph stream, and no stored chain means the bus's chain is emptied. Callers
// must therefore skip this call when the chain should stay as it is.
HRESULT MixState_ApplyChain(tKVBUSSTATE* state, IKVMixerIn* bus) {
  PlatComPtr<IKVGraphBuilder> graph;
  HRESULT hr = S_OK;
  if (state->fxCount != 0 && state->fxChainStream) {
    IStream* s = state->fxChainStream;
    BusState_Rewind(s);
    if (state->fxCount == KVBUSSTATE_CHAINIMAGE) {
      DWORD length = 0;
      hr = Stream_ReadU32(s, &length);
      // The length is checked against what the stream holds before any
      // memory is taken for it.
      if (SUCCEEDED(hr) && length > Stream_Remaining(s)) hr = KVERR_FILEREAD;
      // A length of 0 still asks for one byte, so a null image while hr is good can only mean that
      // memory ran out. After an earlier failure image stays null, and the delete below accepts
      // that.
      BYTE* image = SUCCEEDED(hr) ? new (std::nothrow) BYTE[length ? length : 1] : nullptr;
      if (SUCCEEDED(hr) && !image) hr = E_OUTOFMEMORY;
      if (SUCCEEDED(hr)) hr = Stream_ReadAll(s, image, length);
      if (SUCCEEDED(hr)) hr = KvGraph_CreateFromMem(graph.put(), image, length, TRUE);
      delete[] image;
    } else {
      hr = KvGraph_CreateFromStream(graph.put(), s, TRUE, FALSE);
    }
    // The stream is released whether or not a graph came out of it, so a record hands its chain to
    // a bus only once.
    PlatComClear(state->fxChainStream);
    if (SUCCEEDED(hr) && graph) {
      // The preference says to keep bypassed effects running, so its sense is turned round: 0
      // gives TRUE. It is set before the bus gets the graph, so the chain arrives with the choice
      // already made.
      graph->SetSkipBypassed(ProjPrefs_GetDword(kPrefKeepBypassedFxRunning) == 0 ? TRUE : FALSE);
      hr = bus->SetEffectChain(graph.get());
    }
    return hr;
  }
  // No chain stored: a chain on the bus is emptied.
  if (SUCCEEDED(BusState_GetChain(bus, graph.put())) && graph) {
    if (BusState_CountPlugIns(graph.get()) > 0) graph->RemoveAll();
  }
  return S_OK;
}

// Track sends kept by an undo record go back onto the tracks.
HRESULT MixState_ApplyTrackSends(tKVBUSSTATE* state) {
  // The stream holds a u32 count, then for each track its u32 id and a mixer record. If it breaks
  // off midway the error is returned, but tracks handled before that point keep their new values.
  IStream* s = state->trackSendsStream;
  tKVPROJECT* project = Project_GetCurrent();
  if (!s || !project) return S_OK;
  BusState_Rewind(s);
  DWORD count = 0;
  KV_RETURN_IF_FAILED(Stream_ReadU32(s, &count));
  for (DWORD i = 0; i < count; ++i) {
    DWORD id = 0;
    KV_RETURN_IF_FAILED(Stream_ReadU32(s, &id));
    tKVTRACKMIXER mixer{};
    // The mixer is read before the track is looked up. The records follow each other without gaps,
    // so skipping a vanished track without reading its mixer would make the next id come from the
    // wrong place.
    KV_RETURN_IF_FAILED(TrackMixer_Create(s, &mixer, nullptr, FALSE));
    tKVTRACK* track = Project_FindTrackById(project, id);
    if (!track) continue;
    // Only these fields are copied; the rest of the track's mixer stays as the live track has it.
    tKVTRACKMIXER& m = track->mixer;
    m.outputBus = mixer.outputBus;
    m.volume = mixer.volume;
    std::memcpy(m.mix, mixer.mix, sizeof m.mix);
    m.word = mixer.word;
    std::memcpy(m.sends, mixer.sends, sizeof m.sends);
    std::memcpy(m.assigns, mixer.assigns, sizeof m.assigns);
  }
  return S_OK;
}

// On entry `bus` is the existing synth bus or null; on return it may hold a new one from
// AddSoftSynth, whose reference passes to the caller. S_FALSE tells ProjectMixerState_Apply to
// stop without an error.
HRESULT MixState_ApplySynth(tKVBUSSTATE* state, IKVMixer* mixer, IKVMixerIn** bus) {
  tKVSYNTHINFO& info = state->synthInfo;
  if (info.isExtraOutput) {
    // An extra output follows its owner, found by the owner's GUID; a
    // missing owner leaves the bus alone.
    auto ownerBus = PlatComPtr<IKVMixerIn>::Adopt(Engine_FindSynthInput(info.owner));
    auto owner = PlatComPtr<IKvSoftSynthDevice>::Adopt(ownerBus ? BusState_SynthDevice(ownerBus.get()) : nullptr);
    ownerBus = nullptr;
    PlatComPtr<IKvSoftSynthDevice> output;
    // No bus is created for an extra output. Without a target bus, an owner or that output, the
    // record is only marked as missing and the call still succeeds.
    if (owner && *bus && SUCCEEDED(owner->GetOutputDevice(info.outputNumber, output.put())) && output) {
      (*bus)->SetSoftSynth(output.get(), 1);
      BusState_ReadSynthInfo(output.get(), 0, &info);
      output = nullptr;
    } else {
      state->synthMissing = 1;
    }
    return S_OK;
  }
  // A bus that already runs the stored synth keeps its device, which saves making a new one. Both
  // identity values and all four strings must match, with a null string equal to an empty one.
  if (*bus) {
    auto current = PlatComPtr<IKvSoftSynthDevice>::Adopt(BusState_SynthDevice(*bus));
    tKVSYNTHINFO now{};
    BusState_ClearSynthInfo(&now);
    bool same = false;
    if (current && SUCCEEDED(BusState_ReadSynthInfo(current.get(), 0xF, &now))) {
      same = now.identity[0] == info.identity[0] && now.identity[1] == info.identity[1];
      for (int k = 0; same && k < 4; ++k) {
        const WCHAR* a = now.strings[k] ? now.strings[k] : u"";
        const WCHAR* b = info.strings[k] ? info.strings[k] : u"";
        while (*a && *a == *b) ++a, ++b;
        // The loop stops at the first difference or at the end of the first string. "ab" against
        // "abc" compares the terminator with "c" and differs; "ab" against "ab" compares two
        // terminators and matches.
        same = *a == *b;
      }
    }
    // These strings were allocated for this comparison alone and are freed whether or not the
    // synths match.
    for (LPWSTR& text : now.strings) CoTaskMemFree(text);
    current = nullptr;
    if (same) return S_OK;
  }
  PlatComPtr<IKvSoftSynthDevice> device;
  HRESULT hr = BusModel_CreateSynth(&info, device.put());
  if (FAILED(hr) || !device) {
    const WCHAR* driver = info.strings[2] ? info.strings[2] : u"";
    // The user is told which plug-in is missing, then the factory is asked again with a cleared
    // identity so that the bus can still exist. synthMissing later keeps the stored device state
    // from being loaded into this substitute. Only when the second attempt fails too is an error
    // returned.
    KvErrorHandler_DetailsAddString(KVERR_PLUGINSNOTINSTALLED, kSynthNotFoundText, driver);
    state->synthMissing = 1;
    // Carried over the clearing so that the output comparison below still sees the number the
    // record was stored with.
    const DWORD storedOutputs = info.extraOutputs;
    BusState_ClearSynthInfo(&info);
    info.extraOutputs = storedOutputs;
    hr = BusModel_CreateSynth(&info, device.put());
    if (FAILED(hr) || !device) return FAILED(hr) ? hr : E_FAIL;
  }
  if (*bus) {
    hr = (*bus)->SetSoftSynth(device.get(), 0);
  } else {
    hr = mixer->AddSoftSynth(device.get(), 0, bus);
  }
  // A refusal and a failure both become S_FALSE, so a synth the mixer will not take does not fail
  // the apply as a whole.
  if (hr == 1 || FAILED(hr)) {
    return S_FALSE;
  }
  KvSynthDeviceInfo fresh{};
  // Must come before info is read again below. A record with 4 extra outputs and a device
  // reporting 2 sets the flag; a stored 0 never does.
  if (SUCCEEDED(device->GetDeviceInfo(&fresh)) && info.extraOutputs && info.extraOutputs != fresh.extraOutputs)
    state->synthOutputsChanged = 1;
  for (LPWSTR text : fresh.texts) CoTaskMemFree(text);
  BusState_ReadSynthInfo(device.get(), 0, &info);
  return S_OK;
}

}  // namespace

HRESULT BusModel_GetMixer(IKVMixer** out) {
  *out = nullptr;
  IKVMixer* mixer = g_busModelTestMixer.load();
  if (!mixer) {
    CEngineHost* host = EngineHost_Get();
    mixer = host ? host->Mixer() : nullptr;
  }
  if (!mixer) return E_UNEXPECTED;
  // Neither source hands over a reference, so one is added here and callers release the result the
  // same way for both.
  mixer->AddRef();
  *out = mixer;
  return S_OK;
}

void BusModel_SetMixerForTests(IKVMixer* mixer) { g_busModelTestMixer.store(mixer); }

void BusModel_SetSynthFactory(KVSYNTHFACTORY factory) { g_busModelSynthFactory.store(factory); }

HRESULT BusModel_CreateSynth(const tKVSYNTHINFO* info, IKvSoftSynthDevice** out) {
  *out = nullptr;
  // Loaded once into a local, so the pointer tested is also the one called, even if another thread
  // installs a different factory in between. With no factory the result is E_NOTIMPL, which
  // MixState_ApplySynth treats like a missing plug-in.
  KVSYNTHFACTORY factory = g_busModelSynthFactory.load();
  return factory ? factory(info, out) : E_NOTIMPL;
}

// The floats are kept as bit patterns, not converted: 1.0f becomes 0x3F800000 and
// BusState_SetSettings gets exactly 1.0f back. On failure `words` is left untouched.
HRESULT BusState_GetSettings(IKVMixerIn* bus, DWORD words[7]) {
  float f[5] = {};
  DWORD d[2] = {};
  KV_RETURN_IF_FAILED(bus->GetPanRecord(&f[0], &f[1], &f[2], &f[3], &f[4], &d[0], &d[1]));
  for (int i = 0; i < 5; ++i) words[i] = std::bit_cast<DWORD>(f[i]);
  words[5] = d[0];
  words[6] = d[1];
  return S_OK;
}

HRESULT BusState_SetSettings(IKVMixerIn* bus, const DWORD words[7]) {
  float f[5];
  for (int i = 0; i < 5; ++i) f[i] = std::bit_cast<float>(words[i]);
  return bus->SetPanRecord(f[0], f[1], f[2], f[3], f[4], words[5], words[6]);
}

void BusState_NewBusSettings(DWORD words[7]) {
  // BusState_SetSettings reads the first five words as float bits. The first preference is a
  // double, so it is narrowed and cast; those for words 1 and 4 are taken as they are and must
  // already hold float bits. Words 5 and 6 are plain integers.
  words[0] = std::bit_cast<DWORD>(static_cast<float>(ProjPrefs_GetDouble(kPrefNewBusPan1)));
  words[1] = ProjPrefs_GetDword(kPrefNewBusPan2);
  words[2] = std::bit_cast<DWORD>(1.0f);
  words[3] = 0;
  words[4] = ProjPrefs_GetDword(kPrefNewBusPan3);
  words[5] = ProjPrefs_GetDword(kPrefNewBusPan4);
  words[6] = ProjPrefs_GetDword(kPrefDefaultTrackPanType);
}

HRESULT BusState_ApplyNewBusSettings(IKVMixerIn* bus) {
  DWORD words[7];
  BusState_NewBusSettings(words);
  return BusState_SetSettings(bus, words);
}

// A bus without a chain gives S_FALSE, which passes SUCCEEDED, so callers have to test the
// returned pointer as well.
HRESULT BusState_GetChain(IKVMixerIn* bus, IKVGraphBuilder** out) {
  *out = nullptr;
  PlatComPtr<IUnknown> chain;
  HRESULT hr = bus->GetEffectChain(chain.put());
  if (FAILED(hr) || !chain) return FAILED(hr) ? hr : S_FALSE;
  hr = chain->QueryInterface(IID_IKVGraphBuilder, reinterpret_cast<void**>(out));
  return hr;
}

// A graph that cannot be enumerated counts as 0, and so the capture treats it like an empty chain.
LONG BusState_CountPlugIns(IKVGraphBuilder* graph) {
  PlatComPtr<IKvEnumPlugIns> plugIns;
  if (FAILED(graph->EnumPlugIns(plugIns.put())) || !plugIns) return 0;
  LONG count = 0;
  for (;;) {
    PlatComPtr<IKvFilterWrapper> fx;
    ULONG got = 0;
    if (plugIns->Next(1, fx.put(), &got) != S_OK || got != 1 || !fx) break;
    fx = nullptr;
    ++count;
  }
  return count;
}

// Copies from the current position of `from` and leaves it just behind the copied bytes. 40000
// bytes go as 16384, 16384 and 7232. On failure the partial copy is released and *out stays null.
HRESULT BusState_CopyStream(IStream* from, ULONGLONG bytes, IStream** out) {
  *out = nullptr;
  PlatComPtr<IStream> s;
  KV_RETURN_IF_FAILED(BusState_NewStream(s.put()));
  BYTE piece[16384];
  while (bytes) {
    const DWORD n = bytes < sizeof piece ? static_cast<DWORD>(bytes) : static_cast<DWORD>(sizeof piece);
    HRESULT hr = Stream_ReadAll(from, piece, n);
    if (SUCCEEDED(hr)) hr = Stream_WriteAll(s.get(), piece, n);
    if (FAILED(hr)) return hr;
    bytes -= n;
  }
  BusState_Rewind(s.get());
  *out = s.Detach();
  return S_OK;
}

// Gives the whole size, not what is left to read, and puts the position back: a 100-byte stream
// standing at 40 returns 100 and stands at 40 again. It returns 0 when the position cannot be
// read.
ULONGLONG BusState_StreamSize(IStream* stream) {
  LARGE_INTEGER zero{};
  ULARGE_INTEGER here{}, end{};
  if (FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &here))) return 0;
  stream->Seek(zero, STREAM_SEEK_END, &end);
  LARGE_INTEGER back{};
  back.QuadPart = static_cast<LONGLONG>(here.QuadPart);
  stream->Seek(back, STREAM_SEEK_SET, nullptr);
  return end.QuadPart;
}

HRESULT BusState_InstallPending(IStream* pending, HRESULT hr, tKVAUDIOCONFIG* config) {
  // Ownership passes to this function at once, on failure too, so the caller must not release
  // `pending` afterwards. A failed write leaves the configuration's earlier pending records in
  // place.
  auto owned = PlatComPtr<IStream>::Adopt(pending);
  if (FAILED(hr)) return hr;
  BusState_Rewind(pending);
  PlatComClear(config->pendingState);
  config->pendingState = owned.Detach();
  return S_OK;
}

// Overwrites the record without releasing anything, so it is meant for raw memory or a record
// already cleared. Gains start at 1.0, not 0, so that a value nobody fills in does not silence the
// bus.
void ProjectMixerState_Init(tKVBUSSTATE* state) {
  std::memset(static_cast<void*>(state), 0, sizeof *state);
  for (double* pair : {state->faderGain, state->frontGain, state->rearGain, state->centreGain})
    pair[0] = pair[1] = 1.0;
  state->synthInfo.size = 92;
}

// Frees what the record owns but leaves plain values such as names, gains and routing. A record to
// be captured into again needs ProjectMixerState_Init afterwards, or old values can show through.
void ProjectMixerState_Clear(tKVBUSSTATE* state) {
  if (!state) return;
  MixState_ReleaseNodes(state->nodeStreams);
  PlatComClear(state->fxChainStream);
  PlatComClear(state->synthStateStream);
  PlatComClear(state->trackSendsStream);
  BusState_ClearSynthInfo(&state->synthInfo);
}

void ProjectMixerState_Delete(tKVBUSSTATE* state, DWORD flags) {
  if (!state) return;
  ProjectMixerState_Clear(state);
  // Bit 0 is only for a record made with new, as by ProjectMixerState_New. A record on the stack
  // or inside another object must be passed with the bit clear.
  if (flags & 1) delete state;
}

tKVBUSSTATE* ProjectMixerState_New() {
  auto* state = new (std::nothrow) tKVBUSSTATE;
  if (state) ProjectMixerState_Init(state);
  return state;
}

// A given bus is only borrowed; otherwise `own` holds the mixer's main bus for the length of the
// call. Nodes are appended to any list the record already has, so it should come in initialised.
HRESULT ProjectMixerState_CaptureMain(tKVBUSSTATE* state, DWORD channels, const LONG* mainRoutings, IKVMixerIn* bus) {
  state->deferredParts = 0;
  state->busType = KVBUS_MAIN;
  state->busIndex = 0;
  PlatComPtr<IKVMixerIn> own;
  if (!bus) {
    PlatComPtr<IKVMixer> mixer;
    KV_RETURN_IF_FAILED(BusModel_GetMixer(mixer.put()));
    const HRESULT hr = mixer->GetPort(own.put(), KVBUS_MAIN, 0);
    mixer = nullptr;
    if (FAILED(hr) || !own) return FAILED(hr) ? hr : E_UNEXPECTED;
    bus = own.get();
  }
  // Rounds up to channel pairs: 2 channels give 1, 5 or 6 give 3. The limit of 10 matches the
  // record, which has `routing` for the first pair and nine entries for the others. A non-null
  // mainRoutings must hold at least that many values.
  const DWORD pairs = channels > 20 ? 10 : (channels + 1) / 2;
  for (DWORD i = 0; i < pairs; ++i) {
    const LONG r = mainRoutings ? mainRoutings[i] : 0;
    if (i == 0)
      state->routing = r;
    else
      state->mainPairRouting[i - 1] = r;
  }
  if (state->routing >= 0) bus->GetOutDeviceName(state->outputName, KVBUSSTATE_NAMECHARS);
  state->outputName[KVBUSSTATE_NAMECHARS - 1] = 0;
  MixState_ReadLevels(state, bus, true);
  // The main bus keeps its settings through a save and load too.
  BusState_GetSettings(bus, state->settings);
  state->ownIndex = 0;
  HRESULT hr = MixState_CaptureNodes(state, bus);
  if (SUCCEEDED(hr)) hr = MixState_CaptureChain(state, bus);
  own = nullptr;
  return FAILED(hr) ? MixState_Fail(state, hr) : S_OK;
}

HRESULT ProjectMixerState_Capture(tKVBUSSTATE* state, LONG busType, LONG busIndex, LONG routing, BOOL abbreviated,
                                  IKVMixerIn* bus) {
  state->deferredParts = 0;
  state->busType = busType;
  // Audio buses count from 1 in their own numbering but from 0 in GetPort, so audio bus 3 is
  // stored as 2. Other types keep their index.
  state->busIndex = busType == KVBUS_AUDIO ? busIndex - 1 : busIndex;
  state->routing = routing;
  PlatComPtr<IKVMixerIn> own;
  if (!bus) {
    // Looking up the bus here works for these four types only; the main bus goes through
    // ProjectMixerState_CaptureMain. The type of a bus passed in is not checked.
    if (busType != KVBUS_AUDIO && busType != KVBUS_EFFECT && busType != KVBUS_SYNTH && busType != KVBUS_PREVIEW)
      return E_UNEXPECTED;
    PlatComPtr<IKVMixer> mixer;
    KV_RETURN_IF_FAILED(BusModel_GetMixer(mixer.put()));
    const HRESULT hr = mixer->GetPort(own.put(), static_cast<EBUSTYPE>(busType), busType == KVBUS_PREVIEW ? 0 : state->busIndex);
    mixer = nullptr;
    if (FAILED(hr) || !own) return FAILED(hr) ? hr : E_UNEXPECTED;
    bus = own.get();
  }
  // With a current project, effect and preview buses take their routing from the project's slots,
  // which replaces the routing argument.
  if (tKVPROJECT* project = Project_GetCurrent()) {
    if (busType == KVBUS_EFFECT) state->routing = Project_GetFxBusSlot(project, static_cast<DWORD>(busIndex));
    if (busType == KVBUS_PREVIEW) state->routing = Project_GetPreviewSlot(project);
  }
  if (state->routing >= 0 && busType != KVBUS_PREVIEW) bus->GetOutDeviceName(state->outputName, KVBUSSTATE_NAMECHARS);
  state->outputName[KVBUSSTATE_NAMECHARS - 1] = 0;
  MixState_ReadLevels(state, bus, false);
  BusState_GetSettings(bus, state->settings);
  state->ownIndex = Bus_GetIndex(bus);
  HRESULT hr = S_OK;
  // An abbreviated capture ends with names, levels and settings. In a full one the synth link is
  // added after the bus's own nodes.
  if (!abbreviated) {
    hr = MixState_CaptureNodes(state, bus);
    if (SUCCEEDED(hr) && busType == KVBUS_SYNTH) hr = MixState_CaptureSynth(state, bus);
    if (SUCCEEDED(hr)) hr = MixState_CaptureChain(state, bus);
  }
  own = nullptr;
  return FAILED(hr) ? MixState_Fail(state, hr) : S_OK;
}

// The main bus has a routing for each pair and so takes its own path, where `abbreviated` has no
// effect: it is captured in full.
HRESULT ProjectMixerState_CaptureBus(tKVBUSSTATE* state, tKVPROJECT* project, IKVMixerIn* bus, BOOL abbreviated) {
  if (!bus) return E_INVALIDARG;
  const EBUSTYPE type = bus->GetBusType();
  const LONG index = Bus_GetIndex(bus);
  if (type == KVBUS_MAIN)
    return ProjectMixerState_CaptureMain(state, Project_GetChannelCount(project),
                                         project->audioConfig.props.mainBusPorts, bus);
  LONG routing = Project_GetBusSlot(project, bus);
  return ProjectMixerState_Capture(state, static_cast<LONG>(type), index, routing, abbreviated, bus);
}

// Finds or creates the bus for the record's type, puts the stored state on it, then restores the
// track sends. A type of 0 touches no bus and only restores sends. Applying uses up parts of the
// record, as the chain stream is released on the way.
HRESULT ProjectMixerState_Apply(tKVBUSSTATE* state, DWORD) {
  state->synthMissing = state->synthOutputsChanged = 0;
  PlatComPtr<IKVMixer> mixer;
  KV_RETURN_IF_FAILED(BusModel_GetMixer(mixer.put()));
  PlatComPtr<IKVMixerIn> bus;
  HRESULT hr = S_OK;
  const LONG outputs = MixState_HardwareOutputs(mixer.get());
  switch (state->busType) {
    case 0: break;
    case KVBUS_MAIN:
      mixer->GetPort(bus.put(), KVBUS_MAIN, 0);
      // The order of the two limits matters. With 2 outputs a routing of 5 becomes 1; with no
      // outputs it becomes -1, which the next line raises to 0.
      if (state->routing >= outputs) state->routing = outputs - 1;
      if (state->routing < 0) state->routing = 0;
      if (bus) bus->SetOutput(state->routing, kBusPairFront);
      break;
    case KVBUS_AUDIO:
    case KVBUS_EFFECT:
      mixer->GetPort(bus.put(), static_cast<EBUSTYPE>(state->busType), state->busIndex);
      // An audio bus whose output is gone falls back to the main bus: routing 4 with 2 outputs
      // becomes kBusRouteMain. That constant is negative, so a bus already routed to main passes
      // unchanged.
      if (state->busType == KVBUS_AUDIO && state->routing >= 0 && state->routing >= outputs)
        state->routing = kBusRouteMain;
      if (bus) {
        bus->SetOutput(state->routing, kBusPairFront);
      } else {
        hr = state->busType == KVBUS_AUDIO ? mixer->AddBus(state->routing, bus.put()) : mixer->AddFXBus(state->routing, bus.put());
      }
      break;
    case KVBUS_SYNTH:
      mixer->GetPort(bus.put(), KVBUS_SYNTH, state->busIndex);
      if (!state->abbreviated) {
        IKVMixerIn* held = bus.Detach();  // read and maybe replaced by the call
        hr = MixState_ApplySynth(state, mixer.get(), &held);
        bus = PlatComPtr<IKVMixerIn>::Adopt(held);
        if (hr == S_FALSE) {
          // The mixer took no synth bus: nothing more to apply.
          return S_OK;
        }
      }
      break;
    case KVBUS_PREVIEW: mixer->GetPort(bus.put(), KVBUS_PREVIEW, 0); break;
    default: break;
  }
  if (SUCCEEDED(hr) && bus) {
    bus->SetOutput(state->routing, kBusPairFront);
    // An empty stored name leaves the bus's present name alone, while the label is written even
    // when empty.
    if (state->name[0]) bus->SetName(state->name);
    bus->SetLabel(state->label);
    MixState_ReadNodes(state, bus.get(), false);
    MixState_SetLevels(state, bus.get());
    if (state->synthStateStream) {
      BusState_Rewind(state->synthStateStream);
      // With the plug-in missing no device is taken, so its state is not forced on the substitute
      // and the stream stays in the record.
      auto device = PlatComPtr<IKvSoftSynthDevice>::Adopt(state->synthMissing ? nullptr : BusState_SynthDevice(bus.get()));
      PlatComPtr<IPersistStream> persist;
      if (device && SUCCEEDED(device->QueryInterface(IID_IPersistStream, persist.putVoid())) &&
          persist) {
        // The stream is released only after a successful load. A device that rejects its state
        // does not fail the apply.
        if (SUCCEEDED(persist->Load(state->synthStateStream))) PlatComClear(state->synthStateStream);
      }
    }
    // Skipped for an abbreviated record, which stores no chain: MixState_ApplyChain would take
    // that as a reason to empty the one on the bus.
    if (!state->abbreviated) hr = MixState_ApplyChain(state, bus.get());
    // Runs after the nodes and the chain, so it works on the envelopes and effects that this call
    // has just put on the bus.
    BusEnvelopes_Rebind(bus.get());
    state->noChainStored = 0;
  }
  if (SUCCEEDED(hr)) hr = MixState_ApplyTrackSends(state);
  return hr;
}

// Applies chosen parts to a bus that already exists; routing and effect chain are not touched.
// Unlike ProjectMixerState_Apply it creates nothing, and a missing bus is a quiet S_OK.
HRESULT ProjectMixerState_ApplyParts(tKVBUSSTATE* state, DWORD flags) {
  PlatComPtr<IKVMixer> mixer;
  KV_RETURN_IF_FAILED(BusModel_GetMixer(mixer.put()));
  // The record's own bus: a record of an audio bus never lands on another.
  PlatComPtr<IKVMixerIn> bus;
  mixer->GetPort(bus.put(), static_cast<EBUSTYPE>(state->busType), state->busIndex);
  mixer = nullptr;
  if (!bus) return S_OK;
  if (flags & KVBUSPART_NAMES) {
    if (state->name[0]) bus->SetName(state->name);
    bus->SetLabel(state->label);
  }
  if (flags & KVBUSPART_ENVELOPES) MixState_ReadNodes(state, bus.get(), true);
  if (flags & KVBUSPART_LEVELS) MixState_SetLevels(state, bus.get());
  if ((flags & KVBUSPART_SYNTH) && state->synthStateStream) {
    BusState_Rewind(state->synthStateStream);
    auto device = PlatComPtr<IKvSoftSynthDevice>::Adopt(BusState_SynthDevice(bus.get()));
    PlatComPtr<IPersistStream> persist;
    if (device && SUCCEEDED(device->QueryInterface(IID_IPersistStream, persist.putVoid())) &&
        persist) {
      if (SUCCEEDED(persist->Load(state->synthStateStream))) PlatComClear(state->synthStateStream);
    }
  }
  // Left until last so that the envelopes attached above are on the bus, along with any levels and
  // synth state, before they are rebound.
  if (flags & KVBUSPART_ENVELOPES) BusEnvelopes_Rebind(bus.get());
  return S_OK;
}
