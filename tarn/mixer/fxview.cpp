// The docked effect chain window: opening and retargeting through the
// project's effect chain sources, the chain strip read from the target's
// chain, the header and the no-target message, the snapshot undo bracket
// around the selected plug-in, and the reaction to posted updates.
#include "mixer/fxview.h"

#include <algorithm>
#include <new>

#include "mixer/fxview_automation.h"
#include "mixer/fxview_edit.h"
#include "mixer/fxview_pages.h"
#include "mixer/fxview_presets.h"
#include "mixer/mixerwnd.h"
#include "platform/crash.h"
#include "platform/window/commctrl.h"
#include "platform/window/listview.h"
#include "platform/window/input.h"
#include "platform/window/menu.h"
#include "platform/gdi.h"
#include "prefs/prefids.h"
#include "project/buses.h"
#include "project/fxsources.h"
#include "project/projcurrent.h"
#include "project/projprefs.h"
#include "project/tracklist.h"
#include "project/undo/undo.h"
#include "shell/appstate.h"
#include "shell/dock/dock.h"
#include "shell/dock/dock_header.h"
#include "shell/frame.h"
#include "shell/strings.h"
#include "shell/toolbar.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/fxhost/fxapi.h"
#include "tracks/track.h"
#include "tracks/trackfx.h"
#include "trackview/tracklist_commands.h"

namespace {

constexpr UINT kFxvCaption = 1495;       // "Audio Plug-In"
constexpr UINT kFxvTrackTitle = 1477;    // "Audio Track FX"
constexpr UINT kFxvFxBusTitle = 1479;    // "Assignable FX"
constexpr UINT kFxvBusTitle = 1480;      // "Bus FX"
constexpr UINT kFxvNoFx = 1481;          // "No FX Selected"
constexpr UINT kFxvNoContext = 1498;     // "No Context"
constexpr UINT kFxvMasterTitle = 1512;   // "Master FX..."
constexpr UINT kFxvHeaderToolbarId = 203;
constexpr int kFxvCmdRemoveSelected = 412;
constexpr int kFxvPageTabsId = 201;
constexpr HRESULT kFxvNotOpen = static_cast<HRESULT>(0x8004E00Fu);
constexpr int kFxvUiFont = 100;
constexpr DWORD kFxvHeaderStyle = KVDOCK_HEADER_SMALL | KVDOCK_HEADER_NOICON;
// A chain longer than this shows its first plug-ins only.
constexpr LONG kFxvStripMax = 64;
constexpr LONG kFxvNameChars = 260;

struct FxvRequest {
  IKvFxSource* target = nullptr;  // reference passes to the window
  LONG kind = 0;
  LONG busIndex = 0;
  EBUSTYPE busType = 0;
  IKVMixerIn* bus = nullptr;
  tKVTRACK* track = nullptr;
  tKVPROJECT* project = nullptr;
  HWND focus = nullptr;
  LONG requestedIndex = -1;
};

struct FxvStripItem {
  WCHAR name[KVGRAPH_NODE_NAME_CHARS];
  BOOL bypassed;
  RECT rect;
};

struct FxvView {
  FxvRequest target;
  WCHAR name[kFxvNameChars];
  FxvStripItem strip[kFxvStripMax];
  LONG stripCount = 0;
  LONG current = -1;
  LONG refreshes = 0;
  BOOL closing = FALSE;
  BOOL faulted = FALSE;  // a plug-in faulted: no more calls until the target changes
  BOOL chooserRunning = FALSE;
  HWND toolbarWrapper = nullptr;  // header toolbar: "Edit Chain...", "Remove Selected Plug-In"
  HWND toolbar = nullptr;
  tKVFXVIEWPAGES pages;  // the selected plug-in's property pages
  tKVFXVIEWPRESETROW presets;  // the plug-in's and the chain's presets
};

FxvView* g_fxv;
FxvRequest* g_fxvPendingCreate;

tKVDOCKWND* Fxv_Dock() {
  tKVFRAME* frame = Frame_Context();
  return frame ? frame->slots[KVFXVIEW_DOCKSLOT] : nullptr;
}

HWND Fxv_Window() {
  tKVDOCKWND* dock = Fxv_Dock();
  return dock && g_fxv ? dock->container : nullptr;
}

void Fxv_CopyName(WCHAR* to, LPCWSTR from) {
  LONG n = 0;
  for (; from && from[n] && n < kFxvNameChars - 1; ++n) to[n] = from[n];
  to[n] = 0;
}

IKVGraphBuilder* Fxv_BusGraph(IKVMixerIn* bus) {
  if (!bus) return nullptr;
  IUnknown* chain = nullptr;
  if (FAILED(bus->GetEffectChain(&chain)) || !chain) return nullptr;
  IKVGraphBuilder* graph = nullptr;
  if (FAILED(chain->QueryInterface(IID_IKVGraphBuilder, reinterpret_cast<void**>(&graph)))) graph = nullptr;
  chain->Release();
  return graph;
}

// Reads the chain's plug-in names into the strip; runs under the guard, so
// it keeps no object that needs unwinding.
struct FxvReadCall {
  const FxvRequest* target;
  FxvStripItem* items;
  LONG count;
};

void Fxv_ReadChainGuarded(void* context) {
  auto* call = static_cast<FxvReadCall*>(context);
  call->count = 0;
  const FxvRequest& t = *call->target;
  if (t.kind == KVFXVIEW_KIND_TRACK && t.track) {
    const LONG n = std::min(Track_GetFxCount(t.track), kFxvStripMax);
    for (LONG i = 0; i < n; ++i) {
      FxvStripItem& item = call->items[call->count++];
      item.name[0] = 0;
      const tKVFXENTRY* entry = Track_GetFxEntry(t.track, i);
      item.bypassed = entry && (entry->flags & KVFXF_BYPASSED) ? TRUE : FALSE;
      if (IBaseFilter* filter = Track_GetFxFilter(t.track, i)) {
        FILTER_INFO info{};
        if (SUCCEEDED(filter->QueryFilterInfo(&info))) {
          if (info.pGraph) info.pGraph->Release();
          info.achName[MAX_FILTER_NAME - 1] = 0;
          Fxv_CopyName(item.name, info.achName);
        }
        filter->Release();
      }
    }
    return;
  }
  if (t.kind != KVFXVIEW_KIND_FXBUS && t.kind != KVFXVIEW_KIND_BUS) return;
  IKVGraphBuilder* graph = Fxv_BusGraph(t.bus);
  if (!graph) return;
  IKvEnumPlugIns* plugIns = nullptr;
  if (SUCCEEDED(graph->EnumPlugIns(&plugIns)) && plugIns) {
    IKvFilterWrapper* wrapper = nullptr;
    ULONG fetched = 0;
    while (call->count < kFxvStripMax && plugIns->Next(1, &wrapper, &fetched) == S_OK && fetched == 1) {
      FxvStripItem& item = call->items[call->count++];
      item.name[0] = 0;
      wrapper->GetFilterName(item.name);
      item.name[KVGRAPH_NODE_NAME_CHARS - 1] = 0;
      item.bypassed = wrapper->IsBypassed() == S_OK ? TRUE : FALSE;
      wrapper->Release();
    }
    plugIns->Release();
  }
  graph->Release();
}

// The chain's plug-ins of a target, read under the "FxView" guard; a fault
// is reported and the target gets no further calls.
LONG Fxv_ReadChain(const FxvRequest& target, FxvStripItem* items, BOOL* faulted) {
  if (*faulted) return 0;
  FxvReadCall call{&target, items, 0};
  EXCEPTION_RECORD record{};
  if (!Plat_GuardedCall(Fxv_ReadChainGuarded, &call, &record)) {
    *faulted = TRUE;
    EXCEPTION_POINTERS pointers{&record, nullptr};
    App_CrashReport(&pointers, "FxView");
    return 0;
  }
  return call.count;
}

int Fxv_RememberedPref(LONG kind) {
  switch (kind) {
    case KVFXVIEW_KIND_TRACK: return kPrefFxChainSelTrack;
    case KVFXVIEW_KIND_FXBUS: return kPrefFxChainSelAssignable;
    case KVFXVIEW_KIND_BUS: return kPrefFxChainSelBus;
    default: return 0;
  }
}

LONG Fxv_GetRemembered(LONG kind) {
  const int id = Fxv_RememberedPref(kind);
  return id ? static_cast<LONG>(ProjPrefs_GetDword(id)) : -1;
}

void Fxv_SetRemembered(LONG kind, LONG index) {
  if (const int id = Fxv_RememberedPref(kind)) ProjPrefs_SetDword(id, static_cast<DWORD>(index));
}

// The snapshot bracket: the pending snapshot of the shown plug-in becomes a
// step when it changed; the newly selected plug-in is snapshotted.
// Only the current project's journal is touched: a project that is no
// longer current may be gone.
void Fxv_CommitChainEdit(FxvView* v) {
  if (v->target.project && v->target.project == Project_GetCurrent()) Undo_EndFxSnapshot(v->target.project);
}

void Fxv_ShowPages(FxvView* v);
tKVFXVIEWTARGET Fxv_EditTarget(const FxvView* v);
tKVFXVIEWAUTO Fxv_AutoView(const FxvView* v);
RECT Fxv_PageArea(tKVDOCKWND* dock, HWND window);
bool Fxv_HasTarget(const FxvView* v);

void Fxv_BeginChainEdit(FxvView* v) {
  Fxv_ShowPages(v);
  if (Fxv_HasTarget(v) && !v->faulted && v->presets.combo) {
    FxView_FillPresets(&v->presets, Fxv_EditTarget(v), v->current, nullptr);
    FxView_UpdateAutomationButtons(Fxv_AutoView(v), v->presets.toolbar);
  }
  const FxvRequest& t = v->target;
  if (!t.project || t.project != Project_GetCurrent() || v->current < 0 || v->current >= v->stripCount) return;
  if (t.kind == KVFXVIEW_KIND_TRACK)
    Undo_BeginFxSnapshot(t.project, 0, -1, static_cast<DWORD>(v->current), t.track);
  else if (t.kind == KVFXVIEW_KIND_FXBUS || t.kind == KVFXVIEW_KIND_BUS)
    Undo_BeginFxSnapshot(t.project, static_cast<LONG>(t.busType), t.busIndex, static_cast<DWORD>(v->current), nullptr);
}

void Fxv_ReleaseTarget(FxvRequest* t) {
  if (t->target) t->target->Release();
  if (t->bus) t->bus->Release();
  *t = FxvRequest{};
}

void Fxv_RequestName(const FxvRequest& t, LPWSTR out) {
  if (t.kind == KVFXVIEW_KIND_TRACK && t.track) {
    // The track's own name, shown as it stands.
    Fxv_CopyName(out, Track_GetName(t.track));
  } else if ((t.kind == KVFXVIEW_KIND_FXBUS || t.kind == KVFXVIEW_KIND_BUS) && t.bus) {
    WCHAR name[kFxvNameChars] = {};
    if (SUCCEEDED(t.bus->GetName(name, kFxvNameChars))) {
      name[kFxvNameChars - 1] = 0;
      Fxv_CopyName(out, name);
    }
  }
}

void Fxv_ReadName(FxvView* v) { Fxv_RequestName(v->target, v->name); }

// Takes the request as the window's target: the strip read afresh and the
// selection the requested index, else the last plug-in lowered to the
// remembered one of the kind.
void Fxv_Take(FxvView* v, FxvRequest* request) {
  Fxv_CommitChainEdit(v);
  Fxv_ReleaseTarget(&v->target);
  v->target = *request;
  *request = FxvRequest{};
  v->faulted = FALSE;
  v->name[0] = 0;
  if (v->target.kind == KVFXVIEW_KIND_NONE) Fxv_CopyName(v->name, App_String(kFxvNoContext));
  Fxv_ReadName(v);
  v->stripCount = Fxv_ReadChain(v->target, v->strip, &v->faulted);
  LONG index = v->stripCount - 1;
  if (v->target.requestedIndex >= 0) {
    index = std::min(index, v->target.requestedIndex);
    Fxv_SetRemembered(v->target.kind, index);
  } else if (const LONG remembered = Fxv_GetRemembered(v->target.kind); remembered >= 0) {
    index = std::min(index, remembered);
  }
  v->current = v->stripCount > 0 ? std::max<LONG>(index, 0) : -1;
  Fxv_BeginChainEdit(v);
}

// --- layout and painting ---------------------------------------------------

struct FxvMetrics {
  LONG charWidth;
  LONG lineHeight;
};

FxvMetrics Fxv_Measure(HDC dc) {
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  return FxvMetrics{std::max<LONG>(tm.tmAveCharWidth, 1), std::max<LONG>(tm.tmHeight, 1)};
}

void Fxv_LayoutStrip(FxvView* v, tKVDOCKWND* dock, HDC dc, const RECT& client) {
  const tKVDOCKHEADER header = Dock_HeaderLayout(dock, kFxvHeaderStyle, client.right - client.left, v->toolbar);
  const FxvMetrics m = Fxv_Measure(dc);
  LONG x = client.left + 2;
  const LONG top = header.bar.bottom + 4;
  for (LONG i = 0; i < v->stripCount; ++i) {
    SIZE extent{};
    LONG length = 0;
    while (v->strip[i].name[length]) ++length;
    GetTextExtentPoint32W(dc, v->strip[i].name, length, &extent);
    const LONG width = extent.cx + 2 * m.charWidth;
    v->strip[i].rect = RECT{x, top, x + width, top + m.lineHeight + 8};
    x += width + 2;
  }
}

LPCWSTR Fxv_Title(const FxvView* v) {
  switch (v->target.kind) {
    case KVFXVIEW_KIND_TRACK: return App_String(kFxvTrackTitle);
    case KVFXVIEW_KIND_FXBUS: return App_String(kFxvFxBusTitle);
    case KVFXVIEW_KIND_BUS:
      if (!v->target.bus) return u"ERROR";
      return App_String(v->target.busType == KVBUS_MAIN ? kFxvMasterTitle : kFxvBusTitle);
    default: return App_String(kFxvCaption);
  }
}

bool Fxv_HasTarget(const FxvView* v) {
  return v->target.kind == KVFXVIEW_KIND_TRACK || v->target.kind == KVFXVIEW_KIND_FXBUS ||
         v->target.kind == KVFXVIEW_KIND_BUS;
}

void Fxv_Paint(FxvView* v, tKVDOCKWND* dock, HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT client;
  GetClientRect(window, &client);
  HGDIOBJ oldFont = SelectObject(dc, KvGetUIFont(kFxvUiFont));
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  const int width = client.right - client.left;
  const tKVDOCKHEADER header = Dock_HeaderLayout(dock, kFxvHeaderStyle, width, v->toolbar);
  SetBkMode(dc, TRANSPARENT);
  if (Fxv_HasTarget(v)) {
    Fxv_LayoutStrip(v, dock, dc, client);
    for (LONG i = 0; i < v->stripCount; ++i) {
      RECT r = v->strip[i].rect;
      const bool selected = i == v->current;
      DrawEdge(dc, &r, selected ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
      SetTextColor(dc, GetSysColor(v->strip[i].bypassed ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
      DrawTextW(dc, v->strip[i].name, -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
    }
    Dock_PaintHeader(dock, dc, kFxvHeaderStyle, width, v->toolbar, nullptr, Fxv_Title(v), v->name);
  } else {
    RECT below{client.left, header.bar.bottom, client.right, client.bottom};
    Dock_PaintCenteredMessage(dc, &below, App_String(kFxvNoFx));
    Dock_PaintHeader(dock, dc, kFxvHeaderStyle, width, nullptr, nullptr, App_String(kFxvCaption), nullptr);
  }
  SelectObject(dc, oldFont);
  EndPaint(window, &ps);
}

// The header toolbar sits in the header's toolbar rectangle; with no target
// its buttons are hidden.
void Fxv_LayoutToolbar(FxvView* v, tKVDOCKWND* dock) {
  if (!v->toolbarWrapper || !dock->container) return;
  const BYTE state = Fxv_HasTarget(v) ? TBSTATE_ENABLED : TBSTATE_HIDDEN;
  ViewCtl_SetButtonState(v->toolbar, KVFXVIEW_CMD_EDITCHAIN, state);
  ViewCtl_SetButtonState(v->toolbar, kFxvCmdRemoveSelected, state);
  ViewCtl_SetButtonState(v->toolbar, KVFXVIEW_CMD_CONFIGUREAUTOMATION, state);
  RECT client;
  GetClientRect(dock->container, &client);
  const tKVDOCKHEADER header = Dock_HeaderLayout(dock, kFxvHeaderStyle, client.right - client.left, v->toolbar);
  const RECT& r = header.toolbar;
  MoveWindow(v->toolbarWrapper, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  // The preset rows lie between the strip and the pages.
  const RECT pages = Fxv_PageArea(dock, dock->container);
  const RECT band{pages.left, pages.top - FxView_PresetRowHeight(&v->presets), pages.right, pages.top};
  FxView_LayoutPresetRow(&v->presets, band);
  for (HWND w : {v->presets.combo, v->presets.toolbarWrapper, v->presets.chainCombo, v->presets.chainWrapper})
    if (w) ShowWindow(w, Fxv_HasTarget(v) ? SW_SHOW : SW_HIDE);
}

void Fxv_MakeToolbar(FxvView* v, HWND window) {
  const TBBUTTON buttons[] = {
      {I_IMAGENONE, KVFXVIEW_CMD_EDITCHAIN, TBSTATE_ENABLED, BTNS_AUTOSIZE | BTNS_SHOWTEXT, {}, 0, 0},
      {I_IMAGENONE, kFxvCmdRemoveSelected, TBSTATE_ENABLED, BTNS_AUTOSIZE | BTNS_SHOWTEXT, {}, 0, 0},
      {I_IMAGENONE, KVFXVIEW_CMD_CONFIGUREAUTOMATION, TBSTATE_ENABLED, BTNS_AUTOSIZE | BTNS_SHOWTEXT, {}, 0, 0},
  };
  v->toolbarWrapper = Toolbar_CreateWrapper(window, kFxvHeaderToolbarId, buttons, 3, nullptr);
  v->toolbar = Toolbar_WrapperToolbar(v->toolbarWrapper);
  ViewCtl_SetButtonText(v->toolbar, KVFXVIEW_CMD_EDITCHAIN, u"Edit Chain...");
  ViewCtl_SetButtonText(v->toolbar, kFxvCmdRemoveSelected, u"Remove Selected Plug-In");
  ViewCtl_SetButtonText(v->toolbar, KVFXVIEW_CMD_CONFIGUREAUTOMATION, u"Configure FX Automation...");
}

void Fxv_Invalidate() {
  HWND window = Fxv_Window();
  if (!window) return;
  Fxv_LayoutToolbar(g_fxv, Fxv_Dock());
  InvalidateRect(window, nullptr, TRUE);
}

LONG Fxv_StripAt(FxvView* v, POINT p) {
  for (LONG i = 0; i < v->stripCount; ++i)
    if (PtInRect(&v->strip[i].rect, p)) return i;
  return -1;
}

tKVFXVIEWTARGET Fxv_EditTarget(const FxvView* v) {
  const FxvRequest& t = v->target;
  return tKVFXVIEWTARGET{t.kind, t.project, t.busType, t.busIndex, t.bus, t.track};
}

// What the automation controls need of the window.
tKVFXVIEWAUTO Fxv_AutoView(const FxvView* v) {
  tKVDOCKWND* dock = Fxv_Dock();
  return tKVFXVIEWAUTO{Fxv_EditTarget(v), v->current, dock ? dock->container : nullptr, v->pages.site != nullptr,
                       v->closing, FALSE};
}

// The plug-in button's menu: bypass, move left and right, remove.
void Fxv_PlugInMenu(FxvView* v, HWND window, LONG index, POINT at) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  BOOL bypassed = FALSE;
  FxEdit_IsBypassed(Fxv_EditTarget(v), index, &bypassed);
  AppendMenuW(menu, MF_STRING | (bypassed ? MF_CHECKED : 0), KVFXVIEW_CMD_BYPASS, u"&Bypass");
  AppendMenuW(menu, MF_STRING | (index == 0 ? MF_GRAYED : 0), KVFXVIEW_CMD_MOVELEFT, u"Move &Left");
  AppendMenuW(menu, MF_STRING | (index == v->stripCount - 1 ? MF_GRAYED : 0), KVFXVIEW_CMD_MOVERIGHT,
              u"Move &Right");
  AppendMenuW(menu, MF_STRING, KVFXVIEW_CMD_REMOVE, u"Remo&ve");
  const UINT command =
      static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, window, nullptr));
  DestroyMenu(menu);
  if (command) FxView_ChainCommand(command, index);
}

// --- property pages ----------------------------------------------------------

// The current plug-in's filter (a reference), found under the fault guard.
struct FxvFilterCall {
  const FxvView* view;
  IBaseFilter* filter;
};

void Fxv_FilterGuarded(void* context) {
  auto* c = static_cast<FxvFilterCall*>(context);
  const FxvRequest& t = c->view->target;
  const LONG index = c->view->current;
  if (t.kind == KVFXVIEW_KIND_TRACK && t.track) {
    c->filter = Track_GetFxFilter(t.track, index);
    if (!c->filter)
      if (const tKVFXENTRY* entry = Track_GetFxEntry(t.track, index); entry && entry->plugIn)
        entry->plugIn->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&c->filter));
    return;
  }
  IKVGraphBuilder* graph = Fxv_BusGraph(t.bus);
  if (!graph) return;
  IKvEnumPlugIns* plugIns = nullptr;
  if (SUCCEEDED(graph->EnumPlugIns(&plugIns)) && plugIns) {
    IKvFilterWrapper* node = nullptr;
    ULONG fetched = 0;
    if (plugIns->Skip(static_cast<ULONG>(index)) == S_OK && plugIns->Next(1, &node, &fetched) == S_OK && fetched == 1) {
      node->QueryFilterInterface(IID_IBaseFilter, reinterpret_cast<void**>(&c->filter));
      node->Release();
    }
    plugIns->Release();
  }
  graph->Release();
}

// Below the strip, to the window's bottom.
RECT Fxv_PageArea(tKVDOCKWND* dock, HWND window) {
  RECT client;
  GetClientRect(window, &client);
  const tKVDOCKHEADER header = Dock_HeaderLayout(dock, kFxvHeaderStyle, client.right - client.left, nullptr);
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, KvGetUIFont(kFxvUiFont));
  const FxvMetrics m = Fxv_Measure(dc);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  const LONG presets = g_fxv ? FxView_PresetRowHeight(&g_fxv->presets) : 0;
  return RECT{client.left + 2, header.bar.bottom + 4 + m.lineHeight + 8 + 6 + presets, client.right - 2,
              client.bottom - 2};
}

void Fxv_ShowPages(FxvView* v) {
  tKVDOCKWND* dock = Fxv_Dock();
  HWND window = dock && g_fxv == v ? dock->container : nullptr;
  if (!window || v->closing) return;
  if (!Fxv_HasTarget(v) || v->faulted || v->current < 0 || v->current >= v->stripCount) {
    FxViewPages_Release(&v->pages, &v->faulted);
    return;
  }
  FxvFilterCall call{v, nullptr};
  EXCEPTION_RECORD record{};
  if (!Plat_GuardedCall(Fxv_FilterGuarded, &call, &record)) {
    v->faulted = TRUE;
    EXCEPTION_POINTERS pointers{&record, nullptr};
    App_CrashReport(&pointers, "FxView");
    call.filter = nullptr;
  }
  FxViewPages_Show(&v->pages, window, call.filter, Fxv_PageArea(dock, window), &v->faulted);
  if (call.filter) call.filter->Release();
}

LRESULT Fxv_Proc(tKVDOCKWND* dock, UINT msg, WPARAM w, LPARAM l) {
  HWND window = dock->container;
  FxvView* v = g_fxv;
  if (!v) return DefWindowProcW(window, msg, w, l);
  switch (msg) {
    case WM_CREATE:
      Fxv_MakeToolbar(v, window);
      FxView_CreatePresetRow(&v->presets, window);
      Fxv_LayoutToolbar(v, dock);
      Fxv_ShowPages(v);
      if (Fxv_HasTarget(v) && !v->faulted) {
        FxView_FillPresets(&v->presets, Fxv_EditTarget(v), v->current, nullptr);
        FxView_UpdateAutomationButtons(Fxv_AutoView(v), v->presets.toolbar);
      }
      return 0;
    case WM_COMMAND:
      if (LOWORD(w) == kFxvPageTabsId) FxViewPages_Activate(&v->pages, HIWORD(w), &v->faulted);
      if (LOWORD(w) == KVFXVIEW_CMD_EDITCHAIN) FxView_EditChain();
      if (LOWORD(w) == kFxvCmdRemoveSelected) FxView_ChainCommand(KVFXVIEW_CMD_REMOVE, v->current);
      if (LOWORD(w) == KVFXVIEW_CMD_CONFIGUREAUTOMATION && Fxv_HasTarget(v) && !v->faulted) {
        Fxv_CommitChainEdit(v);
        FxView_ConfigureAutomation(Fxv_AutoView(v));
        if (g_fxv == v) Fxv_BeginChainEdit(v);
      }
      if (Fxv_HasTarget(v) && !v->faulted) {
        BOOL chainChanged = FALSE;
        if (FxView_PresetRowCommand(&v->presets, Fxv_AutoView(v), w, &chainChanged) && chainChanged) FxView_Refresh();
      }
      return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SIZE:
      Fxv_LayoutToolbar(v, dock);
      FxViewPages_Layout(&v->pages, Fxv_PageArea(dock, window));
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_PAINT: Fxv_Paint(v, dock, window); return 0;
    case WM_MOUSEACTIVATE: return MA_ACTIVATE;
    case WM_LBUTTONDOWN: {
      const LONG at = Fxv_StripAt(v, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
      if (at >= 0) FxView_Select(at);
      return 0;
    }
    case WM_RBUTTONUP: {
      POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      const LONG at = Fxv_StripAt(v, p);
      if (at >= 0) {
        ClientToScreen(window, &p);
        Fxv_PlugInMenu(v, window, at, p);
      }
      return 0;
    }
    default: return DefWindowProcW(window, msg, w, l);
  }
}

HRESULT Fxv_Create(void*, tKVDOCKWND*, WINDOWPLACEMENT*, LPARAM) {
  g_fxv = new (std::nothrow) FxvView();
  if (!g_fxv) return E_OUTOFMEMORY;
  if (g_fxvPendingCreate) Fxv_Take(g_fxv, g_fxvPendingCreate);
  return S_OK;
}

void Fxv_Destroy(tKVDOCKWND*) {
  FxvView* v = g_fxv;
  if (!v) return;
  v->closing = TRUE;
  FxViewPages_Destroy(&v->pages);
  Fxv_CommitChainEdit(v);
  Fxv_ReleaseTarget(&v->target);
  g_fxv = nullptr;
  delete v;
}

const tKVDOCKOPS kFxvOps = {Fxv_Proc, nullptr, Fxv_Create, Fxv_Destroy, nullptr, nullptr, nullptr, nullptr, nullptr};

// Retargets the open window or makes it; the request's references pass on
// either way. 1 when the window shows the request afterwards.
LONG Fxv_Show(FxvRequest* request, BOOL activate) {
  if (FxvView* v = g_fxv) {
    Fxv_Take(v, request);
    Fxv_Invalidate();
    if (activate)
      if (tKVDOCKWND* dock = Fxv_Dock()) Dock_Activate(dock);
    return 1;
  }
  tKVFRAME* frame = Frame_Context();
  if (!frame) {
    Fxv_ReleaseTarget(request);
    return 0;
  }
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  placement.showCmd = SW_SHOWNORMAL;
  placement.rcNormalPosition = RECT{100, 100, 500, 300};
  g_fxvPendingCreate = request;
  tKVDOCKWND* dock =
      Dock_CreateWindow(0x301, frame, &kFxvOps, App_String(kFxvCaption), &placement, KVFXVIEW_DOCKSLOT, 0, 8, 0);
  g_fxvPendingCreate = nullptr;
  Fxv_ReleaseTarget(request);  // nothing left when the window took it
  if (!dock) return 0;
  if (activate) Dock_Activate(dock);
  return 1;
}

HWND Fxv_Owner() {
  tKVFRAME* frame = Frame_Context();
  return frame ? App_State().frameWindow : nullptr;
}

LONG Fxv_CountChain(const FxvRequest& request) {
  BOOL faulted = FALSE;
  FxvStripItem* probe = new (std::nothrow) FxvStripItem[kFxvStripMax];
  const LONG count = probe ? Fxv_ReadChain(request, probe, &faulted) : 0;
  delete[] probe;
  return count;
}

// The plug-in chooser on a request's chain: a track's list or a bus's
// graph, one step when the user confirmed a change.
HRESULT Fxv_RunChooser(const FxvRequest& request, LONG* selected, BOOL* faulted) {
  WCHAR name[kFxvNameChars] = {};
  Fxv_RequestName(request, name);
  const tKVFXVIEWTARGET edit{request.kind, request.project, request.busType, request.busIndex, request.bus,
                             request.track};
  if (g_fxv) {
    Fxv_CommitChainEdit(g_fxv);
    g_fxv->chooserRunning = TRUE;
  }
  const HRESULT hr = request.kind == KVFXVIEW_KIND_TRACK ? FxEdit_EditTrackChain(edit, Fxv_Owner(), name, selected, faulted)
                                                          : FxEdit_EditBusChain(edit, Fxv_Owner(), name, selected);
  if (g_fxv) g_fxv->chooserRunning = FALSE;
  return hr;
}

// An empty chain, or any chain opened with Shift held or asked to choose,
// is edited in the chooser first; a chain that is still empty has nothing
// to show and the open is dropped.
LONG Fxv_OpenIfFilled(FxvRequest* request, BOOL alwaysChoose, BOOL neverChoose) {
  LONG count = Fxv_CountChain(*request);
  if (alwaysChoose) neverChoose = FALSE;
  const bool choose = alwaysChoose || (!neverChoose && (GetKeyState(VK_SHIFT) & 0x8000));
  if (count <= 0 || choose) {
    LONG selected = request->requestedIndex >= 0 ? request->requestedIndex : 0;
    BOOL faulted = FALSE;
    Fxv_RunChooser(*request, &selected, &faulted);
    count = Fxv_CountChain(*request);
    if (count > 0) request->requestedIndex = std::min(selected, count - 1);
  }
  if (count <= 0) {
    if (request->project) Project_SetDirty(request->project, KVDIRTY_TRACKPROPS);
    Fxv_ReleaseTarget(request);
    return 0;
  }
  return Fxv_Show(request, TRUE);
}

LONG Fxv_OpenForTrack(IKvFxSource* source, void*, tKVTRACK* track, DWORD, DWORD, DWORD, HWND focus, DWORD, DWORD) {
  FxvRequest request;
  request.target = source;
  request.track = track;
  request.project = track ? track->project : nullptr;
  request.busIndex = 99;
  request.kind = track && track->streamKind == KVSTREAM_AUDIO ? KVFXVIEW_KIND_TRACK : 0;
  request.focus = focus;
  if (request.kind != KVFXVIEW_KIND_TRACK) return Fxv_Show(&request, TRUE);
  return Fxv_OpenIfFilled(&request, FALSE, FALSE);
}

LONG Fxv_OpenForBus(IKvFxSource* source, IKVMixerIn* bus, DWORD, DWORD) {
  FxvRequest request;
  request.target = source;
  request.project = Project_GetCurrent();
  request.bus = bus;
  bus->AddRef();
  request.busType = bus->GetBusType();
  request.busIndex = bus->GetPortNumber();
  request.kind = request.busType == KVBUS_FX ? KVFXVIEW_KIND_FXBUS : KVFXVIEW_KIND_BUS;
  request.focus = GetFocus();
  return Fxv_OpenIfFilled(&request, FALSE, FALSE);
}

bool Fxv_Shows(const FxvView* v, LONG busType, LONG busIndex, tKVTRACK* track) {
  const FxvRequest& t = v->target;
  if (track) return t.kind == KVFXVIEW_KIND_TRACK && t.track == track;
  return (t.kind == KVFXVIEW_KIND_FXBUS || t.kind == KVFXVIEW_KIND_BUS) && static_cast<LONG>(t.busType) == busType &&
         t.busIndex == busIndex;
}

void Fxv_RefreshPage(LONG busType, LONG busIndex, DWORD, tKVTRACK* track) {
  FxvView* v = g_fxv;
  if (!v || v->closing || !Fxv_Shows(v, busType, busIndex, track)) return;
  ++v->refreshes;
  Fxv_Invalidate();
}

// False when the target is gone or its chain was emptied.
bool Fxv_TargetValid(FxvView* v) {
  const FxvRequest& t = v->target;
  if (t.target) return t.target->HasEffects() != FALSE;
  if (t.kind == KVFXVIEW_KIND_FXBUS || t.kind == KVFXVIEW_KIND_BUS)
    return t.project && t.bus && Project_HasBus(t.project, t.bus);
  return false;
}

void Fxv_Validate(FxvView* v) {
  if (v->closing || v->chooserRunning || !Fxv_HasTarget(v)) return;
  if (!Fxv_TargetValid(v)) FxView_ShowNoContext(TRUE);
}

}  // namespace

void FxView_Install() {
  static const tKVFXCHAINWINDOW kFxvWindow{Fxv_OpenForTrack, Fxv_OpenForBus, Fxv_RefreshPage};
  FxChain_SetWindow(&kFxvWindow);
}

// The view the keyboard focus is in picks the chain: the mixer's one
// selected bus, or the track view's one selected track with effects.
void Fxv_OpenForFocus() {
  tKVFRAME* frame = Frame_Context();
  HWND focus = GetFocus();
  if (!frame || !focus) return;
  tKVDOCKWND* mixer = frame->slots[KVMIXER_DOCKSLOT];
  if (mixer && mixer->container && (focus == mixer->container || IsChild(mixer->container, focus))) {
    MixerWnd_OpenSelectedBusFx();
  } else if (frame->trackView && frame->trackViewWindow &&
             (focus == frame->trackViewWindow || IsChild(frame->trackViewWindow, focus))) {
    TrackList_ShowFxForSingleSelection(frame->trackView);
  }
}

int FxView_Toggle(HWND, BOOL closeIfOpen) {
  if (tKVDOCKWND* dock = Fxv_Dock()) {
    if (closeIfOpen) {
      Dock_DestroyWindow(dock);
      return 0;
    }
    Dock_Activate(dock);
    Fxv_OpenForFocus();
    return 1;
  }
  Fxv_OpenForFocus();
  if (Fxv_Dock()) return 1;
  FxvRequest request;
  request.kind = KVFXVIEW_KIND_NONE;
  request.project = Project_GetCurrent();
  request.requestedIndex = 0;
  return Fxv_Show(&request, TRUE) ? 1 : 0;
}

void FxView_ShowNoContext(BOOL keepTarget) {
  FxvView* v = g_fxv;
  if (!v) return;
  FxvRequest request;
  request.kind = KVFXVIEW_KIND_NONE;
  request.project = Project_GetCurrent();
  request.requestedIndex = 0;
  if (keepTarget && v->target.target) {
    request.target = v->target.target;
    request.target->AddRef();
  }
  Fxv_Take(v, &request);
  Fxv_Invalidate();
}

void FxView_Refresh() {
  FxvView* v = g_fxv;
  if (!v || v->closing) return;
  Fxv_Validate(v);
  // A target whose chain came back is shown again.
  if (v->target.kind == KVFXVIEW_KIND_NONE && v->target.target && v->target.target->HasEffects()) {
    IKvFxSource* source = v->target.target;
    source->AddRef();
    source->Reopen();
    source->Release();
    return;
  }
  if (!Fxv_HasTarget(v)) return;
  Fxv_ReadName(v);
  v->stripCount = Fxv_ReadChain(v->target, v->strip, &v->faulted);
  v->current = v->stripCount > 0 ? std::clamp<LONG>(v->current, 0, v->stripCount - 1) : -1;
  Fxv_Invalidate();
}

void FxView_OnPostedUpdates(DWORD flags, DWORD flags2) {
  FxvView* v = g_fxv;
  if (!v) return;
  // Another project made current: nothing of the old one stays held.
  if (v->target.project != Project_GetCurrent() && (v->target.target || Fxv_HasTarget(v))) FxView_ShowNoContext(FALSE);
  if (flags2 & 0x1000u) Fxv_Validate(v);
  if ((flags & 0x10000000u) && g_fxv && !g_fxv->faulted && FxView_ApplyAutomationAtCursor(Fxv_AutoView(g_fxv)) > 0)
    Fxv_BeginChainEdit(g_fxv);
  if ((flags & (0x8000u | 0x2000u | 0x1000000u)) || (flags2 & 0x800000u)) FxView_Refresh();
  if ((flags & 0x4000u) && g_fxv) {
    IKvFxSource* source = g_fxv->target.target;
    if (source && source->HasEffects()) {
      source->AddRef();
      source->Reopen();
      source->Release();
    } else {
      FxView_ShowNoContext(FALSE);
    }
  }
}

HRESULT FxView_GetShownTrackId(DWORD* id) {
  if (!g_fxv) return kFxvNotOpen;
  if (g_fxv->target.kind != KVFXVIEW_KIND_TRACK || !g_fxv->target.track) return E_FAIL;
  if (!id) return E_POINTER;
  *id = g_fxv->target.track->id;
  return S_OK;
}

LONG FxView_Kind() { return g_fxv ? g_fxv->target.kind : 0; }
LPCWSTR FxView_TargetName() { return g_fxv ? g_fxv->name : u""; }
LONG FxView_StripCount() { return g_fxv ? g_fxv->stripCount : 0; }
LPCWSTR FxView_StripName(LONG index) {
  if (!g_fxv || index < 0 || index >= g_fxv->stripCount) return u"";
  return g_fxv->strip[index].name;
}
LONG FxView_CurrentIndex() { return g_fxv ? g_fxv->current : -1; }
LONG FxView_RefreshCount() { return g_fxv ? g_fxv->refreshes : 0; }

void FxView_Select(LONG index) {
  FxvView* v = g_fxv;
  if (!v || v->stripCount <= 0) return;
  index = std::clamp<LONG>(index, 0, v->stripCount - 1);
  if (index == v->current) return;
  Fxv_CommitChainEdit(v);
  v->current = index;
  Fxv_SetRemembered(v->target.kind, index);
  Fxv_BeginChainEdit(v);
  // The pages show the automated values; the transfer is no undo step.
  if (FxView_ApplyAutomationAtCursor(Fxv_AutoView(v)) > 0) Fxv_BeginChainEdit(v);
  Fxv_Invalidate();
}

HRESULT FxView_ChainCommand(UINT command, LONG index) {
  FxvView* v = g_fxv;
  if (!v || v->closing || !Fxv_HasTarget(v)) return E_UNEXPECTED;
  // A plug-in that faulted gets no more calls until the chain is shown afresh.
  if (v->faulted) return E_FAIL;
  // A target gone since the strip was read (its project closed, its track
  // deleted) is never edited through pointers kept from before.
  if (!Fxv_TargetValid(v)) {
    FxView_ShowNoContext(TRUE);
    return E_UNEXPECTED;
  }
  if (index < 0 || index >= v->stripCount) return E_INVALIDARG;
  const tKVFXVIEWTARGET target = Fxv_EditTarget(v);
  LONG select = v->current;
  HRESULT hr = E_INVALIDARG;
  Fxv_CommitChainEdit(v);
  switch (command) {
    case KVFXVIEW_CMD_BYPASS: {
      BOOL bypassed = FALSE;
      hr = FxEdit_IsBypassed(target, index, &bypassed);
      if (hr == S_OK) hr = FxEdit_SetBypass(target, index, !bypassed, &v->faulted);
      break;
    }
    case KVFXVIEW_CMD_MOVELEFT:
    case KVFXVIEW_CMD_MOVERIGHT: {
      const LONG distance = command == KVFXVIEW_CMD_MOVELEFT ? -1 : 1;
      hr = FxEdit_Move(target, index, distance, &v->faulted);
      if (hr == S_OK) select = index + distance;
      break;
    }
    case KVFXVIEW_CMD_REMOVE:
      if (!FxView_ConfirmAutomationLoss(Fxv_AutoView(v), index)) {
        hr = S_FALSE;
        break;
      }
      hr = FxEdit_Remove(target, index, &v->faulted);
      if (hr == S_OK) select = index > 0 ? index - 1 : 0;
      break;
    default: break;
  }
  if (hr == S_OK && v->target.target) v->target.target->BumpChangeCount();
  v->stripCount = Fxv_ReadChain(v->target, v->strip, &v->faulted);
  if (v->stripCount <= 0) {
    if (target.project) Project_SetDirty(target.project, target.kind == KVFXVIEW_KIND_TRACK ? KVDIRTY_TRACKPROPS : 0x2000u);
    FxView_ShowNoContext(TRUE);
    return hr;
  }
  v->current = std::clamp<LONG>(select, 0, v->stripCount - 1);
  if (command == KVFXVIEW_CMD_MOVELEFT || command == KVFXVIEW_CMD_MOVERIGHT) Fxv_SetRemembered(v->target.kind, v->current);
  Fxv_BeginChainEdit(v);
  Fxv_Invalidate();
  return hr;
}

BOOL FxView_StripBypassed(LONG index) {
  return g_fxv && index >= 0 && index < g_fxv->stripCount ? g_fxv->strip[index].bypassed : FALSE;
}

HRESULT FxView_EditChain() {
  FxvView* v = g_fxv;
  if (!v || v->closing || !Fxv_HasTarget(v)) return E_UNEXPECTED;
  if (v->faulted) return E_FAIL;
  if (!Fxv_TargetValid(v)) {
    FxView_ShowNoContext(TRUE);
    return E_UNEXPECTED;
  }
  const tKVFXVIEWTARGET target = Fxv_EditTarget(v);
  LONG selected = std::max<LONG>(v->current, 0);
  const HRESULT hr = Fxv_RunChooser(v->target, &selected, &v->faulted);
  if (g_fxv != v) return hr;
  if (hr == S_OK && v->target.target) v->target.target->BumpChangeCount();
  v->stripCount = Fxv_ReadChain(v->target, v->strip, &v->faulted);
  if (v->stripCount <= 0) {
    if (target.project)
      Project_SetDirty(target.project, target.kind == KVFXVIEW_KIND_TRACK ? KVDIRTY_TRACKPROPS : 0x2000u);
    FxView_ShowNoContext(TRUE);
    return hr;
  }
  v->current = std::clamp<LONG>(selected, 0, v->stripCount - 1);
  Fxv_BeginChainEdit(v);
  Fxv_Invalidate();
  return hr;
}

LONG FxView_PageCount() {
  const HWND site = g_fxv ? g_fxv->pages.site : nullptr;
  return site && (GetWindowLongW(site, GWL_STYLE) & WS_VISIBLE) ? g_fxv->pages.count : 0;
}

LONG FxView_CurrentPage() { return g_fxv ? g_fxv->pages.current : -1; }
