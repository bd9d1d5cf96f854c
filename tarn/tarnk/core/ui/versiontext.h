// Text for property lists and version windows: a padded label column and
// one string of a module's version resource.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

extern "C" {
// "    label:" padded with blanks to n - 1 characters, n the smaller of
// width and room; returns n. A label too long for the column is cut so
// that the text never passes room - 1 characters.
KVAPI int KvFormatPropLabel(LPCWSTR label, int width, LPWSTR out, int room);
// The value of the module's first version translation; KVERR_NOTFOUND
// (buffer untouched) when the file has no version resource or the value.
KVAPI HRESULT KvVersion_GetString(LPCWSTR path, LPCWSTR name, LPWSTR out, int length);
}
