/*
 * Brings the kernel library up and down with the process and answers the program's calls on it as
 * a whole. DllMain drives both ends: attach starts the services, then the controls and explorer
 * window class, and detach undoes them with the services last. Inside RunDLL32 only the services
 * start, and a flag in the shared kernel state tells shutdown to leave out the controls and window
 * class. The exported functions report the version and thread count, check a client's
 * compatibility and react to colour or display changes.
 */
#include "tarnk/kernel/kernel.h"

#include <atomic>

#include "platform/win32.h"
#include "tarnk/browse/explorer/expwindow.h"
#include "tarnk/controls/kvcontrols.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/language/locale.h"
#include "tarnk/core/language/tokens.h"
#include "tarnk/core/settings/metric.h"
#include "tarnk/core/startup/cpu.h"
#include "tarnk/core/startup/monitor.h"
#include "tarnk/core/startup/osversion.h"
#include "tarnk/core/startup/scratch.h"
#include "tarnk/core/startup/timebase.h"
#include "tarnk/core/ui/uiobjects.h"

namespace {

// Atomic because the exported getter may read it on one thread while another attaches or detaches.
std::atomic<LONG> g_threadCount{0};

constexpr WCHAR kCaption[] = u"Halvern Kernel";
// The display's resolution or colour depth changed.
constexpr UINT KV_WM_DISPLAYCHANGE = 0x007E;

// The kernel's message box comes later; until then boxes go straight to the
// platform's.
void ShowBox(HWND owner, LPCWSTR text) { MessageBoxW(owner, text, kCaption, MB_ICONINFORMATION); }

bool HostIsRunDll32() {
  WCHAR path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A path that does not fit returns MAX_PATH, so a truncated name counts as an ordinary host.
  if (n == 0 || n >= MAX_PATH) return false;
  LPCWSTR name = path;
  // Each separator moves the name past it, so the text after the last one remains; a path without
  // any is compared whole.
  for (LPCWSTR p = path; *p; ++p)
    if (*p == u'\\' || *p == u'/') name = p + 1;
  return lstrcmpiW(name, u"RunDLL32.exe") == 0;
}

}  // namespace

BOOL KvKernel_InitServices(HINSTANCE module) {
  KvTimer_Select(4);
  KvKernel_State()->isWin9x = KvIsWin95();
  KvKernel_State()->module = module;
  KvKernel_State()->cpuSupport = KvGetCPUSupport(0);
  KvKernel_State()->firstCursorId = 100;
  KvKernel_State()->program = GetModuleHandleW(nullptr);
  KvKernel_State()->splash = nullptr;
  KvMonitor_Bind();
  KvUIObjects_Initialize();
  KvPrintF_CreateTokenList();
  KvLang_OpenKernel(module);
  KvLang_GetInternationals(nullptr, 0);
  KvTimer_LateInitialize();
  return TRUE;
}

BOOL KvKernel_Initialize(HINSTANCE module) {
  KvKernel_InitServices(module);
  // The flag must be set before this early return, since KvKernel_Terminate reads it to know that
  // controls and window class were never set up.
  if (HostIsRunDll32()) {
    KvKernel_State()->insideRunDll32 = TRUE;
    return TRUE;
  }
  KvMetric_OpenKernel();
  // Nothing draws themed until the program's frame sets up its theme record.
  KvControls_Initialize(module, FALSE);
  KvExplorer_RegisterClass(module);
  return TRUE;
}

void KvKernel_TermServices(HINSTANCE) {
  // The monitor binding holds nothing.
  KvLang_CloseKernel();
  KvPrintF_DestroyTokenList();
  KvUIObjects_Terminate();
  KvKernel_State()->module = nullptr;
}

BOOL KvKernel_Terminate(HINSTANCE module) {
  if (!KvKernel_State()->insideRunDll32) {
    // The window class and controls go before the services, the reverse of start-up.
    KvExplorer_UnregisterClass(module);
    KvControls_Terminate(module);
  }
  KvMetric_CloseKernel();
  KvKernel_TermServices(module);
  KvKernel_State()->module = nullptr;
  return TRUE;
}

PLAT_DLLMAIN DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH: {
      BOOL ok = KvKernel_Initialize(module);
      KvKernel_CreateThreadList();
      // The loading thread gets no thread attach of its own, so it is counted here. Threads
      // already running at load time are not announced and stay uncounted.
      ++g_threadCount;
      return ok;
    }
    case DLL_THREAD_ATTACH:
      ++g_threadCount;
      return TRUE;
    case DLL_THREAD_DETACH:
      --g_threadCount;
      // Thread detach runs on the exiting thread itself.
      KvKernel_FreeThreadEntry();
      return TRUE;
    case DLL_PROCESS_DETACH:
      --g_threadCount;
      // The thread list goes before the kernel's services are shut down.
      KvKernel_FreeThreadList();
      return KvKernel_Terminate(module);
    default:
      return TRUE;
  }
}

extern "C" DWORD KvKernel_GetVersion() { return KVKERNEL_VERSION; }

extern "C" LONG KvKernelGetThreadCount() { return g_threadCount.load(); }

// Returns the window just stored, not the one it replaces.
extern "C" HWND KvKernel_SetSplash(HWND splash) {
  KvKernel_State()->splash = splash;
  return splash;
}

// The checks run in order and the first failure shows one box and ends with E_FAIL.
extern "C" HRESULT KvKernel_CheckVersion(HWND owner, LPCSTR clientName, DWORD requiredVersion, DWORD interfaceKind,
                                         DWORD) {
  WCHAR client[128];
  // A null client name leaves an empty string; a longer one is cut to 127 characters and a
  // terminator.
  client[0] = 0;
  if (clientName) {
    std::u16string wide = Plat_FromAnsi(clientName);
    lstrcpynW(client, wide.c_str(), 128);
  }
  OSVERSIONINFOW os{};
  // GetVersionExW fails unless the size is filled in first. If the call fails, the system check is
  // passed over.
  os.dwOSVersionInfoSize = sizeof os;
  if (GetVersionExW(&os) && os.dwMajorVersion < 4) {
    ShowBox(owner, u"This product requires Windows 95 or Windows NT 4.0 or later.");
    return E_FAIL;
  }
  // The interface kind must match exactly, while the version below is a minimum: a client asking
  // for an older kernel passes.
  if (interfaceKind != KVKERNEL_INTERFACE_KIND) {
    std::u16string text = u"The version of the Halvern Kernel is incompatible with the following client:\n\n";
    text += client;
    text += u".";
    ShowBox(owner, text.c_str());
    return E_FAIL;
  }
  if (requiredVersion > KVKERNEL_VERSION) {
    ShowBox(owner, u"The version of the Halvern Kernel is too old.");
    return E_FAIL;
  }
  return S_OK;
}

extern "C" void KvKernel_UserPrefChanges(HWND, UINT message, WPARAM, LPARAM) {
  switch (message) {
    // A colour change also refreshes the UI objects; a display change only measures the depth
    // again.
    case WM_SYSCOLORCHANGE:
      KvMonitor_MeasureColourDepth();
      KvUIObjects_SysColorChange();
      break;
    case KV_WM_DISPLAYCHANGE:
      KvMonitor_MeasureColourDepth();
      break;
    default:
      break;
  }
}
