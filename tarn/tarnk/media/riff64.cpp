#include "tarnk/media/riff64.h"

#include <cstring>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/globalptr.h"
#include "tarnk/media/chunkio.h"

using namespace kvmedia;

extern "C" {
const GUID KVGUID_RIFF64_RIFF = {0x66666972, 0x912E, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
const GUID KVGUID_RIFF64_LIST = {0x7473696C, 0x912F, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
const GUID KVGUID_RIFF64_DISP = {0x612CCA25, 0x92BB, 0x4C55, {0x84, 0x08, 0x7B, 0xDA, 0x2F, 0x15, 0xBD, 0x27}};
}

namespace {

// Bodies larger than this cannot be passed over with a signed 64-bit move.
constexpr uint64_t kMaxBody = 0x7FFFFFFFFFFFFF00ull;

uint64_t Pad8(uint64_t size) { return (size + 7) & ~7ull; }

// Reads a 24-byte header; *body is the stored size less the header. False on
// a failed or short read; *bad when the stored size cannot be a chunk's.
bool ReadHeader(HANDLE f, GUID* id, uint64_t* body, bool* bad) {
  BYTE h[24];
  *bad = false;
  if (!ReadAll(f, h, 24)) return false;
  std::memcpy(id, h, 16);
  const uint64_t stored = Le64(h + 16);
  if (stored < 24 || stored - 24 > kMaxBody) {
    *bad = true;
    *body = 0;
  } else {
    *body = stored - 24;
  }
  return true;
}

bool WriteHeader(HANDLE f, const GUID& id, uint64_t stored) {
  BYTE h[24];
  std::memcpy(h, &id, 16);
  PutLe64(h + 16, stored);
  return WriteAll(f, h, 24);
}

}  // namespace

extern "C" {

HRESULT riff64_SaveLocation(HANDLE file, ULONGLONG* position) {
  if (position) *position = Tell(file);
  return 0;
}

HRESULT riff64_RestoreLocation(HANDLE file, ULONGLONG position) {
  SeekTo(file, position);
  return 0;
}

HRESULT riff64_SeekDataStart(HANDLE file) {
  SeekTo(file, 40);
  return 0;
}

ULONGLONG riff64_SkipChunk(HANDLE file, ULONGLONG size) {
  if (size > kMaxBody) size = kMaxBody;
  const uint64_t padded = Pad8(size);
  SeekBy(file, static_cast<int64_t>(padded));
  return padded;
}

ULONGLONG riff64_AmountWritten(HANDLE file, ULONGLONG start) { return Tell(file) - start; }

HRESULT riff64_ReadChunkHeader(HANDLE file, GUID* id, ULONGLONG* size) {
  GUID g;
  uint64_t body = 0;
  bool bad = false;
  if (!ReadHeader(file, &g, &body, &bad)) return KVERR_FILEREAD;
  if (bad) return KVERR_FILECORRUPT;
  if (id) *id = g;
  if (size) *size = body;
  return 0;
}

HRESULT riff64_WriteChunkHeader(HANDLE file, GUID id, ULONGLONG size) {
  return WriteHeader(file, id, size + 24) ? 0 : KVERR_FILEWRITE;
}

HRESULT riff64_ReadListHeader(HANDLE file, GUID* listType, ULONGLONG* size) {
  GUID g;
  uint64_t body = 0;
  bool bad = false;
  if (!ReadHeader(file, &g, &body, &bad)) return KVERR_FILEREAD;
  if (g != KVGUID_RIFF64_LIST) return KVERR_NOLIST;
  if (bad || body < 16) return KVERR_FILECORRUPT;
  GUID t;
  if (!ReadAll(file, &t, 16)) return KVERR_FILEREAD;
  if (listType) *listType = t;
  if (size) *size = body - 16;
  return 0;
}

HRESULT riff64_WriteListHeader(HANDLE file, GUID listType, ULONGLONG size) {
  if (!WriteHeader(file, KVGUID_RIFF64_LIST, size + 24)) return KVERR_FILEWRITE;
  return WriteAll(file, &listType, 16) ? 0 : KVERR_FILEWRITE;
}

HRESULT riff64_ReadFileID(HANDLE file, ULONGLONG* size, GUID* form) {
  BYTE h[40];
  if (!ReadAll(file, h, 40)) return KVERR_NORIFF;
  GUID g;
  std::memcpy(&g, h, 16);
  if (g != KVGUID_RIFF64_RIFF) return KVERR_NORIFF;
  const uint64_t stored = Le64(h + 16);
  if (size) *size = stored >= 40 ? stored - 40 : 0;
  if (form) std::memcpy(form, h + 24, 16);
  return 0;
}

HRESULT riff64_WriteFileID(HANDLE file, GUID form, ULONGLONG size) {
  if (!WriteHeader(file, KVGUID_RIFF64_RIFF, size + 24)) return KVERR_FILEWRITE;
  return WriteAll(file, &form, 16) ? 0 : KVERR_FILEWRITE;
}

HRESULT riff64_ValidateChunkHeader(GUID /*id*/, ULONGLONG size) {
  if ((size & 7) != 0 || (size & (1ull << 35)) != 0) return KVERR_NEEDSUPDATE;
  if (size == 0) return KVERR_ZEROCHUNK;
  return 0;
}

HRESULT riff64_ReadData(HANDLE file, void* buffer, DWORD size) {
  if (size && !buffer) return E_INVALIDARG;
  if (!ReadAll(file, buffer, size)) return KVERR_FILEREAD;
  if (size & 7) SeekBy(file, 8 - (size & 7));
  return 0;
}

HRESULT riff64_ReadDataBounded(HANDLE file, void* buffer, DWORD bufferSize, ULONGLONG chunkSize) {
  if (chunkSize > kMaxBody) return KVERR_FILECORRUPT;
  const DWORD n = bufferSize < chunkSize ? bufferSize : static_cast<DWORD>(chunkSize);
  if (n && !buffer) return E_INVALIDARG;
  if (!ReadAll(file, buffer, n)) return KVERR_FILEREAD;
  SeekBy(file, static_cast<int64_t>(Pad8(chunkSize) - n));
  return 0;
}

HRESULT riff64_ReadDataAlloc(HANDLE file, tKVRIFFDATA* block) {
  if (!block) return E_INVALIDARG;
  block->data = nullptr;
  if (block->size == 0) return 0;
  if (block->size > BytesLeft(file)) return KVERR_FILEREAD;
  void* p = KvGlobalAllocPtr(block->size);
  if (!p) return E_OUTOFMEMORY;
  const HRESULT hr = riff64_ReadData(file, p, block->size);
  if (hr != 0) {
    KvGlobalFreePtr(p);
    return hr;
  }
  block->data = p;
  return 0;
}

HRESULT riff64_WriteData(HANDLE file, const void* data, DWORD size, DWORD* written) {
  if (size && !data) return E_INVALIDARG;
  if (!WriteAll(file, data, size)) return KVERR_FILEWRITE;
  const DWORD pad = (8 - (size & 7)) & 7;
  if (!WriteZeros(file, pad)) return KVERR_FILEWRITE;
  if (written) *written = size + pad;
  return 0;
}

HRESULT riff64_WriteToFile(HANDLE file, const void* data, DWORD size) {
  if (size && !data) return E_INVALIDARG;
  return WriteAll(file, data, size) ? 0 : KVERR_FILEWRITE;
}

HRESULT riff64_Pad(HANDLE file, ULONGLONG start) {
  const uint64_t done = Tell(file) - start;
  return WriteZeros(file, (8 - (done & 7)) & 7) ? 0 : KVERR_FILEWRITE;
}

HRESULT riff64_WriteChunk(HANDLE file, GUID id, const void* data, DWORD size, ULONGLONG* written) {
  if (!WriteHeader(file, id, static_cast<uint64_t>(size) + 24)) return KVERR_FILEWRITE;
  DWORD body = 0;
  const HRESULT hr = riff64_WriteData(file, data, size, &body);
  if (hr != 0) return hr;
  if (written) *written = static_cast<uint64_t>(body) + 24;
  return 0;
}

HRESULT riff64_PrepareChunk(HANDLE file, GUID id, ULONGLONG* start) {
  if (start) *start = Tell(file);
  return WriteHeader(file, id, 24) ? 0 : KVERR_FILEWRITE;
}

HRESULT riff64_PrepareList(HANDLE file, GUID listType, ULONGLONG* start) {
  if (start) *start = Tell(file);
  if (!WriteHeader(file, KVGUID_RIFF64_LIST, 24) || !WriteAll(file, &listType, 16)) return KVERR_FILEWRITE;
  return 0;
}

HRESULT riff64_CompleteChunk(HANDLE file, ULONGLONG start) {
  HRESULT hr = riff64_Pad(file, start);
  const uint64_t end = Tell(file);
  BYTE b[8];
  PutLe64(b, end - start);
  if (!SeekTo(file, start + 16) || !WriteAll(file, b, 8)) hr = hr ? hr : KVERR_FILEWRITE;
  SeekTo(file, end);
  return hr;
}

HRESULT riff64_WriteChunkToFile(HANDLE file, GUID id, const void* data, DWORD size) {
  ULONGLONG start = 0;
  HRESULT hr = riff64_PrepareChunk(file, id, &start);
  if (hr == 0) hr = riff64_WriteToFile(file, data, size);
  if (hr == 0) hr = riff64_CompleteChunk(file, start);
  return hr;
}

HRESULT riff64_SetRIFFSize(HANDLE file, ULONGLONG size) {
  const uint64_t back = Tell(file);
  BYTE b[8];
  PutLe64(b, size + 24);
  HRESULT hr = 0;
  if (!SeekTo(file, 16) || !WriteAll(file, b, 8)) hr = KVERR_FILEWRITE;
  SeekTo(file, back);
  return hr;
}

HRESULT riff64_UpdateRIFFSize(HANDLE file, LONGLONG delta) {
  const uint64_t back = Tell(file);
  BYTE b[8];
  HRESULT hr = 0;
  if (!SeekTo(file, 16) || !ReadAll(file, b, 8)) {
    hr = KVERR_FILEREAD;
  } else {
    PutLe64(b, Le64(b) + static_cast<uint64_t>(delta));
    if (!SeekTo(file, 16) || !WriteAll(file, b, 8)) hr = KVERR_FILEWRITE;
  }
  SeekTo(file, back);
  return hr;
}

HRESULT riff64_FindChunkHeader(HANDLE file, GUID id, ULONGLONG* size, LONGLONG* remaining) {
  int64_t r = remaining ? *remaining : 0;
  for (;;) {
    if (remaining && r < 24) {
      *remaining = r;
      return KVERR_NOTFOUND;
    }
    GUID g;
    uint64_t body = 0;
    bool bad = false;
    if (!ReadHeader(file, &g, &body, &bad)) return KVERR_FILEREAD;
    if (bad) return KVERR_FILECORRUPT;  // a size below its own header never ends a search
    r -= 24;
    if (g == id) {
      if (size) *size = body;
      if (remaining) *remaining = r;
      return 0;
    }
    const uint64_t padded = Pad8(body);
    r -= static_cast<int64_t>(padded);  // r >= 0 here and padded < 2^63: no overflow
    SeekBy(file, static_cast<int64_t>(padded));
  }
}

HRESULT riff64_FindChunkHeaderInRIFF(HANDLE file, GUID id, ULONGLONG* size, LONGLONG* remaining) {
  SeekTo(file, 0);
  ULONGLONG body = 0;
  HRESULT hr = riff64_ReadFileID(file, &body, nullptr);
  if (hr != 0) return hr;
  LONGLONG r = body > kMaxBody ? static_cast<LONGLONG>(kMaxBody) : static_cast<LONGLONG>(body);
  hr = riff64_FindChunkHeader(file, id, size, &r);
  if (remaining) *remaining = r;
  return hr;
}

HRESULT riff64_FindListChunk(HANDLE file, GUID listType, ULONGLONG* size, LONGLONG* remaining) {
  for (;;) {
    ULONGLONG body = 0;
    HRESULT hr = riff64_FindChunkHeader(file, KVGUID_RIFF64_LIST, &body, remaining);
    if (hr != 0) return hr;
    if (remaining && *remaining < 16) return KVERR_NOTFOUND;
    GUID t;
    if (!ReadAll(file, &t, 16)) return KVERR_FILEREAD;
    if (remaining) *remaining -= 16;
    if (body >= 16 && t == listType) {
      if (size) *size = body - 16;
      return 0;
    }
    const int64_t rest = static_cast<int64_t>(Pad8(body)) - 16;
    SeekBy(file, rest);
    if (remaining) *remaining -= rest;
  }
}

HRESULT riff64_FindListChunkFromStart(HANDLE file, GUID listType, ULONGLONG* size) {
  SeekTo(file, 0);
  ULONGLONG body = 0;
  HRESULT hr = riff64_ReadFileID(file, &body, nullptr);
  if (hr != 0) return hr;
  LONGLONG r = body > kMaxBody ? static_cast<LONGLONG>(kMaxBody) : static_cast<LONGLONG>(body);
  return riff64_FindListChunk(file, listType, size, &r);
}

HRESULT riff64_GetNumListEntries(HANDLE file, DWORD* count, LONGLONG* remaining) {
  const uint64_t start = Tell(file);
  DWORD n = 0;
  HRESULT hr = 0;
  int64_t r = remaining ? *remaining : 0;
  while (!remaining || r >= 24) {
    GUID g;
    uint64_t body = 0;
    bool bad = false;
    if (!ReadHeader(file, &g, &body, &bad)) {
      hr = KVERR_FILEREAD;
      break;
    }
    if (bad) {
      hr = KVERR_FILECORRUPT;
      break;
    }
    SeekBy(file, static_cast<int64_t>(Pad8(body)));
    r -= 24 + static_cast<int64_t>(Pad8(body));
    ++n;
  }
  if (remaining) *remaining = r;
  if (count) *count = n;
  SeekTo(file, start);
  return hr;
}

HRESULT riff64_SeekListEntry(HANDLE file, DWORD index, LONGLONG* remaining) {
  int64_t r = remaining ? *remaining : 0;
  for (DWORD i = 0; i < index; ++i) {
    if (remaining && r < 24) {
      *remaining = r;
      return KVERR_NOTFOUND;
    }
    GUID g;
    uint64_t body = 0;
    bool bad = false;
    if (!ReadHeader(file, &g, &body, &bad)) return KVERR_FILEREAD;
    if (bad) return KVERR_FILECORRUPT;
    SeekBy(file, static_cast<int64_t>(Pad8(body)));
    r -= 24 + static_cast<int64_t>(Pad8(body));
  }
  if (remaining) *remaining = r;
  return 0;
}

HRESULT riff64_DeleteChunk(HANDLE file, GUID id, ULONGLONG* deleted) {
  if (deleted) *deleted = 0;
  const uint64_t length = LengthOf(file);
  SeekTo(file, 0);
  ULONGLONG size = 0;
  LONGLONG r = 0;
  HRESULT hr = riff64_FindChunkHeaderInRIFF(file, id, &size, &r);
  if (hr != 0) return hr;
  const uint64_t headerAt = Tell(file) - 24;
  const uint64_t span = Pad8(size) + 24;
  // Tolerate missing pad bytes at the very end; refuse a chunk that claims
  // more than the file holds.
  if (headerAt + span > length + 7) return KVERR_FILECORRUPT;
  hr = MoveTailDown(file, headerAt + span, headerAt);
  if (hr != 0) return hr;
  hr = riff64_UpdateRIFFSize(file, -static_cast<LONGLONG>(span));
  if (hr != 0) return hr;
  if (deleted) *deleted = span;
  return 0;
}

}  // extern "C"
