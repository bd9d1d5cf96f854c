// Start-up and exit of the engine: the order matters because the host's
// mixer is given to the controller's transport, and the transport must
// outlive the mixer's play preparation.
#include <new>

#include "midi4/hosttime.h"
#include "midi4/midiengine.h"
#include "midi4/midisyncout.h"
#include "platform/com/unknown.h"
#include "platform/threads/thread.h"
#include "playback/busmodel.h"
#include "playback/enginecallbacks.h"
#include "playback/enginehost.h"
#include "playback/midiports.h"
#include "playback/rewiremode.h"
#include "playback/playctl.h"
#include "playback/trackengine_install.h"
#include "prefs/prefids.h"
#include "project/buses.h"
#include "project/projprefs.h"
#include "project/softsynths.h"
#include "host/services.h"
#include "tarnk/engine/engine.h"

namespace {

EngineContextRecord g_engineContext;

}  // namespace

HRESULT PlayCtl_Init(DWORD transportFlags, DWORD mixerFlags) {
  auto* controller = new (std::nothrow) CPlayController;
  if (!controller) return E_OUTOFMEMORY;
  PlayCtl_Install(controller);
  controller->transportFlags = transportFlags;
  mixerFlags |= 0x51000;
  if (ProjPrefs_GetDword(kPrefEnableHostDevices)) mixerFlags |= 0x100000;
  mixerFlags &= ~0x100u;
  controller->mixerFlags = mixerFlags;
  HRESULT hr = Transport_Init(&PlayCtl_TransportCallback, reinterpret_cast<DWORD_PTR>(controller), transportFlags,
                              mixerFlags, nullptr);
  if (FAILED(hr)) return hr;
  hr = Transport_QueryInternalInterface(IID_IKVTransport, reinterpret_cast<void**>(&controller->transport));
  if (FAILED(hr)) return hr;
  Transport_SetAppGUIThreadID(GetCurrentThreadId());
  DWORD zero = 0;
  controller->transport->SetMetric(256, &zero);
  return hr;
}

HRESULT EngineHost_CreateMixer(CEngineHost* host, HWND mainFrame) {
  PlatComPtr<IMixerDriverModel> driverModel;
  HRESULT hr = Mixer_GetDriverModel(EngineHost_GetDriverModel(), EngineHost_GetDriverModelName(), driverModel.put());
  if (hr != S_OK) return hr;
  DWORD type = ProjPrefs_GetDword(kPrefDefaultMixerType);
  if (type != 1 && type != 2) {
    type = 1;
    ProjPrefs_SetDword(kPrefDefaultMixerType, 1);  // repaired in the preferences
  }
  PlatComPtr<IKVMixer> mixer;
  hr = driverModel->CreateMixer(mixer.put(), type, type == 2 ? 6 : 2, ProjPrefs_GetDword(kPrefDefaultExtraStereoBuses));
  if (FAILED(hr)) return hr;
  host->SetMixer(mixer.get());
  mixer->SetNotifyWindow(reinterpret_cast<DWORD_PTR>(mainFrame));
  // The views that preview against a beat grid of their own (the tempo
  // mapping's) click through the preview bus: the mixer adds the program's
  // click only on a bus that carries the metronome mark.
  mixer->AssignMetronomePort(-1);
  Mixer_SetActive(mixer.get());
  if (CPlayController* c = PlayCtl_Get(); c && c->transport) c->transport->SetMixer(mixer.get());
  Engine_PushPreferences(host->Mixer());
  return S_OK;
}

HRESULT PlayCtl_Cleanup() {
  CPlayController* controller = PlayCtl_Get();
  if (controller && controller->transport) {
    PlatComClear(controller->transport);
  }
  return Transport_Cleanup();
}

EngineContextRecord* Engine_Context() { return &g_engineContext; }

HRESULT Engine_Startup(DWORD transportFlags, DWORD mixerFlags, HWND mainFrame) {
  HRESULT hr = PlayCtl_Init(transportFlags, mixerFlags | 0x800);
  if (FAILED(hr)) return hr;
  PlayCtl_SetMainFrame(mainFrame);
  return EngineHost_Init(mainFrame);
}

HRESULT EngineHost_Init(HWND mainFrame) {
  CEngineHost* host = EngineHost_Create();
  host->mainFrame = mainFrame;
  BusModel_Install();
  SoftSynth_Install();
  EngineHost_LoadDriverModel();
  if (EngineHost_GetDriverModel() == 12) EngineHost_SetDriverModelRecord(0, u"");  // a stored model 12 is not used
  // Without a MIDI engine the host runs audio only.
  PlatComPtr<IKVMidiEngine> midi;
  if (SUCCEEDED(MidiEngineCreate(midi.put()))) {
    MidiEngine_Install(midi.get());
    midi = nullptr;
  }
  EngineHost_DetectReWire(nullptr);
  HRESULT hr = EngineHost_CreateMixer(host, mainFrame);
  if (FAILED(hr)) return hr;
  // Projects mix in the engine's own mix format, the one its callbacks render
  // in, not at the bit depth of their files.
  AudioConfig_SetEngineFormats(0, 0, static_cast<DWORD>(ProjPrefs_GetInt64(kPrefMixFormatTag)),
                               static_cast<DWORD>(ProjPrefs_GetInt64(kPrefMixSampleBits)));
  // Soft synths reach the program's musical time through the mixer.
  if (CKvMidiEngine* engine = MidiEngine_Get()) {
    PlatComPtr<IUnknown> hostTime;
    if (SUCCEEDED(engine->GetHostTime(IID_IKVHostTime, hostTime.putVoid())))
      host->Mixer()->ConnectHostTransport(hostTime.get());
  }
  // The ports the user enabled, as the preferences keep them.
  if (HKVMETRIC root = Host_Root()) Prefs_LoadMidiPorts(root);
  hr = EngineHost_BuildMidiPorts();
  if (FAILED(hr)) return hr;
  // Tracks find their ports' mixers and bus ports from here on.
  TrackEngine_Install();
  // The MIDI engine numbers the ports it records from and finds the sync
  // outputs the preferences name.
  if (CKvMidiEngine* engine = MidiEngine_Get()) {
    engine->EnumPorts();
    if (engine->syncOut) engine->syncOut->ApplySettings();
  }
  return EngineHost_PreparePlay(host, mainFrame, &g_engineContext);
}

HRESULT Engine_Shutdown() {
  // The ports' settings outlive the run.
  if (HKVMETRIC root = Host_Root(); root && EngineHost_Get()) Prefs_SaveMidiPorts(root);
  if (CEngineHost* host = EngineHost_Get()) EngineHost_Unprepare(host, TRUE);
  Engine_FreeMixScratch();
  // The MIDI engine lets go of the mixer's ports before they go.
  MidiEngine_Install(nullptr);
  TrackEngine_Uninstall();
  EngineHost_ReleaseMidiPorts();
  Mixer_SetActive(static_cast<IKVMixer*>(nullptr));
  EngineHost_Destroy();
  BusModel_Uninstall();
  CPlayController* controller = PlayCtl_Get();
  PlayCtl_Cleanup();
  PlayCtl_Install(nullptr);
  delete controller;
  g_engineContext.project = nullptr;
  AudioConfig_SetEngineFormats(0, 0, 0, 0);
  ReWire_Reset();
  return S_OK;
}
