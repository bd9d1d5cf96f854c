// The runtime host over the COM class table: a domain finds a class by its
// programmatic name and checks that the registration names the asked
// assembly before the class's module makes the object.
#include "platform/com/corhost.h"

#include <atomic>
#include <new>
#include <string>

#include "platform/com/comclasses.h"
#include "platform/com/guid.h"
#include "platform/registry/registry.h"
#include "platform/unicode.h"

namespace {

// Our own domains answer this, so that UnloadDomain knows what it got.
inline constexpr IID kCorHostDomainIid = {0x3C1E5B2A, 0x7F40, 0x4D69, {0x9E, 0x0B, 0x5A, 0x21, 0xC4, 0x8E, 0x6D, 0x17}};

// Private to this file: answering it proves that an object is a CorDomain, so UnloadDomain can
// turn down foreign objects without an unchecked cast.
struct ICorHostDomain : IUnknown {
  virtual void STDMETHODCALLTYPE MarkUnloaded() = 0;
};

}  // namespace

// The macro stands at global scope, as its uses in the headers do, so the unnamed namespace closes
// before it and reopens after.
PLAT_INTERFACE(ICorHostDomain, kCorHostDomainIid, IUnknown);

namespace {

class CorObjectHandle final : public PlatComObject<_ObjectHandle> {
 public:
  explicit CorObjectHandle(IUnknown* object) : object_(object) {}
  HRESULT STDMETHODCALLTYPE Unwrap(VARIANT* out) override {
    if (!out) return E_POINTER;
    // VariantInit overwrites without releasing, so the caller passes a VARIANT that owns nothing.
    VariantInit(out);
    out->vt = VT_UNKNOWN;
    out->punkVal = object_.get();
    // This reference belongs to the VARIANT and goes when the caller clears it; the handle keeps
    // its own and can be unwrapped again.
    out->punkVal->AddRef();
    return S_OK;
  }

 private:
  PlatComPtr<IUnknown> object_;
};

// The "Assembly" value of the class's InprocServer32 key, or empty.
std::u16string CorHost_RegisteredAssembly(REFCLSID clsid) {
  WCHAR text[CHARS_IN_GUID];
  if (!StringFromGUID2(clsid, text, CHARS_IN_GUID)) return {};
  const std::u16string key = u"CLSID\\" + std::u16string(text) + u"\\InprocServer32";
  WCHAR assembly[1024] = {};
  // The size is in bytes, not characters. A value that does not fit makes the read fail and counts
  // as no assembly.
  DWORD bytes = sizeof assembly;
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), u"Assembly", RRF_RT_REG_SZ, nullptr, assembly, &bytes) !=
      ERROR_SUCCESS)
    return {};
  return assembly;
}

class CorDomain final : public PlatComObject<_AppDomain, ICorHostDomain> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(BSTR assemblyName, BSTR typeName, _ObjectHandle** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (unloaded_.load()) return COR_E_APPDOMAINUNLOADED;
    if (!assemblyName || !typeName) return E_INVALIDARG;
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(typeName, &clsid))) return COR_E_TYPELOAD;
    // Assembly names compare without regard to case.
    const std::u16string registered = CorHost_RegisteredAssembly(clsid);
    // The check comes before CoCreateInstance, so a mismatch does not load the class's module.
    // "Tools" matches "tools", and a missing value fails like a wrong one.
    if (registered.empty() || Plat_CompareNoCase(registered.c_str(), assemblyName) != 0) return COR_E_FILENOTFOUND;
    PlatComPtr<IUnknown> object;
    // CoGetClassObject looks at class objects registered in the process and at built-in classes
    // before the module, so either can supply the object. Failures pass to the caller unchanged.
    const HRESULT hr =
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(object.put()));
    if (FAILED(hr)) return hr;
    // The handle takes its own reference, as the local pointer drops its one on return.
    auto* handle = new (std::nothrow) CorObjectHandle(object.get());
    if (!handle) return E_OUTOFMEMORY;
    *out = handle;
    return S_OK;
  }
  void STDMETHODCALLTYPE MarkUnloaded() override { unloaded_.store(true); }

 private:
  // Goes from false to true once and is not reset. It is atomic because UnloadDomain may run on
  // another thread than CreateInstance.
  std::atomic<bool> unloaded_{false};
};

class CorRuntimeHost final : public PlatComObject<ICorRuntimeHost> {
 public:
  HRESULT STDMETHODCALLTYPE Start() override {
    started_.store(true);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stop() override {
    started_.store(false);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateDomain(LPCWSTR, IUnknown*, IUnknown** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!started_.load()) return HOST_E_CLRNOTAVAILABLE;
    // CorDomain reaches IUnknown through two interfaces, so a direct conversion would be
    // ambiguous; the cast below picks the _AppDomain side.
    auto* domain = new (std::nothrow) CorDomain;
    if (!domain) return E_OUTOFMEMORY;
    *out = static_cast<_AppDomain*>(domain);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UnloadDomain(IUnknown* domain) override {
    if (!domain) return E_INVALIDARG;
    PlatComPtr<ICorHostDomain> ours;
    if (FAILED(domain->QueryInterface(kCorHostDomainIid, reinterpret_cast<void**>(ours.put())))) return E_INVALIDARG;
    // This only sets the flag: the caller still owns its reference to the domain, and unloading
    // twice succeeds.
    ours->MarkUnloaded();
    return S_OK;
  }

 private:
  // Checked by CreateDomain alone, so Stop leaves existing domains working.
  std::atomic<bool> started_{false};
};

}  // namespace

extern "C" HRESULT STDMETHODCALLTYPE CorBindToRuntimeEx(LPCWSTR, LPCWSTR, DWORD, REFCLSID rclsid, REFIID riid,
                                                        LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (rclsid != CLSID_CorRuntimeHost) return CLASS_E_CLASSNOTAVAILABLE;
  // Each call makes a separate host with its own started flag, so Start on one does not start
  // another.
  auto* host = new (std::nothrow) CorRuntimeHost;
  if (!host) return E_OUTOFMEMORY;
  const HRESULT hr = host->QueryInterface(riid, ppv);
  // Drops the reference the host was created with. After a successful query the caller's reference
  // keeps it alive; after a failed one this destroys it.
  host->Release();
  return hr;
}
