/*
 * Builds a recursive pthread mutex inside each section's own bytes, which the other calls reach
 * through MutexOf. A section must therefore be initialized before use, stay at its address, and be
 * deleted only when nobody holds it.
 */
#include "platform/threads/critical_section.h"

#include <pthread.h>

#include <new>

#include "platform/threads/rtprobe.h"

// A mutex larger than the 64 bytes stops the build instead of running over SpinCount.
static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::Lock));
static_assert(alignof(pthread_mutex_t) <= alignof(CRITICAL_SECTION));

static pthread_mutex_t* MutexOf(LPCRITICAL_SECTION cs) { return std::launder(reinterpret_cast<pthread_mutex_t*>(cs->Lock)); }

extern "C" void InitializeCriticalSection(LPCRITICAL_SECTION cs) { InitializeCriticalSectionAndSpinCount(cs, 0); }

extern "C" BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // Lets the owner enter again without deadlock; each entry needs its own leave.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  // A real-time thread waiting on a lock lends its priority to the holder.
  pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
  pthread_mutex_init(new (cs->Lock) pthread_mutex_t, &attr);
  // The mutex keeps its settings after the attributes are gone.
  pthread_mutexattr_destroy(&attr);
  cs->SpinCount = spinCount;
  return TRUE;
}

extern "C" void EnterCriticalSection(LPCRITICAL_SECTION cs) {
  if (Plat_RtProbeActive()) {
    // Tried first so that only a contended entry is noted as a wait; success returns with the lock
    // held.
    if (pthread_mutex_trylock(MutexOf(cs)) == 0) return;
    Plat_RtProbeNoteWait(PlatRtWait::CriticalSection);
  }
  pthread_mutex_lock(MutexOf(cs));
}

extern "C" BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  return pthread_mutex_trylock(MutexOf(cs)) == 0 ? TRUE : FALSE;
}

extern "C" void LeaveCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_unlock(MutexOf(cs)); }

extern "C" void DeleteCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_destroy(MutexOf(cs)); }
