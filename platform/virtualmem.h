// Page protections and reserved or committed pages (VirtualAlloc).
#pragma once

#include "platform/types.h"

#define PAGE_NOACCESS 0x01u
#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u
#define PAGE_WRITECOPY 0x08u
#define PAGE_EXECUTE 0x10u
#define PAGE_EXECUTE_READ 0x20u
#define PAGE_EXECUTE_READWRITE 0x40u
#define PAGE_EXECUTE_WRITECOPY 0x80u
#define PAGE_GUARD 0x100u
#define PAGE_NOCACHE 0x200u

#define MEM_COMMIT 0x00001000u
#define MEM_RESERVE 0x00002000u
#define MEM_DECOMMIT 0x00004000u
#define MEM_RELEASE 0x00008000u
#define MEM_RESET 0x00080000u
#define MEM_TOP_DOWN 0x00100000u

// Regions start on multiples of this, as on Windows.
#define PLAT_ALLOCATION_GRANULARITY 0x10000u

extern "C" {
// Reserves and/or commits pages. Committed pages read as zero the first
// time. With an address, MEM_COMMIT commits pages inside a region reserved
// before; a reservation at a chosen address is granted only when free.
PLATAPI LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect);
// MEM_RELEASE takes the base of a region and size 0; MEM_DECOMMIT returns
// pages to the reserved state.
PLATAPI BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD type);
}

// The mmap protection bits for a page protection; false when unknown.
PLATAPI bool Plat_ProtFromPageProtect(DWORD protect, int* prot);
