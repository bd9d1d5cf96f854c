// GUID text in registry form: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
#pragma once

#include "platform/types.h"

#define CHARS_IN_GUID 39

extern "C" {
// Writes the braced form; returns the characters written including the
// terminator, or 0 when cchMax is below 39.
PLATAPI int StringFromGUID2(REFGUID guid, LPOLESTR out, int cchMax);
// Parses the braced form (hex digits in either case); E_INVALIDARG otherwise.
PLATAPI HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID out);
PLATAPI HRESULT IIDFromString(LPCOLESTR text, LPIID out);
// A random (version 4) GUID from the system's random source.
PLATAPI HRESULT CoCreateGuid(GUID* out);
}
