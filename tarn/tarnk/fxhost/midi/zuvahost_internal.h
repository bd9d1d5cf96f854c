// The MIDI plug-in host object. zuvahost.cpp holds its life, client, chain
// and event processing; zuvahost_registry.cpp the plug-in folder and the
// registration lists; zuvahost_pages.cpp the property pages;
// zuvafacades.cpp the facades; zuvaconnect.cpp the connection points.
#pragma once

#include <atomic>

#include "platform/com/unknown.h"
#include "tarnk/fxhost/midi/zuvaapi.h"

struct KvZuvaChainItem {
  CLSID clsid;
  INUVPlugIn* plugIn;
  INUVEventProcessor* processor;  // null when the plug-in does not process events
  DWORD cookie;
  DWORD connected;
  _zuvareginfo* record;  // the caller's, kept alive while the plug-in is in the chain
};

class KvZuvaFacade;
class KvZuvaConnectionPoint;

// Facades: the site and lookup keep their own client reference.
HRESULT KvZuvaFacades_Create(IZUVAHost* host, KvZuvaFacade* out[5]);
void KvZuvaFacade_SetClient(KvZuvaFacade* facade, IZUVAClient* client);
IUnknown* KvZuvaFacade_Interface(KvZuvaFacade* facade);
enum KvZuvaFacadeIndex { kZuvaSite, kZuvaServices, kZuvaContext, kZuvaExtras, kZuvaLookup, kZuvaFacadeCount };

// Connection points and their enumerators.
HRESULT KvZuvaConnectionPoint_Create(IConnectionPointContainer* container, REFIID iid, IConnectionPoint** out);
const IID& KvZuvaConnectionPoint_Iid(IConnectionPoint* point);
HRESULT KvZuvaEnumConnectionPoints_Create(tKVLIST* points, IEnumConnectionPoints** out);

class KvZuvaHost final : public PlatComObject<IZUVAHost> {
 public:
  HRESULT Init();

  // IConnectionPointContainer
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** out) override;
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** out) override;
  // IZUVAHost
  HRESULT STDMETHODCALLTYPE SetUserData(DWORD value) override {
    userData_ = value;
    return S_OK;
  }
  DWORD STDMETHODCALLTYPE GetUserData() override { return userData_; }
  HRESULT STDMETHODCALLTYPE LoadPlugInFolder(LPCWSTR folder) override;
  HRESULT STDMETHODCALLTYPE GetPlugInInfo(_zuvareginfo* record) override;
  HRESULT STDMETHODCALLTYPE BuildPlugInLists(KVZUVALISTREQUEST* request, DWORD value, DWORD mask) override;
  HRESULT STDMETHODCALLTYPE SetClient(IUnknown* client, DWORD selectMask) override;
  HRESULT STDMETHODCALLTYPE GetClientInterface(IUnknown** client, DWORD* selectMask) override;
  HRESULT STDMETHODCALLTYPE AddPlugIn(_zuvareginfo* record) override;
  HRESULT STDMETHODCALLTYPE RemovePlugIn(_zuvareginfo* record) override;
  LONG STDMETHODCALLTYPE GetPlugInCount() override;
  HRESULT STDMETHODCALLTYPE GetPlugIn(LONG index, IUnknown** object, CLSID* clsid) override;
  HRESULT STDMETHODCALLTYPE FindPlugIn(_zuvareginfo* record, IUnknown** object) override;
  HRESULT STDMETHODCALLTYPE GetPropertyPages(KVZUVAPAGE** pages, LONG* count, IPropertyPageSite* site,
                                             DWORD kind) override;
  HRESULT STDMETHODCALLTYPE FreePropertyPages(DWORD kind, KVZUVAPAGE* pages, LONG count) override;
  HRESULT STDMETHODCALLTYPE CreateEventQueue(IKvZUVAEventQueue** queue, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE ProcessEvents(IUnknown* queue, const KVZUVAPROCESS* record) override;
  HRESULT STDMETHODCALLTYPE NotifyPlugIns(DWORD value) override;
  HRESULT STDMETHODCALLTYPE FireNotify(ZUVAARG arg) override;
  HRESULT STDMETHODCALLTYPE FireNotify2(ZUVAARG a, ZUVAARG b) override;

  IZUVAClient* client() const { return client_.get(); }

 private:
  ~KvZuvaHost() override;
  // The facades answer for themselves, then the client.
  HRESULT QueryOther(REFIID iid, void** out) override;

  LONG ChainCount() const { return chain_ ? chain_->count : 0; }
  KvZuvaChainItem& Item(LONG i) const { return static_cast<KvZuvaChainItem*>(chain_->items)[i]; }
  HRESULT ConnectItem(KvZuvaChainItem& item);
  void DisconnectAll();
  void ReleaseItem(KvZuvaChainItem& item);
  void DropClientFromFacades();
  HRESULT CreatePlugIn(const _zuvareginfo* record, INUVPlugIn** out);
  HRESULT Fire(REFIID iid, ZUVAARG a, ZUVAARG b, bool two);
  void SortChainByOrder();
  void RemoveItemAt(LONG index);
  HRESULT AddPageEntries(DWORD kind, KVZUVAPAGE* pages, LONG* count, bool fill);
  HRESULT MakeAndHookPages(KVZUVAPAGE* pages, LONG* count, IPropertyPageSite* site);
  HRESULT EnsureDllList();

  DWORD userData_ = 0;
  DWORD selectMask_ = 0;
  PlatComPtr<IZUVAClient> client_;
  KvZuvaFacade* facades_[kZuvaFacadeCount] = {};
  tKVLIST* points_ = nullptr;  // IConnectionPoint*, one reference each
  tKVLIST* chain_ = nullptr;   // KvZuvaChainItem in place
  tKVLIST* dlls_ = nullptr;    // KVZUVADLLITEM in place
  BOOL folderLoaded_ = FALSE;
};
