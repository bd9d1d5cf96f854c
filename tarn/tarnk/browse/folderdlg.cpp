/*
 * Lets the user pick a folder in the shell's browser and returns its path with a trailing
 * backslash. The chooser reads the version of Shell32 to decide which browser flags to set, then
 * runs the browser, which calls back to set the starting folder, enable OK and report a mistyped
 * path. COM is started before the shell calls and ended on each path after that, once the
 * allocator is released.
 */
#include "tarnk/browse/folderdlg.h"

#include "platform/com/com.h"
#include "platform/com/unknown.h"
#include "platform/files/fullpath.h"
#include "platform/files/shellfolder.h"
#include "platform/modules/module.h"
#include "platform/msgbox.h"
#include "platform/shell/browsefolder.h"
#include "platform/shell/dllversion.h"
#include "platform/window/message.h"
#include "platform/window/wnd.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/text/messagebox.h"

namespace {

// Major sits above minor, so plain integer comparison orders versions: 4.71 gives
// 0x0004004700000000, which is below 5.0 at 0x0005000000000000.
constexpr ULONGLONG FolderDlg_Version(ULONGLONG major, ULONGLONG minor) { return (major << 48) | (minor << 32); }

}  // namespace

extern "C" ULONGLONG KvGetDllVersion(LPCWSTR dllName) {
  HMODULE module = LoadLibraryW(dllName);
  if (!module) return 0;
  ULONGLONG version = 0;
  auto entry = reinterpret_cast<DLLGETVERSIONPROC>(GetProcAddress(module, "DllGetVersion"));
  // Only the library's own export counts, not one its dependencies give.
  if (entry && Plat_ModuleFromAddress(reinterpret_cast<const void*>(entry)) != module) entry = nullptr;
  if (entry) {
    DLLVERSIONINFO info{};
    // The library reads the structure's size from this field, so it must be set before the call.
    info.cbSize = sizeof info;
    if (SUCCEEDED(entry(&info))) version = FolderDlg_Version(info.dwMajorVersion & 0xFFFF, info.dwMinorVersion & 0xFFFF);
  }
  // Released only after the call, since the entry point lies inside the module.
  FreeLibrary(module);
  return version;
}

// `data` is the lParam of the BROWSEINFOW: the folder to start on, or 0 for the current directory.
extern "C" int CALLBACK KvFolderDlg_BrowseCallback(HWND browser, UINT msg, LPARAM l, LPARAM data) {
  switch (msg) {
    case BFFM_INITIALIZED: {
      if (data) {
        SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, data);
      } else {
        WCHAR current[MAX_PATH] = {};
        const DWORD n = GetCurrentDirectoryW(MAX_PATH, current);
        // A result of MAX_PATH or more is the size needed, not a length, and the buffer then holds
        // no usable path.
        if (n > 0 && n < MAX_PATH) SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(current));
      }
      return 0;
    }
    case BFFM_SELCHANGED: {
      WCHAR path[MAX_PATH] = {};
      // OK is enabled only while the selected item has a file-system path.
      if (l && SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(l), path)) {
        SendMessageW(browser, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(path));
        SendMessageW(browser, BFFM_ENABLEOK, 0, 1);
      } else {
        SendMessageW(browser, BFFM_ENABLEOK, 0, 0);
      }
      return 0;
    }
    case BFFM_VALIDATEFAILEDW: {
      WCHAR format[128] = {};
      // Returning 1 keeps the browser open so the path can be corrected, even when the message
      // text cannot be loaded.
      if (KvLoadString(KVLANG_KERNEL, KVFOLDERDLG_IDS_INVALIDPATH, format, 128) <= 0) return 1;
      KvMsgBox(browser, MB_ICONHAND, format, l ? reinterpret_cast<LPCWSTR>(l) : u"");
      return 1;
    }
    default:
      return 0;
  }
}

extern "C" HRESULT KvSelectDirectoryDlgEx(HWND owner, LPCWSTR title, LPWSTR folder, UINT capacity, int preselect,
                                          int desktopRoot) {
  if (!folder) return E_INVALIDARG;
  // Removed first: even a refused call leaves the buffer without it.
  KvRemoveSlashFromPathNameEnd(folder, capacity < MAX_PATH ? static_cast<int>(capacity) : MAX_PATH);
  if (capacity < MAX_PATH) return E_INVALIDARG;

  HRESULT hr = CoInitialize(nullptr);
  if (FAILED(hr)) return hr;
  PlatComPtr<IMalloc> allocator;
  hr = SHGetMalloc(allocator.put());
  if (FAILED(hr)) {
    CoUninitialize();
    return hr;
  }
  PIDLIST_ABSOLUTE root = nullptr;
  hr = SHGetSpecialFolderLocation(nullptr, desktopRoot ? CSIDL_DESKTOP : CSIDL_DRIVES, &root);
  if (FAILED(hr)) {
    // The allocator must go before CoUninitialize; its destructor would otherwise release it after
    // COM has ended.
    allocator.Reset();
    CoUninitialize();
    return hr;
  }

  BROWSEINFOW info{};
  info.hwndOwner = owner;
  info.pidlRoot = root;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  info.lpfn = KvFolderDlg_BrowseCallback;
  info.lParam = preselect ? reinterpret_cast<LPARAM>(folder) : 0;

  bool oleStarted = false;
  const ULONGLONG shell = KvGetDllVersion(u"Shell32.dll");
  if (shell >= FolderDlg_Version(5, 0)) {
    // The new dialog style needs OLE on this thread; if that fails, the browser still opens in the
    // old style.
    if (SUCCEEDED(OleInitialize(nullptr))) {
      info.ulFlags |= BIF_NEWDIALOGSTYLE;
      oleStarted = true;
    }
  } else if (shell >= FolderDlg_Version(4, 71)) {
    // BIF_VALIDATE is what makes the browser send BFFM_VALIDATEFAILEDW for a bad name typed in the
    // edit box.
    info.ulFlags |= BIF_EDITBOX | BIF_VALIDATE;
  }

  hr = KVERR_CANCELLED;
  if (PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info)) {
    if (SHGetPathFromIDListW(chosen, folder)) {
      // Clamped because a UINT above 0x7FFFFFFF would turn negative as an int.
      KvAddSlashToPathName(folder, static_cast<int>(capacity < 0x7FFFFFFF ? capacity : 0x7FFFFFFF));
      hr = S_OK;
    } else {
      folder[0] = 0;
      hr = E_FAIL;
    }
    allocator->Free(chosen);
  }
  allocator->Free(root);
  allocator.Reset();
  if (oleStarted) OleUninitialize();
  CoUninitialize();
  return hr;
}

extern "C" HRESULT KvSelectDirectoryDlg(HWND owner, LPCWSTR title, LPWSTR folder, UINT capacity) {
  return KvSelectDirectoryDlgEx(owner, title, folder, capacity, 0, 0);
}
