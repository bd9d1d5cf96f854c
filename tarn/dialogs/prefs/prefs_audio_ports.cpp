// The Audio page's driver models and ports: the device-type combo holds a
// reference to each model, the port list an entry per playback port of
// every model, and the three default-device combos point into that list.
#include <cstring>

#include "dialogs/prefs/prefs_audio_internal.h"
#include "platform/unicode.h"
#include "platform/window/combobox.h"
#include "playback/rewiremode.h"
#include "shell/appstate.h"
#include "tarnk/core/files/strhelpers.h"

namespace {

struct tKVAUDIOCOMBO {
  UINT id;
  LONG tKVPREFS::*port;
  const WCHAR* (*label)(const tKVPREFS*);
  bool enabledWithoutMatch;
  DWORD speakers;  // the pair a model with fixed speakers plays here
};
// Only the front port has a stored name; the rear and centre ports are
// found again by their index.
const tKVAUDIOCOMBO kAudioCombos[] = {
    {IDC_AUDIO_FRONT, &tKVPREFS::defaultMasterPort, [](const tKVPREFS* p) -> const WCHAR* { return p->defaultMasterPortLabel; },
     true, 0x03},
    {IDC_AUDIO_REAR, &tKVPREFS::defaultRearPort, nullptr, true, 0x30},
    {IDC_AUDIO_CENTER, &tKVPREFS::defaultCenterLfePort, nullptr, false, 0x0C},
};

bool AudioPage_FixedSpeakers(DWORD model) { return model == 11 || model == 12 || model == kReWireDriverModel; }

void AudioPage_ModelName(IMixerDriverModel* model, WCHAR* name) {
  name[0] = 0;
  model->GetName(name, KVPREFS_PATHCHARS);
  name[KVPREFS_PATHCHARS - 1] = 0;
}

// The first port of the working copy's model, or the one stored; models
// with fixed speakers show the port that plays the combo's pair, and their
// combos are disabled.
void AudioPage_SelectPort(HWND page, const tKVAUDIOPAGE* state, const tKVAUDIOCOMBO& c, const tKVPREFS* prefs) {
  HWND combo = GetDlgItem(page, c.id);
  const DWORD model = static_cast<DWORD>(prefs->mixerDriverModel);
  const bool fixed = AudioPage_FixedSpeakers(model);
  int first = -1, last = -1, stored = -1, speakers = -1;
  for (size_t i = 0; i < state->ports.size(); ++i) {
    const tKVAUDIOPORT& port = state->ports[i];
    if (port.modelId != model) continue;
    const int item = static_cast<int>(i);
    if (first < 0) first = item;
    last = item;
    const bool same = c.label ? KvStrCmp(port.name, c.label(prefs)) == 0 : port.index == prefs->*c.port;
    if (same) stored = item;
    if (fixed && speakers < 0 && port.speakers == c.speakers) speakers = item;
  }
  const int chosen = speakers >= 0 ? speakers : stored >= 0 ? stored : first;
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
  BOOL enabled;
  if (AudioPage_FixedSpeakers(model))
    enabled = FALSE;
  else if (last < 0)
    enabled = c.enabledWithoutMatch ? TRUE : FALSE;
  else
    enabled = last != first ? TRUE : FALSE;
  EnableWindow(combo, enabled);
}

}  // namespace

DWORD AudioPage_ModelId(IMixerDriverModel* model) {
  DWORD id = static_cast<DWORD>(-1);
  if (model) model->GetModelId(&id);
  return id;
}

void AudioPage_ReleaseModels(HWND page) {
  HWND combo = GetDlgItem(page, IDC_AUDIO_MODEL);
  const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i)
    if (auto* model = reinterpret_cast<IMixerDriverModel*>(SendMessageW(combo, CB_GETITEMDATA, i, 0)))
      model->Release();
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
}

void AudioPage_FillModels(HWND page, const tKVPREFS* prefs) {
  AudioPage_ReleaseModels(page);
  HWND combo = GetDlgItem(page, IDC_AUDIO_MODEL);
  PlatComPtr<IEnumDriverModel> walk;
  if (FAILED(AudioPage_Engine().enumModels(walk.put())) || !walk) return;
  // A program running as the host link's device offers only that device.
  const bool deviceOnly = App_HasMode(APPMODE_REWIRE_DEVICE) && Engine_CheckReWireDriver();
  int chosen = -1;
  bool named = false;
  for (;;) {
    PlatComPtr<IMixerDriverModel> model;
    if (walk->Next(1, model.put(), nullptr) != S_OK || !model) break;
    const DWORD id = AudioPage_ModelId(model.get());
    if (deviceOnly && id != kReWireDriverModel) continue;
    WCHAR name[KVPREFS_PATHCHARS];
    AudioPage_ModelName(model.get(), name);
    const LRESULT item = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    if (item < 0) continue;
    // The list item keeps the walk's reference.
    SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(model.Detach()));
    if (!named && id == static_cast<DWORD>(prefs->mixerDriverModel)) {
      chosen = static_cast<int>(item);
      named = KvStrCmp(name, prefs->mixerDriverModelName) == 0;
    }
  }
  if (chosen < 0 && SendMessageW(combo, CB_GETCOUNT, 0, 0) > 0) chosen = 0;
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
}

IMixerDriverModel* AudioPage_SelectedModel(HWND page) {
  HWND combo = GetDlgItem(page, IDC_AUDIO_MODEL);
  const LRESULT item = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (item < 0) return nullptr;
  const LRESULT data = SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(item), 0);
  return data == CB_ERR ? nullptr : reinterpret_cast<IMixerDriverModel*>(data);
}

void AudioPage_FillPorts(HWND page, tKVAUDIOPAGE* state, const tKVPREFS* prefs) {
  state->ports.clear();
  HWND models = GetDlgItem(page, IDC_AUDIO_MODEL);
  const LRESULT count = SendMessageW(models, CB_GETCOUNT, 0, 0);
  for (LRESULT m = 0; m < count; ++m) {
    auto* model = reinterpret_cast<IMixerDriverModel*>(SendMessageW(models, CB_GETITEMDATA, m, 0));
    if (!model) continue;
    const DWORD id = AudioPage_ModelId(model);
    // The model's playback ports as they are now, with their speakers: a
    // host-link device makes its ports only once the host connects, after
    // the model's count was taken. A model that cannot list them is asked
    // for each name by index.
    PlatComPtr<IKvEnumWaveOutputs> walk;
    if (FAILED(model->EnumOutputs(walk.put()))) walk = nullptr;
    DWORD inputs = 0, outputs = 0;
    if (!walk) model->GetCounts(&inputs, &outputs);
    for (DWORD i = 0;; ++i) {
      tKVAUDIOPORT port{};
      port.model = PlatComPtr<IMixerDriverModel>(model);
      port.modelId = id;
      port.index = static_cast<LONG>(i);
      HRESULT named;
      if (walk) {
        PlatComPtr<IKvWaveOutput> output;
        if (walk->Next(1, output.put(), nullptr) != S_OK || !output) break;
        port.speakers = output->GetOutputKind();
        named = output->GetName(port.name, KVPREFS_PATHCHARS);
      } else {
        if (i >= outputs) break;
        named = model->GetDeviceName(static_cast<LONG>(i), FALSE, port.name, KVPREFS_PATHCHARS);
      }
      if (named != S_OK) continue;
      port.name[KVPREFS_PATHCHARS - 1] = 0;
      state->ports.push_back(port);
    }
  }
  for (const tKVAUDIOCOMBO& c : kAudioCombos) {
    HWND combo = GetDlgItem(page, c.id);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    for (const tKVAUDIOPORT& port : state->ports)
      SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(port.name));
    AudioPage_SelectPort(page, state, c, prefs);
  }
}

const tKVAUDIOPORT* AudioPage_SelectedPort(HWND page, UINT comboId) {
  const tKVAUDIOPAGE* state = AudioPage_State(page);
  if (!state) return nullptr;
  const LRESULT item = SendMessageW(GetDlgItem(page, comboId), CB_GETCURSEL, 0, 0);
  if (item < 0 || static_cast<size_t>(item) >= state->ports.size()) return nullptr;
  return &state->ports[static_cast<size_t>(item)];
}

bool AudioPage_OpenClass(tKVAUDIOPAGE* state, IMixerDriverModel* model) {
  AudioPage_CloseClass(state);
  if (!model) return true;
  PlatComPtr<IKvAudioDriverClass> driver;
  // A model without a class of its own (a device of a class) has nothing to open.
  if (FAILED(model->QueryInternalInterface(IID_IKvAudioDriverClass, driver.putVoid())) || !driver) return true;
  const HRESULT hr = driver->Open();
  if (FAILED(hr) && hr != E_NOTIMPL) return false;
  if (SUCCEEDED(hr)) state->openClass = driver;
  return true;
}

void AudioPage_CloseClass(tKVAUDIOPAGE* state) {
  if (state->openClass) state->openClass->Close();
  state->openClass = nullptr;
}
