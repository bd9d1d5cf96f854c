// Private heaps (HeapCreate, HeapAlloc...) and the process heap.
//
// A heap keeps track of its blocks, so HeapDestroy frees them all and a
// block handed to the wrong heap is refused rather than corrupting memory.
#pragma once

#include "platform/types.h"

#define HEAP_NO_SERIALIZE 0x00000001u
#define HEAP_GROWABLE 0x00000002u
#define HEAP_GENERATE_EXCEPTIONS 0x00000004u
#define HEAP_ZERO_MEMORY 0x00000008u
#define HEAP_REALLOC_IN_PLACE_ONLY 0x00000010u

extern "C" {
// maximumSize 0: the heap grows as needed; otherwise its blocks together
// never exceed that size.
PLATAPI HANDLE HeapCreate(DWORD options, SIZE_T initialSize, SIZE_T maximumSize);
// The process heap cannot be destroyed.
PLATAPI BOOL HeapDestroy(HANDLE heap);
PLATAPI LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
PLATAPI LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID mem, SIZE_T bytes);
PLATAPI BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID mem);
// (SIZE_T)-1 for a pointer that is not a block of the heap.
PLATAPI SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID mem);
PLATAPI HANDLE GetProcessHeap();
}

// The usable size of a block from malloc, calloc or realloc (at least what
// was asked for); 0 for NULL.
PLATAPI SIZE_T Plat_MallocBlockSize(const void* block);
