// Effect package files (".kvg"): a package whose "Stream" names the file,
// loaded into a graph and copied into a caller's stream. The kit's classes
// are registered in process so that entries naming them load their state.
#include <cstdint>
#include <cstring>

#include "platform/com/classfactory.h"
#include "platform/com/com.h"
#include "platform/com/comclasses.h"
#include "platform/com/stream.h"
#include "platform/files/file.h"
#include "platform/registry/registry.h"
#include "tarnk/fxhost/fxpackages.h"
#include "tests/fixtures/fxkit/fxkit_api.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out);

namespace {

tKVFXPACKAGE g_package{};

bool SetUpPackage() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  for (const CLSID* clsid : {&CLSID_FxKitGain, &CLSID_FxKitPresets, &CLSID_FxKitTail}) {
    IClassFactory* factory = nullptr;
    if (FAILED(DllGetClassObject(*clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) return false;
    DWORD cookie = 0;
    CoRegisterClassObject(*clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    factory->Release();
  }
  FXPackage_SetDefaultSavePath((tarn_fuzz::WinPath(tarn_fuzz::ScratchDir()) + u"\\packages\\").c_str());
  std::memcpy(g_package.name, u"Fuzzed", 14);
  // More than the registry keeps: the package gets its file.
  static const BYTE filler[300] = {};
  return SUCCEEDED(FXPackage_SavePackageData(filler, sizeof filler, &g_package, u".kvg"));
}

std::u16string PackageFile() {
  HKEY key = nullptr;
  std::u16string path;
  if (FXPackage_OpenPackageRegKey(g_package.guid, &key, FALSE) != 0) return path;
  WCHAR text[600] = {};
  DWORD type = 0, size = sizeof text - 2;
  if (RegQueryValueExW(key, u"Stream", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS)
    path.assign(text, size / 2);
  RegCloseKey(key);
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = SetUpPackage();
  static const std::u16string file = PackageFile();
  if (!ready || file.empty()) return 0;
  // The package's own file gets the input.
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  DWORD written = 0;
  WriteFile(h, data, static_cast<DWORD>(size), &written, nullptr);
  CloseHandle(h);

  IKVGraphBuilder* graph = nullptr;
  if (SUCCEEDED(KvAudio_CreateGraphObject(IID_IKVGraphBuilder, reinterpret_cast<void**>(&graph)))) {
    FXPackage_LoadPackage(graph, &g_package, size % 2, FALSE);
    graph->Release();
  }
  IStream* out = nullptr;
  if (SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &out))) {
    tKVFXPACKAGE record = g_package;
    FXPackage_LoadPackageData(out, &record);
    out->Release();
  }
  return 0;
}
