#include "platform/crash_context.h"

#include <ucontext.h>

#include <cstring>

bool Plat_ContextRegisters(const CONTEXT* context, PLAT_REGISTERS* out) {
  std::memset(out, 0, sizeof *out);
#if defined(__x86_64__)
  if (!context) return false;
  const greg_t* g = reinterpret_cast<const ucontext_t*>(context)->uc_mcontext.gregs;
  auto r = [g](int i) { return static_cast<DWORD64>(g[i]); };
  out->rax = r(REG_RAX), out->rbx = r(REG_RBX), out->rcx = r(REG_RCX), out->rdx = r(REG_RDX);
  out->rsi = r(REG_RSI), out->rdi = r(REG_RDI), out->rbp = r(REG_RBP), out->rsp = r(REG_RSP);
  out->r8 = r(REG_R8), out->r9 = r(REG_R9), out->r10 = r(REG_R10), out->r11 = r(REG_R11);
  out->r12 = r(REG_R12), out->r13 = r(REG_R13), out->r14 = r(REG_R14), out->r15 = r(REG_R15);
  out->rip = r(REG_RIP), out->rflags = r(REG_EFL);
  // CS, GS and FS share one word of the saved context (SS in its top part).
  const DWORD64 segments = r(REG_CSGSFS);
  out->cs = static_cast<WORD>(segments);
  out->gs = static_cast<WORD>(segments >> 16);
  out->fs = static_cast<WORD>(segments >> 32);
  out->ss = static_cast<WORD>(segments >> 48);
  // DS and ES are not saved; in 64-bit user mode they do not change.
  WORD ds = 0, es = 0;
  asm volatile("mov %%ds, %0" : "=r"(ds));
  asm volatile("mov %%es, %0" : "=r"(es));
  out->ds = ds, out->es = es;
  return true;
#else
  (void)context;
  return false;
#endif
}
