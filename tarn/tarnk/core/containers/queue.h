// The kernel's queue: an intrusive, circular, doubly linked list with its own
// lock and a manual-reset event that is signalled while the queue holds
// elements. Callers put a tKVQELM first in their own records; the queue
// never allocates.
#pragma once

#include "platform/threads/critical_section.h"
#include "platform/types.h"

struct tKVQELM {
  tKVQELM* next;  // both NULL while the element is in no queue
  tKVQELM* prev;
};

struct tKVQHEAD {
  tKVQELM* next;  // first element, or the head itself when empty
  tKVQELM* prev;  // last element, or the head itself
  CRITICAL_SECTION lock;
  HANDLE event;  // NULL before initialisation and after deletion
};

// Non-zero for the element sought.
typedef BOOL (*KVQMATCHPROC)(tKVQELM* element, LPVOID context);

extern "C" {
// FALSE when the event cannot be created.
PLATAPI BOOL KvQueueInitialize(tKVQHEAD* head);
PLATAPI void KvQueueInsert(tKVQHEAD* head, tKVQELM* element);
PLATAPI void KvQueueInsertHead(tKVQHEAD* head, tKVQELM* element);
// The first (last) element, unlinked; with a timeout an empty queue is
// waited on. NULL when still empty, or when the queue was deleted meanwhile.
PLATAPI tKVQELM* KvQueueRemove(tKVQHEAD* head, DWORD timeoutMs);
PLATAPI tKVQELM* KvQueueRemoveTail(tKVQHEAD* head, DWORD timeoutMs);
// TRUE when the queue holds an element, waiting up to the timeout for one.
PLATAPI BOOL KvQueueWait(tKVQHEAD* head, DWORD timeoutMs);
PLATAPI tKVQELM* KvQueueFindAndRemove(tKVQHEAD* head, KVQMATCHPROC match, LPVOID context);
PLATAPI tKVQELM* KvQueueFindAndRemoveRev(tKVQHEAD* head, KVQMATCHPROC match, LPVOID context);
PLATAPI BOOL IsInKvQueue(tKVQHEAD* head, tKVQELM* element);
PLATAPI BOOL KvQueueMoveToTail(tKVQHEAD* head, tKVQELM* element);
PLATAPI BOOL KvQueueMoveToHead(tKVQHEAD* head, tKVQELM* element);
// Empties the ring without touching the elements and wakes every waiter.
PLATAPI void KvQueueFlush(tKVQHEAD* head);
// Wakes every waiter, closes the event and deletes the lock.
PLATAPI void KvQueueDelete(tKVQHEAD* head);
}
