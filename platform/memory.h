// Global and local memory blocks (GlobalAlloc, LocalAlloc and their family).
//
// A fixed block's handle is its pointer. A movable block's handle is a
// separate value: GlobalLock turns it into the pointer (counting locks) and
// GlobalHandle turns the pointer back into it. The Global and Local
// functions share one implementation, as they do on Windows NT.
#pragma once

#include "platform/lasterror.h"
#include "platform/types.h"

#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_NOCOMPACT 0x0010u
#define GMEM_NODISCARD 0x0020u
#define GMEM_ZEROINIT 0x0040u
#define GMEM_MODIFY 0x0080u
#define GMEM_DISCARDABLE 0x0100u
#define GMEM_NOT_BANKED 0x1000u
#define GMEM_SHARE 0x2000u
#define GMEM_DDESHARE 0x2000u
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
// GlobalFlags results.
#define GMEM_DISCARDED 0x4000u
#define GMEM_INVALID_HANDLE 0x8000u
#define GMEM_LOCKCOUNT 0x00FFu

#define LMEM_FIXED 0x0000u
#define LMEM_MOVEABLE 0x0002u
#define LMEM_NOCOMPACT 0x0010u
#define LMEM_NODISCARD 0x0020u
#define LMEM_ZEROINIT 0x0040u
#define LMEM_MODIFY 0x0080u
#define LMEM_DISCARDABLE 0x0F00u
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define LMEM_DISCARDED 0x4000u
#define LMEM_INVALID_HANDLE 0x8000u
#define LMEM_LOCKCOUNT 0x00FFu

extern "C" {
PLATAPI HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// GMEM_MODIFY changes only the flags (a fixed block made movable gets a new
// handle). A fixed block moves only when GMEM_MOVEABLE is given; contents
// are kept up to the smaller size and new bytes zeroed with GMEM_ZEROINIT.
PLATAPI HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags);
// NULL on success; the handle itself when it was not a block.
PLATAPI HGLOBAL GlobalFree(HGLOBAL mem);
PLATAPI LPVOID GlobalLock(HGLOBAL mem);
// Nonzero while the block stays locked; zero with ERROR_SUCCESS when the
// last lock went, or with ERROR_NOT_LOCKED when it was not locked.
PLATAPI BOOL GlobalUnlock(HGLOBAL mem);
PLATAPI HGLOBAL GlobalHandle(LPCVOID pointer);
PLATAPI SIZE_T GlobalSize(HGLOBAL mem);
PLATAPI UINT GlobalFlags(HGLOBAL mem);

PLATAPI HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
PLATAPI HLOCAL LocalReAlloc(HLOCAL mem, SIZE_T bytes, UINT flags);
PLATAPI HLOCAL LocalFree(HLOCAL mem);
PLATAPI LPVOID LocalLock(HLOCAL mem);
PLATAPI BOOL LocalUnlock(HLOCAL mem);
PLATAPI HLOCAL LocalHandle(LPCVOID pointer);
PLATAPI SIZE_T LocalSize(HLOCAL mem);
PLATAPI UINT LocalFlags(HLOCAL mem);
}
