// Plug-ins dropped on the effect chain window from the plug-in manager, and
// a new assignable FX bus whose chain is chosen first. A drop is one chain
// step; plug-ins that cannot go in are reported together afterwards.
#include <algorithm>
#include <limits>

#include "mixer/fxenvelopes.h"
#include "mixer/fxview_internal.h"
#include "mixer/mixerwnd.h"
#include "mixer/pluginchooser.h"
#include "platform/com/unknown.h"
#include "playback/busmodel.h"
#include "playback/enginehost.h"
#include "prefs/prefids.h"
#include "project/buses.h"
#include "project/fxsources.h"
#include "project/projcurrent.h"
#include "project/projprefs.h"
#include "project/undo/undo.h"
#include "project/undo/undotypes.h"
#include "shell/appstate.h"
#include "shell/strings.h"
#include "tarnk/controls/tabcontrol.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/text/format.h"
#include "tarnk/engine/busflat.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/fxhost/fxapi.h"
#include "tarnk/fxhost/pluginlist.h"
#include "tracks/trackfx.h"

namespace {

// Takes plug-ins dragged over or dropped on the effect chain window, and builds a new FX bus from
// a chain chosen beforehand. FxView_DragDrop sorts a drag by the kinds of its items and passes
// plug-ins to FxView_DropPlugIns, which answers each drag state and hands the real drop to
// Fxd_Drop. That inserts item by item, through the track's list or the bus's graph, inside one
// undo step and under the fault guard. Both paths share the window's record, whose faulted flag
// stops further insertions. FxView_InsertAssignableFx works on a graph of its own and adds the bus
// only if the graph ends up holding a plug-in.
constexpr LRESULT kFxdNoDropCursor = 32648;
constexpr LRESULT kFxdCopyAnswer = 16;
// Limits a track's FX list and is also set as the maximum of a new assignable bus's graph.
constexpr LONG kFxdTrackMaximum = 32;
constexpr DWORD kFxdTrackChainStep = 876;
constexpr DWORD kFxdBusChainBase = 339;
constexpr DWORD kFxdDirtyBusFx = 0x2000u;


// Null for a missing or empty list. FxView_DropPlugIns stops on that, which is why Fxd_Drop can
// read the list without checking it again.
const tKVPLUGINDRAG* Fxd_First(const tKVPLUGINDRAGLIST* list) {
  return list && list->count > 0 && list->items ? &list->items[0] : nullptr;
}

// A plug-in not flagged for tracks still passes when the preference lets any FX be a track insert.
bool Fxd_TrackSupported(const tKVPLUGINDRAG& item) {
  return (item.listFlags & KVPLUGIN_TRACK) || ProjPrefs_GetDword(kPrefAllowAnyFXAsTrackInsert);
}

// Only a track can refuse here. A bus answers true, and its lack of room shows up later, item by
// item, in Fxd_Drop.
bool Fxd_CanDropPlugIns(const tKVFXVIEW* v, const tKVPLUGINDRAG& first) {
  if (v->target.kind != KVFXVIEW_KIND_TRACK) return true;
  return Fxd_TrackSupported(first) && v->target.track && Track_CanAddFx(v->target.track);
}

// Where a drop at a screen point goes: the strip's index, or its end.
LONG Fxd_InsertIndex(const tKVFXVIEW* v, int x, int y) {
  // The point travels in one LPARAM, y in the high word and x in the low. The mask on x keeps a
  // negative value from spilling into y's half. With no strip, or an answer outside 0 to
  // stripCount, the drop goes to the end.
  LONG at = -1;
  if (v->stripWnd)
    at = static_cast<LONG>(SendMessageW(v->stripWnd, KVTCM_DROPINDEX, 0,
                                        static_cast<LPARAM>((static_cast<DWORD>(y) << 16) | (static_cast<DWORD>(x) & 0xFFFF))));
  return at < 0 || at > v->stripCount ? v->stripCount : at;
}

void Fxd_HideMarker(const tKVFXVIEW* v) {
  if (v->stripWnd) SendMessageW(v->stripWnd, KVTCM_HIDEINSERTMARK, 0, 0);
}

// The guarded call takes a single void pointer, so arguments and result travel in this struct. A
// null graph means the target is a track.
struct FxdInsertCall {
  tKVFXVIEW* view;
  const tKVPLUGINDRAG* item;
  IKVGraphBuilder* graph;
  LONG at;
  HRESULT hr;
};

// Runs under FxView_Guarded, since creating a plug-in runs its code. On a fault hr may never be
// set here, so the caller puts E_FAIL in its place.
void Fxd_InsertGuarded(void* context) {
  auto* c = static_cast<FxdInsertCall*>(context);
  const FxViewOpen& t = c->view->target;
  if (c->graph) {
    WCHAR name[256];
    KvStrCopyN(name, c->item->name, 256);
    PlatComPtr<IKvFilterWrapper> wrapper;
    c->hr = c->graph->InsertPlugIn(c->item->clsid, name, wrapper.put(), c->at, nullptr);
  } else {
    c->hr = Track_InsertFxByClsidAt(t.project, t.track, c->item->clsid, c->at);
  }
}

// The drop itself: one chain step, the engine suspended from the first
// insertion; the refused and failed plug-ins reported together.
LRESULT Fxd_Drop(tKVFXVIEW* v, const tKVPLUGINDRAGLIST* list, LONG at) {
  const FxViewOpen& t = v->target;
  const bool track = t.kind == KVFXVIEW_KIND_TRACK;
  // A target that went away since the window was filled ends the drop before an undo step is
  // opened.
  if (!t.project || (track && !t.track) || FAILED(FxView_TargetValid(v) ? S_OK : E_FAIL)) return 0;
  auto graph = PlatComPtr<IKVGraphBuilder>::Adopt(track ? nullptr : Bus_GetFxGraph(t.bus));
  if (!track && !graph) return 0;
  LONG free = 0;
  if (track) {
    free = kFxdTrackMaximum - std::max<LONG>(Track_GetFxCount(t.track), 0);
  } else {
    LONG maximum = -1, count = 0;
    graph->GetProperty(KVGRAPH_PROP_MAXIMUM, &maximum);
    graph->GetProperty(KVGRAPH_PROP_COUNT, &count);
    // A maximum still below zero counts as no limit. With a maximum of 32 and 30 plug-ins, free is
    // 2, so the third plug-in of a drop gets the "no more plug-ins" message.
    free = maximum < 0 ? std::numeric_limits<LONG>::max() : std::max<LONG>(maximum - count, 0);
  }
  FxView_CommitChainEdit();
  const DWORD busIndex = static_cast<DWORD>(t.busIndex);
  if (FAILED(Undo_Begin(t.project, track ? kFxdTrackChainStep : Undo_TypeForBusKind(t.busType, busIndex, kFxdBusChainBase),
                        nullptr)))
    return 0;
  // The old state must be recorded before the first insertion, or undo would have nothing to go
  // back to. A track needs its envelopes as well as its effects.
  if (track) {
    Undo_RecordTrack(t.project, t.track, kUndoKindTrackEnvelopes, 0);
    Undo_RecordTrack(t.project, t.track, kUndoKindTrackEffects, 0);
  } else {
    Undo_RecordMixer(t.project, t.busType, busIndex, kUndoKindBusReroute);
  }
  KvErrorHandler_DetailsInit();
  LONG inserted = 0, first = -1;
  bool failed = false, suspended = false;
  HRESULT last = S_OK;
  // A fault ends the loop: the item that faulted is still reported below, but the ones after it
  // are not tried.
  for (LONG i = 0; i < list->count && !v->faulted; ++i) {
    const tKVPLUGINDRAG& item = list->items[i];
    if (item.flags & KVPLUGINDRAGF_FOLDER) continue;
    HRESULT hr = S_OK;
    UINT text = 0;
    LPCWSTR fallback = u"";
    if (track && !Fxd_TrackSupported(item)) {
      hr = KVERR_PLUGINSNOTONTRACK;
      text = 1450;
      fallback = u"Plug-in: '%s' failed to load because it does not support the Halvern track plug-in interface.";
    } else if (free <= 0) {
      hr = KVERR_NOPLUGINROOM;
      text = track ? 1452 : 1206;
      fallback = track ? u"Plug-in: '%s' failed to load because the track can take no more plug-ins."
                       : u"Plug-in: '%s' failed to load because the FX send can take no more plug-ins.";
    } else {
      // The engine is suspended only once an item really is to be inserted, so a drop whose items
      // are all refused does not interrupt playback.
      if (!suspended) {
        Engine_SuspendAll();
        suspended = true;
      }
      FxdInsertCall call{v, &item, graph.get(), at, E_FAIL};
      if (!FxView_Guarded(Fxd_InsertGuarded, &call, &v->faulted)) call.hr = E_FAIL;
      hr = call.hr;
      if (SUCCEEDED(hr)) {
        // The position moves on only after a success, so the plug-ins that load sit side by side
        // in list order. Dropping A, B and C at 2 with B failing puts A at 2 and C at 3, and first
        // stays 2.
        if (first < 0) first = at;
        ++at;
        ++inserted;
        --free;
        continue;
      }
      // Only a bus has separate texts for a class that is not registered and for other failures; a
      // track uses one text for both.
      const bool unregistered = hr == REGDB_E_CLASSNOTREG;
      text = track ? 1453 : (unregistered ? 1187 : 1188);
      fallback = track || unregistered ? u"Plug-in: '%s' failed to load. Make sure this plug-in is installed properly."
                                       : u"Plug-in: '%s' failed to load.";
    }
    failed = true;
    last = hr;
    // The name is an argument: '%' or "$(...)" in it show as they are.
    KvErrorHandler_DetailsAddString(hr, App_StringOr(text, fallback), item.name);
  }
  // The engine runs again, the step is closed and the graph reference is released before the
  // message box below, so none of them is held while the user reads it.
  if (suspended) Engine_ResumeAll(0);
  if (inserted > 0) Undo_MarkChanged(t.project);
  Undo_End(t.project, 0);
  graph = nullptr;
  if (failed) {
    // The closing line of the report: how many went in, or that none did.
    if (inserted > 0)
      KvErrorHandler_DetailsAddString(last, App_StringOr(1193, u"$d plug-in(s) were successfully added to the chain."),
                                      inserted);
    else if (track)
      KvErrorHandler_DetailsAddString(last, App_StringOr(1454, u"*** No plug-ins succeeded in loading. ***"));
    else
      KvErrorHandler_DetailsAddString(
          last, App_StringOr(1192, u"No plug-ins succeeded in loading. No plug-ins were added to the chain."));
    KvErrorHandler_MsgBox(FxView_Owner(), MB_ICONEXCLAMATION, track ? 25 : 2, last, nullptr, FALSE);
  } else {
    KvErrorHandler_DetailsInit();
  }
  if (inserted > 0) {
    FxView_NotifyTargetChanged();
    if (!track) Project_SetDirty(t.project, kFxdDirtyBusFx);
    // Selects the first plug-in that went in, not the last.
    FxView_AfterChainEdit(v, first, TRUE);
  }
  return 1;
}

}  // namespace

LRESULT FxView_DropPlugIns(tKVFXVIEW* v, const tKVPLUGINDRAGLIST* list, int x, int y, int state) {
  const tKVPLUGINDRAG* first = Fxd_First(list);
  // The first item speaks for the whole drag: if it is a folder, nothing is accepted. Folders
  // further down the list are just skipped by Fxd_Drop.
  if (!v || !first || (first->flags & KVPLUGINDRAGF_FOLDER) || !v->stripWnd || !FxView_HasTarget(v)) return 0;
  switch (state) {
    case KVFXVIEW_DROP_OVER: {
      if ((first->flags & KVPLUGINDRAGF_NODROP) || !Fxd_CanDropPlugIns(v, *first)) {
        Fxd_HideMarker(v);
        return kFxdNoDropCursor;
      }
      SendMessageW(v->stripWnd, KVTCM_SHOWINSERTMARK, static_cast<WPARAM>(Fxd_InsertIndex(v, x, y)), 0);
      return kFxdCopyAnswer;
    }
    case KVFXVIEW_DROP_LEAVE: Fxd_HideMarker(v); return 0;
    case KVFXVIEW_DROP_QUERY: return 1;
    case KVFXVIEW_DROP_DO: {
      if (first->flags & KVPLUGINDRAGF_NODROP) return kFxdNoDropCursor;
      Fxd_HideMarker(v);
      if (v->faulted) return 0;
      // A track is not turned away here even if hovering showed the no-drop cursor, so that
      // Fxd_Drop can name each plug-in it refuses and why.
      if (v->target.kind != KVFXVIEW_KIND_TRACK && !Fxd_CanDropPlugIns(v, *first)) return 0;
      return Fxd_Drop(v, list, Fxd_InsertIndex(v, x, y));
    }
    default: return 0;
  }
}

// Collects the kinds of all items as bits, kind n at bit n - 1; the range test keeps the shift
// within 32 bits. Kind 8 gives 0x80, and one such item is enough to send the whole list to
// FxView_DropPlugIns. Any other drag gets the no-drop cursor and changes nothing.
LRESULT FxView_DragDrop(tKVFXVIEW* v, const tKVPLUGINDRAGLIST* list, int x, int y, int state) {
  DWORD kinds = 0;
  for (LONG i = 0; list && list->items && i < list->count; ++i)
    if (list->items[i].kind >= 1 && list->items[i].kind <= 32) kinds |= 1u << (list->items[i].kind - 1);
  // Chain presets (kind 9) belong to the chain preset row.
  if (kinds & 0x80u) return FxView_DropPlugIns(v, list, x, y, state);
  if (state == KVFXVIEW_DROP_OVER) return kFxdNoDropCursor;
  if (state == KVFXVIEW_DROP_LEAVE && v) Fxd_HideMarker(v);
  return state == KVFXVIEW_DROP_QUERY ? 1 : 0;
}

// The chooser edits a graph that belongs to no bus yet, so leaving it with an empty chain adds
// nothing to the project and answers S_FALSE.
HRESULT FxView_InsertAssignableFx(BOOL openWindow) {
  tKVPROJECT* project = Project_GetCurrent();
  if (!project) return E_UNEXPECTED;
  PlatComPtr<IKVGraphBuilder> graph;
  KV_RETURN_IF_FAILED(Mixer_CreateGraph(graph.put()));
  if (!graph) return E_FAIL;
  // The preference is the reverse of the graph's setting: keeping bypassed FX running means not
  // skipping them.
  const BOOL skip = ProjPrefs_GetDword(kPrefKeepBypassedFxRunning) ? FALSE : TRUE;
  graph->SetSkipBypassed(skip);
  const LONG maximum = kFxdTrackMaximum;
  graph->SetProperty(KVGRAPH_PROP_MAXIMUM, &maximum);
  // "FX n" as the chooser's title, joined as text.
  WCHAR name[32];
  // The number is one above the present count of FX buses: with two in the project the title ends
  // in "FX 3".
  KvPrintF(name, 32, u"FX %d", static_cast<int>(Project_GetFxBusCount(project) + 1));
  WCHAR title[KVCHOOSER_TITLE_CHARS];
  const int used = KvStrCopyNGetLength(title, App_StringOr(1483, u"Plug-In Chooser - "), KVCHOOSER_TITLE_CHARS);
  KvStrCopyN(title + used, name, KVCHOOSER_TITLE_CHARS - used);
  LONG index = 0;
  tKVPLUGINCHOOSERPARAMS* params =
      PlugInChooser_MakeParams(FxView_Owner(), title, 0, graph.get(), 1, 1, TRUE, nullptr, &index);
  tKVFXVIEW* v = FxView_Record();
  if (v) v->chooserRunning = TRUE;
  const HRESULT chosen = params ? graph->WithSnapshot(PlugInChooser_EditChain, params, 0, 0) : E_OUTOFMEMORY;
  // The record is fetched again instead of using v, because the window may have been closed or
  // opened while the chooser ran.
  if (FxView_Record()) FxView_Record()->chooserRunning = FALSE;
  PlugInChooser_FreeParams(params);
  LONG count = 0;
  graph->GetProperty(KVGRAPH_PROP_COUNT, &count);
  HRESULT hr = S_FALSE;
  // The plug-ins in the graph decide whether a bus is made, not the chooser's answer.
  if (count > 0) {
    hr = ProjectAddBus(project, KVBUS_FX, graph.get(), nullptr, TRUE);
    if (hr != S_OK) return hr == 1 ? S_FALSE : hr;
  }
  graph = nullptr;
  MixerWnd_Show(nullptr, FALSE, FALSE);
  if (hr == S_OK && openWindow) {
    // The selection is remembered before the window opens, and only for a confirmed chain.
    if (chosen == S_OK) ProjPrefs_SetDword(kPrefFxChainSelAssignable, static_cast<DWORD>(index));
    const DWORD n = Project_GetFxBusCount(project);
    // The new bus is taken to be the last FX bus, hence n - 1; with no bus found, no window opens.
    if (IKVMixerIn* bus = n ? Project_GetFxBus(project, static_cast<LONG>(n - 1)) : nullptr)
      FxChain_OpenForBus(bus, 0, 0);
  }
  return hr;
}
