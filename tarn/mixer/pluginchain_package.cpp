// A stored effect package read into a chain: the graph it loads into is its
// own, because a graph takes one load only and a failed load must leave the
// chain it was meant for untouched.
#include "mixer/pluginchain.h"

#include "platform/com/unknown.h"
#include "platform/lasterror.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/fxhost/fxpackages.h"

namespace {

constexpr UINT kPcpQuestionStyle = 315;
constexpr DWORD_PTR kPcpQuestionSentence = 3;

// Loads the package into a fresh graph and reads its chain out of it.
HRESULT Pcp_LoadInto(const tKVFXPACKAGE& package, BOOL strict, tKVPLUGINCHAIN* loaded) {
  PlatComPtr<IKVGraphBuilder> graph;
  if (FAILED(PlugInChain_NewGraph(graph.put()))) return E_FAIL;
  PlatComPtr<IPersistStreamInit> persist;
  KV_RETURN_IF_FAILED(graph->QueryInterface(IID_IPersistStreamInit, persist.putVoid()));
  KV_RETURN_IF_FAILED(FXPackage_LoadPackage(persist.get(), &package, strict, strict));
  tKVGRAPHSNAPSHOT* snapshot = nullptr;
  KV_RETURN_IF_FAILED(graph->CreateSnapshot(&snapshot));
  if (!snapshot) return E_FAIL;
  const HRESULT taken = PlugInChain_TakeOver(snapshot, loaded);
  delete snapshot;
  return taken;
}

}  // namespace

HRESULT PlugInChain_LoadPackage(const tKVGRAPHUSERRECORD& package, HWND owner, tKVPLUGINCHAIN* loaded, int* answer) {
  if (answer) *answer = 0;
  if (!loaded) return E_POINTER;
  // A package gone from the store would read as an empty chain.
  tKVFXPACKAGE stored{};
  if (FXPackage_GetPackageInfo(package.guid, &stored) != S_OK) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  KvErrorHandler_DetailsInit();
  HRESULT hr = Pcp_LoadInto(package, TRUE, loaded);
  if (SUCCEEDED(hr)) return hr;
  PlugInChain_Clear(loaded);
  // The package's name is an argument of the question, never its format.
  const int said =
      KvErrorHandler_MsgBox(owner, kPcpQuestionStyle, kPcpQuestionSentence, KVERR_CHAINPARTLYLOADED, package.name, FALSE);
  if (answer) *answer = said;
  if (said != IDYES) return hr;
  hr = Pcp_LoadInto(package, FALSE, loaded);
  if (FAILED(hr)) PlugInChain_Clear(loaded);
  return hr;
}
