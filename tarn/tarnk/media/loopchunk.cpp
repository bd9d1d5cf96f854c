/*
 * Reads and replaces one 24-byte record kept as a chunk of a WAV, Wave64 or AIFF file. The first
 * bytes of the file pick the container, and each container has its own way of reading and
 * rewriting. Writing works on a copy beside the target: the old chunk is deleted, the file is
 * fitted to the end its header counts, the new chunk goes in and the form size grows to match. The
 * copy is then read back through the same path that callers use, and only a match replaces the
 * target. The helpers share the handle's file pointer, so the seeks between calls matter.
 */
#include "tarnk/media/loopchunk.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/files/file.h"
#include "platform/files/filemove.h"
#include "platform/threads/handle.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/chunkio.h"
#include "tarnk/media/iff.h"
#include "tarnk/media/riff.h"
#include "tarnk/media/riff64.h"
#include "tarnk/media/waveheader.h"

namespace {

constexpr DWORD kLoopChunkId = kvmedia::Fcc("tarn");
// The same chunk in Wave64 files: its four letters in the GUID pattern of
// the format's own chunk ids.
constexpr GUID kLoopChunkGuid = {0x6E726174, 0xACF3, 0x11D3, {0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
// IFF chunk ids are read big-endian.
constexpr DWORD kLoopChunkIff = (DWORD('t') << 24) | (DWORD('a') << 16) | (DWORD('r') << 8) | DWORD('n');

enum class LoopContainer { kNone, kWave, kWave64, kAiff };

// Tells the container by its leading ids and rewinds the file. RIFF and FORM need 12 bytes: id,
// 32-bit size and form type. Wave64 needs 40: a 16-byte GUID, a 64-bit size and a second GUID,
// which therefore starts at 24. A failed read counts as no bytes and gives kNone, which the
// callers pass on to LoopChunk_CheckWave for its error code.
LoopContainer LoopChunk_Kind(HANDLE h) {
  BYTE head[40] = {};
  kvmedia::SeekTo(h, 0);
  DWORD got = 0;
  if (!ReadFile(h, head, sizeof head, &got, nullptr)) got = 0;
  kvmedia::SeekTo(h, 0);
  if (got >= 12 && !std::memcmp(head, "RIFF", 4) && !std::memcmp(head + 8, "WAVE", 4)) return LoopContainer::kWave;
  if (got >= 40 && !std::memcmp(head, &KVGUID_RIFF64_RIFF, 16) && !std::memcmp(head + 24, &KVGUID_W64_WAVE, 16))
    return LoopContainer::kWave64;
  if (got >= 12 && !std::memcmp(head, "FORM", 4) && (!std::memcmp(head + 8, "AIFF", 4) || !std::memcmp(head + 8, "AIFC", 4)))
    return LoopContainer::kAiff;
  return LoopContainer::kNone;
}

// Past the end the header counts, the file is cut or zero-filled to `end`
// and the write position put there.
HRESULT LoopChunk_PlaceEnd(HANDLE h, uint64_t counted, uint64_t end) {
  // `counted` must not exceed `end`. A file shorter than its header counts is refused rather than
  // padded. With counted 101 and end 102, a 101-byte file gains one zero byte and a 150-byte file
  // is cut to 102.
  const uint64_t length = kvmedia::LengthOf(h);
  if (length < counted) return KVERR_FILEREAD;
  if (length > end && !kvmedia::TruncateAt(h, end)) return KVERR_FILEWRITE;
  if (length < end && (!kvmedia::SeekTo(h, length) || !kvmedia::WriteZeros(h, end - length))) return KVERR_FILEWRITE;
  return kvmedia::SeekTo(h, end) ? S_OK : KVERR_FILEWRITE;
}

// Moves the bytes from `from` to the end of the file `by` bytes on, the
// last block first.
HRESULT LoopChunk_ShiftTail(HANDLE h, uint64_t from, uint64_t by) {
  // The old and new ranges overlap when the tail is longer than `by`, so starting at the front
  // would overwrite bytes not yet read. A tail of 1 MiB + 200 bytes moves its last 1 MiB first,
  // then the 200 bytes at `from`. The gap keeps its old bytes until the caller writes over them.
  std::vector<BYTE> block(1u << 20);
  uint64_t end = kvmedia::LengthOf(h);
  while (end > from) {
    const uint64_t take = end - from < block.size() ? end - from : block.size();
    const uint64_t at = end - take;
    if (!kvmedia::SeekTo(h, at) || !kvmedia::ReadAll(h, block.data(), static_cast<size_t>(take))) return KVERR_FILEREAD;
    DWORD written = 0;
    if (!kvmedia::SeekTo(h, at + by) || !WriteFile(h, block.data(), static_cast<DWORD>(take), &written, nullptr) ||
        written != take)
      return KVERR_FILEWRITE;
    end = at;
  }
  return S_OK;
}

// Wave64 readers take the sample chunk to run to the end of the file: the
// record goes in front of it.
HRESULT LoopChunk_RewriteWave64(HANDLE h, const BYTE* record) {
  ULONGLONG deleted = 0;
  const HRESULT del = riff64_DeleteChunk(h, kLoopChunkGuid, &deleted);
  // A file that never had the record is no error here.
  if (FAILED(del) && del != KVERR_NOTFOUND) return KVERR_FILEREAD;
  kvmedia::SeekTo(h, 0);
  ULONGLONG body = 0;
  KV_RETURN_IF_FAILED(riff64_ReadFileID(h, &body, nullptr));
  // The size read leaves out the 40-byte file header. The new chunk must start on a multiple of 8,
  // so a total of 1001 gives an end of 1008.
  const uint64_t total = body + 40;
  const uint64_t end = (total + 7) & ~uint64_t{7};
  KV_RETURN_IF_FAILED(LoopChunk_PlaceEnd(h, total, end));
  kvmedia::SeekTo(h, 0);
  ULONGLONG dataSize = 0;
  LONGLONG remaining = 0;
  uint64_t at = end;
  if (SUCCEEDED(riff64_FindChunkHeaderInRIFF(h, KVGUID_W64_DATA, &dataSize, &remaining))) {
    // The search leaves the pointer at the chunk's body, 24 bytes past the start of its header.
    // The gap opened is 24 + 24 = 48 bytes, a multiple of 8, so the sample chunk keeps its
    // alignment.
    at = kvmedia::Tell(h) - 24;
    KV_RETURN_IF_FAILED(LoopChunk_ShiftTail(h, at, 24 + KVLOOPCHUNK_BYTES));
  }
  if (!kvmedia::SeekTo(h, at)) return KVERR_FILEWRITE;
  ULONGLONG written = 0;
  KV_RETURN_IF_FAILED(riff64_WriteChunk(h, kLoopChunkGuid, record, KVLOOPCHUNK_BYTES, &written));
  // The padding up to `end` was not in the old size, so it is added along with the chunk.
  return riff64_UpdateRIFFSize(h, static_cast<LONGLONG>(written + (end - total)));
}

HRESULT LoopChunk_RewriteAiff(HANDLE h, const BYTE* record) {
  DWORD deleted = 0;
  kvmedia::SeekTo(h, 0);
  const HRESULT del = iff_DeleteChunk(h, kLoopChunkIff, &deleted);
  if (FAILED(del) && del != KVERR_NOTFOUND) return KVERR_FILEREAD;
  BYTE form[8];
  // Read after the deletion, so that the size is the one the deletion left behind.
  if (!kvmedia::SeekTo(h, 0) || !kvmedia::ReadAll(h, form, 8)) return KVERR_FILEREAD;
  const DWORD formSize = (DWORD(form[4]) << 24) | (DWORD(form[5]) << 16) | (DWORD(form[6]) << 8) | form[7];
  const uint64_t total = uint64_t{formSize} + 8;
  const uint64_t end = total + (total & 1u);
  KV_RETURN_IF_FAILED(LoopChunk_PlaceEnd(h, total, end));
  const tKVIFFCHUNK header{kLoopChunkIff, KVLOOPCHUNK_BYTES};
  KV_RETURN_IF_FAILED(iff_WriteChunk(h, &header));
  DWORD written = 0;
  if (!WriteFile(h, record, KVLOOPCHUNK_BYTES, &written, nullptr) || written != KVLOOPCHUNK_BYTES) return KVERR_FILEWRITE;
  // The FORM size leaves out its own 8-byte id and size. A size of 1001 gives total 1009, end 1010
  // and a new size of 1034, stored as 00 00 04 0A. A sum beyond 32 bits fails after the chunk is
  // written, which costs only the copy.
  const uint64_t grown = end + 8 + KVLOOPCHUNK_BYTES - 8;
  if (grown > 0xFFFFFFFFull) return KVERR_FILEWRITE;
  const DWORD size = static_cast<DWORD>(grown);
  const BYTE be[4] = {BYTE(size >> 24), BYTE(size >> 16), BYTE(size >> 8), BYTE(size)};
  if (!kvmedia::SeekTo(h, 4) || !WriteFile(h, be, 4, &written, nullptr) || written != 4) return KVERR_FILEWRITE;
  return S_OK;
}

HRESULT LoopChunk_ReadWave64(HANDLE h, BYTE* record) {
  ULONGLONG size = 0;
  LONGLONG remaining = 0;
  kvmedia::SeekTo(h, 0);
  const HRESULT hr = riff64_FindChunkHeaderInRIFF(h, kLoopChunkGuid, &size, &remaining);
  if (hr == KVERR_NOTFOUND) return S_FALSE;
  // A chunk longer than the record is accepted, and only its first 24 bytes are read.
  if (FAILED(hr) || size < KVLOOPCHUNK_BYTES) return KVERR_FILEREAD;
  return kvmedia::ReadAll(h, record, KVLOOPCHUNK_BYTES) ? S_OK : KVERR_FILEREAD;
}

HRESULT LoopChunk_ReadAiff(HANDLE h, BYTE* record) {
  DWORD size = 0;
  kvmedia::SeekTo(h, 0);
  const HRESULT hr = iff_FindChunkFromStart(h, kLoopChunkIff, &size);
  if (hr == KVERR_NOTFOUND) return S_FALSE;
  if (FAILED(hr) || size < KVLOOPCHUNK_BYTES) return KVERR_FILEREAD;
  return kvmedia::ReadAll(h, record, KVLOOPCHUNK_BYTES) ? S_OK : KVERR_FILEREAD;
}

HANDLE LoopChunk_Open(LPCWSTR path, DWORD access) {
  return CreateFileW(path, access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Turns away whatever LoopChunk_Kind did not recognise, with the code for a file of the wrong
// kind.
HRESULT LoopChunk_CheckWave(HANDLE h) {
  DWORD body = 0, form = 0;
  kvmedia::SeekTo(h, 0);
  if (FAILED(riff_ReadFileID(h, &body, &form)) || form != kvmedia::Fcc("WAVE")) return KVERR_FILEOPEN;
  return S_OK;
}

// The rewrite of the copy: the old chunk out, the new one after the last
// chunk the RIFF size counts (bytes past it are not part of the file).
HRESULT LoopChunk_Rewrite(HANDLE h, const BYTE* record) {
  const LoopContainer kind = LoopChunk_Kind(h);
  if (kind == LoopContainer::kWave64) return LoopChunk_RewriteWave64(h, record);
  if (kind == LoopContainer::kAiff) return LoopChunk_RewriteAiff(h, record);
  KV_RETURN_IF_FAILED(LoopChunk_CheckWave(h));
  DWORD deleted = 0;
  const HRESULT del = riff_DeleteChunk(h, kLoopChunkId, &deleted, FALSE);
  if (FAILED(del) && del != KVERR_NOTFOUND) return KVERR_FILEREAD;
  DWORD total = 0;
  KV_RETURN_IF_FAILED(riff_GetFileSize(h, &total));
  // An odd last chunk may lack its pad byte; the new chunk starts even.
  const uint64_t end = total + (total & 1u);
  const uint64_t length = kvmedia::LengthOf(h);
  if (length < total) return KVERR_FILEREAD;
  if (length > end && !kvmedia::TruncateAt(h, end)) return KVERR_FILEWRITE;
  if (length < end && (!kvmedia::SeekTo(h, length) || !kvmedia::WriteZeros(h, end - length))) return KVERR_FILEWRITE;
  if (!kvmedia::SeekTo(h, end)) return KVERR_FILEWRITE;
  DWORD written = 0;
  KV_RETURN_IF_FAILED(riff_WriteChunk(h, kLoopChunkId, record, KVLOOPCHUNK_BYTES, &written));
  // The size grows by the chunk and by the pad byte, if one was added: a total of 1001 puts the
  // chunk at 1002 and adds 1 to the growth.
  return riff_UpdateRIFFSize(h, static_cast<LONG>(written + (end - total)));
}

HRESULT LoopChunk_ReadFrom(HANDLE h, BYTE* record) {
  const LoopContainer kind = LoopChunk_Kind(h);
  if (kind == LoopContainer::kWave64) return LoopChunk_ReadWave64(h, record);
  if (kind == LoopContainer::kAiff) return LoopChunk_ReadAiff(h, record);
  KV_RETURN_IF_FAILED(LoopChunk_CheckWave(h));
  DWORD size = 0;
  LONG remaining = 0;
  kvmedia::SeekTo(h, 0);
  const HRESULT hr = riff_FindChunkHeaderInRIFF(h, kLoopChunkId, &size, &remaining);
  if (hr == KVERR_NOTFOUND) return S_FALSE;
  if (FAILED(hr) || size < KVLOOPCHUNK_BYTES) return KVERR_FILEREAD;
  if (!kvmedia::ReadAll(h, record, KVLOOPCHUNK_BYTES)) return KVERR_FILEREAD;
  return S_OK;
}

// A damaged chunk before the new one can hide it from readers: the copy is
// kept only when the record reads back from it.
HRESULT LoopChunk_Verify(HANDLE h, const BYTE* record) {
  BYTE back[KVLOOPCHUNK_BYTES];
  // S_FALSE, the chunk not being found, counts as a failure here too.
  if (LoopChunk_ReadFrom(h, back) != S_OK) return KVERR_FILEREAD;
  return std::memcmp(record, back, KVLOOPCHUNK_BYTES) == 0 ? S_OK : KVERR_FILEREAD;
}

}  // namespace

HRESULT KvLoopChunk_Read(LPCWSTR path, BYTE record[KVLOOPCHUNK_BYTES]) {
  if (!path || !record) return E_INVALIDARG;
  HANDLE h = LoopChunk_Open(path, GENERIC_READ);
  if (h == INVALID_HANDLE_VALUE) return KVERR_NOTFOUND;
  const HRESULT hr = LoopChunk_ReadFrom(h, record);
  CloseHandle(h);
  return hr;
}

HRESULT KvLoopChunk_ReadOpen(HANDLE file, BYTE record[KVLOOPCHUNK_BYTES]) {
  // The handle stays the caller's: it is not closed on any path.
  if (file == INVALID_HANDLE_VALUE || !file || !record) return E_INVALIDARG;
  return LoopChunk_ReadFrom(file, record);
}

HRESULT KvLoopChunk_Write(LPCWSTR path, const BYTE record[KVLOOPCHUNK_BYTES]) {
  if (!path || !record) return E_INVALIDARG;
  const std::u16string temp = std::u16string(path) + u".tarnsave";
  // FALSE lets the copy replace a file of that name left from an earlier save.
  if (!CopyFileW(path, temp.c_str(), FALSE)) return KVERR_NOTFOUND;
  HANDLE h = LoopChunk_Open(temp.c_str(), GENERIC_READ | GENERIC_WRITE);
  HRESULT hr = h == INVALID_HANDLE_VALUE ? KVERR_FILEOPEN : LoopChunk_Rewrite(h, record);
  if (SUCCEEDED(hr)) hr = LoopChunk_Verify(h, record);
  // The handle was opened without delete sharing, so it has to be closed before the rename can
  // succeed. A close that fails counts as a failed write and keeps the copy from replacing the
  // target.
  if (h != INVALID_HANDLE_VALUE && !CloseHandle(h) && SUCCEEDED(hr)) hr = KVERR_FILEWRITE;
  if (SUCCEEDED(hr) && !MoveFileExW(temp.c_str(), path, MOVEFILE_REPLACE_EXISTING)) hr = KVERR_FILEWRITE;
  // Nothing has written to the target before the rename, so after a failure only the copy has to
  // go.
  if (FAILED(hr)) DeleteFileW(temp.c_str());
  return hr;
}
