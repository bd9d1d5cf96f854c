// The audio configuration applied to the mixer, step by step in a fixed
// order, and the pending bus states after it.
#include "playback/audioconfigapply.h"

#include <algorithm>
#include <cstring>

#include "playback/busmodel.h"
#include "playback/enginehost.h"
#include "playback/midiports.h"
#include "playback/mixerchunks.h"
#include "playback/mixerstate.h"
#include "playback/mixerstate_internal.h"
#include "playback/playctl.h"
#include "playback/previewctl.h"
#include "playback/rewiremode.h"
#include "playback/fxtempo.h"
#include "prefs/prefids.h"
#include "project/buses.h"
#include "project/payload_io.h"
#include "project/projprefs.h"
#include "host/services.h"
#include "tarnk/engine/transport_flat.h"
#include "tracks/tempomap.h"
#include "tarnk/fxhost/fxapi.h"

namespace {

constexpr DWORD kApplyPairMasks[10] = {3, 12, 48, 192, 0x600, 0x5000, 0x28000, 0, 0, 0};

DWORD Apply_Pairs(DWORD channels) { return std::min<DWORD>((channels + 1) / 2, 7); }

HRESULT Apply_Route(IKVMixer* mixer, EBUSTYPE type, LONG index, LONG routing, DWORD mask) {
  PlatComPtr<IKVMixerIn> bus;
  HRESULT hr = mixer->GetPort(bus.put(), type, index);
  if (FAILED(hr) || !bus) return FAILED(hr) ? hr : E_UNEXPECTED;
  hr = bus->SetOutput(routing, mask);
  return hr;
}

HRESULT Apply_RouteMain(IKVMixer* mixer, _tmixerprops& p, LONG outputs, bool clamp) {
  for (DWORD pair = 0; pair < Apply_Pairs(p.channelCount); ++pair) {
    if (clamp && p.mainBusPorts[pair] >= outputs) p.mainBusPorts[pair] = 0;
    KV_RETURN_IF_FAILED(Apply_Route(mixer, KVBUS_MAIN, 0, p.mainBusPorts[pair], kApplyPairMasks[pair]));
  }
  return S_OK;
}

HRESULT Apply_RouteAudio(IKVMixer* mixer, _tmixerprops& p, LONG outputs, bool clamp) {
  for (DWORD k = 0; k < p.busCounts[0] && k < KVMIXERPROPS_PORTSLOTS; ++k) {
    if (clamp && p.busPorts[k] >= 0 && p.busPorts[k] >= outputs) p.busPorts[k] = kBusRouteMain;
    KV_RETURN_IF_FAILED(Apply_Route(mixer, KVBUS_AUDIO, static_cast<LONG>(k), p.busPorts[k], kBusPairFront));
  }
  return S_OK;
}

// Removes the buses of a type from the highest index down to `keep`.
HRESULT Apply_RemoveAbove(IKVMixer* mixer, EBUSTYPE type, LONG keep) {
  for (LONG j = mixer->GetPortCount(type) - 1; j >= keep; --j) {
    PlatComPtr<IKVMixerIn> bus;
    if (FAILED(mixer->GetPort(bus.put(), type, j)) || !bus) continue;
    const HRESULT hr = mixer->RemoveBus(bus->GetPortNumber());
    bus = nullptr;
    KV_RETURN_IF_FAILED(hr);
  }
  return S_OK;
}

HRESULT Apply_Synths(IKVMixer* mixer, tKVAUDIOCONFIG& c) {
  KV_RETURN_IF_FAILED(mixer->RemoveBuses(KVBUS_SYNTH));
  const LONG count = static_cast<LONG>(c.props.busCounts[2]);
  if (!count) return S_OK;
  KV_RETURN_IF_FAILED(Apply_RemoveAbove(mixer, KVBUS_SYNTH, count));
  for (LONG i = mixer->GetPortCount(KVBUS_SYNTH); i < count; ++i) {
    tKVSYNTHINFO info{};
    BusState_ClearSynthInfo(&info);
    // The driver type sits in the status word, where the factory matches it.
    info.status = ProjPrefs_GetDword(kPrefMidiDefaultSoftsynthType);
    PlatComPtr<IKvSoftSynthDevice> device;
    // A synth that cannot be made is skipped; its slot stays.
    if (FAILED(BusModel_CreateSynth(&info, device.put())) || !device) continue;
    PlatComPtr<IKVMixerIn> bus;
    if (SUCCEEDED(mixer->AddSoftSynth(device.get(), c.synthPorts[i], bus.put())) && bus) {
      BusState_ApplyNewBusSettings(bus.get());
    }
  }
  for (LONG i = 0; i < mixer->GetPortCount(KVBUS_SYNTH) && i < KVAUDIOCONFIG_SYNTHSLOTS; ++i)
    KV_RETURN_IF_FAILED(Apply_Route(mixer, KVBUS_SYNTH, i, c.synthPorts[i], kBusPairFront));
  return S_OK;
}

void Apply_ResetBus(IKVMixerIn* bus, bool chain, const double* gains) {
  PlatComPtr<IKVGraphBuilder> graph;
  if (chain && SUCCEEDED(BusState_GetChain(bus, graph.put())) && graph) {
    graph->RemoveAll();
    graph = nullptr;
  }
  bus->SetChannelGains(gains, kBusPairFront);
  bus->SetMute(FALSE);
}

HRESULT Apply_Reset(IKVMixer* mixer) {
  if (mixer->GetPortCount(KVBUS_EFFECT) > 0) KV_RETURN_IF_FAILED(mixer->RemoveBuses(KVBUS_EFFECT));
  const double unity[2] = {1.0, 1.0};
  PlatComPtr<IKVMixerIn> bus;
  if (SUCCEEDED(mixer->GetPort(bus.put(), KVBUS_MAIN, 0)) && bus) {
    Apply_ResetBus(bus.get(), true, unity);
    bus->SetChannelGains(unity, kBusPairCentre);
    bus->SetChannelGains(unity, kBusPairRear);
    bus = nullptr;
  }
  if (SUCCEEDED(mixer->GetPort(bus.put(), KVBUS_PREVIEW, 0)) && bus) {
    const double volume = ProjPrefs_GetDouble(kPrefPreviewVolume);
    const double preview[2] = {volume, volume};
    Apply_ResetBus(bus.get(), false, preview);
    bus = nullptr;
  }
  for (LONG k = 0; k < mixer->GetPortCount(KVBUS_AUDIO); ++k) {
    if (FAILED(mixer->GetPort(bus.put(), KVBUS_AUDIO, k)) || !bus) continue;
    Apply_ResetBus(bus.get(), true, unity);
    BusState_ApplyNewBusSettings(bus.get());
    bus = nullptr;
  }
  mixer->SetFlagB(0);
  ProjPrefs_SetDword(kPrefDimMixerOutput, 0);
  return S_OK;
}

// The engine's mixer changes its driver through the engine host, which
// keeps a program that a ReWire host started that host's device whatever
// model a project opened later names; any other mixer changes directly.
HRESULT Apply_SelectDriverModel(IKVMixer* mixer, const _tmixerprops& p) {
  const CEngineHost* host = EngineHost_Get();
  if (host && host->Mixer() == mixer) return EngineHost_SelectDriverModel(p.driverModel, p.driverModelName, 260);
  return mixer->SetDriverModel(p.driverModel, p.driverModelName, 260);
}

HRESULT Apply_Steps(tKVPROJECT* project, IKVMixer* mixer, DWORD flags, bool heldHere) {
  tKVAUDIOCONFIG& c = project->audioConfig;
  _tmixerprops& p = c.props;
  const auto frame = reinterpret_cast<DWORD_PTR>(Host_FrameWindow());
  if (mixer->GetNotifyWindow() != frame) flags |= KVCONFIG_OWNERWINDOW;
  if (flags & KVCONFIG_OWNERWINDOW) {
    mixer->SetNotifyWindow(frame);
    flags |= KVCONFIG_DRIVER;
  }
  if (flags & (KVCONFIG_MIXERTYPE | KVCONFIG_CHANNELS)) {
    KV_RETURN_IF_FAILED(mixer->SetConfiguration(p.mixerType, p.channelCount));
    flags |= KVCONFIG_MAINSLOTS;
  }
  if (flags & KVCONFIG_DRIVER) {
    KV_RETURN_IF_FAILED(Apply_SelectDriverModel(mixer, p));
    const LONG master = static_cast<LONG>(ProjPrefs_GetDword(kPrefDefaultMasterPort));
    p.mainBusPorts[0] = master;
    p.mainBusPorts[1] = static_cast<LONG>(ProjPrefs_GetDword(kPrefDefaultCenterLfePort));
    p.mainBusPorts[2] = static_cast<LONG>(ProjPrefs_GetDword(kPrefDefaultRearPort));
    // Buses on a hardware port move to the default one; buses feeding
    // buses keep their routing.
    for (DWORD k = 0; k < p.busCounts[0] && k < KVMIXERPROPS_PORTSLOTS; ++k)
      if (p.busPorts[k] >= 0) p.busPorts[k] = master;
    c.previewPort = master;
    // The new device may have fewer outputs than the defaults name: the
    // routing steps below clamp before they route.
    flags |= KVCONFIG_MAINSLOTS | KVCONFIG_AUDIOSLOTS | KVCONFIG_PREVIEWSLOT;
    flags |= KVCONFIG_FORMAT | KVCONFIG_BUFFERTIME | KVCONFIG_PUSHPREFS;
  }
  if (flags & KVCONFIG_BUFFERTIME) mixer->SetBufferTime(ProjPrefs_GetInt64(kPrefMixerBuffer));
  if (flags & KVCONFIG_PUSHPREFS) Engine_PushPreferences(mixer);
  if (flags & KVCONFIG_AUDIOCOUNT) {
    if (!p.busCounts[0]) {
      KV_RETURN_IF_FAILED(mixer->RemoveBuses(KVBUS_AUDIO));
    } else {
      const LONG want = static_cast<LONG>(p.busCounts[0]);
      for (LONG have = mixer->GetPortCount(KVBUS_AUDIO); have < want; ++have) {
        PlatComPtr<IKVMixerIn> bus;
        KV_RETURN_IF_FAILED(mixer->AddBus(kBusRouteMain, bus.put()));
        if (bus) {
          BusState_ApplyNewBusSettings(bus.get());
        }
      }
      KV_RETURN_IF_FAILED(Apply_RemoveAbove(mixer, KVBUS_AUDIO, want));
    }
  }
  if (flags & KVCONFIG_FXCOUNT) {
    if (!p.busCounts[1])
      KV_RETURN_IF_FAILED(mixer->RemoveBuses(KVBUS_EFFECT));
    else
      KV_RETURN_IF_FAILED(Apply_RemoveAbove(mixer, KVBUS_EFFECT, static_cast<LONG>(p.busCounts[1])));
  }
  if (flags & KVCONFIG_SYNTHS) KV_RETURN_IF_FAILED(Apply_Synths(mixer, c));
  const LONG outputs = mixer->GetPortCount(KVBUS_OUTPUT);
  if (flags & KVCONFIG_MAINSLOTS) KV_RETURN_IF_FAILED(Apply_RouteMain(mixer, p, outputs, true));
  if (flags & KVCONFIG_AUDIOSLOTS) KV_RETURN_IF_FAILED(Apply_RouteAudio(mixer, p, outputs, true));
  if (flags & (KVCONFIG_PREVIEWSLOT | KVCONFIG_RESET)) {
    if (c.previewPort >= outputs) c.previewPort = 0;
    KV_RETURN_IF_FAILED(Apply_Route(mixer, KVBUS_PREVIEW, 0, c.previewPort, kBusPairFront));
  }
  if (flags & KVCONFIG_FORMAT) {
    WAVEFORMATEX mix{}, own{};
    Project_GetWaveFormats(project, &mix, &own);
    KV_RETURN_IF_FAILED(mixer->SetFormats(&mix, &own));
  }
  if (flags & KVCONFIG_RESET) KV_RETURN_IF_FAILED(Apply_Reset(mixer));
  if ((flags & KVCONFIG_SYNCMIDI) || heldHere) {
    Project_SyncMidiPorts(project, heldHere ? TRUE : FALSE);
    // Tracks read from a file know their ports by identifier: they learn
    // the ports' numbers now that the ports are listed.
    Project_RefreshMidiTrackPorts(project);
    KV_RETURN_IF_FAILED(Project_RefreshMidiConnections(project));
  }
  if (flags & KVCONFIG_PENDINGSTATE) KV_RETURN_IF_FAILED(Project_ApplyPendingBusStates(project, &c));
  KV_RETURN_IF_FAILED(Project_RebuildBusLists(project, 12));
  // Synths restored from pending states may have grown outputs since.
  if ((flags & KVCONFIG_PENDINGSTATE) && Project_RefreshSynthOutputs(project) == S_OK)
    return Project_RebuildBusLists(project, 12);
  return S_OK;
}

// The transport is suspended around a change only while it runs.
struct ApplySuspension {
  bool active = false;
  void Begin(bool wanted) {
    active = wanted;
    if (active) Transport_SuspendEx();
  }
  void End(HRESULT hr) {
    if (active) Transport_ResumeEx(FAILED(hr) ? 1 : 0);
    active = false;
  }
};

// The mixer's streams run (its state bit 0x2000).
bool Apply_StreamsRun() {
  PlatComPtr<IKVMixer> mixer;
  if (FAILED(BusModel_GetMixer(mixer.put()))) return false;
  const bool run = mixer->QueryState2000() == S_OK;
  return run;
}

bool Apply_SameSlots(const LONG* a, const LONG* b, DWORD n) { return std::equal(a, a + n, b); }

// Whether a pending record can be applied while the transport runs: no
// chain to build, no track sends to move, and the routing already in force.
bool Apply_RecordNeedsStop(const tKVBUSSTATE* st, const tKVAUDIOCONFIG& now) {
  if (st->fxCount > 0 || st->fxChainStream) return true;
  if (IStream* s = st->trackSendsStream) {
    BusState_Rewind(s);
    DWORD tracks = 0;
    if (FAILED(Stream_ReadU32(s, &tracks)) || tracks) return true;
  }
  switch (st->busType) {
    case KVBUS_MAIN: return st->routing != now.props.mainBusPorts[0];
    case KVBUS_AUDIO:
      return st->busIndex < 0 || st->busIndex >= KVMIXERPROPS_PORTSLOTS ||
             st->routing != now.props.busPorts[st->busIndex];
    case KVBUS_PREVIEW: return st->routing != now.previewPort;
    default: return false;
  }
}

bool Apply_PendingNeedsStop(IStream* s, const tKVAUDIOCONFIG& now) {
  if (!s) return false;
  LARGE_INTEGER zero{};
  ULARGE_INTEGER was{};
  if (FAILED(s->Seek(zero, STREAM_SEEK_CUR, &was))) return true;
  BusState_Rewind(s);
  DWORD count = 0;
  bool stop = FAILED(Stream_ReadU32(s, &count));
  for (DWORD i = 0; !stop && i < count; ++i) {
    tKVBUSSTATE* st = ProjectMixerState_New();
    // A record that cannot be read is not known to be harmless.
    stop = !st || FAILED(ProjectMixerState_Read(s, TRUE, st)) || Apply_RecordNeedsStop(st, now);
    if (st) ProjectMixerState_Delete(st, 1);
  }
  LARGE_INTEGER back{};
  back.QuadPart = static_cast<LONGLONG>(was.QuadPart);
  s->Seek(back, STREAM_SEEK_SET, nullptr);
  return stop;
}

// The routing a record applied goes back into the configuration.
void Apply_KeepRouting(tKVAUDIOCONFIG* c, const tKVBUSSTATE* st) {
  switch (st->busType) {
    case KVBUS_MAIN: c->props.mainBusPorts[0] = st->routing; break;
    case KVBUS_AUDIO:
      if (st->busIndex >= 0 && st->busIndex < KVMIXERPROPS_PORTSLOTS) c->props.busPorts[st->busIndex] = st->routing;
      break;
    case KVBUS_EFFECT:
      if (st->busIndex >= 0 && st->busIndex < KVAUDIOCONFIG_FXBUSSLOTS) c->fxBusPorts[st->busIndex] = st->routing;
      break;
    case KVBUS_SYNTH:
      if (st->busIndex >= 0 && st->busIndex < KVAUDIOCONFIG_SYNTHSLOTS) c->synthPorts[st->busIndex] = st->routing;
      break;
    case KVBUS_PREVIEW: c->previewPort = st->routing; break;
    default: break;
  }
}

// One whole record an undo step left. A soft synth is applied only onto a
// bus the mixer has; the synth count is not moved by the outputs the device
// reports, since the configuration step already made a bus for every slot
// the record's configuration counts, extra outputs included.
// A missing synth bus is skipped: its failure is the result, but the list
// goes on.
HRESULT Apply_PendingRecord(tKVAUDIOCONFIG* c, tKVBUSSTATE* st, bool* skipped) {
  *skipped = false;
  if (st->busType == KVBUS_SYNTH) {
    PlatComPtr<IKVMixer> mixer;
    KV_RETURN_IF_FAILED(BusModel_GetMixer(mixer.put()));
    PlatComPtr<IKVMixerIn> bus;
    HRESULT hr = mixer->GetPort(bus.put(), KVBUS_SYNTH, st->busIndex);
    mixer = nullptr;
    *skipped = FAILED(hr) || !bus;
    bus = nullptr;
    if (*skipped) return FAILED(hr) ? hr : E_UNEXPECTED;
  }
  const HRESULT hr = ProjectMixerState_Apply(st, 0);
  if (SUCCEEDED(hr)) Apply_KeepRouting(c, st);
  return hr;
}

}  // namespace

HRESULT Engine_HoldMixer(BOOL release) {
  PlatComPtr<IKVMixer> mixer;
  KV_RETURN_IF_FAILED(BusModel_GetMixer(mixer.put()));
  const HRESULT hr = release ? mixer->ReleaseHold() : mixer->Hold();
  return hr;
}

BOOL Engine_IsMixerNotHeld() {
  PlatComPtr<IKVMixer> mixer;
  if (FAILED(BusModel_GetMixer(mixer.put()))) return FALSE;
  const BOOL free = mixer->IsNotHeld() == S_OK;
  return free;
}

BOOL AudioConfig_NeedsStop(tKVPROJECT* project, const tKVAUDIOCONFIG* config) {
  if (!project || !config) return TRUE;
  const tKVAUDIOCONFIG& o = project->audioConfig;
  const _tmixerprops& a = o.props;
  const _tmixerprops& b = config->props;
  const bool same = a.mixerType == b.mixerType && a.driverModel == b.driverModel &&
                    a.midiDriverModel == b.midiDriverModel && a.flags == b.flags &&
                    a.busCounts[0] == b.busCounts[0] && a.busCounts[1] == b.busCounts[1] &&
                    a.formatTag == b.formatTag && a.sampleRate == b.sampleRate &&
                    a.bitsPerSample == b.bitsPerSample && o.previewPort == config->previewPort &&
                    Apply_SameSlots(a.mainBusPorts, b.mainBusPorts, Apply_Pairs(b.channelCount)) &&
                    Apply_SameSlots(a.busPorts, b.busPorts, std::min<DWORD>(b.busCounts[0], KVMIXERPROPS_PORTSLOTS));
  if (!same) return TRUE;
  return Apply_PendingNeedsStop(config->pendingState, o) ? TRUE : FALSE;
}

HRESULT ProjectApplyAudioConfig(tKVPROJECT* project, DWORD flags) {
  if (!project) return E_INVALIDARG;
  PlatComPtr<IKVMixer> mixer;
  KV_RETURN_IF_FAILED(BusModel_GetMixer(mixer.put()));
  // The mixer is held while it is reconfigured, unless someone holds it already.
  const bool hold = mixer->IsNotHeld() == S_OK && SUCCEEDED(mixer->Hold());
  const HRESULT hr = Apply_Steps(project, mixer.get(), flags, hold);
  if (hold) mixer->ReleaseHold();
  return hr;
}

HRESULT Project_ChangeAudioConfig(tKVPROJECT* project, tKVAUDIOCONFIG* config, BOOL restart) {
  if (!project || !config) return E_INVALIDARG;
  const tKVAUDIOCONFIG before = project->audioConfig;
  // A running transport keeps running through changes that leave its
  // streams alone.
  const bool suspend = PlayCtl_IsBusy() && (restart || AudioConfig_NeedsStop(project, config));
  KV_RETURN_IF_FAILED(Project_SetAudioConfig(project, config));
  DWORD flags = project->audioConfig.changeMask | (restart ? KVCONFIG_RESET : 0u);
  project->audioConfig.changeMask = 0;
  if (PlayCtl_IsPreviewing()) PlayCtl_StopPreview(1);
  ApplySuspension held;
  held.Begin(suspend);
  const HRESULT hr = ProjectApplyAudioConfig(project, flags);
  held.End(hr);
  if (SUCCEEDED(hr)) {
    // Tracks follow buses that were added or removed.
    tKVAUDIOCONFIG now = project->audioConfig;
    project->audioConfig.props.busCounts[0] = before.props.busCounts[0];
    project->audioConfig.props.busCounts[1] = before.props.busCounts[1];
    // A cut from some bus on (no single bus removed, nothing shifted) also
    // drops the tracks' send envelopes of the buses gone.
    const bool cut = now.props.busCounts[0] < before.props.busCounts[0] && project->audioConfig.busShift == 0 &&
                     project->audioConfig.busShiftFrom == 0;
    Project_FixTrackOutputs(project, &now);
    if (cut) Host_BusCountReduced(project, static_cast<LONG>(now.props.busCounts[0]));
    project->audioConfig.props.busCounts[0] = now.props.busCounts[0];
    project->audioConfig.props.busCounts[1] = now.props.busCounts[1];
    Project_SetDirty(project, KVPROJCHANGE_BUSES | ((flags & KVCONFIG_SYNTHS) ? KVPROJCHANGE_SYNTHS : 0u));
    // Pan keyframes made in stereo get their lanes and full surround paths.
    if (before.props.mixerType != KVMIXER_SURROUND && project->audioConfig.props.mixerType == KVMIXER_SURROUND)
      Host_SurroundStarted(project);
  }
  return hr;
}

HRESULT Project_SetAudioDevice(tKVPROJECT* project, DWORD driverModel, LPCWSTR deviceName, DWORD midiDriverModel,
                               DWORD requestFlags) {
  if (!project) return E_INVALIDARG;
  _tmixerprops& p = project->audioConfig.props;
  WCHAR name[260] = {};
  for (int i = 0; deviceName && i < 259 && deviceName[i]; ++i) name[i] = deviceName[i];
  DWORD flags = (p.driverModel != driverModel || std::memcmp(p.driverModelName, name, sizeof name)) ? KVCONFIG_DRIVER : 0u;
  if (p.midiDriverModel != midiDriverModel) flags = KVCONFIG_MIDIDRIVER;
  if (requestFlags & 0x3) flags |= KVCONFIG_SYNCMIDI;
  if (requestFlags & 0x1000) flags |= KVCONFIG_BUFFERTIME;
  if (requestFlags & 0xE000) flags |= KVCONFIG_PUSHPREFS;
  if (!flags) return KVS_NOTHINGDONE;
  p.driverModel = driverModel;
  std::memcpy(p.driverModelName, name, sizeof name);
  p.midiDriverModel = midiDriverModel;
  ApplySuspension held;
  held.Begin(PlayCtl_IsBusy() || Apply_StreamsRun());
  const HRESULT hr = ProjectApplyAudioConfig(project, flags);
  if (SUCCEEDED(hr)) {
    // The device's rate may differ: positions and the plug-ins' tempo view follow.
    TempoMapRecalc(&project->tempoMap);
    FxTempo_Update(&project->tempoMap);
    Project_SetDirty(project, KVPROJCHANGE_BUSES);
  }
  held.End(hr);
  return hr;
}

HRESULT Project_ReapplyAudioConfig(tKVPROJECT* project) { return ProjectApplyAudioConfig(project, KVCONFIG_SYNCMIDI); }

HRESULT Project_AdoptAudioConfig(tKVPROJECT* project, tKVPROJECT* previous) {
  if (!project) return E_INVALIDARG;
  // Without a project before it, everything the mixer holds is set anew.
  DWORD flags = KVCONFIG_MIXERTYPE | KVCONFIG_FORMAT | KVCONFIG_AUDIOCOUNT | KVCONFIG_FXCOUNT | KVCONFIG_SYNTHS |
                KVCONFIG_MAINSLOTS | KVCONFIG_AUDIOSLOTS | KVCONFIG_PREVIEWSLOT;
  if (previous && previous != project) {
    flags = AudioConfig_Compare(previous, &project->audioConfig);
    // The buses stay in the mixer; the previous project's nodes on them go.
    Project_FreeBuses(previous, 0, TRUE);
  }
  flags |= KVCONFIG_RESET | KVCONFIG_SYNCMIDI | KVCONFIG_PENDINGSTATE;
  ApplySuspension held;
  held.Begin(PlayCtl_IsBusy());
  const HRESULT hr = ProjectApplyAudioConfig(project, flags);
  held.End(hr);
  if (SUCCEEDED(hr))
    Project_SetDirty(project, KVPROJCHANGE_BUSES | ((flags & KVCONFIG_SYNTHS) ? KVPROJCHANGE_SYNTHS : 0u));
  return hr;
}

HRESULT Project_ApplyPendingBusStates(tKVPROJECT* project, tKVAUDIOCONFIG* config) {
  auto s = PlatComPtr<IStream>::Adopt(config->pendingState);
  if (!s) return S_OK;
  config->pendingState = nullptr;
  BusState_Rewind(s.get());
  DWORD count = 0;
  HRESULT hr = Stream_ReadU32(s.get(), &count);
  for (DWORD i = 0; SUCCEEDED(hr) && i < count; ++i) {
    tKVBUSSTATE* st = ProjectMixerState_New();
    if (!st) {
      hr = E_OUTOFMEMORY;
      break;
    }
    hr = ProjectMixerState_Read(s.get(), TRUE, st);
    if (SUCCEEDED(hr)) hr = ProjectMixerState_Apply(st, 1);
    if (SUCCEEDED(hr)) Apply_KeepRouting(config, st);
    ProjectMixerState_Delete(st, 1);
  }
  s = nullptr;
  (void)project;
  return hr;
}

HRESULT Project_ApplyPendingConfig(tKVPROJECT* project) {
  if (!project) return E_INVALIDARG;
  tKVAUDIOCONFIG& c = project->audioConfig;
  HRESULT hr = S_OK;
  const DWORD flags = c.changeMask;
  c.changeMask = 0;
  if (flags) {
    hr = ProjectApplyAudioConfig(project, flags);
    if (hr == S_OK) Project_SetDirty(project, KVPROJCHANGE_BUSES);
  }
  tKVLIST* list = c.pendingStateList;
  c.pendingStateList = nullptr;
  PlatComPtr<IKVMixer> held;
  // A failed configuration apply or record stops the list.
  bool stopped = FAILED(hr);
  for (LONG i = 0; list && i < list->count; ++i) {
    auto* st = static_cast<tKVBUSSTATE*>(static_cast<void**>(list->items)[i]);
    if (!stopped && st->deferredParts) {
      hr = ProjectMixerState_ApplyParts(st, st->deferredParts);
      stopped = FAILED(hr);
    } else if (!stopped) {
      // Whole records rebuild buses: the mixer is held once for the rest.
      if (!held && SUCCEEDED(BusModel_GetMixer(held.put())) && (held->IsNotHeld() != S_OK || FAILED(held->Hold()))) {
        held = nullptr;
      }
      bool skipped = false;
      hr = Apply_PendingRecord(&c, st, &skipped);
      stopped = FAILED(hr) && !skipped;
    }
    ProjectMixerState_Delete(st, 1);
  }
  if (list) KvList_Destroy(list);
  if (held) {
    held->ReleaseHold();
    held = nullptr;
  }
  if (!stopped) Project_RebuildBusLists(project, 0);
  return hr;
}

void AudioConfig_AdoptEngineDevice(tKVAUDIOCONFIG* config) {
  PlatComPtr<IKVMixer> mixer;
  if (FAILED(BusModel_GetMixer(mixer.put()))) return;
  AUDIODRVMODEL model = 0;
  WCHAR name[260] = {};
  const HRESULT hr = mixer->GetDriverModelAndName(&model, name, 260);
  mixer = nullptr;
  if (FAILED(hr)) return;
  name[259] = 0;
  _tmixerprops& p = config->props;
  if (p.driverModel == model && !std::memcmp(p.driverModelName, name, sizeof name)) return;
  p.driverModel = model;
  std::memcpy(p.driverModelName, name, sizeof name);
  const LONG master = static_cast<LONG>(ProjPrefs_GetDword(kPrefDefaultMasterPort));
  p.mainBusPorts[0] = master;
  p.mainBusPorts[1] = static_cast<LONG>(ProjPrefs_GetDword(kPrefDefaultCenterLfePort));
  p.mainBusPorts[2] = static_cast<LONG>(ProjPrefs_GetDword(kPrefDefaultRearPort));
  for (LONG& slot : p.busPorts) slot = kBusRouteMain;
  config->previewPort = master;
}
