// Walking a sequence of chunks, shared by the 32-bit RIFF, Wave64 and IFF
// layers. Internal to the kernel library.
//
// A layout describes one container family:
//   Id, Size        the chunk id and body size types
//   Remaining       the signed count that bounds a search (LONG or LONGLONG)
//   kHeader         bytes of a chunk header
//   kAlign          bodies are padded to a multiple of this
//   ReadHeader      reads a header: 0, KVERR_FILEREAD or KVERR_FILECORRUPT
//   Store           holds a 64-bit count in a Remaining
// Lists (RIFF and Wave64 only) add ListId() and kType, the bytes of the list
// type that follows a list header, read by ReadType; EnterFile, which reads
// the container header from the start and bounds its body; and the size
// field's kSizeAt, kSizeBytes, GetSize and PutSize.
#pragma once

#include "platform/types.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/globalptr.h"
#include "tarnk/media/chunkio.h"
#include "tarnk/media/riff.h"

namespace kvmedia {

// The layout of 8-byte headers with 32-bit ids and sizes and bodies padded
// to even lengths, read with Get32: little-endian for RIFF, big-endian for
// IFF. Searches are bounded by 32-bit counts.
template <uint32_t (*Get32)(const BYTE*)>
struct Chunk32Layout {
  using Id = DWORD;
  using Size = DWORD;
  using Remaining = LONG;
  static constexpr int64_t kHeader = 8;
  static constexpr uint64_t kAlign = 2;

  // KVERR_FILEREAD on a failed or short read.
  static HRESULT ReadHeader(HANDLE f, DWORD* id, DWORD* size) {
    BYTE h[8];
    if (!ReadAll(f, h, 8)) return KVERR_FILEREAD;
    *id = Get32(h);
    *size = Get32(h + 4);
    return S_OK;
  }
  static LONG Store(int64_t r) { return ClampLong(r); }
};

// The body size rounded up to the layout's alignment.
template <class L>
uint64_t PaddedBody(uint64_t size) {
  return (size + (L::kAlign - 1)) & ~static_cast<uint64_t>(L::kAlign - 1);
}

// Moves over a body and its padding; returns the padded size.
template <class L>
uint64_t SkipBody(HANDLE file, uint64_t size) {
  // Moved as an unsigned distance below 2^63 so that a large size never
  // turns into a move backwards.
  const uint64_t padded = PaddedBody<L>(size);
  SeekBy(file, static_cast<int64_t>(padded));
  return padded;
}

// Reads `size` body bytes, then moves over the padding.
template <class L>
HRESULT ReadBody(HANDLE file, void* buffer, DWORD size) {
  if (size && !buffer) return E_INVALIDARG;
  if (!ReadAll(file, buffer, size)) return KVERR_FILEREAD;
  const uint64_t pad = PaddedBody<L>(size) - size;
  if (pad) SeekBy(file, static_cast<int64_t>(pad));
  return S_OK;
}

// Reads at most bufferSize bytes of a chunkSize body and leaves the file
// after the padded body.
template <class L>
HRESULT ReadBodyBounded(HANDLE file, void* buffer, DWORD bufferSize, uint64_t chunkSize) {
  const DWORD n = bufferSize < chunkSize ? bufferSize : static_cast<DWORD>(chunkSize);
  if (n && !buffer) return E_INVALIDARG;
  if (!ReadAll(file, buffer, n)) return KVERR_FILEREAD;
  SeekBy(file, static_cast<int64_t>(PaddedBody<L>(chunkSize) - n));
  return S_OK;
}

// Reads block->size body bytes into a new global block.
template <class L>
HRESULT ReadBodyAlloc(HANDLE file, tKVRIFFDATA* block) {
  if (!block) return E_INVALIDARG;
  block->data = nullptr;
  if (block->size == 0) return S_OK;
  // A size beyond the end of the file cannot be read: refuse it before
  // asking for the memory.
  if (block->size > BytesLeft(file)) return KVERR_FILEREAD;
  void* p = KvGlobalAllocPtr(block->size);
  if (!p) return E_OUTOFMEMORY;
  const HRESULT hr = ReadBody<L>(file, p, block->size);
  if (hr != S_OK) {
    KvGlobalFreePtr(p);
    return hr;
  }
  block->data = p;
  return S_OK;
}

// Searches from the file pointer for a chunk with `id` and leaves the file
// at its body. A null `remaining` leaves the search unbounded.
template <class L>
HRESULT FindChunk(HANDLE file, const typename L::Id& id, typename L::Size* size, typename L::Remaining* remaining) {
  int64_t r = remaining ? *remaining : 0;
  for (;;) {
    if (remaining && r < L::kHeader) {
      *remaining = L::Store(r);
      return KVERR_NOTFOUND;
    }
    typename L::Id cid{};
    typename L::Size csize = 0;
    const HRESULT hr = L::ReadHeader(file, &cid, &csize);
    KV_RETURN_IF_FAILED(hr);
    r -= L::kHeader;
    if (cid == id) {
      if (size) *size = csize;
      if (remaining) *remaining = L::Store(r);
      return S_OK;
    }
    const uint64_t padded = PaddedBody<L>(csize);
    r -= static_cast<int64_t>(padded);
    SeekBy(file, static_cast<int64_t>(padded));
  }
}

// Searches for a list of `listType` and leaves the file after its type.
template <class L>
HRESULT FindList(HANDLE file, const typename L::Id& listType, typename L::Size* size,
                 typename L::Remaining* remaining) {
  for (;;) {
    typename L::Size body = 0;
    HRESULT hr = FindChunk<L>(file, L::ListId(), &body, remaining);
    KV_RETURN_IF_FAILED(hr);
    if (remaining && *remaining < L::kType) return KVERR_NOTFOUND;
    typename L::Id t{};
    if (!L::ReadType(file, &t)) return KVERR_FILEREAD;
    if (remaining) *remaining -= L::kType;
    if (body >= static_cast<uint64_t>(L::kType) && t == listType) {
      if (size) *size = static_cast<typename L::Size>(body - L::kType);
      return S_OK;
    }
    // The rest of the list; a list too small for its type steps back so the
    // file still stands right after its padded body.
    const int64_t rest = static_cast<int64_t>(PaddedBody<L>(body)) - L::kType;
    SeekBy(file, rest);
    if (remaining) *remaining = L::Store(static_cast<int64_t>(*remaining) - rest);
  }
}

// The same searches from the start of the file's body, bounded by the size
// the container header gives (read by L::EnterFile).
template <class L>
HRESULT FindChunkInFile(HANDLE file, const typename L::Id& id, typename L::Size* size,
                        typename L::Remaining* remaining) {
  typename L::Remaining r = 0;
  KV_RETURN_IF_FAILED(L::EnterFile(file, &r));
  HRESULT hr = FindChunk<L>(file, id, size, &r);
  if (remaining) *remaining = r;
  return hr;
}

template <class L>
HRESULT FindListInFile(HANDLE file, const typename L::Id& listType, typename L::Size* size) {
  typename L::Remaining r = 0;
  const HRESULT hr = L::EnterFile(file, &r);
  KV_RETURN_IF_FAILED(hr);
  return FindList<L>(file, listType, size, &r);
}

// Counts the chunks from the file pointer to the bound (or the end) and
// leaves the file pointer where it was.
template <class L>
HRESULT CountChunks(HANDLE file, DWORD* count, typename L::Remaining* remaining) {
  const uint64_t start = Tell(file);
  DWORD n = 0;
  HRESULT hr = S_OK;
  int64_t r = remaining ? *remaining : 0;
  while (!remaining || r >= L::kHeader) {
    typename L::Id id{};
    typename L::Size s = 0;
    hr = L::ReadHeader(file, &id, &s);
    if (hr != S_OK) break;
    const uint64_t padded = PaddedBody<L>(s);
    SeekBy(file, static_cast<int64_t>(padded));
    r -= L::kHeader + static_cast<int64_t>(padded);
    ++n;
  }
  if (remaining) *remaining = L::Store(r);
  if (count) *count = n;
  SeekTo(file, start);
  return hr;
}

// Moves over `index` chunks from the file pointer.
template <class L>
HRESULT SkipChunks(HANDLE file, DWORD index, typename L::Remaining* remaining) {
  int64_t r = remaining ? *remaining : 0;
  for (DWORD i = 0; i < index; ++i) {
    if (remaining && r < L::kHeader) {
      *remaining = L::Store(r);
      return KVERR_NOTFOUND;
    }
    typename L::Id id{};
    typename L::Size s = 0;
    const HRESULT hr = L::ReadHeader(file, &id, &s);
    KV_RETURN_IF_FAILED(hr);
    const uint64_t padded = PaddedBody<L>(s);
    SeekBy(file, static_cast<int64_t>(padded));
    r -= L::kHeader + static_cast<int64_t>(padded);
  }
  if (remaining) *remaining = L::Store(r);
  return S_OK;
}

// Cuts the `span` bytes of a chunk at headerAt out of a file of `length`
// bytes. A chunk that claims more bytes than the file holds is damaged:
// moving would cut off data its size does not account for. Missing padding
// after the last chunk is tolerated.
template <class L>
HRESULT CutChunk(HANDLE file, uint64_t headerAt, uint64_t span, uint64_t length) {
  if (headerAt + span > length + (L::kAlign - 1)) return KVERR_FILECORRUPT;
  return MoveTailDown(file, headerAt + span, headerAt);
}

// The container's own size field: L::kSizeBytes little-endian bytes at
// L::kSizeAt, read with GetSize and written with PutSize. Both leave the file
// pointer where it was.
template <class L>
HRESULT SetSizeField(HANDLE file, uint64_t stored) {
  const uint64_t back = Tell(file);
  BYTE b[8];
  L::PutSize(b, stored);
  HRESULT hr = S_OK;
  if (!SeekTo(file, L::kSizeAt) || !WriteAll(file, b, L::kSizeBytes)) hr = KVERR_FILEWRITE;
  SeekTo(file, back);
  return hr;
}

template <class L>
HRESULT AddToSizeField(HANDLE file, int64_t delta) {
  const uint64_t back = Tell(file);
  BYTE b[8];
  HRESULT hr = S_OK;
  if (!SeekTo(file, L::kSizeAt) || !ReadAll(file, b, L::kSizeBytes)) {
    hr = KVERR_FILEREAD;
  } else {
    L::PutSize(b, L::GetSize(b) + static_cast<uint64_t>(delta));
    if (!SeekTo(file, L::kSizeAt) || !WriteAll(file, b, L::kSizeBytes)) hr = KVERR_FILEWRITE;
  }
  SeekTo(file, back);
  return hr;
}

}  // namespace kvmedia
