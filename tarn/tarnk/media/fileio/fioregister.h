// Writing and removing the "File Formats 2" registration of a file-format
// plug-in class implemented in a module.
#pragma once

#include "platform/types.h"

extern "C" {
PLATAPI HRESULT RegisterFileFormatClass(HMODULE module, REFCLSID clsid, LPCWSTR name, DWORD reserved1,
                                        DWORD reserved2, DWORD access, DWORD streamType, DWORD appLevel,
                                        DWORD further, DWORD flags, DWORD reserved3, LPCWSTR preloadModules);
PLATAPI HRESULT RegisterFileFormatClassSimple(HMODULE module, REFCLSID clsid, LPCWSTR name, DWORD access,
                                              DWORD streamType, DWORD appLevel);
PLATAPI HRESULT UnregisterFileFormatClass(REFCLSID clsid);
}
