/*
 * Creates COM objects through a supplied function and keeps the server's shared count, which rises
 * while a factory lives or a lock is held.
 */
#include "platform/com/classfactory.h"

PlatClassFactory::PlatClassFactory(Creator create, std::atomic<LONG>* serverCount)
    : create_(create), serverCount_(serverCount) {
  if (serverCount_) serverCount_->fetch_add(1, std::memory_order_relaxed);
}

PlatClassFactory::~PlatClassFactory() {
  if (serverCount_) serverCount_->fetch_sub(1, std::memory_order_relaxed);
}

HRESULT PlatClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (!create_) return E_UNEXPECTED;
  return create_(iid, out);
}

HRESULT PlatClassFactory::LockServer(BOOL lock) {
  // Each unlock must pair with an earlier lock, or the count drops below the live factories.
  if (serverCount_) {
    if (lock)
      serverCount_->fetch_add(1, std::memory_order_relaxed);
    else
      serverCount_->fetch_sub(1, std::memory_order_relaxed);
  }
  return S_OK;
}
