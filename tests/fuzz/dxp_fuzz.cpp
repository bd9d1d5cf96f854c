// Plug-in preset files (".dxp"): a preset whose value names the file, read
// and handed to the kit's preset plug-in, which loads it as its state.
#include <cstdint>

#include "platform/com/classfactory.h"
#include "platform/com/com.h"
#include "platform/com/comclasses.h"
#include "platform/com/guid.h"
#include "platform/files/file.h"
#include "platform/registry/registry.h"
#include "tarnk/fxhost/dxpresets.h"
#include "tests/fixtures/fxkit/fxkit_api.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out);

namespace {

// Created once and shared by every input, so each preset loads into an instance that has already
// been through the earlier ones.
IUnknown* g_plugIn = nullptr;
std::u16string g_file;

// Makes the plug-in, saves a genuine preset, then points that preset's registry value at a known
// file. A failed step returns false, and the target then skips every input.
bool SetUpPreset() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IClassFactory* factory = nullptr;
  if (FAILED(DllGetClassObject(CLSID_FxKitPresets, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) return false;
  HRESULT hr = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&g_plugIn));
  factory->Release();
  if (FAILED(hr)) return false;
  // Asking for the scratch folder also redirects the registry, so it must come before the save and
  // the key access below.
  const std::u16string folder = tarn_fuzz::WinPath(tarn_fuzz::ScratchDir()) + u"\\presets\\";
  KvDSFilter_SetDefaultSavePath(folder.c_str(), FALSE);
  // The preset's value names a file of the class's preset folder.
  if (FAILED(KvDSFilter_SavePreset(g_plugIn, u"Fuzzed", FALSE))) return false;
  WCHAR id[CHARS_IN_GUID];
  StringFromGUID2(CLSID_FxKitPresets, id, CHARS_IN_GUID);
  g_file = folder + id + u"\\Fuzzed.dxp";
  HKEY key = nullptr;
  const std::u16string keyPath = u"Software\\DirectShow\\Presets\\" + std::u16string(id);
  // RegOpenKeyExW opens existing keys only, so this depends on the save above having created the
  // class's key.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return false;
  RegSetValueExW(key, u"Fuzzed", 0, REG_SZ, reinterpret_cast<const BYTE*>(g_file.c_str()),
                 static_cast<DWORD>(g_file.size() * 2));
  RegCloseKey(key);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The static initialiser runs on the first input only; later inputs just replace the file's
  // contents.
  static const bool ready = SetUpPreset();
  if (!ready) return 0;
  // CREATE_ALWAYS empties the file, so a short input keeps no tail of a longer one before it. The
  // handle shares nothing and has to be closed before the preset is loaded.
  HANDLE h = CreateFileW(g_file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  DWORD written = 0;
  WriteFile(h, data, static_cast<DWORD>(size), &written, nullptr);
  CloseHandle(h);
  KvDSFilter_LoadPreset(g_plugIn, u"Fuzzed", FALSE);
  return 0;
}
