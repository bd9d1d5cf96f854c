// The about box's report of the machine: operating system, processor,
// display, memory and, on request, debug values, one line each in a
// read-only multi-line edit control, values in column 30.
#pragma once

#include "platform/types.h"

// CPUID as the report reads it: the four registers of a leaf.
struct tKVCPUIDREGS {
  DWORD eax, ebx, ecx, edx;
};
typedef void (*KVCPUIDFN)(DWORD leaf, tKVCPUIDREGS* out);

// Clears the edit control and writes the report; the supplement (unless
// null or empty) follows after an empty line, as it stands.
void KvAbout_WriteComputerReport(HWND edit, LPCWSTR supplement, BOOL debug);
// Replaces the CPUID instruction for the report (NULL: the processor's).
// For tests.
void KvAbout_SetCpuidForTest(KVCPUIDFN cpuid);
