// The plug-in chooser's "&Save As...": the chain kept as a package in the
// package store and shown under "Packaged Chains".
#include <algorithm>

#include "mixer/pluginchooser.h"
#include "mixer/trackfxpackage.h"
#include "platform/com/unknown.h"
#include "platform/modules/module.h"
#include "platform/msgbox.h"
#include "platform/window/dialog.h"
#include "platform/window/edit.h"
#include "playback/enginehost.h"
#include "shell/strings.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/core/ui/wndcenter.h"
#include "tarnk/fxhost/fxpackages.h"

namespace {

constexpr int kPcsNameDialog = 776;
constexpr int kPcsNameEdit = 1076;
constexpr UINT kPcsNewPackage = 1133;
constexpr UINT kPcsReplaceQuestion = 1134;
constexpr DWORD kPcsNewPackageType = 4;
constexpr DWORD kPcsReplacedPackageType = 0;

struct PcsName {
  LPWSTR name;
  LONG n;
};

// The dialog's OK is enabled only while a name is typed.
INT_PTR CALLBACK Pcs_NameProc(HWND dialog, UINT msg, WPARAM w, LPARAM l) {
  auto* ask = reinterpret_cast<PcsName*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dialog, DWLP_USER, l);
      ask = reinterpret_cast<PcsName*>(l);
      SendDlgItemMessageW(dialog, kPcsNameEdit, EM_LIMITTEXT, static_cast<WPARAM>(ask->n - 1), 0);
      SetDlgItemTextW(dialog, kPcsNameEdit, ask->name);
      SendDlgItemMessageW(dialog, kPcsNameEdit, EM_SETSEL, 0, -1);
      EnableWindow(GetDlgItem(dialog, IDOK), ask->name[0] != 0);
      if (HWND owner = GetWindow(dialog, GW_OWNER)) KvWndCenter(dialog, owner, nullptr, KVWNDCENTER_CENTER);
      SetFocus(GetDlgItem(dialog, kPcsNameEdit));
      return FALSE;
    }
    case WM_COMMAND:
      if (!ask) return FALSE;
      if (LOWORD(w) == kPcsNameEdit && HIWORD(w) == EN_CHANGE) {
        EnableWindow(GetDlgItem(dialog, IDOK), GetWindowTextLengthW(GetDlgItem(dialog, kPcsNameEdit)) > 0);
        return TRUE;
      }
      if (LOWORD(w) == IDOK) {
        GetDlgItemTextW(dialog, kPcsNameEdit, ask->name, ask->n);
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(w) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default: return FALSE;
  }
}

// The graph whose chain the package keeps: a bus's own, or for a track
// chain a graph made from a copy of the chain.
HRESULT Pcs_Graph(tKVPLUGINCHOOSER* c, IKVGraphBuilder** out) {
  *out = nullptr;
  if (c->params && c->params->graph) {
    c->params->graph->AddRef();
    *out = c->params->graph;
    return S_OK;
  }
  PlatComPtr<IKVGraphBuilder> graph;
  if (FAILED(PlugInChain_NewGraph(graph.put())))
    return E_FAIL;
  tKVPLUGINCHAIN copy;
  KV_RETURN_IF_FAILED(PlugInChain_Copy(c->chain, &copy));
  const HRESULT hr = PlugInChain_Apply(&copy, graph.get(), nullptr);
  PlugInChain_Clear(&copy);
  KV_RETURN_IF_FAILED(hr);
  *out = graph.Detach();
  return S_OK;
}

// Saves the graph's chain under the record; the engine is held while a
// live graph is read.
HRESULT Pcs_Save(IKVGraphBuilder* graph, bool live, tKVFXPACKAGE* record) {
  PlatComPtr<IPersistStreamInit> persist;
  KV_RETURN_IF_FAILED(graph->QueryInterface(IID_IPersistStreamInit, persist.putVoid()));
  if (live) Engine_SuspendAll();
  record->value2 = FxPackage_TrackUseFlags(graph);
  const HRESULT hr = FXPackage_SavePackage(persist.get(), record);
  if (live) Engine_ResumeAll(0);
  // S_FALSE: the store could not be written.
  return hr == S_OK ? S_OK : (FAILED(hr) ? hr : E_FAIL);
}

}  // namespace

BOOL PlugInChooser_AskPackageName(HWND owner, LPWSTR name, LONG n) {
  if (!name || n <= 1) return FALSE;
  PcsName ask{name, n};
  return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kPcsNameDialog), owner, Pcs_NameProc,
                         reinterpret_cast<LPARAM>(&ask)) == IDOK
             ? TRUE
             : FALSE;
}

tKVPLUGINTREENODE* PlugInChooser_SaveFolder(tKVPLUGINTREENODE* tree, tKVPLUGINTREENODE* current) {
  tKVPLUGINTREENODE* packages = PlugInTree_Folder(tree, KVPTF_PACKAGES);
  if (packages && current && (current->flags & KVPTN_FOLDER) && PlugInTree_Contains(packages, current)) return current;
  return packages;
}

HRESULT PlugInChooser_SavePackage(tKVPLUGINCHOOSER* c, tKVPLUGINTREEVIEW* view, tKVPLUGINTREENODE* folder,
                                  LPCWSTR initial, KVCHOOSERNAMEASK ask, HWND owner, tKVPLUGINTREENODE** added) {
  if (added) *added = nullptr;
  if (!c || !view || !folder || !ask) return E_INVALIDARG;
  PlatComPtr<IKVGraphBuilder> graph;
  KV_RETURN_IF_FAILED(Pcs_Graph(c, graph.put()));
  const bool live = c->params && c->params->graph;

  tKVFXPACKAGE record{};
  KvStrCopyN(record.name, initial && *initial ? initial : App_StringOr(kPcsNewPackage, u"New Package"),
             KVGRAPH_USER_NAME_CHARS);
  tKVPLUGINTREENODE* existing = nullptr;
  for (;;) {
    if (!ask(owner, record.name, KVGRAPH_USER_NAME_CHARS)) return E_ABORT;
    record.name[KVGRAPH_USER_NAME_CHARS - 1] = 0;
    if (!record.name[0]) continue;
    existing = PlugInTree_ChildNamed(folder, record.name);
    if (!existing) break;
    // A folder or plug-in of that name is not a package to save over: the
    // name is asked again.
    if (!PlugInChooser_IsPackage(existing)) continue;
    // The name is an argument of the question, never its format.
    if (KvMsgBox(owner, MB_OKCANCEL | MB_ICONEXCLAMATION,
                 App_StringOr(kPcsReplaceQuestion,
                              u"The package '%s' already exists in the packages folder. Do you want to replace it?"),
                 record.name) == IDOK)
      break;
  }

  if (existing) {
    record.guid = existing->clsid;
    record.value1 = kPcsReplacedPackageType;
    return Pcs_Save(graph.get(), live, &record);
  }
  record.guid = GUID_NULL;  // the store gives the new package its id
  record.value1 = kPcsNewPackageType;
  KV_RETURN_IF_FAILED(Pcs_Save(graph.get(), live, &record));
  tKVPLUGINTREENODE* node =
      PlugInTree_AddNode(folder, PlugInTree_NodeData(record.guid, record.name, KVPTN_PACKAGE, nullptr), TRUE);
  if (!node) return E_OUTOFMEMORY;
  view->treeChanged = TRUE;
  view->refreshPosted = TRUE;
  if (added) *added = node;
  return S_OK;
}
