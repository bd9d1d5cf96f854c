// The effect chain window's chain presets (the kernel's effect packages):
// listed, saved from a track's or a bus's chain, loaded, applied and
// dropped as undo steps, deleted, and the name dialog.
#include "mixer/fxview_presets.h"

#include <algorithm>

#include "mixer/fxenvelopes.h"
#include "mixer/fxview.h"
#include "mixer/fxview_automation.h"
#include "mixer/fxview_presets_internal.h"
#include "mixer/pluginchain.h"
#include "mixer/trackfxpackage.h"
#include "platform/com/guid.h"
#include "platform/com/stream.h"
#include "platform/com/unknown.h"
#include "platform/modules/module.h"
#include "platform/window/combobox.h"
#include "platform/window/edit.h"
#include "platform/window/dialog.h"
#include "playback/enginehost.h"
#include "prefs/prefids.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "project/undo/undo.h"
#include "project/undo/undotypes.h"
#include "shell/uidraw.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/fxhost/fxapi.h"
#include "tracks/trackfx.h"

namespace {

constexpr DWORD kFvcUndoBusChain = 339;     // "... FX Chain Change"
constexpr DWORD kFvcDirtyBusFx = 0x2000u;
// Written as value1 of each preset saved here, and also the highest value1 that the list accepts.
constexpr DWORD kFvcChainType = 4;
// The text of row 0, which stands for "no preset". It is refused as a preset name so that a saved
// preset can't be mistaken for that row.
constexpr LPCWSTR kFvcUntitled = u"(Untitled)";

// Opens the step of a bus chain change with the bus recorded.
void Fvc_BeginBusStep(const tKVFXVIEWTARGET& t, DWORD base, DWORD kind) {
  // The type depends on the bus kind and index, so the step is named after its bus. The bus is
  // recorded here, before the caller changes its chain, and the caller must close the step with
  // Undo_End.
  const DWORD index = static_cast<DWORD>(t.busIndex);
  Undo_Begin(t.project, Undo_TypeForBusKind(t.busType, index, base), nullptr);
  Undo_RecordMixer(t.project, t.busType, index, kind);
}

constexpr DWORD kFvcTrackUsable = 0x1u;     // every plug-in runs on the track's own path

// A new graph holding copies of the track's plug-ins in order, their
// settings and bypass states; *flags 1 when every one answers the track
// plug-in interface. -1 when the graph cannot be made or filled.
HRESULT Fvc_GraphOfTrack(tKVTRACK* track, IKVGraphBuilder** out, DWORD* flags) {
  *out = nullptr;
  *flags = kFvcTrackUsable;
  // Held locally until the end: a return of -1 releases a half-filled graph and leaves *out null.
  PlatComPtr<IKVGraphBuilder> graph;
  if (FAILED(PlugInChain_NewGraph(graph.put())))
    return -1;
  // A track without effects gives an empty graph, and the flag stays 1 because no plug-in cleared
  // it.
  const LONG count = std::max<LONG>(Track_GetFxCount(track), 0);
  for (LONG i = 0; i < count; ++i) {
    const tKVFXENTRY* entry = Track_GetFxEntry(track, i);
    if (!entry) return -1;
    PlatComPtr<IKvFilterWrapper> copy;
    if (FAILED(graph->AddPlugIn(entry->clsid, nullptr, copy.put(), nullptr)) || !copy) return -1;
    IUnknown* object = entry->filter ? static_cast<IUnknown*>(entry->filter) : static_cast<IUnknown*>(entry->plugIn);
    PlatComPtr<IPersistStream> from, to;
    PlatComPtr<IStream> state;
    // Copying the settings is optional. When the plug-in can't be saved to a stream, or its copy
    // offers no such interface, the new plug-in keeps its initial settings and the graph is still
    // delivered.
    if (object && SUCCEEDED(object->QueryInterface(IID_IPersistStream, from.putVoid())) && from &&
        SUCCEEDED(copy->QueryFilterInterface(IID_IPersistStream, to.putVoid())) && to &&
        SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, state.put())) && SUCCEEDED(from->Save(state.get(), FALSE))) {
      // Save leaves the stream position behind the data, so without going back to the start Load
      // would find nothing to read.
      state->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
      to->Load(state.get());
    }
    if (entry->flags & KVFXF_BYPASSED) copy->SetBypass(TRUE);
    PlatComPtr<IKvTrackPlugIn> direct;
    // One plug-in without the track interface clears the flag for the whole chain, and no later
    // plug-in sets it again. The flag is stored in the preset's value2.
    if (FAILED(FxEntry_QueryPlugInInterface(entry, direct.put())) || !direct) *flags = 0;
  }
  *out = graph.Detach();
  return S_OK;
}

}  // namespace

BOOL FxChainPreset_IsValidName(LPCWSTR name) {
  if (!name) return FALSE;
  // The name is judged without the white space around it, but the caller's text is not changed. A
  // name of blanks only ends with start == end and is refused.
  LONG start = 0;
  LONG end = KvStrLen(name);
  auto space = [](WCHAR c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  while (start < end && space(name[start])) ++start;
  while (end > start && space(name[end - 1])) --end;
  if (start == end) return FALSE;
  const LONG untitled = KvStrLen(kFvcUntitled);
  // "(Untitled)" has 10 characters, so a trimmed name of another length can't be it: "(Untitled)
  // 2" is accepted at this point.
  if (end - start != untitled) return TRUE;
  // The comparison is case-sensitive: " (Untitled) " is refused after trimming, while "(untitled)"
  // passes.
  for (LONG i = 0; i < untitled; ++i)
    if (name[start + i] != kFvcUntitled[i]) return TRUE;
  return FALSE;
}

LONG FxView_FillChainPresets(tKVFXVIEWPRESETROW* row, BOOL reload, LPCWSTR name, const GUID* id) {
  // The combo is refilled on each call, but the packages are read again only on the first call or
  // when reload is set. Otherwise the rows come from the cached chainList.
  if (row->chainCombo) SendMessageW(row->chainCombo, CB_RESETCONTENT, 0, 0);
  if (!row->listMade) reload = TRUE;
  if (reload) {
    row->chainList.clear();
    row->listMade = true;
    PlatComPtr<IKvEnumFXPackages> packages;
    if (SUCCEEDED(FXPackage_CreateEnumerator(packages.put())) && packages) {
      tKVFXPACKAGE record{};
      ULONG fetched = 0;
      while (packages->Next(1, &record, &fetched) == S_OK && fetched == 1)
        if (record.value1 <= kFvcChainType) row->chainList.push_back(record);
    }
    // Sorted without regard to case. The "(Untitled)" row is inserted afterwards, so it stays at
    // position 0 whatever the presets are called.
    std::stable_sort(row->chainList.begin(), row->chainList.end(),
                     [](const tKVFXPACKAGE& a, const tKVFXPACKAGE& b) { return KvStrCmpI(a.name, b.name) < 0; });
    tKVFXPACKAGE untitled{};
    KvPrintF(untitled.name, KVGRAPH_USER_NAME_CHARS, u"%s", kFvcUntitled);
    row->chainList.insert(row->chainList.begin(), untitled);
  }
  LONG selected = 0;
  for (size_t i = 0; i < row->chainList.size(); ++i) {
    const tKVFXPACKAGE& r = row->chainList[i];
    // Rows are added in list order because other code uses the combo's position as an index into
    // chainList. A combo that sorted its own items would break that link.
    if (row->chainCombo) SendMessageW(row->chainCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(r.name));
    if (i > 0 && id && IsEqualGUID(r.guid, *id)) selected = static_cast<LONG>(i);
  }
  // The name counts only when the id selected no preset. If neither matches, row 0 is selected and
  // returned.
  if (selected == 0 && name)
    for (size_t i = 1; i < row->chainList.size(); ++i)
      if (KvStrCmpI(row->chainList[i].name, name) == 0) selected = static_cast<LONG>(i);
  if (row->chainCombo) SendMessageW(row->chainCombo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  return selected;
}

LONG FxView_FindChainPreset(const tKVFXVIEWPRESETROW* row, LPCWSTR name) {
  // Starts at 1 to pass over the "(Untitled)" row, so a result above 0 is a real preset. A null
  // name ends the loop at once and gives -1.
  for (size_t i = 1; name && i < row->chainList.size(); ++i)
    if (KvStrCmpI(row->chainList[i].name, name) == 0) return static_cast<LONG>(i);
  return -1;
}

HRESULT FxView_SaveChainPreset(const tKVFXVIEWTARGET& target, LPCWSTR name, const tKVFXPACKAGE* existing) {
  const bool track = target.kind == KVFXVIEW_KIND_TRACK && target.track;
  if (!track && !fxvpresets::IsBus(target)) return E_NOINTERFACE;
  tKVFXPACKAGE record{};
  KvPrintF(record.name, KVGRAPH_USER_NAME_CHARS, u"%s", name ? name : u"");
  record.value1 = kFvcChainType;
  // Saving under the guid of an existing preset replaces that preset; a new guid makes a separate
  // one, even when the names are equal.
  if (existing) record.guid = existing->guid;
  else KV_RETURN_IF_FAILED(CoCreateGuid(&record.guid));
  PlatComPtr<IKVGraphBuilder> graph;
  // A track's effects are copied into a temporary graph, because the package is saved from a
  // graph. A bus already has one, which is saved as it is. For a bus, value2 stays 0.
  if (track) KV_RETURN_IF_FAILED(Fvc_GraphOfTrack(target.track, graph.put(), &record.value2));
  else graph = PlatComPtr<IKVGraphBuilder>::Adopt(Bus_GetFxGraph(target.bus));
  if (!graph) return -1;
  PlatComPtr<IPersistStreamInit> persist;
  HRESULT hr = graph->QueryInterface(IID_IPersistStreamInit, persist.putVoid());
  if (SUCCEEDED(hr)) hr = FXPackage_SavePackage(persist.get(), &record);
  return hr;
}

HRESULT FxView_DeleteChainPreset(const tKVFXPACKAGE& record) { return FXPackage_DeletePackage(&record.guid); }

HRESULT FxView_LoadChainPreset(tKVFXVIEWPRESETROW* row, IKVGraphBuilder* graph, const tKVFXPACKAGE& record,
                               HWND owner) {
  PlatComPtr<IPersistStreamInit> persist;
  KV_RETURN_IF_FAILED(graph->QueryInterface(IID_IPersistStreamInit, persist.putVoid()));
  // Only the guid is needed to find the package. The copy also means that loading does not depend
  // on the caller's record, which may be a row of chainList.
  tKVFXPACKAGE key{};
  key.guid = record.guid;
  // The first attempt sets both switches; the second, after the user's Yes, clears both and
  // accepts that some plug-ins may not load.
  HRESULT hr = FXPackage_LoadPackage(persist.get(), &key, TRUE, TRUE);
  // Without an owner window no question can be asked, so the caller gets the load's error
  // directly.
  if (FAILED(hr) && owner) {
    tKVFXPACKAGE info{};
    KV_RETURN_IF_FAILED(FXPackage_GetPackageInfo(record.guid, &info));
    const int answer = KvErrorHandler_MsgBox(owner, 315, 3, KVERR_CHAINPARTLYLOADED, info.name, FALSE);
    if (answer == IDYES) {
      hr = FXPackage_LoadPackage(persist.get(), &key, FALSE, FALSE);
      // The second attempt may end with no plug-in at all, so the graph is counted and the user is
      // told about an empty result.
      if (FxGraph_Count(graph) == 0)
        KvMsgBox(owner, MB_ICONWARNING, u"%s", u"No plug-ins from the package succeeded in loading.");
    } else if (answer == 101) {
      hr = FxView_DeleteChainPreset(record);
      FxView_FillChainPresets(row, TRUE, nullptr, nullptr);
    } else {
      // The combo still shows the preset that was picked but not loaded. Refilling it without a
      // name or id puts the selection back on "(Untitled)", while hr keeps the load's error.
      FxView_FillChainPresets(row, TRUE, nullptr, nullptr);
    }
  }
  return hr;
}

namespace {

// A chain preset made the track's chain: loaded into a graph of its own
// first, so that a preset that does not load leaves the track as it was.
HRESULT Fvc_LoadOntoTrack(tKVFXVIEWPRESETROW* row, const tKVFXVIEWTARGET& target, const tKVFXPACKAGE& record,
                          HWND owner) {
  PlatComPtr<IKVGraphBuilder> graph;
  if (FAILED(PlugInChain_NewGraph(graph.put())))
    return E_FAIL;
  Undo_EndFxSnapshot(target.project);
  // The engine stays suspended through the load and the exchange of the chain. There is no return
  // between here and Engine_ResumeAll, and an added one would have to resume first.
  Engine_SuspendAll();
  HRESULT hr = FxView_LoadChainPreset(row, graph.get(), record, owner);
  // The undo step is opened only after the preset has loaded, so a load error leaves neither a
  // step nor a changed track.
  if (hr == S_OK) {
    Undo_Begin(target.project, kUndoTypeTrackFxChainChange, nullptr);
    // Envelopes and effects are both recorded before the exchange, because envelopes refer to
    // plug-ins by their index in the chain. One undo then brings back a matching pair.
    Undo_RecordTrack(target.project, target.track, kUndoKindTrackEnvelopes, 0);
    Undo_RecordTrack(target.project, target.track, kUndoKindTrackEffects, 0);
    hr = Track_TakeFxFromGraph(graph.get(), target.track, TRUE);
    Undo_MarkChanged(target.project);
    Undo_End(target.project, 0);
  }
  Engine_ResumeAll(0);
  return hr;
}
}  // namespace

HRESULT FxView_ApplyChainPreset(tKVFXVIEWPRESETROW* row, const tKVFXVIEWTARGET& target, LONG position, HWND owner) {
  // Position 0 is "(Untitled)" and loads nothing. With 4 rows, positions 1 to 3 are presets; a
  // combo without a selection gives -1 and also ends here.
  if (position <= 0 || position >= static_cast<LONG>(row->chainList.size())) return S_FALSE;
  if (!target.project) return E_UNEXPECTED;
  if (target.kind == KVFXVIEW_KIND_TRACK && target.track)
    return Fvc_LoadOntoTrack(row, target, row->chainList[static_cast<size_t>(position)], owner);
  if (!fxvpresets::IsBus(target)) return E_NOTIMPL;
  // Unlike a track, a bus is loaded straight into its own graph. That is why the undo step has to
  // be opened, and the bus recorded, before the load.
  auto graph = PlatComPtr<IKVGraphBuilder>::Adopt(Bus_GetFxGraph(target.bus));
  if (!graph) return E_FAIL;
  Undo_EndFxSnapshot(target.project);
  Engine_SuspendAll();
  Fvc_BeginBusStep(target, kFvcUndoBusChain, kUndoKindBusReroute);
  const HRESULT hr = FxView_LoadChainPreset(row, graph.get(), row->chainList[static_cast<size_t>(position)], owner);
  if (hr == S_OK) {
    // The old envelopes point to plug-ins by index, so kept ones would drive whatever now sits at
    // that place in the new chain.
    Bus_RemoveFxEnvelopes(target.bus);
    Project_SetDirty(target.project, kFvcDirtyBusFx);
    Undo_MarkChanged(target.project);
  }
  // Reached after a failed load too, so the step opened above is closed either way; only a
  // successful load marked it as changed.
  Undo_End(target.project, 0);
  Engine_ResumeAll(0);
  return hr;
}

namespace {

constexpr int kFvcNameDialog = 993;
constexpr int kFvcNameEdit = 1001;

// The name dialog: each change of the edit copies its text into the name
// and enables OK only for a valid name.
INT_PTR CALLBACK Fvc_NameProc(HWND dialog, UINT msg, WPARAM w, LPARAM l) {
  // The caller's buffer, stored during WM_INITDIALOG. It is null for messages that come earlier,
  // which is why the edit's handler tests it.
  auto* name = reinterpret_cast<LPWSTR>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, l);
      // The limit does not count the terminating null, so one place is left for it: the longest
      // text allowed just fits the buffer that GetDlgItemTextW fills.
      SendDlgItemMessageW(dialog, kFvcNameEdit, EM_LIMITTEXT, fxvpresets::kNameChars - 1, 0);
      // OK starts disabled because no text has been entered yet; the first valid change of the
      // edit enables it.
      EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(w) == kFvcNameEdit && HIWORD(w) == EN_CHANGE && name) {
        GetDlgItemTextW(dialog, kFvcNameEdit, name, fxvpresets::kNameChars);
        EnableWindow(GetDlgItem(dialog, IDOK), FxChainPreset_IsValidName(name));
        return TRUE;
      }
      if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) {
        // The button's id becomes the result of DialogBoxParamW. The name needs no copying here,
        // as each change of the edit has already put it in the buffer.
        EndDialog(dialog, LOWORD(w));
        return TRUE;
      }
      return FALSE;
    default: return FALSE;
  }
}
}  // namespace

HRESULT FxView_SaveChainPresetCommand(tKVFXVIEWPRESETROW* row, const tKVFXVIEWTARGET& target, HWND owner) {
  WCHAR name[fxvpresets::kNameChars];
  // The combo's text is tried first. The dialog appears only when that text is blank or
  // "(Untitled)".
  fxvpresets::ComboText(row->chainCombo, name, fxvpresets::kNameChars);
  bool asked = false;
  while (!FxChainPreset_IsValidName(name)) {
    // Clears the rejected text, so that the buffer holds only what is typed in the dialog. Cancel,
    // or a dialog that can't be made, ends the command with S_FALSE and nothing saved.
    name[0] = 0;
    if (DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kFvcNameDialog), owner, Fvc_NameProc,
                        reinterpret_cast<LPARAM>(name)) != IDOK)
      return S_FALSE;
    asked = true;
  }
  // A name typed into the combo replaces a preset of that name; one from
  // the dialog asks first.
  const LONG existing = FxView_FindChainPreset(row, name);
  if (existing > 0 && asked &&
      KvMsgBox(owner, MB_YESNO | MB_ICONWARNING, u"The preset '%s' already exists.  Do you want to write over it.",
               name) != IDYES)
    return S_FALSE;
  // Suspended only now, after the dialog and the question, so the engine does not stand still
  // while the user decides.
  Engine_SuspendAll();
  const HRESULT hr =
      FxView_SaveChainPreset(target, name, existing > 0 ? &row->chainList[static_cast<size_t>(existing)] : nullptr);
  Engine_ResumeAll(0);
  // The list is read again because the save may have added a preset, and the saved name is
  // selected in it. If the save failed and no preset has that name, row 0 is selected.
  FxView_FillChainPresets(row, TRUE, name, nullptr);
  return hr;
}

HRESULT FxView_DeleteChainPresetCommand(tKVFXVIEWPRESETROW* row) {
  const LONG at = row->chainCombo ? static_cast<LONG>(SendMessageW(row->chainCombo, CB_GETCURSEL, 0, 0)) : -1;
  // Covers a missing combo, no selection (-1) and the "(Untitled)" row, none of which is a preset
  // that could be deleted.
  if (at <= 0 || at >= static_cast<LONG>(row->chainList.size())) return S_FALSE;
  const HRESULT hr = FxView_DeleteChainPreset(row->chainList[static_cast<size_t>(at)]);
  // Read again whether or not the delete succeeded, so the rows show the packages that exist now,
  // with "(Untitled)" selected.
  FxView_FillChainPresets(row, TRUE, nullptr, nullptr);
  return hr;
}

namespace {

constexpr LONG kFvcNoDrop = 32648;
constexpr LONG kFvcCanDrop = 16;
constexpr DWORD kFvcDstInvert = 0x00550009u;  // DSTINVERT

// The inverted frame 3 pixels outside the strip, drawn or taken away.
void Fvc_Highlight(tKVFXVIEWDROP* drop, bool on) {
  // Drawing inverts the pixels, so a second drawing takes the frame away. Repeated calls with the
  // same state must therefore draw nothing, or the frame would flicker and the flag would no
  // longer match the screen.
  if (drop->highlighted == on || !drop->window) return;
  drop->highlighted = on;
  HDC dc = GetDC(drop->window);
  RECT r = drop->strip;
  // The frame lies around the strip: edges at 10 and 110 become 7 and 113, and the 3 pixel border
  // fills the gap.
  InflateRect(&r, 3, 3);
  UI_DrawFrameRect(dc, &r, 3, 3, kFvcDstInvert);
  ReleaseDC(drop->window, dc);
}
}  // namespace

LONG FxView_DropChainPreset(tKVFXVIEWPRESETROW* row, tKVFXVIEWDROP* drop, const tKVFXVIEWTARGET& target,
                            const tKVFXPACKAGE* records, LONG count, LONG state) {
  const bool track = target.kind == KVFXVIEW_KIND_TRACK && target.track;
  // With nothing dragged, state 0 answers "no drop" and state 2 still answers 1, the same as with
  // records.
  if (!records || count <= 0) return state == 2 ? 1 : state == 0 ? kFvcNoDrop : 0;
  switch (state) {
    case 0: {
      bool accept = track || fxvpresets::IsBus(target);
      // Only the first record is judged, and only the first is loaded later. A track takes a
      // preset marked usable on tracks, or any preset when the preference allows it; a bus has no
      // such limit.
      if (accept && track && !FxPackage_UsableOnTracks(&records[0]) && !ProjPrefs_GetDword(kPrefAllowAnyFXAsTrackInsert))
        accept = false;
      Fvc_Highlight(drop, accept);
      return accept ? kFvcCanDrop : kFvcNoDrop;
    }
    case 1: Fvc_Highlight(drop, false); return 0;
    case 2: return 1;
    // Only state 3, the drop itself, goes on below the switch; the other states have returned by
    // now.
    case 3: break;
    default: return 0;
  }
  // The frame is removed before the load, which may open a message box or cause a repaint over the
  // inverted pixels.
  Fvc_Highlight(drop, false);
  // From here on 1 is returned whatever happens, so the result does not tell whether the preset
  // was loaded.
  if (!target.project) return 1;
  if (track) {
    // A dropped preset loads strictly: a refused one may be deleted.
    Undo_EndFxSnapshot(target.project);
    int answer = 0;
    const HRESULT hr = Track_ApplyFxPackage(target.project, target.track, &records[0], drop->owner, &answer);
    if (answer == 101) FxView_DeleteChainPreset(records[0]);
    // Selected by guid instead of by name, since two presets may share a name. After a failure the
    // selection goes back to "(Untitled)".
    FxView_FillChainPresets(row, TRUE, nullptr, hr == S_OK ? &records[0].guid : nullptr);
    return 1;
  }
  if (!fxvpresets::IsBus(target)) return 1;
  auto graph = PlatComPtr<IKVGraphBuilder>::Adopt(Bus_GetFxGraph(target.bus));
  if (!graph) return 1;
  Undo_EndFxSnapshot(target.project);
  // The bus's own graph is about to be changed, so its state is recorded first, as when a preset
  // is picked from the combo.
  Fvc_BeginBusStep(target, kFvcUndoBusChain, kUndoKindBusReroute);
  Engine_SuspendAll();
  const HRESULT hr = FxView_LoadChainPreset(row, graph.get(), records[0], drop->owner);
  Engine_ResumeAll(0);
  if (hr == S_OK) {
    // As with a picked preset, envelopes tied to the old plug-in positions do not fit the new
    // chain and are removed within the same step.
    Bus_RemoveFxEnvelopes(target.bus);
    FxView_FillChainPresets(row, TRUE, nullptr, &records[0].guid);
    Undo_MarkChanged(target.project);
    Project_SetDirty(target.project, kFvcDirtyBusFx);
  }
  Undo_End(target.project, 0);
  return 1;
}

