/*
 * Hands out blocks from a list of large buffers, each block preceded by a header that records its
 * buffer and size. An allocation looks through the freed lists first, then carves from the unused
 * end of a buffer, and adds a buffer when neither has room. Freeing finds the header just before
 * the data and puts it on its buffer's freed list. Buffers are appended and stay until the heap is
 * destroyed, so a buffer's number is also its index in the list.
 */
#include "tarnk/core/containers/midiheap.h"

#include "platform/memory.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/globalptr.h"

namespace {

// Rounded so that the data behind an aligned header is aligned too: a 12-byte header takes 16
// bytes, a 24-byte one stays 24.
constexpr DWORD kHeaderSize = (sizeof(tKVMIDIHEAPBLOCK) + KVMIDIHEAP_ALIGN - 1) & ~(KVMIDIHEAP_ALIGN - 1);
static_assert(sizeof(tKVMIDIBUFFER) % KVMIDIHEAP_ALIGN == 0);

// Adding 7 and clearing the low three bits gives 16 for 13 and leaves 16 as it is.
DWORD RoundUp(DWORD n) { return (n + KVMIDIHEAP_ALIGN - 1) & ~(KVMIDIHEAP_ALIGN - 1); }

tKVMIDIBUFFER* BufferAt(HKVMIDIHEAP heap, LONG i) { return static_cast<tKVMIDIBUFFER**>(heap->items)[i]; }

// Valid only for pointers that Carve returned, as it merely steps back over the header.
tKVMIDIHEAPBLOCK* HeaderOf(const void* data) {
  return reinterpret_cast<tKVMIDIHEAPBLOCK*>(const_cast<BYTE*>(static_cast<const BYTE*>(data)) - kHeaderSize);
}

// The caller has checked that bytesLeft covers header and data; the unsigned subtraction would
// wrap otherwise. With a 24-byte header, a request for 30 bytes is rounded to 32 and uses up 56.
void* Carve(tKVMIDIBUFFER* b, DWORD rounded) {
  auto* h = reinterpret_cast<tKVMIDIHEAPBLOCK*>(b->nextFree);
  h->buffer = b->number;
  h->data = b->nextFree + kHeaderSize;
  h->size = rounded;
  b->nextFree += kHeaderSize + rounded;
  b->bytesLeft -= kHeaderSize + rounded;
  return h->data;
}

// A freed block of the buffer that holds at least `rounded` bytes, taken off
// the freed list; NULL when none fits.
void* TakeFreed(tKVMIDIBUFFER* b, DWORD rounded) {
  tKVLIST* freed = b->freed;
  if (!freed) return nullptr;
  auto** blocks = static_cast<tKVMIDIHEAPBLOCK**>(freed->items);
  for (LONG j = 0; j < freed->count; ++j) {
    tKVMIDIHEAPBLOCK* h = blocks[j];
    if (h->size >= rounded) {
      // The freed list holds plain pointers, so this drops the entry and leaves the block alone.
      // The block isn't split: a request for 16 bytes may get one of 64, whose size stays 64.
      KvList_DeleteList(freed, j, 1, FALSE);
      return h->data;
    }
  }
  return nullptr;
}

}  // namespace

extern "C" HRESULT MIDIHeap_Create(HKVMIDIHEAP* heap, DWORD firstBufferSize) {
  if (!heap) return E_POINTER;
  *heap = nullptr;
  tKVLIST* list = nullptr;
  KV_RETURN_IF_FAILED(KvList_CreateExZ(&list, 0, -1, -1, 0, 0, 0, 0));
  DWORD number;
  HRESULT hr = MIDIHeap_AddBuffer(list, &number, firstBufferSize);
  if (FAILED(hr)) {
    KvList_Destroy(list);
    return hr;
  }
  *heap = list;
  return S_OK;
}

extern "C" HRESULT MIDIHeap_AddBuffer(HKVMIDIHEAP heap, DWORD* number, DWORD size) {
  if (!heap) return E_POINTER;
  DWORD asked = size < KVMIDIHEAP_MIN_BUFFER ? KVMIDIHEAP_MIN_BUFFER : size;
  DWORD dataSize = RoundUp(asked);
  // New buffers start zeroed, but a reused block still has the bytes of its former use.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(tKVMIDIBUFFER) + static_cast<SIZE_T>(dataSize));
  auto* b = h ? static_cast<tKVMIDIBUFFER*>(GlobalLock(h)) : nullptr;
  if (!b) {
    if (h) GlobalFree(h);
    return E_OUTOFMEMORY;
  }
  DWORD n = static_cast<DWORD>(heap->count);
  // Appending puts the buffer at index n, which MIDIHeap_Free relies on when it looks a buffer up
  // by number.
  HRESULT hr = KvList_InsertPtr(heap, -1, b);
  if (FAILED(hr)) {
    KvGlobalFreePtr(b);
    return hr;
  }
  b->number = n;
  b->askedSize = asked;
  b->dataStart = reinterpret_cast<BYTE*>(b + 1);
  b->dataSize = dataSize;
  b->nextFree = b->dataStart;
  b->bytesLeft = dataSize;
  b->freed = nullptr;
  if (number) *number = n;
  return S_OK;
}

extern "C" HRESULT MIDIHeap_Alloc(HKVMIDIHEAP heap, void** block, DWORD size) {
  if (!block) return E_POINTER;
  *block = nullptr;
  if (!heap) return E_POINTER;
  // Keeps the rounding and the header from wrapping: 0xFFFFFFFF would round to 0.
  if (size > 0xFFFFFFFFu - kHeaderSize - KVMIDIHEAP_ALIGN) return E_OUTOFMEMORY;
  DWORD rounded = RoundUp(size);
  DWORD need = rounded + kHeaderSize;
  // First fit over freed blocks of every buffer before fresh space.
  tKVMIDIBUFFER* room = nullptr;
  for (LONG i = 0; i < heap->count; ++i) {
    tKVMIDIBUFFER* b = BufferAt(heap, i);
    if (void* reused = TakeFreed(b, rounded)) {
      *block = reused;
      return S_OK;
    }
    // The first buffer with enough fresh space is only remembered, as a later buffer may still
    // have a freed block that fits.
    if (!room && b->bytesLeft >= need) room = b;
  }
  if (!room) {
    DWORD number;
    // need includes the header, so the new buffer is sure to hold the block.
    KV_RETURN_IF_FAILED(MIDIHeap_AddBuffer(heap, &number, need));
    room = BufferAt(heap, static_cast<LONG>(number));
  }
  *block = Carve(room, rounded);
  return S_OK;
}

extern "C" HRESULT MIDIHeap_Free(HKVMIDIHEAP heap, void* block) {
  if (!heap || !block) return E_POINTER;
  tKVMIDIHEAPBLOCK* h = HeaderOf(block);
  // The header must name an existing buffer and point back at this very block.
  if (h->buffer >= static_cast<DWORD>(heap->count) || h->data != block) return E_INVALIDARG;
  tKVMIDIBUFFER* b = BufferAt(heap, static_cast<LONG>(h->buffer));
  if (!b->freed) {
    KV_RETURN_IF_FAILED(KvList_CreateExZ(&b->freed, 0, -1, -1, 0, 0, 0, 0));
  }
  // The space returns to the freed list alone; bytesLeft counts what was never carved.
  return KvList_InsertPtr(b->freed, -1, h);
}

// The rounded size, which can exceed what was asked for.
extern "C" DWORD MIDIHeap_GetSize(HKVMIDIHEAP, const void* block) { return block ? HeaderOf(block)->size : 0; }

extern "C" DWORD MIDIHeap_GetTotalMemoryUsed(HKVMIDIHEAP heap) {
  if (!heap) return 0;
  DWORD total = 0;
  // Block headers are counted, the buffer records are not: a new heap asked for 100 bytes reports
  // 65536.
  for (LONG i = 0; i < heap->count; ++i) total += BufferAt(heap, i)->dataSize;
  return total;
}

extern "C" HRESULT MIDIHeap_Destroy(HKVMIDIHEAP heap) {
  if (!heap) return S_OK;
  for (LONG i = 0; i < heap->count; ++i) {
    tKVMIDIBUFFER* b = BufferAt(heap, i);
    // The pointer to the freed list lies inside the buffer, so the list goes first.
    KvList_Destroy(b->freed);
    KvGlobalFreePtr(b);
  }
  return KvList_Destroy(heap);
}
