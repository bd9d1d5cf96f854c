// Starting the media database component: the runtime and a domain of its
// own, the registered assembly and class, the component's initialisation,
// then the program's objects handed over. Every failure leaves nothing
// loaded and tells the error handler why.
#include <new>

#include "docked/cratelog_host.h"
#include "docked/cratelog_objects.h"
#include "docked/cratelog_services.h"
#include "host/services.h"
#include "platform/modules/module.h"
#include "platform/registry/registry.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/language/lang.h"

namespace {

constexpr char16_t kCratelogRuntimeVersion[] = u"v1.1.4322";
constexpr char16_t kCratelogRuntimeFlavour[] = u"wks";
constexpr char16_t kCratelogDomainName[] = u"HalvernTARN5AppDomain";
// Each registry value is read into 2048 bytes.
constexpr DWORD kCratelogRegistryChars = 1024;

// The text goes in as an argument, not as the format, so a percent sign in it would be printed as
// it stands.
void CratelogStart_Detail(LPCWSTR text) { KvErrorHandler_DetailsAddString(KVERR_CRATELOGINIT, u"%s", text); }

// Loads the runtime library, binds and starts the runtime, then makes the domain. Each step runs
// only if the one before succeeded, so a missing library, a missing export and a refused version
// all end in the one failure branch.
HRESULT Cratelog_BindRuntime(CCratelogHost* host) {
  host->runtimeLibrary = LoadLibraryW(u"mscoree.dll");
  auto bind = host->runtimeLibrary
                  ? reinterpret_cast<PFN_CorBindToRuntimeEx>(GetProcAddress(host->runtimeLibrary, "CorBindToRuntimeEx"))
                  : nullptr;
  HRESULT hr = bind ? S_OK : E_UNEXPECTED;
  if (SUCCEEDED(hr))
    hr = bind(kCratelogRuntimeVersion, kCratelogRuntimeFlavour, 0, CLSID_CorRuntimeHost, IID_ICorRuntimeHost,
              host->runtime.putVoid());
  if (SUCCEEDED(hr)) hr = host->runtime->Start();
  PlatComPtr<IUnknown> domain;
  if (SUCCEEDED(hr)) hr = host->runtime->CreateDomain(kCratelogDomainName, nullptr, domain.put());
  if (SUCCEEDED(hr)) hr = domain->QueryInterface(IID__AppDomain, host->domain.putVoid());
  // The domain is unloaded through the runtime, so this has to come before Cratelog_Unload.
  if (FAILED(hr)) {
    // The domain made before the failure goes with the rest.
    if (domain && host->runtime) host->runtime->UnloadDomain(domain.get());
    Cratelog_Unload(host);
    CratelogStart_Detail(u"The .NET Framework 1.1 could not be initialized.");
  }
  return hr;
}

// S_FALSE when neither value exists: no component is registered.
HRESULT Cratelog_ReadRegistration(WCHAR (&assembly)[kCratelogRegistryChars],
                                  WCHAR (&className)[kCratelogRegistryChars]) {
  // The parameters are references to arrays, so sizeof gives the full 2048 bytes and not the size
  // of a pointer.
  DWORD bytes = sizeof assembly;
  const LSTATUS a = RegGetValueW(HKEY_LOCAL_MACHINE, KVCRATELOG_REGKEY, KVCRATELOG_REGASSEMBLY, RRF_RT_REG_SZ, nullptr,
                                 assembly, &bytes);
  // RegGetValueW overwrites the size with what it read, so it is set again for the second value.
  bytes = sizeof className;
  const LSTATUS c = RegGetValueW(HKEY_LOCAL_MACHINE, KVCRATELOG_REGKEY, KVCRATELOG_REGCLASS, RRF_RT_REG_SZ, nullptr,
                                 className, &bytes);
  // One value present and the other missing is an error, not an absent component; so is a value
  // too long for its buffer.
  if (a == ERROR_SUCCESS && c == ERROR_SUCCESS) return S_OK;
  if (a == ERROR_FILE_NOT_FOUND && c == ERROR_FILE_NOT_FOUND) return S_FALSE;
  CratelogStart_Detail(u"Unable to read Cratelog assembly and class names from registry.");
  return E_FAIL;
}

// The domain returns a handle, not the object; Unwrap then yields the object in a VARIANT.
// Anything but a non-null VT_UNKNOWN counts as E_NOINTERFACE.
HRESULT Cratelog_CreateObject(CCratelogHost* host, LPCWSTR assembly, LPCWSTR className, PlatComPtr<IUnknown>* object) {
  BSTR assemblyName = SysAllocString(assembly), typeName = SysAllocString(className);
  PlatComPtr<_ObjectHandle> handle;
  HRESULT hr = assemblyName && typeName ? host->domain->CreateInstance(assemblyName, typeName, handle.put())
                                        : E_OUTOFMEMORY;
  SysFreeString(assemblyName);
  SysFreeString(typeName);
  VARIANT unwrapped;
  VariantInit(&unwrapped);
  if (SUCCEEDED(hr)) hr = handle->Unwrap(&unwrapped);
  if (SUCCEEDED(hr)) {
    IUnknown* pointer = unwrapped.vt == VT_UNKNOWN ? unwrapped.punkVal : nullptr;
    // The object is stored before VariantClear gives up the VARIANT's own reference to it.
    if (pointer) *object = PlatComPtr<IUnknown>(pointer);
    else hr = E_NOINTERFACE;
  }
  VariantClear(&unwrapped);
  if (FAILED(hr)) CratelogStart_Detail(u"Unable to create Cratelog object.");
  return hr;
}

HRESULT Cratelog_Initialise(CCratelogHost* host, IUnknown* object, BOOL reset) {
  HRESULT hr = object->QueryInterface(IID_ICratelog, host->component.putVoid());
  const LONG language = static_cast<LONG>(KvLang_GetLCID(Host_Language()));
  // VARIANT_TRUE is -1, so the BOOL is translated rather than cast.
  if (SUCCEEDED(hr)) hr = host->component->Initialize(1, reset ? VARIANT_TRUE : VARIANT_FALSE, language);
  if (FAILED(hr)) {
    host->component = nullptr;
    CratelogStart_Detail(u"Cratelog initialization failed.");
  }
  return hr;
}

// The services, the implementor and the player handed to the component.
HRESULT Cratelog_Wire(CCratelogHost* host) {
  // The services come first and must have their manager before the component gets them.
  host->services = PlatComPtr<CCratelogServices>::Adopt(new (std::nothrow) CCratelogServices);
  HRESULT hr = host->services ? host->services->Setup() : E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) hr = host->component->SetHostServices(host->services.get());
  if (SUCCEEDED(hr)) {
    auto implementor = PlatComPtr<CGeneralImplementor>::Adopt(new (std::nothrow) CGeneralImplementor);
    // The host keeps no pointer to the implementor, only the UI object received in return; once
    // this block ends, the implementor lives on the references the component took.
    hr = implementor ? host->component->RegisterImplementor(implementor.get(), host->uiObject.put()) : E_OUTOFMEMORY;
  }
  if (SUCCEEDED(hr)) {
    host->player = PlatComPtr<CCratelogPlayer>::Adopt(new (std::nothrow) CCratelogPlayer);
    hr = host->player ? host->component->RegisterPlayer(host->player.get(), host->playerNotify.put()) : E_OUTOFMEMORY;
    // Only the player step clears fields here; whatever else is set at a failure is left to the
    // caller's Cratelog_Release.
    if (FAILED(hr)) {
      host->player = nullptr;
      host->uiObject = nullptr;
    }
  }
  return hr;
}

}  // namespace

// Returns S_OK with the component running, S_FALSE when none is registered, or the failure.
// Everything but S_OK ends with the host unloaded.
HRESULT Cratelog_Start(CCratelogHost* host, BOOL reset) {
  if (!host) return E_INVALIDARG;
  // Comes before the first step that can add a detail, so the texts belong to this start.
  KvErrorHandler_DetailsInit();
  HRESULT hr = Cratelog_BindRuntime(host);
  if (FAILED(hr)) return hr;
  WCHAR assembly[kCratelogRegistryChars] = {}, className[kCratelogRegistryChars] = {};
  hr = Cratelog_ReadRegistration(assembly, className);
  PlatComPtr<IUnknown> object;
  // The steps test for S_OK and not SUCCEEDED, because S_FALSE from the registry has to skip them
  // as well.
  if (hr == S_OK) hr = Cratelog_CreateObject(host, assembly, className, &object);
  if (hr == S_OK) hr = Cratelog_Initialise(host, object.get(), reset);
  // This reference is dropped before a possible unload, so that it does not outlive the domain its
  // object came from.
  object = nullptr;
  if (hr == S_OK) {
    hr = Cratelog_Wire(host);
    // By now the component is initialised and may hold some of the program's objects, so it is
    // released before the runtime is unloaded.
    if (FAILED(hr)) Cratelog_Release(host);
  }
  // S_FALSE comes through here too: the runtime was started before the registry was read and is
  // not kept without a component.
  if (hr != S_OK) {
    Cratelog_Unload(host);
    CratelogHost_Init(host);
  }
  return hr;
}
