// The program's internet exports: the outside publishing and net-media
// components reach the internet through these, over WinINet. They are
// exported from the program under their C++ (decorated) names and the
// program itself does not call them.
#pragma once

#include "platform/types.h"
#include "platform/web/wininet.h"

#define KVINET_AGENTCHARS 260

// The caller's record; INet_Create zeroes it. The reserved space after the
// handle is the caller's and is never touched.
struct inetsession_tag {
  WCHAR userAgent[KVINET_AGENTCHARS];  // terminated
  HINTERNET internet;                  // null when closed
  BYTE reserved[64];
};

#define KVINET_EXPORT __attribute__((visibility("default"), used))

// S_OK, or KVERR_NOINTERNET (kvresult.h) when there is no connection or the
// internet handle could not be opened.
KVINET_EXPORT HRESULT INet_Create(inetsession_tag* session, LPCWSTR userAgent);
// The URL's handle (or null) into *url: S_OK, or KVERR_URLOPEN when it could
// not be opened.
KVINET_EXPORT HRESULT INet_OpenURL(inetsession_tag* session, HINTERNET* url, LPCWSTR address, DWORD flags);
// Always S_OK.
KVINET_EXPORT HRESULT INet_CloseURL(HINTERNET url);
KVINET_EXPORT HRESULT INet_CloseHandle(HINTERNET handle);
KVINET_EXPORT HRESULT INet_Destroy(inetsession_tag* session);
