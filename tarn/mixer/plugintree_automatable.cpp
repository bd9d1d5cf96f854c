// Keeps the plug-in tree's "Automatable" folder in step with what the
// plug-ins of a chain answer: a plug-in found automatable (or no longer) is
// flagged in "All", copied into or removed from "Automatable", and its copy
// in "VST" takes the new flags.
#include "mixer/pluginexplorer.h"
#include "mixer/plugintree.h"
#include "platform/com/unknown.h"
#include "platform/dshow/mediaparams.h"
#include "tarnk/fxhost/fxapi.h"

namespace {

bool Pta_Answers(IKvFilterWrapper* node, REFIID iid) {
  PlatComPtr<IUnknown> object;
  return SUCCEEDED(node->QueryFilterInterface(iid, object.putVoid())) && object;
}

// One plug-in's state put into the tree; true when its flag changed.
bool Pta_Sync(tKVPLUGINTREENODE* root, IKvFilterWrapper* plugIn) {
  const bool automatable = Pta_Answers(plugIn, IID_IMediaParamInfo) && Pta_Answers(plugIn, IID_IMediaParams);
  CLSID clsid{};
  if (FAILED(plugIn->GetClassID(&clsid))) return false;
  tKVPLUGINTREENODE* node = PlugInTree_FindByGuid(PlugInTree_Folder(root, KVPTF_ALL), clsid);
  if (!node || ((node->flags & KVPTN_AUTOMATABLE) != 0) == automatable) return false;
  if (automatable) node->flags |= KVPTN_AUTOMATABLE;
  else node->flags &= ~KVPTN_AUTOMATABLE;
  tKVPLUGINTREENODE* folder = PlugInTree_Folder(root, KVPTF_AUTOMATABLE);
  if (automatable) {
    tKVPLUGINTREENODE data = PlugInTree_NodeData(node->clsid, node->name, node->flags, node->listNode);
    if (folder && !PlugInTree_FindByGuid(folder, clsid)) PlugInTree_AddNode(folder, data, TRUE);
  } else if (tKVPLUGINTREENODE* copy = folder ? PlugInTree_FindByGuid(folder, clsid) : nullptr) {
    PlugInTree_RemoveNode(root, copy);
  }
  if (tKVPLUGINTREENODE* vst = PlugInTree_FindByGuid(PlugInTree_Folder(root, KVPTF_VST), clsid))
    vst->flags = node->flags;
  return true;
}

}  // namespace

HRESULT PlugInTree_SyncAutomatable(IKVGraphBuilder* graph) {
  if (!graph) return E_POINTER;
  // The open manager's own changes are read into the new tree.
  PlugInExplorer_SaveOpenTree();
  tKVPLUGINTREENODE* root = PlugInTree_Create(FALSE);
  if (!root) return E_OUTOFMEMORY;
  HRESULT hr = S_OK;
  bool changed = false;
  PlatComPtr<IKvEnumPlugIns> plugIns;
  hr = graph->EnumPlugIns(plugIns.put());
  if (SUCCEEDED(hr) && plugIns) {
    PlatComPtr<IKvFilterWrapper> node;
    ULONG fetched = 0;
    while (plugIns->Next(1, node.put(), &fetched) == S_OK && fetched == 1)
      changed = Pta_Sync(root, node.get()) || changed;
  }
  if (changed) {
    hr = PlugInTree_Save(root);
    PlugInExplorer_Refresh();
  }
  PlugInTree_Free(root);
  return hr;
}
