/*
 * Gives callers a handle on one plug-in, forwarding each request to the host object held by a
 * chain node. The node either belongs to a graph, which can take it away with LoseNode, or is made
 * by Attach for a plug-in standing alone. Calls that need the plug-in look up its host first and
 * fail with E_UNEXPECTED when there is none. S_FALSE mostly means that the host had no answer, so
 * callers should compare with S_OK rather than test for success.
 */
#include "tarnk/fxhost/wrapper.h"

#include <cstring>
#include <new>
#include <utility>

#include "tarnk/fxhost/graph.h"
#include "tarnk/fxhost/mediatype.h"
#include "tarnk/fxhost/proppages.h"

CKvFilterWrapper* CKvFilterWrapper::Create(tKVCHAINNODE* node) { return new (std::nothrow) CKvFilterWrapper(node); }

// Only a node made by Attach is deleted here; a graph's node stays with the graph.
CKvFilterWrapper::~CKvFilterWrapper() {
  if (ownsNode_ && node_) {
    if (node_->host) node_->host->ReleasePlugIn();
    delete node_;
  }
}

CKvFxHost* CKvFilterWrapper::Host() const { return node_ ? node_->host.get() : nullptr; }

// Works once per wrapper, and only on an empty one. node_ is set last, so after a failure the
// wrapper is still empty and Attach can be tried again.
HRESULT CKvFilterWrapper::Attach(IBaseFilter* filter) {
  if (node_) return E_UNEXPECTED;
  ownsNode_ = TRUE;
  auto host = PlatComPtr<CKvFxHost>::Adopt(CKvFxHost::Create(nullptr));
  if (!host) return E_OUTOFMEMORY;
  const HRESULT hr = host->AddFilter(filter, nullptr);
  if (FAILED(hr)) return hr;
  auto* node = new (std::nothrow) tKVCHAINNODE{};
  if (!node) {
    // AddFilter has already succeeded here, so the plug-in must be let go before the host is
    // dropped.
    host->ReleasePlugIn();
    return E_OUTOFMEMORY;
  }
  node->host = std::move(host);
  node->wrapper = this;
  node_ = node;
  return S_OK;
}

HRESULT CKvFilterWrapper::QueryFilterInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CKvFxHost* host = Host();
  if (!host || !host->PlugIn()) return E_UNEXPECTED;
  return host->PlugIn()->QueryInterface(iid, out);
}

HRESULT CKvFilterWrapper::GetClassID(CLSID* clsid) {
  if (!clsid) return E_INVALIDARG;
  if (!node_) return E_UNEXPECTED;
  *clsid = node_->clsid;
  return S_OK;
}

// The id decides what value must point to: a DWORD for the bypass state, a WAVEFORMATEX for the
// formats. Unknown ids and formats that are not available answer S_FALSE.
HRESULT CKvFilterWrapper::GetValue(DWORD id, void* value) {
  CKvFxHost* host = Host();
  if (!host) return E_UNEXPECTED;
  if (!value) return E_POINTER;
  if (id == KVWRAP_VALUE_BYPASS) {
    *static_cast<DWORD*>(value) = host->Proxy() && host->Proxy()->GetBypass() ? 1 : 0;
    return S_OK;
  }
  const CKvHostFilterBase* filter = nullptr;
  DWORD which = 0;
  // Four consecutive ids cover each side, the proxy for input and the sink for output.
  // KVWRAP_VALUE_INPUT_TYPE0 + 2 gives which = 2, the proxy's working format.
  if (id >= KVWRAP_VALUE_INPUT_TYPE0 && id < KVWRAP_VALUE_INPUT_TYPE0 + 4) {
    filter = host->Proxy();
    which = id - KVWRAP_VALUE_INPUT_TYPE0;
  } else if (id >= KVWRAP_VALUE_OUTPUT_TYPE0 && id < KVWRAP_VALUE_OUTPUT_TYPE0 + 4) {
    filter = host->Sink();
    which = id - KVWRAP_VALUE_OUTPUT_TYPE0;
  } else {
    return S_FALSE;
  }
  if (!filter) return S_FALSE;
  using Reader = BOOL (*)(const CKvHostFilterBase*, WAVEFORMATEX*);
  // The order must match the id offsets 0 to 3.
  static const Reader readers[4] = {KvHostFilter_GetOwnFormat, KvHostFilter_GetSecondFormat,
                                    KvHostFilter_GetWorkingFormat, KvHostFilter_GetTargetFormat};
  return readers[which](filter, static_cast<WAVEFORMATEX*>(value)) ? S_OK : S_FALSE;
}

// Bypass is the only value that can be written; the formats are read-only.
HRESULT CKvFilterWrapper::SetValue(DWORD id, const void* value) {
  CKvFxHost* host = Host();
  if (!host) return E_UNEXPECTED;
  if (id != KVWRAP_VALUE_BYPASS || !host->Proxy() || !value) return S_FALSE;
  host->Proxy()->SetBypass(*static_cast<const DWORD*>(value) ? TRUE : FALSE);
  return S_OK;
}

// The caller's buffer must hold MAX_FILTER_NAME characters, since the whole array is copied
// however short the name is.
HRESULT CKvFilterWrapper::GetFilterName(LPWSTR name) {
  if (!name) return E_POINTER;
  CKvFxHost* host = Host();
  if (!host || !host->PlugIn()) return E_UNEXPECTED;
  FILTER_INFO info{};
  const HRESULT hr = host->PlugIn()->QueryFilterInfo(&info);
  if (FAILED(hr)) {
    name[0] = 0;
    return hr;
  }
  // QueryFilterInfo returns the graph with a reference added, which would leak if it were not
  // adopted and released here.
  const auto graph = PlatComPtr<IFilterGraph>::Adopt(info.pGraph);  // only the name is wanted
  info.achName[MAX_FILTER_NAME - 1] = 0;
  std::memcpy(name, info.achName, sizeof(info.achName));
  return S_OK;
}

// Answers S_OK even when the host fails, so the caller has to check the sign of *result: a count
// if not negative, otherwise the error code.
HRESULT CKvFilterWrapper::GetPropertyPages(tKVPROPPAGE** pages, LONG* result) {
  if (!pages || !result) return E_POINTER;
  *pages = nullptr;
  *result = 0;
  CKvFxHost* host = Host();
  if (!host) return E_UNEXPECTED;
  // The pages and how many were described, or the host's failure.
  LONG count = 0;
  const HRESULT hr = host->PropertyPages(pages, &count);
  *result = SUCCEEDED(hr) ? count : hr;
  return S_OK;
}

// The host is checked first, so a page whose node was removed is not shown and the answer is
// FALSE.
BOOL CKvFilterWrapper::ShowPage(HWND parent, tKVPROPPAGE* page, POINT position) {
  return Host() && KvFx_ShowPropertyPage(page, parent, position);
}

// A negative count is still stored, but is reported as S_FALSE.
HRESULT CKvFilterWrapper::GetPresetCount(LONG* count) {
  CKvFxHost* host = Host();
  if (!host) return E_UNEXPECTED;
  if (!count) return E_POINTER;
  *count = host->PresetCount();
  return *count < 0 ? S_FALSE : S_OK;
}

HRESULT CKvFilterWrapper::GetPresetName(LONG index, LPWSTR name, LONG length) {
  CKvFxHost* host = Host();
  if (!host) return E_UNEXPECTED;
  return host->PresetName(index, name, length) ? S_OK : S_FALSE;
}

HRESULT CKvFilterWrapper::SelectPreset(LONG index) {
  CKvFxHost* host = Host();
  if (!host) return E_UNEXPECTED;
  return host->SelectPreset(index) ? S_OK : S_FALSE;
}

HRESULT CKvFilterWrapper::GetCurrentPreset(LONG* index) {
  CKvFxHost* host = Host();
  if (!host) return E_UNEXPECTED;
  if (!index) return E_POINTER;
  *index = host->CurrentPreset();
  return *index < 0 ? S_FALSE : S_OK;
}

// Unlike SelectPreset, this returns the host's own HRESULT unchanged.
HRESULT CKvFilterWrapper::SavePreset(LPCWSTR name) {
  CKvFxHost* host = Host();
  return host ? host->SavePreset(name) : E_UNEXPECTED;
}

HRESULT CKvFilterWrapper::DeletePreset(LPCWSTR name) {
  CKvFxHost* host = Host();
  return host ? host->DeletePreset(name) : E_UNEXPECTED;
}

HRESULT CKvFilterWrapper::SetBypass(BOOL bypass) {
  CKvFxHost* host = Host();
  if (!host) return E_UNEXPECTED;
  if (!host->Proxy()) return S_FALSE;
  host->Proxy()->SetBypass(bypass);
  return S_OK;
}

// S_FALSE means not bypassed, or no proxy to ask; both pass a SUCCEEDED test.
HRESULT CKvFilterWrapper::IsBypassed() {
  CKvFxHost* host = Host();
  if (!host) return E_UNEXPECTED;
  return host->Proxy() && host->Proxy()->GetBypass() ? S_OK : S_FALSE;
}

HRESULT KvAudio_CreateFilterWrapper(IKvFilterWrapper** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CKvFilterWrapper* wrapper = CKvFilterWrapper::Create(nullptr);
  if (!wrapper) return E_OUTOFMEMORY;
  // The wrapper starts with a count of 0, so the reference taken by QueryInterface is the caller's
  // and the only one.
  return wrapper->QueryInterface(IID_IKvFilterWrapper, reinterpret_cast<void**>(out));
}

HRESULT KvFilterWrapper_CreateInstance(IKvFilterWrapper** out) { return KvAudio_CreateFilterWrapper(out); }
