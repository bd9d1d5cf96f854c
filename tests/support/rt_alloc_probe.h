// Replaces the global operator new and delete, and malloc, calloc and
// realloc, so that every allocation in the process (the program's, the
// libraries', a plug-in's) reaches the real-time probe. Include it from
// exactly one source file of a test program: the replacements are
// definitions, and a program has one of each. Under a sanitizer, which owns
// malloc, the sanitizer's allocation hook reports instead.
#pragma once

#include <cstdlib>
#include <new>

#include "platform/threads/rtprobe.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RT_ALLOC_PROBE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RT_ALLOC_PROBE_SANITIZED 1
#endif
#endif

namespace rt_alloc_probe {
// The probe's own bookkeeping must not count (or recurse): the executable's
// thread-local needs no allocation to reach.
inline thread_local int t_noting = 0;
inline void Note() {
  if (t_noting) return;
  ++t_noting;
  Plat_RtProbeNoteAllocation();
  --t_noting;
}
}  // namespace rt_alloc_probe

#ifdef RT_ALLOC_PROBE_SANITIZED
// The sanitizer runtime's hook (declared here: not every compiler ships its header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
namespace rt_alloc_probe {
inline void SanitizerMallocHook(const volatile void*, std::size_t) { Note(); }
// The runtime takes the pair only with both hooks given.
inline void SanitizerFreeHook(const volatile void*) {}
inline const int kHookInstalled = __sanitizer_install_malloc_and_free_hooks(SanitizerMallocHook, SanitizerFreeHook);
}  // namespace rt_alloc_probe
#else
extern "C" void* __libc_malloc(std::size_t size) noexcept;
extern "C" void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
extern "C" void* __libc_realloc(void* p, std::size_t size) noexcept;
extern "C" void* malloc(std::size_t size) noexcept {
  rt_alloc_probe::Note();
  return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) noexcept {
  rt_alloc_probe::Note();
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* p, std::size_t size) noexcept {
  rt_alloc_probe::Note();
  return __libc_realloc(p, size);
}
#endif

// The replacements pair malloc with free by design; the compiler's
// new/delete pairing check cannot see that through them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Each reaches malloc, which counts it.
void* operator new(std::size_t size) {
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
