// The scanning progress window: a small topmost dialog naming the plug-in
// being scanned. One per process.
#include <atomic>

#include "platform/memory.h"
#include "platform/window/dialog.h"
#include "platform/window/metrics.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/ui/dlgfont.h"
#include "tarnk/core/ui/dlgtemplate.h"
#include "tarnk/fxhost/pluginprobe.h"

namespace {

// Create fills it and Destroy empties it. Being atomic, it can be read by an update on another
// thread while the window comes or goes.
std::atomic<HWND> g_progress{nullptr};

INT_PTR CALLBACK ProgressProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) {
    KvDlgInitFont(dialog, nullptr);
    RECT r{};
    GetWindowRect(dialog, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    // Centred across and placed with a third of the spare height above: a window 100 high on a
    // screen 1000 high starts at 300. SWP_NOSIZE makes the two zero sizes ignored.
    SetWindowPos(dialog, HWND_TOPMOST, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - height) / 3, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    SetDlgItemTextW(dialog, KVPLUGIN_PROGRESS_TEXT, u"");
    return TRUE;
  }
  if (message == WM_DESTROY) return TRUE;
  return FALSE;
}

}  // namespace

HWND KvPlugIn_MiniProg_Create(HKVLANG lang, LONG dialogId) {
  // An existing window wins whatever language or dialog id is passed.
  if (HWND existing = g_progress.load()) return existing;
  HWND window = nullptr;
  if (dialogId == -1) {
    const tKVDLGDESC dlg{WS_POPUP | DS_MODALFRAME | DS_SETFONT, WS_EX_TOPMOST, 2, 0, 0, 186, 38, 0, 0, 0, 0, 0};
    const tKVDLGCTLDESC controls[2] = {
        {WS_CHILD | WS_VISIBLE, 0, 7, 7, 172, 8, 0xFFFF, KVDLG_STATIC,
         reinterpret_cast<UINT_PTR>(u"Scanning for audio plug-ins...")},
        {WS_CHILD | WS_VISIBLE, 0, 7, 23, 172, 8, KVPLUGIN_PROGRESS_TEXT, KVDLG_STATIC, 0},
    };
    LPDLGTEMPLATEW tmpl = KvCreateDialogTemplate(lang ? lang : KVLANG_KERNEL, &dlg, controls);
    if (!tmpl) return nullptr;
    window = CreateDialogIndirectParamW(nullptr, tmpl, nullptr, ProgressProc, 0);
    // The template is needed only during the creating call, so the memory built for it can go at
    // once. The resource template in the other branch is not freed.
    GlobalFree(tmpl);
  } else {
    LPCDLGTEMPLATEW tmpl = nullptr;
    if (!KvDialogTemplateFromRCID(lang ? lang : KVLANG_KERNEL, MAKEINTRESOURCEW(dialogId), &tmpl) || !tmpl)
      return nullptr;
    window = CreateDialogIndirectParamW(nullptr, tmpl, nullptr, ProgressProc, 0);
  }
  // Shown without being activated, so the window the user is working in keeps the focus.
  if (window) ShowWindow(window, SW_SHOWNA);
  // A failed creation stores null, which lets a later call try again.
  g_progress.store(window);
  return window;
}

void KvPlugIn_MiniProg_UpdateMiniProgress(LPCWSTR text) {
  // Does nothing while there is no window, so TestPass can call it without checking; null text
  // empties the line.
  if (HWND window = g_progress.load()) SetDlgItemTextW(window, KVPLUGIN_PROGRESS_TEXT, text ? text : u"");
}

void KvPlugIn_MiniProg_Destroy() {
  // The handle is taken out before the window is destroyed, so a second call finds null.
  // DestroyWindow works only on the thread that created the window.
  if (HWND window = g_progress.exchange(nullptr)) DestroyWindow(window);
}

HWND KvPlugIn_MiniProg_Window() { return g_progress.load(); }
