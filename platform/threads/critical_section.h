// Critical sections: re-entrant in-process locks that can be embedded in
// records.
#pragma once

#include <utility>

#include "platform/types.h"

// Room for the system's recursive mutex, whose size differs by architecture.
struct CRITICAL_SECTION {
  alignas(16) BYTE Lock[64];
  ULONG SpinCount;
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;
typedef CRITICAL_SECTION* PCRITICAL_SECTION;

extern "C" {
PLATAPI void InitializeCriticalSection(LPCRITICAL_SECTION cs);
// The spin count is kept; the lock spins as the system's mutex does.
PLATAPI BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount);
PLATAPI void EnterCriticalSection(LPCRITICAL_SECTION cs);
PLATAPI BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
PLATAPI void LeaveCriticalSection(LPCRITICAL_SECTION cs);
PLATAPI void DeleteCriticalSection(LPCRITICAL_SECTION cs);
}

// Holds a critical section for a scope; a null section is no lock.
class PlatCriticalSectionLock {
 public:
  explicit PlatCriticalSectionLock(LPCRITICAL_SECTION cs) : cs_(cs) {
    if (cs_) EnterCriticalSection(cs_);
  }
  ~PlatCriticalSectionLock() {
    if (cs_) LeaveCriticalSection(cs_);
  }
  PlatCriticalSectionLock(const PlatCriticalSectionLock&) = delete;
  PlatCriticalSectionLock& operator=(const PlatCriticalSectionLock&) = delete;

 private:
  LPCRITICAL_SECTION cs_;
};
