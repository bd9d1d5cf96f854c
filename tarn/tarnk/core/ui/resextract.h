// Writing a resource of a language handle out to a file.
#pragma once

#include "platform/types.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/kvapi.h"

extern "C" {
// Writes the resource's bytes to the file (created when missing, cut at the
// written length). S_OK; KVERR_NOTFOUND when there is no such resource,
// E_UNEXPECTED when it cannot be loaded or is empty, KVERR_FILEOPEN when the
// file cannot be opened and KVERR_FILEWRITE when the write fails or is short.
KVAPI HRESULT KvExtractResourceToFile(HKVLANG lang, LPCWSTR name, LPCWSTR type, LPCWSTR path);
}
