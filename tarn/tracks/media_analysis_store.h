// Transients found in a media file, kept on disk across runs in the
// program's own cache folder (one small file per media path, never beside
// the user's media), so that opening a project again, or another project on
// the same loops, costs no analysis. Entries are keyed by everything the
// analysis depends on: the file's size and last-write time, a hash of a
// spread sample of its decoded audio, the decoded format, the frame count
// and the beat count. A key that differs in any of these is a miss, never a
// stale answer. Files are written to a temporary name and renamed into
// place; a reader takes nothing from a file that is short, damaged or made
// for another key.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"
#include "tarnk/loops/loop.h"

struct tKVANALYSISKEY {
  std::u16string path;
  ULONGLONG fileSize;
  ULONGLONG fileTime;     // last write, 100 ns units
  ULONGLONG contentHash;  // MediaAnalysisStore_HashAudio of the decoded audio
  INT64 frames;
  DWORD rate;
  WORD channels, bits, tag;
  DWORD beats;
};

// The folder that holds the entries (created when missing); null or empty
// turns the store off. The program sets it at start-up.
void MediaAnalysisStore_SetFolder(LPCWSTR folder);
// The store's folder as set, empty when off.
std::u16string MediaAnalysisStore_Folder();

// A hash of the decoded audio: its length and a sample of blocks spread
// evenly over it, so that a file rewritten in place with the same size and
// time still misses.
ULONGLONG MediaAnalysisStore_HashAudio(const void* audio, SIZE_T bytes);
// The file's size and last-write time for the key; FALSE when the file
// cannot be asked (the store is not used for it).
BOOL MediaAnalysisStore_StatFile(LPCWSTR path, ULONGLONG* size, ULONGLONG* writeTime);

// S_OK with the transients of the key's entry, S_FALSE when there is none
// that fits (absent, damaged, another key, store off).
HRESULT MediaAnalysisStore_Load(const tKVANALYSISKEY& key, std::vector<tKVTRANSIENT>* transients);
// Writes the key's entry (temporary file, then renamed over the old one).
// S_FALSE when the store is off.
HRESULT MediaAnalysisStore_Save(const tKVANALYSISKEY& key, const std::vector<tKVTRANSIENT>& transients);

// The entry's bytes and their reader, apart from the files (tests, fuzzing).
std::vector<BYTE> MediaAnalysisStore_Format(const tKVANALYSISKEY& key, const std::vector<tKVTRANSIENT>& transients);
HRESULT MediaAnalysisStore_Parse(const BYTE* data, SIZE_T size, const tKVANALYSISKEY& key,
                                 std::vector<tKVTRANSIENT>* transients);
// The entry file's full path for a media path.
std::u16string MediaAnalysisStore_EntryPath(const std::u16string& mediaPath);
