// Replaces the global operator new and delete so that every allocation
// through them in the process reaches the real-time probe. Include it from
// exactly one source file of a test program: the replacements are
// definitions, and a program has one of each.
#pragma once

#include <cstdlib>
#include <new>

#include "platform/threads/rtprobe.h"

// The replacements pair malloc with free by design; the compiler's
// new/delete pairing check cannot see that through them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  Plat_RtProbeNoteAllocation();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  Plat_RtProbeNoteAllocation();
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
