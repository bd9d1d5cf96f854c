// The docked effect chain window: opening and retargeting through the
// project's effect chain sources (the chooser first when the chain is empty
// or Shift asks for it), the chain read from the target under the fault
// guard, the reaction to posted updates and project changes.
#include "mixer/fxenvelopes.h"
#include "mixer/fxview.h"

#include <algorithm>
#include <new>

#include "mixer/fxview_internal.h"
#include "mixer/mixerwnd.h"
#include "platform/com/unknown.h"
#include "platform/crash.h"
#include "platform/window/input.h"
#include "prefs/prefids.h"
#include "project/buses.h"
#include "project/fxsources.h"
#include "project/projcurrent.h"
#include "project/projprefs.h"
#include "project/undo/undo.h"
#include "host/services.h"
#include "shell/appstate.h"
#include "shell/dock/dock.h"
#include "shell/frame.h"
#include "shell/openlist.h"
#include "shell/strings.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/fxhost/fxapi.h"
#include "tracks/track.h"
#include "tracks/trackfx.h"
#include "trackview/tracklist_commands.h"

namespace {

constexpr UINT kFxoCaption = 1495;    // "Audio Plug-In"
constexpr UINT kFxoNoContext = 1498;  // "No Context"
// FxView_OnPostedUpdates tests these same two values in its first flags word and answers either of
// them with FxView_Refresh.
constexpr DWORD kFxoDirtyTrackFx = 0x1000000u;
constexpr DWORD kFxoDirtyBusFx = 0x2000u;

// The one window record, null while no window exists. FxView_OnDockCreate makes it and
// FxView_OnDockDestroy deletes it, so code that has called out to a dialog, a source or the dock
// reads it again instead of trusting an earlier copy.
tKVFXVIEW* g_fxo;
// Carries the request to Fxo_OnDockCreate, which the dock calls while Dock_CreateWindow runs. It
// points at the opener's local variable, so it must be null again once that call returns.
FxViewOpen* g_fxoPendingCreate;

// The arguments of Fxo_ReadChainGuarded, packed because the guard passes a single void pointer.
// The items array must have room for KVFXVIEW_STRIP_MAX entries.
struct FxoReadCall {
  const FxViewOpen* target;
  tKVFXVIEWSTRIPITEM* items;
  LONG count;
};

void Fxo_SetItemName(tKVFXVIEWSTRIPITEM& item, LPCWSTR name) {
  FxView_CopyName(item.name, name, KVFXVIEW_STRIP_TEXT);
}

// Reads the chain's plug-in names; runs under the guard, so it keeps no
// object that needs unwinding.
void Fxo_ReadChainGuarded(void* context) {
  auto* call = static_cast<FxoReadCall*>(context);
  call->count = 0;
  const FxViewOpen& t = *call->target;
  if (t.kind == KVFXVIEW_KIND_TRACK && t.track) {
    const LONG n = std::min<LONG>(Track_GetFxCount(t.track), KVFXVIEW_STRIP_MAX);
    for (LONG i = 0; i < n; ++i) {
      // The slot is counted before the filter is asked for its name. A plug-in that yields no
      // filter or no name still takes an entry with an empty text, which keeps strip index and
      // chain index equal.
      tKVFXVIEWSTRIPITEM& item = call->items[call->count++];
      item.name[0] = 0;
      const tKVFXENTRY* entry = Track_GetFxEntry(t.track, i);
      item.bypassed = entry && (entry->flags & KVFXF_BYPASSED) ? TRUE : FALSE;
      if (auto filter = PlatComPtr<IBaseFilter>::Adopt(Track_GetFxFilter(t.track, i))) {
        FILTER_INFO info{};
        if (SUCCEEDED(filter->QueryFilterInfo(&info))) {
          // QueryFilterInfo hands out a counted reference to the graph along with the name.
          // Adopting it here releases it at the end of the block; otherwise each read of the strip
          // would leak one.
          const auto graph = PlatComPtr<IFilterGraph>::Adopt(info.pGraph);  // the info's reference
          info.achName[MAX_FILTER_NAME - 1] = 0;
          Fxo_SetItemName(item, info.achName);
        }
      }
    }
    return;
  }
  // A request without a bus kind, such as the no-context one, leaves the count at 0.
  if (t.kind != KVFXVIEW_KIND_FXBUS && t.kind != KVFXVIEW_KIND_BUS) return;
  auto graph = PlatComPtr<IKVGraphBuilder>::Adopt(Bus_GetFxGraph(t.bus));
  if (!graph) return;
  PlatComPtr<IKvEnumPlugIns> plugIns;
  if (SUCCEEDED(graph->EnumPlugIns(plugIns.put())) && plugIns) {
    PlatComPtr<IKvFilterWrapper> wrapper;
    ULONG fetched = 0;
    // The cap is tested first, so a full strip fetches nothing more. The end of the chain shows as
    // a result other than S_OK.
    while (call->count < KVFXVIEW_STRIP_MAX && plugIns->Next(1, wrapper.put(), &fetched) == S_OK && fetched == 1) {
      tKVFXVIEWSTRIPITEM& item = call->items[call->count++];
      WCHAR name[KVGRAPH_NODE_NAME_CHARS] = {};
      wrapper->GetFilterName(name);
      name[KVGRAPH_NODE_NAME_CHARS - 1] = 0;
      Fxo_SetItemName(item, name);
      // Compared with S_OK because S_FALSE is a success code too and would pass a SUCCEEDED test.
      item.bypassed = wrapper->IsBypassed() == S_OK ? TRUE : FALSE;
    }
  }
}

// The preference that remembers the selected plug-in for a kind of target. 0 means the kind has
// none, and both callers then report -1.
int Fxo_RememberedPref(LONG kind) {
  switch (kind) {
    case KVFXVIEW_KIND_TRACK: return kPrefFxChainSelTrack;
    case KVFXVIEW_KIND_FXBUS: return kPrefFxChainSelAssignable;
    case KVFXVIEW_KIND_BUS: return kPrefFxChainSelBus;
    default: return 0;
  }
}

// Gives up the two counted references, source and bus, and resets the request, so a second call
// does nothing. The track and project pointers carry no reference taken here and are just
// forgotten.
void Fxo_ReleaseRequest(FxViewOpen* t) {
  if (t->target) t->target->Release();
  if (t->bus) t->bus->Release();
  *t = FxViewOpen{};
}

// The target's name as shown: a track's own name, a bus's name; copied as
// text, never formatted.
void Fxo_ReadName(const FxViewOpen& t, LPWSTR out) {
  // When there is no track or bus to ask, or the bus fails to give a name, the output stays as it
  // was. Fxo_Take relies on this to keep the no-context text it has already written.
  if (t.kind == KVFXVIEW_KIND_TRACK && t.track) {
    FxView_CopyName(out, Track_GetName(t.track), KVFXVIEW_NAME_CHARS);
  } else if ((t.kind == KVFXVIEW_KIND_FXBUS || t.kind == KVFXVIEW_KIND_BUS) && t.bus) {
    WCHAR name[KVFXVIEW_NAME_CHARS] = {};
    if (SUCCEEDED(t.bus->GetName(name, KVFXVIEW_NAME_CHARS))) {
      name[KVFXVIEW_NAME_CHARS - 1] = 0;
      FxView_CopyName(out, name, KVFXVIEW_NAME_CHARS);
    }
  }
}

// Counts by reading the whole chain into a scratch strip, so the result never exceeds
// KVFXVIEW_STRIP_MAX. A failed allocation or a fault counts as an empty chain, and the fault flag
// stays local instead of marking the window.
LONG Fxo_CountChain(const FxViewOpen& request) {
  BOOL faulted = FALSE;
  auto* probe = new (std::nothrow) tKVFXVIEWSTRIPITEM[KVFXVIEW_STRIP_MAX];
  const LONG count = probe ? FxView_ReadChain(request, probe, &faulted) : 0;
  delete[] probe;
  return count;
}

// The high bit says the key is down now; the low bit is masked off because it reports earlier
// presses.
bool Fxo_KeyDown(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

// The plug-in chooser on a request's chain: a track's list or a bus's
// graph, one step when the user confirmed a change.
HRESULT Fxo_RunChooser(const FxViewOpen& request, LONG* selected, BOOL* faulted) {
  const tKVFXVIEWTARGET edit{request.kind, request.project, request.busType, request.busIndex, request.bus,
                             request.track};
  // The edit opened by FxView_BeginChainEdit is closed before the chooser starts changing the
  // chain.
  FxView_CommitChainEdit();
  // While this is set Fxo_Validate does nothing, so a chain that is empty for a moment inside the
  // chooser does not switch the window to no context.
  if (g_fxo) g_fxo->chooserRunning = TRUE;
  const HRESULT hr = request.kind == KVFXVIEW_KIND_TRACK
                         ? FxEdit_EditTrackChain(edit, FxView_Owner(), request.name, selected, faulted)
                         : FxEdit_EditBusChain(edit, FxView_Owner(), request.name, selected);
  if (g_fxo) g_fxo->chooserRunning = FALSE;
  // Exactly S_OK, not any success code, counts as a confirmed change.
  if (hr == S_OK && request.target) request.target->BumpChangeCount();
  return hr;
}

// The chooser asked for (or forced by an empty chain) before a request is
// shown; FALSE when the chain is still empty afterwards: the request is
// dropped.
BOOL Fxo_ChooseIfWanted(FxViewOpen* request, bool shiftWants) {
  LONG count = Fxo_CountChain(*request);
  // An order of precedence: alwaysChoose overrides neverChoose, and so does an empty chain. With
  // three plug-ins and neverChoose set, Shift is ignored; with alwaysChoose set as well, the
  // chooser opens.
  if (request->alwaysChoose) request->neverChoose = FALSE;
  if (count <= 0) request->neverChoose = FALSE;
  const bool choose = !request->neverChoose && (count <= 0 || request->alwaysChoose || shiftWants);
  if (choose) {
    // A negative index means the opener named no plug-in, and the chooser then starts on the
    // first.
    LONG selected = request->requestedIndex >= 0 ? request->requestedIndex : 0;
    BOOL faulted = FALSE;
    Fxo_RunChooser(*request, &selected, &faulted);
    // The chain is counted again instead of going by the chooser's result, since what matters is
    // whether there is something to show. A selection of 5 in a chain of 3 becomes 2.
    count = Fxo_CountChain(*request);
    if (count > 0) request->requestedIndex = std::clamp<LONG>(selected, 0, count - 1);
  }
  if (count > 0) return TRUE;
  // Has to come before the release below, which clears the project and the kind used here.
  if (request->project)
    Project_SetDirty(request->project,
                     request->kind == KVFXVIEW_KIND_TRACK ? kFxoDirtyTrackFx : kFxoDirtyBusFx);
  Fxo_ReleaseRequest(request);
  return FALSE;
}

// Takes the request as the window's target: the strip read afresh and the
// selection the requested index, else the last plug-in lowered to the
// remembered one of the kind.
void Fxo_Take(tKVFXVIEW* v, FxViewOpen* request) {
  FxView_CommitChainEdit();
  // The null dock drops the old page, page list and references but keeps the record. It must run
  // before the new target is stored, or it would release the new references instead of the old.
  FxView_OnDockDestroy(nullptr);
  // The references move with this copy. The request is then blanked, so the caller's later
  // Fxo_ReleaseRequest cannot release them a second time.
  v->target = *request;
  *request = FxViewOpen{};
  // Cleared before the strip is read, because FxView_ReadChain returns 0 at once while the flag is
  // set.
  v->faulted = FALSE;
  v->name[0] = 0;
  if (v->target.kind == KVFXVIEW_KIND_NONE) FxView_CopyName(v->name, App_String(kFxoNoContext), KVFXVIEW_NAME_CHARS);
  Fxo_ReadName(v->target, v->name);
  v->stripCount = FxView_ReadChain(v->target, v->strip, &v->faulted);
  // With four plug-ins the default is 3. A requested 1 gives 1 and a requested 9 gives 3; without
  // a request, a remembered 2 gives 2.
  LONG index = v->stripCount - 1;
  if (v->target.requestedIndex >= 0) {
    index = std::min(index, v->target.requestedIndex);
    // The index is stored after it was lowered to the chain's length, and just for an explicit
    // request; falling back on the remembered one leaves the preference alone.
    FxView_SetRememberedIndex(v, index);
  } else if (const LONG remembered = FxView_GetRememberedIndex(v); remembered >= 0) {
    index = std::min(index, remembered);
  }
  // -1 stands for no selection and goes with an empty strip.
  v->current = v->stripCount > 0 ? std::max<LONG>(index, 0) : -1;
}

// The request shown in the window: the strip filled, the selection made,
// the layout and the toolbar states brought up to date.
void Fxo_Present(tKVFXVIEW* v) {
  FxView_RebuildStrip(v);
  FxView_UpdateToolbars(v);
  FxView_SelectPlugIn(v, v->current);
  FxView_Layout(v);
  FxView_Invalidate(v);
}

HRESULT Fxo_OnDockCreate(void*, tKVDOCKWND*, WINDOWPLACEMENT* placement, LPARAM) {
  return FxView_OnDockCreate(placement, g_fxoPendingCreate);
}

// The dock passed on here is what tells FxView_OnDockDestroy to delete the record and not merely
// empty it.
void Fxo_OnDockDestroyOp(tKVDOCKWND* dock) { FxView_OnDockDestroy(dock); }

// The frame hands every view an open list: the chain window reads the
// plug-ins it carries and refuses anything else.
LRESULT Fxo_DragDropOp(tKVDOCKWND*, void* list, int x, int y, int state) {
  return g_fxo ? FxView_DragDrop(g_fxo, OpenList_CarriedPlugIns(static_cast<tKVLIST*>(list)), x, y, state) : 0;
}

const tKVDOCKOPS kFxoOps = {FxView_WndProc, FxView_OnContainerChanged, Fxo_OnDockCreate, Fxo_OnDockDestroyOp,
                            nullptr,        Fxo_DragDropOp,            nullptr,          nullptr,
                            nullptr};

// Creates the window on a request that has its chain; the request's
// references pass on either way.
LONG Fxo_Create(FxViewOpen* request, BOOL activate) {
  tKVFRAME* frame = Frame_Context();
  // The request owns references, so giving up early has to release them.
  if (!frame) {
    Fxo_ReleaseRequest(request);
    return 0;
  }
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  placement.showCmd = SW_SHOWNORMAL;
  placement.rcNormalPosition = RECT{100, 100, 500, 360};
  g_fxoPendingCreate = request;
  tKVDOCKWND* dock = Dock_CreateWindow(0x301, frame, &kFxoOps, App_String(kFxoCaption), &placement,
                                       KVFXVIEW_DOCKSLOT, 0, 8, 0);
  g_fxoPendingCreate = nullptr;
  Fxo_ReleaseRequest(request);  // nothing left when the window took it
  // Both are tested because the record is allocated separately in the create callback and can be
  // missing when that allocation fails.
  if (!dock || !g_fxo) return 0;
  // The create callback merely filled the record through Fxo_Take; the strip, page and layout
  // follow once Dock_CreateWindow has returned.
  Fxo_Present(g_fxo);
  FxView_BeginChainEdit();
  if (activate) Dock_Activate(dock);
  return 1;
}

// A request from an opener: retargets the open window or makes it.
LONG Fxo_Open(FxViewOpen* request, BOOL activate) {
  // Other kinds skip the chooser and its check for an empty chain, which lets the no-context
  // request through.
  if (request->kind == KVFXVIEW_KIND_TRACK || request->kind == KVFXVIEW_KIND_FXBUS ||
      request->kind == KVFXVIEW_KIND_BUS) {
    // Creating: Shift alone asks for the chooser; retargeting: Shift
    // without Ctrl.
    const bool shiftWants = Fxo_KeyDown(VK_SHIFT) && (!g_fxo || !Fxo_KeyDown(VK_CONTROL));
    // Nothing to release here: Fxo_ChooseIfWanted has already released the request when it returns
    // FALSE.
    if (!Fxo_ChooseIfWanted(request, shiftWants)) return 0;
  }
  if (g_fxo) return FxView_Show(request, activate);
  return Fxo_Create(request, activate);
}

// Neither chooser flag is set, so the chooser appears for an empty chain or on Shift, and the
// index of -1 leaves the selection to the remembered plug-in.
LONG Fxo_OpenForTrack(IKvFxSource* source, void* opener, tKVTRACK* track, DWORD, DWORD, DWORD, HWND focus,
                      DWORD, DWORD) {
  return FxView_ShowTrack(source, opener, track, SIZE{34, 18}, focus, nullptr, FALSE, TRUE, FALSE, -1);
}

LONG Fxo_OpenForBus(IKvFxSource* source, IKVMixerIn* bus, DWORD, DWORD) {
  return FxView_ShowBus(source, bus, GetFocus(), nullptr, FALSE, TRUE, FALSE, -1);
}

// A non-null track decides alone and the bus numbers are ignored; without one, both bus type and
// bus index must match.
bool Fxo_Shows(const tKVFXVIEW* v, LONG busType, LONG busIndex, tKVTRACK* track) {
  const FxViewOpen& t = v->target;
  if (track) return t.kind == KVFXVIEW_KIND_TRACK && t.track == track;
  return (t.kind == KVFXVIEW_KIND_FXBUS || t.kind == KVFXVIEW_KIND_BUS) && static_cast<LONG>(t.busType) == busType &&
         t.busIndex == busIndex;
}

// An undo that changed the shown plug-in: its page is shown afresh.
void Fxo_RefreshPage(LONG busType, LONG busIndex, DWORD, tKVTRACK* track) {
  tKVFXVIEW* v = g_fxo;
  if (!v || v->closing || !Fxo_Shows(v, busType, busIndex, track)) return;
  ++v->refreshes;
  FxView_SelectPlugIn(v, v->current);
  FxView_Invalidate(v);
}

// An invalid target gives way to the no-context view, but its source is kept (TRUE), so
// FxView_Refresh can show it again when its effects return.
void Fxo_Validate(tKVFXVIEW* v) {
  if (v->closing || v->chooserRunning || !FxView_HasTarget(v)) return;
  if (!FxView_TargetValid(v)) FxView_ShowNoContext(TRUE);
}

void Fxo_Reopen(IKvFxSource* source) {
  // Holds a reference across the call. The source is usually the window's own target, and
  // reopening can retarget the window, which releases the window's reference.
  const PlatComPtr<IKvFxSource> kept(source);
  kept->Reopen();
}

// The view the keyboard focus is in picks the chain: the mixer's one
// selected bus, or the track view's one selected track with effects.
void Fxo_OpenForFocus() {
  tKVFRAME* frame = Frame_Context();
  HWND focus = GetFocus();
  if (!frame || !focus) return;
  tKVDOCKWND* mixer = frame->slots[KVMIXER_DOCKSLOT];
  // IsChild is false for the window itself, hence the separate comparison. With the focus in
  // neither view, nothing is opened.
  if (mixer && mixer->container && (focus == mixer->container || IsChild(mixer->container, focus))) {
    MixerWnd_OpenSelectedBusFx();
  } else if (frame->trackView && frame->trackViewWindow &&
             (focus == frame->trackViewWindow || IsChild(frame->trackViewWindow, focus))) {
    TrackList_ShowFxForSingleSelection(frame->trackView);
  }
}

}  // namespace

// --- shared pieces -----------------------------------------------------------

tKVFXVIEW* FxView_Record() { return g_fxo; }

tKVDOCKWND* FxView_Dock() {
  tKVFRAME* frame = Frame_Context();
  return frame ? frame->slots[KVFXVIEW_DOCKSLOT] : nullptr;
}

HWND FxView_Owner() { return Frame_Context() ? Host_FrameWindow() : nullptr; }

// Runs the call under the fault guard and returns FALSE after a fault, which is reported. The flag
// is set on a fault but not cleared on success, so it stays set until its owner resets it; it may
// be null.
BOOL FxView_Guarded(void (*call)(void*), void* context, BOOL* faulted) {
  EXCEPTION_RECORD record{};
  if (Plat_GuardedCall(call, context, &record)) return TRUE;
  if (faulted) *faulted = TRUE;
  EXCEPTION_POINTERS pointers{&record, nullptr};
  App_CrashReport(&pointers, "FxView");
  return FALSE;
}

// The size n includes the terminator and must be at least 1. With n = 4, "Reverb" becomes "Rev"; a
// null source gives an empty text.
void FxView_CopyName(WCHAR* to, LPCWSTR from, LONG n) {
  LONG i = 0;
  for (; from && from[i] && i < n - 1; ++i) to[i] = from[i];
  to[i] = 0;
}

// After a fault the result is 0 even if some items were already filled in. The faulted pointer is
// read first and must not be null.
LONG FxView_ReadChain(const FxViewOpen& target, tKVFXVIEWSTRIPITEM* items, BOOL* faulted) {
  if (*faulted) return 0;
  FxoReadCall call{&target, items, 0};
  if (!FxView_Guarded(Fxo_ReadChainGuarded, &call, faulted)) return 0;
  return call.count;
}

bool FxView_HasTarget(const tKVFXVIEW* v) {
  return v->target.kind == KVFXVIEW_KIND_TRACK || v->target.kind == KVFXVIEW_KIND_FXBUS ||
         v->target.kind == KVFXVIEW_KIND_BUS;
}

// The project is compared first, so a target of another project is rejected before its source, bus
// or track is asked anything. If there is a source its answer is final, and an emptied chain
// counts as invalid.
bool FxView_TargetValid(tKVFXVIEW* v) {
  const FxViewOpen& t = v->target;
  if (t.project != Project_GetCurrent()) return false;
  if (t.target) return t.target->HasEffects() != FALSE;
  if (t.kind == KVFXVIEW_KIND_FXBUS || t.kind == KVFXVIEW_KIND_BUS)
    return t.project && t.bus && Project_HasBus(t.project, t.bus);
  if (t.kind == KVFXVIEW_KIND_TRACK) return t.track && Track_GetFxCount(t.track) > 0;
  return false;
}

tKVFXVIEWTARGET FxView_EditTarget(const tKVFXVIEW* v) {
  const FxViewOpen& t = v->target;
  return tKVFXVIEWTARGET{t.kind, t.project, t.busType, t.busIndex, t.bus, t.track};
}

tKVFXVIEWAUTO FxView_AutoView(const tKVFXVIEW* v) {
  tKVDOCKWND* dock = FxView_Dock();
  return tKVFXVIEWAUTO{FxView_EditTarget(v), v->current, dock ? dock->container : nullptr, v->pages.site != nullptr,
                       v->closing, FALSE};
}

void FxView_FillPresetRow(tKVFXVIEW* v) {
  if (!v || v->closing || v->faulted || !v->presets.combo || !FxView_HasTarget(v)) return;
  FxView_FillPresets(&v->presets, FxView_EditTarget(v), v->current, nullptr);
  FxView_UpdateAutomationButtons(FxView_AutoView(v), v->presets.toolbar);
}

// The preference is stored unsigned, so a stored -1 comes back as -1 through the cast and reads as
// nothing remembered.
LONG FxView_GetRememberedIndex(const tKVFXVIEW* v) {
  const int id = v ? Fxo_RememberedPref(v->target.kind) : 0;
  return id ? static_cast<LONG>(ProjPrefs_GetDword(id)) : -1;
}

// Returns the index that was remembered before, or -1 when the kind has no preference.
LONG FxView_SetRememberedIndex(const tKVFXVIEW* v, LONG index) {
  const int id = v ? Fxo_RememberedPref(v->target.kind) : 0;
  if (!id) return -1;
  const LONG previous = static_cast<LONG>(ProjPrefs_GetDword(id));
  ProjPrefs_SetDword(id, static_cast<DWORD>(index));
  return previous;
}

BOOL FxView_IsTargetMuted(const tKVFXVIEW* v) {
  if (!v || !FxView_HasTarget(v)) return FALSE;
  if (App_HasMode(APPMODE_NOWINDOW)) return TRUE;
  BOOL state = FALSE;
  // A track's state word is its FX-off flag; a bus's is its chain's enable
  // state.
  if (v->target.target && SUCCEEDED(v->target.target->GetState(&state)))
    return v->target.kind == KVFXVIEW_KIND_TRACK ? state : !state;
  return FALSE;
}

// --- opening -----------------------------------------------------------------

HRESULT FxView_OnDockCreate(WINDOWPLACEMENT*, FxViewOpen* request) {
  // On failure the request is left untouched, and Fxo_Create releases it.
  g_fxo = new (std::nothrow) tKVFXVIEW();
  if (!g_fxo) return E_OUTOFMEMORY;
  if (request) Fxo_Take(g_fxo, request);
  return S_OK;
}

// Serves two purposes: with a dock it ends the window, with null it empties the record for the
// next target.
void FxView_OnDockDestroy(tKVDOCKWND* dock) {
  tKVFXVIEW* v = g_fxo;
  if (!v) return;
  // Page and page list go before the target's references, so they are not left standing on a chain
  // already let go.
  FxView_ReleasePage(v);
  FxViewPages_Release(&v->pages, nullptr);
  Fxo_ReleaseRequest(&v->target);
  v->stripCount = 0;
  v->current = -1;
  if (dock) {
    // The window's end: the record goes with it.
    g_fxo = nullptr;
    delete v;
  }
}

// Takes over the request's references in both outcomes: they move into the record, or are released
// when there is no usable window.
LONG FxView_Show(FxViewOpen* request, BOOL activate) {
  tKVFXVIEW* v = g_fxo;
  if (!v || v->closing) {
    Fxo_ReleaseRequest(request);
    return 0;
  }
  Fxo_Take(v, request);
  // The label exists while the window is laid out as muted, so a mismatch with the new target's
  // state calls for a layout before the new page is presented.
  if (FxView_IsTargetMuted(v) != (v->mutedLabel != nullptr)) FxView_Layout(v);
  Fxo_Present(v);
  FxView_BeginChainEdit();
  if (activate)
    if (tKVDOCKWND* dock = FxView_Dock()) Dock_Activate(dock);
  return 1;
}

LONG FxView_ShowTrack(IKvFxSource* target, void* opener, tKVTRACK* track, SIZE sizeHint, HWND focus, void*,
                      BOOL alwaysChoose, BOOL activate, BOOL neverChoose, LONG requestedIndex) {
  FxViewOpen request;
  // The caller's reference to the source passes to the request without an AddRef and is released
  // with it.
  request.target = target;
  request.busIndex = 99;
  // Without an audio track the kind stays 0, which makes Fxo_Open skip the chooser.
  request.kind = track && track->streamKind == KVSTREAM_AUDIO ? KVFXVIEW_KIND_TRACK : 0;
  request.project = track ? track->project : nullptr;
  request.opener = opener;
  request.track = track;
  request.sizeHint = sizeHint;
  request.focus = focus;
  request.alwaysChoose = alwaysChoose;
  request.neverChoose = neverChoose;
  request.requestedIndex = requestedIndex;
  Fxo_ReadName(request, request.name);
  return Fxo_Open(&request, activate);
}

LONG FxView_ShowBus(IKvFxSource* target, IKVMixerIn* bus, HWND focus, void*, BOOL alwaysChoose, BOOL activate,
                    BOOL neverChoose, LONG requestedIndex) {
  FxViewOpen request;
  request.target = target;
  // The source's reference was already taken over, so it is released even though there is nothing
  // to show.
  if (!bus) {
    Fxo_ReleaseRequest(&request);
    return 0;
  }
  request.project = Project_GetCurrent();
  request.bus = bus;
  // Unlike the source, the bus remains the caller's, so the request takes a reference of its own.
  bus->AddRef();
  request.busType = bus->GetBusType();
  request.busIndex = bus->GetPortNumber();
  request.kind = request.busType == KVBUS_FX ? KVFXVIEW_KIND_FXBUS : KVFXVIEW_KIND_BUS;
  request.focus = focus;
  request.alwaysChoose = alwaysChoose;
  request.neverChoose = neverChoose;
  request.requestedIndex = requestedIndex;
  Fxo_ReadName(request, request.name);
  return Fxo_Open(&request, activate);
}

void FxView_Install() {
  // Static because its address is handed over and must stay valid after this function returns.
  static const tKVFXCHAINWINDOW kFxoWindow{Fxo_OpenForTrack, Fxo_OpenForBus, Fxo_RefreshPage};
  FxChain_SetWindow(&kFxoWindow);
}

int FxView_Toggle(HWND, BOOL closeIfOpen) {
  if (tKVDOCKWND* dock = FxView_Dock()) {
    if (closeIfOpen) {
      Dock_DestroyWindow(dock);
      return 0;
    }
    Dock_Activate(dock);
    Fxo_OpenForFocus();
    return 1;
  }
  // This may open the window on the focused view's chain. If it did not, an empty no-context
  // window is opened below.
  Fxo_OpenForFocus();
  if (FxView_Dock()) return 1;
  FxViewOpen request;
  request.kind = KVFXVIEW_KIND_NONE;
  request.project = Project_GetCurrent();
  request.requestedIndex = 0;
  return Fxo_Open(&request, TRUE) ? 1 : 0;
}

void FxView_ShowNoContext(BOOL keepTarget) {
  tKVFXVIEW* v = g_fxo;
  if (!v) return;
  FxViewOpen request;
  request.kind = KVFXVIEW_KIND_NONE;
  request.project = Project_GetCurrent();
  request.requestedIndex = 0;
  request.focus = FxView_Owner();
  // The source moves into a request of kind none, where it waits for its effects to return. Its
  // extra reference is needed because FxView_Show releases the old target before it stores the new
  // one.
  if (keepTarget && v->target.target && v->target.project == Project_GetCurrent()) {
    request.target = v->target.target;
    request.target->AddRef();
  }
  FxView_Show(&request, FALSE);
}

void FxView_OnProjectChanged(tKVPROJECT* project) {
  tKVFXVIEW* v = g_fxo;
  if (!v) return;
  FxView_ShowNoContext(FALSE);
  // Set afterwards because the no-context request has just recorded the current project, which
  // need not be the one passed in.
  v->target.project = project;
}

void FxView_Refresh() {
  tKVFXVIEW* v = g_fxo;
  if (!v || v->closing) return;
  // Comes first because it can turn the target into no context, which the two tests after it then
  // see.
  Fxo_Validate(v);
  // A target whose chain came back is shown again.
  if (v->target.kind == KVFXVIEW_KIND_NONE && v->target.target && v->target.project == Project_GetCurrent() &&
      v->target.target->HasEffects()) {
    // Reopening goes through the opening path, which presents the window in full, so the rest is
    // skipped.
    Fxo_Reopen(v->target.target);
    return;
  }
  if (!FxView_HasTarget(v)) return;
  Fxo_ReadName(v->target, v->name);
  FxView_RebuildStrip(v);
  FxView_UpdateToolbars(v);
  // With current at 3 and three plug-ins left, the selection becomes 2; an empty strip gives -1.
  const LONG select = v->stripCount > 0 ? std::clamp<LONG>(v->current, 0, v->stripCount - 1) : -1;
  // The page is made anew just when the index moved or no page list exists, so an ordinary refresh
  // leaves the open page in place.
  if (select != v->current || !v->pages.list) FxView_SelectPlugIn(v, select);
  FxView_Layout(v);
  FxView_Invalidate(v);
}

void FxView_OnPostedUpdates(DWORD flags, DWORD flags2) {
  tKVFXVIEW* v = g_fxo;
  // The steps below can retarget or end the window, so the later ones test g_fxo again instead of
  // using v.
  if (!v) return;
  // Another project made current: nothing of the old one stays held.
  if (v->target.project != Project_GetCurrent() && (v->target.target || FxView_HasTarget(v)))
    FxView_ShowNoContext(FALSE);
  if (flags2 & 0x1000u) Fxo_Validate(v);
  // The cursor moved: the pages show the automated values (no undo step).
  if ((flags & 0x10000000u) && g_fxo && !g_fxo->faulted && FxView_ApplyAutomationAtCursor(FxView_AutoView(g_fxo)) > 0)
    FxView_BeginChainEdit();
  if ((flags & (0x8000u | 0x2000u | 0x1000000u)) || (flags2 & 0x800000u)) FxView_Refresh();
  // A source that still has effects is reopened; otherwise the view goes to no context and, with
  // FALSE, the source is dropped too.
  if ((flags & 0x4000u) && g_fxo) {
    IKvFxSource* source = g_fxo->target.target;
    if (source && source->HasEffects()) Fxo_Reopen(source);
    else FxView_ShowNoContext(FALSE);
  }
  // FxView_Refresh returns before its layout when no target is shown, so this flag gets a layout
  // here in any case.
  if ((flags & 0x8000u) && g_fxo) FxView_Layout(g_fxo);
}

// The checks run in order: no window, then no track shown, then a null pointer. The id is written
// on S_OK alone.
HRESULT FxView_GetShownTrackId(DWORD* id) {
  if (!g_fxo) return KVERR_WINDOWCREATE;
  if (g_fxo->target.kind != KVFXVIEW_KIND_TRACK || !g_fxo->target.track) return E_FAIL;
  if (!id) return E_POINTER;
  *id = g_fxo->target.track->id;
  return S_OK;
}

void FxView_NotifyTargetChanged() {
  if (g_fxo && g_fxo->target.target) g_fxo->target.target->BumpChangeCount();
}

HRESULT FxView_RunChooserOn(tKVFXVIEW* v, LONG* selected) {
  // Passes the window's own fault flag, so a fault in a track's chooser can mark the window, and
  // its chain is not read again until a new target is taken.
  return Fxo_RunChooser(v->target, selected, &v->faulted);
}

// --- what the window shows, for callers and tests -----------------------------

LONG FxView_Kind() { return g_fxo ? g_fxo->target.kind : 0; }
LPCWSTR FxView_TargetName() { return g_fxo ? g_fxo->name : u""; }
LONG FxView_StripCount() { return g_fxo ? g_fxo->stripCount : 0; }
// The text lies inside the record, so it holds until the strip is read again or the window ends.
// An index out of range gives an empty text.
LPCWSTR FxView_StripName(LONG index) {
  if (!g_fxo || index < 0 || index >= g_fxo->stripCount) return u"";
  return g_fxo->strip[index].name;
}
LONG FxView_CurrentIndex() { return g_fxo ? g_fxo->current : -1; }
LONG FxView_RefreshCount() { return g_fxo ? g_fxo->refreshes : 0; }
BOOL FxView_StripBypassed(LONG index) {
  return g_fxo && index >= 0 && index < g_fxo->stripCount ? g_fxo->strip[index].bypassed : FALSE;
}
BOOL FxView_Faulted() { return g_fxo ? g_fxo->faulted : FALSE; }
HWND FxView_InnerParent() { return g_fxo ? g_fxo->inner : nullptr; }
HWND FxView_StripWindow() { return g_fxo ? g_fxo->stripWnd : nullptr; }

LONG FxView_PageCount() {
  const HWND site = g_fxo ? g_fxo->pages.site : nullptr;
  // Reads the site's own visible style. IsWindowVisible would also need every parent to be visible
  // and would report 0 pages under a hidden frame.
  return site && (GetWindowLongW(site, GWL_STYLE) & WS_VISIBLE) ? g_fxo->pages.count : 0;
}

LONG FxView_CurrentPage() { return g_fxo ? g_fxo->pages.current : -1; }
