/*
 * Holds one process-wide atomic word and a temporary folder path, cut to 259 characters when set.
 */
#include "platform/unicode.h"
#include "shell/appglobals.h"

namespace {
WCHAR g_appTempFolder[260];
}

std::atomic<DWORD>& App_FrameUpdateWord() {
  static std::atomic<DWORD> word{0};
  return word;
}

LPCWSTR App_GetTempFolder() { return g_appTempFolder; }

void App_SetTempFolder(LPCWSTR folder) { lstrcpynW(g_appTempFolder, folder ? folder : u"", 260); }
