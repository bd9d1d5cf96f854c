// Track lists and index lists of a TOC, and the disc id computed from it.
#include <cstdlib>
#include <cstring>

#include "platform/cd/cdtoc.h"

namespace {

// Releases each track's index list before the array, because the pointers to those lists are
// stored in the array itself. `count` must be the number the array was allocated with.
void CdTocFreeTracks(_track* tracks, DWORD count) {
  if (!tracks) return;
  for (DWORD i = 0; i < count; ++i) free(tracks[i].indexes);
  free(tracks);
}

}  // namespace

extern "C" DWORD cdrtoc_GetTrackCount(const _toc* toc) { return toc && toc->tracks ? toc->trackCount : 0; }

extern "C" _track* cdrtoc_GetTrack(const _toc* toc, DWORD index) {
  if (!toc || !toc->tracks || index >= toc->trackCount) return nullptr;
  return &toc->tracks[index];
}

extern "C" HRESULT cdrtoc_AllocTrackList(_toc* toc, DWORD count) {
  if (!toc) return E_POINTER;
  if (count > kCdMaxTracks) return E_INVALIDARG;
  // The range check comes first, so a refused count leaves the old list intact. From here on the
  // old tracks and the CD-TEXT are gone, even if the allocation below fails.
  cdrtoc_FreeTrackList(toc);
  if (count == 0) return S_OK;
  // Zeroing leaves each `indexes` null, so a track that never gets an index list can still be
  // freed.
  auto* tracks = static_cast<_track*>(calloc(count, sizeof(_track)));
  if (!tracks) return E_OUTOFMEMORY;
  toc->tracks = tracks;
  toc->trackCount = count;
  return S_OK;
}

extern "C" HRESULT cdrtoc_FreeTrackList(_toc* toc) {
  if (!toc) return E_POINTER;
  CdTocFreeTracks(toc->tracks, toc->trackCount);
  toc->tracks = nullptr;
  toc->trackCount = 0;
  free(toc->cdText);
  toc->cdText = nullptr;
  return S_OK;
}

extern "C" HRESULT cdrtoc_AllocIndexList(_track* track, DWORD count) {
  if (!track) return E_POINTER;
  // Index points run from 2 to 99, which makes 98 entries.
  if (count > 98) return E_INVALIDARG;
  cdrtoc_FreeIndexList(track);
  if (count == 0) return S_OK;
  track->indexes = static_cast<DWORD*>(calloc(count, sizeof(DWORD)));
  if (!track->indexes) return E_OUTOFMEMORY;
  track->indexCount = count;
  return S_OK;
}

extern "C" HRESULT cdrtoc_FreeIndexList(_track* track) {
  if (!track) return E_POINTER;
  free(track->indexes);
  track->indexes = nullptr;
  track->indexCount = 0;
  return S_OK;
}

extern "C" HRESULT cdrtrack_FillBytesPerFrameTAO(_track* track) {
  if (!track) return E_POINTER;
  switch (track->kind) {
    case KVCDTRACK_MODE1: track->bytesPerFrame = kCdDataSectorBytes; break;
    case KVCDTRACK_MODE2: track->bytesPerFrame = kCdMode2SectorBytes; break;
    // Audio lands here, as does a fresh track whose kind is still 0.
    default: track->bytesPerFrame = kCdAudioSectorBytes; break;
  }
  return S_OK;
}

extern "C" HRESULT cdrtoc_FillBytesPerFrame(_toc* toc) {
  if (!toc) return E_POINTER;
  for (DWORD i = 0; i < cdrtoc_GetTrackCount(toc); ++i) cdrtrack_FillBytesPerFrameTAO(&toc->tracks[i]);
  return S_OK;
}

extern "C" DWORD cdrtrack_GetIndexCount(const _track* track) { return track ? 2 + track->indexCount : 0; }

extern "C" DWORD cdrtrack_GetIndex(const _track* track, DWORD index) {
  if (!track) return 0;
  if (index == 0) return track->pregapStart;
  if (index == 1) return track->start;
  // Indexes 0 and 1 have returned above, so the subtraction cannot wrap; index 2 reads
  // `indexes[0]`.
  if (index - 2 < track->indexCount && track->indexes) return track->indexes[index - 2];
  return 0;
}

extern "C" DWORD kvcddb_DiscID(const _toc* toc) {
  DWORD count = cdrtoc_GetTrackCount(toc);
  if (count == 0) return 0;
  DWORD digitSum = 0;
  for (DWORD i = 0; i < count; ++i) {
    // Adds the decimal digits of the start in whole seconds: sector 13500 is 180 s and adds 1 + 8
    // + 0 = 9.
    for (DWORD seconds = toc->tracks[i].start / kCdSectorsPerSecond; seconds > 0; seconds /= 10) digitSum += seconds % 10;
  }
  // Each position is cut to whole seconds before subtracting. Lead-out 15000 and start 160 give
  // 200 - 2 = 198, where dividing the difference would give 197.
  DWORD length = toc->leadOut / kCdSectorsPerSecond - toc->tracks[0].start / kCdSectorsPerSecond;
  // One track at 150 with lead-out 15000 has digit sum 2 and length 198 (0xC6), giving 0x0200C601.
  return ((digitSum % 255) << 24) | ((length & 0xFFFF) << 8) | (count & 0xFF);
}
