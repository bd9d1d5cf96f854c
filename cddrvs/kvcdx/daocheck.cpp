// The check the disc-at-once dialog runs before it opens, and the counts
// of the disc its run needs.
#include "cddrvs/kvcdx/daodlg.h"
#include "platform/cd/cdpq.h"
#include "platform/cd/cdrecorder.h"
#include "tarnk/core/containers/list.h"

// The result 1 passes SUCCEEDED, so callers must compare with S_OK to notice a broken rule.
HRESULT Dao_CheckRecord(HWND owner, const _kvdaoxburntag* record) {
  if (!record) return E_POINTER;
  tKVLIST* pq = nullptr;
  HRESULT hr = KvList_CreateExZ(&pq, sizeof(void*), -1, -1, KVLIST_OWNSITEMS, 0, 0, 0);
  if (FAILED(hr)) return hr;
  hr = CKvAudioXDAO_MapMarkerToPQ(record->markers, pq);
  if (SUCCEEDED(hr) && pqlist_ValidateAgainstRedbook(owner, pq) != KVPQ_VALID) hr = 1;
  KvList_Destroy(pq);
  return hr;
}

// Takes the furthest end rather than a sum, so gaps between markers count and overlaps do not
// count twice. Only markers with flag bit 0 matter; a null list gives 0.
INT64 Dao_TotalFrames(tKVLIST* markers) {
  INT64 total = 0;
  for (LONG i = 0; markers && i < markers->count; ++i) {
    const tCDTRACKRECORD* m = static_cast<tCDTRACKRECORD* const*>(markers->items)[i];
    if (!m || !(m->flags & 1)) continue;
    const auto frames = [](LONGLONG t) {
      return static_cast<INT64>(static_cast<double>(t) * 0.0000001 * KVCDX_RATE + 0.5);
    };
    const INT64 end = frames(m->start) + frames(m->length);
    if (end > total) total = end;
  }
  return total;
}

DWORD Dao_SectorsNeeded(INT64 frames) {
  constexpr INT64 kFramesPerSector = kCdAudioSectorBytes / KVCDX_FRAME_BYTES;
  // Rounds up: 588 frames need one sector, 589 need two. Zero or negative lengths need none.
  return frames > 0 ? static_cast<DWORD>((frames + kFramesPerSector - 1) / kFramesPerSector) : 0;
}

HRESULT Dao_ResolveOptions(HKVCD recorder, DWORD options, tCDDISCCATALOG* catalog, DWORD* resolved) {
  cdrcaps_tag caps{};
  // The structure's size is filled in before the call that reads the capabilities.
  caps.size = KVCDCAPS_SIZE;
  const HRESULT hr = cdr_GetDeviceCaps(recorder, &caps);
  if (FAILED(hr)) return hr;
  if (!(caps.mechanism & KVCDMECH_ERASE)) options &= ~KVDAOX_OPT_ERASE;
  if (!(caps.mechanism & KVCDMECH_EJECT)) options &= ~KVDAOX_OPT_EJECT;
  if (!(caps.writeFeatures & KVCDWRITE_UNDERRUNPROOF)) options &= ~KVDAOX_OPT_UNDERRUN;
  // Empties the caller's structure in place; Dao_Run passes its own copy, so the record keeps its
  // number.
  if (!(caps.writeFeatures & KVCDWRITE_CATALOG) && catalog) catalog->number[0] = 0;
  if (resolved) *resolved = options;
  return S_OK;
}
