// Plug-in side helpers shared by the file-format plug-ins: copying a text
// into a caller's buffer and the class factory a plug-in hands out from
// DllGetClassObject. Header only, so that a plug-in needs no kernel link for
// them.
#pragma once

#include "platform/classfactory.h"
#include "platform/types.h"

// Copies text into a buffer of length characters, cut to fit and always
// terminated; a null buffer or a length of 0 takes nothing.
inline void Fio_CopyText(LPWSTR out, int length, const char16_t* text) {
  if (!out || length <= 0) return;
  int i = 0;
  for (; text && text[i] && i < length - 1; ++i) out[i] = text[i];
  out[i] = 0;
}

// The factory of one class id: `make` gives a fresh object of the class for
// the interface asked for (one reference), or null when the class has no
// object with that interface.
class FioClassFactory final : public PlatComObject<IClassFactory> {
 public:
  using Maker = IUnknown* (*)(const CLSID& clsid, REFIID iid);
  FioClassFactory(const CLSID& clsid, Maker make) : clsid_(clsid), make_(make) {}

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    IUnknown* object = make_(clsid_, iid);
    if (!object) return E_NOINTERFACE;
    HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

  // The body of a plug-in's DllGetClassObject.
  static HRESULT Get(const CLSID& clsid, REFIID iid, LPVOID* ppv, Maker make) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    auto* factory = new FioClassFactory(clsid, make);
    HRESULT hr = factory->QueryInterface(iid, ppv);
    factory->Release();
    return hr;
  }

 private:
  CLSID clsid_;
  Maker make_;
};
