// Named text tokens: texts a format inserts by name with "$(Name)".
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

extern "C" {
// Registers or replaces (names compare without regard to case) a token.
KVAPI BOOL KvPrintF_AddToken(LPCWSTR name, LPCWSTR text);
KVAPI BOOL KvPrintF_DeleteToken(LPCWSTR name);
KVAPI void KvPrintF_CreateTokenList();
KVAPI void KvPrintF_DestroyTokenList();
}

// Copies the token's text into out (bounded by size, always terminated) while
// the list is locked; -1 when there is no such token, else the length copied.
int KvToken_Lookup(LPCWSTR name, int nameLength, LPWSTR out, int size);
