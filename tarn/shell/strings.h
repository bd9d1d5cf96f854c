// The program's own texts by string id: from the language module when it
// has them, else the built-in English text.
#pragma once

#include "platform/types.h"

LPCWSTR App_String(UINT id);

// The string, or `fallback` where neither the module nor the table has it.
LPCWSTR App_StringOr(UINT id, LPCWSTR fallback);
