// Thread-local storage slots: an index allocated once, holding one value per
// thread.
#pragma once

#include "platform/types.h"

#define TLS_OUT_OF_INDEXES 0xFFFFFFFFu

extern "C" {
// A new index; every thread's value for it starts as NULL.
PLATAPI DWORD TlsAlloc();
PLATAPI BOOL TlsFree(DWORD index);
// Sets the last error to ERROR_SUCCESS on success, so that a NULL value can
// be told from a failure.
PLATAPI LPVOID TlsGetValue(DWORD index);
PLATAPI BOOL TlsSetValue(DWORD index, LPVOID value);
}
