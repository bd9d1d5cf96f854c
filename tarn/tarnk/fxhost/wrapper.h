// The handle of one plug-in of a chain (or of a plug-in standing alone).
#pragma once

#include <atomic>

#include "tarnk/fxhost/fxapi.h"

struct tKVCHAINNODE;
class CKvFxHost;

class CKvFilterWrapper final : public PlatComObject<IKvFilterWrapper> {
 public:
  // A wrapper for a graph's node (count 0), or an empty one (node null).
  static CKvFilterWrapper* Create(tKVCHAINNODE* node);

  HRESULT STDMETHODCALLTYPE Attach(IBaseFilter* filter) override;
  HRESULT STDMETHODCALLTYPE QueryFilterInterface(REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
  HRESULT STDMETHODCALLTYPE Reserved6(void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved7(void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetValue(DWORD id, void* value) override;
  HRESULT STDMETHODCALLTYPE SetValue(DWORD id, const void* value) override;
  HRESULT STDMETHODCALLTYPE GetFilterName(LPWSTR name) override;
  HRESULT STDMETHODCALLTYPE Reserved11(void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPropertyPages(tKVPROPPAGE** pages, LONG* result) override;
  HRESULT STDMETHODCALLTYPE GetPresetCount(LONG* count) override;
  HRESULT STDMETHODCALLTYPE GetPresetName(LONG index, LPWSTR name, LONG length) override;
  HRESULT STDMETHODCALLTYPE SelectPreset(LONG index) override;
  HRESULT STDMETHODCALLTYPE GetCurrentPreset(LONG* index) override;
  HRESULT STDMETHODCALLTYPE SavePreset(LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE DeletePreset(LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE SetBypass(BOOL bypass) override;
  HRESULT STDMETHODCALLTYPE IsBypassed() override;

  // The embedded pages panel's call: shows or hides one described page.
  BOOL ShowPage(HWND parent, tKVPROPPAGE* page, POINT position);

  tKVCHAINNODE* Node() const { return node_; }
  // The graph removed the node: every later call answers E_UNEXPECTED.
  void LoseNode() { node_ = nullptr; }

 private:
  explicit CKvFilterWrapper(tKVCHAINNODE* node) : PlatComObject(0), node_(node) {}
  ~CKvFilterWrapper() override;
  CKvFxHost* Host() const;

  BOOL ownsNode_ = FALSE;
  tKVCHAINNODE* node_;
};
