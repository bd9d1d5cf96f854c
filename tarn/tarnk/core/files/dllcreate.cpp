/*
 * Creates COM objects straight from a DLL, without a registry lookup of the class. The module's
 * exported DllGetClassObject gives a class factory, and that makes the object; the variant taking
 * a path starts COM and loads the module first, then uses the same route.
 */
#include "tarnk/core/files/dllcreate.h"

#include "platform/com/coload.h"
#include "platform/com/com.h"
#include "platform/debugapi.h"
#include "platform/modules/module.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// Balances a successful CoInitialize of this call.
class ComOnThread {
 public:
  HRESULT Start() {
    HRESULT hr = CoInitialize(nullptr);
    // S_FALSE, for COM already started on this thread, is a success too and needs its own
    // CoUninitialize; a failed start must not be balanced.
    started_ = SUCCEEDED(hr);
    return hr;
  }
  ~ComOnThread() {
    if (started_) CoUninitialize();
  }

 private:
  bool started_ = false;
};

}  // namespace

extern "C" HRESULT KvDllCreateInstance(HMODULE module, REFCLSID clsid, LPUNKNOWN outer, REFIID iid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
  if (!getClassObject) return E_FAIL;
  PlatComPtr<IClassFactory> factory;
  KV_RETURN_IF_FAILED(getClassObject(clsid, IID_IClassFactory, factory.putVoid()));
  if (!factory) return E_FAIL;
  return factory->CreateInstance(outer, iid, object);
}

extern "C" HRESULT KvDllCreateInstanceFromFile(LPCWSTR path, REFCLSID clsid, LPUNKNOWN outer, REFIID iid,
                                               LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  ComOnThread com;
  KV_RETURN_IF_FAILED(com.Start());
  // The module is found by its own path; nothing depends on the current
  // folder, so it is left alone.
  const UINT oldMode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  HINSTANCE module = CoLoadLibrary(path, TRUE);
  SetErrorMode(oldMode);
  if (!module) return E_FAIL;
  HRESULT hr = KvDllCreateInstance(module, clsid, outer, iid, object);
  // On success the module stays loaded, because the object's code lives in it. On failure the
  // factory is already released when KvDllCreateInstance returns, so unloading comes after its
  // last use.
  if (FAILED(hr)) CoFreeLibrary(module);
  return hr;
}
