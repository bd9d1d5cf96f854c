/*
 * Answers a version query with fixed values after checking the size of the caller's record.
 */
#include "platform/shell/dllversion.h"

extern "C" HRESULT CALLBACK DllGetVersion(DLLVERSIONINFO* info) {
  if (!info || info->cbSize != sizeof(DLLVERSIONINFO)) return E_INVALIDARG;
  info->dwMajorVersion = 6;
  info->dwMinorVersion = 0;
  info->dwBuildNumber = 0;
  info->dwPlatformID = DLLVER_PLATFORM_NT;
  return S_OK;
}
