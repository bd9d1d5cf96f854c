// Modules: the program, its shared libraries and plug-ins, and resource-only
// language files, with the DLL entry point emulated.
//
// Every module built here carries a resource section and an optional entry
// point `DllMain` (declared with PLAT_DLLMAIN so that each module keeps its
// own). The build appends a registrar to each module that runs after the
// module's other static constructors: it registers the module with the layer
// and calls the entry point with DLL_PROCESS_ATTACH; the module's unloading
// calls it with DLL_PROCESS_DETACH. Threads started through CreateThread call
// every attached module with DLL_THREAD_ATTACH and DLL_THREAD_DETACH.
#pragma once

#include <string>

#include "platform/types.h"

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020
#define LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE 0x00000040

#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004

// Each module's own entry point; hidden so that modules never share one.
#define PLAT_DLLMAIN extern "C" __attribute__((visibility("hidden"))) BOOL WINAPI

typedef BOOL(WINAPI* PLAT_DLLENTRY)(HINSTANCE module, DWORD reason, LPVOID reserved);

extern "C" {
PLATAPI HMODULE LoadLibraryW(LPCWSTR path);
PLATAPI HMODULE LoadLibraryExW(LPCWSTR path, HANDLE reserved, DWORD flags);
PLATAPI BOOL FreeLibrary(HMODULE module);
PLATAPI FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// NULL gives the program's module; a name is matched against the file names
// of loaded modules (with or without extension, ignoring case).
PLATAPI HMODULE GetModuleHandleW(LPCWSTR name);
PLATAPI BOOL GetModuleHandleExW(DWORD flags, LPCWSTR nameOrAddress, HMODULE* module);
// Windows-form path of the module; truncates (and terminates) like Win32,
// setting ERROR_INSUFFICIENT_BUFFER when the path did not fit.
PLATAPI DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
}

// Called by a module's registrar; not for direct use.
PLATAPI HMODULE Plat_ModuleAttach(const void* addressInModule, PLAT_DLLENTRY entry, const BYTE* resources,
                                  size_t resourcesSize);
PLATAPI void Plat_ModuleDetach(HMODULE module);

// Calls every attached module's entry point for the calling thread; used by
// the layer's thread start and exit.
PLATAPI void Plat_ModulesThreadAttach();
PLATAPI void Plat_ModulesThreadDetach();

// Resource section of a module (code module or language file); false for an
// unknown handle.
PLATAPI bool Plat_ModuleResources(HMODULE module, const BYTE** data, size_t* size);
// Windows-form path of the module, or empty.
PLATAPI std::u16string Plat_ModulePath(HMODULE module);
// Hides (or shows again) one of the system library names that the platform
// library answers to ("USER32", "KERNEL32", "HHCTRL.OCX", "MAPI32", "WTSAPI32",
// "SHELL32", "COMCTL32", "PSAPI", "MSCOREE"), so that tests reach the fall-back of code that binds them by name.
PLATAPI void Plat_HideSystemModuleName(LPCWSTR name, BOOL hide);
// The handle of the module that contains the given address.
PLATAPI HMODULE Plat_ModuleFromAddress(const void* address);
