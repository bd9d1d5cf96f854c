// The first free numbered file name in a folder ("New track 2.wav" when
// "New track 1.wav" is taken), shared by every place that proposes one.
#pragma once

#include "platform/types.h"

// For n = 1, 2, ... formats `format` (the program's own text, taking the
// number and then the extension) and appends it to the folder (a backslash
// added when missing), until a name that does not exist; the full path or
// only the name goes to `out`. ERROR_INSUFFICIENT_BUFFER (as an HRESULT)
// when it does not fit, E_FAIL when every number is taken.
HRESULT Path_FirstFreeName(LPCWSTR folder, LPCWSTR format, LPCWSTR extension, BOOL fullPath, LPWSTR out,
                           int outLength);
