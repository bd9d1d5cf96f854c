// Keeping the bus model in step with what the synths and the application
// do meanwhile: synths that grew outputs, the ReWire synth query and the
// mixer hold while the application is inactive.
#include <algorithm>
#include <cstring>

#include "platform/com/taskmem.h"
#include "playback/audioconfigapply.h"
#include "playback/busmodel.h"
#include "playback/mixerstate_internal.h"
#include "playback/playctl.h"
#include "playback/rewiremode.h"
#include "playback/suspend.h"
#include "prefs/prefs.h"
#include "project/appupdate.h"
#include "project/buses.h"
#include "host/services.h"
#include "tarnk/engine/isoftsynth.h"

namespace {

// The device's information without its texts; false without a device.
bool Upkeep_SynthInfo(IKVMixerIn* bus, KvSynthDeviceInfo* info) {
  auto device = PlatComPtr<IKvSoftSynthDevice>::Adopt(bus ? BusState_SynthDevice(bus) : nullptr);
  if (!device) return false;
  *info = KvSynthDeviceInfo{};
  const bool ok = SUCCEEDED(device->GetDeviceInfo(info));
  for (LPWSTR& text : info->texts) {
    CoTaskMemFree(text);
    text = nullptr;
  }
  return ok;
}

}  // namespace

HRESULT Project_RefreshSynthOutputs(tKVPROJECT* project) {
  if (!project) return E_INVALIDARG;
  tKVAUDIOCONFIG& c = project->audioConfig;
  const LONG listed = static_cast<LONG>(std::min<DWORD>(c.props.busCounts[2], KVBUS_MAXSYNTH));
  LONG inserted = 0;
  for (LONG i = 0; i < listed; ++i) {
    IKVMixerIn* bus = Project_GetSoftSynthBus(project, i);
    KvSynthDeviceInfo info{};
    if (!Upkeep_SynthInfo(bus, &info) || info.isExtraOutput) continue;
    // The synth's buses: its own and the extra outputs that follow it. They
    // are counted per synth, so two synths of one class do not mix.
    LONG have = 1;
    for (KvSynthDeviceInfo next{}; i + have < listed && Upkeep_SynthInfo(Project_GetSoftSynthBus(project, i + have), &next) &&
                                   next.isExtraOutput;)
      ++have;
    const LONG count = static_cast<LONG>(c.props.busCounts[2]);
    const LONG add = std::min<LONG>(static_cast<LONG>(info.extraOutputs) + 1 - have,
                                    static_cast<LONG>(KVBUS_MAXSYNTH) - count);
    if (add > 0) {
      auto device = PlatComPtr<IKvSoftSynthDevice>::Adopt(BusState_SynthDevice(bus));
      // Attached again, the mixer makes buses for the new outputs.
      bus->SetSoftSynth(nullptr, 0);
      bus->SetSoftSynth(device.get(), 0);
      device = nullptr;
      const LONG at = i + inserted + have;
      LONG* slots = c.synthPorts;
      std::copy_backward(slots + at, slots + std::min<LONG>(count, KVAUDIOCONFIG_SYNTHSLOTS - add),
                         slots + std::min<LONG>(count + add, KVAUDIOCONFIG_SYNTHSLOTS));
      std::fill(slots + at, slots + at + add, 0);
      c.props.busCounts[2] = static_cast<DWORD>(count + add);
      inserted += add;
    }
    i += have - 1;
  }
  return inserted ? S_OK : 1;
}

BOOL Project_UsesReWireSynth(tKVPROJECT* project) {
  if (project) {
    const LONG count = static_cast<LONG>(project->audioConfig.props.busCounts[2]);
    for (LONG i = 0; i < count; ++i) {
      KvSynthDeviceInfo info{};
      if (Upkeep_SynthInfo(Project_GetSoftSynthBus(project, i), &info) && info.kind == KVSYNTH_KIND_REWIRE)
        return TRUE;
    }
  }
  return Engine_IsReWireDeviceMode();
}

HRESULT Project_HoldMixerWhenInactive(tKVPROJECT* project, BOOL hold) {
  HRESULT result = 1;
  PlatComPtr<IKVMixer> mixer;
  if (g_kvPrefs.keepAudioPortsOpen && project && !Host_HasMode(APPMODE_EXIT) && SUCCEEDED(BusModel_GetMixer(mixer.put()))) {
    AUDIODRVMODEL model = 0;
    WCHAR name[260] = {};
    const bool device = SUCCEEDED(mixer->GetDriverModelAndName(&model, name, 260)) && (model != 0 || name[0]);
    // Active: the hold taken while inactive goes; inactive: one is taken.
    const bool held = mixer->IsNotHeld() != S_OK;
    const bool busy = Host_IsBusy() != FALSE;
    if (device && held == (hold != FALSE) && !PlayCtl_IsSuspended() && !busy) {
      result = S_OK;
      if (mixer->QueryState4000000() != S_OK && !PlayCtl_IsBusy() && !Host_HasMode(APPMODE_FRAME_DISABLED) &&
          !Host_RecordIsOpen() && !Project_UsesReWireSynth(project))
        Engine_HoldMixer(hold);
    }
    mixer = nullptr;
  }
  Host_PostAppUpdate(KVAPPUPDATE_TOOLBARSTATES);
  return result;
}
