/*
 * Keeps per-thread chains of window procedure hooks in one process-wide list guarded by a mutex.
 * PlatCallSendHooks calls only the newest hook of the current thread; older ones run only if each
 * hook passes the call on through CallNextHookEx. Lookups copy the entry out and drop the lock
 * before calling it.
 */
#include "platform/window/hooks.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/lasterror.h"
#include "platform/threads/thread.h"
#include "platform/window/hooks_internal.h"

namespace {

struct Hook {
  HHOOK handle;
  DWORD thread;
  HOOKPROC proc;
};

struct HookTable {
  std::mutex lock;
  std::vector<Hook> hooks;  // newest last
  // Starts at 1 because a null handle means "from the newest" to NextHook.
  uintptr_t next = 1;
};

// Never destroyed: hooks may be removed during static destruction.
HookTable& Table() {
  static auto* table = new HookTable;
  return *table;
}

// The hook after `after` (NULL: the newest) of the thread's chain.
bool NextHook(DWORD thread, HHOOK after, Hook* out) {
  HookTable& t = Table();
  std::lock_guard<std::mutex> lock(t.lock);
  auto it = t.hooks.rbegin();
  if (after) {
    it = std::find_if(t.hooks.rbegin(), t.hooks.rend(), [&](const Hook& h) { return h.handle == after; });
    // A hook removed meanwhile has no place in the chain any more, so the chain ends here.
    if (it == t.hooks.rend()) return false;
    ++it;
  }
  for (; it != t.hooks.rend(); ++it)
    if (it->thread == thread) {
      *out = *it;
      return true;
    }
  return false;
}

DWORD ThreadOf(HHOOK hook) {
  HookTable& t = Table();
  std::lock_guard<std::mutex> lock(t.lock);
  for (const Hook& h : t.hooks)
    if (h.handle == hook) return h.thread;
  return 0;
}

}  // namespace

extern "C" HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE, DWORD threadId) {
  // Only WH_CALLWNDPROC is supported; a thread id of 0 means the calling thread.
  if (idHook != WH_CALLWNDPROC || !proc) {
    SetLastError(ERROR_INVALID_HOOK_FILTER);
    return nullptr;
  }
  if (threadId == 0) threadId = GetCurrentThreadId();
  HookTable& t = Table();
  std::lock_guard<std::mutex> lock(t.lock);
  HHOOK handle = reinterpret_cast<HHOOK>(t.next++);
  t.hooks.push_back({handle, threadId, proc});
  return handle;
}

extern "C" BOOL UnhookWindowsHookEx(HHOOK hook) {
  HookTable& t = Table();
  std::lock_guard<std::mutex> lock(t.lock);
  auto it = std::find_if(t.hooks.begin(), t.hooks.end(), [&](const Hook& h) { return h.handle == hook; });
  if (it == t.hooks.end()) {
    SetLastError(ERROR_INVALID_HOOK_HANDLE);
    return FALSE;
  }
  t.hooks.erase(it);
  return TRUE;
}

extern "C" LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  Hook next{};
  // A known handle continues on the thread it was installed for, whichever thread calls; an
  // unknown one gives 0 and ends the chain.
  DWORD thread = hook ? ThreadOf(hook) : GetCurrentThreadId();
  if (!thread || !NextHook(thread, hook, &next)) return 0;
  return next.proc(code, wParam, lParam);
}

void PlatCallSendHooks(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool fromThisThread) {
  Hook first{};
  // Called unlocked: a hook may install or remove hooks, itself included.
  if (!NextHook(GetCurrentThreadId(), nullptr, &first)) return;
  CWPSTRUCT cwp{lParam, wParam, msg, hwnd};
  first.proc(HC_ACTION, fromThisThread ? 1 : 0, reinterpret_cast<LPARAM>(&cwp));
}
