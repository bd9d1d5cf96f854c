// The Windows network browsing calls. There is no Windows network on Linux:
// enumeration answers ERROR_NO_NETWORK, so callers show no network, unless
// a test has set a scripted provider tree (Plat_SetNetworkScript).
#pragma once

#include "platform/types.h"

#define ERROR_NO_NETWORK 1222L
#define ERROR_BAD_NET_NAME 67L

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

#define RESOURCEDISPLAYTYPE_GENERIC 0x00000000
#define RESOURCEDISPLAYTYPE_DOMAIN 0x00000001
#define RESOURCEDISPLAYTYPE_SERVER 0x00000002
#define RESOURCEDISPLAYTYPE_SHARE 0x00000003
#define RESOURCEDISPLAYTYPE_NETWORK 0x00000006

// One node of a scripted network: providers at the top, then domains,
// computers ("\\name") and shares ("\\name\\share").
struct PLATNETNODE {
  const char16_t* remoteName;  // null for a provider (named by `provider`)
  const char16_t* provider;
  const char16_t* comment;
  DWORD displayType;
  const PLATNETNODE* children;  // ended by a node whose remoteName and provider are both null
};

extern "C" {
// ERROR_NO_NETWORK (and *enumHandle NULL) without a script; with one, the
// children of the resource named by its remote name (or, without one, its
// provider); NULL for the top level.
PLATAPI DWORD WNetOpenEnumW(DWORD scope, DWORD type, DWORD usage, LPNETRESOURCEW resource, LPHANDLE enumHandle);
// Fills the buffer with NETRESOURCEW records and their texts; a count of
// 0xFFFFFFFF takes as many as fit. ERROR_MORE_DATA (with the size needed)
// when not one fits, ERROR_NO_MORE_ITEMS at the end.
PLATAPI DWORD WNetEnumResourceW(HANDLE enumHandle, LPDWORD count, LPVOID buffer, LPDWORD bufferSize);
PLATAPI DWORD WNetCloseEnum(HANDLE enumHandle);
}

// Sets (or, with NULL, clears) the scripted network. The tree must outlive
// its use; the caller clears it before it goes.
PLATAPI void Plat_SetNetworkScript(const PLATNETNODE* topLevel);
// Whether there is a network to browse (a script is set).
PLATAPI BOOL Plat_HasNetwork();
