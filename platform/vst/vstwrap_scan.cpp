// Scanning VST_PATH for effects. Loading a plug-in runs its code, and a
// broken one may crash or hang: the scan runs in a child process started
// through RunDLL32.exe, marks in the cache which library it is loading,
// and when a child dies on one, that library is refused and a new child
// goes on without it.
#include <dlfcn.h>

#include <algorithm>

#include "platform/com/guid.h"
#include "platform/files/pathmap.h"
#include "platform/registry/registry.h"
#include "platform/shell/createprocess.h"
#include "platform/shell/process.h"
#include "platform/threads/sync.h"
#include "platform/unicode.h"
#include "platform/vst/vstwrap_internal.h"

namespace {

constexpr const char16_t kVstScanning[] = u"Scanning";
constexpr const char16_t kVstScanned[] = u"Scanned";
// A child that takes longer than this is taken for hung on the library it
// is loading.
constexpr DWORD kVstChildWaitMs = 60000;
// Each refused library costs one more child; past this many the scan stops.
constexpr int kVstMaxChildren = 64;

enum class VstChildEnd { kFinished, kRefusedOne, kFailed };

VstChildEnd VstRunChild(const std::u16string& cachePath) {
  const std::u16string module = Vst_ModulePath();
  if (module.empty()) return VstChildEnd::kFailed;
  // Each part is one argument of its own, quoted as it needs: the cache path
  // never reaches a shell.
  std::u16string line = Plat_JoinCommandLine({u"RunDLL32.exe", module + u",KvVst_Scan", cachePath});
  STARTUPINFOW startup{};
  startup.cb = 68;
  PROCESS_INFORMATION child{};
  VstCache_Delete(cachePath, kVstScanned);
  VstCache_Delete(cachePath, kVstScanning);
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                      &startup, &child))
    return VstChildEnd::kFailed;
  if (WaitForSingleObject(child.hProcess, kVstChildWaitMs) == WAIT_TIMEOUT) {
    Plat_TerminateChildProcess(child.hProcess, 1);
    WaitForSingleObject(child.hProcess, kVstChildWaitMs);
  }
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  const std::u16string loading = VstCache_Text(cachePath, kVstScanning);
  if (!loading.empty()) {
    VstCache_Refuse(cachePath, Plat_ToUtf8(loading));
    VstCache_Delete(cachePath, kVstScanning);
    return VstChildEnd::kRefusedOne;
  }
  return VstCache_Has(cachePath, kVstScanned) ? VstChildEnd::kFinished : VstChildEnd::kFailed;
}

}  // namespace

void Vst_ScanIntoCache(const std::u16string& cachePath) {
  const std::vector<std::string> refused = VstCache_Refused(cachePath);
  std::vector<CLSID> found;
  for (const std::string& path : Vst_FindLibraries()) {
    if (std::find(refused.begin(), refused.end(), path) != refused.end()) continue;
    const std::u16string mark = Plat_FromUtf8(path);
    VstCache_SetValue(cachePath, kVstScanning, &mark, 0);
    VstEffect* effect = Vst_OpenEffect(Vst_LoadEntry(path));
    VstPlugInInfo info;
    const bool usable = effect && Vst_DescribeEffect(effect, path, &info);
    Vst_CloseEffect(effect);
    if (usable && std::find(found.begin(), found.end(), info.clsid) == found.end() &&
        SUCCEEDED(VstCache_Write(cachePath, info)))
      found.push_back(info.clsid);
    VstCache_Delete(cachePath, kVstScanning);
  }
  VstCache_Prune(cachePath, found);
  VstCache_SetValue(cachePath, kVstScanned, nullptr, 1);
}

HRESULT Vst_RescanInChild(const std::u16string& cachePath) {
  VstCache_ClearRefused(cachePath);
  for (int i = 0; i < kVstMaxChildren; ++i) {
    switch (VstRunChild(cachePath)) {
      case VstChildEnd::kFinished: return S_OK;
      case VstChildEnd::kRefusedOne: continue;
      case VstChildEnd::kFailed: return E_FAIL;
    }
  }
  return E_FAIL;
}

bool Vst_HasScanned(const std::u16string& cachePath) { return VstCache_Has(cachePath, kVstScanned); }

// The child's entry: RunDLL32.exe "<this module>,KvVst_Scan" "<cache path>".
extern "C" PLATAPI int WINAPI KvVst_Scan(HWND, HINSTANCE, LPSTR line, int) {
  if (!line) return 1;
  const std::u16string wide = u"x " + Plat_FromUtf8(line);
  const std::vector<std::u16string> args = Plat_SplitCommandLine(wide.c_str());
  if (args.size() != 2 || args[1].empty()) return 1;
  Vst_ScanIntoCache(args[1]);
  return 0;
}
