#include "tarnk/media/loopchunk.h"

#include <cstring>
#include <string>

#include "platform/files/file.h"
#include "platform/files/filemove.h"
#include "platform/threads/handle.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/chunkio.h"
#include "tarnk/media/riff.h"

namespace {

constexpr DWORD kLoopChunkId = kvmedia::Fcc("tarn");

HANDLE LoopChunk_Open(LPCWSTR path, DWORD access) {
  return CreateFileW(path, access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

HRESULT LoopChunk_CheckWave(HANDLE h) {
  DWORD body = 0, form = 0;
  kvmedia::SeekTo(h, 0);
  if (FAILED(riff_ReadFileID(h, &body, &form)) || form != kvmedia::Fcc("WAVE")) return KVERR_FILEOPEN;
  return S_OK;
}

// The rewrite of the copy: the old chunk out, the new one after the last
// chunk the RIFF size counts (bytes past it are not part of the file).
HRESULT LoopChunk_Rewrite(HANDLE h, const BYTE* record) {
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
  return riff_UpdateRIFFSize(h, static_cast<LONG>(written + (end - total)));
}

HRESULT LoopChunk_ReadFrom(HANDLE h, BYTE* record) {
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

HRESULT KvLoopChunk_Write(LPCWSTR path, const BYTE record[KVLOOPCHUNK_BYTES]) {
  if (!path || !record) return E_INVALIDARG;
  const std::u16string temp = std::u16string(path) + u".tarnsave";
  if (!CopyFileW(path, temp.c_str(), FALSE)) return KVERR_NOTFOUND;
  HANDLE h = LoopChunk_Open(temp.c_str(), GENERIC_READ | GENERIC_WRITE);
  HRESULT hr = h == INVALID_HANDLE_VALUE ? KVERR_FILEOPEN : LoopChunk_Rewrite(h, record);
  if (SUCCEEDED(hr)) hr = LoopChunk_Verify(h, record);
  if (h != INVALID_HANDLE_VALUE && !CloseHandle(h) && SUCCEEDED(hr)) hr = KVERR_FILEWRITE;
  if (SUCCEEDED(hr) && !MoveFileExW(temp.c_str(), path, MOVEFILE_REPLACE_EXISTING)) hr = KVERR_FILEWRITE;
  if (FAILED(hr)) DeleteFileW(temp.c_str());
  return hr;
}
