// Writing and removing the "File Formats 2" registration of a file-format
// plug-in class implemented in a module.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

extern "C" {
KVAPI HRESULT RegisterFileFormatClass(HMODULE module, REFCLSID clsid, LPCWSTR name, DWORD reserved1,
                                      DWORD reserved2, DWORD access, DWORD streamType, DWORD appLevel,
                                      DWORD further, DWORD flags, DWORD reserved3, LPCWSTR preloadModules);
KVAPI HRESULT RegisterFileFormatClassSimple(HMODULE module, REFCLSID clsid, LPCWSTR name, DWORD access,
                                            DWORD streamType, DWORD appLevel);
KVAPI HRESULT UnregisterFileFormatClass(REFCLSID clsid);
}
