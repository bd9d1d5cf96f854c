// IClassFactory, the object a COM class hands out to make its instances, and
// a ready-made factory for servers whose instances come from one function.
#pragma once

#include <atomic>
#include <new>

#include "platform/com/unknown.h"
#include "platform/types.h"

inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IClassFactory : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) = 0;
};
PLAT_INTERFACE(IClassFactory, IID_IClassFactory, IUnknown);
typedef IClassFactory* LPCLASSFACTORY;

// The two exports of an in-process server module.
typedef HRESULT(STDMETHODCALLTYPE* LPFNGETCLASSOBJECT)(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
typedef HRESULT(STDMETHODCALLTYPE* LPFNCANUNLOADNOW)();

// A class factory whose instances come from `create`, which answers the
// requested interface of a fresh object. Aggregation is refused. When
// `serverCount` is given, the factory counts itself and its LockServer locks
// on it, so that a server whose objects count there too can answer
// DllCanUnloadNow from one number and is never unloaded under a live factory.
class PLATAPI PlatClassFactory final : public PlatComObject<IClassFactory> {
 public:
  using Creator = HRESULT (*)(REFIID iid, void** out);
  explicit PlatClassFactory(Creator create, std::atomic<LONG>* serverCount = nullptr);

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  ~PlatClassFactory() override;
  Creator create_;
  std::atomic<LONG>* serverCount_;
};

// Makes a fresh object of class T (one that derives from PlatComObject and
// has a default constructor) and answers the requested interface of it; fits
// PlatClassFactory::Creator as PlatCreateObject<T>.
template <class T>
HRESULT PlatCreateObject(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto object = PlatComPtr<T>::Adopt(new (std::nothrow) T());
  if (!object) return E_OUTOFMEMORY;
  return object->QueryInterface(iid, out);
}
