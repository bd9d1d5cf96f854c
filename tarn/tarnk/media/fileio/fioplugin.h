// Plug-in side helpers shared by the file-format plug-ins: copying a text
// into a caller's buffer, the parts every class object has alike, and the
// class factory a plug-in hands out from DllGetClassObject. Header only, so
// that a plug-in needs no kernel link for them.
#pragma once

#include <new>

#include "platform/com/classfactory.h"
#include "platform/types.h"
#include "tarnk/media/fileio/fiointerfaces.h"

// Copies text into a buffer of length characters, cut to fit and always
// terminated; a null buffer or a length of 0 takes nothing.
inline void Fio_CopyText(LPWSTR out, int length, const char16_t* text) {
  if (!out || length <= 0) return;
  int i = 0;
  for (; text && text[i] && i < length - 1; ++i) out[i] = text[i];
  out[i] = 0;
}

// GetDescription of a class object: its extension list and dialog name.
inline HRESULT Fio_Describe(LPWSTR ext, int extLength, const char16_t* extensions, LPWSTR name, int nameLength,
                            const char16_t* dialogName) {
  Fio_CopyText(ext, extLength, extensions);
  Fio_CopyText(name, nameLength, dialogName);
  return S_OK;
}

// A reader or renderer class object keeps the position the manager gives it.
template <class Base>
class FioPositioned : public Base {
 public:
  HRESULT STDMETHODCALLTYPE SetPosition(DWORD position) override {
    position_ = position;
    return S_OK;
  }
  DWORD STDMETHODCALLTYPE GetPosition() override { return position_; }

 protected:
  DWORD position_ = 0;
};

// A renderer class object keeps the manager's stream information interface,
// in whose records its settings travel.
template <class Base>
class FioStreamInfoRenderer : public FioPositioned<Base> {
 public:
  HRESULT STDMETHODCALLTYPE SetManager(IKvFileIOManager* manager) override {
    info_ = nullptr;
    return manager ? manager->QueryInterface(IID_IKvFioStreamInfo, info_.putVoid()) : S_OK;
  }

 protected:
  PlatComPtr<IKvFioStreamInfo> info_;
};

// A renderer class whose only settings are its stream information record:
// no built-in templates, no settings dialog and no pages; its settings are
// that record saved at the manager's record version.
template <class Base>
class FioRecordRenderer : public FioStreamInfoRenderer<Base> {
 public:
  static constexpr DWORD kRecordVersion = 0x1000000;

  HRESULT STDMETHODCALLTYPE GetBuiltInCount(DWORD* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBuiltInName(DWORD, LPWSTR, int) override { return E_INVALIDARG; }
  HRESULT STDMETHODCALLTYPE GetBuiltInDescription(DWORD, LPWSTR, int) override { return E_INVALIDARG; }
  HRESULT STDMETHODCALLTYPE SelectBuiltIn(DWORD) override { return E_INVALIDARG; }
  HRESULT STDMETHODCALLTYPE GetBuiltInWord(DWORD, DWORD*) override { return E_INVALIDARG; }
  HRESULT STDMETHODCALLTYPE SaveSettings(IStream* stream, DWORD) override {
    KVFIOSTREAMINFO* record = nullptr;
    HRESULT hr = this->GetStreamInfo(&record);
    if (FAILED(hr)) return hr;
    hr = this->info_->Save(record, stream);
    this->info_->Free(record);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LoadSettings(IStream* stream) override {
    if (!this->info_) return E_UNEXPECTED;
    KVFIOSTREAMINFO* record = nullptr;
    HRESULT hr = this->info_->Create(&record);
    if (FAILED(hr)) return hr;
    hr = this->info_->Load(record, stream, kRecordVersion);
    if (SUCCEEDED(hr)) hr = this->SetStreamInfo(record);
    this->info_->Free(record);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE ShowSettingsDialog(HWND, LPARAM) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Query() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RestoreStreamInfo(const KVFIOSTREAMINFO* record) override {
    return this->SetStreamInfo(record);
  }
  HRESULT STDMETHODCALLTYPE FreeStreamInfo(KVFIOSTREAMINFO* record) override {
    return this->info_ ? this->info_->Free(record) : E_UNEXPECTED;
  }
  // Format, rate and channels come from the project; there is nothing to edit.
  LONG STDMETHODCALLTYPE GetPropertyPageCount() override { return 0; }
  HRESULT STDMETHODCALLTYPE GetPropertyPage(DWORD, IKvTemplatePage** page) override {
    if (page) *page = nullptr;
    return E_NOTIMPL;
  }
};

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
    auto object = PlatComPtr<IUnknown>::Adopt(make_(clsid_, iid));
    if (!object) return E_NOINTERFACE;
    return object->QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

  // The body of a plug-in's DllGetClassObject.
  static HRESULT Get(const CLSID& clsid, REFIID iid, LPVOID* ppv, Maker make) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    auto factory = PlatComPtr<FioClassFactory>::Adopt(new (std::nothrow) FioClassFactory(clsid, make));
    if (!factory) return E_OUTOFMEMORY;
    return factory->QueryInterface(iid, ppv);
  }

 private:
  CLSID clsid_;
  Maker make_;
};
