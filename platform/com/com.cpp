/*
 * Tracks COM initialisation per thread, with a nesting count and apartment model in thread-local
 * storage. A process-wide counter of multithreaded threads rises on a thread's first
 * initialisation and falls on its last uninitialisation or at thread exit.
 */
#include "platform/com/com.h"

#include <atomic>

namespace {

// Threads currently in the multithreaded apartment.
std::atomic<int> g_mtaThreads{0};

struct ThreadCom {
  unsigned count = 0;
  DWORD model = COINIT_MULTITHREADED;

  // A thread that ends without uninitialising leaves the apartment anyway.
  ~ThreadCom() {
    if (count > 0 && model == COINIT_MULTITHREADED) g_mtaThreads.fetch_sub(1, std::memory_order_relaxed);
  }
};

thread_local ThreadCom t_com;

}  // namespace

extern "C" HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) {
  if (reserved) return E_INVALIDARG;
  const DWORD model = coInit & COINIT_APARTMENTTHREADED;
  ThreadCom& c = t_com;
  if (c.count > 0) {
    // A refused call is not counted, so it must not be matched by a CoUninitialize.
    if (c.model != model) return RPC_E_CHANGED_MODE;
    ++c.count;
    // S_FALSE still counts as a success and needs its own CoUninitialize.
    return S_FALSE;
  }
  c.model = model;
  c.count = 1;
  if (model == COINIT_MULTITHREADED) g_mtaThreads.fetch_add(1, std::memory_order_relaxed);
  return S_OK;
}

extern "C" HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

extern "C" void CoUninitialize() {
  ThreadCom& c = t_com;
  if (c.count == 0) return;
  if (--c.count > 0) return;
  if (c.model == COINIT_MULTITHREADED) g_mtaThreads.fetch_sub(1, std::memory_order_relaxed);
  // Modules whose objects are all gone are not needed any more.
  CoFreeUnusedLibraries();
}

extern "C" HRESULT OleInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

extern "C" void OleUninitialize() { CoUninitialize(); }

// One multithreaded thread is enough to make COM usable from threads that never initialised it.
bool Plat_ComUsable() { return t_com.count > 0 || g_mtaThreads.load(std::memory_order_relaxed) > 0; }
