// The MIDI event heap: a pool of small blocks carved from large buffers.
// Freed blocks are kept and handed out again, so allocation needs no system
// call in the common case. A heap has no lock.
#pragma once

#include "tarnk/core/containers/list.h"
#include "tarnk/kvapi.h"

// A heap is the list of its buffers.
typedef tKVLIST* HKVMIDIHEAP;

// Buffers hold at least this many data bytes.
#define KVMIDIHEAP_MIN_BUFFER 0x10000u

// Block data is aligned for pointers and 64-bit values, and sizes are
// rounded to that alignment.
#define KVMIDIHEAP_ALIGN 8u

struct tKVMIDIHEAPBLOCK {
  DWORD buffer;  // number of the buffer it was carved from
  void* data;    // right behind this header; the pointer callers get
  DWORD size;    // rounded size it was carved with, kept for life
};

struct tKVMIDIBUFFER {
  DWORD number;
  DWORD askedSize;
  BYTE* dataStart;
  DWORD dataSize;
  BYTE* nextFree;
  DWORD bytesLeft;
  tKVLIST* freed;  // pointers to freed block headers, made at the first free
};

extern "C" {
KVAPI HRESULT MIDIHeap_Create(HKVMIDIHEAP* heap, DWORD firstBufferSize);
KVAPI HRESULT MIDIHeap_AddBuffer(HKVMIDIHEAP heap, DWORD* number, DWORD size);
KVAPI HRESULT MIDIHeap_Alloc(HKVMIDIHEAP heap, void** block, DWORD size);
KVAPI HRESULT MIDIHeap_Free(HKVMIDIHEAP heap, void* block);
KVAPI DWORD MIDIHeap_GetSize(HKVMIDIHEAP heap, const void* block);
// Data bytes of all buffers, handed out or not.
KVAPI DWORD MIDIHeap_GetTotalMemoryUsed(HKVMIDIHEAP heap);
KVAPI HRESULT MIDIHeap_Destroy(HKVMIDIHEAP heap);
}
