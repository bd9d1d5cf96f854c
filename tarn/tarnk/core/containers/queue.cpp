/*
 * Keeps caller-owned elements in a ring in which the head itself is the sentinel node. Inserting
 * into an empty ring sets the event and unlinking the last element resets it, both under the
 * queue's lock. Removal with a timeout waits outside the lock, then takes the lock and looks
 * again. The event handle also marks the queue as live: operations test it before they touch the
 * lock, so KvQueueInitialize must come first and KvQueueDelete last.
 */
#include "tarnk/core/containers/queue.h"

#include <atomic>

#include "platform/threads/critical_section.h"
#include "platform/threads/handle.h"
#include "platform/threads/interlocked.h"
#include "platform/threads/sync.h"

namespace {

// Works because tKVQHEAD begins with the same next and prev fields as tKVQELM; these must stay
// first and in this order.
tKVQELM* Ring(tKVQHEAD* head) { return reinterpret_cast<tKVQELM*>(head); }

bool IsEmpty(tKVQHEAD* head) { return head->next == Ring(head); }

HANDLE EventOf(tKVQHEAD* head) {
  return std::atomic_ref<HANDLE>(head->event).load(std::memory_order_acquire);
}

void SetEmpty(tKVQHEAD* head) { head->next = head->prev = Ring(head); }

// at->next is overwritten last, since the lines before it still need the old neighbour. Passing
// the ring inserts at the front, passing head->prev at the back.
void LinkAfter(tKVQELM* at, tKVQELM* element) {
  element->prev = at;
  element->next = at->next;
  at->next->prev = element;
  at->next = element;
}

void Unlink(tKVQHEAD* head, tKVQELM* element) {
  element->prev->next = element->next;
  element->next->prev = element->prev;
  // Null links mark the element as being in no queue, which IsInKvQueue uses as a quick answer.
  element->next = element->prev = nullptr;
  if (IsEmpty(head)) ResetEvent(head->event);
}

// A queue without event was never initialised or is deleted: it has no lock
// and holds nothing, and operations on it do nothing.
bool IsLive(tKVQHEAD* head) { return EventOf(head) != nullptr; }

// The element must not be linked in a queue already, as its links are overwritten unread.
void Insert(tKVQHEAD* head, tKVQELM* element, bool atHead) {
  if (!IsLive(head)) return;
  PlatCriticalSectionLock held(&head->lock);
  bool wasEmpty = IsEmpty(head);
  LinkAfter(atHead ? Ring(head) : head->prev, element);
  // While the ring holds elements the manual-reset event is already set, so only the step from
  // empty needs a call.
  if (wasEmpty) SetEvent(head->event);
}

// The element at one end, unlinked, or null when the queue is empty. Lock held.
tKVQELM* TakeEnd(tKVQHEAD* head, bool fromTail) {
  if (IsEmpty(head)) return nullptr;
  tKVQELM* element = fromTail ? head->prev : head->next;
  Unlink(head, element);
  return element;
}

tKVQELM* Remove(tKVQHEAD* head, DWORD timeoutMs, bool fromTail) {
  if (!IsLive(head)) return nullptr;
  HANDLE event = nullptr;
  {
    PlatCriticalSectionLock held(&head->lock);
    if (!IsEmpty(head)) return TakeEnd(head, fromTail);
    event = EventOf(head);
    if (timeoutMs == 0 || !event) return nullptr;
  }
  // Waiting happens without the lock, or no thread could insert. The result is not needed: after a
  // timeout, or when another thread took the element first, TakeEnd finds the ring empty and
  // returns null. There is no second wait for the remaining time.
  WaitForSingleObject(event, timeoutMs);
  // Deleted while waiting: the lock is gone too.
  if (!EventOf(head)) return nullptr;
  PlatCriticalSectionLock held(&head->lock);
  return TakeEnd(head, fromTail);
}

tKVQELM* FindAndRemove(tKVQHEAD* head, KVQMATCHPROC match, LPVOID context, bool reverse) {
  if (!match || !IsLive(head)) return nullptr;
  PlatCriticalSectionLock held(&head->lock);
  for (tKVQELM* e = reverse ? head->prev : head->next; e != Ring(head); e = reverse ? e->prev : e->next) {
    // match runs with the lock held, so other threads' operations on the queue wait for it. The
    // first hit from the chosen end is taken.
    if (match(e, context)) {
      Unlink(head, e);
      return e;
    }
  }
  return nullptr;
}

// Moves an element of the queue to its tail (head). FALSE, nothing changed,
// when the queue is empty, the element is already there, or it is not in the
// queue; the search starts from that end.
BOOL MoveToEnd(tKVQHEAD* head, tKVQELM* element, bool toTail) {
  if (!IsLive(head)) return FALSE;
  PlatCriticalSectionLock held(&head->lock);
  tKVQELM* end = toTail ? head->prev : head->next;
  if (IsEmpty(head) || end == element) return FALSE;
  // The end element was compared above, so the walk starts at its neighbour.
  for (tKVQELM* e = toTail ? end->prev : end->next; e != Ring(head); e = toTail ? e->prev : e->next) {
    if (e == element) {
      // Relinked by hand because the queue never becomes empty and the event must stay set. Moving
      // A to the tail of A B C first joins B to the head, then links A after C.
      element->prev->next = element->next;
      element->next->prev = element->prev;
      LinkAfter(toTail ? head->prev : Ring(head), element);
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

extern "C" BOOL KvQueueInitialize(tKVQHEAD* head) {
  // The event field must be null before the first call. On a live queue the event and lock are
  // kept and the ring is merely emptied, without taking the lock.
  if (!head->event) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event) return FALSE;
    InitializeCriticalSection(&head->lock);
    // Stored after the lock is ready, so a thread that sees the event can enter the lock.
    std::atomic_ref<HANDLE>(head->event).store(event, std::memory_order_release);
  }
  SetEmpty(head);
  return TRUE;
}

extern "C" void KvQueueInsert(tKVQHEAD* head, tKVQELM* element) { Insert(head, element, false); }
extern "C" void KvQueueInsertHead(tKVQHEAD* head, tKVQELM* element) { Insert(head, element, true); }
extern "C" tKVQELM* KvQueueRemove(tKVQHEAD* head, DWORD timeoutMs) { return Remove(head, timeoutMs, false); }
extern "C" tKVQELM* KvQueueRemoveTail(tKVQHEAD* head, DWORD timeoutMs) { return Remove(head, timeoutMs, true); }

extern "C" BOOL KvQueueWait(tKVQHEAD* head, DWORD timeoutMs) {
  // A deleted queue is empty, and its lock is gone.
  auto holds = [head] {
    if (!IsLive(head)) return false;
    PlatCriticalSectionLock held(&head->lock);
    return !IsEmpty(head);
  };
  if (holds()) return TRUE;
  HANDLE event = EventOf(head);
  if (timeoutMs == 0 || !event) return FALSE;
  WaitForSingleObject(event, timeoutMs);
  // TRUE holds for the moment of the check; another thread may take the element before the caller
  // does.
  return holds();
}

extern "C" tKVQELM* KvQueueFindAndRemove(tKVQHEAD* head, KVQMATCHPROC match, LPVOID context) {
  return FindAndRemove(head, match, context, false);
}

extern "C" tKVQELM* KvQueueFindAndRemoveRev(tKVQHEAD* head, KVQMATCHPROC match, LPVOID context) {
  return FindAndRemove(head, match, context, true);
}

extern "C" BOOL IsInKvQueue(tKVQHEAD* head, tKVQELM* element) {
  if (!element || !element->next || !element->prev || !IsLive(head)) return FALSE;
  PlatCriticalSectionLock held(&head->lock);
  for (tKVQELM* e = head->next; e != Ring(head); e = e->next)
    if (e == element) return TRUE;
  return FALSE;
}

extern "C" BOOL KvQueueMoveToTail(tKVQHEAD* head, tKVQELM* element) { return MoveToEnd(head, element, true); }
extern "C" BOOL KvQueueMoveToHead(tKVQHEAD* head, tKVQELM* element) { return MoveToEnd(head, element, false); }

extern "C" void KvQueueFlush(tKVQHEAD* head) {
  if (!IsLive(head)) return;
  PlatCriticalSectionLock held(&head->lock);
  // The dropped elements keep their old links, so those links are no longer null although the
  // elements are in no queue.
  SetEmpty(head);
  SetEvent(head->event);
}

extern "C" void KvQueueDelete(tKVQHEAD* head) {
  // The exchange lets one caller alone tear the queue down; a second gets null and returns.
  // Operations that start later see a null event and do nothing.
  HANDLE event = std::atomic_ref<HANDLE>(head->event).exchange(nullptr, std::memory_order_acq_rel);
  if (!event) return;
  SetEvent(event);
  CloseHandle(event);
  // Lets a thread that is inside an operation finish it.
  { PlatCriticalSectionLock finished(&head->lock); }
  SetEmpty(head);
  DeleteCriticalSection(&head->lock);
}
