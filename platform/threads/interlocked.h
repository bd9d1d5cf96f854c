// Interlocked operations: atomic read-modify-write on plain variables, with
// full barriers, as the system's intrinsics behave. Each returns what the
// Win32 function returns (the new value for Increment and Decrement, the
// previous value for the others).
//
// The variables are plain (the system's records hold them as LONG or
// pointers), so each operation views its variable as atomic for that one
// access. None of them is ever defined volatile.
#pragma once

#include <atomic>
#include <type_traits>

#include "platform/types.h"

namespace plat_interlocked {
template <class T>
std::atomic_ref<T> At(T volatile* p) {
  return std::atomic_ref<T>(const_cast<T&>(*p));
}
// The value after adding delta, wrapping as the atomic operation does.
template <class T>
T AddFetch(T volatile* p, T delta) {
  using U = std::make_unsigned_t<T>;
  return static_cast<T>(static_cast<U>(At(p).fetch_add(delta)) + static_cast<U>(delta));
}
template <class T>
T CompareExchange(T volatile* p, T exchange, T comparand) {
  At(p).compare_exchange_strong(comparand, exchange, std::memory_order_seq_cst);
  return comparand;
}
}  // namespace plat_interlocked

inline LONG InterlockedIncrement(LONG volatile* p) { return plat_interlocked::AddFetch<LONG>(p, 1); }
inline LONG InterlockedDecrement(LONG volatile* p) { return plat_interlocked::AddFetch<LONG>(p, -1); }
inline LONG InterlockedExchange(LONG volatile* p, LONG value) { return plat_interlocked::At(p).exchange(value); }
inline LONG InterlockedExchangeAdd(LONG volatile* p, LONG value) { return plat_interlocked::At(p).fetch_add(value); }
inline LONG InterlockedCompareExchange(LONG volatile* p, LONG exchange, LONG comparand) {
  return plat_interlocked::CompareExchange(p, exchange, comparand);
}

inline LONGLONG InterlockedIncrement64(LONGLONG volatile* p) { return plat_interlocked::AddFetch<LONGLONG>(p, 1); }
inline LONGLONG InterlockedDecrement64(LONGLONG volatile* p) { return plat_interlocked::AddFetch<LONGLONG>(p, -1); }
inline LONGLONG InterlockedExchange64(LONGLONG volatile* p, LONGLONG value) {
  return plat_interlocked::At(p).exchange(value);
}
inline LONGLONG InterlockedExchangeAdd64(LONGLONG volatile* p, LONGLONG value) {
  return plat_interlocked::At(p).fetch_add(value);
}
inline LONGLONG InterlockedCompareExchange64(LONGLONG volatile* p, LONGLONG exchange, LONGLONG comparand) {
  return plat_interlocked::CompareExchange(p, exchange, comparand);
}

inline PVOID InterlockedExchangePointer(PVOID volatile* p, PVOID value) {
  return plat_interlocked::At(p).exchange(value);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* p, PVOID exchange, PVOID comparand) {
  return plat_interlocked::CompareExchange(p, exchange, comparand);
}
