/*
 * Keeps a payload in one contiguous heap block described by a size, a capacity and a position. A
 * new stream has no block; the first write, or a seek or resize past zero, allocates it through
 * Grow. Read stops at the size, while Write may extend the size up to the capacity and asks Grow
 * for more when the block is its own. After Attach the block belongs to the caller, so the
 * capacity is fixed and Destroy leaves the memory alone.
 */
#include "project/undo/undomemstream.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr unsigned kMemStreamStepShift = 15;  // 32 KB steps

// The next multiple of 32 KB strictly above needed; 0 when it does not fit.
DWORD MemStream_Step(DWORD needed) {
  // The sum is done in 64 bits so that a request near 4 GB is noticed instead of wrapping. A need
  // of 0 gives 32768, and 32768 gives 65536.
  const ULONGLONG next = ((static_cast<ULONGLONG>(needed) >> kMemStreamStepShift) + 1) << kMemStreamStepShift;
  return next > 0xFFFFFFFFull ? 0 : static_cast<DWORD>(next);
}

}  // namespace

bool UndoMemStream::Grow(DWORD needed) {
  if (external) return false;
  const DWORD next = MemStream_Step(needed);
  if (!next) return false;
  // realloc may move the block, so a pointer taken from buffer earlier is stale after a successful
  // Grow.
  BYTE* grown = static_cast<BYTE*>(std::realloc(buffer, next));
  if (!grown) return false;
  buffer = grown;
  capacity = next;
  return true;
}

void UndoMemStream::OnLastRelease() { UndoMemStream_Destroy(this, TRUE); }

HRESULT UndoMemStream::Write(const void* source, ULONG n, ULONG* written) {
  if (written) *written = 0;
  if (!source) return STG_E_INVALIDPOINTER;
  if (!buffer) {
    if (!Grow(n)) return E_OUTOFMEMORY;
    size = position = 0;
  } else if (static_cast<ULONGLONG>(position) + n > capacity && !external) {
    if (static_cast<ULONGLONG>(position) + n <= 0xFFFFFFFFull) Grow(position + n);  // on failure the old buffer stays
  }
  // A full buffer cuts the write short and still answers S_OK: with capacity 100 and position 90,
  // 20 bytes become 10. Callers must compare the written count; the next write, with no room left,
  // gives E_FAIL.
  const DWORD room = position < capacity ? capacity - position : 0;
  const DWORD count = n < room ? n : room;
  if (count) std::memcpy(buffer + position, source, count);
  position += count;
  if (position > size) size = position;
  if (written) *written = count;
  return (n > 0 && count == 0) ? E_FAIL : S_OK;
}

HRESULT UndoMemStream::Read(void* destination, ULONG n, ULONG* read) {
  if (read) *read = 0;
  if (!destination) return STG_E_INVALIDPOINTER;
  // The position can lie past the size after a seek or a shrinking SetSize; without this test the
  // subtraction below would wrap.
  if (position > size) return E_FAIL;
  const DWORD left = size - position;
  const DWORD count = n < left ? n : left;
  if (count) std::memcpy(destination, buffer + position, count);
  position += count;
  if (read) *read = count;
  return (n > 0 && count == 0) ? E_FAIL : S_OK;
}

HRESULT UndoMemStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* result) {
  LONGLONG base = 0;
  switch (origin) {
    case 0: base = 0; break;
    case 1: base = position; break;
    case 2: base = size; break;
    default: return STG_E_INVALIDFUNCTION;
  }
  // The low half is taken as a signed move: 0xFFFFFFFC from the end of a 100-byte stream gives 96.
  const LONGLONG target = base + static_cast<LONG>(move.u.LowPart);
  if (target < 0 || target > 0xFFFFFFFFll) return STG_E_INVALIDFUNCTION;
  const DWORD to = static_cast<DWORD>(target);
  if (to > capacity) {
    if (external) return STG_E_INVALIDFUNCTION;
    const bool first = !buffer;
    if (!Grow(to)) return E_OUTOFMEMORY;
    if (first) size = 0;
  }
  position = to;
  if (result) {
    result->u.LowPart = position;
    result->u.HighPart = 0;
  }
  return S_OK;
}

HRESULT UndoMemStream::SetSize(ULARGE_INTEGER n) {
  const DWORD to = n.u.LowPart;
  if (to > capacity) {
    const bool first = !buffer;
    if (external || !Grow(to)) return STG_E_MEDIUMFULL;
    if (first) position = 0;
  }
  // Shrinking keeps the block and the position, so a caller that empties the stream for reuse must
  // also reset the position.
  size = to;
  return S_OK;
}

HRESULT UndoMemStream::CopyTo(IStream* target, ULARGE_INTEGER n, ULARGE_INTEGER* read, ULARGE_INTEGER* written) {
  if (n.u.LowPart == 0xFFFFFFFFu && n.u.HighPart == 0x7FFFFFFFu) return E_UNEXPECTED;
  if (!target) return STG_E_INVALIDPOINTER;
  const DWORD count = n.u.LowPart;
  BYTE* temp = static_cast<BYTE*>(std::calloc(count ? count : 1, 1));
  if (!temp) return E_OUTOFMEMORY;
  ULONG got = 0, put = 0;
  Read(temp, count, &got);
  HRESULT hr = got ? target->Write(temp, got, &put) : S_OK;
  std::free(temp);
  if (read) read->QuadPart = got;
  if (written) written->QuadPart = put;
  return hr;
}

HRESULT UndoMemStream::Attach(BYTE* external_, DWORD capacity_, DWORD size_) {
  if (buffer) return E_FAIL;
  if (capacity_ < size_) return E_INVALIDARG;
  buffer = external_;
  capacity = capacity_;
  size = size_;
  position = 0;
  external = 1;
  return S_OK;
}

void UndoMemStream::GetBuffer(BYTE** out, DWORD* outSize) const {
  if (out) *out = buffer;
  if (outSize) *outSize = size;
}

UndoMemStream* UndoMemStream_Create() { return new (std::nothrow) UndoMemStream(); }

UndoMemStream* UndoMemStream_CreateOver(BYTE* buffer, DWORD capacity, DWORD size) {
  UndoMemStream* s = UndoMemStream_Create();
  if (s && buffer) s->Attach(buffer, capacity, size);
  return s;
}

void UndoMemStream_Destroy(UndoMemStream* stream, BOOL freeObject) {
  if (!stream) return;
  if (!stream->external) std::free(stream->buffer);
  stream->buffer = nullptr;
  stream->size = stream->capacity = stream->position = 0;
  if (freeObject) delete stream;
}
