// Named events, semaphores and mutexes, shared between processes.
//
// Each name maps to one POSIX shared-memory block ("/tarn.<uid>.sync.<hash>":
// the name is hashed, so no name can form a path) holding a process-shared
// robust lock, a condition variable and the object's state. A named mutex's
// ownership is a robust recursive mutex in that block, so the death of the
// owning thread or process shows up as abandonment. The block is removed when
// the last process using it closes it; a block left by processes that all
// died is started afresh by the next creator.
#pragma once

#include <memory>
#include <string>

#include "platform/threads/sync_internal.h"

// Opens (create false) or opens-or-creates the named object. `existed` tells
// whether it was there before. Null with the last error set on failure
// (ERROR_FILE_NOT_FOUND when opening a name that does not exist,
// ERROR_INVALID_HANDLE when the name belongs to an object of another kind).
PLATAPI std::shared_ptr<PlatEvent> Plat_NamedEvent(LPCWSTR name, bool create, bool manualReset, bool initialState,
                                                   bool* existed);
PLATAPI std::shared_ptr<PlatSemaphore> Plat_NamedSemaphore(LPCWSTR name, bool create, LONG initialCount,
                                                           LONG maximumCount, bool* existed);
PLATAPI std::shared_ptr<PlatMutex> Plat_NamedMutex(LPCWSTR name, bool create, bool initialOwner, bool* existed);

// The shared-memory name an object name maps to.
PLATAPI std::string Plat_SharedObjectName(LPCWSTR name);
