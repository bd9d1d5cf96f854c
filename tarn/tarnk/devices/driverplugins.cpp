// The audio driver plug-in scan.
#include <utility>

#include "platform/diagnostics.h"
#include "platform/files/findfile.h"
#include "platform/modules/module.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/text/format.h"
#include "tarnk/devices/driverlist.h"
#include "tarnk/devices/pluginfolder.h"

namespace {

WCHAR g_driverFolderOverride[260];

void ReportDriverPlugin(LPCWSTR format, LPCWSTR path, DWORD code) {
  WCHAR text[600];
  KvPrintF(text, 600, format, path, code);
  Plat_ReportDiagnosticW("audio drivers", text);
}

}  // namespace

void KvDevices_SetDriverFolderForTests(LPCWSTR folder) {
  g_driverFolderOverride[0] = 0;
  if (folder) KvStrCopyN(g_driverFolderOverride, folder, 260);
}

namespace kvdevices {

void LoadDriverPlugins(std::vector<DriverPlugin>& plugins, std::vector<PlatComPtr<IKvAudioDriverClass>>& models,
                       HKVMETRIC metric) {
  WCHAR folder[260];
  if (!PluginFolder(g_driverFolderOverride, u"Audio Hardware Drivers", folder, 260)) return;
  WCHAR pattern[270];
  KvPrintF(pattern, 270, u"%s\\*.dll", folder);
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    // Only regular files load; a folder named like a plug-in is passed over.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    WCHAR path[MAX_PATH];
    if (KvPrintF(path, MAX_PATH, u"%s\\%s", folder, found.cFileName) >= MAX_PATH - 1) continue;
    HMODULE module = LoadLibraryW(path);
    if (!module) {
      ReportDriverPlugin(u"the audio driver %s did not load (error %u)", path, GetLastError());
      continue;
    }
    auto create = reinterpret_cast<KVAUDIODRIVERCREATEPROC>(GetProcAddress(module, KV_AUDIODRIVER_ENTRY));
    if (!create) {
      FreeLibrary(module);
      continue;
    }
    IKvAudioDriverClass* made = nullptr;
    const HRESULT hr = create(&made);
    // A maker that failed hands back no reference, whatever it left.
    auto driver = PlatComPtr<IKvAudioDriverClass>::Adopt(SUCCEEDED(hr) ? made : nullptr);
    // Only exactly 0 is a driver; anything else leaves no trace.
    if (hr != S_OK || !driver) {
      driver = nullptr;  // before its code goes
      ReportDriverPlugin(u"the audio driver %s made no driver (0x%08X)", path, static_cast<DWORD>(hr));
      FreeLibrary(module);
      continue;
    }
    IKvAudioDriverClass* model = driver.get();
    plugins.push_back({std::move(driver), module});
    models.emplace_back(model);  // the list's own reference
    model->SetMetricRoot(metric);
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

int CompareDriverModels(DWORD a, DWORD b) {
  // Equal ids are equal, so the sort keeps their order (a comparison that
  // puts each of two id-0 models before the other has no order to sort by).
  if (a == b) return 0;
  for (DWORD first : {KVDRV_SOUNDMAPPER, KVDRV_SURROUNDMAPPER, KVDRV_SORTSAFTERSURROUND}) {
    if (a == first) return -1;
    if (b == first) return 1;
  }
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace kvdevices
