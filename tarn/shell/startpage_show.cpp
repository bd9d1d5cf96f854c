// Showing the start page dialog on one of the program's pages.
#include "shell/startpage_show.h"

#include "dialogs/startpage.h"
#include "platform/win32.h"
#include "shell/strings.h"

namespace {

tKVSTARTPAGE g_startPage{};

std::u16string ProgramPath() {
  WCHAR path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::u16string(path, n) : std::u16string();
}

}  // namespace

std::u16string App_StartPageAddress(int which) {
  const std::u16string program = ProgramPath();
  if (program.empty()) return {};
  if (which == KVSTARTPAGE_SHOWME) return u"res://" + program + u"/ShowMe.htm";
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
  HWND dialog = StartPage_CreateModeless(&g_startPage, frame);
  if (!dialog) {
    g_kvStartPageOpen = FALSE;
    return FALSE;
  }
  ShowWindow(dialog, SW_SHOW);
  return TRUE;
}
