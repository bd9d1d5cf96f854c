// What the Audio page's files share: its own state (the page window's user
// data) and the steps that fill its controls.
#pragma once

#include <vector>

#include "dialogs/prefs/prefs_audio.h"
#include "dialogs/prefsheet.h"
#include "platform/com/unknown.h"
#include "tarnk/devices/idrivers.h"

// One playback port of a listed driver model.
struct tKVAUDIOPORT {
  PlatComPtr<IMixerDriverModel> model;
  DWORD modelId;
  LONG index;
  WCHAR name[KVPREFS_PATHCHARS];
  DWORD speakers;  // the output's speaker mask; 0 when it names none
};

struct tKVAUDIOPAGE {
  std::vector<tKVAUDIOPORT> ports;
  // The driver class the page holds open for the selected model.
  PlatComPtr<IKvAudioDriverClass> openClass;
  int bufferStepMs = 10;
};

inline tKVAUDIOPAGE* AudioPage_State(HWND page) {
  return reinterpret_cast<tKVAUDIOPAGE*>(GetWindowLongPtrW(page, GWLP_USERDATA));
}

const tKVAUDIOPAGEENGINE& AudioPage_Engine();

// prefs_audio_ports.cpp
// Refills the device-type combo from the engine's models and selects the
// working copy's model.
void AudioPage_FillModels(HWND page, const tKVPREFS* prefs);
// The selected model (no reference added), or null.
IMixerDriverModel* AudioPage_SelectedModel(HWND page);
void AudioPage_ReleaseModels(HWND page);
// The port list of every listed model and the three default-device combos.
void AudioPage_FillPorts(HWND page, tKVAUDIOPAGE* state, const tKVPREFS* prefs);
// The port entry a combo has selected, or null.
const tKVAUDIOPORT* AudioPage_SelectedPort(HWND page, UINT comboId);
// Opens the class of `model` for the page (closing the one held); false when
// the driver refuses, and then nothing is held.
bool AudioPage_OpenClass(tKVAUDIOPAGE* state, IMixerDriverModel* model);
void AudioPage_CloseClass(tKVAUDIOPAGE* state);
DWORD AudioPage_ModelId(IMixerDriverModel* model);
