/*
 * Derives a track type from a loop information record, fills in values it lacks, and moves it
 * between memory, its 24-byte form and a WAV file's chunk. LoopInfo_ToBytes and LoopInfo_FromBytes
 * must agree on every offset. Neither checks values, so a record from a file needs
 * LoopInfo_Normalize before a track relies on its beats or tempo. Media_SaveLoopInfo chooses
 * between the direct chunk write and the media's own writer.
 */
#include "tracks/loopinfo.h"


#include <string>

#include "host/engine.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/chunkio.h"
#include "tarnk/media/loopchunk.h"
#include "tracks/loopinfo_media.h"
#include "tracks/media.h"
#include "tracks/media_open.h"

DWORD LoopInfo_TrackType(const tKVLOOPINFO* info) {
  const DWORD f = info->flags;
  // The one-shot flag wins over the rest, and a disk-based record counts as stretch only when it
  // has the stretch flag too.
  if ((f & KVLOOP_ONESHOT) || ((f & KVLOOPINFO_DISKBASED) && !(f & KVLOOPINFO_STRETCH))) return KVTRACKTYPE_ONESHOT;
  if (f & KVLOOPINFO_STRETCH) return KVTRACKTYPE_STRETCH;
  return info->beats ? KVTRACKTYPE_LOOP : KVTRACKTYPE_ONESHOT;
}

DWORD LoopInfo_DefaultBeats(const tKVLOOPINFO* info, LONGLONG frames, LONG rate) {
  if (frames <= 0 || rate <= 0 || info->meterNumerator == 0) return 0;
  const double seconds = static_cast<double>(frames) / rate;
  // Eight seconds in 4/4 start at 4 beats or 30 BPM, then give 8 beats at 60 and 16 at 120, so 16
  // is returned.
  DWORD beats = info->meterNumerator;
  // Capped so that a long file at a tiny rate cannot wrap the count.
  while (beats * 60.0 / seconds < 75.0 && beats <= 0x40000000u) beats *= 2;
  return beats;
}

void LoopInfo_Normalize(tKVLOOPINFO* info, LONGLONG frames, LONG rate, BOOL oneShot) {
  if (info->meterNumerator == 0) info->meterNumerator = 4;
  if (info->meterDenominator == 0) info->meterDenominator = 4;
  if (!(info->flags & KVLOOPINFO_BEATSASSTORED) && info->beats == 0) {
    info->beats = frames > 0 && rate > 0 ? LoopInfo_DefaultBeats(info, frames, rate) : info->meterNumerator;
    const DWORD mapped = KVLOOPINFO_DISKBASED | KVLOOPINFO_STRETCH;
    // Beats made up here do not make a loop: without both mapped flags the record becomes a
    // one-shot, so a caller that wants a loop sets the beats first.
    if ((info->flags & mapped) != mapped) info->flags |= KVLOOP_ONESHOT;
  }
  // NaN fails both comparisons, so test for the good range.
  if (!(info->tempo >= 20.0f && info->tempo <= 300.0f)) {
    info->tempo = 120.0f;
    // Has to come before the stretch step below, which would otherwise clear the beats of a record
    // that is no longer a stretch.
    info->flags &= ~KVLOOPINFO_STRETCH;
    if (oneShot) info->flags |= KVLOOP_ONESHOT;
  }
  // The zero beats survive a second pass, because the flag set here skips the default count above.
  if ((info->flags & KVLOOPINFO_STRETCH) && !(info->flags & KVLOOPINFO_BEATSASSTORED)) {
    info->flags |= KVLOOPINFO_BEATSASSTORED;
    info->beats = 0;
  }
}

void LoopInfo_InitDefaults(tKVLOOPINFO* info) {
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

HRESULT LoopChunk_Read(LPCWSTR path, tKVLOOPINFO* info) {
  if (!path || !info) return E_INVALIDARG;
  BYTE bytes[KVLOOPINFO_BYTES];
  const HRESULT hr = KvLoopChunk_Read(path, bytes);
  // S_FALSE leaves *info as it was, so callers must test for S_OK and not just for success.
  if (hr == S_OK) LoopInfo_FromBytes(bytes, info);
  return hr;
}

HRESULT LoopChunk_Write(LPCWSTR path, const tKVLOOPINFO* info) {
  if (!path || !info) return E_INVALIDARG;
  BYTE bytes[KVLOOPINFO_BYTES];
  LoopInfo_ToBytes(info, bytes);
  return KvLoopChunk_Write(path, bytes);
}

HRESULT Media_SaveLoopInfo(tKVMEDIA* media, const tKVLOOPINFO* info) {
  if (!media || !info) return E_INVALIDARG;
  tKVMEDIASTREAM* s = Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, 0);
  if (!s) return S_OK;
  // Proxies current before a rewrite of only the metadata stay current.
  WCHAR proxies[KVMEDIA_MAXPROXIES][260];
  const int current = HostEngine_CurrentProxyPaths(media, proxies, KVMEDIA_MAXPROXIES);
  // Media opened through a reader are rewritten by their file's own writer.
  if (media->reader || Media_GetFileIOManager()) {
    const HRESULT hr = Media_SaveLoopInfoThroughReader(media, info);
    if (SUCCEEDED(hr)) HostEngine_RestampProxyFiles(media, proxies, current);
    return hr;
  }
  KV_RETURN_IF_FAILED(LoopChunk_Write(media->path, info));
  HostEngine_RestampProxyFiles(media, proxies, current);
  // The copy in memory changes only after the write succeeded, so a failed write keeps the old
  // record.
  s->audio.loopInfo = *info;
  s->audio.loopInfoPresent = 1;
  return S_OK;
}
