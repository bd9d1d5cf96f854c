#include "shell/appglobals.h"

namespace {
WCHAR g_appTempFolder[260];
}

std::atomic<DWORD>& App_FrameUpdateWord() {
  static std::atomic<DWORD> word{0};
  return word;
}

LPCWSTR App_GetTempFolder() { return g_appTempFolder; }

void App_SetTempFolder(LPCWSTR folder) {
  int i = 0;
  for (; folder && folder[i] && i < 259; ++i) g_appTempFolder[i] = folder[i];
  g_appTempFolder[i] = 0;
}
