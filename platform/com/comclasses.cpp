#include "platform/com/comclasses.h"

#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/com/classfactory.h"
#include "platform/com/coload_internal.h"
#include "platform/com/com.h"
#include "platform/com/guid.h"
#include "platform/modules/module.h"
#include "platform/registry/registry.h"
#include "platform/threads/timeapi.h"

namespace {

struct Registration {
  DWORD cookie;
  CLSID clsid;
  IUnknown* object;  // holds a reference
  DWORD clsctx;
};

// A server module we keep loaded: one LoadLibrary reference of our own.
// A module that answered "can unload" stays this long (unless a delay is
// given) so that a thread still returning from its last Release is out of
// the module's code before it goes.
constexpr DWORD kDefaultUnloadDelay = 10 * 60 * 1000;

struct ServerModule {
  HMODULE module;
  LPFNCANUNLOADNOW canUnloadNow;  // null: the module stays loaded
  bool idle = false;  // said it can unload, and has not been used since
  DWORD idleSince = 0;  // tick count when it first said so
};

struct ClassTable {
  // Recursive, since class objects and server exports we call under it may
  // call back into COM on the same thread.
  std::recursive_mutex lock;
  std::vector<Registration> registered;
  DWORD nextCookie = 1;
  std::vector<ServerModule> servers;
  std::vector<std::pair<CLSID, PlatClassFactory::Creator>> builtIn;
};

// Never destroyed: modules and objects may still be released during static
// destruction.
ClassTable& Table() {
  static auto* table = new ClassTable;
  return *table;
}

thread_local bool t_freeing = false;

bool IsAbsoluteWindowsPath(const std::u16string& p) {
  if (p.size() < 3) return false;
  char16_t d = p[0];
  bool letter = (d >= u'A' && d <= u'Z') || (d >= u'a' && d <= u'z');
  return letter && p[1] == u':' && (p[2] == u'\\' || p[2] == u'/');
}

// The default value of HKCR\CLSID\{clsid}\InprocServer32, or empty.
std::u16string InprocServerPath(REFCLSID clsid) {
  WCHAR text[CHARS_IN_GUID];
  if (!StringFromGUID2(clsid, text, CHARS_IN_GUID)) return std::u16string();
  std::u16string sub = u"CLSID\\" + std::u16string(text) + u"\\InprocServer32";
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, sub.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return std::u16string();
  std::u16string value;
  DWORD type = 0;
  DWORD bytes = 0;
  LSTATUS st = RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &bytes);
  for (int tries = 0; st == ERROR_SUCCESS && tries < 4; ++tries) {
    std::vector<BYTE> data(bytes + sizeof(WCHAR));
    DWORD got = bytes;
    st = RegQueryValueExW(key, nullptr, nullptr, &type, data.data(), &got);
    if (st == ERROR_MORE_DATA) {
      st = ERROR_SUCCESS;
      bytes = got;
      continue;
    }
    if (st == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
      // The stored text need not be terminated.
      value.assign(reinterpret_cast<const char16_t*>(data.data()), got / sizeof(WCHAR));
      value = value.c_str();
    }
    break;
  }
  RegCloseKey(key);
  return value;
}

// Keeps the module's reference in the table, or drops it when the table
// already holds one.
void KeepServer(HMODULE module, LPFNCANUNLOADNOW canUnloadNow) {
  ClassTable& t = Table();
  {
    std::lock_guard<std::recursive_mutex> lock(t.lock);
    bool known = false;
    for (auto& s : t.servers) {
      if (s.module != module) continue;
      known = true;
      s.idle = false;  // used again: a delayed unload starts over
    }
    if (!known) {
      t.servers.push_back({module, canUnloadNow});
      return;
    }
  }
  FreeLibrary(module);
}

HRESULT ClassObjectFromModule(REFCLSID clsid, REFIID iid, LPVOID* ppv) {
  std::u16string path = InprocServerPath(clsid);
  // Servers load by absolute path only: a bare or relative name would depend
  // on a search order or the current folder.
  if (path.empty() || !IsAbsoluteWindowsPath(path)) return REGDB_E_CLASSNOTREG;
  // Our own reference keeps the module loaded while we call it, whatever
  // CoFreeUnusedLibraries does meanwhile.
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) return CO_E_DLLNOTFOUND;
  auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
  if (!getClassObject) {
    FreeLibrary(module);
    return CO_E_ERRORINDLL;
  }
  auto canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"));
  HRESULT hr = getClassObject(clsid, iid, ppv);
  if (FAILED(hr)) *ppv = nullptr;
  KeepServer(module, canUnloadNow);
  return hr;
}

}  // namespace

void PlatComKeepServerModule(HMODULE module) {
  KeepServer(module, reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow")));
}

bool PlatComReleaseServerModule(HMODULE module) {
  bool unload = false;
  {
    ClassTable& t = Table();
    std::lock_guard<std::recursive_mutex> lock(t.lock);
    for (size_t i = 0; i < t.servers.size(); ++i) {
      ServerModule& s = t.servers[i];
      if (s.module != module) continue;
      // A module whose objects still live stays for CoFreeUnusedLibraries.
      if (s.canUnloadNow && s.canUnloadNow() != S_OK) return true;
      t.servers.erase(t.servers.begin() + static_cast<ptrdiff_t>(i));
      unload = true;
      break;
    }
  }
  if (!unload) return false;
  FreeLibrary(module);
  return true;
}

extern "C" HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD,
                                         LPDWORD lpdwRegister) {
  if (!pUnk || !lpdwRegister) return E_INVALIDARG;
  *lpdwRegister = 0;
  if (!Plat_ComUsable()) return CO_E_NOTINITIALIZED;
  ClassTable& t = Table();
  std::lock_guard<std::recursive_mutex> lock(t.lock);
  pUnk->AddRef();
  DWORD cookie = t.nextCookie++;
  if (t.nextCookie == 0) t.nextCookie = 1;
  t.registered.push_back({cookie, rclsid, pUnk, dwClsContext});
  *lpdwRegister = cookie;
  return S_OK;
}

extern "C" HRESULT CoRevokeClassObject(DWORD dwRegister) {
  IUnknown* object = nullptr;
  {
    ClassTable& t = Table();
    std::lock_guard<std::recursive_mutex> lock(t.lock);
    for (size_t i = 0; i < t.registered.size(); ++i) {
      if (t.registered[i].cookie != dwRegister) continue;
      object = t.registered[i].object;
      t.registered.erase(t.registered.begin() + static_cast<ptrdiff_t>(i));
      break;
    }
  }
  if (!object) return E_INVALIDARG;
  object->Release();
  return S_OK;
}

void Plat_AddBuiltInClass(REFCLSID clsid, PlatClassFactory::Creator create) {
  ClassTable& t = Table();
  std::lock_guard<std::recursive_mutex> lock(t.lock);
  t.builtIn.emplace_back(clsid, create);
}

extern "C" HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO* pServerInfo, REFIID riid,
                                    LPVOID* ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (pServerInfo) return E_INVALIDARG;
  if (!Plat_ComUsable()) return CO_E_NOTINITIALIZED;
  PlatComPtr<IUnknown> object;
  {
    ClassTable& t = Table();
    std::lock_guard<std::recursive_mutex> lock(t.lock);
    for (auto& r : t.registered) {
      if (r.clsid != rclsid || !(r.clsctx & dwClsContext)) continue;
      object = PlatComPtr<IUnknown>(r.object);
      break;
    }
  }
  if (object) return object->QueryInterface(riid, ppv);
  if (!(dwClsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  PlatClassFactory::Creator builtIn = nullptr;
  {
    ClassTable& t = Table();
    std::lock_guard<std::recursive_mutex> lock(t.lock);
    for (const auto& [clsid, create] : t.builtIn)
      if (clsid == rclsid) builtIn = create;
  }
  if (builtIn) {
    auto factory = PlatComPtr<PlatClassFactory>::Adopt(new (std::nothrow) PlatClassFactory(builtIn));
    if (!factory) return E_OUTOFMEMORY;
    return factory->QueryInterface(riid, ppv);
  }
  return ClassObjectFromModule(rclsid, riid, ppv);
}

extern "C" HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                                    LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  PlatComPtr<IClassFactory> factory;
  PLAT_RETURN_IF_FAILED(CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, factory.putVoid()));
  HRESULT hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

extern "C" void CoFreeUnusedLibrariesEx(DWORD unloadDelay, DWORD) {
  if (t_freeing) return;  // a DllCanUnloadNow calling back in
  t_freeing = true;
  const DWORD delay = unloadDelay == INFINITE ? kDefaultUnloadDelay : unloadDelay;
  const DWORD now = GetTickCount();
  std::vector<HMODULE> unload;
  {
    ClassTable& t = Table();
    // The question and the removal happen under the lock, so that a module
    // handing out a class object meanwhile either answers S_FALSE or keeps
    // its own reference (see ClassObjectFromModule).
    std::lock_guard<std::recursive_mutex> lock(t.lock);
    for (size_t i = 0; i < t.servers.size();) {
      ServerModule& s = t.servers[i];
      if (!s.canUnloadNow || s.canUnloadNow() != S_OK) {
        s.idle = false;
        ++i;
        continue;
      }
      if (!s.idle) {
        s.idle = true;
        s.idleSince = now;
      }
      if (now - s.idleSince < delay) {
        ++i;
        continue;
      }
      unload.push_back(s.module);
      t.servers.erase(t.servers.begin() + static_cast<ptrdiff_t>(i));
    }
  }
  for (HMODULE m : unload) FreeLibrary(m);
  t_freeing = false;
}

extern "C" void CoFreeUnusedLibraries() { CoFreeUnusedLibrariesEx(0, 0); }
