// The host object of one plug-in in a chain: to the plug-in it is the filter
// graph it joined; to the chain graph it is the node's site, which connects
// the plug-in between its source proxy and sink, drives its transport,
// saves and loads its state inside the chain stream, lists its presets and
// gives it the program's FX host.
//
// fxhostobj.cpp holds the filter graph side, connection and transport;
// fxhostrecord.cpp the saved record; fxhostpresets.cpp presets and pages.
#pragma once

#include <atomic>

#include "platform/com/unknown.h"
#include "tarnk/fxhost/fxapi.h"
#include "tarnk/fxhost/hostfilter.h"
#include "tarnk/fxhost/proppages.h"

class CKvGraph;

#define KVHOST_NAME_CHARS 128

class CKvFxHost final : public PlatComObject<IFilterGraph>, public IKvFilterSite {
 public:
  // A host for graph (null: a stand-alone wrapper's host); one reference.
  static CKvFxHost* Create(CKvGraph* graph);

  HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* filter, LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter* filter) override;
  HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters** out) override;
  HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reconnect(IPin*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Disconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override { return E_NOTIMPL; }

  // IKvFilterSite.
  CKvSamplePool* Pool() override;
  void NoteBlock(REFERENCE_TIME start, REFERENCE_TIME duration, BOOL discontinuity) override;
  HRESULT OutputStep(IMediaSample* sample) override;
  BOOL BypassAll() override;
  void EndBypassAll() override;
  BOOL FollowOutput() override;

  // The chain's operations.
  HRESULT Prepare(const AM_MEDIA_TYPE* type, IMemAllocator* allocator);
  HRESULT ConnectPlugIn(const AM_MEDIA_TYPE* type);
  BOOL DisconnectPlugIn();
  void ChainConnected(CKvFxHost* next);
  void ChainDisconnected(bool hasNext);
  void Run(REFERENCE_TIME start);
  void Pause();
  void Stop();
  void ResetTime(REFERENCE_TIME t);
  HRESULT Describe(KVDESCRIBECALLBACK callback);
  // Releases the plug-in; the join's result (S_OK when it was let go).
  HRESULT ReleasePlugIn();
  // Automation registration and the FX host, around host callback changes.
  HRESULT RegisterAutomation();
  HRESULT UnregisterAutomation();
  void SetUpFxHost();
  void DropFxHost();

  // The saved record (chain stream).
  HRESULT SaveRecord(IStream* stream);
  HRESULT RecordSize(ULONG* size);
  HRESULT LoadRecord(IStream* stream);

  // Presets.
  LONG PresetCount();
  BOOL PresetName(LONG index, LPWSTR buffer, LONG length);
  BOOL SelectPreset(LONG index);
  LONG CurrentPreset() const { return currentPreset_; }
  HRESULT SavePreset(LPCWSTR name);
  HRESULT DeletePreset(LPCWSTR name);

  // The plug-in's property pages, described on the first call and kept.
  HRESULT PropertyPages(tKVPROPPAGE** pages, LONG* count);

  CKvSourceProxy* Proxy() const { return proxy_.get(); }
  CKvSinkFilter* Sink() const { return sink_.get(); }
  IBaseFilter* PlugIn() const { return plugIn_.get(); }
  IPersistStream* Persist() const { return persist_.get(); }
  LPCWSTR Name() const { return info_.achName; }
  BOOL Connected() const { return connected_; }
  void SetNodeId(DWORD id) { nodeId_ = id; }
  DWORD NodeId() const { return nodeId_; }
  void SetPosition(LONG position) { position_ = position; }
  LONG Position() const { return position_; }
  CKvGraph* Graph() const { return graph_; }
  void DetachGraph() { graph_ = nullptr; }
  HRESULT PlugInClassId(CLSID* clsid);

 private:
  explicit CKvFxHost(CKvGraph* graph);
  ~CKvFxHost() override;
  HRESULT SetPlugIn(IBaseFilter* filter, LPCWSTR name);
  HRESULT SaveState(IStream** memory, ULONG* bytes);
  HRESULT CreateForLoad(CLSID clsid, IPersistStream** out);

  DWORD nodeId_ = 0;
  LONG position_ = 0;
  CKvGraph* graph_;
  PlatComPtr<CKvSourceProxy> proxy_;
  PlatComPtr<CKvSinkFilter> sink_;
  PlatComPtr<IBaseFilter> plugIn_;
  PlatComPtr<IMediaFilter> mediaFilter_;
  PlatComPtr<IKvPlugInPresets> presets_;
  PlatComPtr<IPersistStream> persist_;
  LONG currentPreset_ = -1;
  PlatComPtr<IPin> plugInInput_;
  FILTER_INFO info_{};
  BOOL connected_ = FALSE;
  PlatComPtr<IMediaParams> params_;
  PlatComPtr<IMediaParamInfo> paramInfo_;
  REFERENCE_TIME runStart_ = 0;
  PlatComPtr<IFxHost> fxHost_;
  tKVPROPPAGE* pages_ = nullptr;
  LONG pageCount_ = 0;
  BOOL pagesDescribed_ = FALSE;
  SIZE largestPage_{};
};
