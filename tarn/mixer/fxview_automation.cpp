// The effect chain window's automation controls: the bypass switch of the
// selected plug-in's envelopes, the FX automation chooser, the values at
// the cursor and the question before automated plug-ins are removed.
#include "mixer/fxview_automation.h"

#include "mixer/fxautochooser.h"
#include "mixer/fxview.h"
#include "mixer/fxenvelopes.h"
#include "platform/com/unknown.h"
#include "platform/dshow/mediaparams.h"
#include "platform/window/commctrl.h"
#include "playback/mixerstate.h"
#include "playback/playctl.h"
#include "prefs/prefids.h"
#include "project/projprefs.h"
#include "project/project.h"
#include "project/undo/undo.h"
#include "project/undo/undotypes.h"
#include "shell/toolbar.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/fxhost/fxapi.h"
#include "trackview/trackview.h"
#include "tracks/track.h"
#include "tracks/trackfx.h"

namespace {

constexpr DWORD kFvaUndoBusFx = 366;           // "Master FX Change", "Bus %c FX Change"
constexpr DWORD kFvaAskStyle = 4148;           // Yes/No, warning, with a check box

// An FX bus and any other bus are handled alike from here on: both are reached through target.bus.
// This tests the kind alone, so callers that read the bus check the pointer themselves or use a
// call that takes it.
bool Fva_IsBus(const tKVFXVIEWTARGET& t) { return t.kind == KVFXVIEW_KIND_FXBUS || t.kind == KVFXVIEW_KIND_BUS; }
bool Fva_IsTrack(const tKVFXVIEWTARGET& t) { return t.kind == KVFXVIEW_KIND_TRACK && t.track; }

// Asks only whether the interface is there: the reference obtained is released when the function
// returns.
bool Fva_Answers(const tKVFXVIEWTARGET& t, LONG index, REFIID iid) {
  PlatComPtr<IUnknown> object;
  return SUCCEEDED(FxView_QueryPlugIn(t, index, iid, object.putVoid())) && object;
}

}  // namespace

// The pointer is borrowed from the track or the bus, so callers neither free it nor keep it beyond
// the target. Null covers a target of another kind as well as a bus kind with no bus.
tKVENVELOPESET* FxView_GetOwnerEnvelopes(const tKVFXVIEWTARGET& target) {
  if (Fva_IsTrack(target)) return &target.track->envelopes;
  if (Fva_IsBus(target) && target.bus) return Bus_GetEnvelopeSet(target.bus);
  return nullptr;
}

HRESULT FxView_QueryPlugIn(const tKVFXVIEWTARGET& target, LONG index, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (Fva_IsTrack(target)) {
    // A track entry holds its plug-in either as a filter or as a direct plug-in object, and the
    // filter is preferred when both are set. A missing entry, or one with neither object, gives
    // E_FAIL.
    const tKVFXENTRY* entry = Track_GetFxEntry(target.track, index);
    IUnknown* object = !entry ? nullptr
                       : entry->filter ? static_cast<IUnknown*>(entry->filter)
                                       : static_cast<IUnknown*>(entry->plugIn);
    return object ? object->QueryInterface(iid, out) : E_FAIL;
  }
  // Adopt takes over the reference that Bus_GetFxGraph returned, so the graph is released on each
  // way out. A target that is no bus gives a null graph and E_FAIL.
  auto graph = PlatComPtr<IKVGraphBuilder>::Adopt(Fva_IsBus(target) ? Bus_GetFxGraph(target.bus) : nullptr);
  if (!graph) return E_FAIL;
  HRESULT hr = E_FAIL;
  PlatComPtr<IKvEnumPlugIns> plugIns;
  if (index >= 0 && SUCCEEDED(graph->EnumPlugIns(plugIns.put())) && plugIns) {
    PlatComPtr<IKvFilterWrapper> node;
    ULONG fetched = 0;
    // The enumerator has no access by index, so the earlier plug-ins are skipped: for index 2, two
    // are passed over and Next returns the third. An index past the end leaves hr at E_FAIL.
    if (plugIns->Skip(static_cast<ULONG>(index)) == S_OK && plugIns->Next(1, node.put(), &fetched) == S_OK &&
        fetched == 1)
      hr = node->QueryFilterInterface(iid, out);
  }
  return hr;
}

void FxView_UpdateAutomationButtons(const tKVFXVIEWAUTO& view, HWND toolbar) {
  if (!toolbar) return;
  const tKVFXVIEWTARGET& t = view.target;
  // Both interfaces are required, one describing the parameters and one setting them. With no
  // plug-in selected the query fails too, so the button and its separator are hidden.
  if (!Fva_Answers(t, view.current, IID_IMediaParamInfo) || !Fva_Answers(t, view.current, IID_IMediaParams)) {
    ViewCtl_SetButtonState(toolbar, KVFXVIEW_CMD_BYPASSAUTOMATION, TBSTATE_HIDDEN);
    ViewCtl_SetButtonState(toolbar, KVFXVIEW_SEP_AUTOMATION, TBSTATE_HIDDEN);
    return;
  }
  ViewCtl_SetButtonState(toolbar, KVFXVIEW_SEP_AUTOMATION, 0);
  BOOL found = FALSE;
  const BOOL on = EnvelopeSet_IsFxAutomationOn(FxView_GetOwnerEnvelopes(t), view.current, &found);
  BYTE state = 0;
  // The button means "bypass", so it is checked while automation is off. Without envelopes the
  // state stays 0, which shows the button greyed instead of hidden.
  if (found) state = static_cast<BYTE>(TBSTATE_ENABLED | (on ? 0 : TBSTATE_CHECKED));
  ViewCtl_SetButtonState(toolbar, KVFXVIEW_CMD_BYPASSAUTOMATION, state);
}

HRESULT FxView_ToggleAutomation(const tKVFXVIEWAUTO& view) {
  const tKVFXVIEWTARGET& t = view.target;
  tKVPROJECT* project = t.project;
  if (!project || view.current < 0) return E_UNEXPECTED;
  tKVENVELOPESET* set = FxView_GetOwnerEnvelopes(t);
  BOOL found = FALSE;
  EnvelopeSet_IsFxAutomationOn(set, view.current, &found);
  // Leaves before Undo_Begin, so a plug-in without envelopes adds no empty undo step.
  if (!found) return S_FALSE;
  if (Fva_IsBus(t)) {
    Undo_Begin(project, Undo_TypeForBusKind(t.busType, static_cast<DWORD>(t.busIndex), kFvaUndoBusFx), nullptr);
    Undo_RecordMixer(project, t.busType, static_cast<DWORD>(t.busIndex), kUndoKindBusReroute);
  } else {
    Undo_Begin(project, kUndoTypeModifyTrackFxAutomation, nullptr);
    // Only the track's envelopes are recorded, since the switch lives in their flags and the
    // plug-ins themselves stay the same.
    Undo_RecordTrack(project, t.track, kUndoKindTrackEnvelopes, 0);
  }
  Undo_MarkChanged(project);
  Undo_End(project, 0);
  EnvelopeSet_ToggleFxAutomation(set, view.current, project);
  // Runs after the switch so that it sees the new state: turned on, the plug-in takes the envelope
  // values at the cursor; turned off, the bypass flag stops the transfer.
  FxView_ApplyAutomationAtCursor(view);
  return S_OK;
}

HRESULT FxView_ConfigureAutomation(const tKVFXVIEWAUTO& view) {
  const tKVFXVIEWTARGET& t = view.target;
  // With no plug-in selected (-1) the chooser opens on its first tab.
  const LONG tab = view.current >= 0 ? view.current : 0;
  HRESULT hr = E_UNEXPECTED;
  if (Fva_IsBus(t)) {
    auto graph = PlatComPtr<IKVGraphBuilder>::Adopt(Bus_GetFxGraph(t.bus));
    tKVENVELOPESET* set = Bus_GetEnvelopeSet(t.bus);
    // A bus needs both a graph and an envelope set; if either is missing the result stays
    // E_UNEXPECTED and no chooser opens.
    if (graph && set) hr = FxAutomationChooser_RunForBus(view.owner, graph.get(), set, tab, t.bus);
  } else if (Fva_IsTrack(t)) {
    hr = FxAutomationChooser_RunForTrack(view.owner, t.track, &t.track->envelopes, tab);
  }
  if (hr == KVFXAUTO_APPLIED)
    if (tKVTRACKVIEW* main = TrackView_Main()) TrackView_InvalidateAll(main, 1);
  return hr;
}

LONG FxView_ApplyAutomationAtCursor(const tKVFXVIEWAUTO& view) {
  // While playing, nothing is set from here. The other tests cover a window with no page shown,
  // one being closed, muted effects and no selection.
  if (!view.pageActive || view.closing || view.muted || view.current < 0 || PlayCtl_IsPlaying()) return 0;
  tKVTRACKVIEW* main = TrackView_Main();
  tKVENVELOPESET* set = FxView_GetOwnerEnvelopes(view.target);
  if (!main || !set || !set->envelopes) return 0;
  PlatComPtr<IMediaParams> params;
  if (FAILED(FxView_QueryPlugIn(view.target, view.current, IID_IMediaParams, params.putVoid())) || !params) return 0;
  // Envelope positions count from the set's origin, not from the project's start: a cursor at 5000
  // with an origin of 2000 reads the envelopes at 3000.
  const LONGLONG cursor = TrackView_GetCursorPos(main) - set->origin;
  LONG applied = 0;
  for (LONG i = 0; i < set->envelopes->count; ++i) {
    const tKVENVELOPE* e = static_cast<tKVENVELOPE**>(set->envelopes->items)[i];
    // The set holds the envelopes of the whole chain, so those of other plug-ins are passed over.
    if (e->fxIndex != view.current) continue;
    // Automation switched off: the plug-in keeps its own values.
    if (e->flags & KVENVF_BYPASSED) break;
    // Only accepted values are counted, so 0 tells the caller that no parameter was changed.
    if (SUCCEEDED(params->SetParam(e->fxParam, Envelope_GetValueAt(e, cursor, -1)))) ++applied;
  }
  return applied;
}

int FxView_ConfirmAutomationLoss(const tKVFXVIEWAUTO& view, LONG index) {
  if (ProjPrefs_GetDword(kPrefNoWarnOnAutomatablePlugInRemoval)) return 1;
  if (!Fva_IsTrack(view.target) && !Fva_IsBus(view.target)) return 1;
  tKVENVELOPESET* set = FxView_GetOwnerEnvelopes(view.target);
  // The question is asked only when there is something to lose: a chain without an envelope set,
  // or a plug-in with no envelopes in it, goes on at once.
  if (!set || EnvEdit_CountFxEnvelopes(set, index) == 0) return 1;
  int dontAsk = 0;
  const int answer = KvMsgBox_CustomEx(
      view.owner, kFvaAskStyle, nullptr, u"&Do not show this message again", &dontAsk, u"%s",
      u"If there are automatabled FX envelopes for this plug-in, they will be destroyed.\r\n\r\nDo you want to "
      u"continue?");
  // The check box is stored with either answer, and the test at the top then skips the question in
  // later calls.
  if (dontAsk) ProjPrefs_SetDword(kPrefNoWarnOnAutomatablePlugInRemoval, 1);
  return answer == IDYES ? 1 : 0;
}
