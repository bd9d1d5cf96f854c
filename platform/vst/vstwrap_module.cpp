// The wrapper module's exports and the wrapper object: the kernel creates
// the wrapper, hands it the cache path and asks it for the VST list; every
// listed plug-in is then a class of this module that chains create by id.
#include <dlfcn.h>

#include <atomic>
#include <new>

#include "platform/com/classfactory.h"
#include "platform/com/guid.h"
#include "platform/com/proppage.h"
#include "platform/files/pathmap.h"
#include "platform/registry/registry.h"
#include "platform/vst/vstwrap_internal.h"
#include "tarnk/fxhost/vstwrap.h"

namespace {

// The wrapper's own view of itself, for its list and its page.
inline constexpr IID IID_IVstWrapperState = {0x9C1D3E52, 0x47A0, 0x4E8B, {0x9F, 0x36, 0x52, 0x0E, 0x71, 0xC4, 0xAA, 0x13}};
struct IVstWrapperState : IUnknown {
  virtual const std::u16string& CachePath() = 0;
  virtual HRESULT Rescan() = 0;
};
}  // namespace
PLAT_INTERFACE(IVstWrapperState, IID_IVstWrapperState, IUnknown);

namespace {

// Longest cache path taken; the kernel's is far shorter.
constexpr size_t kVstMaxCachePath = 255;
// Registry value beside a class's server naming the plug-in library.
constexpr const char16_t kVstLibraryValue[] = u"VstLibrary";

std::u16string VstClassKey(REFCLSID clsid) {
  WCHAR text[CHARS_IN_GUID];
  StringFromGUID2(clsid, text, CHARS_IN_GUID);
  return u"CLSID\\" + std::u16string(text);
}

LSTATUS VstSetText(const std::u16string& sub, LPCWSTR name, const std::u16string& value) {
  HKEY key = nullptr;
  LSTATUS s = RegCreateKeyExW(HKEY_CLASSES_ROOT, sub.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
  if (s != ERROR_SUCCESS) return s;
  s = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(key);
  return s;
}

std::u16string VstQueryText(const std::u16string& sub, LPCWSTR name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, sub.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::u16string();
  WCHAR text[1024] = {};
  DWORD type = 0, size = sizeof text - sizeof(WCHAR);
  const LSTATUS s = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  return s == ERROR_SUCCESS && type == REG_SZ ? std::u16string(text) : std::u16string();
}

class VstPlugInFactory final : public PlatComObject<IClassFactory> {
 public:
  VstPlugInFactory(std::string path, REFCLSID clsid) : path_(std::move(path)), clsid_(clsid) {}
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (out) *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return Vst_CreateFilter(path_, clsid_, iid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  std::string path_;
  CLSID clsid_;
};

class VstWrapper final : public PlatComObject<IKvVstWrapper, IVstWrapperState> {
 public:
  HRESULT STDMETHODCALLTYPE Initialize(LPCWSTR, LPCWSTR, LPCWSTR cachePath) override {
    if (!cachePath || !*cachePath) return E_INVALIDARG;
    std::u16string path(cachePath);
    // The path is an argument of the scan child's command line: a quote in
    // it could split that line differently.
    if (path.size() > kVstMaxCachePath || path.find(u'"') != std::u16string::npos) return E_INVALIDARG;
    cachePath_ = std::move(path);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreatePage(REFIID iid, void** page) override { return Vst_CreatePage(iid, page); }
  HRESULT STDMETHODCALLTYPE CreateVstList(IKvVstList** list, BOOL rescan, HWND, DWORD) override {
    if (!list) return E_POINTER;
    *list = nullptr;
    if (cachePath_.empty()) return E_UNEXPECTED;
    // A failed scan leaves the cache as it was: the list shows what it held.
    if (rescan || !Vst_HasScanned(cachePath_)) Rescan();
    return Vst_CreateList(this, cachePath_, list);
  }
  const std::u16string& CachePath() override { return cachePath_; }
  HRESULT Rescan() override { return cachePath_.empty() ? E_UNEXPECTED : Vst_RescanInChild(cachePath_); }

 private:
  std::u16string cachePath_;
};

}  // namespace

std::u16string Vst_ModulePath() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<const void*>(&Vst_ModulePath), &info) || !info.dli_fname) return std::u16string();
  char resolved[4096];
  return Plat_LinuxToWinPath(realpath(info.dli_fname, resolved) ? resolved : info.dli_fname);
}

HRESULT Vst_RegisterClasses(const std::vector<VstPlugInInfo>& plugIns) {
  const std::u16string server = Vst_ModulePath();
  if (server.empty()) return E_FAIL;
  for (const VstPlugInInfo& p : plugIns) {
    const std::u16string key = VstClassKey(p.clsid);
    const std::u16string library = Plat_LinuxToWinPath(p.path);
    // Written only when something changed: each write rewrites the store.
    if (VstQueryText(key + u"\\InprocServer32", nullptr) == server && VstQueryText(key, kVstLibraryValue) == library)
      continue;
    LSTATUS s = VstSetText(key, nullptr, p.name);
    if (s == ERROR_SUCCESS) s = VstSetText(key, kVstLibraryValue, library);
    if (s == ERROR_SUCCESS) s = VstSetText(key + u"\\InprocServer32", nullptr, server);
    if (s == ERROR_SUCCESS) s = VstSetText(key + u"\\InprocServer32", u"ThreadingModel", u"Both");
    if (s != ERROR_SUCCESS) return HRESULT_FROM_WIN32(s);
  }
  return S_OK;
}

std::string Vst_RegisteredLibrary(REFCLSID clsid) {
  std::string path;
  const std::u16string key = VstClassKey(clsid);
  // Only a class whose server is this module names a library for it.
  if (VstQueryText(key + u"\\InprocServer32", nullptr) != Vst_ModulePath()) return path;
  if (!Plat_WinToLinuxPath(VstQueryText(key, kVstLibraryValue), &path) || path.empty() || path[0] != '/') path.clear();
  return path;
}

HRESULT Vst_CreateWrapper(REFIID iid, void** out) { return PlatCreateObject<VstWrapper>(iid, out); }

bool Vst_IsWrapper(IUnknown* object) {
  PlatComPtr<IVstWrapperState> state;
  return object && SUCCEEDED(object->QueryInterface(IID_IVstWrapperState, state.putVoid())) && state;
}

bool Vst_WrapperCachePath(IUnknown* wrapper, std::u16string* cachePath) {
  PlatComPtr<IVstWrapperState> state;
  if (!wrapper || FAILED(wrapper->QueryInterface(IID_IVstWrapperState, state.putVoid())) || !state) return false;
  *cachePath = state->CachePath();
  return !cachePath->empty();
}

HRESULT Vst_WrapperRescan(IUnknown* wrapper) {
  PlatComPtr<IVstWrapperState> state;
  if (!wrapper || FAILED(wrapper->QueryInterface(IID_IVstWrapperState, state.putVoid())) || !state)
    return E_NOINTERFACE;
  return state->Rescan();
}

extern "C" PLATAPI HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  PlatComPtr<IClassFactory> factory;
  if (clsid == CLSID_KvVstWrapper) {
    factory = PlatComPtr<IClassFactory>::Adopt(new (std::nothrow) PlatClassFactory(Vst_CreateWrapper));
  } else {
    std::string library = Vst_RegisteredLibrary(clsid);
    if (library.empty()) return CLASS_E_CLASSNOTAVAILABLE;
    factory = PlatComPtr<IClassFactory>::Adopt(new (std::nothrow) VstPlugInFactory(std::move(library), clsid));
  }
  if (!factory) return E_OUTOFMEMORY;
  return factory->QueryInterface(iid, out);
}

// Plug-in libraries stay loaded and may hold the host callback in this
// module: it stays too.
extern "C" PLATAPI HRESULT STDMETHODCALLTYPE DllCanUnloadNow() { return S_FALSE; }
