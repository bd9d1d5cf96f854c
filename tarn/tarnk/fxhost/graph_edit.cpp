// Changing a chain: adding, inserting, removing and moving plug-ins, and
// capturing a chain in a snapshot and rebuilding it from one.
#include <cstring>
#include <new>

#include "platform/com/comclasses.h"
#include "platform/fpu.h"
#include "platform/memory.h"
#include "platform/window/message.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/fxhost/fxguard.h"
#include "tarnk/fxhost/fxstrings.h"
#include "tarnk/fxhost/graph.h"
#include "tarnk/fxhost/pagesdlg.h"
#include "tarnk/fxhost/pluginlist.h"
#include "tarnk/fxhost/streamio.h"
#include "tarnk/fxhost/wrapper.h"

namespace {

constexpr DWORD kCreateContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr LONG kSnapshotCapacity = 8;
constexpr LONG kSnapshotGrowStep = 8;
// The snapshot frees its items itself (KvGraph_FreeSnapshot).
constexpr DWORD kSnapshotListFlags = 0;

// Cuts the text to capacity - 1 characters and always ends it; a null name gives an empty one.
// Names from a caller can be longer than a node's field.
void CopyNodeName(LPWSTR out, size_t capacity, LPCWSTR in) {
  size_t n = 0;
  for (; in && in[n] && n + 1 < capacity; ++n) out[n] = in[n];
  out[n] = 0;
}

// The list stores pointers to items, so its storage is read as an array of void*. The index isn't
// checked; callers stay below the list's count.
tKVSNAPSHOTITEM* SnapshotItem(tKVLIST* list, LONG i) {
  return static_cast<tKVSNAPSHOTITEM*>(static_cast<void**>(list->items)[i]);
}

}  // namespace

// Counts along the list from 0, so after removing the second of three hosts the old position 2
// becomes 1.
void CKvGraph::RenumberHosts() {
  LONG i = 0;
  for (tKVCHAINNODE* n = head_; n; n = n->next, ++i)
    if (n->host) n->host->SetPosition(i);
}

// Compares interface pointers only and never looks inside the wrapper, so a pointer that isn't in
// this chain is simply not found.
tKVCHAINNODE* CKvGraph::FindNode(IKvFilterWrapper* wrapper, LONG* index) {
  LONG i = 0;
  for (tKVCHAINNODE* n = head_; n; n = n->next, ++i) {
    if (static_cast<IKvFilterWrapper*>(n->wrapper) == wrapper) {
      if (index) *index = i;
      return n;
    }
  }
  if (index) *index = -1;
  return nullptr;
}

void CKvGraph::DestroyNode(tKVCHAINNODE* node) {
  // SendMessageW returns only after the window has handled the message, so its tab is gone before
  // the plug-in and the node are.
  if (pagesWindow_) SendMessageW(pagesWindow_, KVPAGESDLG_NODEGONE, 0, reinterpret_cast<LPARAM>(node));
  if (node->host) {
    node->host->ReleasePlugIn();
    node->host->DetachGraph();
    node->host = nullptr;
  }
  if (node->wrapper) {
    // Others may still hold the wrapper. It must forget the node first, or it would point at
    // deleted memory.
    node->wrapper->LoseNode();
    node->wrapper->Release();
  }
  delete node;
}

// Stops and disconnects the chain, builds a host around the plug-in, links the new node in and
// then restores the earlier state. The node is linked only after every step that can fail, so a
// failure leaves the list and count_ as they were.
HRESULT CKvGraph::AddOne(const CLSID* clsid, IBaseFilter* ready, LPCWSTR name, IKvFilterWrapper** wrapper,
                         LONG position, KVDESCRIBECALLBACK notify) {
  if (wrapper) *wrapper = nullptr;
  // A full chain gives S_FALSE, which passes SUCCEEDED; callers must compare with S_OK to know
  // that a plug-in was added.
  if (maximum_ >= 0 && count_ >= maximum_) return S_FALSE;
  PlatCriticalSectionLock held(&lock_);
  const BOOL wasRunning = running_;
  const BOOL wasConnected = connected_;
  if (wasRunning) Stop(FALSE);
  if (wasConnected) Disconnect();
  // Goes back in the opposite order, connecting before running, and passes hr through. Used on the
  // success path too, where Connect then includes the new plug-in.
  auto restore = [&](HRESULT hr) {
    if (wasConnected) Connect();
    if (wasRunning) Run(0);
    return hr;
  };

  PlatComPtr<IBaseFilter> filter(ready);
  if (!filter) {
    // Puts the floating-point unit back to its default state before plug-in code runs.
    _fpreset();
    const HRESULT made = KvFx_GuardedPlugInCall("CreateInstance", [&] {
      return kvplugin::CreatePlugInObject(*clsid, kCreateContext, IID_IBaseFilter, filter.putVoid());
    });
    // A creation that reports success but yields no filter is treated as E_NOINTERFACE.
    if (FAILED(made) || !filter) return restore(FAILED(made) ? made : E_NOINTERFACE);
  }
  auto host = PlatComPtr<CKvFxHost>::Adopt(CKvFxHost::Create(this));
  if (!host) {
    return restore(E_OUTOFMEMORY);
  }
  host->SetPosition(position >= 0 ? position : count_);
  host->SetNodeId(static_cast<DWORD>(count_));

  // Without an input format there is nothing to connect with yet, so the plug-in is only added to
  // its host.
  const bool prepare = inputType_ != nullptr;
  if (prepare) {
    CKvAllocatorProxy* allocator = pool_ ? pool_->CreateAllocator(allocatorFlags_, props_) : nullptr;
    if (!allocator) {
      host = nullptr;
      return restore(E_OUTOFMEMORY);
    }
    PlatComPtr<CKvAllocatorProxy> held(allocator);  // held across the preparation
    const HRESULT prepared = host->Prepare(inputType_, held.get());
    held = nullptr;
    if (FAILED(prepared)) {
      host = nullptr;
      return restore(E_FAIL);
    }
  }
  HRESULT hr = host->AddFilter(filter.get(), name);
  if (FAILED(hr)) {
    host = nullptr;
    return restore(hr);
  }
  if (prepare) {
    hr = host->ConnectPlugIn(inputType_);
    host->Describe(notify);
    // Any result but S_OK counts as failure here, S_FALSE included.
    if (hr != S_OK) {
      // The one failure that leaves the graph stopped and disconnected.
      host->RemoveFilter(filter.get());
      return hr;
    }
  }

  auto* node = new (std::nothrow) tKVCHAINNODE{};
  // The wrapper is made before anything is counted or linked, so running out of memory needs no
  // unlinking.
  CKvFilterWrapper* made = node ? CKvFilterWrapper::Create(node) : nullptr;
  if (!node || !made) {
    delete node;
    host->ReleasePlugIn();
    host = nullptr;
    return restore(E_OUTOFMEMORY);
  }
  node->host = host;
  node->id = static_cast<DWORD>(count_);
  ++count_;
  if (clsid) {
    node->clsid = *clsid;
  } else {
    // A ready-made filter comes without a class id, so it is asked for its own; snapshots need the
    // id to create the plug-in again.
    PlatComPtr<IPersist> persist;
    if (SUCCEEDED(filter->QueryInterface(IID_IPersist, persist.putVoid())) && persist) {
      persist->GetClassID(&node->clsid);
    }
  }
  node->wrapper = made;
  // The node's own reference, separate from the one the caller receives through the query below.
  made->AddRef();
  CopyNodeName(node->name, KVGRAPH_NODE_NAME_CHARS, name);

  tKVCHAINNODE** link = &head_;
  // Walks to the link to change and stops at the end of the list. In a chain of two, position 5
  // stops after two steps and appends; RenumberHosts then corrects the host's position from 5 to
  // 2.
  if (position >= 0) {
    for (LONG i = 0; *link && i < position; ++i) link = &(*link)->next;
  } else {
    while (*link) link = &(*link)->next;
  }
  node->next = *link;
  *link = node;

  filter = nullptr;
  if (host->Proxy()) host->Proxy()->SetSkipBypassed(skipBypassed_);
  if (wrapper) made->QueryInterface(IID_IKvFilterWrapper, reinterpret_cast<void**>(wrapper));
  // The graph takes the name of the plug-in added last; an unnamed one leaves the graph's name
  // alone.
  if (name) SetName(name);
  RenumberHosts();
  return restore(S_OK);
}

HRESULT CKvGraph::AddFilter(IBaseFilter* filter, KVDESCRIBECALLBACK notify) {
  if (!filter) return E_POINTER;
  return AddOne(nullptr, filter, nullptr, nullptr, -1, notify);
}

HRESULT CKvGraph::AddPlugIn(CLSID clsid, LPCWSTR name, IKvFilterWrapper** wrapper, KVDESCRIBECALLBACK notify) {
  return AddOne(&clsid, nullptr, name, wrapper, -1, notify);
}

HRESULT CKvGraph::InsertPlugIn(CLSID clsid, LPCWSTR name, IKvFilterWrapper** wrapper, LONG position,
                               KVDESCRIBECALLBACK notify) {
  return AddOne(&clsid, nullptr, name, wrapper, position, notify);
}

// Takes the plug-in out through its wrapper. A wrapper without a node, such as one already
// removed, changes nothing in the list and gives S_FALSE.
HRESULT CKvGraph::RemovePlugIn(IKvFilterWrapper* wrapper) {
  if (!wrapper) return E_POINTER;
  auto* w = static_cast<CKvFilterWrapper*>(wrapper);
  tKVCHAINNODE* target = w->Node();
  HRESULT released = S_OK;
  // A wrapper that lost its node reaches nothing.
  if (target && target->host) released = target->host->ReleasePlugIn();
  HRESULT hr = S_OK;
  tKVCHAINNODE** link = &head_;
  while (*link && *link != target) link = &(*link)->next;
  if (target && *link == target) {
    *link = target->next;
    // The node is unlinked by now, so a pages window that walks the chain on hearing of it no
    // longer meets it.
    DestroyNode(target);
    --count_;
  } else {
    hr = released == S_OK ? S_FALSE : S_OK;
  }
  if (count_ == 0) SetName(u"New Graph");
  BufferSetup();
  RenumberHosts();
  return hr;
}

// Takes nodes off the front one at a time, so head_ is a valid list whenever DestroyNode notifies
// the pages window.
HRESULT CKvGraph::RemoveAll() {
  while (head_) {
    tKVCHAINNODE* node = head_;
    head_ = node->next;
    DestroyNode(node);
    --count_;
  }
  count_ = 0;
  SetName(u"Empty Graph");
  return S_OK;
}

// Moves a plug-in by distance places, negative towards the start. A target outside the chain is
// refused and not clamped, and the order stays as it was.
HRESULT CKvGraph::MovePlugIn(IKvFilterWrapper* wrapper, LONG distance) {
  if (count_ < 2) return S_FALSE;
  LONG index = -1;
  tKVCHAINNODE* node = FindNode(wrapper, &index);
  if (!node) return E_INVALIDARG;
  const LONG target = index + distance;
  if (target < 0 || target >= count_) return E_INVALIDARG;
  tKVCHAINNODE** link = &head_;
  while (*link != node) link = &(*link)->next;
  *link = node->next;
  // The target counts places in the list without the node. Moving A in A B C by 2 leaves B C,
  // walks two links to the end and gives B C A.
  link = &head_;
  for (LONG i = 0; i < target && *link; ++i) link = &(*link)->next;
  node->next = *link;
  *link = node;
  RenumberHosts();
  return S_OK;
}

// Captures class, name, saved state and bypass flag of each plug-in in chain order. It is all or
// nothing: one plug-in that fails to save fails the snapshot. On success the caller owns the
// result.
HRESULT CKvGraph::CreateSnapshot(tKVGRAPHSNAPSHOT** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* snapshot = new (std::nothrow) tKVGRAPHSNAPSHOT{};
  if (!snapshot) return E_OUTOFMEMORY;
  snapshot->maximum = maximum_;
  HRESULT hr = KvList_CreateExZ(&snapshot->items, sizeof(void*), kSnapshotCapacity, kSnapshotGrowStep,
                                kSnapshotListFlags, 0, 0, 0);
  for (tKVCHAINNODE* n = head_; SUCCEEDED(hr) && n; n = n->next) {
    auto* item = new (std::nothrow) tKVSNAPSHOTITEM{};
    if (!item) {
      hr = E_OUTOFMEMORY;
      break;
    }
    item->clsid = n->clsid;
    CopyNodeName(item->name, 260, n->name);
    PlatComPtr<IStream> mem;
    // TRUE lets the stream free its memory when it is released, so the state is copied out before
    // that.
    hr = CreateStreamOnHGlobal(nullptr, TRUE, mem.put());
    IPersistStream* persist = n->host ? n->host->Persist() : nullptr;
    if (SUCCEEDED(hr) && persist)
      hr = KvFx_GuardedPlugInCall("Save", [&] { return persist->Save(mem.get(), FALSE); });
    ULONGLONG size = 0;
    // The stream began empty, so the position after saving is the number of bytes written. A
    // plug-in without persistence leaves it at 0 and gets no state.
    if (SUCCEEDED(hr)) hr = KvFx_Tell(mem.get(), &size);
    if (SUCCEEDED(hr) && size) {
      item->state = new (std::nothrow) BYTE[size];
      if (!item->state) hr = E_OUTOFMEMORY;
      if (SUCCEEDED(hr)) hr = KvFx_SeekTo(mem.get(), 0);
      if (SUCCEEDED(hr)) hr = KvFx_ReadExact(mem.get(), item->state, static_cast<ULONG>(size));
      item->stateSize = static_cast<DWORD>(size);
    }
    mem = nullptr;
    item->flagsSize = sizeof(DWORD);
    // One DWORD whose bit 0 stands for bypass; ApplySnapshot tests the same bit.
    item->flags = new (std::nothrow) DWORD{};
    if (!item->flags && SUCCEEDED(hr)) hr = E_OUTOFMEMORY;
    if (item->flags && n->host && n->host->Proxy() && n->host->Proxy()->GetBypass())
      *static_cast<DWORD*>(item->flags) = 1;
    if (SUCCEEDED(hr)) hr = KvList_InsertPtr(snapshot->items, -1, item);
    // The item isn't in the list yet, so KvGraph_FreeSnapshot would not reach it and it has to be
    // freed here.
    if (FAILED(hr)) {
      delete[] static_cast<BYTE*>(item->state);
      delete static_cast<DWORD*>(item->flags);
      delete item;
      break;
    }
    ++snapshot->count;
  }
  if (FAILED(hr)) {
    KvGraph_FreeSnapshot(snapshot);
    return hr;
  }
  *out = snapshot;
  return S_OK;
}

// Takes a snapshot and lends it to the callback for one call. With no callback the snapshot is
// freed again, and the result only tells whether the chain could be captured.
HRESULT CKvGraph::WithSnapshot(KVSNAPSHOTCALLBACK callback, void* context, DWORD, DWORD) {
  tKVGRAPHSNAPSHOT* snapshot = nullptr;
  KV_RETURN_IF_FAILED(CreateSnapshot(&snapshot));
  if (!callback) {
    KvGraph_FreeSnapshot(snapshot);
    return S_OK;
  }
  // The callback takes over the items.
  const HRESULT hr = callback(context, snapshot);
  // Deletes just the outer structure; KvGraph_FreeSnapshot would free the items a second time.
  delete snapshot;
  return hr;
}

// Replaces the whole chain with the snapshot's, which remains the caller's to free. A plug-in that
// can't be added is skipped and the rest are still tried; the last failure is returned, so a
// failed result can come with a partly rebuilt chain.
HRESULT CKvGraph::ApplySnapshot(tKVGRAPHSNAPSHOT* snapshot, KVDESCRIBECALLBACK notify) {
  if (!snapshot) return E_POINTER;
  RemoveAll();
  HRESULT last = S_OK;
  const LONG items = snapshot->items ? snapshot->items->count : 0;
  for (LONG i = 0; i < items; ++i) {
    tKVSNAPSHOTITEM* item = SnapshotItem(snapshot->items, i);
    if (!item) continue;
    PlatComPtr<IKvFilterWrapper> wrapper;
    WCHAR name[260];
    CopyNodeName(name, 260, item->name);
    const HRESULT added = AddPlugIn(item->clsid, name, wrapper.put(), notify);
    if (added != S_OK) {
      // An unregistered class gets the text about installing it. For KVERR_PLUGINSMEDIATYPE no
      // detail is added here.
      if (added == REGDB_E_CLASSNOTREG)
        KvErrorHandler_DetailsAddString(added, KvFx_String(KVFX_STR_LOADFAILED_INSTALL), name);
      else if (added != KVERR_PLUGINSMEDIATYPE)
        KvErrorHandler_DetailsAddString(added, KvFx_String(KVFX_STR_LOADFAILED), name);
      // S_FALSE from a full chain is no failure code, so it becomes E_FAIL to keep the skipped
      // plug-in from passing as success.
      last = FAILED(added) ? added : E_FAIL;
      continue;
    }
    auto* w = static_cast<CKvFilterWrapper*>(wrapper.get());
    CKvFxHost* host = w && w->Node() ? w->Node()->host.get() : nullptr;
    if (host && item->state && item->stateSize && host->Persist()) {
      PlatComPtr<IStream> mem;
      HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, mem.put());
      if (SUCCEEDED(hr)) hr = KvFx_WriteAll(mem.get(), item->state, item->stateSize);
      // Writing left the position at the end; without going back to 0 the plug-in would find
      // nothing to read.
      if (SUCCEEDED(hr)) hr = KvFx_SeekTo(mem.get(), 0);
      if (FAILED(hr)) return hr;
      NotifyGraph(KVHOST_CB_LOADBEGIN, host->NodeId(), nullptr, nullptr, 0, 0, 0);
      const HRESULT loaded = KvFx_GuardedPlugInCall("Load", [&] { return host->Persist()->Load(mem.get()); });
      NotifyGraph(KVHOST_CB_LOADEND, host->NodeId(), nullptr, nullptr, 0, 0, 0);
      // The plug-in stays in the chain even when its state can't be loaded; only the result
      // records it.
      if (FAILED(loaded)) last = loaded;
      mem = nullptr;
    }
    // The size check keeps the read within the stored flags.
    if (item->flags && item->flagsSize >= sizeof(DWORD))
      wrapper->SetBypass((*static_cast<DWORD*>(item->flags) & 1) ? TRUE : FALSE);
  }
  return last;
}

// Frees items, states and flags with the same array and single forms that CreateSnapshot allocated
// them with. It also takes a partly filled snapshot, since it goes by the list's own count and
// skips null entries.
void KvGraph_FreeSnapshot(tKVGRAPHSNAPSHOT* snapshot) {
  if (!snapshot) return;
  const LONG items = snapshot->items ? snapshot->items->count : 0;
  for (LONG i = 0; i < items; ++i) {
    tKVSNAPSHOTITEM* item = SnapshotItem(snapshot->items, i);
    if (!item) continue;
    delete[] static_cast<BYTE*>(item->state);
    delete static_cast<DWORD*>(item->flags);
    delete item;
  }
  KvList_Destroy(snapshot->items);
  delete snapshot;
}
