// Windows of the program's other processes.
#include "platform/window/remote.h"

#include <unistd.h>

bool Plat_IsRemoteWindow(HWND hwnd) {
  auto v = reinterpret_cast<uintptr_t>(hwnd);
  if ((v >> 32) == 0 || (v >> 32) == 0xFFFFFFFFu) return false;
  return static_cast<uint32_t>(v >> 32) != static_cast<uint32_t>(getpid());
}
bool Plat_RemoteIsWindow(HWND) { return false; }
HWND Plat_RemoteFindWindow(HWND, LPCWSTR, LPCWSTR) { return nullptr; }
bool Plat_RemoteSend(HWND, UINT, WPARAM, LPARAM, DWORD, LRESULT* result) {
  *result = 0;
  return false;
}
BOOL Plat_RemotePost(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
void Plat_RemotePublish() {}
