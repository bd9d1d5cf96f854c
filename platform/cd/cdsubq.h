// The Q sub-channel's position of a sector: the track and the index it lies
// in. A whole-disc read follows it to find each track's pause (index 0) and
// its index points (2..99), which a drive's table of contents does not hold.
// An image carries its Q channel as the INDEX lines of its CUE sheet.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/cd/cdtypes.h"
#include "platform/types.h"

struct CdSubQ {
  DWORD track;  // 1..99
  DWORD index;  // 0 the pause before the track, 1 its start, 2..99 its index points
};

// One INDEX line of a CUE sheet, at its disc sector.
struct CdCueIndex {
  DWORD track;
  DWORD index;
  DWORD sector;  // counted from 00:00:00: the sheet's position + 150, as the BIN is read
};

// The INDEX lines of a CUE sheet's text, in order. False, with nothing kept,
// for a sheet whose Q channel cannot be told from it: more than one FILE, a
// PREGAP or POSTGAP (sectors the BIN does not hold), tracks or indexes out
// of order, a position that goes back, or a malformed number.
KVCDIAPI bool CdCue_ReadIndexes(const char* text, size_t size, std::vector<CdCueIndex>* out);
// The Q position of `sector` by those lines; false before the first one.
KVCDIAPI bool CdCue_QAt(const std::vector<CdCueIndex>& indexes, DWORD sector, CdSubQ* q);

extern "C" {
// Notes in the table what the Q channel of `sector` says: the first sector
// of a track's index 0 becomes its pause start (the track before it ends
// there), the first sector of its index n (2..99, in order) its index point.
KVCDIAPI void cdrtoc_FollowSubQ(_toc* toc, DWORD sector, const CdSubQ* q);
}
