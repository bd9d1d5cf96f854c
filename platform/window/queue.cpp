// Per-thread message queues: their life, their wait checks and the waits of
// their owner thread, which answer sent messages as they come.
#include <algorithm>

#include "platform/threads/clock.h"
#include "platform/threads/thread.h"
#include "platform/window/hooks_internal.h"
#include "platform/window/message.h"
#include "platform/window/wnd_internal.h"

namespace {

// The map holds weak references, so only a thread's own holder and callers in progress keep a
// queue alive. It is never deleted, so threads that end during process exit can still erase their
// entry.
std::map<DWORD, std::weak_ptr<PlatMsgQueue>>& Queues() {
  static auto* queues = new std::map<DWORD, std::weak_ptr<PlatMsgQueue>>;
  return *queues;
}

// Answers a sent message; dispatcher lock held.
void Finish(PlatSentMsg& sm, LRESULT result) {
  // The first answer stands: a message already answered with 0 because its thread ended keeps that
  // result.
  if (sm.done) return;
  sm.result = result;
  sm.done = true;
  if (sm.sender) {
    sm.sender->replyArrived = true;
    Plat_WakeWaiters(sm.sender.get());
  }
}

// Ends the queue with its thread: whoever waits for an answer from it gets 0.
struct QueueHolder {
  PlatMsgQueueRef queue;
  ~QueueHolder() {
    if (!queue) return;
    std::lock_guard<std::mutex> lock(Plat_DispatchLock());
    queue->alive = false;
    for (auto& sm : queue->sent) Finish(*sm, 0);
    // Messages in serving have left sent but have no answer yet; without this their senders would
    // wait on.
    for (auto& sm : queue->serving) Finish(*sm, 0);
    queue->sent.clear();
    queue->timers.clear();
    Queues().erase(queue->tid);
  }
};
thread_local QueueHolder t_queue;

}  // namespace

// The queue is made on the thread's first call. t_queue belongs to the thread, so only the shared
// map needs the lock.
PlatMsgQueueRef PlatQueueCurrent() {
  if (!t_queue.queue) {
    auto q = std::make_shared<PlatMsgQueue>();
    q->tid = GetCurrentThreadId();
    std::lock_guard<std::mutex> lock(Plat_DispatchLock());
    Queues()[q->tid] = q;
    t_queue.queue = q;
  }
  return t_queue.queue;
}

// For another thread the answer is null until that thread has made its queue, and again once it
// has ended.
PlatMsgQueueRef PlatQueueOf(DWORD tid) {
  if (tid == GetCurrentThreadId()) return PlatQueueCurrent();
  std::lock_guard<std::mutex> lock(Plat_DispatchLock());
  auto it = Queues().find(tid);
  return it == Queues().end() ? nullptr : it->second.lock();
}

// Takes no lock itself, while PlatQueueWait reads changed under the dispatcher lock.
void PlatQueueSignal(PlatMsgQueue& q, DWORD bits) {
  q.changed |= bits;
  Plat_WakeWaiters(&q);
}

// Works out the bits from what is queued now, unlike changed, which gathers signalled news. A
// timer due at 500 counts from nowMs 500 on.
DWORD PlatMsgQueue::CurrentBits(int64_t nowMs) const {
  DWORD bits = 0;
  if (!posted.empty() || quit) bits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
  for (const MSG& m : input) {
    if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) bits |= QS_KEY;
    else if (m.message == WM_MOUSEMOVE) bits |= QS_MOUSEMOVE;
    else bits |= QS_MOUSEBUTTON;
  }
  if (!sent.empty()) bits |= QS_SENDMESSAGE;
  if (paintCount > 0) bits |= QS_PAINT;
  for (const PlatTimer& t : timers)
    if (t.due <= nowMs) bits |= QS_TIMER;
  return bits;
}

// A sent message ends the block whatever the mask, because the owner has to answer it before it
// waits again.
PlatWaitCheck PlatMsgQueue::Check(DWORD, uint64_t) {
  if (!sent.empty()) return PlatWaitCheck::Ready;
  if (replyArrived && waitMask == 0) return PlatWaitCheck::Ready;
  DWORD bits = waitAvailable ? CurrentBits(Plat_NowMs()) : changed;
  return (bits & waitMask) ? PlatWaitCheck::Ready : PlatWaitCheck::NotReady;
}

bool PlatServeSentMessages() {
  PlatMsgQueueRef q = PlatQueueCurrent();
  for (bool served = false;; served = true) {
    PlatSentMsgRef sm;
    {
      // The lock covers only the list moves. The window procedure runs without it, since it may
      // send, post or wait and so come back here.
      std::lock_guard<std::mutex> lock(Plat_DispatchLock());
      if (q->sent.empty()) return served;
      sm = q->sent.front();
      q->sent.pop_front();
      q->serving.push_back(sm);
    }
    LRESULT r = 0;
    // A window that is gone gives 0, and the sender is still released.
    if (PlatWndGet(sm->hwnd)) {
      PlatCallSendHooks(sm->hwnd, sm->msg, sm->wParam, sm->lParam, false);
      r = PlatCallProc(sm->hwnd, sm->msg, sm->wParam, sm->lParam);
    }
    std::lock_guard<std::mutex> lock(Plat_DispatchLock());
    // Nested calls push and pop their own entries first, so the last entry is this call's message.
    q->serving.pop_back();
    Finish(*sm, r);
  }
}

bool PlatQueueWait(UINT mask, bool available, DWORD timeoutMs) {
  PlatMsgQueueRef q = PlatQueueCurrent();
  // One deadline for the whole call (see Plat_WaitObjectsUntil).
  const int64_t deadline =
      timeoutMs == INFINITE ? kPlatWaitForever : Plat_NowMs() + static_cast<int64_t>(timeoutMs);
  for (;;) {
    PlatServeSentMessages();
    int64_t until = deadline;
    {
      std::lock_guard<std::mutex> lock(Plat_DispatchLock());
      // Set anew each round: a procedure run by PlatServeSentMessages may have waited itself and
      // left its own mask here.
      q->waitMask = mask;
      q->waitAvailable = available;
      // Mask 0 waits for a reply alone and uses up the flag. The flag does not say which reply
      // came, so callers check their own.
      if (q->replyArrived && mask == 0) {
        q->replyArrived = false;
        return true;
      }
      // With lookedAt 100 and now 250, a timer due at 200 counts as news, while one due at 300
      // only shortens the block to 300.
      int64_t now = Plat_NowMs();
      DWORD bits = available ? q->CurrentBits(now) : q->changed;
      // A timer that came due since the owner last looked is news too.
      if (!available)
        for (const PlatTimer& t : q->timers)
          if (t.due > q->lookedAt && t.due <= now) bits |= QS_TIMER;
      // Tested before the deadline, so a timeout of 0 still reports what is there.
      if (bits & mask) return true;
      if (deadline != kPlatWaitForever && now >= deadline) return false;
      if (mask & QS_TIMER)
        for (const PlatTimer& t : q->timers)
          if (t.due > now && t.due < until) until = t.due;
    }
    PlatWaitableRef self = q;
    Plat_WaitObjectsUntil(&self, 1, false, until);
  }
}

bool Plat_ThreadWaitsForMessages(DWORD threadId) {
  // PlatQueueOf takes the dispatcher lock itself, so it must return before the lock below is
  // taken; the mutex is not recursive.
  PlatMsgQueueRef q = PlatQueueOf(threadId);
  if (!q) return false;
  std::lock_guard<std::mutex> lock(Plat_DispatchLock());
  return Plat_BlockedWaitersLocked(q.get()) > 0;
}
