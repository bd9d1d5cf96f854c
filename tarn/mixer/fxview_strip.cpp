// The effect chain window's chain strip and the edits made from it:
// selecting a plug-in, its button menu (bypass, move, remove, jump),
// dragged buttons, bypass boxes, "Edit Chain..." and "Remove Selected
// Plug-In", each edit one undo step; and the snapshot bracket that turns a
// plug-in's own changes into steps.
#include <algorithm>
#include <cstddef>

#include "mixer/fxview_internal.h"
#include "platform/com/unknown.h"
#include "platform/window/commctrl.h"
#include "platform/window/menu.h"
#include "project/projcurrent.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "shell/appstate.h"
#include "shell/toolbar.h"
#include "tarnk/controls/tabcontrol.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/fxhost/fxapi.h"
#include "tracks/trackfx.h"

namespace {

// These bits go to Project_SetDirty when a chain has lost its last plug-in; a track target gets
// the first and the other kinds get the second.
constexpr DWORD kFxsDirtyTrackFx = 0x1000000u;
constexpr DWORD kFxsDirtyBusFx = 0x2000u;

// The strip's item list: 33 slots, as the strip control takes it.
struct FxsItems {
  // The entries start inside head and run on into more, so the two fields are used as one
  // contiguous array.
  tKVTABSETUP head;
  tKVTABENTRY more[KVFXVIEW_STRIP_MAX];
};
// The whole size is handed to the control in cbSize, and padding between head and more would shift
// the later entries.
static_assert(sizeof(FxsItems) == 2388);

// Compares pointers only and reads nothing through target.project, so the test also holds for a
// project that has since closed.
bool Fxs_InCurrentProject(const tKVFXVIEW* v) {
  return v->target.project && v->target.project == Project_GetCurrent();
}

// Carries the arguments in and the result out of Fxs_FilterGuarded, since the guard passes a
// single void pointer. Whoever makes the call owns the reference left in filter and must release
// it.
struct FxsFilterCall {
  const tKVFXVIEW* view;
  LONG index;
  IBaseFilter* filter;
};

// The filter of the plug-in at an index (a reference), under the guard.
void Fxs_FilterGuarded(void* context) {
  auto* c = static_cast<FxsFilterCall*>(context);
  const FxViewOpen& t = c->view->target;
  if (t.kind == KVFXVIEW_KIND_TRACK && t.track) {
    c->filter = Track_GetFxFilter(t.track, c->index);
    // When the track gives no filter directly, the entry's plug-in object is asked for the
    // interface instead.
    if (!c->filter)
      if (const tKVFXENTRY* entry = Track_GetFxEntry(t.track, c->index); entry && entry->plugIn)
        entry->plugIn->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&c->filter));
    return;
  }
  // A bus has no lookup by index here, so the chain's graph is enumerated. Each early return
  // leaves filter null, which the caller reads as "no filter".
  PlatComPtr<IUnknown> chain;
  if (!t.bus || FAILED(t.bus->GetEffectChain(chain.put())) || !chain) return;
  PlatComPtr<IKVGraphBuilder> graph;
  chain->QueryInterface(IID_IKVGraphBuilder, graph.putVoid());
  chain = nullptr;
  if (!graph) return;
  PlatComPtr<IKvEnumPlugIns> plugIns;
  if (SUCCEEDED(graph->EnumPlugIns(plugIns.put())) && plugIns) {
    PlatComPtr<IKvFilterWrapper> node;
    ULONG fetched = 0;
    // Index 2 skips two nodes and fetches the third. Comparing with S_OK matters: a COM enumerator
    // reports running out with S_FALSE, which SUCCEEDED would let through.
    if (plugIns->Skip(static_cast<ULONG>(c->index)) == S_OK && plugIns->Next(1, node.put(), &fetched) == S_OK &&
        fetched == 1)
      node->QueryFilterInterface(IID_IBaseFilter, reinterpret_cast<void**>(&c->filter));
  }
}

void Fxs_ShowNoContextAfterEmpty(tKVFXVIEW* v) {
  // The dirty mark comes first, while the target read here is still the one whose chain became
  // empty.
  if (v->target.project)
    Project_SetDirty(v->target.project, v->target.kind == KVFXVIEW_KIND_TRACK ? kFxsDirtyTrackFx : kFxsDirtyBusFx);
  FxView_ShowNoContext(TRUE);
}

// The chain may be edited through the window: a target still valid and no
// plug-in of it faulted.
HRESULT Fxs_CanEdit(tKVFXVIEW* v) {
  // Null is accepted, so callers can pass FxView_Record() straight in. A missing, closing or
  // targetless view gives E_UNEXPECTED, and a faulted one gives E_FAIL before its target is looked
  // at.
  if (!v || v->closing || !FxView_HasTarget(v)) return E_UNEXPECTED;
  if (v->faulted) return E_FAIL;
  // A target gone since the strip was read (its project closed, its track
  // deleted) is never edited through pointers kept from before.
  if (!FxView_TargetValid(v)) {
    FxView_ShowNoContext(TRUE);
    return E_UNEXPECTED;
  }
  return S_OK;
}

// The plug-in button's menu at the cursor: bypass, move left and right,
// remove, then one item per plug-in to jump to.
void Fxs_PlugInMenu(tKVFXVIEW* v, LONG index) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  // The range test comes first because the index arrives from a notification and would otherwise
  // read outside the strip array.
  const BOOL bypassed = index >= 0 && index < v->stripCount && v->strip[index].bypassed;
  AppendMenuW(menu, MF_STRING | (bypassed ? MF_CHECKED : 0), KVCMD_FX_CHAIN_BYPASS, u"&Bypass");
  // Each move is greyed at its own end of the chain; with a single plug-in, index 0 is both ends
  // and both items are grey.
  AppendMenuW(menu, MF_STRING | (index == 0 ? MF_GRAYED : 0), KVCMD_FX_CHAIN_MOVE_LEFT, u"Move &Left");
  AppendMenuW(menu, MF_STRING | (index == v->stripCount - 1 ? MF_GRAYED : 0), KVCMD_FX_CHAIN_MOVE_RIGHT,
              u"Move &Right");
  AppendMenuW(menu, MF_STRING, KVCMD_FX_CHAIN_REMOVE, u"Remo&ve");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  for (LONG i = 0; i < v->stripCount; ++i)
    AppendMenuW(menu, MF_STRING | MFT_RADIOCHECK | MFT_RIGHTJUSTIFY, static_cast<UINT_PTR>(KVFXVIEW_CMD_JUMPFIRST + i),
                v->strip[i].name);
  if (v->stripCount > 0)
    CheckMenuRadioItem(menu, KVFXVIEW_CMD_JUMPFIRST, static_cast<UINT>(KVFXVIEW_CMD_JUMPFIRST + v->stripCount - 1),
                       static_cast<UINT>(KVFXVIEW_CMD_JUMPFIRST + index), MF_BYCOMMAND);
  POINT at{};
  GetCursorPos(&at);
  // TPM_RETURNCMD makes the call return the chosen id instead of posting WM_COMMAND, and 0 when
  // the menu is dismissed. That lets the command below act on the clicked button, which need not
  // be the selected one.
  const UINT command = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, v->inner ? v->inner : nullptr, nullptr));
  DestroyMenu(menu);
  // Jump ids encode the plug-in's index: KVFXVIEW_CMD_JUMPFIRST + 3 selects index 3.
  if (command >= KVFXVIEW_CMD_JUMPFIRST && command < static_cast<UINT>(KVFXVIEW_CMD_JUMPFIRST + KVFXVIEW_STRIP_MAX))
    FxView_Select(static_cast<LONG>(command - KVFXVIEW_CMD_JUMPFIRST));
  else if (command)
    FxView_ChainCommand(command, index);
}

// A button dragged from one place to another: one chain step.
HRESULT Fxs_MoveTo(tKVFXVIEW* v, LONG from, LONG to) {
  KV_RETURN_IF_FAILED(Fxs_CanEdit(v));
  if (from < 0 || from >= v->stripCount || to < 0 || to >= v->stripCount) return E_INVALIDARG;
  // A button dropped on its own place ends here, before the open snapshot is closed, so the
  // bracket carries on undisturbed.
  if (from == to) return S_FALSE;
  // Closing the bracket first keeps the plug-in's own pending changes apart from the move.
  // FxView_AfterChainEdit opens a new one through FxView_SelectPlugIn, on success and on failure.
  FxView_CommitChainEdit();
  const HRESULT hr = FxEdit_MoveTo(FxView_EditTarget(v), from, to, &v->faulted);
  if (hr == S_OK) FxView_NotifyTargetChanged();
  // On success the selection follows the dragged plug-in to its new place and that index is
  // remembered; otherwise the current selection is loaded again.
  FxView_AfterChainEdit(v, hr == S_OK ? to : v->current, hr == S_OK);
  return hr;
}

}  // namespace

// --- the snapshot bracket ----------------------------------------------------

void FxView_CommitChainEdit() {
  // Ends the bracket that FxView_BeginChainEdit opened. It must run before the selection or the
  // chain changes, because the snapshot was opened for the plug-in that was current then.
  tKVFXVIEW* v = FxView_Record();
  if (!v || v->closing) return;
  // Only the current project's journal is touched: a project that is no
  // longer current may be gone.
  HRESULT hr = S_FALSE;
  if (Fxs_InCurrentProject(v)) hr = Undo_EndFxSnapshot(v->target.project);
  // The flush is left out only when the snapshot ended with S_OK and the view still has a target.
  if (hr != S_OK || !FxView_HasTarget(v)) App_FlushUpdates();
}

void FxView_BeginChainEdit() {
  tKVFXVIEW* v = FxView_Record();
  // A snapshot names one plug-in by index, so nothing is opened while current is -1 or lies beyond
  // the strip.
  if (!v || v->closing || !Fxs_InCurrentProject(v) || v->current < 0 || v->current >= v->stripCount) return;
  const FxViewOpen& t = v->target;
  // A track is passed by pointer with -1 as the bus index; a bus is passed by type and index with
  // a null track.
  if (t.kind == KVFXVIEW_KIND_TRACK)
    Undo_BeginFxSnapshot(t.project, 0, -1, static_cast<DWORD>(v->current), t.track);
  else if (t.kind == KVFXVIEW_KIND_FXBUS || t.kind == KVFXVIEW_KIND_BUS)
    Undo_BeginFxSnapshot(t.project, static_cast<LONG>(t.busType), t.busIndex, static_cast<DWORD>(v->current),
                         nullptr);
}

void FxView_EnsureChainEdit() {
  tKVFXVIEW* v = FxView_Record();
  if (!v || !FxView_HasTarget(v) || !Fxs_InCurrentProject(v)) return;
  const tKVUNDOJOURNAL* j = Project_GetUndoManager(v->target.project);
  // Opens a bracket only when the journal holds none, so repeated calls, such as one for each
  // mouse activation, keep the earlier starting state.
  if (j && !j->fxSnapshot) FxView_BeginChainEdit();
}

// --- the strip -----------------------------------------------------------------

void FxView_RebuildStrip(tKVFXVIEW* v) {
  // The chain is read before the window test, so stripCount and the strip array are current even
  // when there is no strip control.
  v->stripCount = FxView_ReadChain(v->target, v->strip, &v->faulted);
  if (!v->stripWnd) return;
  FxsItems items{};
  items.head.cbSize = sizeof items;
  items.head.count = static_cast<DWORD>(v->stripCount);
  // Dragging to reorder is offered only when there are at least two buttons to swap.
  items.head.flags = (v->stripCount >= 2 ? KVTCF_REORDER : 0u) | KVTCF_CHECKBOXES | KVTCF_TOOLTIPS;
  // The pointer is formed from the start of the whole structure because the loop walks past head
  // into more.
  auto* entries = reinterpret_cast<tKVTABENTRY*>(reinterpret_cast<BYTE*>(&items) + offsetof(tKVTABSETUP, entries));
  for (LONG i = 0; i < v->stripCount; ++i) {
    tKVTABENTRY& e = *(entries + i);
    FxView_CopyName(e.text, v->strip[i].name, KVTAB_TEXTLEN);
    e.data = static_cast<DWORD>(i);
    e.check = v->strip[i].bypassed ? 1u : 0u;
  }
  SendMessageW(v->stripWnd, KVTCM_SETITEMS, 0, reinterpret_cast<LPARAM>(&items));
}

// Updates the buttons alone: the selection, the loaded pages and the open snapshot stay as they
// are. FxView_AfterChainEdit is the path for changes that can move or remove plug-ins.
void FxView_RefreshStrip() {
  tKVFXVIEW* v = FxView_Record();
  if (!v || v->closing || !FxView_HasTarget(v)) return;
  FxView_RebuildStrip(v);
  if (v->stripWnd) {
    SendMessageW(v->stripWnd, KVTCM_SETCURSEL, static_cast<WPARAM>(v->current), 0);
    RedrawWindow(v->stripWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  }
}

// Switches the view to another plug-in: old pages released, filter fetched, new pages loaded, then
// a fresh snapshot opened. It doesn't commit the previous snapshot, so callers that may have one
// open must do that first.
void FxView_SelectPlugIn(tKVFXVIEW* v, LONG index) {
  FxView_ReleasePage(v);
  FxViewPages_Release(&v->pages, &v->faulted);
  // With three plug-ins, index 5 becomes 2; a negative index or an empty strip gives -1, meaning
  // nothing is selected.
  v->current = v->stripCount > 0 && index >= 0 ? std::min(index, v->stripCount - 1) : -1;
  if (v->stripWnd && v->current >= 0) SendMessageW(v->stripWnd, KVTCM_SETCURSEL, static_cast<WPARAM>(v->current), 0);
  if (v->current >= 0 && !v->faulted && !v->closing) {
    FxsFilterCall call{v, v->current, nullptr};
    // After a fault the pointer is dropped rather than used, since the guarded call may have
    // stopped halfway.
    if (!FxView_Guarded(Fxs_FilterGuarded, &call, &v->faulted)) call.filter = nullptr;
    FxView_LoadPages(v, PlatComPtr<IBaseFilter>::Adopt(call.filter).get());  // the call's reference ends here
    FxView_FitPages(v, FALSE);
    if (!FxView_IsTargetMuted(v)) FxView_ActivatePage(v, 0);
  }
  // The fault flag is tested again because fetching the filter or loading its pages may have set
  // it since the test above.
  FxView_ShowPageArea(v, v->pages.count > 0 && !v->faulted);
  FxView_BeginChainEdit();
  FxView_FillPresetRow(v);
}

void FxView_UpdateToolbars(tKVFXVIEW* v) {
  if (!v->toolbar) return;
  const BYTE state = FxView_HasTarget(v) ? TBSTATE_ENABLED : TBSTATE_HIDDEN;
  ViewCtl_SetButtonState(v->toolbar, KVFXVIEW_CMD_EDITCHAIN, state);
  ViewCtl_SetButtonState(v->toolbar, KVFXVIEW_CMD_REMOVESELECTED, state);
  ViewCtl_SetButtonState(v->toolbar, KVFXVIEW_CMD_CONFIGUREAUTOMATION, state);
}

void FxView_AfterChainEdit(tKVFXVIEW* v, LONG select, BOOL remember) {
  // The edit may have ended the view, so the pointer is compared with the current record before
  // anything is read through it.
  if (FxView_Record() != v) return;
  FxView_RebuildStrip(v);
  // This test has to precede the clamp below, whose upper bound would be -1 for an empty strip,
  // and std::clamp requires the low bound not to exceed the high one.
  if (v->stripCount <= 0) {
    Fxs_ShowNoContextAfterEmpty(v);
    return;
  }
  FxView_UpdateToolbars(v);
  // Reloads the pages even when the index is unchanged, because a different plug-in may now stand
  // there, and reopens the snapshot bracket.
  FxView_SelectPlugIn(v, std::clamp<LONG>(select, 0, v->stripCount - 1));
  if (remember) FxView_SetRememberedIndex(v, v->current);
  FxView_Layout(v);
  FxView_Invalidate(v);
}

// --- edits -----------------------------------------------------------------------

void FxView_Select(LONG index) {
  tKVFXVIEW* v = FxView_Record();
  if (!v || v->stripCount <= 0) return;
  index = std::clamp<LONG>(index, 0, v->stripCount - 1);
  // Selecting the shown plug-in again does nothing, unless its page list is missing; then the
  // pages are loaded anew.
  if (index == v->current && v->pages.list) return;
  FxView_CommitChainEdit();
  FxView_SelectPlugIn(v, index);
  // The pages show the automated values; the transfer is no undo step.
  if (FxView_ApplyAutomationAtCursor(FxView_AutoView(v)) > 0) FxView_BeginChainEdit();
  FxView_SetRememberedIndex(v, v->current);
  FxView_Invalidate(v);
}

HRESULT FxView_ChainCommand(UINT command, LONG index) {
  tKVFXVIEW* v = FxView_Record();
  KV_RETURN_IF_FAILED(Fxs_CanEdit(v));
  if (index < 0 || index >= v->stripCount) return E_INVALIDARG;
  const tKVFXVIEWTARGET target = FxView_EditTarget(v);
  LONG select = v->current;
  HRESULT hr = E_INVALIDARG;
  // Closes the plug-in's own pending step before the chain edit makes one. From here each path
  // must reach FxView_AfterChainEdit, which opens the next bracket.
  FxView_CommitChainEdit();
  switch (command) {
    case KVCMD_FX_CHAIN_BYPASS: hr = FxEdit_SetBypass(target, index, !v->strip[index].bypassed, &v->faulted); break;
    case KVCMD_FX_CHAIN_MOVE_LEFT:
    case KVCMD_FX_CHAIN_MOVE_RIGHT: {
      const LONG distance = command == KVCMD_FX_CHAIN_MOVE_LEFT ? -1 : 1;
      hr = FxEdit_Move(target, index, distance, &v->faulted);
      // Moving index 2 to the left selects index 1, so the selection stays with the moved plug-in.
      if (hr == S_OK) select = index + distance;
      break;
    }
    case KVCMD_FX_CHAIN_REMOVE:
      if (!FxView_ConfirmAutomationLoss(FxView_AutoView(v), index)) {
        // A declined confirmation changes nothing and reports S_FALSE; the code still runs on to
        // the refresh, which reopens the bracket.
        hr = S_FALSE;
        break;
      }
      hr = FxEdit_Remove(target, index, &v->faulted);
      // Removing index 2 selects index 1, and removing index 0 selects whatever moves into its
      // place.
      if (hr == S_OK) select = index > 0 ? index - 1 : 0;
      break;
    default: break;
  }
  if (hr == S_OK) FxView_NotifyTargetChanged();
  const bool moved = hr == S_OK && (command == KVCMD_FX_CHAIN_MOVE_LEFT || command == KVCMD_FX_CHAIN_MOVE_RIGHT);
  FxView_AfterChainEdit(v, select, moved);
  return hr;
}

HRESULT FxView_EditChain() {
  tKVFXVIEW* v = FxView_Record();
  KV_RETURN_IF_FAILED(Fxs_CanEdit(v));
  // The chooser takes the selection and hands one back through the same variable; -1 is raised to
  // 0 beforehand.
  LONG selected = std::max<LONG>(v->current, 0);
  const HRESULT hr = FxView_RunChooserOn(v, &selected);
  FxView_AfterChainEdit(v, selected, FALSE);
  return hr;
}

HRESULT FxView_ApplyGraphToShownTrack(const tKVPLUGINCHAIN& chain) {
  tKVFXVIEW* v = FxView_Record();
  if (!v || v->target.kind != KVFXVIEW_KIND_TRACK || !v->target.track) return S_FALSE;
  return FxView_ApplyGraphToTrack(FxView_EditTarget(v), chain, &v->faulted);
}

LRESULT FxView_OnCommand(tKVFXVIEW* v, UINT command, HWND) {
  if (!v || v->closing) return 0;
  const WORD id = LOWORD(command);
  switch (id) {
    case KVFXVIEW_ID_STRIP: {
      // The cast to SHORT turns a high word of 0xFFFF into -1, which is then ignored as "no
      // button".
      const LONG index = static_cast<SHORT>(HIWORD(command));
      if (index >= 0) FxView_Select(index);
      return 0;
    }
    case KVFXVIEW_ID_PAGETABS:
      if (static_cast<LONG>(HIWORD(command)) != v->pages.current) FxView_ActivatePage(v, HIWORD(command));
      return 0;
    case KVFXVIEW_CMD_EDITCHAIN: FxView_EditChain(); return 0;
    case KVFXVIEW_CMD_REMOVESELECTED: FxView_ChainCommand(KVCMD_FX_CHAIN_REMOVE, v->current); return 0;
    case KVFXVIEW_CMD_PLUGINHELP: FxView_ShowPlugInHelp(v); return 0;
    case KVFXVIEW_CMD_CONFIGUREAUTOMATION:
      if (FxView_HasTarget(v) && !v->faulted) {
        FxView_CommitChainEdit();
        FxView_ConfigureAutomation(FxView_AutoView(v));
        // The record is checked again because the view may have changed while the automation was
        // being configured.
        if (FxView_Record() == v) FxView_BeginChainEdit();
      }
      return 0;
    case IDCANCEL:
      // Cancel only ends a button drag in progress; without one it has no effect here.
      if (v->stripWnd && SendMessageW(v->stripWnd, KVTCM_ISDRAGGING, 0, 0)) SendMessageW(v->stripWnd, WM_CANCELMODE, 0, 0);
      return 0;
    default: break;
  }
  if (FxView_HasTarget(v) && !v->faulted) {
    BOOL chainChanged = FALSE;
    // The preset row is offered the whole command, notification code included, before the id is
    // tried as a jump or a chain command.
    if (FxView_PresetRowCommand(&v->presets, FxView_AutoView(v), command, &chainChanged)) {
      if (chainChanged) FxView_Refresh();
      return 0;
    }
  }
  if (id >= KVFXVIEW_CMD_JUMPFIRST && id < KVFXVIEW_CMD_JUMPFIRST + KVFXVIEW_STRIP_MAX) {
    FxView_Select(id - KVFXVIEW_CMD_JUMPFIRST);
    return 0;
  }
  // This test depends on the chain command ids lying between the bypass and remove ids. Unlike the
  // button menu, it acts on the selected plug-in.
  if (id >= KVCMD_FX_CHAIN_BYPASS && id <= KVCMD_FX_CHAIN_REMOVE) FxView_ChainCommand(id, v->current);
  return 0;
}

LRESULT FxView_OnNotify(tKVFXVIEW* v, int control, NMHDR* note) {
  if (!v || v->closing || !note || control != KVFXVIEW_ID_STRIP) return 0;
  // The control's data follows the NMHDR directly: the button's index first, then the target index
  // for a move or the new state for a check click.
  const INT* values = reinterpret_cast<const INT*>(reinterpret_cast<const BYTE*>(note) + sizeof(NMHDR));
  switch (note->code) {
    case KVTCN_RCLICK: Fxs_PlugInMenu(v, values[0]); return 0;
    case KVTCN_MOVED: Fxs_MoveTo(v, values[0], values[1]); return 0;
    case KVTCN_CHECKCLICK: {
      // The box shows "enabled": the value handed over is the new state.
      const LONG index = values[0];
      if (Fxs_CanEdit(v) != S_OK || index < 0 || index >= v->stripCount) return 0;
      FxView_CommitChainEdit();
      const BOOL bypass = values[1] ? FALSE : TRUE;
      if (bypass != v->strip[index].bypassed) {
        if (FxEdit_SetBypass(FxView_EditTarget(v), index, bypass, &v->faulted) == S_OK) FxView_NotifyTargetChanged();
      }
      // Runs even when no bypass change was needed, because the commit above closed the bracket
      // and the strip must again show the chain's real state.
      FxView_AfterChainEdit(v, v->current, FALSE);
      return 0;
    }
    default: return 0;
  }
}
