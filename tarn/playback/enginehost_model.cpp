// Choosing the audio driver model at start-up: the one the preferences name
// when the device manager still offers it (else the default model), and its
// output port that carries the master bus, found again by its label so that
// a port list that changed order keeps the user's choice.
#include <algorithm>

#include "platform/com/unknown.h"
#include "playback/enginehost.h"
#include "playback/rewiremode.h"
#include "prefs/prefids.h"
#include "project/projprefs.h"
#include "host/services.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/devices/idrivers.h"
#include "tarnk/engine/engine.h"

namespace {

constexpr DWORD kModelHostMidiDriver = 1;
constexpr LONG kModelNoPort = static_cast<LONG>(0x80000000u);

LONG g_defaultOutputPorts[kEngineDefaultPortSlots];
LONG g_defaultOutputPortCount;

// The master bus's port first, then as many unassigned entries as the
// preferences ask for.
void EngineModel_FillPortTable(LONG master) {
  const DWORD wanted = ProjPrefs_GetDword(kPrefMaxExtraBuses);
  g_defaultOutputPortCount = static_cast<LONG>(std::clamp<DWORD>(wanted, 1, kEngineDefaultPortSlots));
  g_defaultOutputPorts[0] = master;
  for (LONG i = 1; i < kEngineDefaultPortSlots; ++i) g_defaultOutputPorts[i] = kModelNoPort;
}

void EngineModel_Clear() {
  ProjPrefs_SetDword(kPrefMixerDriverModel, 0);
  ProjPrefs_SetString(kPrefMixerDriverModelName, u"");
  ProjPrefs_SetDword(kPrefDefaultMasterPort, 0);
  EngineModel_FillPortTable(0);
  EngineHost_SetDriverModelRecord(0, u"");
}

// The model's output whose name is the stored label (0 when none is), and
// the label of the port taken.
void EngineModel_FindMasterPort(IMixerDriverModel* model) {
  WCHAR label[260] = {};
  ProjPrefs_GetString(kPrefDefaultMasterPortLabel, label, 260);
  int index = -1;
  if (model->FindDevice(&index, FALSE, label) != S_OK || index < 0) index = 0;
  ProjPrefs_SetDword(kPrefDefaultMasterPort, static_cast<DWORD>(index));
  WCHAR name[260] = {};
  if (model->GetDeviceName(index, FALSE, name, 260) == S_OK) {
    name[259] = 0;
    ProjPrefs_SetString(kPrefDefaultMasterPortLabel, name);
  }
  EngineModel_FillPortTable(index);
}

}  // namespace

HRESULT EngineHost_LoadDriverModel() {
  DWORD model = ProjPrefs_GetDword(kPrefMixerDriverModel);
  WCHAR name[260] = {};
  ProjPrefs_GetString(kPrefMixerDriverModelName, name, 260);
  // A program running as the host link's device starts on the default model;
  // the device mode switches over on its own.
  if (Host_HasMode(APPMODE_REWIRE_DEVICE) || model == kReWireDriverModel) {
    model = 0;
    name[0] = 0;
    EngineModel_Clear();
  }
  EngineHost_SetDriverModelRecord(model, name);
  HRESULT hr = S_OK;
  PlatComPtr<IEnumDriverModel> models;
  if (FAILED(Mixer_EnumDriverModels(models.put())) || !models) {
    hr = 1;
  } else {
    bool found = false;
    for (;;) {
      IMixerDriverModel* item = nullptr;
      if (models->Next(1, &item, nullptr) != S_OK || !item) break;
      PlatComPtr<IMixerDriverModel> held = PlatComPtr<IMixerDriverModel>::Adopt(item);
      DWORD id = static_cast<DWORD>(-1);
      WCHAR itemName[260] = {};
      item->GetModelId(&id);
      item->GetName(itemName, 260);
      itemName[259] = 0;
      if (id != model || (name[0] && KvStrCmp(itemName, name) != 0)) continue;
      EngineModel_FindMasterPort(item);
      EngineHost_SetDriverModelRecord(model, itemName);
      found = true;
      break;
    }
    if (!found) EngineModel_Clear();
  }
  ProjPrefs_SetDword(kPrefMidiDriverType, kModelHostMidiDriver);
  return hr;
}

LONG EngineHost_DefaultOutputPort(LONG index) {
  if (index < 0 || index >= g_defaultOutputPortCount) return kModelNoPort;
  return g_defaultOutputPorts[index];
}
LONG EngineHost_DefaultOutputPortCount() { return g_defaultOutputPortCount; }
