// The kernel's queue: an intrusive, circular, doubly linked list with its own
// lock and a manual-reset event that is signalled while the queue holds
// elements. Callers put a tKVQELM first in their own records; the queue
// never allocates.
#pragma once

#include "platform/threads/critical_section.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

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
KVAPI BOOL KvQueueInitialize(tKVQHEAD* head);
KVAPI void KvQueueInsert(tKVQHEAD* head, tKVQELM* element);
KVAPI void KvQueueInsertHead(tKVQHEAD* head, tKVQELM* element);
// The first (last) element, unlinked; with a timeout an empty queue is
// waited on. NULL when still empty, or when the queue was deleted meanwhile.
KVAPI tKVQELM* KvQueueRemove(tKVQHEAD* head, DWORD timeoutMs);
KVAPI tKVQELM* KvQueueRemoveTail(tKVQHEAD* head, DWORD timeoutMs);
// TRUE when the queue holds an element, waiting up to the timeout for one.
KVAPI BOOL KvQueueWait(tKVQHEAD* head, DWORD timeoutMs);
KVAPI tKVQELM* KvQueueFindAndRemove(tKVQHEAD* head, KVQMATCHPROC match, LPVOID context);
KVAPI tKVQELM* KvQueueFindAndRemoveRev(tKVQHEAD* head, KVQMATCHPROC match, LPVOID context);
KVAPI BOOL IsInKvQueue(tKVQHEAD* head, tKVQELM* element);
KVAPI BOOL KvQueueMoveToTail(tKVQHEAD* head, tKVQELM* element);
KVAPI BOOL KvQueueMoveToHead(tKVQHEAD* head, tKVQELM* element);
// Empties the ring without touching the elements and wakes every waiter.
KVAPI void KvQueueFlush(tKVQHEAD* head);
// Wakes every waiter, closes the event and deletes the lock.
KVAPI void KvQueueDelete(tKVQHEAD* head);
}
