// A loop file's analysis (its transients and the stretch markers built from
// them), kept on disk across runs in the program's own data folder (one
// small file per media path, never beside the user's media), so that
// opening a project again, or another project on the same loops, costs no
// analysis and no reading of the audio. Entries are keyed by everything the
// analysis depends on: the file's size and last-write time, a hash of a
// spread sample of its bytes, the stream's format and frame count, the beat
// count and the marker settings. A key that differs in any of these is a
// miss, never a stale answer. Files are written to a temporary name and renamed into
// place; a reader takes nothing from a file that is short, damaged or made
// for another key.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"
#include "tarnk/loops/loop.h"

// The settings the marker build reads, in this order: method, tightness,
// spacing, sensitivity, ticks per quarter, flags, meter denominator.
#define KVANALYSIS_SETTINGS 7

struct tKVANALYSISKEY {
  std::u16string path;
  ULONGLONG fileSize;
  ULONGLONG fileTime;     // last write, 100 ns units
  ULONGLONG contentHash;  // MediaAnalysisStore_HashFile
  INT64 frames;
  DWORD rate;
  WORD channels, bits, tag;
  DWORD beats;
  DWORD settings[KVANALYSIS_SETTINGS];
};

struct tKVANALYSIS {
  std::vector<tKVTRANSIENT> transients;
  std::vector<tKVSTRETCHMARKER> markers;
};

// The folder that holds the entries (created when missing); null or empty
// turns the store off. The program sets it at start-up.
void MediaAnalysisStore_SetFolder(LPCWSTR folder);
// The store's folder as set, empty when off.
std::u16string MediaAnalysisStore_Folder();

// A hash of bytes: their length and a sample of blocks spread evenly over
// them, so that a file rewritten in place with the same size and time still
// misses.
ULONGLONG MediaAnalysisStore_HashBytes(const void* bytes, SIZE_T size);
// The same hash of the file's bytes, read block by block; FALSE when the
// file cannot be read.
BOOL MediaAnalysisStore_HashFile(LPCWSTR path, ULONGLONG size, ULONGLONG* hash);
// The file's size and last-write time for the key; FALSE when the file
// cannot be asked (the store is not used for it).
BOOL MediaAnalysisStore_StatFile(LPCWSTR path, ULONGLONG* size, ULONGLONG* writeTime);

// S_OK with the analysis of the key's entry, S_FALSE when there is none
// that fits (absent, damaged, another key, store off).
HRESULT MediaAnalysisStore_Load(const tKVANALYSISKEY& key, tKVANALYSIS* analysis);
// Writes the key's entry (temporary file, then renamed over the old one).
// S_FALSE when the store is off.
HRESULT MediaAnalysisStore_Save(const tKVANALYSISKEY& key, const tKVANALYSIS& analysis);

// The entry's bytes and their reader, apart from the files (tests, fuzzing).
std::vector<BYTE> MediaAnalysisStore_Format(const tKVANALYSISKEY& key, const tKVANALYSIS& analysis);
HRESULT MediaAnalysisStore_Parse(const BYTE* data, SIZE_T size, const tKVANALYSISKEY& key, tKVANALYSIS* analysis);
// The entry file's full path for a media path.
std::u16string MediaAnalysisStore_EntryPath(const std::u16string& mediaPath);
