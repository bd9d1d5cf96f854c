#include "tarnk/media/riff.h"

#include <vector>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/globalptr.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/media/chunkio.h"

using namespace kvmedia;

namespace {

constexpr DWORD kRIFF = Fcc("RIFF");
constexpr DWORD kLIST = Fcc("LIST");

uint64_t Padded(DWORD size) { return static_cast<uint64_t>(size) + (size & 1); }

// Reads an 8-byte header; false on a failed or short read.
bool ReadHeader(HANDLE f, DWORD* id, DWORD* size) {
  BYTE h[8];
  if (!ReadAll(f, h, 8)) return false;
  *id = Le32(h);
  *size = Le32(h + 4);
  return true;
}

bool Write32(HANDLE f, DWORD v) {
  BYTE b[4];
  PutLe32(b, v);
  return WriteAll(f, b, 4);
}

}  // namespace

extern "C" {

HRESULT riff_SaveLocation(HANDLE file, DWORD* position) {
  if (position) *position = static_cast<DWORD>(Tell(file));
  return 0;
}

HRESULT riff_RestoreLocation(HANDLE file, DWORD position) {
  SeekTo(file, position);
  return 0;
}

HRESULT riff_SeekDataStart(HANDLE file) {
  SeekTo(file, 12);
  return 0;
}

DWORD riff_SkipChunk(HANDLE file, DWORD size) {
  // Moved as an unsigned 64-bit distance so that a size of 2 GB or more never
  // turns into a move backwards.
  const uint64_t padded = Padded(size);
  SeekBy(file, static_cast<int64_t>(padded));
  return static_cast<DWORD>(padded);
}

HRESULT riff_ReadChunkHeader(HANDLE file, DWORD* id, DWORD* size) {
  DWORD i = 0, s = 0;
  if (!ReadHeader(file, &i, &s)) return KVERR_FILEREAD;
  if (id) *id = i;
  if (size) *size = s;
  return 0;
}

HRESULT riff_WriteChunkHeader(HANDLE file, DWORD id, DWORD size) {
  BYTE h[8];
  PutLe32(h, id);
  PutLe32(h + 4, size);
  return WriteAll(file, h, 8) ? 0 : KVERR_FILEWRITE;
}

HRESULT riff_ReadListHeader(HANDLE file, DWORD* listType, DWORD* size) {
  DWORD id = 0, s = 0;
  if (!ReadHeader(file, &id, &s)) return KVERR_FILEREAD;
  if (id != kLIST) return KVERR_NOLIST;
  if (s < 4) return KVERR_FILECORRUPT;  // too small to hold its list type
  BYTE t[4];
  if (!ReadAll(file, t, 4)) return KVERR_FILEREAD;
  if (size) *size = s - 4;
  if (listType) *listType = Le32(t);
  return 0;
}

HRESULT riff_WriteListHeader(HANDLE file, DWORD listType, DWORD size) {
  BYTE h[12];
  PutLe32(h, kLIST);
  PutLe32(h + 4, size);
  PutLe32(h + 8, listType);
  return WriteAll(file, h, 12) ? 0 : KVERR_FILEWRITE;
}

HRESULT riff_ReadFileID(HANDLE file, DWORD* size, DWORD* formType) {
  DWORD id = 0, s = 0;
  if (!ReadHeader(file, &id, &s) || id != kRIFF) return KVERR_NORIFF;
  BYTE t[4];
  if (!ReadAll(file, t, 4)) return KVERR_FILEREAD;
  if (size) *size = s >= 4 ? s - 4 : 0;
  if (formType) *formType = Le32(t);
  return 0;
}

HRESULT riff_WriteFileID(HANDLE file, DWORD formType, DWORD size) {
  BYTE h[12];
  PutLe32(h, kRIFF);
  PutLe32(h + 4, size);
  PutLe32(h + 8, formType);
  return WriteAll(file, h, 12) ? 0 : KVERR_FILEWRITE;
}

HRESULT riff_ValidateChunkHeader(DWORD /*id*/, DWORD size) {
  if (size & 0x80000000u) return KVERR_NEEDSUPDATE;
  if (size == 0) return KVERR_ZEROCHUNK;
  return 0;
}

HRESULT riff_ReadData(HANDLE file, void* buffer, DWORD size) {
  if (size && !buffer) return E_INVALIDARG;
  if (!ReadAll(file, buffer, size)) return KVERR_FILEREAD;
  if (size & 1) SeekBy(file, 1);
  return 0;
}

HRESULT riff_ReadDataBounded(HANDLE file, void* buffer, DWORD bufferSize, DWORD chunkSize) {
  const DWORD n = bufferSize < chunkSize ? bufferSize : chunkSize;
  if (n && !buffer) return E_INVALIDARG;
  if (!ReadAll(file, buffer, n)) return KVERR_FILEREAD;
  SeekBy(file, static_cast<int64_t>(Padded(chunkSize) - n));
  return 0;
}

HRESULT riff_ReadDataAlloc(HANDLE file, tKVRIFFDATA* block) {
  if (!block) return E_INVALIDARG;
  block->data = nullptr;
  if (block->size == 0) return 0;
  // A size beyond the end of the file cannot be read: refuse it before
  // asking for the memory.
  if (block->size > BytesLeft(file)) return KVERR_FILEREAD;
  void* p = KvGlobalAllocPtr(block->size);
  if (!p) return E_OUTOFMEMORY;
  const HRESULT hr = riff_ReadData(file, p, block->size);
  if (hr != 0) {
    KvGlobalFreePtr(p);
    return hr;
  }
  block->data = p;
  return 0;
}

HRESULT riff_WriteChunk(HANDLE file, DWORD id, const void* data, DWORD size, DWORD* written) {
  if (size && !data) return E_INVALIDARG;
  HRESULT hr = riff_WriteChunkHeader(file, id, size);
  if (hr != 0) return hr;
  if (!WriteAll(file, data, size)) return KVERR_FILEWRITE;
  if ((size & 1) && !WriteZeros(file, 1)) return KVERR_FILEWRITE;
  if (written) *written = static_cast<DWORD>(Padded(size) + 8);
  return 0;
}

HRESULT riff_WriteANSIString(HANDLE file, LPCWSTR text, DWORD* written) {
  const int chars = text ? KvStrLen(text) : 0;
  std::vector<char> buf(static_cast<size_t>(chars) + 1, 0);
  if (chars > 0) KvWideToAnsiN(buf.data(), text, chars + 1);
  buf.back() = 0;
  const DWORD n = static_cast<DWORD>(buf.size());
  if (!WriteAll(file, buf.data(), n)) return KVERR_FILEWRITE;
  if ((n & 1) && !WriteZeros(file, 1)) return KVERR_FILEWRITE;
  if (written) *written = static_cast<DWORD>(Padded(n));
  return 0;
}

HRESULT riff_ReadANSIString(HANDLE file, LPWSTR buffer, DWORD bufferChars, DWORD* size) {
  if (!size) return E_INVALIDARG;
  const DWORD body = *size;
  const uint64_t start = Tell(file);
  if (buffer && bufferChars) buffer[0] = 0;
  const DWORD n = body < bufferChars ? body : bufferChars;
  if (buffer && n > 0) {
    std::vector<char> bytes(n, 0);
    if (!ReadAll(file, bytes.data(), n)) return KVERR_FILEREAD;
    bytes[n - 1] = 0;
    KvMultiByteToWideN(buffer, bytes.data(), static_cast<int>(bufferChars));
  }
  SeekTo(file, start + Padded(body));
  *size = static_cast<DWORD>(Padded(body));
  return 0;
}

HRESULT riff_SetRIFFSize(HANDLE file, DWORD size) {
  const uint64_t back = Tell(file);
  HRESULT hr = 0;
  if (!SeekTo(file, 4) || !Write32(file, size)) hr = KVERR_FILEWRITE;
  SeekTo(file, back);
  return hr;
}

HRESULT riff_UpdateRIFFSize(HANDLE file, LONG delta) {
  const uint64_t back = Tell(file);
  BYTE b[4];
  HRESULT hr = 0;
  if (!SeekTo(file, 4) || !ReadAll(file, b, 4)) {
    hr = KVERR_FILEREAD;
  } else {
    const DWORD v = Le32(b) + static_cast<DWORD>(delta);
    if (!SeekTo(file, 4) || !Write32(file, v)) hr = KVERR_FILEWRITE;
  }
  SeekTo(file, back);
  return hr;
}

HRESULT riff_GetFileSize(HANDLE file, DWORD* size) {
  SeekTo(file, 0);
  DWORD body = 0;
  const HRESULT hr = riff_ReadFileID(file, &body, nullptr);
  if (hr != 0) return hr;
  if (size) *size = body + 12;
  return 0;
}

HRESULT riff_FindChunkHeader(HANDLE file, DWORD id, DWORD* size, LONG* remaining) {
  int64_t r = remaining ? *remaining : 0;
  for (;;) {
    if (remaining && r < 8) {
      *remaining = ClampLong(r);
      return KVERR_NOTFOUND;
    }
    DWORD cid = 0, csize = 0;
    if (!ReadHeader(file, &cid, &csize)) return KVERR_FILEREAD;
    r -= 8;
    if (cid == id) {
      if (size) *size = csize;
      if (remaining) *remaining = ClampLong(r);
      return 0;
    }
    r -= static_cast<int64_t>(Padded(csize));
    SeekBy(file, static_cast<int64_t>(Padded(csize)));
  }
}

HRESULT riff_FindChunkHeaderInRIFF(HANDLE file, DWORD id, DWORD* size, LONG* remaining) {
  SeekTo(file, 0);
  DWORD body = 0;
  HRESULT hr = riff_ReadFileID(file, &body, nullptr);
  if (hr != 0) return hr;
  LONG r = ClampLong(body);
  hr = riff_FindChunkHeader(file, id, size, &r);
  if (remaining) *remaining = r;
  return hr;
}

HRESULT riff_FindListChunk(HANDLE file, DWORD listType, DWORD* size, LONG* remaining) {
  for (;;) {
    DWORD lsize = 0;
    HRESULT hr = riff_FindChunkHeader(file, kLIST, &lsize, remaining);
    if (hr != 0) return hr;
    if (remaining && *remaining < 4) return KVERR_NOTFOUND;
    BYTE t[4];
    if (!ReadAll(file, t, 4)) return KVERR_FILEREAD;
    if (remaining) *remaining -= 4;
    if (lsize >= 4 && Le32(t) == listType) {
      if (size) *size = lsize - 4;
      return 0;
    }
    // The rest of the list; a list too small for its type steps back so the
    // file still stands right after its padded body.
    const int64_t rest = static_cast<int64_t>(Padded(lsize)) - 4;
    SeekBy(file, rest);
    if (remaining) *remaining = ClampLong(static_cast<int64_t>(*remaining) - rest);
  }
}

HRESULT riff_FindListChunkFromStart(HANDLE file, DWORD listType, DWORD* size) {
  SeekTo(file, 0);
  DWORD body = 0;
  HRESULT hr = riff_ReadFileID(file, &body, nullptr);
  if (hr != 0) return hr;
  LONG r = ClampLong(body);
  return riff_FindListChunk(file, listType, size, &r);
}

HRESULT riff_GetNumListEntries(HANDLE file, DWORD* count, LONG* remaining) {
  const uint64_t start = Tell(file);
  DWORD n = 0;
  HRESULT hr = 0;
  int64_t r = remaining ? *remaining : 0;
  while (!remaining || r >= 8) {
    DWORD id = 0, s = 0;
    if (!ReadHeader(file, &id, &s)) {
      hr = KVERR_FILEREAD;
      break;
    }
    r -= 8;
    SeekBy(file, static_cast<int64_t>(Padded(s)));
    r -= static_cast<int64_t>(Padded(s));
    ++n;
  }
  if (remaining) *remaining = ClampLong(r);
  if (count) *count = n;
  SeekTo(file, start);
  return hr;
}

HRESULT riff_SeekListEntry(HANDLE file, DWORD index, LONG* remaining) {
  int64_t r = remaining ? *remaining : 0;
  for (DWORD i = 0; i < index; ++i) {
    if (remaining && r < 8) {
      *remaining = ClampLong(r);
      return KVERR_NOTFOUND;
    }
    DWORD id = 0, s = 0;
    if (!ReadHeader(file, &id, &s)) return KVERR_FILEREAD;
    SeekBy(file, static_cast<int64_t>(Padded(s)));
    r -= 8 + static_cast<int64_t>(Padded(s));
  }
  if (remaining) *remaining = ClampLong(r);
  return 0;
}

HRESULT riff_DeleteChunk(HANDLE file, DWORD id, DWORD* deleted, BOOL isList) {
  if (deleted) *deleted = 0;
  SeekTo(file, 0);
  DWORD body = 0;
  if (riff_ReadFileID(file, &body, nullptr) != 0) return KVERR_NORIFF;
  LONG r = ClampLong(body);
  DWORD size = 0;
  uint64_t headerAt = 0, span = 0;
  if (isList) {
    const HRESULT hr = riff_FindListChunk(file, id, &size, &r);
    if (hr != 0) return hr;
    headerAt = Tell(file) - 12;
    span = Padded(size + 4) + 8;
  } else {
    const HRESULT hr = riff_FindChunkHeader(file, id, &size, &r);
    if (hr != 0) return hr;
    headerAt = Tell(file) - 8;
    span = Padded(size) + 8;
  }
  // A chunk that claims more bytes than the file holds is damaged: moving
  // would cut off data the size field does not account for.
  if (headerAt + span > LengthOf(file) + 1) return KVERR_FILECORRUPT;  // a missing last pad byte is tolerated
  HRESULT hr = MoveTailDown(file, headerAt + span, headerAt);
  if (hr != 0) return hr;
  hr = riff_UpdateRIFFSize(file, -static_cast<LONG>(span));
  if (hr != 0) return hr;
  if (deleted) *deleted = static_cast<DWORD>(span);
  return 0;
}

}  // extern "C"
