// The effect chain window's preset rows: the selected plug-in's presets
// listed, applied as undo steps, saved and deleted; chain presets (effect
// packages) listed, saved from a bus chain, loaded, applied and deleted.
#include "mixer/fxview_presets.h"

#include <algorithm>

#include "mixer/fxenvelopes.h"
#include "mixer/fxview.h"
#include "mixer/fxview_automation.h"
#include "platform/com/guid.h"
#include "platform/com/unknown.h"
#include "platform/modules/module.h"
#include "platform/window/combobox.h"
#include "platform/window/commctrl.h"
#include "platform/window/edit.h"
#include "platform/window/dialog.h"
#include "playback/enginehost.h"
#include "prefs/prefids.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "project/undo/undo.h"
#include "project/undo/undotypes.h"
#include "shell/toolbar.h"
#include "shell/uidraw.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/fxhost/fxapi.h"
#include "platform/com/stream.h"
#include "tracks/trackfx.h"

namespace {

constexpr LONG kFvpNameChars = 256;
constexpr int kFvpUiFont = 100;
constexpr DWORD kFvpUndoTrackPreset = 878;  // "Track FX Preset Change"
constexpr DWORD kFvpUndoBusPreset = 393;    // "Master FX Preset Change", "Bus %c FX Preset Change"
constexpr DWORD kFvpUndoBusChain = 339;     // "... FX Chain Change"
constexpr DWORD kFvpDirtyBusFx = 0x2000u;
constexpr DWORD kFvpChainType = 4;
constexpr HRESULT kFvpLoadFailed = static_cast<HRESULT>(0x8004E031u);
constexpr LPCWSTR kFvpUntitled = u"(Untitled)";

bool Fvp_IsBus(const tKVFXVIEWTARGET& t) { return (t.kind == KVFXVIEW_KIND_FXBUS || t.kind == KVFXVIEW_KIND_BUS) && t.bus; }

// The plug-in node that answers the preset operations: a bus graph's
// wrapper, or the wrapper of a track graph's filter while the track graph
// exists (a reference).
IKvFilterWrapper* Fvp_Node(const tKVFXVIEWTARGET& t, LONG index) {
  if (index < 0) return nullptr;
  IKvFilterWrapper* node = nullptr;
  if (t.kind == KVFXVIEW_KIND_TRACK && t.track) {
    if (FAILED(TrackGraph_GetFilter(t.track, index, &node))) node = nullptr;
    return node;
  }
  IKVGraphBuilder* graph = Fvp_IsBus(t) ? Bus_GetFxGraph(t.bus) : nullptr;
  if (!graph) return nullptr;
  PlatComPtr<IKvEnumPlugIns> plugIns;
  ULONG fetched = 0;
  if (FAILED(graph->EnumPlugIns(plugIns.put())) || !plugIns || plugIns->Skip(static_cast<ULONG>(index)) != S_OK ||
      plugIns->Next(1, &node, &fetched) != S_OK || fetched != 1)
    node = nullptr;
  graph->Release();
  return node;
}

void Fvp_ComboText(HWND combo, LPWSTR out, LONG capacity) {
  out[0] = 0;
  if (combo) GetWindowTextW(combo, out, capacity);
  out[capacity - 1] = 0;
}

void Fvp_Button(std::vector<TBBUTTON>* buttons, int command, BYTE style) {
  buttons->push_back(TBBUTTON{I_IMAGENONE, command, TBSTATE_ENABLED, static_cast<BYTE>(style | BTNS_AUTOSIZE | BTNS_SHOWTEXT), {}, 0, 0});
}

// Opens the step of a bus chain change with the bus recorded.
void Fvp_BeginBusStep(const tKVFXVIEWTARGET& t, DWORD base, DWORD kind) {
  const DWORD index = static_cast<DWORD>(t.busIndex);
  Undo_Begin(t.project, Undo_TypeForBusKind(t.busType, index, base), nullptr);
  Undo_RecordMixer(t.project, t.busType, index, kind);
}

}  // namespace

namespace {

constexpr DWORD kFvpUndoTrackChain = 876;  // "Track FX Chain Change"
constexpr DWORD kFvpTrackUsable = 0x1u;     // every plug-in runs on the track's own path

// A new graph holding copies of the track's plug-ins in order, their
// settings and bypass states; *flags 1 when every one answers the track
// plug-in interface. -1 when the graph cannot be made or filled.
HRESULT Fvp_GraphOfTrack(tKVTRACK* track, IKVGraphBuilder** out, DWORD* flags) {
  *out = nullptr;
  *flags = kFvpTrackUsable;
  PlatComPtr<IKVGraphBuilder> graph;
  if (FAILED(KvAudio_CreateGraphObject(IID_IKVGraphBuilder, graph.putVoid())) || !graph || FAILED(graph->InitNew()))
    return -1;
  const LONG count = std::max<LONG>(Track_GetFxCount(track), 0);
  for (LONG i = 0; i < count; ++i) {
    const tKVFXENTRY* entry = Track_GetFxEntry(track, i);
    if (!entry) return -1;
    PlatComPtr<IKvFilterWrapper> copy;
    if (FAILED(graph->AddPlugIn(entry->clsid, nullptr, copy.put(), nullptr)) || !copy) return -1;
    IUnknown* object = entry->filter ? static_cast<IUnknown*>(entry->filter) : static_cast<IUnknown*>(entry->plugIn);
    PlatComPtr<IPersistStream> from, to;
    PlatComPtr<IStream> state;
    if (object && SUCCEEDED(object->QueryInterface(IID_IPersistStream, from.putVoid())) && from &&
        SUCCEEDED(copy->QueryFilterInterface(IID_IPersistStream, to.putVoid())) && to &&
        SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, state.put())) && SUCCEEDED(from->Save(state.get(), FALSE))) {
      state->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
      to->Load(state.get());
    }
    if (entry->flags & KVFXF_BYPASSED) copy->SetBypass(TRUE);
    PlatComPtr<IKvTrackPlugIn> direct;
    if (FAILED(FxEntry_QueryPlugInInterface(entry, direct.put())) || !direct) *flags = 0;
  }
  *out = graph.Detach();
  return S_OK;
}

// The graph's plug-ins taken out of it and made the track's chain in their
// order, the track's own plug-ins and slot-bound envelopes gone; the caller
// holds the step and the suspended engine.
HRESULT Fvp_GraphToTrack(IKVGraphBuilder* graph, tKVPROJECT* project, tKVTRACK* track) {
  std::vector<IKvFilterWrapper*> nodes;
  PlatComPtr<IKvEnumPlugIns> plugIns;
  KV_RETURN_IF_FAILED(graph->EnumPlugIns(plugIns.put()));
  IKvFilterWrapper* node = nullptr;
  ULONG fetched = 0;
  while (plugIns && plugIns->Next(1, &node, &fetched) == S_OK && fetched == 1) nodes.push_back(node);
  Track_RemoveFxEnvelopes(track);
  for (LONG i = Track_GetFxCount(track) - 1; i >= 0; --i) Track_RemoveFx(project, track, i);
  HRESULT hr = S_OK;
  for (IKvFilterWrapper* n : nodes) {
    CLSID clsid{};
    PlatComPtr<IBaseFilter> filter;
    n->GetClassID(&clsid);
    n->QueryFilterInterface(IID_IBaseFilter, filter.putVoid());
    const BOOL bypassed = n->IsBypassed() == S_OK;
    graph->RemovePlugIn(n);
    n->Release();
    if (!filter || Track_InsertFx(project, track, filter.get(), clsid, bypassed) != S_OK) hr = S_FALSE;
  }
  return hr;
}

}  // namespace

HRESULT FxView_ListPresets(const tKVFXVIEWTARGET& target, LONG current, std::vector<tKVFXPRESETITEM>* out) {
  out->clear();
  IKvFilterWrapper* node = Fvp_Node(target, current);
  if (!node) return E_FAIL;
  LONG count = 0;
  if (FAILED(node->GetPresetCount(&count)) || count < 0) {
    node->Release();
    return S_FALSE;
  }
  for (LONG i = 0; i < count; ++i) {
    tKVFXPRESETITEM item{};
    item.index = i;
    if (FAILED(node->GetPresetName(i, item.name, kFvpNameChars))) item.name[0] = 0;
    item.name[kFvpNameChars - 1] = 0;
    out->push_back(item);
  }
  node->Release();
  if (out->size() > 1)
    std::stable_sort(out->begin() + 1, out->end(), [](const tKVFXPRESETITEM& a, const tKVFXPRESETITEM& b) {
      return KvStrCmpI(a.name, b.name) < 0;
    });
  return S_OK;
}

void FxView_CreatePresetRow(tKVFXVIEWPRESETROW* row, HWND parent) {
  HINSTANCE instance = nullptr;
  row->combo = CreateWindowExW(4, u"COMBOBOX", nullptr, 0x56210002, 0, 0, 10, 200, parent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(KVFXVIEW_PRESETCOMBO)), instance, nullptr);
  row->chainCombo = CreateWindowExW(4, u"COMBOBOX", nullptr, 0x56210002, 0, 0, 10, 200, parent,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(KVFXVIEW_CHAINCOMBO)), instance, nullptr);
  for (HWND combo : {row->combo, row->chainCombo}) {
    SendMessageW(combo, WM_SETFONT, reinterpret_cast<WPARAM>(KvGetUIFont(kFvpUiFont)), FALSE);
    SendMessageW(combo, CB_LIMITTEXT, 260, 0);
  }
  std::vector<TBBUTTON> buttons;
  Fvp_Button(&buttons, KVFXVIEW_CMD_SAVEPRESET, 0);
  Fvp_Button(&buttons, KVFXVIEW_CMD_DELETEPRESET, 0);
  Fvp_Button(&buttons, KVFXVIEW_CMD_BYPASSAUTOMATION, BTNS_CHECK);
  buttons.push_back(TBBUTTON{0, 410, TBSTATE_ENABLED, BTNS_SEP, {}, 0, 0});
  Fvp_Button(&buttons, KVFXVIEW_CMD_PLUGINHELP, 0);
  row->toolbarWrapper = Toolbar_CreateWrapper(parent, KVFXVIEW_PRESETTOOLBAR, buttons.data(),
                                              static_cast<int>(buttons.size()), nullptr);
  row->toolbar = Toolbar_WrapperToolbar(row->toolbarWrapper);
  ViewCtl_SetButtonText(row->toolbar, KVFXVIEW_CMD_SAVEPRESET, u"Save Preset");
  ViewCtl_SetButtonText(row->toolbar, KVFXVIEW_CMD_DELETEPRESET, u"Delete Preset");
  ViewCtl_SetButtonText(row->toolbar, KVFXVIEW_CMD_BYPASSAUTOMATION, u"Bypass FX Automation");
  ViewCtl_SetButtonText(row->toolbar, KVFXVIEW_CMD_PLUGINHELP, u"Plug-In Help");
  buttons.clear();
  Fvp_Button(&buttons, KVFXVIEW_CMD_SAVECHAIN, 0);
  Fvp_Button(&buttons, KVFXVIEW_CMD_DELETECHAIN, 0);
  row->chainWrapper = Toolbar_CreateWrapper(parent, KVFXVIEW_CHAINTOOLBAR, buttons.data(),
                                            static_cast<int>(buttons.size()), nullptr);
  row->chainToolbar = Toolbar_WrapperToolbar(row->chainWrapper);
  ViewCtl_SetButtonText(row->chainToolbar, KVFXVIEW_CMD_SAVECHAIN, u"Save Chain Preset");
  ViewCtl_SetButtonText(row->chainToolbar, KVFXVIEW_CMD_DELETECHAIN, u"Delete Chain Preset");
  FxView_FillChainPresets(row, TRUE, nullptr, nullptr);
}

LONG FxView_PresetRowHeight(const tKVFXVIEWPRESETROW* row) {
  if (!row->combo) return 0;
  RECT r{};
  GetWindowRect(row->combo, &r);
  return 2 * std::max<LONG>(r.bottom - r.top, 22) + 6;
}

// Two lines: the chain presets, then the plug-in's presets; each a combo
// on the left and its toolbar beside it.
void FxView_LayoutPresetRow(tKVFXVIEWPRESETROW* row, const RECT& band) {
  if (!row->combo) return;
  const LONG line = (FxView_PresetRowHeight(row) - 6) / 2;
  const LONG width = band.right - band.left;
  const LONG comboWidth = std::max<LONG>(width / 3, 80);
  struct Line {
    HWND combo, toolbar;
  } lines[] = {{row->chainCombo, row->chainWrapper}, {row->combo, row->toolbarWrapper}};
  LONG y = band.top;
  for (const Line& l : lines) {
    MoveWindow(l.combo, band.left, y, comboWidth, 200, TRUE);
    MoveWindow(l.toolbar, band.left + comboWidth + 4, y, std::max<LONG>(width - comboWidth - 4, 0), line, TRUE);
    y += line + 3;
  }
}

void FxView_ShowPresetRow(tKVFXVIEWPRESETROW* row, BOOL show) {
  for (HWND w : {row->combo, row->toolbarWrapper}) ShowWindow(w, show ? SW_SHOW : SW_HIDE);
}

void FxView_EnablePresetButtons(tKVFXVIEWPRESETROW* row, BOOL enable) {
  for (int id : {KVFXVIEW_CMD_SAVEPRESET, KVFXVIEW_CMD_DELETEPRESET})
    ViewCtl_SetButtonState(row->toolbar, id, enable ? TBSTATE_ENABLED : 0);
}

void FxView_FillPresets(tKVFXVIEWPRESETROW* row, const tKVFXVIEWTARGET& target, LONG current, LPCWSTR name) {
  if (!row->combo) return;
  SendMessageW(row->combo, CB_RESETCONTENT, 0, 0);
  FxView_ShowPresetRow(row, TRUE);
  IKvFilterWrapper* node = Fvp_Node(target, current);
  if (!node) {
    EnableWindow(row->combo, FALSE);
    FxView_EnablePresetButtons(row, FALSE);
    return;
  }
  EnableWindow(row->combo, TRUE);
  std::vector<tKVFXPRESETITEM> items;
  if (FxView_ListPresets(target, current, &items) != S_OK) {
    SetWindowTextW(row->combo, kFvpUntitled);
  } else {
    WCHAR wanted[kFvpNameChars] = {};
    LONG currentPreset = -1;
    if (name) KvPrintF(wanted, kFvpNameChars, u"%s", name);
    else if (node->GetCurrentPreset(&currentPreset) == S_OK)
      node->GetPresetName(currentPreset, wanted, kFvpNameChars);
    LONG selected = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      const LRESULT at = SendMessageW(row->combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(items[i].name));
      SendMessageW(row->combo, CB_SETITEMDATA, static_cast<WPARAM>(at), items[i].index);
      if (wanted[0] && KvStrCmp(items[i].name, wanted) == 0) selected = static_cast<LONG>(i);
    }
    SendMessageW(row->combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    if (name && wanted[0] && selected >= 0 && KvStrCmp(items[static_cast<size_t>(selected)].name, wanted) == 0)
      node->SelectPreset(items[static_cast<size_t>(selected)].index);
  }
  node->Release();
  FxView_EnablePresetButtons(row, TRUE);
}

HRESULT FxView_ApplyPreset(tKVFXVIEWPRESETROW* row, const tKVFXVIEWTARGET& target, LONG current, LONG position) {
  if (position < 0 || !target.project) return S_FALSE;
  const LRESULT data = row->combo ? SendMessageW(row->combo, CB_GETITEMDATA, static_cast<WPARAM>(position), 0) : position;
  const LONG index = data == CB_ERR ? position : static_cast<LONG>(data);
  IKvFilterWrapper* node = Fvp_Node(target, current);
  if (!node) return E_FAIL;
  Undo_EndFxSnapshot(target.project);
  if (Fvp_IsBus(target)) {
    const DWORD bus = static_cast<DWORD>(target.busIndex);
    Undo_Begin(target.project, Undo_TypeForBusKind(target.busType, bus, kFvpUndoBusPreset), nullptr);
    Undo_RecordMixerFx(target.project, target.busType, bus, static_cast<DWORD>(current), kUndoKindBusEffect);
  } else {
    Undo_Begin(target.project, kFvpUndoTrackPreset, nullptr);
    Undo_RecordTrackFx(target.project, target.track, static_cast<DWORD>(current), kUndoKindTrackEffect);
  }
  const HRESULT hr = node->SelectPreset(index);
  node->Release();
  if (hr == S_OK) Undo_MarkChanged(target.project);
  Undo_End(target.project, 0);
  Undo_BeginFxSnapshot(target.project, Fvp_IsBus(target) ? static_cast<LONG>(target.busType) : 0,
                       Fvp_IsBus(target) ? target.busIndex : -1, static_cast<DWORD>(current),
                       Fvp_IsBus(target) ? nullptr : target.track);
  return hr;
}

// --- chain presets --------------------------------------------------------------

BOOL FxChainPreset_IsValidName(LPCWSTR name) {
  if (!name) return FALSE;
  LONG start = 0;
  LONG end = KvStrLen(name);
  auto space = [](WCHAR c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  while (start < end && space(name[start])) ++start;
  while (end > start && space(name[end - 1])) --end;
  if (start == end) return FALSE;
  const LONG untitled = KvStrLen(kFvpUntitled);
  if (end - start != untitled) return TRUE;
  for (LONG i = 0; i < untitled; ++i)
    if (name[start + i] != kFvpUntitled[i]) return TRUE;
  return FALSE;
}

LONG FxView_FillChainPresets(tKVFXVIEWPRESETROW* row, BOOL reload, LPCWSTR name, const GUID* id) {
  if (row->chainCombo) SendMessageW(row->chainCombo, CB_RESETCONTENT, 0, 0);
  if (!row->listMade) reload = TRUE;
  if (reload) {
    row->chainList.clear();
    row->listMade = true;
    IKvEnumFXPackages* packages = nullptr;
    if (SUCCEEDED(FXPackage_CreateEnumerator(&packages)) && packages) {
      tKVFXPACKAGE record{};
      ULONG fetched = 0;
      while (packages->Next(1, &record, &fetched) == S_OK && fetched == 1)
        if (record.value1 <= kFvpChainType) row->chainList.push_back(record);
      packages->Release();
    }
    std::stable_sort(row->chainList.begin(), row->chainList.end(),
                     [](const tKVFXPACKAGE& a, const tKVFXPACKAGE& b) { return KvStrCmpI(a.name, b.name) < 0; });
    tKVFXPACKAGE untitled{};
    KvPrintF(untitled.name, KVGRAPH_USER_NAME_CHARS, u"%s", kFvpUntitled);
    row->chainList.insert(row->chainList.begin(), untitled);
  }
  LONG selected = 0;
  for (size_t i = 0; i < row->chainList.size(); ++i) {
    const tKVFXPACKAGE& r = row->chainList[i];
    if (row->chainCombo) SendMessageW(row->chainCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(r.name));
    if (i > 0 && id && IsEqualGUID(r.guid, *id)) selected = static_cast<LONG>(i);
  }
  if (selected == 0 && name)
    for (size_t i = 1; i < row->chainList.size(); ++i)
      if (KvStrCmpI(row->chainList[i].name, name) == 0) selected = static_cast<LONG>(i);
  if (row->chainCombo) SendMessageW(row->chainCombo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  return selected;
}

LONG FxView_FindChainPreset(const tKVFXVIEWPRESETROW* row, LPCWSTR name) {
  for (size_t i = 1; name && i < row->chainList.size(); ++i)
    if (KvStrCmpI(row->chainList[i].name, name) == 0) return static_cast<LONG>(i);
  return -1;
}

HRESULT FxView_SaveChainPreset(const tKVFXVIEWTARGET& target, LPCWSTR name, const tKVFXPACKAGE* existing) {
  const bool track = target.kind == KVFXVIEW_KIND_TRACK && target.track;
  if (!track && !Fvp_IsBus(target)) return E_NOINTERFACE;
  tKVFXPACKAGE record{};
  KvPrintF(record.name, KVGRAPH_USER_NAME_CHARS, u"%s", name ? name : u"");
  record.value1 = kFvpChainType;
  if (existing) record.guid = existing->guid;
  else KV_RETURN_IF_FAILED(CoCreateGuid(&record.guid));
  IKVGraphBuilder* graph = nullptr;
  if (track) KV_RETURN_IF_FAILED(Fvp_GraphOfTrack(target.track, &graph, &record.value2));
  else graph = Bus_GetFxGraph(target.bus);
  if (!graph) return -1;
  PlatComPtr<IPersistStreamInit> persist;
  HRESULT hr = graph->QueryInterface(IID_IPersistStreamInit, persist.putVoid());
  if (SUCCEEDED(hr)) hr = FXPackage_SavePackage(persist.get(), &record);
  graph->Release();
  return hr;
}

HRESULT FxView_DeleteChainPreset(const tKVFXPACKAGE& record) { return FXPackage_DeletePackage(&record.guid); }

HRESULT FxView_LoadChainPreset(tKVFXVIEWPRESETROW* row, IKVGraphBuilder* graph, const tKVFXPACKAGE& record,
                               HWND owner) {
  PlatComPtr<IPersistStreamInit> persist;
  KV_RETURN_IF_FAILED(graph->QueryInterface(IID_IPersistStreamInit, persist.putVoid()));
  tKVFXPACKAGE key{};
  key.guid = record.guid;
  HRESULT hr = FXPackage_LoadPackage(persist.get(), &key, TRUE, TRUE);
  if (FAILED(hr) && owner) {
    tKVFXPACKAGE info{};
    KV_RETURN_IF_FAILED(FXPackage_GetPackageInfo(record.guid, &info));
    const int answer = KvErrorHandler_MsgBox(owner, 315, 3, kFvpLoadFailed, info.name, FALSE);
    if (answer == IDYES) {
      hr = FXPackage_LoadPackage(persist.get(), &key, FALSE, FALSE);
      if (FxGraph_Count(graph) == 0)
        KvMsgBox(owner, MB_ICONWARNING, u"%s", u"No plug-ins from the package succeeded in loading.");
    } else if (answer == 101) {
      hr = FxView_DeleteChainPreset(record);
      FxView_FillChainPresets(row, TRUE, nullptr, nullptr);
    } else {
      FxView_FillChainPresets(row, TRUE, nullptr, nullptr);
    }
  }
  return hr;
}

namespace {

// A chain preset made the track's chain: loaded into a graph of its own
// first, so that a preset that does not load leaves the track as it was.
HRESULT Fvp_LoadOntoTrack(tKVFXVIEWPRESETROW* row, const tKVFXVIEWTARGET& target, const tKVFXPACKAGE& record,
                          HWND owner) {
  PlatComPtr<IKVGraphBuilder> graph;
  if (FAILED(KvAudio_CreateGraphObject(IID_IKVGraphBuilder, graph.putVoid())) || !graph || FAILED(graph->InitNew()))
    return E_FAIL;
  Undo_EndFxSnapshot(target.project);
  Engine_SuspendAll();
  HRESULT hr = FxView_LoadChainPreset(row, graph.get(), record, owner);
  if (hr == S_OK) {
    Undo_Begin(target.project, kFvpUndoTrackChain, nullptr);
    Undo_RecordTrack(target.project, target.track, kUndoKindTrackEnvelopes, 0);
    Undo_RecordTrack(target.project, target.track, kUndoKindTrackEffects, 0);
    hr = Fvp_GraphToTrack(graph.get(), target.project, target.track);
    Undo_MarkChanged(target.project);
    Undo_End(target.project, 0);
  }
  Engine_ResumeAll(0);
  return hr;
}

}  // namespace

HRESULT FxView_ApplyChainPreset(tKVFXVIEWPRESETROW* row, const tKVFXVIEWTARGET& target, LONG position, HWND owner) {
  if (position <= 0 || position >= static_cast<LONG>(row->chainList.size())) return S_FALSE;
  if (!target.project) return E_UNEXPECTED;
  if (target.kind == KVFXVIEW_KIND_TRACK && target.track)
    return Fvp_LoadOntoTrack(row, target, row->chainList[static_cast<size_t>(position)], owner);
  if (!Fvp_IsBus(target)) return E_NOTIMPL;
  IKVGraphBuilder* graph = Bus_GetFxGraph(target.bus);
  if (!graph) return E_FAIL;
  Undo_EndFxSnapshot(target.project);
  Engine_SuspendAll();
  Fvp_BeginBusStep(target, kFvpUndoBusChain, kUndoKindBusReroute);
  const HRESULT hr = FxView_LoadChainPreset(row, graph, row->chainList[static_cast<size_t>(position)], owner);
  if (hr == S_OK) {
    Bus_RemoveFxEnvelopes(target.bus);
    Project_SetDirty(target.project, kFvpDirtyBusFx);
    Undo_MarkChanged(target.project);
  }
  Undo_End(target.project, 0);
  Engine_ResumeAll(0);
  graph->Release();
  return hr;
}

namespace {

constexpr int kFvpNameDialog = 993;
constexpr int kFvpNameEdit = 1001;

// The name dialog: each change of the edit copies its text into the name
// and enables OK only for a valid name.
INT_PTR CALLBACK Fvp_NameProc(HWND dialog, UINT msg, WPARAM w, LPARAM l) {
  auto* name = reinterpret_cast<LPWSTR>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, l);
      SendDlgItemMessageW(dialog, kFvpNameEdit, EM_LIMITTEXT, kFvpNameChars - 1, 0);
      EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(w) == kFvpNameEdit && HIWORD(w) == EN_CHANGE && name) {
        GetDlgItemTextW(dialog, kFvpNameEdit, name, kFvpNameChars);
        EnableWindow(GetDlgItem(dialog, IDOK), FxChainPreset_IsValidName(name));
        return TRUE;
      }
      if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) {
        EndDialog(dialog, LOWORD(w));
        return TRUE;
      }
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace

HRESULT FxView_SaveChainPresetCommand(tKVFXVIEWPRESETROW* row, const tKVFXVIEWTARGET& target, HWND owner) {
  WCHAR name[kFvpNameChars];
  Fvp_ComboText(row->chainCombo, name, kFvpNameChars);
  bool asked = false;
  while (!FxChainPreset_IsValidName(name)) {
    name[0] = 0;
    if (DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kFvpNameDialog), owner, Fvp_NameProc,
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
  Engine_SuspendAll();
  const HRESULT hr =
      FxView_SaveChainPreset(target, name, existing > 0 ? &row->chainList[static_cast<size_t>(existing)] : nullptr);
  Engine_ResumeAll(0);
  FxView_FillChainPresets(row, TRUE, name, nullptr);
  return hr;
}

HRESULT FxView_DeleteChainPresetCommand(tKVFXVIEWPRESETROW* row) {
  const LONG at = row->chainCombo ? static_cast<LONG>(SendMessageW(row->chainCombo, CB_GETCURSEL, 0, 0)) : -1;
  if (at <= 0 || at >= static_cast<LONG>(row->chainList.size())) return S_FALSE;
  const HRESULT hr = FxView_DeleteChainPreset(row->chainList[static_cast<size_t>(at)]);
  FxView_FillChainPresets(row, TRUE, nullptr, nullptr);
  return hr;
}

BOOL FxView_PresetRowCommand(tKVFXVIEWPRESETROW* row, const tKVFXVIEWAUTO& view, WPARAM w, BOOL* chainChanged) {
  *chainChanged = FALSE;
  const tKVFXVIEWTARGET& target = view.target;
  switch (LOWORD(w)) {
    case KVFXVIEW_PRESETCOMBO:
      if (HIWORD(w) == CBN_SELCHANGE) {
        FxView_ApplyPreset(row, target, view.current, static_cast<LONG>(SendMessageW(row->combo, CB_GETCURSEL, 0, 0)));
        FxView_UpdateAutomationButtons(view, row->toolbar);
      }
      return TRUE;
    case KVFXVIEW_CHAINCOMBO:
      if (HIWORD(w) == CBN_SELCHANGE) {
        const LONG at = static_cast<LONG>(SendMessageW(row->chainCombo, CB_GETCURSEL, 0, 0));
        *chainChanged = FxView_ApplyChainPreset(row, target, at, view.owner) == S_OK;
      }
      return TRUE;
    case KVFXVIEW_CMD_SAVECHAIN: FxView_SaveChainPresetCommand(row, target, view.owner); return TRUE;
    case KVFXVIEW_CMD_DELETECHAIN: FxView_DeleteChainPresetCommand(row); return TRUE;
    case KVFXVIEW_CMD_SAVEPRESET:
    case KVFXVIEW_CMD_DELETEPRESET: {
      const bool save = LOWORD(w) == KVFXVIEW_CMD_SAVEPRESET;
      WCHAR name[kFvpNameChars];
      Fvp_ComboText(row->combo, name, kFvpNameChars);
      IKvFilterWrapper* node = Fvp_Node(target, view.current);
      if (!node) return TRUE;
      const HRESULT hr = save ? node->SavePreset(name) : node->DeletePreset(name);
      node->Release();
      if (hr == E_ACCESSDENIED) {
        KvMsgBox(view.owner, MB_ICONWARNING, save ? u"The preset '%s' is part of the plug-in and cannot be saved or "
                                                    u"replaced. Please enter a unique name for the custom preset."
                                                  : u"The preset '%s' is part of the plug-in and cannot be deleted.",
                 name);
      } else if (hr == S_OK) {
        FxView_FillPresets(row, target, view.current, save ? name : nullptr);
        FxView_UpdateAutomationButtons(view, row->toolbar);
      }
      return TRUE;
    }
    case KVFXVIEW_CMD_BYPASSAUTOMATION:
      // The pending page edit is its own step, before the switch's.
      if (target.project) Undo_EndFxSnapshot(target.project);
      FxView_ToggleAutomation(view);
      if (target.project && view.current >= 0)
        Undo_BeginFxSnapshot(target.project, Fvp_IsBus(target) ? static_cast<LONG>(target.busType) : 0,
                             Fvp_IsBus(target) ? target.busIndex : -1, static_cast<DWORD>(view.current),
                             Fvp_IsBus(target) ? nullptr : target.track);
      FxView_UpdateAutomationButtons(view, row->toolbar);
      return TRUE;
    default: return FALSE;
  }
}

namespace {

constexpr LONG kFvpNoDrop = 32648;
constexpr LONG kFvpCanDrop = 16;
constexpr DWORD kFvpFlagTrackUse = 0x1u;
constexpr DWORD kFvpDstInvert = 0x00550009u;  // DSTINVERT

// The inverted frame 3 pixels outside the strip, drawn or taken away.
void Fvp_Highlight(tKVFXVIEWDROP* drop, bool on) {
  if (drop->highlighted == on || !drop->window) return;
  drop->highlighted = on;
  HDC dc = GetDC(drop->window);
  RECT r = drop->strip;
  InflateRect(&r, 3, 3);
  UI_DrawFrameRect(dc, &r, 3, 3, kFvpDstInvert);
  ReleaseDC(drop->window, dc);
}

}  // namespace

LONG FxView_DropChainPreset(tKVFXVIEWPRESETROW* row, tKVFXVIEWDROP* drop, const tKVFXVIEWTARGET& target,
                            const tKVFXPACKAGE* records, LONG count, LONG state) {
  const bool track = target.kind == KVFXVIEW_KIND_TRACK && target.track;
  if (!records || count <= 0) return state == 2 ? 1 : state == 0 ? kFvpNoDrop : 0;
  const DWORD flags = records[0].value2;
  switch (state) {
    case 0: {
      bool accept = track || Fvp_IsBus(target);
      if (accept && track && !(flags & kFvpFlagTrackUse) && !ProjPrefs_GetDword(kPrefAllowAnyFXAsTrackInsert))
        accept = false;
      Fvp_Highlight(drop, accept);
      return accept ? kFvpCanDrop : kFvpNoDrop;
    }
    case 1: Fvp_Highlight(drop, false); return 0;
    case 2: return 1;
    case 3: break;
    default: return 0;
  }
  Fvp_Highlight(drop, false);
  if (!target.project) return 1;
  if (track) {
    if (Fvp_LoadOntoTrack(row, target, records[0], drop->owner) == S_OK)
      FxView_FillChainPresets(row, TRUE, nullptr, &records[0].guid);
    return 1;
  }
  if (!Fvp_IsBus(target)) return 1;
  IKVGraphBuilder* graph = Bus_GetFxGraph(target.bus);
  if (!graph) return 1;
  Undo_EndFxSnapshot(target.project);
  Fvp_BeginBusStep(target, kFvpUndoBusChain, kUndoKindBusReroute);
  Engine_SuspendAll();
  const HRESULT hr = FxView_LoadChainPreset(row, graph, records[0], drop->owner);
  Engine_ResumeAll(0);
  if (hr == S_OK) {
    Bus_RemoveFxEnvelopes(target.bus);
    FxView_FillChainPresets(row, TRUE, nullptr, &records[0].guid);
    Undo_MarkChanged(target.project);
    Project_SetDirty(target.project, kFvpDirtyBusFx);
  }
  Undo_End(target.project, 0);
  graph->Release();
  return 1;
}
