// Showing the start page dialog on one of the program's pages.
#include "shell/startpage_show.h"

#include <utility>

#include "dialogs/startpage.h"
#include "platform/com/unknown.h"
#include "platform/modules/module.h"
#include "platform/modules/resource.h"
#include "platform/win32.h"
#include "shell/appstate.h"
#include "shell/strings.h"
#include "shell/tutorial.h"
#include "tarnk/core/language/lang.h"

namespace {

tKVSTARTPAGE g_startPage{};

std::u16string ProgramPath() {
  WCHAR path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::u16string(path, n) : std::u16string();
}

// The module the program's pages come from: the language file of a
// language other than English when it holds the page, else the program.
std::u16string PageModulePath(LPCWSTR page, const std::u16string& program) {
  HKVLANG lang = App_State().lang;
  HMODULE module = lang ? KvLang_InstFromLang(lang) : nullptr;
  if (!module || module == GetModuleHandleW(nullptr) || !FindResourceW(module, page, RT_HTML)) return program;
  const std::u16string path = Plat_ModulePath(module);
  return path.empty() ? program : path;
}

}  // namespace

std::u16string App_StartPageAddress(int which) {
  const std::u16string program = ProgramPath();
  if (program.empty()) return {};
  if (which == KVSTARTPAGE_SHOWME) return u"res://" + PageModulePath(u"ShowMe.htm", program) + u"/ShowMe.htm";
  if (which != KVSTARTPAGE_WELCOME) return {};
  const size_t cut = program.find_last_of(u"\\/");
  const std::u16string folder = cut == std::u16string::npos ? std::u16string() : program.substr(0, cut + 1);
  return u"file:///" + folder + u"getstart_gc.htm";
}

BOOL App_ShowStartPage(HWND frame, int which) {
  if (g_kvStartPageOpen && g_startPage.dialog && IsWindow(g_startPage.dialog)) {
    ShowWindow(g_startPage.dialog, SW_SHOW);
    SetForegroundWindow(g_startPage.dialog);
    return TRUE;
  }
  const std::u16string address = App_StartPageAddress(which);
  if (address.empty() || FAILED(StartPage_SetUrl(&g_startPage, address.c_str()))) return FALSE;
  StartPage_SetTitle(&g_startPage, which == KVSTARTPAGE_WELCOME ? App_String(2268) : u"");
  g_kvStartPageOpen = TRUE;
  // The host keeps its own reference to the page's external object.
  const auto external = PlatComPtr<IDispatch>::Adopt(Tutorial_GetScriptObject());
  g_startPage.external = external.get();
  HWND dialog = StartPage_CreateModeless(&g_startPage, frame);
  g_startPage.external = nullptr;
  if (!dialog) {
    g_kvStartPageOpen = FALSE;
    return FALSE;
  }
  ShowWindow(dialog, SW_SHOW);
  return TRUE;
}
