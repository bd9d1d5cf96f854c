// Which buses carry effects, envelopes and output choices, the FX menu of
// a bus (bypass, enable or delete every plug-in as one undo step, or open
// the chain window with its chooser), and the pan model menu.
#include <algorithm>
#include <vector>

#include "mixer/busmenus.h"
#include "mixer/fxenvelopes.h"
#include "mixer/mixstate.h"
#include "mixer/surroundpanner.h"
#include "platform/com/unknown.h"
#include "platform/window/menu.h"
#include "playback/busmodel.h"
#include "playback/enginehost.h"
#include "playback/mixerstate.h"
#include "playback/mixerstate_internal.h"
#include "prefs/prefs.h"
#include "project/buses.h"
#include "project/fxsources.h"
#include "project/project.h"
#include "project/undo/undo.h"
#include "project/undo/undotypes.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/fxhost/fxapi.h"
#include "tracks/envelope.h"

namespace {

// Answers what a bus may carry and where it may be routed, and builds, shows and runs its FX, pan
// model, output and surround pan menus. The menus follow one path: build, track at screen
// coordinates, destroy, then act on the returned id, where 0 means dismissed. Edits made here open
// an undo step, record the old state, change the bus, and close the step on failure as well. The
// output menu differs in that it changes nothing: it hands the chosen routing value back to the
// caller.
constexpr DWORD kBfBypassBase = 420;
constexpr DWORD kBfChainBase = 339;
constexpr DWORD kBfFxChanged = 0x2000;
constexpr DWORD kBfPanChanged = 0x100000;
constexpr DWORD kBfPanStep = 871;
constexpr DWORD kBfMixerTypeSurround = 2;
constexpr DWORD kBfSelfOnlyType = 6;
constexpr int kBfMainSlot = 26;
constexpr DWORD kBfLfeOnly = 8;

bool BfSurround(tKVPROJECT* project) { return project && Project_GetChannelCount(project) > 2; }

// A negative index becomes 0, since a plain cast would turn -1 into 4294967295.
DWORD BfNumber(IKVMixerIn* bus) { return static_cast<DWORD>(std::max<LONG>(Bus_GetIndex(bus), 0)); }

// Every plug-in of the bus's chain in order; false without a chain.
template <typename Fn>
bool BfForEachPlugIn(IKVMixerIn* bus, Fn fn) {
  PlatComPtr<IKVGraphBuilder> graph;
  if (!bus || FAILED(BusState_GetChain(bus, graph.put())) || !graph) return false;
  PlatComPtr<IKvEnumPlugIns> plugIns;
  if (SUCCEEDED(graph->EnumPlugIns(plugIns.put())) && plugIns) {
    PlatComPtr<IKvFilterWrapper> wrapper;
    ULONG fetched = 0;
    // The counter is the plug-in's position in the chain from 0, which BfSetBypass uses to record
    // each one. Anything but S_OK with one item fetched ends the walk.
    for (DWORD i = 0; plugIns->Next(1, wrapper.put(), &fetched) == S_OK && fetched == 1 && wrapper; ++i)
      fn(i, wrapper.get());
  }
  // Also true for an empty chain or a failed enumeration; false means there was no chain to walk.
  return true;
}

HRESULT BfSetBypass(tKVPROJECT* project, IKVMixerIn* bus, BOOL bypass) {
  const DWORD type = bus->GetBusType(), n = BfNumber(bus);
  KV_RETURN_IF_FAILED(Undo_Begin(project, Undo_TypeForBusKind(type, n, kBfBypassBase), nullptr));
  BfForEachPlugIn(bus, [&](DWORD i, IKvFilterWrapper* wrapper) {
    // Each plug-in's state has to be recorded before its bypass flag changes, or undo would
    // restore the new value.
    Undo_RecordMixerFx(project, type, n, i, kUndoKindBusEffects);
    wrapper->SetBypass(bypass);
  });
  Undo_MarkChanged(project);
  Undo_End(project, 0);
  return S_OK;
}

HRESULT BfDeleteAll(tKVPROJECT* project, IKVMixerIn* bus) {
  const DWORD type = bus->GetBusType(), n = BfNumber(bus);
  // An FX bus goes as a whole.
  if (type == KVBUS_EFFECT) return Project_RemoveBus(project, static_cast<LONG>(n), type, TRUE);
  PlatComPtr<IKVGraphBuilder> graph;
  // Without a chain there is nothing to delete, so no undo step is opened. S_FALSE reaches the
  // menu command's caller as 0.
  if (FAILED(BusState_GetChain(bus, graph.put())) || !graph) return S_FALSE;
  HRESULT hr = Undo_Begin(project, Undo_TypeForBusKind(type, n, kBfChainBase), nullptr);
  if (SUCCEEDED(hr)) {
    Undo_RecordMixer(project, type, n, kUndoKindBusReroute);
    // The chain is emptied while the engine is suspended. The resume below is outside the success
    // tests, so a failed RemoveAll does not leave the engine stopped.
    Engine_SuspendAll();
    hr = graph->RemoveAll();
    // The envelopes bound to the removed plug-ins' slots go with them.
    if (SUCCEEDED(hr)) Bus_RemoveFxEnvelopes(bus);
    Engine_ResumeAll(0);
    if (SUCCEEDED(hr)) Undo_MarkChanged(project);
    Undo_End(project, 0);
  }
  return hr;
}

}  // namespace

// The preview bus has no effects, and neither has the main bus once the project has more than two
// channels; other buses, and a stereo main bus, may have them.
BOOL Bus_CanHaveFx(tKVPROJECT* project, IKVMixerIn* bus) {
  if (!bus) return FALSE;
  const DWORD type = bus->GetBusType();
  if (type == KVBUS_PREVIEW) return FALSE;
  return type == KVBUS_MAIN && BfSurround(project) ? FALSE : TRUE;
}

BOOL Bus_HasEnvelopes(IKVMixerIn* bus) {
  const tKVENVELOPESET* set = Bus_GetEnvelopeSet(bus);
  return set && set->envelopes && set->envelopes->count > 0 ? TRUE : FALSE;
}

BOOL MixerBus_HasFxChain(IKVMixerIn* bus) {
  PlatComPtr<IKVGraphBuilder> graph;
  return bus && SUCCEEDED(BusState_GetChain(bus, graph.put())) && graph ? TRUE : FALSE;
}

BOOL MixerBus_HasOutputChoice(tKVPROJECT* project, IKVMixerIn* bus) {
  if (!project || !bus) return FALSE;
  const LONG outputs = Project_GetOutputCount(project);
  switch (bus->GetBusType()) {
    case kBfSelfOnlyType: return FALSE;
    case KVBUS_MAIN:
    case KVBUS_PREVIEW:
      // In a surround project these two driver model settings leave the main and preview buses no
      // choice, however many outputs there are.
      if (BfSurround(project) && (g_kvPrefs.mixerDriverModel == 0 || g_kvPrefs.mixerDriverModel == 11)) return FALSE;
      return outputs > 1 ? TRUE : FALSE;
    case KVBUS_AUDIO: {
      LONG choices = outputs;
      // The extra 1 stands for the main bus, which is a destination beside the audio buses. With
      // one output and no audio buses the count is 1 + 1 + 0 = 2, a choice; with the preference
      // off it stays 1, no choice.
      if (g_kvPrefs.allowBusToBusAssignments) choices += 1 + static_cast<LONG>(Project_GetAudioBusCount(project));
      return choices > 1 ? TRUE : FALSE;
    }
    case KVBUS_EFFECT:
    case KVBUS_SYNTH: return TRUE;
    default: return FALSE;
  }
}

// Routing 0 gives slot 26, 1 gives 0 and 26 gives 25; 27 and up, or a negative value, give -1.
// Callers must strip the sign bit first.
int BusIndex_ToSlot(LONG routing) {
  if (routing == 0) return kBfMainSlot;
  return routing >= 1 && routing <= 26 ? static_cast<int>(routing - 1) : -1;
}

int MixerBus_GetOutputIcon(tKVPROJECT* project, IKVMixerIn* bus, int* list, int* count) {
  // Both outputs are filled before the first test, so a caller gets usable values even when the
  // answer is -1.
  if (list) *list = KVBUSICON_BUSES;
  if (count) *count = kBfMainSlot + 1;
  if (!project || !bus) return -1;
  const LONG routing = Project_GetBusSlot(project, bus);
  switch (bus->GetBusType()) {
    case KVBUS_AUDIO:
      // A negative routing is a bus destination with the sign bit set: 0x80000003 is stripped to 3
      // and gives slot 2, 0x80000000 gives 0 and so the main slot. A value of 0 or more is a
      // hardware output and takes the other image family.
      if (routing < 0) return BusIndex_ToSlot(routing & 0x7FFFFFFF);
      if (list) *list = KVBUSICON_OUTPUTS;
      return kBfMainSlot;
    case KVBUS_MAIN:
    case KVBUS_PREVIEW:
      if (list) *list = KVBUSICON_OUTPUTS;
      return kBfMainSlot;
    case KVBUS_EFFECT:
    case KVBUS_SYNTH: return BusIndex_ToSlot(routing);
    default: return -1;
  }
}

// A null bus still gets a menu, with the first three commands grayed.
HMENU MixerBus_BuildFxMenu(tKVPROJECT*, IKVMixerIn* bus) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return nullptr;
  const bool chain = MixerBus_HasFxChain(bus) != FALSE;
  const bool fxBus = bus && bus->GetBusType() == KVBUS_EFFECT;
  const UINT on = MF_STRING, off = MF_STRING | MF_GRAYED;
  AppendMenuW(menu, chain ? on : off, KVBUSFX_BYPASSALL, u"&Bypass All");
  AppendMenuW(menu, chain ? on : off, KVBUSFX_ENABLEALL, u"&Enable All");
  AppendMenuW(menu, chain || fxBus ? on : off, KVBUSFX_DELETEALL, u"&Delete All");
  AppendMenuW(menu, on, KVBUSFX_CHOOSER, u"&Plug-In Chooser...");
  return menu;
}

int MixerBus_RunFxCommand(tKVPROJECT* project, IKVMixerIn* bus, UINT command, HWND owner, const RECT* rect) {
  if (!project || !bus) return 1;
  HRESULT hr = S_OK;
  switch (command) {
    case KVBUSFX_BYPASSALL:
    case KVBUSFX_ENABLEALL:
      // Nothing to switch counts as handled, and leaves the project clean with no undo step.
      if (!MixerBus_HasFxChain(bus)) return 0;
      hr = BfSetBypass(project, bus, command == KVBUSFX_BYPASSALL ? TRUE : FALSE);
      break;
    case KVBUSFX_DELETEALL: hr = BfDeleteAll(project, bus); break;
    case KVBUSFX_CHOOSER: {
      // The chain window, which offers its chooser for the bus.
      FxChain_OpenForBus(bus, 0, 0);
      if (owner && rect) InvalidateRect(owner, rect, FALSE);
      // Leaves before the dirty call below, because opening the window changes nothing in the
      // project.
      return 0;
    }
    default: return 1;
  }
  Project_SetDirty(project, kBfFxChanged);
  // A failure comes back as the negative HRESULT, while S_OK and S_FALSE both become 0. Callers
  // can tell it from the 1 given for unknown commands or missing arguments.
  return FAILED(hr) ? static_cast<int>(hr) : 0;
}

void MixerBus_ShowFxMenu(tKVPROJECT* project, IKVMixerIn* bus, HWND owner, POINT point, const RECT* rect) {
  HMENU menu = MixerBus_BuildFxMenu(project, bus);
  if (!menu) return;
  POINT screen = point;
  if (owner) ClientToScreen(owner, &screen);
  // TPM_RETURNCMD makes the call return the chosen id instead of posting a command, so the menu
  // can be destroyed before the command runs.
  const UINT chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, screen.x, screen.y, 0, owner, nullptr));
  DestroyMenu(menu);
  if (chosen) MixerBus_RunFxCommand(project, bus, chosen, owner, rect);
}

BOOL MixerBus_IsPannable(tKVPROJECT* project, IKVMixerIn* bus) {
  if (!project || !bus) return FALSE;
  // In surround the bus's routing decides; in stereo each bus but the preview can be panned.
  if (BfSurround(project)) return Project_BusMatchesRouting(project, bus);
  return bus->GetBusType() != KVBUS_PREVIEW ? TRUE : FALSE;
}

BOOL IsPanModelCommand(UINT command) { return command >= KVPANMODEL_FIRST && command <= KVPANMODEL_LAST ? TRUE : FALSE; }

BOOL MixerBus_SetPanModel(tKVPROJECT* project, IKVMixerIn* bus, UINT command) {
  if (!project || !bus) return FALSE;
  // The test guards the unsigned subtraction: 50623 gives model 2, while an id below the first
  // would wrap around and is taken as 0.
  DWORD model = command >= KVPANMODEL_FIRST ? command - KVPANMODEL_FIRST : 0;
  if (model > 4) model = 0;
  // Choosing the current model again adds no empty undo step.
  if (bus->GetPanMode() == model) return FALSE;
  if (FAILED(Undo_Begin(project, kBfPanStep, nullptr))) return FALSE;
  Undo_RecordMixer(project, bus->GetBusType(), BfNumber(bus), kUndoKindBusGains);
  const BOOL set = SUCCEEDED(bus->SetPanMode(model)) ? TRUE : FALSE;
  if (set) {
    Project_SetDirty(project, kBfPanChanged);
    Undo_MarkChanged(project);
  }
  // The step is closed on both paths; when SetPanMode fails it has not been marked changed.
  Undo_End(project, 0);
  return set;
}

HMENU PanModel_BuildMenu(DWORD model) {
  // The order is the model number: entry i gets command KVPANMODEL_FIRST + i, and
  // MixerBus_SetPanModel subtracts the same base. Reordering the names would give them other
  // models.
  static const LPCWSTR kNames[] = {u"&Add Channels (0 dB Center)", u"&Constant Power", u"Balance (&0 dB Center)",
                                   u"Balance (-&3 dB Center)", u"Balance (-&6 dB Center)"};
  HMENU menu = CreatePopupMenu();
  if (!menu) return nullptr;
  for (UINT i = 0; i < 5; ++i) AppendMenuW(menu, MF_STRING, KVPANMODEL_FIRST + i, kNames[i]);
  // Models above 4 put the mark on the last entry, so the checked id stays inside the radio range.
  CheckMenuRadioItem(menu, KVPANMODEL_FIRST, KVPANMODEL_LAST, KVPANMODEL_FIRST + std::min<DWORD>(model, 4),
                     MF_BYCOMMAND);
  return menu;
}

int PanModel_ShowMenu(const tKVPANMODELOBJ* object, HWND owner, POINT point) {
  if (!object || !object->getModel) return -1;
  const DWORD current = object->getModel(object->context);
  HMENU menu = PanModel_BuildMenu(current);
  if (!menu) return -1;
  POINT screen = point;
  if (owner) ClientToScreen(owner, &screen);
  const UINT chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, screen.x, screen.y, 0, owner, nullptr));
  DestroyMenu(menu);
  // A dismissed menu returns 0, which lies outside the command range and so gives -1.
  if (!IsPanModelCommand(chosen)) return -1;
  const DWORD model = chosen - KVPANMODEL_FIRST;
  if (model != current && object->setModel) object->setModel(object->context, model);
  // The model is returned even when it equals the current one; just the setter call is skipped
  // then.
  return static_cast<int>(model);
}

// Entry ids run from 6000 in step with `values`, so id 6000 + k means values[k]. The menu is null
// and the list empty when there is no choice, and the caller destroys a returned menu. `values`
// itself must not be null.
HMENU MixerBus_BuildOutputMenu(tKVPROJECT* project, IKVMixerIn* bus, std::vector<LONG>* values) {
  values->clear();
  if (!project || !bus) return nullptr;
  const DWORD type = bus->GetBusType();
  if (type == KVBUS_MAIN && BfSurround(project)) return nullptr;
  HMENU menu = CreatePopupMenu();
  if (!menu) return nullptr;
  const LONG current = Project_GetBusSlot(project, bus);
  WCHAR text[KVBUS_NAMECHARS + 16];
  auto add = [&](LONG value, LPCWSTR label, bool checked, bool enabled) {
    // The size before the push is the index this entry's value will get, so the push has to come
    // last.
    const UINT id = 6000u + static_cast<UINT>(values->size());
    AppendMenuW(menu, MF_STRING | (enabled ? 0u : MF_GRAYED), id, label);
    if (checked) CheckMenuRadioItem(menu, 6000, 6255, id, MF_BYCOMMAND);
    values->push_back(value);
  };
  auto addBuses = [&](bool signBit) {
    IKVMixerIn* mainBus = Project_GetMainBus(project);
    // Audio buses can go to buses or outputs, so the sign bit tells the two apart: 0x80000000 is
    // the main bus, 0 the first output. FX buses and soft synths have no outputs in their menu and
    // use the plain number.
    const LONG mainValue = signBit ? static_cast<LONG>(0x80000000u) : 0;
    MixerBus_GetName(mainBus, text, KVBUS_NAMECHARS);
    add(mainValue, text, current == mainValue, true);
    // Below an indirection level of 2 an audio bus may feed the main bus but no other audio bus.
    if (type == KVBUS_AUDIO && g_kvPrefs.maxLevelOfBusIndirection < 2) return;
    for (DWORD i = 0; i < Project_GetAudioBusCount(project); ++i) {
      IKVMixerIn* other = Project_GetAudioBus(project, static_cast<LONG>(i));
      // The bus's own loop test: would this bus feeding `other` come back to it?
      if (!other || other == bus || bus->CanRouteTo(other, 0) == S_FALSE) continue;
      // Bus values count from 1 because 0 is the main bus: the third audio bus, i = 2, is 3 or
      // 0x80000003.
      const LONG value = signBit ? static_cast<LONG>(0x80000000u | (i + 1)) : static_cast<LONG>(i + 1);
      MixerBus_GetName(other, text, KVBUS_NAMECHARS);
      add(value, text, current == value, true);
    }
  };
  auto addOutputs = [&]() {
    for (LONG i = 0; i < Project_GetOutputCount(project); ++i) {
      IKVMixerIn* out = Project_GetOutput(project, i);
      text[0] = 0;
      if (out) out->GetName(text, KVBUS_NAMECHARS);
      add(i, text, current == i, true);
    }
  };
  switch (type) {
    case KVBUS_AUDIO:
      addBuses(true);
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      addOutputs();
      // One destination in all is no choice.
      if (values->size() <= 1) values->clear();
      break;
    case KVBUS_MAIN:
    case KVBUS_PREVIEW:
      addOutputs();
      if (values->size() <= 1) values->clear();
      break;
    case KVBUS_EFFECT:
    case KVBUS_SYNTH: addBuses(false); break;
    default: break;
  }
  // Also catches bus types the switch adds nothing for. The menu was created before that was
  // known, so it has to be destroyed here.
  if (values->empty()) {
    DestroyMenu(menu);
    return nullptr;
  }
  return menu;
}

int MixerBus_ShowOutputMenu(tKVPROJECT* project, IKVMixerIn* bus, HWND owner, POINT point, LONG* result) {
  std::vector<LONG> values;
  HMENU menu = MixerBus_BuildOutputMenu(project, bus, &values);
  if (!menu) return 1;
  POINT screen = point;
  if (owner) ClientToScreen(owner, &screen);
  const UINT chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, screen.x, screen.y, 0, owner, nullptr));
  DestroyMenu(menu);
  // Covers a dismissed menu, where the id is 0, and keeps the index in range: 6002 reads values[2]
  // if there are at least three entries.
  if (chosen < 6000 || chosen - 6000 >= values.size()) return 1;
  if (result) *result = values[chosen - 6000];
  return 0;
}

HMENU MixerBus_BuildSurroundPanMenu(tKVPROJECT* project, IKVMixerIn* bus) {
  if (!project || !bus) return nullptr;
  SurroundPanState state{};
  Bus_GetSurroundPanState(bus, &state);
  const bool lfeOnly = state.speakers == kBfLfeOnly;
  HMENU menu = CreatePopupMenu();
  if (!menu) return nullptr;
  AppendMenuW(menu, MF_STRING | (lfeOnly ? MF_GRAYED : 0u), KVSURROUNDMENU_PANNER, u"S&urround Panner...");
  SetMenuDefaultItem(menu, KVSURROUNDMENU_PANNER, FALSE);
  AppendMenuW(menu, MF_STRING, KVSURROUNDMENU_PAN, u"&Surround Pan");
  AppendMenuW(menu, MF_STRING, KVSURROUNDMENU_LFE, u"&LFE Only");
  CheckMenuRadioItem(menu, KVSURROUNDMENU_PAN, KVSURROUNDMENU_LFE, lfeOnly ? KVSURROUNDMENU_LFE : KVSURROUNDMENU_PAN,
                     MF_BYCOMMAND);
  // Once appended, the submenu belongs to the parent, whose DestroyMenu frees it too.
  if (HMENU models = PanModel_BuildMenu(bus->GetPanMode())) {
    // Pan models are grayed for a bus that feeds just the LFE or that cannot be panned.
    const bool off = lfeOnly || !MixerBus_IsPannable(project, bus);
    AppendMenuW(menu, MF_POPUP | MF_STRING | (off ? MF_GRAYED : 0u), reinterpret_cast<UINT_PTR>(models), u"&Pan Type");
  }
  return menu;
}

int MixerBus_RunSurroundPanCommand(tKVPROJECT* project, IKVMixerIn* bus, UINT command) {
  if (!project || !bus) return 1;
  if (IsPanModelCommand(command)) {
    MixerBus_SetPanModel(project, bus, command);
    // Handled even when the model stayed the same, so the result does not tell whether anything
    // changed.
    return 0;
  }
  // Opening the panner is no edit in itself, so it runs outside an undo step.
  if (command == KVSURROUNDMENU_PANNER) return SUCCEEDED(SurroundPanner_OpenForBus(bus, nullptr, nullptr)) ? 0 : 1;
  if (command != KVSURROUNDMENU_PAN && command != KVSURROUNDMENU_LFE) return 1;
  if (FAILED(Undo_Begin(project, kBfPanStep, nullptr))) return 0;
  // Recorded before either branch below overwrites the bus's pan state.
  Undo_RecordMixer(project, bus->GetBusType(), BfNumber(bus), kUndoKindBusState);
  if (command == KVSURROUNDMENU_PAN) Bus_SetSurroundPanDefault(bus);
  else Bus_SetLfeOnly(bus);
  Project_SetDirty(project, kBfPanChanged);
  Undo_MarkChanged(project);
  Undo_End(project, 0);
  return 0;
}

void MixerBus_ShowSurroundPanMenu(tKVPROJECT* project, IKVMixerIn* bus, HWND owner, POINT point, const RECT* rect) {
  HMENU menu = MixerBus_BuildSurroundPanMenu(project, bus);
  if (!menu) return;
  POINT screen = point;
  if (owner) ClientToScreen(owner, &screen);
  const UINT chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, screen.x, screen.y, 0, owner, nullptr));
  DestroyMenu(menu);
  if (chosen) MixerBus_RunSurroundPanCommand(project, bus, chosen);
  // The repaint is asked for even when the menu was dismissed.
  if (owner && rect) InvalidateRect(owner, rect, FALSE);
}
