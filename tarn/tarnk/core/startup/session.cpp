/*
 * Binds session and shell functions by name and turns their outcomes into the kernel's results.
 * Registration loads the library once and keeps its handle in a global; unregistration uses that
 * handle and gives it up, so a later registration loads afresh.
 */
#include "tarnk/core/startup/session.h"

#include "platform/debugapi.h"
#include "platform/files/shellfolder.h"
#include "platform/modules/module.h"
#include "platform/shell/userrights.h"
#include "platform/window/session.h"
#include "tarnk/core/startup/osversion.h"

namespace {

// Loaded by the registration, freed by the unregistration (GUI thread only).
HMODULE g_wtsapi = nullptr;

constexpr UINT kQuietErrorMode = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;

}  // namespace

extern "C" HRESULT KvWtsRegisterSessionNotification(HWND window, DWORD flags) {
  if (!KvOSVersionOK(KVOS_WINXP)) return S_FALSE;
  if (!g_wtsapi) {
    // The quiet mode suppresses system error boxes during the load. It applies to the whole
    // process, so the previous mode is restored at once.
    UINT previous = SetErrorMode(kQuietErrorMode);
    g_wtsapi = LoadLibraryW(u"wtsapi32.dll");
    SetErrorMode(previous);
    if (!g_wtsapi) return KVERR_NOSESSIONNOTICES;
  }
  auto reg = reinterpret_cast<PLAT_WTSREGISTER>(GetProcAddress(g_wtsapi, "WTSRegisterSessionNotification"));
  // On failure the library stays loaded: a retry reuses it, and unregistration frees it.
  if (!reg || !reg(window, flags)) return E_FAIL;
  return S_OK;
}

extern "C" HRESULT KvWtsUnRegisterSessionNotification(HWND window) {
  if (!KvOSVersionOK(KVOS_WINXP)) return S_FALSE;
  if (!g_wtsapi) return S_OK;
  auto unreg = reinterpret_cast<PLAT_WTSUNREGISTER>(GetProcAddress(g_wtsapi, "WTSUnRegisterSessionNotification"));
  BOOL ok = unreg && unreg(window);
  FreeLibrary(g_wtsapi);
  g_wtsapi = nullptr;
  return ok ? S_OK : E_FAIL;
}

extern "C" BOOL KvWtsIsAdmin() { return IsUserAnAdmin() ? TRUE : FALSE; }

extern "C" BOOL KvWtsGetSpecialFolderPath(HWND window, LPWSTR path, int folder, BOOL create) {
  // GetModuleHandleW adds no reference, so there is nothing to free here.
  HMODULE shell = GetModuleHandleW(u"shell32.dll");
  if (!shell) return FALSE;
  auto get = reinterpret_cast<PLAT_SHGETSPECIALFOLDERPATHW>(GetProcAddress(shell, "SHGetSpecialFolderPathW"));
  return get ? get(window, path, folder, create) : FALSE;
}
