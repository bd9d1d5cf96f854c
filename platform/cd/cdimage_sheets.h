// The text files beside an image's BIN: the CUE sheet and the cdrdao TOC
// file. Positions in them count from the BIN's first sector, which is track
// 1's index 1 (the 2 s before it are not stored).
#pragma once

#include <string>
#include <vector>

#include "platform/cd/cdtypes.h"

struct CdSheetTrack {
  DWORD number = 0;
  DWORD kind = KVCDTRACK_AUDIO;
  DWORD control = 0;
  DWORD pregapStart = 0;  // disc sectors
  DWORD start = 0;
  DWORD sectors = 0;
  std::string isrc;
  std::vector<DWORD> indexes;
};

struct CdSheet {
  std::string binName;
  DWORD origin = kCdFirstTrackPregap;  // disc sector of the BIN's first sector
  std::vector<CdSheetTrack> tracks;
  const tKVCDTEXT* text = nullptr;
  std::string catalog;
};

std::string CdSheet_CueText(const CdSheet& sheet);
std::string CdSheet_TocText(const CdSheet& sheet);
// Latin-1 text safe inside the files' quotes: quotes and backslashes become
// apostrophes and slashes, control characters spaces, others '?'.
std::string CdSheet_Quotable(const WCHAR* text, size_t max);
