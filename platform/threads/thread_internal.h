// The layer's side of threads.
#pragma once

#include "platform/threads/thread.h"
#include "platform/threads/wait_internal.h"

// The calling thread's waitable object (made on first use for threads the
// layer did not start).
PLATAPI PlatWaitableRef Plat_CurrentThreadObject();
