// The processes of the machine: the current process's id, a snapshot of
// every process (the tool-help calls) and the process-status calls, read
// from the proc file system. An executable path is in Windows form.
#pragma once

#include "platform/types.h"

#define TH32CS_SNAPPROCESS 0x00000002
#define PROCESS_VM_READ 0x0010
#define PROCESS_QUERY_INFORMATION 0x0400

// The wide entry; dwSize must be sizeof(PROCESSENTRY32W) (556 bytes on 32-bit
// systems, more here where the heap id is 64 bits).
struct PROCESSENTRY32W {
  DWORD dwSize;
  DWORD cntUsage;
  DWORD th32ProcessID;
  ULONG_PTR th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  WCHAR szExeFile[260];  // the whole path of the executable
};

extern "C" {
PLATAPI DWORD GetCurrentProcessId();
// Only TH32CS_SNAPPROCESS; INVALID_HANDLE_VALUE on failure.
PLATAPI HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
PLATAPI BOOL Process32FirstW(HANDLE snapshot, PROCESSENTRY32W* entry);
PLATAPI BOOL Process32NextW(HANDLE snapshot, PROCESSENTRY32W* entry);
PLATAPI BOOL CloseToolhelp32Snapshot(HANDLE snapshot);
// `bytes` is the buffer's size; *needed the bytes written.
PLATAPI BOOL EnumProcesses(DWORD* ids, DWORD bytes, DWORD* needed);
// A handle for the two calls below; null (access denied) for a process of
// another user or one that is gone.
PLATAPI HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId);
// The executable's image is the one module reported.
PLATAPI BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, DWORD* needed);
PLATAPI DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR name, DWORD size);
}
