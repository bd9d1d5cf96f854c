// The transport's command lock.
#include "platform/threads/handle.h"
#include "platform/threads/sync.h"
#include "platform/threads/thread.h"
#include "platform/threads/wait.h"
#include "tarnk/engine/transport.h"

namespace kvengine {

namespace {
constexpr DWORD kNoOwner = static_cast<DWORD>(-1);
}

CommandLock::CommandLock() : event_(CreateEventW(nullptr, FALSE, TRUE, nullptr)) {}

CommandLock::~CommandLock() {
  if (event_) CloseHandle(event_);
}

bool CommandLock::Acquire(DWORD timeoutMs) {
  const DWORD self = GetCurrentThreadId();
  if (owner_.load(std::memory_order_acquire) == self) {
    // A command run inside another (a stop inside a start) keeps the lock
    // until the outer one releases it.
    ++depth_;
    return true;
  }
  if (WaitForSingleObject(event_, 0) != WAIT_OBJECT_0 && WaitForSingleObject(event_, timeoutMs) != WAIT_OBJECT_0)
    return false;
  owner_.store(self, std::memory_order_release);
  depth_ = 1;
  return true;
}

void CommandLock::Release() {
  if (owner_.load(std::memory_order_acquire) != GetCurrentThreadId()) return;
  if (--depth_ > 0) return;
  owner_.store(kNoOwner, std::memory_order_release);
  SetEvent(event_);
}

}  // namespace kvengine
