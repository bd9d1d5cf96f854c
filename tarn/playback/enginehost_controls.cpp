// The engine host's stream, bypass and interface controls used by the shell
// and the mixer window.
#include "platform/com/unknown.h"
#include "playback/enginehost.h"
#include "playback/playctl.h"
#include "tarnk/devices/idrivers.h"

namespace {

IKVMixer* EngineControls_Mixer() {
  CEngineHost* host = EngineHost_Get();
  return host ? host->Mixer() : nullptr;
}

// The mixer opens its streams and starts them in one step, and closes them
// again when any step fails, so streams that are open are running: one
// question answers both "running" and "open".
bool EngineControls_StreamsRun(IKVMixer* mixer) { return mixer->QueryInitFlag8() == S_OK; }

bool EngineControls_TransportBusy() { return PlayCtl_IsPlaying() || PlayCtl_IsPreviewing() || PlayCtl_IsRecording(); }

}  // namespace

HRESULT Engine_QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!EngineHost_Get()) return E_NOINTERFACE;
  CPlayController* controller = PlayCtl_Get();
  IKVTransport* transport = controller ? controller->transport : nullptr;
  PlatComPtr<IKvDeviceManager> manager;
  if (transport) transport->QueryInternalInterface(IID_IKvDeviceManager, reinterpret_cast<void**>(manager.put()));
  if (manager) {
    if (SUCCEEDED(manager->QueryInternalInterface(iid, out)) && *out) return S_OK;
    if (SUCCEEDED(manager->QueryInterface(iid, out)) && *out) return S_OK;
  }
  if (IKVMixer* mixer = EngineControls_Mixer()) {
    if (SUCCEEDED(mixer->QueryInternalInterface(iid, out)) && *out) return S_OK;
    if (SUCCEEDED(mixer->QueryInterface(iid, out)) && *out) return S_OK;
  }
  if (transport && SUCCEEDED(transport->QueryInternalInterface(iid, out)) && *out) return S_OK;
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT Engine_ToggleStreams() {
  IKVMixer* mixer = EngineControls_Mixer();
  if (!mixer) return E_UNEXPECTED;
  if (EngineControls_TransportBusy()) return 1;
  if (EngineControls_StreamsRun(mixer)) {
    Engine_ResetPlayback();
    mixer->StopEngineStreams();
  } else {
    mixer->StartEngineStreams();
    mixer->StartPorts(-1, 0);
  }
  return S_OK;
}

HRESULT Engine_StopIfIdle() {
  IKVMixer* mixer = EngineControls_Mixer();
  if (!mixer || EngineControls_TransportBusy()) return 1;
  if (EngineControls_StreamsRun(mixer)) return Engine_ResetPlayback();
  mixer->StartPorts(-1, 0);
  return S_OK;
}

BOOL Engine_IsMixerStateSet() {
  IKVMixer* mixer = EngineControls_Mixer();
  return mixer && EngineControls_StreamsRun(mixer) ? TRUE : FALSE;
}

// The engine holds one mixer state, whichever project asks.
BOOL Project_IsMixerStateSet(tKVPROJECT*) { return Engine_IsMixerStateSet(); }

HRESULT Engine_SetFxBypass(BOOL on) {
  IKVMixer* mixer = EngineControls_Mixer();
  if (!mixer) return 1;
  return mixer->SetFxBypass(on ? 1 : 0);
}

BOOL Engine_IsFxBypassed() {
  IKVMixer* mixer = EngineControls_Mixer();
  return mixer && mixer->IsFxBypassOff() == S_OK ? TRUE : FALSE;
}

HRESULT Engine_ToggleFxBypass() {
  if (!EngineControls_Mixer()) return 1;
  return Engine_SetFxBypass(!Engine_IsFxBypassed());
}
