// Named text tokens: texts a format inserts by name with "$(Name)".
#pragma once

#include "platform/types.h"

extern "C" {
// Registers or replaces (names compare without regard to case) a token.
PLATAPI BOOL KvPrintF_AddToken(LPCWSTR name, LPCWSTR text);
PLATAPI BOOL KvPrintF_DeleteToken(LPCWSTR name);
PLATAPI void KvPrintF_CreateTokenList();
PLATAPI void KvPrintF_DestroyTokenList();
}

// Copies the token's text into out (bounded by size, always terminated) while
// the list is locked; -1 when there is no such token, else the length copied.
int KvToken_Lookup(LPCWSTR name, int nameLength, LPWSTR out, int size);
