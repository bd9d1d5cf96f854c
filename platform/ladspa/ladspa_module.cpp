// The module's class objects and its registration: every installed LADSPA
// plug-in becomes a class with an input and an output audio pin, named in
// the class table and in the "Filter" registrations the plug-in list reads.
#include <dlfcn.h>

#include <atomic>
#include <new>
#include <string>

#include "platform/com/classfactory.h"
#include "platform/com/guid.h"
#include "platform/files/pathmap.h"
#include "platform/ladspa/ladspa_plugins.h"
#include "platform/registry/registry.h"

namespace {

// Counts filters, factories and server locks alike; DllCanUnloadNow agrees to unloading only at
// zero.
std::atomic<LONG> g_objects{0};

const char16_t kAudioMajorType[] = u"{73647561-0000-0010-8000-00AA00389B71}";
const char16_t kAnySubtype[] = u"{00000000-0000-0000-0000-000000000000}";

// Hands out filters for one plug-in. It holds a plain pointer into the scan's sets, which a rescan
// sets aside rather than frees, so a factory kept across a rescan still works.
class LadspaFactory final : public IClassFactory {
 public:
  explicit LadspaFactory(const LadspaPlugIn* plugIn) : plugIn_(plugIn) { Ladspa_ObjectMade(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(refs_.fetch_add(1) + 1); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) {
      delete this;
      // Comes after the delete, so the module is not reported idle while the factory still exists.
      // From here on only the local count may be used, no member.
      Ladspa_ObjectGone();
    }
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (out) *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return Ladspa_CreateFilter(plugIn_, iid, out);
  }
  // A lock counts like a live object, so each one must be paired with an unlock or the module
  // never reports itself free to unload.
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) Ladspa_ObjectMade();
    else Ladspa_ObjectGone();
    return S_OK;
  }

 private:
  std::atomic<LONG> refs_{1};
  const LadspaPlugIn* plugIn_;
};

std::u16string GuidText(REFGUID id) {
  WCHAR text[CHARS_IN_GUID];
  StringFromGUID2(id, text, CHARS_IN_GUID);
  return std::u16string(text);
}

// Creates the key, with any parents it lacks, and writes one string; a null name sets the key's
// default value. The size is in bytes and includes the terminator: "Both" takes (4 + 1) * 2 = 10.
LSTATUS SetText(HKEY root, const std::u16string& sub, LPCWSTR name, const std::u16string& value) {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(root, sub.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(key);
  return status;
}

LSTATUS SetDword(HKEY root, const std::u16string& sub, LPCWSTR name, DWORD value) {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(root, sub.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  status = RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
  return status;
}

// Asks the loader which library contains this very function, and so finds the module wherever it
// is installed. Callers treat an empty result as failure.
std::u16string ModulePath() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<const void*>(&ModulePath), &info) || !info.dli_fname) return std::u16string();
  return Plat_LinuxToWinPath(info.dli_fname);
}

}  // namespace

LONG Ladspa_ObjectCount() { return g_objects.load(); }
void Ladspa_ObjectMade() { g_objects.fetch_add(1); }
void Ladspa_ObjectGone() { g_objects.fetch_sub(1); }

// Ladspa_Find turns the class id into a plug-in and a factory is made for it. The factory starts
// with one reference, which is released after QueryInterface, so a refused interface also frees
// it.
extern "C" PLATAPI HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const LadspaPlugIn* plugIn = Ladspa_Find(clsid);
  if (!plugIn) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) LadspaFactory(plugIn);
  if (!factory) return E_OUTOFMEMORY;
  const HRESULT hr = factory->QueryInterface(iid, out);
  factory->Release();
  return hr;
}

extern "C" PLATAPI HRESULT STDMETHODCALLTYPE DllCanUnloadNow() { return Ladspa_ObjectCount() == 0 ? S_OK : S_FALSE; }

extern "C" PLATAPI HRESULT STDMETHODCALLTYPE DllRegisterServer() {
  const std::u16string server = ModulePath();
  if (server.empty()) return E_FAIL;
  for (const LadspaPlugIn& p : Ladspa_PlugIns()) {
    const std::u16string id = GuidText(p.clsid);
    const std::u16string classKey = u"CLSID\\" + id;
    // From here each write runs only if the ones before it succeeded, so s keeps the first error
    // until the check at the end of the loop.
    LSTATUS s = SetText(HKEY_CLASSES_ROOT, classKey, nullptr, p.name);
    if (s == ERROR_SUCCESS) s = SetText(HKEY_CLASSES_ROOT, classKey + u"\\InprocServer32", nullptr, server);
    if (s == ERROR_SUCCESS) s = SetText(HKEY_CLASSES_ROOT, classKey + u"\\InprocServer32", u"ThreadingModel", u"Both");
    const struct {
      const char16_t* name;
      DWORD direction;
    } pins[] = {{u"Input", 0}, {u"Output", 1}};
    for (const auto& pin : pins) {
      const std::u16string pinKey = classKey + u"\\Pins\\" + pin.name;
      if (s == ERROR_SUCCESS) s = SetDword(HKEY_CLASSES_ROOT, pinKey, u"Direction", pin.direction);
      if (s == ERROR_SUCCESS)
        s = SetText(HKEY_CLASSES_ROOT, pinKey + u"\\Types\\" + kAudioMajorType + u"\\" + kAnySubtype, nullptr, u"");
    }
    // Written last for each plug-in: if an earlier write fails, a new plug-in has no entry here,
    // and KvLadspa_UpdateRegistrations will find it missing and register again.
    if (s == ERROR_SUCCESS) s = SetText(HKEY_CLASSES_ROOT, u"Filter\\" + id, nullptr, p.name);
    if (s != ERROR_SUCCESS) return HRESULT_FROM_WIN32(s);
  }
  return S_OK;
}

// Works from the current set of plug-ins. Results are ignored, so keys that are already absent do
// not make it fail.
extern "C" PLATAPI HRESULT STDMETHODCALLTYPE DllUnregisterServer() {
  for (const LadspaPlugIn& p : Ladspa_PlugIns()) {
    const std::u16string id = GuidText(p.clsid);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"CLSID\\" + id).c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"Filter\\" + id).c_str());
  }
  return S_OK;
}

// Brings the registrations up to date with the plug-ins installed now: the
// classes this module registered for plug-ins that are gone are removed,
// the current ones registered.
extern "C" PLATAPI HRESULT STDMETHODCALLTYPE KvLadspa_UpdateRegistrations() {
  const std::u16string server = ModulePath();
  if (server.empty()) return E_FAIL;
  // The rescan comes first because it replaces the set that Ladspa_PlugIns returns, which
  // DllRegisterServer reads at the end.
  const std::vector<LadspaPlugIn>& now = Ladspa_Rescan();
  // Ids are collected here and deleted after the loop, since deleting keys during the enumeration
  // would shift the indexes and skip entries.
  std::vector<std::u16string> gone;
  HKEY filters = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Filter", 0, KEY_READ, &filters) == ERROR_SUCCESS) {
    for (DWORD i = 0;; ++i) {
      WCHAR name[128];
      DWORD length = 128;
      const LSTATUS s = RegEnumKeyExW(filters, i, name, &length, nullptr, nullptr, nullptr, nullptr);
      // A name too long for the buffer cannot be a class id; the loop moves on to the next index.
      if (s == ERROR_MORE_DATA) continue;
      if (s != ERROR_SUCCESS) break;
      WCHAR registered[1024] = {};
      // Leaves out the last character of the zeroed buffer, so the text is terminated in any case.
      LONG bytes = sizeof registered - sizeof(WCHAR);
      const std::u16string serverKey = u"CLSID\\" + std::u16string(name) + u"\\InprocServer32";
      // Compares the class's registered server with this module's path, which leaves the filters
      // of other modules alone.
      if (RegQueryValueW(HKEY_CLASSES_ROOT, serverKey.c_str(), registered, &bytes) != ERROR_SUCCESS ||
          server != registered)
        continue;
      CLSID clsid{};
      bool present = false;
      if (SUCCEEDED(CLSIDFromString(name, &clsid)))
        for (const LadspaPlugIn& p : now) present = present || p.clsid == clsid;
      // A name that does not parse as a class id leaves present false, so it is removed as well.
      if (!present) gone.emplace_back(name);
    }
    RegCloseKey(filters);
  }
  for (const std::u16string& id : gone) {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"CLSID\\" + id).c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"Filter\\" + id).c_str());
  }
  // Registering writes every key again: only when a plug-in is new or its
  // class names a module elsewhere (one an earlier installation left).
  bool missing = false;
  // Stops at the first plug-in that needs registering, because DllRegisterServer then writes them
  // all.
  for (const LadspaPlugIn& p : now) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, (u"Filter\\" + GuidText(p.clsid)).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
      missing = true;
      break;
    }
    RegCloseKey(key);
    WCHAR registered[1024] = {};
    LONG bytes = sizeof registered - sizeof(WCHAR);
    const std::u16string serverKey = u"CLSID\\" + GuidText(p.clsid) + u"\\InprocServer32";
    if (RegQueryValueW(HKEY_CLASSES_ROOT, serverKey.c_str(), registered, &bytes) != ERROR_SUCCESS ||
        server != registered) {
      missing = true;
      break;
    }
  }
  return missing ? DllRegisterServer() : S_OK;
}
