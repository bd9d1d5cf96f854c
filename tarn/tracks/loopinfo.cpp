#include "tracks/loopinfo.h"

#include <string>

#include "platform/files/file.h"
#include "platform/files/filemove.h"
#include "platform/threads/handle.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/chunkio.h"
#include "tarnk/media/riff.h"
#include "tracks/media.h"

DWORD LoopInfo_TrackType(const tKVLOOPINFO* info) {
  const DWORD f = info->flags;
  if ((f & KVLOOP_ONESHOT) || ((f & KVLOOPINFO_DISKBASED) && !(f & KVLOOPINFO_STRETCH))) return KVTRACKTYPE_ONESHOT;
  if (f & KVLOOPINFO_STRETCH) return KVTRACKTYPE_STRETCH;
  return info->beats ? KVTRACKTYPE_LOOP : KVTRACKTYPE_ONESHOT;
}

DWORD LoopInfo_BeatsFromLength(const tKVLOOPINFO* info, LONGLONG frames, LONG rate) {
  if (frames <= 0 || rate <= 0 || info->meterNumerator == 0) return 0;
  const double seconds = static_cast<double>(frames) / rate;
  DWORD beats = info->meterNumerator;
  // Capped so that a long file at a tiny rate cannot wrap the count.
  while (beats * 60.0 / seconds < 75.0 && beats <= 0x40000000u) beats *= 2;
  return beats;
}

void LoopInfo_Normalize(tKVLOOPINFO* info, LONGLONG frames, LONG rate, BOOL oneShot) {
  if (info->meterNumerator == 0) info->meterNumerator = 4;
  if (info->meterDenominator == 0) info->meterDenominator = 4;
  if (!(info->flags & KVLOOPINFO_BEATSASSTORED) && info->beats == 0) {
    info->beats = frames > 0 && rate > 0 ? LoopInfo_BeatsFromLength(info, frames, rate) : info->meterNumerator;
    const DWORD mapped = KVLOOPINFO_DISKBASED | KVLOOPINFO_STRETCH;
    if ((info->flags & mapped) != mapped) info->flags |= KVLOOP_ONESHOT;
  }
  // NaN fails both comparisons, so test for the good range.
  if (!(info->tempo >= 20.0f && info->tempo <= 300.0f)) {
    info->tempo = 120.0f;
    info->flags &= ~KVLOOPINFO_STRETCH;
    if (oneShot) info->flags |= KVLOOP_ONESHOT;
  }
  if ((info->flags & KVLOOPINFO_STRETCH) && !(info->flags & KVLOOPINFO_BEATSASSTORED)) {
    info->flags |= KVLOOPINFO_BEATSASSTORED;
    info->beats = 0;
  }
}

void LoopInfo_SetDefaults(tKVLOOPINFO* info) {
  *info = tKVLOOPINFO{};
  info->flags = KVLOOP_ONESHOT;
  info->rootNote = KVLOOPINFO_DEFAULTROOT;
  info->meterNumerator = 4;
  info->meterDenominator = 4;
  info->tempo = 120.0f;
}

void LoopInfo_ToBytes(const tKVLOOPINFO* info, BYTE out[KVLOOPINFO_BYTES]) {
  kvmedia::PutLe32(out, info->flags);
  kvmedia::PutLe32(out + 4, info->rootNote);
  kvmedia::PutLe32(out + 8, info->reserved);
  kvmedia::PutLe32(out + 12, info->beats);
  kvmedia::PutLe16(out + 16, info->meterNumerator);
  kvmedia::PutLe16(out + 18, info->meterDenominator);
  DWORD bits = 0;
  static_assert(sizeof(bits) == sizeof(info->tempo));
  __builtin_memcpy(&bits, &info->tempo, 4);
  kvmedia::PutLe32(out + 20, bits);
}

void LoopInfo_FromBytes(const BYTE in[KVLOOPINFO_BYTES], tKVLOOPINFO* info) {
  info->flags = kvmedia::Le32(in);
  info->rootNote = kvmedia::Le32(in + 4);
  info->reserved = kvmedia::Le32(in + 8);
  info->beats = kvmedia::Le32(in + 12);
  info->meterNumerator = kvmedia::Le16(in + 16);
  info->meterDenominator = kvmedia::Le16(in + 18);
  const DWORD bits = kvmedia::Le32(in + 20);
  __builtin_memcpy(&info->tempo, &bits, 4);
}

namespace {

constexpr DWORD kLoopChunkId = kvmedia::Fcc("tarn");

HANDLE LoopChunk_Open(LPCWSTR path, DWORD access) {
  return CreateFileW(path, access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

HRESULT LoopChunk_CheckWave(HANDLE h) {
  DWORD body = 0, form = 0;
  kvmedia::SeekTo(h, 0);
  if (FAILED(riff_ReadFileID(h, &body, &form)) || form != kvmedia::Fcc("WAVE")) return KVMEDIA_CANNOTOPEN;
  return S_OK;
}

// The rewrite of the copy: the old chunk out, the new one after the last
// chunk the RIFF size counts (bytes past it are not part of the file).
HRESULT LoopChunk_Rewrite(HANDLE h, const tKVLOOPINFO* info) {
  KV_RETURN_IF_FAILED(LoopChunk_CheckWave(h));
  DWORD deleted = 0;
  const HRESULT del = riff_DeleteChunk(h, kLoopChunkId, &deleted, FALSE);
  if (FAILED(del) && del != KVERR_NOTFOUND) return KVMEDIA_DAMAGED;
  DWORD total = 0;
  KV_RETURN_IF_FAILED(riff_GetFileSize(h, &total));
  // An odd last chunk may lack its pad byte; the new chunk starts even.
  const uint64_t end = total + (total & 1u);
  const uint64_t length = kvmedia::LengthOf(h);
  if (length < total) return KVMEDIA_DAMAGED;
  if (length > end && !kvmedia::TruncateAt(h, end)) return KVERR_FILEWRITE;
  if (length < end && (!kvmedia::SeekTo(h, length) || !kvmedia::WriteZeros(h, end - length))) return KVERR_FILEWRITE;
  if (!kvmedia::SeekTo(h, end)) return KVERR_FILEWRITE;
  BYTE bytes[KVLOOPINFO_BYTES];
  LoopInfo_ToBytes(info, bytes);
  DWORD written = 0;
  KV_RETURN_IF_FAILED(riff_WriteChunk(h, kLoopChunkId, bytes, KVLOOPINFO_BYTES, &written));
  return riff_UpdateRIFFSize(h, static_cast<LONG>(written + (end - total)));
}

HRESULT LoopChunk_ReadFrom(HANDLE h, tKVLOOPINFO* info) {
  KV_RETURN_IF_FAILED(LoopChunk_CheckWave(h));
  DWORD size = 0;
  LONG remaining = 0;
  kvmedia::SeekTo(h, 0);
  const HRESULT hr = riff_FindChunkHeaderInRIFF(h, kLoopChunkId, &size, &remaining);
  if (hr == KVERR_NOTFOUND) return S_FALSE;
  if (FAILED(hr) || size < KVLOOPINFO_BYTES) return KVMEDIA_DAMAGED;
  BYTE bytes[KVLOOPINFO_BYTES];
  if (!kvmedia::ReadAll(h, bytes, KVLOOPINFO_BYTES)) return KVMEDIA_DAMAGED;
  LoopInfo_FromBytes(bytes, info);
  return S_OK;
}

// A damaged chunk before the new one can hide it from readers: the copy is
// kept only when the record reads back from it.
HRESULT LoopChunk_Verify(HANDLE h, const tKVLOOPINFO* info) {
  tKVLOOPINFO back{};
  if (LoopChunk_ReadFrom(h, &back) != S_OK) return KVMEDIA_DAMAGED;
  BYTE a[KVLOOPINFO_BYTES], b[KVLOOPINFO_BYTES];
  LoopInfo_ToBytes(info, a);
  LoopInfo_ToBytes(&back, b);
  return __builtin_memcmp(a, b, sizeof(a)) == 0 ? S_OK : KVMEDIA_DAMAGED;
}

}  // namespace

HRESULT LoopChunk_Read(LPCWSTR path, tKVLOOPINFO* info) {
  if (!path || !info) return E_INVALIDARG;
  HANDLE h = LoopChunk_Open(path, GENERIC_READ);
  if (h == INVALID_HANDLE_VALUE) return KVMEDIA_NOTFOUND;
  const HRESULT hr = LoopChunk_ReadFrom(h, info);
  CloseHandle(h);
  return hr;
}

HRESULT LoopChunk_Write(LPCWSTR path, const tKVLOOPINFO* info) {
  if (!path || !info) return E_INVALIDARG;
  const std::u16string temp = std::u16string(path) + u".tarnsave";
  if (!CopyFileW(path, temp.c_str(), FALSE)) return KVMEDIA_NOTFOUND;
  HANDLE h = LoopChunk_Open(temp.c_str(), GENERIC_READ | GENERIC_WRITE);
  HRESULT hr = h == INVALID_HANDLE_VALUE ? KVMEDIA_CANNOTOPEN : LoopChunk_Rewrite(h, info);
  if (SUCCEEDED(hr)) hr = LoopChunk_Verify(h, info);
  if (h != INVALID_HANDLE_VALUE && !CloseHandle(h) && SUCCEEDED(hr)) hr = KVERR_FILEWRITE;
  if (SUCCEEDED(hr) && !MoveFileExW(temp.c_str(), path, MOVEFILE_REPLACE_EXISTING)) hr = KVERR_FILEWRITE;
  if (FAILED(hr)) DeleteFileW(temp.c_str());
  return hr;
}

HRESULT Media_SaveLoopInfo(tKVMEDIA* media, const tKVLOOPINFO* info) {
  if (!media || !info) return E_INVALIDARG;
  tKVMEDIASTREAM* s = Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, 0);
  if (!s) return S_OK;
  KV_RETURN_IF_FAILED(LoopChunk_Write(media->path, info));
  s->audio.loopInfo = *info;
  s->audio.loopInfoPresent = 1;
  return S_OK;
}
