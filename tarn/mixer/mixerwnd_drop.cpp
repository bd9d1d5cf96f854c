// Plug-ins and packages dragged from the plug-in manager onto the mixer:
// where the drag points (the header or the space past the strips make a new
// assignable FX bus, a strip takes them into its bus's chain), and the
// plug-ins' handlers. What could not go in is reported together afterwards.
#include <algorithm>
#include <limits>

#include "mixer/fxenvelopes.h"
#include "mixer/fxview.h"
#include "mixer/mixerwnd.h"
#include "mixer/mixerwnd_drop_internal.h"
#include "platform/com/unknown.h"
#include "playback/busmodel.h"
#include "playback/enginehost.h"
#include "prefs/prefids.h"
#include "project/buses.h"
#include "project/fxsources.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "project/undo/undo.h"
#include "project/undo/undotypes.h"
#include "shell/appstate.h"
#include "shell/dock/dock.h"
#include "shell/strings.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/engine/busflat.h"
#include "tarnk/engine/enginetypes.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/fxhost/fxapi.h"

namespace {

constexpr DWORD kMdPlugInKinds = 0x80u;

// Room left in a chain: its limit less what it holds; a chain without a
// limit takes any number.
LONG Md_Room(IKVGraphBuilder* graph) {
  LONG maximum = -1, count = 0;
  graph->GetProperty(KVGRAPH_PROP_MAXIMUM, &maximum);
  graph->GetProperty(KVGRAPH_PROP_COUNT, &count);
  return maximum < 0 ? std::numeric_limits<LONG>::max() : std::max<LONG>(maximum - count, 0);
}

LONG Md_PlugInCount(const tKVPLUGINDRAGLIST* list) {
  LONG n = 0;
  for (LONG i = 0; i < list->count; ++i)
    if (!(list->items[i].flags & (KVPLUGINDRAGF_NODROP | KVPLUGINDRAGF_FOLDER))) ++n;
  return n;
}

struct MdResult {
  LONG added = 0;
  bool failed = false;
  HRESULT last = S_OK;
};

// Appends the list's plug-ins to a chain with `room`; each failure adds its
// detail line. `fxBus` picks the FX send's texts.
MdResult Md_Insert(IKVGraphBuilder* graph, const tKVPLUGINDRAGLIST* list, LONG room, bool fxBus, bool suspend) {
  MdResult r;
  LONG count = 0;
  graph->GetProperty(KVGRAPH_PROP_COUNT, &count);
  bool suspended = false;
  for (LONG i = 0; i < list->count; ++i) {
    const tKVPLUGINDRAG& item = list->items[i];
    if (item.flags & (KVPLUGINDRAGF_NODROP | KVPLUGINDRAGF_FOLDER)) continue;
    HRESULT hr;
    UINT text;
    LPCWSTR fallback;
    if (r.added >= room) {
      hr = KVERR_NOPLUGINROOM;
      text = 1206;
      fallback = u"Plug-in: '%s' failed to load because the FX send can take no more plug-ins.";
    } else {
      if (suspend && !suspended) {
        Engine_SuspendAll();
        suspended = true;
      }
      WCHAR name[256];
      KvStrCopyN(name, item.name, 256);
      PlatComPtr<IKvFilterWrapper> wrapper;
      hr = graph->InsertPlugIn(item.clsid, name, wrapper.put(), count + r.added, nullptr);
      wrapper = nullptr;
      if (SUCCEEDED(hr)) {
        ++r.added;
        continue;
      }
      const bool unregistered = hr == REGDB_E_CLASSNOTREG;
      text = unregistered ? (fxBus ? 1196 : 1187) : 1188;
      fallback = unregistered ? u"Plug-in: '%s' failed to load. Make sure this plug-in is installed properly."
                              : u"Plug-in: '%s' failed to load.";
    }
    r.failed = true;
    r.last = hr;
    KvErrorHandler_DetailsAddString(hr, App_StringOr(text, fallback), item.name);
  }
  if (suspended) Engine_ResumeAll(0);
  return r;
}

void Md_Report(const MdResult& r, UINT someText, LPCWSTR someFallback, UINT noneText, LPCWSTR noneFallback) {
  if (!r.failed) {
    KvErrorHandler_DetailsInit();
    return;
  }
  if (r.added > 0)
    KvErrorHandler_DetailsAddString(r.last, App_StringOr(someText, someFallback), r.added);
  else
    KvErrorHandler_DetailsAddString(r.last, App_StringOr(noneText, noneFallback));
  KvErrorHandler_MsgBox(nullptr, MB_ICONEXCLAMATION, 2, r.last, nullptr, FALSE);
}

// A new FX bus whose chain holds the dropped plug-ins (at most 32).
LRESULT Md_NewFxBus(MwView* v, const tKVPLUGINDRAGLIST* list, int mode) {
  if (mode == KVDOCK_DRAG_OVER) return Md_CanAddFxBus(v->project) ? kMdCopy : kMdNo;
  // 2 asks whether a drop would be taken.
  if (mode == KVDOCK_DRAG_ACCEPT || mode == KVDOCK_DROP_MOVE) return 1;
  if (mode != KVDOCK_DROP_COPY) return 0;
  if (!Md_CanAddFxBus(v->project)) return 0;
  HCURSOR old = SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(kMdWaitCursor)));
  PlatComPtr<IKVGraphBuilder> graph;
  LRESULT done = 0;
  if (SUCCEEDED(Md_NewChain(graph.put()))) {
    KvErrorHandler_DetailsInit();
    const MdResult r = Md_Insert(graph.get(), list, kMdFxBusMaximum, true, false);
    Md_Report(r, 1190, u"$d plug-in(s) were successfully added to the chain.", 1189,
              u"No plug-ins succeeded in loading. No Assignable FX send was created.");
    if (r.added > 0 && Md_AddFxBus(v->project, graph.get())) done = 1;
  }
  graph = nullptr;
  SetCursor(old);
  return done;
}

// The dropped plug-ins appended to a bus's chain, as one step.
LRESULT Md_OntoBus(MwView* v, MwStrip& s, DWORD busType, const tKVPLUGINDRAGLIST* list, int mode) {
  auto graph = PlatComPtr<IKVGraphBuilder>::Adopt(Bus_GetFxGraph(s.bus));
  if (mode == KVDOCK_DRAG_OVER) return graph && Md_Room(graph.get()) >= Md_PlugInCount(list) ? kMdCopy : kMdNo;
  if (mode == KVDOCK_DRAG_ACCEPT || mode == KVDOCK_DROP_MOVE) return 1;
  if (!graph || mode != KVDOCK_DROP_COPY) return 0;
  const DWORD number = static_cast<DWORD>(Bus_GetIndex(s.bus));
  const bool fxBus = busType == KVBUS_FX;
  HCURSOR old = SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(kMdWaitCursor)));
  MdResult r;
  if (SUCCEEDED(Undo_Begin(v->project, Undo_TypeForBusKind(busType, number, kMdBusChainBase), nullptr))) {
    Undo_RecordMixer(v->project, busType, number, kUndoKindBusReroute);
    KvErrorHandler_DetailsInit();
    r = Md_Insert(graph.get(), list, Md_Room(graph.get()), fxBus, true);
    if (r.added > 0 || r.failed) Undo_MarkChanged(v->project);
    Undo_End(v->project, 0);
  }
  graph = nullptr;
  Md_Report(r, 1193, u"$d plug-in(s) were successfully added to the chain.", 1192,
            u"No plug-ins succeeded in loading. No plug-ins were added to the chain.");
  SetCursor(old);
  if (r.added <= 0) return 0;
  if (!fxBus) FxChain_OpenForBus(s.bus, 0, 0);
  Project_SetDirty(v->project, kMdDirtyBusFx);
  return 1;
}

// What the point is over: the header or the space past the strips take a
// new FX bus, a main, audio, soft-synth or FX bus strip its own chain; any
// other strip (the preview bus) takes nothing.
struct MdTarget {
  bool newBus = false;
  MwStrip* strip = nullptr;
  DWORD busType = 0;
};

MdTarget Md_TargetAt(MwView* v, HWND window, POINT screen) {
  MdTarget t;
  POINT p = screen;
  ScreenToClient(window, &p);
  if (PtInRect(&v->header.rect, p)) {
    t.newBus = true;
    return t;
  }
  Mw_LayoutStrips(v);
  const LONG index = Mw_StripAt(v, p.x);
  if (index < 0) {
    t.newBus = true;
    return t;
  }
  MwStrip& s = v->strips[index];
  tKVMIXERSTRIP* strip = s.Strip();
  const DWORD type = strip ? static_cast<DWORD>(strip->busType) : 0;
  if (type == KVBUS_MAIN || type == KVBUS_AUDIO || type == KVBUS_SYNTH || type == KVBUS_FX) {
    t.strip = &s;
    t.busType = type;
  }
  return t;
}

// The view a drag over the mixer goes to, or null when nothing can take it.
MwView* Md_View(int mode, bool carried) {
  MwView* v = Mw_View();
  if (mode == KVDOCK_DRAG_LEAVE || !carried || !v || !Mw_Window() || !v->project) return nullptr;
  return v;
}

}  // namespace

LRESULT Md_Refuse(int mode) { return mode == KVDOCK_DRAG_OVER ? kMdNo : (mode == KVDOCK_DROP_MOVE ? 1 : 0); }

bool Md_CanAddFxBus(tKVPROJECT* project) {
  return project && Project_GetFxBusCount(project) < static_cast<DWORD>(kMdFxBusMaximum);
}

HRESULT Md_NewChain(IKVGraphBuilder** out) {
  *out = nullptr;
  PlatComPtr<IKVGraphBuilder> graph;
  if (FAILED(Mixer_CreateGraph(graph.put())) || !graph) return E_FAIL;
  graph->SetSkipBypassed(ProjPrefs_GetDword(kPrefKeepBypassedFxRunning) ? FALSE : TRUE);
  const LONG maximum = kMdFxBusMaximum;
  graph->SetProperty(KVGRAPH_PROP_MAXIMUM, &maximum);
  *out = graph.Detach();
  return S_OK;
}

bool Md_AddFxBus(tKVPROJECT* project, IKVGraphBuilder* graph) {
  // With its own undo step: a drop is undone as one.
  if (ProjectAddBus(project, KVBUS_FX, graph, nullptr, TRUE) != S_OK) return false;
  Project_SetDirty(project, kMdDirtyBusFx);
  return true;
}

LRESULT MixerWnd_DragDrop(const tKVPLUGINDRAGLIST* list, POINT screen, int mode) {
  MwView* v = Md_View(mode, list && list->count > 0 && list->items);
  if (!v) return mode == KVDOCK_DRAG_OVER ? kMdNo : 0;
  DWORD kinds = 0;
  for (LONG i = 0; i < list->count; ++i)
    if (list->items[i].kind >= 1 && list->items[i].kind <= 32) kinds |= 1u << (list->items[i].kind - 1);
  // Only plug-ins land here; the first item may refuse the whole drag.
  if (!(kinds & kMdPlugInKinds) || (list->items[0].flags & KVPLUGINDRAGF_NODROP)) return Md_Refuse(mode);
  const MdTarget t = Md_TargetAt(v, Mw_Window(), screen);
  if (t.newBus) return Md_NewFxBus(v, list, mode);
  if (t.strip) return Md_OntoBus(v, *t.strip, t.busType, list, mode);
  return Md_Refuse(mode);
}

LRESULT MixerWnd_DropPackage(const tKVGRAPHUSERRECORD* package, POINT screen, int mode) {
  MwView* v = Md_View(mode, package != nullptr);
  if (!v) return mode == KVDOCK_DRAG_OVER ? kMdNo : 0;
  const MdTarget t = Md_TargetAt(v, Mw_Window(), screen);
  if (t.newBus) return Md_PackageNewFxBus(v, *package, mode);
  if (t.strip) return Md_PackageOntoBus(v, *t.strip, t.busType, *package, mode);
  return Md_Refuse(mode);
}
