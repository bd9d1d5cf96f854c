// The MIDI plug-in host of one MIDI track: its chain of plug-ins, the
// track object (the client) they are connected to, and the passes of the
// track's event queues through the chain.
#include "tarnk/fxhost/midi/zuvahost_internal.h"

#include <cstring>
#include <new>
#include <utility>

#include "platform/com/comclasses.h"
#include "platform/com/unknown.h"
#include "platform/modules/module.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/fxhost/proppages.h"

namespace {

// Keeps plug-ins sorted by kind and order, connects them to one client at a time and runs events
// through them in that order. Init must succeed before use; after that SetClient and AddPlugIn may
// come in either order, since each connects what the other has already put in place. selectMask_
// seeds each item's cookie, and ProcessEvents compares that cookie with the mask of the pass.
// Chain items hold raw counted pointers, so each path that drops an item must disconnect it if
// connected and then call ReleaseItem.
constexpr LONG kZuvaChainGrow = 8;
constexpr DWORD kZuvaPassFlags = KVQ_STATE_PASS;

}  // namespace

// The chain is not made here but by the first AddPlugIn. After a failure the destructor clears up
// whatever part was made.
HRESULT KvZuvaHost::Init() {
  KV_RETURN_IF_FAILED(KvList_CreateExZ(&points_, sizeof(IConnectionPoint*), 0, kZuvaChainGrow, KVLIST_INPLACE, 0, 0, 0));
  return KvZuvaFacades_Create(this, facades_);
}

// The order matters: plug-ins disconnect while the client is still there, and plug-in objects and
// sinks are released before FreeLibrary, since their code may lie in those modules. The facades go
// last because a plug-in may still call them while it is being released.
KvZuvaHost::~KvZuvaHost() {
  // As SetClient(null): plug-ins disconnected, the client detached.
  DisconnectAll();
  if (client_) {
    DropClientFromFacades();
    client_->DetachHost(this);
    client_ = nullptr;
  }
  for (LONG i = 0; i < ChainCount(); ++i) ReleaseItem(Item(i));
  KvList_Destroy(chain_);
  if (points_) {
    for (LONG i = 0; i < points_->count; ++i) static_cast<IConnectionPoint**>(points_->items)[i]->Release();
    KvList_Destroy(points_);
  }
  if (dlls_) {
    for (LONG i = 0; i < dlls_->count; ++i) FreeLibrary(static_cast<KVZUVADLLITEM*>(dlls_->items)[i].module);
    KvList_Destroy(dlls_);
  }
  for (KvZuvaFacade*& f : facades_)
    if (f) KvZuvaFacade_Interface(f)->Release();
}

// The facades come before the client, so a client offering one of these four ids does not replace
// them. The site is left out; plug-ins receive it in Connect.
HRESULT KvZuvaHost::QueryOther(REFIID iid, void** out) {
  const struct {
    const IID* iid;
    KvZuvaFacadeIndex index;
  } facades[] = {{&IID_INUVHostServices, kZuvaServices},
                 {&IID_INUVHostContext, kZuvaContext},
                 {&IID_INUVHostExtras, kZuvaExtras},
                 {&IID_INUVHostLookup, kZuvaLookup}};
  for (const auto& f : facades)
    if (iid == *f.iid && facades_[f.index]) return KvZuvaFacade_Interface(facades_[f.index])->QueryInterface(iid, out);
  if (client_) return client_->QueryInterface(iid, out);
  return E_NOINTERFACE;
}

// Only these two store a client of their own; the other three read client_ from the host.
void KvZuvaHost::DropClientFromFacades() {
  KvZuvaFacade_SetClient(facades_[kZuvaLookup], nullptr);
  KvZuvaFacade_SetClient(facades_[kZuvaSite], nullptr);
}

// The cookie goes in as the host's select mask and comes back as the plug-in left it, so a plug-in
// can narrow or widen the passes it takes part in.
HRESULT KvZuvaHost::ConnectItem(KvZuvaChainItem& item) {
  DWORD cookie = selectMask_;
  auto* site = static_cast<INUVHostSite*>(KvZuvaFacade_Interface(facades_[kZuvaSite]));
  const HRESULT hr = item.plugIn->Connect(this, site, 1, 0, &cookie);
  item.cookie = cookie;
  return hr;
}

// Clearing the flag makes a second call do nothing, so the destructor may run this after
// SetClient(null). The items stay in the chain, ready for the next client.
void KvZuvaHost::DisconnectAll() {
  for (LONG i = 0; i < ChainCount(); ++i) {
    KvZuvaChainItem& item = Item(i);
    if (item.connected) item.plugIn->Disconnect();
    item.connected = 0;
  }
}

void KvZuvaHost::ReleaseItem(KvZuvaChainItem& item) {
  PlatComClear(item.processor);
  PlatComClear(item.plugIn);
}

HRESULT STDMETHODCALLTYPE KvZuvaHost::SetClient(IUnknown* client, DWORD selectMask) {
  // Stored before anything can fail, as ConnectItem reads it below; it also changes when client is
  // null or is refused.
  selectMask_ = selectMask;
  DisconnectAll();
  if (client_) {
    DropClientFromFacades();
    client_->DetachHost(this);
    client_ = nullptr;
  }
  if (!client) return S_OK;
  PlatComPtr<IZUVAClient> next;
  KV_RETURN_IF_FAILED(client->QueryInterface(IID_IZUVAClient, next.putVoid()));
  HRESULT hr = next->AttachHost(this);
  if (FAILED(hr)) {
    KvZuvaFacade_SetClient(facades_[kZuvaLookup], nullptr);
    return hr;
  }
  // client_ and the two facades are set before the loop because a plug-in may call its track from
  // inside Connect.
  client_ = std::move(next);
  KvZuvaFacade_SetClient(facades_[kZuvaLookup], client_.get());
  KvZuvaFacade_SetClient(facades_[kZuvaSite], client_.get());
  for (LONG i = 0; i < ChainCount(); ++i) {
    KvZuvaChainItem& item = Item(i);
    hr = ConnectItem(item);
    if (FAILED(hr)) {
      // connected is set just after a success, so this undoes the items before this one and leaves
      // alone the plug-in that refused.
      DisconnectAll();
      KvZuvaFacade_SetClient(facades_[kZuvaLookup], nullptr);
      return hr;
    }
    item.connected = 1;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE KvZuvaHost::GetClientInterface(IUnknown** client, DWORD* selectMask) {
  // Filled first, so a caller can read the mask with a null client or while no client is set.
  if (selectMask) *selectMask = selectMask_;
  if (!client) return E_POINTER;
  *client = nullptr;
  if (!client_) return E_NOINTERFACE;
  return client_->QueryInterface(IID_IZUVAClient, reinterpret_cast<void**>(client));
}

// A record with createObject is made by that function alone, with no fallback to its class id if
// it fails. Otherwise COM creates the class, and an all-zero id is refused beforehand.
HRESULT KvZuvaHost::CreatePlugIn(const _zuvareginfo* record, INUVPlugIn** out) {
  *out = nullptr;
  if (record->createObject) {
    PlatComPtr<IUnknown> object;
    KV_RETURN_IF_FAILED(record->createObject(object.put()));
    if (!object) return E_NOINTERFACE;
    const HRESULT hr = object->QueryInterface(IID_INUVPlugIn, reinterpret_cast<void**>(out));
    return hr;
  }
  if (record->clsid == GUID{}) return E_UNEXPECTED;
  return CoCreateInstance(record->clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
                          IID_INUVPlugIn, reinterpret_cast<void**>(out));
}

HRESULT STDMETHODCALLTYPE KvZuvaHost::AddPlugIn(_zuvareginfo* record) {
  if (!record) return E_POINTER;
  if (!chain_)
    KV_RETURN_IF_FAILED(KvList_CreateExZ(&chain_, sizeof(KvZuvaChainItem), 0, kZuvaChainGrow, KVLIST_INPLACE, 0, 0, 0));
  KvZuvaChainItem item{};
  KV_RETURN_IF_FAILED(CreatePlugIn(record, &item.plugIn));
  PlatComPtr<IKvPlugInLanguage> language;
  // Optional interface. The language is set before Connect, so the plug-in knows it by the time it
  // first meets the track.
  if (SUCCEEDED(item.plugIn->QueryInterface(IID_IKvPlugInLanguage, language.putVoid())) && language) {
    language->SetLanguage(KvLang_GetLCID(KVLANG_KERNEL));
    language = nullptr;
  }
  // The cookie an item keeps while there is no client; ConnectItem replaces it once there is one.
  item.cookie = selectMask_;
  if (client_) {
    const HRESULT hr = ConnectItem(item);
    if (FAILED(hr)) {
      ReleaseItem(item);
      return hr;
    }
    item.connected = hr == S_OK;
  }
  // A plug-in without a processor is still added; ProcessEvents and NotifyPlugIns pass over it.
  if (FAILED(item.plugIn->QueryInterface(IID_INUVEventProcessor, reinterpret_cast<void**>(&item.processor))))
    item.processor = nullptr;
  item.clsid = record->clsid;
  item.record = record;
  // Walks back from the end to the first item that sorts no later. With kind/order 1/10, 1/20 and
  // 2/5 in the chain, a new 1/10 passes 2/5 and 1/20 and goes in at index 1, so equal records keep
  // the order in which they were added.
  LONG at = ChainCount();
  while (at > 0) {
    const _zuvareginfo* before = Item(at - 1).record;
    if (before->kind < record->kind || (before->kind == record->kind && before->order <= record->order)) break;
    --at;
  }
  const HRESULT hr = KvList_InsertList(chain_, at, &item, 1);
  if (FAILED(hr)) {
    // The plug-in may already be connected although it never reached the chain, so that is undone
    // before its references go.
    if (item.connected) item.plugIn->Disconnect();
    ReleaseItem(item);
    return hr;
  }
  record->flags |= ZUVAREG_INUSE;
  return S_OK;
}

void KvZuvaHost::RemoveItemAt(LONG index) {
  // A copy, since the delete removes the entry. The item leaves the chain before Disconnect runs
  // plug-in code, which then no longer finds it listed.
  KvZuvaChainItem item = Item(index);
  KvList_DeleteList(chain_, index, 1, FALSE);
  if (item.connected) item.plugIn->Disconnect();
  item.record->flags &= ~ZUVAREG_INUSE;
  ReleaseItem(item);
}

HRESULT STDMETHODCALLTYPE KvZuvaHost::RemovePlugIn(_zuvareginfo* record) {
  if (!record) return E_POINTER;
  for (LONG i = 0; i < ChainCount(); ++i) {
    // Compares the records by value, so the caller's may be a different object from the one in the
    // chain. That is why the in-use flag is cleared on both.
    if (*Item(i).record == *record) {
      RemoveItemAt(i);
      record->flags &= ~ZUVAREG_INUSE;
      return S_OK;
    }
  }
  return S_FALSE;
}

LONG STDMETHODCALLTYPE KvZuvaHost::GetPlugInCount() { return ChainCount(); }

HRESULT STDMETHODCALLTYPE KvZuvaHost::GetPlugIn(LONG index, IUnknown** object, CLSID* clsid) {
  if (object) *object = nullptr;
  if (clsid) *clsid = GUID{};
  if (index < 0 || index >= ChainCount()) return S_FALSE;
  // Filled before the check of object, so a caller wanting just the class id gets it along with
  // E_POINTER.
  if (clsid) *clsid = Item(index).clsid;
  if (!object) return E_POINTER;
  return Item(index).plugIn->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object));
}

HRESULT STDMETHODCALLTYPE KvZuvaHost::FindPlugIn(_zuvareginfo* record, IUnknown** object) {
  // True until the first AddPlugIn makes the list; a chain emptied later gives S_FALSE instead.
  // The search below goes by record address, so an equal copy is not found here.
  if (!chain_) return E_UNEXPECTED;
  if (!record || !object) return E_POINTER;
  *object = nullptr;
  for (LONG i = 0; i < ChainCount(); ++i)
    if (Item(i).record == record)
      return Item(i).plugIn->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object));
  return S_FALSE;
}

HRESULT STDMETHODCALLTYPE KvZuvaHost::CreateEventQueue(IKvZUVAEventQueue** queue, DWORD flags) {
  return NUV_CreateEventQueue(queue, flags);
}

HRESULT STDMETHODCALLTYPE KvZuvaHost::ProcessEvents(IUnknown* queue, const KVZUVAPROCESS* record) {
  if (!record) return E_POINTER;
  PlatComPtr<IKvZUVAEventQueue> events;
  // A queue of another kind is still handed to the plug-ins; the host just leaves out its own
  // sorting and refreshing.
  if (queue && FAILED(queue->QueryInterface(IID_IKvZUVAEventQueue, events.putVoid())))
    events = nullptr;
  if (events && !(record->selectMask & KVQ_SELECT_NOSORT)) events->SortEvents();
  // Plug-ins work on this copy, so the caller's record stays as it was.
  KVZUVAPROCESS pass = *record;
  HRESULT hr = S_OK;
  for (LONG i = 0; i < ChainCount(); ++i) {
    KvZuvaChainItem& item = Item(i);
    // At least one bit must be shared: cookie 0x4 with mask 0x6 takes part, with mask 0x3 it does
    // not, and a cookie of 0 takes no events.
    if (!item.processor || !(item.cookie & pass.selectMask)) continue;
    hr = item.processor->Process(queue, &pass);
    if (FAILED(hr)) break;
    if (events) {
      // What this plug-in added is the next one's to see.
      events->ClearEventFlags(kZuvaPassFlags);
      events->GetQueueInfo(&pass);
      // GetQueueInfo refills the record, so the caller's mask is put back; otherwise the choice of
      // the remaining plug-ins could change in mid-pass.
      pass.selectMask = record->selectMask;
    }
  }
  if (events) {
    // hr starts as S_OK, so the queue is also sorted when no plug-in took part.
    if (hr == S_OK) events->SortEvents();
  }
  return hr;
}

// The cookie is not looked at, so plug-ins outside the current mask hear this too. The first
// failure stops the round and is returned.
HRESULT STDMETHODCALLTYPE KvZuvaHost::NotifyPlugIns(DWORD value) {
  HRESULT hr = S_OK;
  for (LONG i = 0; i < ChainCount(); ++i) {
    if (!Item(i).processor) continue;
    hr = Item(i).processor->Notify(value);
    if (FAILED(hr)) break;
  }
  return hr;
}

HRESULT STDMETHODCALLTYPE KvZuvaHost::EnumConnectionPoints(IEnumConnectionPoints** out) {
  if (!out) return E_POINTER;
  return KvZuvaEnumConnectionPoints_Create(points_, out);
}

HRESULT STDMETHODCALLTYPE KvZuvaHost::FindConnectionPoint(REFIID iid, IConnectionPoint** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto** points = static_cast<IConnectionPoint**>(points_->items);
  for (LONG i = 0; i < points_->count; ++i) {
    if (KvZuvaConnectionPoint_Iid(points[i]) == iid) {
      points[i]->AddRef();
      *out = points[i];
      return S_OK;
    }
  }
  // Asking for an unknown id makes a point for it, which then stays in the list until the host
  // goes, so later callers get the same one.
  PlatComPtr<IConnectionPoint> point;
  KV_RETURN_IF_FAILED(KvZuvaConnectionPoint_Create(this, iid, point.put()));
  IConnectionPoint* listed = point.get();
  KV_RETURN_IF_FAILED(KvList_InsertList(points_, -1, &listed, 1));
  // The new point starts with one reference. CopyTo adds the caller's and Detach leaves the first
  // to the list; had the insert failed, point would have released it.
  point.CopyTo(out);
  point.Detach();  // the list keeps the created reference
  return S_OK;
}

// Returns S_OK if at least one sink did, else S_FALSE; a sink's error ends the round but is not
// returned. Sinks answering S_OK, E_FAIL and S_OK give S_OK, with the third never called.
HRESULT KvZuvaHost::Fire(REFIID iid, ZUVAARG a, ZUVAARG b, bool two) {
  PlatComPtr<IConnectionPoint> point;
  KV_RETURN_IF_FAILED(FindConnectionPoint(iid, point.put()));
  PlatComPtr<IEnumConnections> connections;
  HRESULT hr = point->EnumConnections(connections.put());
  point = nullptr;
  if (FAILED(hr)) return hr;
  bool anyOk = false;
  CONNECTDATA data{};
  ULONG fetched = 0;
  while (connections->Next(1, &data, &fetched) == S_OK && fetched == 1) {
    // Next has already added a reference for us, so it is adopted and not counted again.
    auto held = PlatComPtr<IUnknown>::Adopt(data.pUnk);
    PlatComPtr<IUnknown> sink;
    HRESULT called = S_FALSE;
    // Asking again for iid gives a pointer of the exact type, which the casts below rely on. A
    // sink that refuses counts as S_FALSE and is passed over.
    if (SUCCEEDED(data.pUnk->QueryInterface(iid, sink.putVoid())) && sink) {
      called = two ? static_cast<INUVNotifySink2*>(sink.get())->OnNotify2(a, b)
                   : static_cast<INUVNotifySink*>(sink.get())->OnNotify(a);
      sink = nullptr;
    }
    held = nullptr;
    if (FAILED(called)) break;
    if (called == S_OK) anyOk = true;
  }
  connections = nullptr;
  return anyOk ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE KvZuvaHost::FireNotify(ZUVAARG arg) { return Fire(IID_INUVNotifySink, arg, 0, false); }

HRESULT STDMETHODCALLTYPE KvZuvaHost::FireNotify2(ZUVAARG a, ZUVAARG b) {
  return Fire(IID_INUVNotifySink2, a, b, true);
}

extern "C" KVAPI HRESULT KvZUVA_CreateZUVAHost(IZUVAHost** host) {
  if (!host) return E_POINTER;
  *host = nullptr;
  auto h = PlatComPtr<KvZuvaHost>::Adopt(new (std::nothrow) KvZuvaHost());
  if (!h) return E_OUTOFMEMORY;
  // If Init fails, h releases the half-made host and its destructor frees the parts.
  KV_RETURN_IF_FAILED(h->Init());
  *host = h.Detach();
  return S_OK;
}
