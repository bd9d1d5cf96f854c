// The live bus lists, adding buses and soft synths, and routing.
#include "playback/busmodel.h"
#include "playback/midiports.h"

#include "platform/com/taskmem.h"
#include "platform/com/unknown.h"
#include "playback/busmodel_internal.h"
#include "playback/mixerstate_internal.h"
#include "project/buses.h"
#include "project/undo/undo.h"
#include "tarnk/fxhost/fxapi.h"

namespace {

// Keeps three lists in the project's audio configuration, namely buses, outputs and inputs, in
// step with the mixer, and adds buses, adds synths and changes routings. The mixer is changed
// first, and a rebuild then refills the lists from its enumerators. Each list entry owns one
// reference to its bus or port. The configuration's counts and routing slots are written here too,
// so the add functions raise a count only after the mixer has accepted the bus. Changes made with
// undo on are recorded before the mixer is touched, and the step is closed through
// BusModel_EndStep.
constexpr DWORD kNotifyAll = 0xFFFFFFFFu;
constexpr DWORD kNotifyRouting = 9;
constexpr DWORD kNodeKindExempt = 1;

HRESULT BusModel_NewList(tKVLIST** list) { return KvList_CreateExZ(list, sizeof(void*), 16, 16, 0, 0, 0, 0); }

// Gives back the reference held by each entry, then the list itself. The pointer is taken by
// reference and nulled, so a second call, or a rebuild that fails halfway, finds null rather than
// a freed list.
void BusModel_ReleaseList(tKVLIST*& list) {
  if (!list) return;
  for (LONG i = 0; i < list->count; ++i)
    if (auto* item = static_cast<IUnknown**>(list->items)[i]) item->Release();
  KvList_Destroy(list);
  list = nullptr;
}

// The bus's node list rides in the first word of its user pair.
tKVLIST* BusModel_Nodes(IKVMixerIn* bus) {
  // A bus that fails to answer, or whose first word is 0, counts as having no nodes. Callers
  // therefore test for null only.
  DWORD_PTR first = 0, second = 0;
  if (FAILED(bus->GetUserPair(&first, &second))) return nullptr;
  return reinterpret_cast<tKVLIST*>(first);
}

// Destroys the nodes and their list, then zeroes the user pair. Without that last step the bus
// would keep a pointer to freed memory, which the next BusModel_Nodes call would return.
void BusModel_DropNodes(IKVMixerIn* bus) {
  tKVLIST* list = BusModel_Nodes(bus);
  if (!list) return;
  for (LONG k = 0; k < list->count; ++k) BusNode_Destroy(static_cast<tKVBUSATTACHMENT**>(list->items)[k]);
  KvList_Destroy(list);
  bus->SetUserPair(0, 0);
}

// The main bus's pair slot for a channel mask.
int BusModel_MainPair(DWORD mask) {
  // Only masks lying wholly within one pair select slots 1 and 2: 8 or 12 gives 1, 32 or 48 gives
  // 2. Anything else, such as 3 or a mask spanning pairs like 15, falls to slot 0.
  if (mask == 4 || mask == 8 || mask == 12) return 1;
  if (mask == 16 || mask == 32 || mask == 48) return 2;
  return 0;
}

// Attaches the chain to a new bus; a bus that cannot take it goes again.
HRESULT BusModel_GiveChain(IKVMixer* mixer, IKVMixerIn* bus, IKVGraphBuilder* chain) {
  // No chain is a normal case and succeeds. On failure the chain's own error is returned, whatever
  // the removal gives.
  if (!chain || !bus) return S_OK;
  const HRESULT hr = bus->SetEffectChain(chain);
  if (FAILED(hr)) mixer->RemoveBus(bus->GetPortNumber());
  return hr;
}

}  // namespace

// Closes the undo step that the caller began with the same recordUndo. Only S_OK marks the project
// changed: a result of 1 ends the step unmarked, and a failure passes 1 to Undo_End.
void BusModel_EndStep(tKVPROJECT* project, BOOL recordUndo, HRESULT hr) {
  if (!recordUndo) return;
  if (hr == S_OK) Undo_MarkChanged(project);
  Undo_End(project, FAILED(hr) ? 1 : 0);
}

// Throws the three lists away and fills them again from the mixer, then names and sorts the buses
// and renumbers the MIDI ports. Bus pointers taken from the old lists must not be used afterwards
// unless the caller holds its own reference.
HRESULT Project_RebuildBusLists(tKVPROJECT* project, DWORD nodeNotify) {
  if (!project) return E_INVALIDARG;
  PlatComPtr<IKVMixer> mixer;
  KV_RETURN_IF_FAILED(BusModel_GetMixer(mixer.put()));
  PlatComPtr<IEnumKVMixerIn> ports;
  HRESULT hr = mixer->EnumPorts(ports.put());
  if (FAILED(hr) || !ports) {
    mixer = nullptr;
    return FAILED(hr) ? hr : E_UNEXPECTED;
  }
  tKVAUDIOCONFIG& c = project->audioConfig;
  // Buses the mixer let go take their nodes with them.
  for (LONG i = 0; c.buses && i < c.buses->count; ++i) {
    // Port number -1 marks a bus that is no longer in the mixer. This pass has to come before the
    // lists are released, since they are the way to reach such a bus and may hold its last
    // reference.
    IKVMixerIn* bus = static_cast<IKVMixerIn**>(c.buses->items)[i];
    if (bus && bus->GetPortNumber() == -1) BusModel_DropNodes(bus);
  }
  BusModel_ReleaseList(c.buses);
  BusModel_ReleaseList(c.outputs);
  BusModel_ReleaseList(c.inputs);
  hr = BusModel_NewList(&c.buses);
  if (SUCCEEDED(hr)) hr = BusModel_NewList(&c.outputs);
  if (SUCCEEDED(hr)) hr = BusModel_NewList(&c.inputs);
  for (;;) {
    if (FAILED(hr)) break;
    PlatComPtr<IKVMixerIn> held;
    ULONG got = 0;
    // The end of the enumeration leaves hr as it was, so only a failed list creation or insertion
    // counts as an error.
    if (ports->Next(1, held.put(), &got) != S_OK || got != 1 || !held) break;
    IKVMixerIn* port = held.get();
    const EBUSTYPE type = port->GetBusType();
    if (type == KVBUS_OUTPUT) {
      hr = KvList_InsertPtr(c.outputs, -1, port);
    } else if (type == KVBUS_MAIN || type == KVBUS_AUDIO || type == KVBUS_EFFECT || type == KVBUS_SYNTH ||
               type == KVBUS_PREVIEW) {
      hr = KvList_InsertPtr(c.buses, -1, port);
      if (tKVLIST* nodes = BusModel_Nodes(port)) {
        // The nodes outlive the rebuild, so each is pointed at the bus object just enumerated
        // before it is notified.
        for (LONG k = 0; k < nodes->count; ++k) static_cast<tKVBUSATTACHMENT**>(nodes->items)[k]->bus = port;
        Bus_NotifyAttachments(port, kNotifyAll, nodeNotify);
      }
    } else {
      // Other port types go into no list, and held drops their reference on the way round.
      continue;
    }
    if (SUCCEEDED(hr)) held.Detach();  // the list's reference
  }
  ports = nullptr;
  PlatComPtr<IUnknown> inputs;
  PlatComPtr<IEnumKVMixerIn> inputEnum;
  if (SUCCEEDED(hr) && SUCCEEDED(mixer->EnumInputs(inputs.put())) && inputs &&
      SUCCEEDED(inputs->QueryInterface(IID_IEnumKVMixerIn, inputEnum.putVoid())) && inputEnum) {
    for (;;) {
      PlatComPtr<IKVMixerIn> port;
      ULONG got = 0;
      if (inputEnum->Next(1, port.put(), &got) != S_OK || got != 1 || !port) break;
      // An input's user value is its place in the list. The count is read before the insertion, so
      // the first input gets 0 and the next 1.
      port->SetUserValue(static_cast<DWORD_PTR>(c.inputs->count));
      if (SUCCEEDED(KvList_InsertPtr(c.inputs, -1, port.get()))) port.Detach();  // the list's reference
    }
    inputEnum = nullptr;
  }
  inputs = nullptr;
  mixer = nullptr;
  // After a failure the lists may be null or partly filled, so sorting and renumbering are
  // skipped.
  KV_RETURN_IF_FAILED(hr);
  KV_RETURN_IF_FAILED(Project_NameAndSortBuses(project));
  // Synth ports that came or went with the buses take their new places.
  Engine_RenumberMidiPorts();
  return S_OK;
}

// The middle argument is ignored; the call is a plain rebuild.
HRESULT Project_RebuildBusListsEx(tKVPROJECT* project, DWORD, DWORD nodeNotify) {
  return Project_RebuildBusLists(project, nodeNotify);
}

// Adds one audio or effect bus, and passes synths on to ProjectAddSoftSynth. A full table or any
// other type gives 1, while asking for a main bus gives E_FAIL.
HRESULT ProjectAddBus(tKVPROJECT* project, DWORD busType, IKVGraphBuilder* effectChain,
                      IKvSoftSynthDevice* synthDevice, BOOL recordUndo) {
  if (!project) return E_INVALIDARG;
  if (busType == KVBUS_SYNTH) {
    if (Project_GetSoftSynthCount(project) >= KVBUS_MAXSYNTH) return 1;
    return ProjectAddSoftSynth(project, effectChain, synthDevice, recordUndo);
  }
  if (busType == KVBUS_MAIN) return E_FAIL;
  _tmixerprops& p = project->audioConfig.props;
  const bool audio = busType == KVBUS_AUDIO && p.busCounts[0] < KVBUS_MAXAUDIO;
  const bool effect = busType == KVBUS_EFFECT && p.busCounts[1] < KVBUS_MAXEFFECT;
  if (!audio && !effect) return 1;
  PlatComPtr<IKVMixer> mixer;
  KV_RETURN_IF_FAILED(BusModel_GetMixer(mixer.put()));
  PlatComPtr<IKVMixerIn> bus;
  HRESULT hr = S_OK;
  if (audio) {
    const DWORD n = p.busCounts[0];
    if (recordUndo) {
      // Audio buses are numbered from 1 and slots from 0, so with two present the new one is
      // recorded as 3 and uses slot 2. Effect buses below use the same number for both.
      Undo_Begin(project, KVUNDO_INSERTBUS, nullptr);
      Undo_RecordMixer(project, KVBUS_AUDIO, n + 1, kUndoKindBusAdded);
    }
    // The slot lies just past the count until the mixer accepts the bus and the count is raised.
    p.busPorts[n] = kBusRouteMain;
    hr = mixer->AddBus(kBusRouteMain, bus.put());
    if (SUCCEEDED(hr)) {
      ++p.busCounts[0];
      if (bus) BusState_ApplyNewBusSettings(bus.get());
    }
  } else {
    const DWORD n = p.busCounts[1];
    if (recordUndo) {
      Undo_Begin(project, KVUNDO_INSERTFXBUS, nullptr);
      Undo_RecordMixer(project, KVBUS_EFFECT, n, kUndoKindFxBusAdded);
    }
    project->audioConfig.fxBusPorts[n] = 0;
    hr = mixer->AddFXBus(0, bus.put());
    if (SUCCEEDED(hr) && bus) {
      ++p.busCounts[1];
      BusState_ApplyNewBusSettings(bus.get());
    }
  }
  BusModel_EndStep(project, recordUndo, hr);
  if (hr == S_OK) {
    // If the chain is refused the bus is removed again, so the rebuild runs either way; only
    // success marks the project dirty.
    hr = BusModel_GiveChain(mixer.get(), bus.get(), effectChain);
    Project_RebuildBusLists(project, 0);
    if (SUCCEEDED(hr)) Project_SetDirty(project, KVPROJCHANGE_BUSES);
  }
  return hr;
}

// Adds a synth with one bus for its main output and one for each extra output, then connects MIDI
// tracks to them. Without a device from the caller, one is created from cleared synth information.
HRESULT ProjectAddSoftSynth(tKVPROJECT* project, IKVGraphBuilder* effectChain, IKvSoftSynthDevice* synthDevice,
                            BOOL recordUndo) {
  if (!project) return E_INVALIDARG;
  if (Project_GetSoftSynthCount(project) >= KVBUS_MAXSYNTH) return 1;
  PlatComPtr<IKvSoftSynthDevice> device(synthDevice);
  if (!device) {
    tKVSYNTHINFO empty{};
    BusState_ClearSynthInfo(&empty);
    KV_RETURN_IF_FAILED(BusModel_CreateSynth(&empty, device.put()));
    if (!device) return E_FAIL;
  }
  PlatComPtr<IKVMixer> mixer;
  HRESULT hr = BusModel_GetMixer(mixer.put());
  if (FAILED(hr)) {
    return hr;
  }
  _tmixerprops& p = project->audioConfig.props;
  const DWORD n = p.busCounts[2];
  if (recordUndo) {
    Undo_Begin(project, KVUNDO_INSERTBUS, nullptr);
    Undo_RecordMixer(project, KVBUS_SYNTH, n, kUndoKindBusAdded);
  }
  project->audioConfig.synthPorts[n] = 0;
  PlatComPtr<IKVMixerIn> bus;
  hr = mixer->AddSoftSynth(device.get(), 0, bus.put());
  // A result of 1 is a success code, yet it is not counted as an added synth: the count stays, the
  // rebuild is skipped, and 1 goes back to the caller.
  if (SUCCEEDED(hr) && hr != 1) {
    ++p.busCounts[2];
    if (bus) BusState_ApplyNewBusSettings(bus.get());
    hr = BusModel_GiveChain(mixer.get(), bus.get(), effectChain);
  }
  if (hr == S_OK) {
    hr = Project_RebuildBusLists(project, 0);
    if (SUCCEEDED(hr)) {
      // Each extra output is a bus of its own with its own slot.
      KvSynthDeviceInfo info{};
      const DWORD extra = SUCCEEDED(device->GetDeviceInfo(&info)) ? info.extraOutputs : 0;
      // The texts are the caller's to free. The structure starts zeroed and CoTaskMemFree accepts
      // null, so this also holds when the query fails.
      for (LPWSTR text : info.texts) CoTaskMemFree(text);
      // With n = 2 and three extra outputs the count is already 3, so slots 3, 4 and 5 are filled
      // for buses 3, 4 and 5, ending at 6. The limit stops the loop early when the table is full.
      for (DWORD k = 0; k < extra && p.busCounts[2] < KVBUS_MAXSYNTH; ++k) {
        project->audioConfig.synthPorts[p.busCounts[2]] = 0;
        ++p.busCounts[2];
        if (IKVMixerIn* more = Project_GetSoftSynthBus(project, static_cast<LONG>(n + 1 + k)))
          BusState_ApplyNewBusSettings(more);
      }
      Project_RebuildBusLists(project, 0);
      // MIDI tracks without a port play through the new synth.
      for (DWORD k = n; k < p.busCounts[2]; ++k) {
        // Covers the main output and the extras; a negative result means there is no port to
        // assign.
        const LONG port = Project_FindSynthMidiOut(project, static_cast<LONG>(k));
        if (port >= 0) MidiTracks_AssignPort(port, project, -1, Engine_GetMidiOutCount(), recordUndo);
      }
    }
  }
  // The step closes only here, so the MIDI port assignments above belong to the same undo step as
  // the new synth.
  BusModel_EndStep(project, recordUndo, hr);
  bus = nullptr;
  device = nullptr;
  mixer = nullptr;
  if (hr == S_OK) Project_SetDirty(project, KVPROJCHANGE_BUSES);
  return hr;
}

HRESULT Project_SetBusRouting(tKVPROJECT* project, LONG index, LONG routing, DWORD busType, DWORD channelMask,
                              BOOL recordUndo) {
  if (!project) return E_INVALIDARG;
  if (busType != KVBUS_MAIN && busType != KVBUS_AUDIO && busType != KVBUS_EFFECT && busType != KVBUS_SYNTH &&
      busType != KVBUS_PREVIEW)
    return E_UNEXPECTED;
  // The main and preview buses accept no negative routing.
  if (routing < 0 && (busType == KVBUS_MAIN || busType == KVBUS_PREVIEW)) return 1;
  // A negative audio routing other than kBusRouteMain carries a bus index in its low 31 bits. Bus
  // 3 with routing 0x80000003 would feed itself and is refused.
  if (busType == KVBUS_AUDIO && routing < 0 && routing != kBusRouteMain &&
      (static_cast<DWORD>(routing) & 0x7FFFFFFFu) == static_cast<DWORD>(index))
    return 1;
  tKVAUDIOCONFIG& c = project->audioConfig;
  // The bus and its slot; an index outside the bus count is refused rather
  // than reaching another bus or past the table.
  IKVMixerIn* bus = nullptr;
  LONG* slot = nullptr;
  DWORD mask = kBusPairFront;
  switch (busType) {
    case KVBUS_MAIN:
      bus = Project_GetMainBus(project);
      mask = channelMask;
      slot = &c.props.mainBusPorts[BusModel_MainPair(channelMask)];
      break;
    case KVBUS_AUDIO:
      // Audio index 1 is the first bus and slot 0; effect and synth indexes are used unchanged.
      bus = Project_GetAudioBus(project, index - 1);
      if (bus) slot = &c.props.busPorts[index - 1];
      break;
    case KVBUS_EFFECT:
      bus = Project_GetFxBus(project, index);
      if (bus) slot = &c.fxBusPorts[index];
      break;
    case KVBUS_SYNTH:
      bus = Project_GetSoftSynthBus(project, index);
      if (bus) slot = &c.synthPorts[index];
      break;
    default:
      bus = Project_GetPreviewBus(project);
      slot = &c.previewPort;
      break;
  }
  if (!bus || !slot) return 1;
  // Preview routing changes are never recorded for undo.
  const bool undo = recordUndo && busType != KVBUS_PREVIEW;
  if (undo) {
    Undo_Begin(project, KVUNDO_MIXERROUTING, nullptr);
    Undo_RecordMixer(project, busType, static_cast<DWORD>(index), kUndoKindBusRouting);
  }
  const HRESULT hr = bus->SetOutput(routing, mask);
  // Written only once the mixer has accepted the route, so a refusal leaves the stored routing as
  // it was.
  if (SUCCEEDED(hr)) *slot = routing;
  if (undo) BusModel_EndStep(project, TRUE, hr);
  if (SUCCEEDED(hr)) Bus_NotifyAttachments(bus, kNodeKindExempt, kNotifyRouting);
  return hr;
}

// Tells from the stored slots, not the mixer, whether a bus goes to the main bus. For audio buses
// any negative slot counts; effect and synth slots must equal the main bus's index.
BOOL Project_BusMatchesRouting(tKVPROJECT* project, IKVMixerIn* bus) {
  if (!project || !bus) return FALSE;
  const LONG index = Bus_GetIndex(bus);
  const tKVAUDIOCONFIG& c = project->audioConfig;
  const IKVMixerIn* main = Project_GetMainBus(project);
  const LONG mainIndex = main ? Bus_GetIndex(const_cast<IKVMixerIn*>(main)) : -1;
  switch (bus->GetBusType()) {
    case KVBUS_AUDIO:
      if (index < 1 || index > static_cast<LONG>(KVBUS_MAXAUDIO)) return TRUE;
      return c.props.busPorts[index - 1] < 0 ? TRUE : FALSE;
    case KVBUS_EFFECT:
      // A bus without a slot is treated as having route -1, which matches only when there is no
      // main bus or its index is -1.
      if (index < 0 || index >= KVAUDIOCONFIG_FXBUSSLOTS) return mainIndex == -1 ? TRUE : FALSE;
      return c.fxBusPorts[index] == mainIndex ? TRUE : FALSE;
    case KVBUS_SYNTH:
      if (index < 0 || index >= KVAUDIOCONFIG_SYNTHSLOTS) return mainIndex == -1 ? TRUE : FALSE;
      return c.synthPorts[index] == mainIndex ? TRUE : FALSE;
    default: return FALSE;
  }
}
