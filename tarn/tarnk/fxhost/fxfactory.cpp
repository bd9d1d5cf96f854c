/*
 * Keeps one factory pointer under a mutex: the setter takes over the caller's reference, and the
 * getter hands out an added one.
 */
#include "tarnk/fxhost/fxfactory.h"

#include <mutex>

namespace {

std::mutex g_factoryLock;
IFxHostFactory* g_factory = nullptr;

}  // namespace

HRESULT KvGraph_SetFxHostFactory(IFxHostFactory* factory) {
  // Declared outside the locked block, so the replaced factory is released after the mutex is
  // free.
  PlatComPtr<IFxHostFactory> old;
  {
    std::lock_guard<std::mutex> held(g_factoryLock);
    old = PlatComPtr<IFxHostFactory>::Adopt(g_factory);
    g_factory = factory;
  }
  return S_OK;
}

IFxHostFactory* KvFx_HostFactory() {
  std::lock_guard<std::mutex> held(g_factoryLock);
  if (g_factory) g_factory->AddRef();
  return g_factory;
}
