// Small kernel functions beside the plug-in code: wide-string append and
// upper-casing, and the two stubs the chain dialogs call.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

struct IKvFilterWrapper;

extern "C" {
// Appends src to dst and returns dst; the caller guarantees room.
KVAPI LPWSTR KvStrCatW(LPWSTR dst, LPCWSTR src);
// Upper-cases s in place up to its terminator; returns s.
KVAPI LPWSTR KvStrUpperW(LPWSTR s);
// The single plug-in chooser's hook on the chosen plug-in: does nothing, 1.
KVAPI BOOL KvGraph_ChooserStub(IKvFilterWrapper* wrapper, CLSID clsid, LPCWSTR name);
// The embedded pages panel's hook: does nothing, 0.
KVAPI LONG KvGraph_ZeroStub(LONG_PTR unused);
}
