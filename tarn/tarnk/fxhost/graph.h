// The effect chain graph: runs pushed audio blocks through an ordered chain
// of plug-ins, each in a host object of its own.
//
// graph.cpp holds creation, persistence slots, properties, states and the
// user record; graph_stream.cpp transport, formats, buffers and delivery;
// graph_edit.cpp adding, removing and moving plug-ins and snapshots;
// graph_persist.cpp the saved chain.
#pragma once

#include <atomic>

#include "platform/threads/critical_section.h"
#include "tarnk/fxhost/fxapi.h"
#include "tarnk/fxhost/fxhostobj.h"
#include "tarnk/fxhost/samples.h"

class CKvFilterWrapper;

// One plug-in of the chain. The graph owns the nodes and links them in processing order, while
// outside code refers to a plug-in through its wrapper and not through the node.
struct tKVCHAINNODE {
  // Emptied by DestroyNode before the node is deleted.
  PlatComPtr<CKvFxHost> host;
  WCHAR name[KVGRAPH_NODE_NAME_CHARS];
  // For a ready-made filter this is what its IPersist reports, and all zero if it has none.
  CLSID clsid;
  // The chain's length when the plug-in was added. Moving or removing plug-ins renews the hosts'
  // positions but not this id.
  DWORD id;
  // The node holds one reference, taken in AddOne and released in DestroyNode. Callers may hold
  // more, so a wrapper can outlive its node.
  CKvFilterWrapper* wrapper;
  tKVCHAINNODE* next;
};

// A selectable state of the whole chain, kept in a list that the graph owns.
struct tKVNAMEDSTATE {
  DWORD id;
  WCHAR name[KVGRAPH_STATE_NAME_CHARS];
  DWORD size;
  // Owned, and freed as a BYTE array, so it must be allocated as one. The built-in states leave it
  // null.
  void* data;
  tKVNAMEDSTATE* next;
};

inline constexpr DWORD kKvGraphStreamVersion = 3;
inline constexpr DWORD kKvGraphStatesVersion = 1;
// Starting value of duration_, until KVGRAPH_PROP_DURATION replaces it.
inline constexpr LONGLONG kKvGraphDefaultDuration = 3000000;

// Reference-counted owner of the chain, its formats, its sample pool and its settings. Hosts keep
// a way back to the graph and read the pool, clock and flags through the public accessors below;
// DestroyNode cuts that link with DetachGraph before a node goes.
class CKvGraph final : public PlatComObject<IKVGraphBuilder> {
 public:
  CKvGraph();

  // IUnknown, IPersist, IPersistStreamInit.
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
  // In COM S_OK here means "changed", so a container that asks first will save the chain each
  // time. No dirty flag is kept.
  HRESULT STDMETHODCALLTYPE IsDirty() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Load(IStream* stream) override;
  HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL clearDirty) override;
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override;
  HRESULT STDMETHODCALLTYPE InitNew() override;

  HRESULT STDMETHODCALLTYPE GetName(LPWSTR name) override;
  HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR description) override;
  HRESULT STDMETHODCALLTYPE EditChain(HWND parent, IKvFilterWrapper** wrapper, DWORD unused) override;
  HRESULT STDMETHODCALLTYPE WithSnapshot(KVSNAPSHOTCALLBACK callback, void* context, DWORD, DWORD) override;
  HRESULT STDMETHODCALLTYPE CreateSnapshot(tKVGRAPHSNAPSHOT** snapshot) override;
  HRESULT STDMETHODCALLTYPE ApplySnapshot(tKVGRAPHSNAPSHOT* snapshot, KVDESCRIBECALLBACK notify) override;
  HRESULT STDMETHODCALLTYPE ShowPlugInPages(DWORD flags, HWND parent, HWND* window) override;
  HRESULT STDMETHODCALLTYPE Init(DWORD allocatorFlags, KVGRAPHCALLBACK callback, void* context) override;
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
  HRESULT STDMETHODCALLTYPE Connect() override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Stop(BOOL endOfStream) override;
  HRESULT STDMETHODCALLTYPE SetFormat(const WAVEFORMATEX* format, BOOL followOutput) override;
  HRESULT STDMETHODCALLTYPE GetInputFormat(WAVEFORMATEX* format) override;
  HRESULT STDMETHODCALLTYPE GetOutputFormat(WAVEFORMATEX* format) override;
  HRESULT STDMETHODCALLTYPE SetProperty(DWORD id, const void* value) override;
  HRESULT STDMETHODCALLTYPE GetProperty(DWORD id, void* value) override;
  HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** data, LONG* bytes) override;
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(BYTE* data, IMediaSample* sample) override;
  HRESULT STDMETHODCALLTYPE Deliver(BYTE* data, LONG bytes, REFERENCE_TIME start, REFERENCE_TIME duration,
                                    BOOL discontinuity) override;
  HRESULT STDMETHODCALLTYPE Reserved(DWORD id, void** out) override;
  HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* filter, KVDESCRIBECALLBACK notify) override;
  HRESULT STDMETHODCALLTYPE AddPlugIn(CLSID clsid, LPCWSTR name, IKvFilterWrapper** wrapper,
                                      KVDESCRIBECALLBACK notify) override;
  HRESULT STDMETHODCALLTYPE InsertPlugIn(CLSID clsid, LPCWSTR name, IKvFilterWrapper** wrapper, LONG position,
                                         KVDESCRIBECALLBACK notify) override;
  HRESULT STDMETHODCALLTYPE RemovePlugIn(IKvFilterWrapper* wrapper) override;
  HRESULT STDMETHODCALLTYPE RemoveAll() override;
  HRESULT STDMETHODCALLTYPE MovePlugIn(IKvFilterWrapper* wrapper, LONG distance) override;
  HRESULT STDMETHODCALLTYPE SetBypassAll(BOOL bypass) override;
  HRESULT STDMETHODCALLTYPE SetSkipBypassed(BOOL skip) override;
  // Returns the flag itself, not an HRESULT; FALSE has the same value as S_OK.
  BOOL STDMETHODCALLTYPE GetSkipBypassed() override { return skipBypassed_; }
  HRESULT STDMETHODCALLTYPE GetStateCount(LONG* count) override;
  HRESULT STDMETHODCALLTYPE GetStateName(LONG id, LPWSTR name, LONG length) override;
  HRESULT STDMETHODCALLTYPE SelectState(LONG index) override;
  HRESULT STDMETHODCALLTYPE GetCurrentState(LONG* index) override;
  HRESULT STDMETHODCALLTYPE GetUserRecord(tKVGRAPHUSERRECORD* record) override;
  HRESULT STDMETHODCALLTYPE SetUserRecord(const tKVGRAPHUSERRECORD* record) override;
  HRESULT STDMETHODCALLTYPE EnumPlugIns(IKvEnumPlugIns** out) override;
  BOOL STDMETHODCALLTYPE SetClearOnLoadFailure(BOOL clear) override;
  BOOL STDMETHODCALLTYPE SetReportLoadErrors(BOOL report) override;
  HRESULT STDMETHODCALLTYPE SetHostCallback(KVHOSTCALLBACK callback, void* context) override;

  // For the host objects.
  CKvSamplePool* Pool() const { return pool_; }
  // Lent without a reference, unlike GetSyncSource. A host that keeps the clock must add its own.
  IReferenceClock* Clock() const { return clock_; }
  HRESULT NotifyGraph(UINT code, DWORD nodeId, IMediaParams* params, IMediaParamInfo* info, LONGLONG start,
                      LONGLONG duration, DWORD flags);
  bool HasHostCallback() const { return hostCallback_ != nullptr; }
  void* HostContext() const { return hostContext_; }
  WORD InputChannels() const;
  BOOL BypassAllFlag() const { return bypassAll_; }
  // Clears only the flag and leaves each plug-in's bypass alone, so that one plug-in can leave a
  // bypass of the whole chain without switching the others.
  void ClearBypassAllFlag() { bypassAll_ = FALSE; }
  BOOL FollowOutputFlag() const { return followOutput_; }
  HRESULT OutputStep(IMediaSample* sample);
  // Lent for walking the chain; adding, moving or removing a plug-in changes the links, and a
  // removed node is deleted.
  tKVCHAINNODE* Head() const { return head_; }
  LONG Count() const { return count_; }
  BOOL IsConnected() const { return connected_; }
  // The pages window marks itself open (the chain dialogs stay shut) and
  // reports a modeless window's close.
  void SetPagesOpen(BOOL open) { pagesOpen_ = open; }
  // The open pages window hears of every plug-in leaving the chain, so it
  // drops that plug-in's tab before its pages go.
  void SetPagesWindow(HWND window) { pagesWindow_ = window; }
  // Goes to the callback in callback_, not to the host callback that NotifyGraph serves.
  void NotifyPagesClosed() {
    if (callback_) callback_(this, KVGRAPH_CB_PAGESCLOSED, context_, nullptr, nullptr, 0, 0);
  }

 private:
  // Private, so that outside code ends a graph through Release and not with delete.
  ~CKvGraph() override;
  void BufferSetup();
  void BuildStates();
  void FreeStates();
  void SetName(LPCWSTR name);
  // Needed after each change of order, since a host stores its position and does not look it up.
  void RenumberHosts();
  // Shared by the adding methods. Either clsid names a class to create or ready is an existing
  // filter; a negative position means the end.
  HRESULT AddOne(const CLSID* clsid, IBaseFilter* ready, LPCWSTR name, IKvFilterWrapper** wrapper, LONG position,
                 KVDESCRIBECALLBACK notify);
  // Gives null and index -1 for a wrapper that isn't in this chain. The index may be null.
  tKVCHAINNODE* FindNode(IKvFilterWrapper* wrapper, LONG* index);
  // Expects a node already taken out of the list and leaves count_ to the caller.
  void DestroyNode(tKVCHAINNODE* node);
  void SetAllocatorProperties(const WAVEFORMATEX& format, bool powerOfTwoAlign);
  void MakeOrReinitAllocator();
  HRESULT LoadChain(IStream* stream);
  HRESULT LoadEntry(IStream* stream, bool hasFlags, LONG loaded, HRESULT* firstFailure);

  DWORD version_ = kKvGraphStreamVersion;
  BOOL connected_ = FALSE;
  BOOL running_ = FALSE;
  // While set, EditChain refuses to open, so the chain isn't edited by dialog under the pages
  // window.
  BOOL pagesOpen_ = FALSE;
  // Not owned. Null when no window wants to hear of leaving nodes.
  HWND pagesWindow_ = nullptr;
  BOOL loaded_ = FALSE;
  BOOL restartPending_ = FALSE;
  BOOL firstOutputPending_ = FALSE;
  BOOL outputLatch_ = FALSE;
  BOOL clearOnLoadFailure_ = TRUE;
  BOOL reportLoadErrors_ = FALSE;
  BOOL deferSetup_ = FALSE;
  LONGLONG framesDelivered_ = 0;
  WCHAR description_[128] = {};
  // AddOne holds it while it stops, changes and restarts the chain. A critical section can be
  // entered again by the thread that owns it, so methods called from there may take it too.
  CRITICAL_SECTION lock_;
  WCHAR name_[KVGRAPH_NAME_CHARS] = {};
  LONGLONG duration_ = kKvGraphDefaultDuration;
  AM_MEDIA_TYPE* inputType_ = nullptr;
  // May be the same pointer as inputType_; compare the two before deleting either.
  AM_MEDIA_TYPE* outputType_ = nullptr;
  ALLOCATOR_PROPERTIES props_{};
  // Owned through a plain pointer, as its end has to come after allocator_ has let go.
  CKvSamplePool* pool_ = nullptr;
  PlatComPtr<CKvAllocatorProxy> allocator_;
  PlatComPtr<CKvSourceProxy> firstInput_;
  PlatComPtr<CKvSinkFilter> lastOutput_;
  tKVCHAINNODE* head_ = nullptr;
  // Must match the length of the list at head_; it is also the source of new node ids and is
  // checked against maximum_.
  LONG count_ = 0;
  // -1 for no limit. It is not set below count_ by SetProperty.
  LONG maximum_ = -1;
  DWORD allocatorFlags_ = 0;
  KVGRAPHCALLBACK callback_ = nullptr;
  void* context_ = nullptr;
  BOOL bypassAll_ = FALSE;
  BOOL followOutput_ = FALSE;
  LONG stateCount_ = 0;
  // -1 until BuildStates has run, then an index into states_.
  LONG currentState_ = -1;
  tKVNAMEDSTATE* states_ = nullptr;
  // Null until a record is set; GetUserRecord then answers with an empty one.
  tKVGRAPHUSERRECORD* userRecord_ = nullptr;
  // Holds a counted reference, taken and dropped by hand through KvFx_ClockUnknown.
  IReferenceClock* clock_ = nullptr;
  // Passed to hosts when it changes; NotifyGraph calls it with hostContext_.
  KVHOSTCALLBACK hostCallback_ = nullptr;
  void* hostContext_ = nullptr;
  // Kept here as well as in the proxies, so that AddOne can give it to plug-ins added later.
  BOOL skipBypassed_ = FALSE;
};

// The IUnknown of a clock the graph holds (the clock's first base is IUnknown).
inline IUnknown* KvFx_ClockUnknown(IReferenceClock* clock) { return reinterpret_cast<IUnknown*>(clock); }
