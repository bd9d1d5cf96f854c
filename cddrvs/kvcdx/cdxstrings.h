// The library's strings: from the language context once the library is
// initialised, else from its own resources.
#pragma once

#include "platform/types.h"

// Loads string `id` into `out` (empty when missing); answers its length.
int CdxString(UINT id, LPWSTR out, int size);
