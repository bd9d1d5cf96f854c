/*
 * Serves IStream calls directly from a Win32 file handle whose position other code may move as
 * well. For that reason no position is remembered: bounded reads, writes and relative seeks first
 * ask the file where it stands. ChunkStream_SetBounds sets the window, and its two flags decide
 * how Read, Write and Seek apply it, while CopyTo gets its data through Read. A file must be set
 * before any transfer or seek. The handle is borrowed and is not closed here.
 */
#include "project/chunkstream.h"

#include <new>
#include <vector>

#include "platform/files/file.h"

namespace {

constexpr ULONGLONG kChunkStreamCopyMax = 0x7FFFFFFFFFFFFFFFull;
constexpr ULONG kChunkStreamCopyPiece = 64 * 1024;

// Moving by 0 from the current place changes nothing and returns the position.
bool ChunkStream_Tell(HANDLE file, ULONGLONG* at) {
  LARGE_INTEGER zero, now;
  zero.QuadPart = 0;
  if (!SetFilePointerEx(file, zero, &now, FILE_CURRENT)) return false;
  *at = static_cast<ULONGLONG>(now.QuadPart);
  return true;
}

bool ChunkStream_SeekTo(HANDLE file, LONGLONG target, DWORD method) {
  LARGE_INTEGER to;
  to.QuadPart = target;
  return SetFilePointerEx(file, to, nullptr, method) != FALSE;
}

}  // namespace

HRESULT CKvChunkStream::QueryInterface(REFIID, void** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

// A stream embedded in another object must not be deleted; its memory belongs to that object.
void CKvChunkStream::OnLastRelease() {
  if (heapOwned) delete this;
}

// A bounded read is cut at the end of the window. With start 100 and length 50, asking 20 bytes at
// 140 reads 10 and returns S_FALSE, as any read shorter than asked does.
HRESULT CKvChunkStream::Read(void* buffer, ULONG count, ULONG* read) {
  if (!file) return STG_E_READFAULT;
  if (!buffer) return STG_E_INVALIDPOINTER;
  if (read) *read = 0;
  ULONG want = count;
  if (bounded) {
    ULONGLONG p = 0;
    if (!ChunkStream_Tell(file, &p)) return S_FALSE;
    const ULONGLONG end = start + length;
    // Possible because the handle is shared: other code may have left it outside the window.
    // Standing exactly at the end is allowed and reads 0 bytes.
    if (p < start || p > end) return STG_E_ACCESSDENIED;
    if (p + count > end) want = static_cast<ULONG>(end - p);
  }
  DWORD got = 0;
  if (want && !ReadFile(file, buffer, want, &got, nullptr)) return S_FALSE;
  if (read) *read = got;
  return got < count ? S_FALSE : S_OK;
}

// The guard refuses a write that begins before `start`. The window's end does not limit writes; a
// bounded stream grows instead.
HRESULT CKvChunkStream::Write(const void* buffer, ULONG count, ULONG* written) {
  if (!file) return STG_E_WRITEFAULT;
  if (!buffer) return STG_E_INVALIDPOINTER;
  if (written) *written = 0;
  ULONGLONG p = 0;
  if (!ChunkStream_Tell(file, &p)) return STG_E_WRITEFAULT;
  if (guard && p < start) return STG_E_ACCESSDENIED;
  DWORD done = 0;
  if (!WriteFile(file, buffer, count, &done, nullptr)) return STG_E_WRITEFAULT;
  if (written) *written = done;
  // `p` was taken before the write, so p + done is where it ended. With start 100 and length 50,
  // 20 bytes written at 140 end at 160 and the length becomes 60.
  if (bounded && p + done > start + length) length = p + done - start;
  return S_OK;
}

// Positions go in and out relative to `start` when either flag is set, but the file is moved by
// absolute offsets. With start 100, a seek to 40 from the beginning moves the file to 140 and
// reports 40.
HRESULT CKvChunkStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
  if (!file) return STG_E_INVALIDFUNCTION;
  const ULONGLONG end = start + length;
  const bool relative = bounded || guard;
  switch (origin) {
    case STREAM_SEEK_SET: {
      const LONGLONG target = move.QuadPart + (relative ? static_cast<LONGLONG>(start) : 0);
      if (target < 0 || (bounded && static_cast<ULONGLONG>(target) > end)) return STG_E_INVALIDFUNCTION;
      if (!ChunkStream_SeekTo(file, target, FILE_BEGIN)) return STG_E_INVALIDFUNCTION;
      break;
    }
    case STREAM_SEEK_CUR: {
      ULONGLONG p = 0;
      if (!ChunkStream_Tell(file, &p)) return STG_E_INVALIDFUNCTION;
      const LONGLONG target = static_cast<LONGLONG>(p) + move.QuadPart;
      if (target < 0) return STG_E_INVALIDFUNCTION;
      if (relative && static_cast<ULONGLONG>(target) < start) return STG_E_INVALIDFUNCTION;
      if (bounded && static_cast<ULONGLONG>(target) > end) return STG_E_INVALIDFUNCTION;
      if (!ChunkStream_SeekTo(file, target, FILE_BEGIN)) return STG_E_INVALIDFUNCTION;
      break;
    }
    case STREAM_SEEK_END:
      // The end of a bounded stream is the end of its window; otherwise it is the end of the file.
      if (bounded) {
        const LONGLONG target = static_cast<LONGLONG>(end) + move.QuadPart;
        if (target < static_cast<LONGLONG>(start) || static_cast<ULONGLONG>(target) > end) return STG_E_INVALIDFUNCTION;
        if (!ChunkStream_SeekTo(file, target, FILE_BEGIN)) return STG_E_INVALIDFUNCTION;
      } else if (!ChunkStream_SeekTo(file, move.QuadPart, FILE_END)) {
        return STG_E_INVALIDFUNCTION;
      }
      break;
    default: break;
  }
  if (position) {
    ULONGLONG p = 0;
    ChunkStream_Tell(file, &p);
    position->QuadPart = relative && p >= start ? p - start : p;
  }
  return S_OK;
}

// Copies in pieces of at most 64 KB: 150000 bytes go as 65536, 65536 and 18928. The "everything"
// count of the largest signed value is refused, so callers must give a real size.
HRESULT CKvChunkStream::CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written) {
  if (count.QuadPart == kChunkStreamCopyMax || !target) return STG_E_INVALIDPOINTER;
  if (read) read->QuadPart = 0;
  if (written) written->QuadPart = 0;
  std::vector<BYTE> piece;
  try {
    piece.resize(count.QuadPart < kChunkStreamCopyPiece ? static_cast<size_t>(count.QuadPart) : kChunkStreamCopyPiece);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  ULONGLONG left = count.QuadPart;
  while (left) {
    const ULONG ask = left < piece.size() ? static_cast<ULONG>(left) : static_cast<ULONG>(piece.size());
    ULONG got = 0;
    const HRESULT hr = Read(piece.data(), ask, &got);
    // S_FALSE from a short read passes this test, so the bytes it did deliver are still written.
    if (FAILED(hr)) return hr;
    if (read) read->QuadPart += got;
    ULONG put = 0;
    const HRESULT wr = got ? target->Write(piece.data(), got, &put) : S_OK;
    if (written) written->QuadPart += put;
    if (FAILED(wr)) return wr;
    left -= got;
    // A short read means the source has no more to give. The copy still returns S_OK, so callers
    // must compare *read with the count they asked for.
    if (got < ask) break;
  }
  return S_OK;
}

// The caller receives the one reference the constructor sets; heapOwned makes its release free the
// object.
HRESULT ChunkStream_Create(HANDLE file, CKvChunkStream** out) {
  *out = new (std::nothrow) CKvChunkStream;
  if (!*out) return E_OUTOFMEMORY;
  (*out)->file = file;
  (*out)->heapOwned = true;
  return S_OK;
}

// Brings an embedded stream back to its starting state, with no file, no window and one reference.
// heapOwned is left as it was.
void ChunkStream_Construct(CKvChunkStream* stream) {
  stream->file = nullptr;
  stream->start = stream->length = 0;
  stream->bounded = stream->guard = 0;
  stream->ResetRefCount(1);
}

void ChunkStream_ConstructOnFile(CKvChunkStream* stream, HANDLE file) {
  ChunkStream_Construct(stream);
  stream->file = file;
}

HRESULT ChunkStream_SetFile(CKvChunkStream* stream, HANDLE file) {
  if (!file) return E_INVALIDARG;
  stream->file = file;
  return S_OK;
}

// A flag that is set cannot be set again: to move to another chunk, first call with both flags 0,
// which clears them. Both flags are rewritten by each accepted call, so setting one alone clears
// the other.
HRESULT ChunkStream_SetBounds(CKvChunkStream* stream, DWORD bound, DWORD guard, ULONGLONG start, ULONGLONG length) {
  if ((bound && stream->bounded) || (guard && stream->guard)) return E_INVALIDARG;
  if (bound) {
    stream->start = start;
    stream->length = length;
  }
  stream->bounded = bound ? 1 : 0;
  if (guard) stream->start = start;
  stream->guard = guard ? 1 : 0;
  return S_OK;
}

void ChunkStream_Destruct(CKvChunkStream* stream) { stream->ResetRefCount(0); }
