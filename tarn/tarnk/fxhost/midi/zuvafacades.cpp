// The five small objects through which a MIDI plug-in reaches its track:
// each passes its calls on to the client the host holds.
#include <cstring>
#include <new>

#include "platform/com/taskmem.h"
#include "tarnk/fxhost/midi/zuvahost_internal.h"

// Turns a plug-in's calls on small COM objects into calls on numbered client slots, and gives
// E_UNEXPECTED from a forwarding call when there is no client. Site and lookup use a client
// reference of their own, which the host must set and clear through KvZuvaFacade_SetClient;
// services, context and extras read the host's current client at each call. Texts go through fixed
// stack buffers and come back as CoTaskMemAlloc copies. The host makes all five at once and
// reaches their COM side through Interface, which adds no reference.
class KvZuvaFacade {
 public:
  virtual ~KvZuvaFacade() = default;
  virtual IUnknown* Interface() = 0;
  // The facade takes a reference of its own and drops the one it had; null just drops it.
  void SetClient(IZUVAClient* client) { client_ = PlatComPtr<IZUVAClient>(client); }

 protected:
  explicit KvZuvaFacade(IZUVAHost* host) : host_(host) {}
  // The site and lookup keep their own client; the others read the host's.
  IZUVAClient* HostClient() const { return static_cast<KvZuvaHost*>(host_)->client(); }
  IZUVAHost* host_;  // no reference: the host owns the facade
  PlatComPtr<IZUVAClient> client_;
};

namespace {

#define ZUVA_NOCLIENT E_UNEXPECTED

// IUnknown of a facade: its own IID, then (but for the site) the host's answers.
template <class I>
class ZuvaFacadeBase : public KvZuvaFacade, public PlatComObject<I> {
 public:
  explicit ZuvaFacadeBase(IZUVAHost* host, bool passOn) : KvZuvaFacade(host), passOn_(passOn) {}
  IUnknown* Interface() override { return static_cast<I*>(this); }

 protected:
  // Reached for ids the object does not answer itself. With passOn_ set, a plug-in can get from
  // one facade to another through the host, or on to an interface of the client.
  HRESULT QueryOther(REFIID iid, void** out) override {
    return passOn_ ? host_->QueryInterface(iid, out) : E_NOINTERFACE;
  }
  void OnLastRelease() override {
    SetClient(nullptr);
    delete this;
  }

 private:
  bool passOn_;
};

class ZuvaSite final : public ZuvaFacadeBase<INUVHostSite> {
 public:
  using ZuvaFacadeBase::ZuvaFacadeBase;
  // Reads the facade's own client_, so it works only between the host's setting and clearing of
  // it.
  HRESULT STDMETHODCALLTYPE Call(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) override {
    return client_ ? client_->Site50(a, b, c, d) : ZUVA_NOCLIENT;
  }
};

// n is the facade's slot and m the client's. HostClient is read inside each call and not stored,
// so these facades need no clearing when the client changes.
#define ZUVA_SERVICE(n, m)                                                                \
  HRESULT STDMETHODCALLTYPE Service##n(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) override { \
    IZUVAClient* client = HostClient();                                                   \
    return client ? client->Service##m(a, b, c, d) : ZUVA_NOCLIENT;                       \
  }

class ZuvaServices final : public ZuvaFacadeBase<INUVHostServices> {
 public:
  using ZuvaFacadeBase::ZuvaFacadeBase;
  // m is n + 9 in each row: 3 gives 12 and 16 gives 25. A wrong pair would still compile, as the
  // signatures are all alike.
  ZUVA_SERVICE(3, 12)
  ZUVA_SERVICE(4, 13)
  ZUVA_SERVICE(5, 14)
  ZUVA_SERVICE(6, 15)
  ZUVA_SERVICE(7, 16)
  ZUVA_SERVICE(8, 17)
  ZUVA_SERVICE(9, 18)
  ZUVA_SERVICE(10, 19)
  ZUVA_SERVICE(11, 20)
  ZUVA_SERVICE(12, 21)
  ZUVA_SERVICE(13, 22)
  ZUVA_SERVICE(14, 23)
  ZUVA_SERVICE(15, 24)
  ZUVA_SERVICE(16, 25)
};

// text must be non-null and end in a zero. The text "ab" gives n = 2 and a copy of 3 characters;
// an empty text gives a block with just the zero, so null means that the allocation failed.
LPWSTR CopyText(const WCHAR* text) {
  size_t n = 0;
  while (text[n]) ++n;
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((n + 1) * sizeof(WCHAR)));
  if (copy) std::memcpy(copy, text, (n + 1) * sizeof(WCHAR));
  return copy;
}

class ZuvaContext final : public ZuvaFacadeBase<INUVHostContext> {
 public:
  using ZuvaFacadeBase::ZuvaFacadeBase;

  HRESULT STDMETHODCALLTYPE GetText(LPWSTR* text, ZUVAARG arg) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    IZUVAClient* client = HostClient();
    if (!client) return ZUVA_NOCLIENT;
    // Zeroed so that a client that succeeds without writing yields an empty text, not stack
    // contents.
    WCHAR buffer[KVZUVA_TEXT_CHARS] = {};
    const HRESULT hr = client->GetText(buffer, KVZUVA_TEXT_CHARS, arg);
    if (FAILED(hr)) return hr;
    buffer[KVZUVA_TEXT_CHARS - 1] = 0;  // whatever the client wrote
    *text = CopyText(buffer);
    // A success code other than S_OK from the client is passed on as it is.
    return *text ? hr : E_OUTOFMEMORY;
  }

  // Both texts are returned or neither, and both pointers are required.
  HRESULT STDMETHODCALLTYPE GetTexts(LPWSTR* text1, LPWSTR* text2) override {
    if (!text1 || !text2) return E_POINTER;
    *text1 = *text2 = nullptr;
    IZUVAClient* client = HostClient();
    if (!client) return ZUVA_NOCLIENT;
    WCHAR one[KVZUVA_TEXT_CHARS] = {}, two[KVZUVA_TEXT_CHARS] = {};
    HRESULT hr = client->GetText1(one, KVZUVA_TEXT_CHARS);
    if (SUCCEEDED(hr)) hr = client->GetText2(two, KVZUVA_TEXT_CHARS);
    if (SUCCEEDED(hr)) {
      one[KVZUVA_TEXT_CHARS - 1] = two[KVZUVA_TEXT_CHARS - 1] = 0;
      *text1 = CopyText(one);
      *text2 = CopyText(two);
      // One copy may have succeeded where the other failed. Setting hr sends both to the cleanup
      // below, where CoTaskMemFree accepts the null one.
      if (!*text1 || !*text2) hr = E_OUTOFMEMORY;
    }
    if (FAILED(hr)) {
      CoTaskMemFree(*text1);
      CoTaskMemFree(*text2);
      *text1 = *text2 = nullptr;
    }
    return hr;
  }

  HRESULT STDMETHODCALLTYPE GetParameter(REFGUID id, ZUVAARG a, ZUVAARG b, ZUVAARG c, DWORD size,
                                         void* out) override {
    IZUVAClient* client = HostClient();
    if (!client) return ZUVA_NOCLIENT;
    // The fixed-set client methods take no size, so a mismatch has to be caught here:
    // KVZUVA_PARAM_SET1 with size 16 gives E_INVALIDARG and the client is not called. c is used by
    // this set and by unlisted ids, and ignored for the others.
    if (id == KVZUVA_PARAM_SET0) return size == 16 ? client->GetParam0(a, b, c, out) : E_INVALIDARG;
    if (id == KVZUVA_PARAM_SET1) return size == 12 ? client->GetParam1(a, b, out) : E_INVALIDARG;
    if (id == KVZUVA_PARAM_SET2) return size == 12 ? client->GetParam2(a, b, out) : E_INVALIDARG;
    if (id == KVZUVA_PARAM_SET5) return size == 24 ? client->GetParam5(out) : E_INVALIDARG;
    if (id == KVZUVA_PARAM_SET6) return size == 16 ? client->GetParam6(out) : E_INVALIDARG;
    if (id == KVZUVA_PARAM_SET7) return size == 4 ? client->GetParam7(out) : E_INVALIDARG;
    return client->GetParameter(id, a, b, c, size, out);
  }

  // Same sizes as GetParameter, so a block read with an id can be written back with the same id
  // and size.
  HRESULT STDMETHODCALLTYPE SetParameter(REFGUID id, ZUVAARG a, ZUVAARG b, DWORD size, const void* in) override {
    IZUVAClient* client = HostClient();
    if (!client) return ZUVA_NOCLIENT;
    if (id == KVZUVA_PARAM_SET0) return size == 16 ? client->SetParam0(a, b, in) : E_INVALIDARG;
    if (id == KVZUVA_PARAM_SET1) return size == 12 ? client->SetParam1(a, b, in) : E_INVALIDARG;
    if (id == KVZUVA_PARAM_SET2) return size == 12 ? client->SetParam2(a, b, in) : E_INVALIDARG;
    if (id == KVZUVA_PARAM_SET5) return size == 24 ? client->SetParam5(in) : E_INVALIDARG;
    if (id == KVZUVA_PARAM_SET6) return size == 16 ? client->SetParam6(in) : E_INVALIDARG;
    if (id == KVZUVA_PARAM_SET7) return size == 4 ? client->SetParam7(in) : E_INVALIDARG;
    return client->SetParameter(id, a, b, size, in);
  }
};

class ZuvaExtras final : public ZuvaFacadeBase<INUVHostExtras> {
 public:
  using ZuvaFacadeBase::ZuvaFacadeBase;
#define ZUVA_EXTRA(n, m)                                                                  \
  HRESULT STDMETHODCALLTYPE Extra##n(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) override { \
    IZUVAClient* client = HostClient();                                                   \
    return client ? client->Extra##m(a, b, c, d) : ZUVA_NOCLIENT;                         \
  }
  // m is n + 40, so slots 3 to 6 reach the client's 43 to 46.
  ZUVA_EXTRA(3, 43)
  ZUVA_EXTRA(4, 44)
  ZUVA_EXTRA(5, 45)
  ZUVA_EXTRA(6, 46)
#undef ZUVA_EXTRA
};

class ZuvaLookup final : public ZuvaFacadeBase<INUVHostLookup> {
 public:
  using ZuvaFacadeBase::ZuvaFacadeBase;
  HRESULT STDMETHODCALLTYPE Lookup3(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) override {
    return client_ ? client_->Lookup47(a, b, c, d) : ZUVA_NOCLIENT;
  }
  // Unlike the context's texts, the label is copied out even when the client fails, and the
  // client's result is returned either way. Without a client *text is left untouched.
  HRESULT STDMETHODCALLTYPE GetLabel(ZUVAARG a, ZUVAARG b, LPWSTR* text) override {
    if (!client_) return ZUVA_NOCLIENT;
    WCHAR buffer[KVZUVA_LABEL_CHARS] = {};
    const HRESULT hr = client_->GetLabel(a, b, buffer, KVZUVA_LABEL_CHARS);
    buffer[KVZUVA_LABEL_CHARS - 1] = 0;
    // A null text is allowed and just skips the copy. Otherwise the old string is freed first, so
    // a caller can reuse one pointer over many calls without a leak.
    if (text) {
      CoTaskMemFree(*text);
      *text = CopyText(buffer);
    }
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Lookup5(ZUVAARG a, ZUVAARG b, ZUVAARG c, ZUVAARG d) override {
    return client_ ? client_->Lookup49(a, b, c, d) : ZUVA_NOCLIENT;
  }
  // Answered here, with or without a client.
  HRESULT STDMETHODCALLTYPE Lookup6() override { return E_NOTIMPL; }
};

#undef ZUVA_SERVICE

}  // namespace

// All five are attempted before any is checked, so each slot of out holds an object or null and
// the host's destructor can release what was made after a partial failure. The site alone gets
// false and so keeps its QueryInterface to itself.
HRESULT KvZuvaFacades_Create(IZUVAHost* host, KvZuvaFacade* out[5]) {
  out[kZuvaSite] = new (std::nothrow) ZuvaSite(host, false);
  out[kZuvaServices] = new (std::nothrow) ZuvaServices(host, true);
  out[kZuvaContext] = new (std::nothrow) ZuvaContext(host, true);
  out[kZuvaExtras] = new (std::nothrow) ZuvaExtras(host, true);
  out[kZuvaLookup] = new (std::nothrow) ZuvaLookup(host, true);
  for (int i = 0; i < kZuvaFacadeCount; ++i)
    if (!out[i]) return E_OUTOFMEMORY;
  return S_OK;
}

// A null facade is accepted because the host's teardown also runs after a partly failed creation.
void KvZuvaFacade_SetClient(KvZuvaFacade* facade, IZUVAClient* client) {
  if (facade) facade->SetClient(client);
}

// Needs a non-null facade. The pointer is borrowed: a caller that keeps it must add a reference.
IUnknown* KvZuvaFacade_Interface(KvZuvaFacade* facade) { return facade->Interface(); }
