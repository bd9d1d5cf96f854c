// An effect package made a track's effect chain.
#include "mixer/trackfxpackage.h"

#include <vector>

#include "mixer/fxenvelopes.h"
#include "mixer/pluginchain.h"
#include "platform/com/unknown.h"
#include "playback/enginehost.h"
#include "project/project.h"
#include "project/undo/undo.h"
#include "project/undo/undotypes.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/fxhost/fxapi.h"
#include "tracks/track.h"
#include "tracks/trackfx.h"
#include "tracks/trackfx_guard.h"

namespace {

// Turns a saved effect package into a track's chain by way of a graph of its own.
// Track_ApplyFxPackage wraps the change in an undo step, Track_LoadFxPackage fills the graph and
// judges its plug-ins, and Track_TakeFxFromGraph moves them over one by one. The track is not
// touched until the graph has been judged, so a checked load that fails leaves the old chain
// alone; a second, unchecked load then takes what did arrive. The same interface test decides the
// flag for packages saved from a graph.
constexpr DWORD kTfpDirtyFx = 0x1000000;
constexpr UINT kTfpQuestionStyle = 315;
constexpr DWORD_PTR kTfpQuestionSentence = 3;
constexpr int kTfpNameChars = 260;

// The graph's plug-ins in order, each held once; `listed` (may be null)
// says whether the graph could list them at all.
std::vector<PlatComPtr<IKvFilterWrapper>> Tfp_Nodes(IKVGraphBuilder* graph, bool* listed = nullptr) {
  std::vector<PlatComPtr<IKvFilterWrapper>> nodes;
  PlatComPtr<IKvEnumPlugIns> plugIns;
  if (FAILED(graph->EnumPlugIns(plugIns.put())) || !plugIns) return nodes;
  if (listed) *listed = true;
  IKvFilterWrapper* node = nullptr;
  ULONG fetched = 0;
  // Next hands over a reference, which Adopt keeps without adding another. The list is complete
  // before it is returned, so callers can take plug-ins out of the graph while they walk it.
  while (plugIns->Next(1, &node, &fetched) == S_OK && fetched == 1)
    nodes.push_back(PlatComPtr<IKvFilterWrapper>::Adopt(node));
  return nodes;
}

bool Tfp_IsTrackPlugIn(IKvFilterWrapper* node) {
  PlatComPtr<IUnknown> direct;
  return SUCCEEDED(node->QueryFilterInterface(IID_IKvTrackPlugIn, direct.putVoid())) && direct;
}

}  // namespace

BOOL FxPackage_UsableOnTracks(const tKVFXPACKAGE* package) {
  return package && (package->value2 & KVFXPACKAGE_TRACKUSE) ? TRUE : FALSE;
}

DWORD FxPackage_TrackUseFlags(IKVGraphBuilder* graph) {
  bool listed = false;
  if (!graph) return 0;
  // One plug-in without the interface settles the answer as 0; a graph that lists no plug-ins at
  // all passes and gets the flag.
  for (const PlatComPtr<IKvFilterWrapper>& node : Tfp_Nodes(graph, &listed))
    if (!Tfp_IsTrackPlugIn(node.get())) return 0;
  return listed ? KVFXPACKAGE_TRACKUSE : 0;
}

HRESULT Track_TakeFxFromGraph(IKVGraphBuilder* graph, tKVTRACK* track, BOOL anyFilter) {
  if (!graph || !track) return E_POINTER;
  tKVPROJECT* project = track->project;
  std::vector<PlatComPtr<IKvFilterWrapper>> nodes = Tfp_Nodes(graph);
  Track_RemoveFxEnvelopes(track);
  // Goes from last to first so that a removal does not shift the ones still to go: with three
  // effects the indexes are 2, 1, 0.
  for (LONG i = Track_GetFxCount(track) - 1; i >= 0; --i) Track_RemoveFx(project, track, i);
  HRESULT hr = S_OK;
  for (PlatComPtr<IKvFilterWrapper>& node : nodes) {
    CLSID clsid{};
    node->GetClassID(&clsid);
    PlatComPtr<IBaseFilter> filter;
    node->QueryFilterInterface(IID_IBaseFilter, filter.putVoid());
    const BOOL bypassed = node->IsBypassed() == S_OK;
    const bool trackPlugIn = Tfp_IsTrackPlugIn(node.get());
    // All that is needed from the wrapper has been read by now; the reference in `filter` keeps
    // the effect alive after the graph and the wrapper let go.
    graph->RemovePlugIn(node.get());
    node = nullptr;
    // A node that gave no filter keeps E_FAIL and so turns the result into S_FALSE. A filter left
    // out by the `continue` does not: one track plug-in inserted and one other filter skipped
    // still give S_OK.
    HRESULT in = E_FAIL;
    if (filter && anyFilter) in = Track_InsertFx(project, track, filter.get(), clsid, bypassed);
    else if (filter && trackPlugIn) in = Track_InsertFxEx(project, track, filter.get(), clsid, bypassed);
    else if (filter) continue;  // left out: only track plug-ins were asked for
    if (in != S_OK) hr = S_FALSE;
  }
  return hr;
}

HRESULT Track_LoadFxPackage(tKVTRACK* track, const tKVFXPACKAGE* package, BOOL check, BOOL report) {
  if (!track || !package) return E_POINTER;
  PlatComPtr<IKVGraphBuilder> graph;
  if (FAILED(PlugInChain_NewGraph(graph.put())))
    return E_FAIL;
  PlatComPtr<IPersistStreamInit> persist;
  KV_RETURN_IF_FAILED(graph->QueryInterface(IID_IPersistStreamInit, persist.putVoid()));
  tKVFXPACKAGE key{};
  key.guid = package->guid;
  key.value1 = package->value1;
  key.value2 = package->value2;
  KvPrintF(key.name, KVGRAPH_USER_NAME_CHARS, u"%s", package->name);
  // A failure is not returned at once, because an unchecked load still uses whatever reached the
  // graph.
  HRESULT hr = FXPackage_LoadPackage(persist.get(), &key, check, report);
  std::vector<PlatComPtr<IKvFilterWrapper>> nodes = Tfp_Nodes(graph.get());
  const bool anyFx = TrackFx_AllowAnyFx() != FALSE;
  if (report && !anyFx) {
    for (const PlatComPtr<IKvFilterWrapper>& node : nodes) {
      if (Tfp_IsTrackPlugIn(node.get())) continue;
      WCHAR name[kTfpNameChars] = {};
      if (FAILED(node->GetFilterName(name))) name[0] = 0;
      // The plug-in's name is an argument of the line, never its format.
      KvErrorHandler_DetailsAddString(
          KVERR_PLUGINSNOTONTRACK,
          u"Plug-in: '%s' failed to load because it does not support the Halvern track plug-in interface.", name);
      hr = KVERR_PLUGINSNOTONTRACK;
    }
  }
  nodes.clear();
  // With `check` set, a failure ends here and the track keeps its chain. With `check` 0 the
  // plug-ins are taken anyway, and a failed load stays the result, since only S_OK gives way to
  // what the taking returns.
  if (SUCCEEDED(hr) || !check) {
    const HRESULT taken = Track_TakeFxFromGraph(graph.get(), track, anyFx ? TRUE : FALSE);
    if (hr == S_OK) hr = taken;
  }
  return hr;
}

HRESULT Track_ApplyFxPackage(tKVPROJECT* project, tKVTRACK* track, const tKVFXPACKAGE* package, HWND owner,
                             int* answer) {
  if (answer) *answer = 0;
  if (!project || !track || !package) return E_POINTER;
  KvErrorHandler_DetailsInit();
  Engine_SuspendAll();
  Undo_Begin(project, kUndoTypeTrackFxChainChange, nullptr);
  // Both records must come before the load, which removes the very envelopes and effects they
  // hold.
  Undo_RecordTrack(project, track, kUndoKindTrackEnvelopes, 0);
  Undo_RecordTrack(project, track, kUndoKindTrackEffects, 0);
  HRESULT hr = Track_LoadFxPackage(track, package, TRUE, TRUE);
  if (FAILED(hr) && owner) {
    const int said = KvErrorHandler_MsgBox(owner, kTfpQuestionStyle, kTfpQuestionSentence, KVERR_CHAINPARTLYLOADED,
                                           package->name, FALSE);
    if (answer) *answer = said;
    if (said == IDYES) hr = Track_LoadFxPackage(track, package, FALSE, FALSE);
  }
  // S_FALSE passes as success, so a chain that lacks a plug-in is still kept as a change.
  if (SUCCEEDED(hr)) {
    Undo_MarkChanged(project);
    Project_SetDirty(project, kTfpDirtyFx);
  }
  Undo_End(project, FAILED(hr) ? 1 : 0);
  Engine_ResumeAll(0);
  if (SUCCEEDED(hr) && owner && Track_GetFxCount(track) <= 0)
    KvMsgBox(owner, MB_ICONWARNING, u"%s", u"No plug-ins from the package succeeded in loading.");
  return hr;
}
