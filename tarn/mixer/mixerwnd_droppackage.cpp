// An effect package dragged from the plug-in manager onto the mixer: on the
// header or past the strips it makes a new assignable FX bus, on a strip it
// becomes that bus's chain. The package is read through a graph of its own
// first, so a package that does not load leaves every chain as it was.
#include "host/services.h"
#include "mixer/fxenvelopes.h"
#include "mixer/mixerwnd_drop_internal.h"
#include "mixer/pluginchain.h"
#include "mixer/pluginexplorer.h"
#include "platform/com/unknown.h"
#include "platform/window/input.h"
#include "playback/busmodel.h"
#include "playback/enginehost.h"
#include "project/buses.h"
#include "project/fxsources.h"
#include "project/project.h"
#include "project/undo/undo.h"
#include "project/undo/undotypes.h"
#include "shell/dock/dock.h"
#include "shell/strings.h"
#include "tarnk/core/text/messagebox.h"

namespace {

constexpr UINT kMdpNoFxBus = 1186;
constexpr UINT kMdpFxBusRemoved = 1194;
constexpr UINT kMdpNothingLoaded = 1032;

// Reads the package; when it does not load strictly the user is asked
// whether to load what does, or to delete it from the plug-in manager.
HRESULT Mdp_Load(const tKVGRAPHUSERRECORD& package, tKVPLUGINCHAIN* loaded) {
  int answer = 0;
  const HRESULT hr = PlugInChain_LoadPackage(package, Host_FrameWindow(), loaded, &answer);
  if (answer == KVID_DELETE) PlugInExplorer_DeletePackageByNode(package.guid);
  return hr;
}

// The loaded chain in place of the graph's, as much of it as the graph's
// limit takes; answers how many plug-ins the graph holds afterwards.
LONG Mdp_Apply(tKVPLUGINCHAIN* loaded, IKVGraphBuilder* graph) {
  LONG maximum = -1;
  graph->GetProperty(KVGRAPH_PROP_MAXIMUM, &maximum);
  while (maximum >= 0 && loaded->count > maximum) PlugInChain_Remove(loaded, loaded->count - 1);
  loaded->maximum = maximum;
  PlugInChain_Apply(loaded, graph, nullptr);
  return FxGraph_Count(graph);
}

void Mdp_Tell(UINT id, LPCWSTR fallback) {
  KvMsgBox(nullptr, MB_ICONEXCLAMATION, u"%s", App_StringOr(id, fallback));
}

bool Mdp_AcceptOnly(int mode) { return mode == KVDOCK_DRAG_ACCEPT || mode == KVDOCK_DROP_MOVE; }

}  // namespace

LRESULT Md_PackageNewFxBus(MwView* v, const tKVGRAPHUSERRECORD& package, int mode) {
  if (mode == KVDOCK_DRAG_OVER) return Md_CanAddFxBus(v->project) ? kMdCopy : kMdNo;
  if (Mdp_AcceptOnly(mode)) return 1;
  if (mode != KVDOCK_DROP_COPY || !Md_CanAddFxBus(v->project)) return 0;
  HCURSOR old = SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(kMdWaitCursor)));
  PlatComPtr<IKVGraphBuilder> graph;
  tKVPLUGINCHAIN loaded;
  LRESULT done = 0;
  if (SUCCEEDED(Md_NewChain(graph.put()))) {
    const bool any = SUCCEEDED(Mdp_Load(package, &loaded)) && loaded.count > 0 && Mdp_Apply(&loaded, graph.get()) > 0;
    if (!any)
      Mdp_Tell(kMdpNoFxBus, u"No plug-ins from the package succeeded in loading. No Assignable FX send was created.");
    else if (Md_AddFxBus(v->project, graph.get()))
      done = 1;
  }
  PlugInChain_Clear(&loaded);
  graph = nullptr;
  SetCursor(old);
  return done;
}

LRESULT Md_PackageOntoBus(MwView* v, MwStrip& s, DWORD busType, const tKVGRAPHUSERRECORD& package, int mode) {
  // The strip may go with its bus below: only the bus is kept.
  IKVMixerIn* bus = s.bus;
  auto graph = PlatComPtr<IKVGraphBuilder>::Adopt(Bus_GetFxGraph(bus));
  if (mode == KVDOCK_DRAG_OVER) return graph ? kMdReplace : kMdNo;
  if (Mdp_AcceptOnly(mode)) return 1;
  if (!graph || mode != KVDOCK_DROP_COPY) return 0;
  tKVPROJECT* project = v->project;
  const LONG number = Bus_GetIndex(bus);
  const bool fxBus = busType == KVBUS_FX;
  HCURSOR old = SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(kMdWaitCursor)));
  // Read before any step begins: the question it may ask leaves the history
  // and the engine alone.
  tKVPLUGINCHAIN chain;
  const bool loaded = SUCCEEDED(Mdp_Load(package, &chain));
  const bool empty = loaded && chain.count == 0;
  if (empty && fxBus) {
    // An FX send the package leaves with nothing goes, in a step of its
    // own that brings it back with the chain it had.
    Project_RemoveBus(project, number, KVBUS_FX, TRUE);
  } else if (loaded &&
             SUCCEEDED(Undo_Begin(project, Undo_TypeForBusKind(busType, static_cast<DWORD>(number), kMdBusChainBase),
                                  nullptr))) {
    Undo_RecordMixer(project, busType, static_cast<DWORD>(number), kUndoKindBusReroute);
    Engine_SuspendAll();
    Mdp_Apply(&chain, graph.get());
    Bus_RemoveFxEnvelopes(bus);
    Undo_MarkChanged(project);
    Engine_ResumeAll(0);
    Undo_End(project, 0);
  }
  PlugInChain_Clear(&chain);
  graph = nullptr;
  if (empty && fxBus)
    Mdp_Tell(kMdpFxBusRemoved,
             u"No plug-ins from the package succeeded in loading. The Assignable FX send has been removed.");
  else if (empty)
    Mdp_Tell(kMdpNothingLoaded, u"No plug-ins from the package succeeded in loading.");
  SetCursor(old);
  if (!loaded) return 0;
  if (!fxBus) FxChain_OpenForBus(bus, 0, 0);
  Project_SetDirty(project, kMdDirtyBusFx);
  return 1;
}
