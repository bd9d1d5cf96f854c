#include "platform/shell/wnet.h"

#include "platform/lasterror.h"

extern "C" DWORD WNetOpenEnumW(DWORD, DWORD, DWORD, LPNETRESOURCEW, LPHANDLE enumHandle) {
  if (enumHandle) *enumHandle = nullptr;
  SetLastError(ERROR_NO_NETWORK);
  return ERROR_NO_NETWORK;
}

extern "C" DWORD WNetEnumResourceW(HANDLE, LPDWORD, LPVOID, LPDWORD) {
  SetLastError(ERROR_INVALID_HANDLE);
  return ERROR_INVALID_HANDLE;
}

extern "C" DWORD WNetCloseEnum(HANDLE) {
  SetLastError(ERROR_INVALID_HANDLE);
  return ERROR_INVALID_HANDLE;
}
