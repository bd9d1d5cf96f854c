#include "platform/files/shellfolder.h"

#include <cstdlib>
#include <string>

#include "platform/files/pathmap.h"
#include "platform/unicode.h"

extern "C" HRESULT SHGetFolderPathW(HWND, int folder, HANDLE, DWORD, LPWSTR path) {
  if (!path) return E_INVALIDARG;
  path[0] = 0;
  if ((folder & 0xFF) != CSIDL_APPDATA) return E_INVALIDARG;
  std::string base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
    base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home == '/')
    base = std::string(home) + "/.local/share";
  else
    return E_FAIL;
  std::u16string win = Plat_LinuxToWinPath(base);
  while (win.size() > 3 && win.back() == u'\\') win.pop_back();
  if (win.empty() || win.size() >= MAX_PATH) return E_FAIL;
  lstrcpynW(path, win.c_str(), MAX_PATH);
  return S_OK;
}
