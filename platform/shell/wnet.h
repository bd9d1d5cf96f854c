// The Windows network browsing calls. There is no Windows network on Linux:
// enumeration always answers ERROR_NO_NETWORK, so callers show no network.
#pragma once

#include "platform/types.h"

#define ERROR_NO_NETWORK 1222L

#define RESOURCE_CONNECTED 0x00000001
#define RESOURCE_GLOBALNET 0x00000002
#define RESOURCE_REMEMBERED 0x00000003
#define RESOURCETYPE_ANY 0x00000000
#define RESOURCETYPE_DISK 0x00000001
#define RESOURCEUSAGE_CONNECTABLE 0x00000001
#define RESOURCEUSAGE_CONTAINER 0x00000002

typedef struct _NETRESOURCEW {
  DWORD dwScope;
  DWORD dwType;
  DWORD dwDisplayType;
  DWORD dwUsage;
  LPWSTR lpLocalName;
  LPWSTR lpRemoteName;
  LPWSTR lpComment;
  LPWSTR lpProvider;
} NETRESOURCEW, *LPNETRESOURCEW;

extern "C" {
// Always ERROR_NO_NETWORK; *enumHandle is set to NULL.
PLATAPI DWORD WNetOpenEnumW(DWORD scope, DWORD type, DWORD usage, LPNETRESOURCEW resource, LPHANDLE enumHandle);
// No enumeration can be open: ERROR_INVALID_HANDLE.
PLATAPI DWORD WNetEnumResourceW(HANDLE enumHandle, LPDWORD count, LPVOID buffer, LPDWORD bufferSize);
PLATAPI DWORD WNetCloseEnum(HANDLE enumHandle);
}
