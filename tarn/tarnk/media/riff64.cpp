/*
 * Does for RIFF files with GUID ids and 64-bit sizes what the 32-bit functions do for classic
 * ones. A header is 24 bytes and its stored size counts the header itself, so the code converts
 * between stored sizes and the body sizes callers see. Riff64Layout carries these rules into the
 * shared chunk templates. A chunk can be written in one call, or opened with a placeholder size,
 * filled piece by piece and then completed; the start offset the caller keeps links those steps,
 * as no state is held besides the file pointer.
 */
#include "tarnk/media/riff64.h"

#include <cstring>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/chunkio.h"
#include "tarnk/media/chunkwalk.h"

using namespace kvmedia;

extern "C" {
const GUID KVGUID_RIFF64_RIFF = {0x66666972, 0x912E, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
const GUID KVGUID_RIFF64_LIST = {0x7473696C, 0x912F, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
const GUID KVGUID_RIFF64_DISP = {0x612CCA25, 0x92BB, 0x4C55, {0x84, 0x08, 0x7B, 0xDA, 0x2F, 0x15, 0xBD, 0x27}};
}

namespace {

// Bodies larger than this cannot be passed over with a signed 64-bit move.
constexpr uint64_t kMaxBody = 0x7FFFFFFFFFFFFF00ull;

// A header's id and body length (the stored size less the header); false
// (the body 0) when its size is below the header's own or too large to pass
// over.
bool ParseHeader(const BYTE h[24], GUID* id, uint64_t* body) {
  std::memcpy(id, h, 16);
  const uint64_t stored = Le64(h + 16);
  // The lower bound is tested before the subtraction can wrap: a stored 24 is a valid empty chunk,
  // a stored 23 is refused.
  const bool good = stored >= 24 && stored - 24 <= kMaxBody;
  *body = good ? stored - 24 : 0;
  return good;
}

// Reads a 24-byte header. False on a failed or short read; *bad when the
// stored size cannot be a chunk's.
bool ReadRawHeader(HANDLE f, GUID* id, uint64_t* body, bool* bad) {
  BYTE h[24];
  if (!ReadAll(f, h, 24)) return false;
  *bad = !ParseHeader(h, id, body);
  return true;
}

// Compile-time rules for the shared templates: 24-byte headers, bodies padded to 8, a 16-byte type
// after a list header, and an 8-byte size field at offset 16.
struct Riff64Layout {
  using Id = GUID;
  using Size = ULONGLONG;
  using Remaining = LONGLONG;
  static constexpr int64_t kHeader = 24;
  static constexpr uint64_t kAlign = 8;
  static constexpr int64_t kType = 16;
  static constexpr uint64_t kSizeAt = 16;
  static constexpr DWORD kSizeBytes = 8;

  static const GUID& ListId() { return KVGUID_RIFF64_LIST; }
  // A size below its own header never ends a search: KVERR_FILECORRUPT.
  static HRESULT ReadHeader(HANDLE f, GUID* id, ULONGLONG* body) {
    uint64_t b = 0;
    bool bad = false;
    if (!ReadRawHeader(f, id, &b, &bad)) return KVERR_FILEREAD;
    if (bad) return KVERR_FILECORRUPT;
    *body = b;
    return S_OK;
  }
  // Read straight into memory, so the file holds the GUID in the host's own byte layout.
  static bool ReadType(HANDLE f, GUID* type) { return ReadAll(f, type, 16); }
  static HRESULT EnterFile(HANDLE file, LONGLONG* r) {
    SeekTo(file, 0);
    ULONGLONG body = 0;
    const HRESULT hr = riff64_ReadFileID(file, &body, nullptr);
    // The count is signed, so a huge body is limited to kMaxBody instead of turning negative.
    if (hr == S_OK) *r = body > kMaxBody ? static_cast<LONGLONG>(kMaxBody) : static_cast<LONGLONG>(body);
    return hr;
  }
  static LONGLONG Store(int64_t r) { return r; }
  static uint64_t GetSize(const BYTE* b) { return Le64(b); }
  static void PutSize(BYTE* b, uint64_t v) { PutLe64(b, v); }
};

uint64_t Pad8(uint64_t size) { return PaddedBody<Riff64Layout>(size); }

// Writes the size as given; callers must already have added the 24 header bytes.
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
  return S_OK;
}

HRESULT riff64_RestoreLocation(HANDLE file, ULONGLONG position) {
  SeekTo(file, position);
  return S_OK;
}

HRESULT riff64_SeekDataStart(HANDLE file) {
  // 40 bytes are the 24-byte header and the 16-byte form GUID.
  SeekTo(file, 40);
  return S_OK;
}

ULONGLONG riff64_SkipChunk(HANDLE file, ULONGLONG size) {
  // Limited so that the move still fits a signed 64-bit offset.
  return SkipBody<Riff64Layout>(file, size > kMaxBody ? kMaxBody : size);
}

// Counts raw bytes since start, without rounding. The file must not stand before start, or the
// unsigned difference wraps.
ULONGLONG riff64_AmountWritten(HANDLE file, ULONGLONG start) { return Tell(file) - start; }

// Works on a header already in memory. Both out parameters are optional and stay unchanged on
// failure.
HRESULT riff64_ParseChunkHeader(const BYTE header[24], GUID* id, ULONGLONG* size) {
  GUID g;
  uint64_t body = 0;
  if (!ParseHeader(header, &g, &body)) return KVERR_FILECORRUPT;
  if (id) *id = g;
  if (size) *size = body;
  return S_OK;
}

HRESULT riff64_ReadChunkHeader(HANDLE file, GUID* id, ULONGLONG* size) {
  GUID g;
  ULONGLONG body = 0;
  const HRESULT hr = Riff64Layout::ReadHeader(file, &g, &body);
  KV_RETURN_IF_FAILED(hr);
  if (id) *id = g;
  if (size) *size = body;
  return S_OK;
}

HRESULT riff64_WriteChunkHeader(HANDLE file, GUID id, ULONGLONG size) {
  // A body of 100 bytes is stored as 124.
  return WriteHeader(file, id, size + 24) ? S_OK : KVERR_FILEWRITE;
}

HRESULT riff64_ReadListHeader(HANDLE file, GUID* listType, ULONGLONG* size) {
  GUID g;
  uint64_t body = 0;
  bool bad = false;
  if (!ReadRawHeader(file, &g, &body, &bad)) return KVERR_FILEREAD;
  // The id is checked before the size, so a chunk that is no list gives KVERR_NOLIST even when its
  // size is unusable.
  if (g != KVGUID_RIFF64_LIST) return KVERR_NOLIST;
  if (bad || body < 16) return KVERR_FILECORRUPT;
  GUID t;
  if (!ReadAll(file, &t, 16)) return KVERR_FILEREAD;
  if (listType) *listType = t;
  if (size) *size = body - 16;
  return S_OK;
}

// The size must include the 16 bytes of the list type, although riff64_ReadListHeader reports it
// without them.
HRESULT riff64_WriteListHeader(HANDLE file, GUID listType, ULONGLONG size) {
  if (!WriteHeader(file, KVGUID_RIFF64_LIST, size + 24)) return KVERR_FILEWRITE;
  return WriteAll(file, &listType, 16) ? S_OK : KVERR_FILEWRITE;
}

HRESULT riff64_ReadFileID(HANDLE file, ULONGLONG* size, GUID* form) {
  BYTE h[40];
  // Header and form are read together, so a file shorter than 40 bytes is reported as
  // KVERR_NORIFF.
  if (!ReadAll(file, h, 40)) return KVERR_NORIFF;
  GUID g;
  std::memcpy(&g, h, 16);
  if (g != KVGUID_RIFF64_RIFF) return KVERR_NORIFF;
  const uint64_t stored = Le64(h + 16);
  // A stored 140 means 100 bytes of chunks; a value below 40 gives 0 instead of wrapping.
  if (size) *size = stored >= 40 ? stored - 40 : 0;
  if (form) std::memcpy(form, h + 24, 16);
  return S_OK;
}

// The size counts the form GUID: for 100 bytes of chunks pass 116, which is stored as 140 and read
// back as 100.
HRESULT riff64_WriteFileID(HANDLE file, GUID form, ULONGLONG size) {
  if (!WriteHeader(file, KVGUID_RIFF64_RIFF, size + 24)) return KVERR_FILEWRITE;
  return WriteAll(file, &form, 16) ? S_OK : KVERR_FILEWRITE;
}

HRESULT riff64_ValidateChunkHeader(GUID /*id*/, ULONGLONG size) {
  // A size that is not a multiple of 8, or has bit 35 set, gives KVERR_NEEDSUPDATE. Zero passes
  // this test and is caught by the next one.
  if ((size & 7) != 0 || (size & (1ull << 35)) != 0) return KVERR_NEEDSUPDATE;
  if (size == 0) return KVERR_ZEROCHUNK;
  return S_OK;
}

HRESULT riff64_ReadData(HANDLE file, void* buffer, DWORD size) { return ReadBody<Riff64Layout>(file, buffer, size); }

HRESULT riff64_ReadDataBounded(HANDLE file, void* buffer, DWORD bufferSize, ULONGLONG chunkSize) {
  // Sizes that cannot be passed over are refused before the template works with them.
  if (chunkSize > kMaxBody) return KVERR_FILECORRUPT;
  return ReadBodyBounded<Riff64Layout>(file, buffer, bufferSize, chunkSize);
}

HRESULT riff64_ReadDataAlloc(HANDLE file, tKVRIFFDATA* block) { return ReadBodyAlloc<Riff64Layout>(file, block); }

HRESULT riff64_WriteData(HANDLE file, const void* data, DWORD size, DWORD* written) {
  if (size && !data) return E_INVALIDARG;
  if (!WriteAll(file, data, size)) return KVERR_FILEWRITE;
  // For 13 bytes, 13 & 7 is 5 and the pad is 3. The outer mask turns the 8 that a multiple of 8
  // would give into 0.
  const DWORD pad = (8 - (size & 7)) & 7;
  if (!WriteZeros(file, pad)) return KVERR_FILEWRITE;
  if (written) *written = size + pad;
  return S_OK;
}

// Adds no padding, so a body can be written in several pieces between riff64_PrepareChunk and
// riff64_CompleteChunk.
HRESULT riff64_WriteToFile(HANDLE file, const void* data, DWORD size) {
  if (size && !data) return E_INVALIDARG;
  return WriteAll(file, data, size) ? S_OK : KVERR_FILEWRITE;
}

HRESULT riff64_Pad(HANDLE file, ULONGLONG start) {
  // Alignment is measured from the chunk's start, not from the start of the file: 29 bytes written
  // call for 3 zeros.
  const uint64_t done = Tell(file) - start;
  return WriteZeros(file, (8 - (done & 7)) & 7) ? S_OK : KVERR_FILEWRITE;
}

// The stored size leaves the padding out while *written includes it: 13 bytes of data are stored
// as 37 and advance the file by 40.
HRESULT riff64_WriteChunk(HANDLE file, GUID id, const void* data, DWORD size, ULONGLONG* written) {
  if (!WriteHeader(file, id, static_cast<uint64_t>(size) + 24)) return KVERR_FILEWRITE;
  DWORD body = 0;
  const HRESULT hr = riff64_WriteData(file, data, size, &body);
  KV_RETURN_IF_FAILED(hr);
  if (written) *written = static_cast<uint64_t>(body) + 24;
  return S_OK;
}

// Writes a header with the placeholder size 24, an empty chunk. The start is noted before the
// header goes out, because riff64_CompleteChunk counts from there.
HRESULT riff64_PrepareChunk(HANDLE file, GUID id, ULONGLONG* start) {
  if (start) *start = Tell(file);
  return WriteHeader(file, id, 24) ? S_OK : KVERR_FILEWRITE;
}

// The type is written after the placeholder header, so it becomes part of the size once
// riff64_CompleteChunk runs with the same start.
HRESULT riff64_PrepareList(HANDLE file, GUID listType, ULONGLONG* start) {
  if (start) *start = Tell(file);
  if (!WriteHeader(file, KVGUID_RIFF64_LIST, 24) || !WriteAll(file, &listType, 16)) return KVERR_FILEWRITE;
  return S_OK;
}

// Pads first and measures afterwards, so the stored size includes the padding: 13 bytes of data
// are stored as 40, where riff64_WriteChunk stores 37.
HRESULT riff64_CompleteChunk(HANDLE file, ULONGLONG start) {
  HRESULT hr = riff64_Pad(file, start);
  const uint64_t end = Tell(file);
  BYTE b[8];
  PutLe64(b, end - start);
  // The size field lies 16 bytes into the header, behind the GUID. An earlier padding failure is
  // kept as the result in preference to this one.
  if (!SeekTo(file, start + 16) || !WriteAll(file, b, 8)) hr = hr ? hr : KVERR_FILEWRITE;
  // Back to the end even after a failure, so the next write follows the chunk and does not
  // overwrite its body.
  SeekTo(file, end);
  return hr;
}

// If writing the data fails, the chunk is not completed and its header keeps the placeholder size.
HRESULT riff64_WriteChunkToFile(HANDLE file, GUID id, const void* data, DWORD size) {
  ULONGLONG start = 0;
  HRESULT hr = riff64_PrepareChunk(file, id, &start);
  if (hr == S_OK) hr = riff64_WriteToFile(file, data, size);
  if (hr == S_OK) hr = riff64_CompleteChunk(file, start);
  return hr;
}

// As with riff64_WriteFileID, the size passed counts the form GUID but not the 24 header bytes.
HRESULT riff64_SetRIFFSize(HANDLE file, ULONGLONG size) { return SetSizeField<Riff64Layout>(file, size + 24); }

HRESULT riff64_UpdateRIFFSize(HANDLE file, LONGLONG delta) { return AddToSizeField<Riff64Layout>(file, delta); }

HRESULT riff64_FindChunkHeader(HANDLE file, GUID id, ULONGLONG* size, LONGLONG* remaining) {
  return FindChunk<Riff64Layout>(file, id, size, remaining);
}

HRESULT riff64_FindChunkHeaderInRIFF(HANDLE file, GUID id, ULONGLONG* size, LONGLONG* remaining) {
  return FindChunkInFile<Riff64Layout>(file, id, size, remaining);
}

HRESULT riff64_FindListChunk(HANDLE file, GUID listType, ULONGLONG* size, LONGLONG* remaining) {
  return FindList<Riff64Layout>(file, listType, size, remaining);
}

HRESULT riff64_FindListChunkFromStart(HANDLE file, GUID listType, ULONGLONG* size) {
  return FindListInFile<Riff64Layout>(file, listType, size);
}

HRESULT riff64_GetNumListEntries(HANDLE file, DWORD* count, LONGLONG* remaining) {
  return CountChunks<Riff64Layout>(file, count, remaining);
}

HRESULT riff64_SeekListEntry(HANDLE file, DWORD index, LONGLONG* remaining) {
  return SkipChunks<Riff64Layout>(file, index, remaining);
}

HRESULT riff64_DeleteChunk(HANDLE file, GUID id, ULONGLONG* deleted) {
  if (deleted) *deleted = 0;
  const uint64_t length = LengthOf(file);
  SeekTo(file, 0);
  ULONGLONG size = 0;
  LONGLONG r = 0;
  KV_RETURN_IF_FAILED(riff64_FindChunkHeaderInRIFF(file, id, &size, &r));
  // The search leaves the file at the body, 24 bytes past the start of the header.
  const uint64_t headerAt = Tell(file) - 24;
  // A body of 13 bytes takes out 16 + 24 = 40, so the chunks behind it stay aligned to 8.
  const uint64_t span = Pad8(size) + 24;
  KV_RETURN_IF_FAILED(CutChunk<Riff64Layout>(file, headerAt, span, length));
  // The header's size follows the cut, and *deleted stays 0 unless both steps succeed.
  KV_RETURN_IF_FAILED(riff64_UpdateRIFFSize(file, -static_cast<LONGLONG>(span)));
  if (deleted) *deleted = span;
  return S_OK;
}

}  // extern "C"
