#include "platform/threads/tls.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/lasterror.h"

namespace {

// The system offers 64 slots plus 1024 more on demand.
constexpr DWORD kSlots = 1088;

// Each slot's generation moves on when it is allocated, so that values a
// thread stored under an earlier owner of the index read as NULL. Odd
// generations mark slots in use.
std::atomic<uint32_t> g_generation[kSlots];
std::mutex g_allocLock;

struct Value {
  uint32_t generation = 0;
  LPVOID value = nullptr;
};

thread_local std::vector<Value> t_values;

bool InUse(DWORD index, uint32_t* generation) {
  if (index >= kSlots) return false;
  *generation = g_generation[index].load(std::memory_order_acquire);
  return (*generation & 1) != 0;
}

}  // namespace

extern "C" DWORD TlsAlloc() {
  std::lock_guard<std::mutex> lock(g_allocLock);
  for (DWORD i = 0; i < kSlots; ++i) {
    uint32_t g = g_generation[i].load(std::memory_order_relaxed);
    if (g & 1) continue;
    g_generation[i].store(g + 1, std::memory_order_release);
    return i;
  }
  SetLastError(ERROR_NO_MORE_ITEMS);
  return TLS_OUT_OF_INDEXES;
}

extern "C" BOOL TlsFree(DWORD index) {
  std::lock_guard<std::mutex> lock(g_allocLock);
  uint32_t g;
  if (!InUse(index, &g)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  g_generation[index].store(g + 1, std::memory_order_release);
  return TRUE;
}

extern "C" LPVOID TlsGetValue(DWORD index) {
  uint32_t g;
  if (!InUse(index, &g)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  if (index >= t_values.size() || t_values[index].generation != g) return nullptr;
  return t_values[index].value;
}

extern "C" BOOL TlsSetValue(DWORD index, LPVOID value) {
  uint32_t g;
  if (!InUse(index, &g)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (index >= t_values.size()) t_values.resize(index + 1);
  t_values[index] = Value{g, value};
  return TRUE;
}
