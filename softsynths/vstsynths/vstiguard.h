// Calls into a plug-in that may fault: bad memory and floating-point traps
// inside the call end it, and the caller gets false.
#pragma once

#include <type_traits>

namespace kvvsti {

bool VstiGuardCall(void (*fn)(void*), void* context);

template <class F>
bool VstiGuard(F&& f) {
  using Fn = std::remove_reference_t<F>;
  return VstiGuardCall([](void* p) { (*static_cast<Fn*>(p))(); }, const_cast<void*>(static_cast<const void*>(&f)));
}

}  // namespace kvvsti
