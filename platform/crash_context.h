// The machine state a crash filter reports: the registers of an exception's
// context, read without heap or lock.
#pragma once

#include "platform/crash.h"
#include "platform/types.h"

struct PLAT_REGISTERS {
  DWORD64 rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp;
  DWORD64 r8, r9, r10, r11, r12, r13, r14, r15;
  DWORD64 rip, rflags;
  WORD cs, ss, ds, es, fs, gs;
};

// The registers of a fault's context; false (all zero) when the exception
// has none (raised in software) or the processor is not x86-64.
PLATAPI bool Plat_ContextRegisters(const CONTEXT* context, PLAT_REGISTERS* out);
