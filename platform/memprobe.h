// What lies at an address, found without touching it: VirtualQuery,
// IsBadReadPtr and the module an address belongs to. The process's memory
// map is read by system calls into fixed buffers (no heap, no lock), so a
// crash filter may use these from a signal handler.
#pragma once

#include "platform/types.h"
#include "platform/virtualmem.h"

#define MEM_FREE 0x00010000u
#define MEM_PRIVATE 0x00020000u
#define MEM_MAPPED 0x00040000u
#define MEM_IMAGE 0x01000000u

struct MEMORY_BASIC_INFORMATION {
  PVOID BaseAddress;      // the region's first page
  PVOID AllocationBase;   // the mapping it belongs to: a module's base for its pages
  DWORD AllocationProtect;
  SIZE_T RegionSize;      // bytes from BaseAddress to the region's end
  DWORD State;            // MEM_COMMIT, or MEM_FREE between mappings
  DWORD Protect;          // PAGE_ value
  DWORD Type;             // MEM_IMAGE (a module file), MEM_MAPPED (another file), MEM_PRIVATE
};
typedef MEMORY_BASIC_INFORMATION* PMEMORY_BASIC_INFORMATION;

// A loaded module that holds an address.
struct PLAT_MODULE_AT {
  PVOID base;              // its first mapping
  char name[256];          // its file name without folder (UTF-8), cut to fit
  BOOL inProgramFolder;    // it lies in the program's own folder
};

extern "C" {
// Fills one record for the region holding address; returns its size, or 0
// (ERROR_INVALID_PARAMETER) when length is too small.
PLATAPI SIZE_T VirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION info, SIZE_T length);
// TRUE when any byte of [p, p + size) cannot be read; size 0 is readable.
PLATAPI BOOL IsBadReadPtr(const void* p, UINT_PTR size);
}

// The loaded module holding address; false when it lies in no module.
PLATAPI bool Plat_ModuleAtAddress(const void* address, PLAT_MODULE_AT* out);
