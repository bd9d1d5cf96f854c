// The "tarn" chunk of a RIFF WAVE file: the 24 bytes of a loop information
// record. Shared by the program and the WAV file-format plug-in.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

#define KVLOOPCHUNK_BYTES 24u

extern "C" {
// S_OK with the record; S_FALSE when the file has no such chunk;
// KVERR_NOTFOUND when the file cannot be opened; KVERR_FILEOPEN when it is
// not a WAVE file; KVERR_FILEREAD when the chunk is shorter than the record.
KVAPI HRESULT KvLoopChunk_Read(LPCWSTR path, BYTE record[KVLOOPCHUNK_BYTES]);
// Replaces (or adds) the chunk. The file is rewritten beside the target,
// read back, and renamed over it only when complete.
KVAPI HRESULT KvLoopChunk_Write(LPCWSTR path, const BYTE record[KVLOOPCHUNK_BYTES]);
}
