/*
 * Exposes 32-bit RIFF reading, writing, searching and deleting as C functions over a file handle.
 * RiffLayout describes the format, and the shared templates do the walking, padding and cutting
 * with it, so most functions here only forward to them. Reading a list or file header reports the
 * size without the 4-byte type, whereas the matching writers store the size exactly as passed,
 * type included. Results are left in the file pointer as much as in the out parameters: a read or
 * search continues from wherever the last call stopped.
 */
#include "tarnk/media/riff.h"

#include <vector>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/globalptr.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/media/chunkio.h"
#include "tarnk/media/chunkwalk.h"

using namespace kvmedia;

namespace {

constexpr DWORD kRIFF = Fcc("RIFF");
constexpr DWORD kLIST = Fcc("LIST");

// Compile-time description of the format, used as a template argument and never instantiated here.
// It adds the list type, the place of the size field and file entry to what Chunk32Layout
// supplies.
struct RiffLayout : Chunk32Layout<Le32> {
  static constexpr int64_t kType = 4;
  static constexpr uint64_t kSizeAt = 4;
  static constexpr DWORD kSizeBytes = 4;

  static DWORD ListId() { return kLIST; }
  static bool ReadType(HANDLE f, DWORD* type) {
    BYTE t[4];
    if (!ReadAll(f, t, 4)) return false;
    *type = Le32(t);
    return true;
  }
  // Leaves the file at the first chunk, with *r set to the bytes that follow the form type. On
  // failure *r keeps its old value.
  static HRESULT EnterFile(HANDLE file, LONG* r) {
    SeekTo(file, 0);
    DWORD body = 0;
    const HRESULT hr = riff_ReadFileID(file, &body, nullptr);
    // The size is unsigned and the count signed: 0x80000000 would not fit in a LONG, so it passes
    // through ClampLong.
    if (hr == S_OK) *r = ClampLong(body);
    return hr;
  }
  static uint64_t GetSize(const BYTE* b) { return Le32(b); }
  static void PutSize(BYTE* b, uint64_t v) { PutLe32(b, static_cast<uint32_t>(v)); }
};

// A body of 5 bytes occupies 6. The result is 64 bits wide so that rounding up 0xFFFFFFFF does not
// wrap to 0.
uint64_t Padded(DWORD size) { return PaddedBody<RiffLayout>(size); }

// A 12-byte header: id, size and the list or form type.
HRESULT WriteTypedHeader(HANDLE f, DWORD id, DWORD size, DWORD type) {
  BYTE h[12];
  PutLe32(h, id);
  PutLe32(h + 4, size);
  PutLe32(h + 8, type);
  return WriteAll(f, h, 12) ? S_OK : KVERR_FILEWRITE;
}

}  // namespace

extern "C" {

// The position is cut to 32 bits, so it is exact for offsets below 4 GiB.
HRESULT riff_SaveLocation(HANDLE file, DWORD* position) {
  if (position) *position = static_cast<DWORD>(Tell(file));
  return S_OK;
}

HRESULT riff_RestoreLocation(HANDLE file, DWORD position) {
  SeekTo(file, position);
  return S_OK;
}

// 12 bytes are the id, the size and the form type.
HRESULT riff_SeekDataStart(HANDLE file) {
  SeekTo(file, 12);
  return S_OK;
}

DWORD riff_SkipChunk(HANDLE file, DWORD size) { return static_cast<DWORD>(SkipBody<RiffLayout>(file, size)); }

HRESULT riff_ReadChunkHeader(HANDLE file, DWORD* id, DWORD* size) {
  // Read into locals first, so either out parameter may be null and neither changes on failure.
  DWORD i = 0, s = 0;
  const HRESULT hr = RiffLayout::ReadHeader(file, &i, &s);
  KV_RETURN_IF_FAILED(hr);
  if (id) *id = i;
  if (size) *size = s;
  return S_OK;
}

HRESULT riff_WriteChunkHeader(HANDLE file, DWORD id, DWORD size) {
  BYTE h[8];
  PutLe32(h, id);
  PutLe32(h + 4, size);
  return WriteAll(file, h, 8) ? S_OK : KVERR_FILEWRITE;
}

// On KVERR_NOLIST the file pointer is not moved back; a caller who wants to read the chunk
// differently must save the location first.
HRESULT riff_ReadListHeader(HANDLE file, DWORD* listType, DWORD* size) {
  DWORD id = 0, s = 0;
  const HRESULT hr = RiffLayout::ReadHeader(file, &id, &s);
  KV_RETURN_IF_FAILED(hr);
  if (id != kLIST) return KVERR_NOLIST;
  if (s < 4) return KVERR_FILECORRUPT;  // too small to hold its list type
  DWORD t = 0;
  if (!RiffLayout::ReadType(file, &t)) return KVERR_FILEREAD;
  // A stored size of 100 leaves 96 bytes of entries after the type.
  if (size) *size = s - 4;
  if (listType) *listType = t;
  return S_OK;
}

HRESULT riff_WriteListHeader(HANDLE file, DWORD listType, DWORD size) {
  return WriteTypedHeader(file, kLIST, size, listType);
}

HRESULT riff_ReadFileID(HANDLE file, DWORD* size, DWORD* formType) {
  DWORD id = 0, s = 0;
  // A failed or short header read is reported as KVERR_NORIFF too, so an empty file counts as not
  // being RIFF.
  if (RiffLayout::ReadHeader(file, &id, &s) != 0 || id != kRIFF) return KVERR_NORIFF;
  DWORD t = 0;
  if (!RiffLayout::ReadType(file, &t)) return KVERR_FILEREAD;
  // A stored size below 4 gives 0 instead of wrapping to nearly 4 GiB.
  if (size) *size = s >= 4 ? s - 4 : 0;
  if (formType) *formType = t;
  return S_OK;
}

HRESULT riff_WriteFileID(HANDLE file, DWORD formType, DWORD size) {
  return WriteTypedHeader(file, kRIFF, size, formType);
}

// Judges the number alone, without touching a file: 2 GiB and above is KVERR_NEEDSUPDATE, 0 is
// KVERR_ZEROCHUNK.
HRESULT riff_ValidateChunkHeader(DWORD /*id*/, DWORD size) {
  if (size & 0x80000000u) return KVERR_NEEDSUPDATE;
  if (size == 0) return KVERR_ZEROCHUNK;
  return S_OK;
}

HRESULT riff_ReadData(HANDLE file, void* buffer, DWORD size) { return ReadBody<RiffLayout>(file, buffer, size); }

HRESULT riff_ReadDataBounded(HANDLE file, void* buffer, DWORD bufferSize, DWORD chunkSize) {
  return ReadBodyBounded<RiffLayout>(file, buffer, bufferSize, chunkSize);
}

HRESULT riff_ReadDataAlloc(HANDLE file, tKVRIFFDATA* block) { return ReadBodyAlloc<RiffLayout>(file, block); }

// For 5 bytes of data the header stores 5, one pad byte follows, and *written is 14: 8 for the
// header and 6 for the padded body.
HRESULT riff_WriteChunk(HANDLE file, DWORD id, const void* data, DWORD size, DWORD* written) {
  if (size && !data) return E_INVALIDARG;
  HRESULT hr = riff_WriteChunkHeader(file, id, size);
  KV_RETURN_IF_FAILED(hr);
  if (!WriteAll(file, data, size)) return KVERR_FILEWRITE;
  if ((size & 1) && !WriteZeros(file, 1)) return KVERR_FILEWRITE;
  if (written) *written = static_cast<DWORD>(Padded(size) + 8);
  return S_OK;
}

// Writes a chunk body without its header. A null text is written as an empty one: the terminator
// and a pad byte, so *written is 2.
HRESULT riff_WriteANSIString(HANDLE file, LPCWSTR text, DWORD* written) {
  const int chars = text ? KvStrLen(text) : 0;
  std::vector<char> buf(static_cast<size_t>(chars) + 1, 0);
  if (chars > 0) KvWideToAnsiN(buf.data(), text, chars + 1);
  buf.back() = 0;
  const DWORD n = static_cast<DWORD>(buf.size());
  if (!WriteAll(file, buf.data(), n)) return KVERR_FILEWRITE;
  if ((n & 1) && !WriteZeros(file, 1)) return KVERR_FILEWRITE;
  if (written) *written = static_cast<DWORD>(Padded(n));
  return S_OK;
}

// *size goes in as the chunk's body size and comes back as the padded size. With a body of 7 and
// room for 4 characters, 4 bytes are read, the last is replaced by 0, three characters remain, and
// *size becomes 8.
HRESULT riff_ReadANSIString(HANDLE file, LPWSTR buffer, DWORD bufferChars, DWORD* size) {
  if (!size) return E_INVALIDARG;
  const DWORD body = *size;
  const uint64_t start = Tell(file);
  if (buffer && bufferChars) buffer[0] = 0;
  const DWORD n = body < bufferChars ? body : bufferChars;
  if (buffer && n > 0) {
    std::vector<char> bytes(n, 0);
    if (!ReadAll(file, bytes.data(), n)) return KVERR_FILEREAD;
    // Guarantees a terminator for the conversion. It counts on a body that fits ending in its own
    // 0, as riff_WriteANSIString writes it.
    bytes[n - 1] = 0;
    KvMultiByteToWideN(buffer, bytes.data(), static_cast<int>(bufferChars));
  }
  // Seeking from the saved start puts the file behind the whole chunk however much of it was read.
  SeekTo(file, start + Padded(body));
  *size = static_cast<DWORD>(Padded(body));
  return S_OK;
}

HRESULT riff_SetRIFFSize(HANDLE file, DWORD size) { return SetSizeField<RiffLayout>(file, size); }

HRESULT riff_UpdateRIFFSize(HANDLE file, LONG delta) { return AddToSizeField<RiffLayout>(file, delta); }

HRESULT riff_GetFileSize(HANDLE file, DWORD* size) {
  SeekTo(file, 0);
  DWORD body = 0;
  const HRESULT hr = riff_ReadFileID(file, &body, nullptr);
  KV_RETURN_IF_FAILED(hr);
  // Computed from the header, not the real file length: a stored 104 reads as a body of 100 and
  // gives 112.
  if (size) *size = body + 12;
  return S_OK;
}

HRESULT riff_FindChunkHeader(HANDLE file, DWORD id, DWORD* size, LONG* remaining) {
  return FindChunk<RiffLayout>(file, id, size, remaining);
}

HRESULT riff_FindChunkHeaderInRIFF(HANDLE file, DWORD id, DWORD* size, LONG* remaining) {
  return FindChunkInFile<RiffLayout>(file, id, size, remaining);
}

HRESULT riff_FindListChunk(HANDLE file, DWORD listType, DWORD* size, LONG* remaining) {
  return FindList<RiffLayout>(file, listType, size, remaining);
}

HRESULT riff_FindListChunkFromStart(HANDLE file, DWORD listType, DWORD* size) {
  return FindListInFile<RiffLayout>(file, listType, size);
}

HRESULT riff_GetNumListEntries(HANDLE file, DWORD* count, LONG* remaining) {
  return CountChunks<RiffLayout>(file, count, remaining);
}

HRESULT riff_SeekListEntry(HANDLE file, DWORD index, LONG* remaining) {
  return SkipChunks<RiffLayout>(file, index, remaining);
}

// Removes the first match after the form type. With isList nonzero, id is compared as a list type
// instead of a chunk id.
HRESULT riff_DeleteChunk(HANDLE file, DWORD id, DWORD* deleted, BOOL isList) {
  if (deleted) *deleted = 0;
  LONG r = 0;
  if (RiffLayout::EnterFile(file, &r) != 0) return KVERR_NORIFF;
  DWORD size = 0;
  uint64_t headerAt = 0, span = 0;
  if (isList) {
    const HRESULT hr = riff_FindListChunk(file, id, &size, &r);
    KV_RETURN_IF_FAILED(hr);
    // The search stops behind the list type, 12 bytes past the start of the header.
    headerAt = Tell(file) - 12;
    // The size found excludes the type, so it is added back before padding: 10 bytes of entries
    // give Padded(14) + 8 = 22.
    span = Padded(size + 4) + 8;
  } else {
    KV_RETURN_IF_FAILED(riff_FindChunkHeader(file, id, &size, &r));
    headerAt = Tell(file) - 8;
    span = Padded(size) + 8;
  }
  KV_RETURN_IF_FAILED(CutChunk<RiffLayout>(file, headerAt, span, LengthOf(file)));
  // The stored RIFF size shrinks by the same span, pad byte included, only after the cut has
  // succeeded.
  KV_RETURN_IF_FAILED(riff_UpdateRIFFSize(file, -static_cast<LONG>(span)));
  if (deleted) *deleted = static_cast<DWORD>(span);
  return S_OK;
}

}  // extern "C"
