// The "tarn" chunk of a WAV file (and its like in Wave64 and AIFF files):
// the 24 bytes of a loop information record. Shared by the program and the
// WAV, Wave64 and AIFF file-format plug-in.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

#define KVLOOPCHUNK_BYTES 24u

extern "C" {
// S_OK with the record; S_FALSE when the file has no such chunk;
// KVERR_NOTFOUND when the file cannot be opened; KVERR_FILEOPEN when it is
// not a WAV, Wave64 or AIFF file; KVERR_FILEREAD when the chunk is shorter than the record.
KVAPI HRESULT KvLoopChunk_Read(LPCWSTR path, BYTE record[KVLOOPCHUNK_BYTES]);
// The same from a file a reader already holds open for reading (its file
// pointer moves), without opening it again.
KVAPI HRESULT KvLoopChunk_ReadOpen(HANDLE file, BYTE record[KVLOOPCHUNK_BYTES]);
// Replaces (or adds) the chunk. The file is rewritten beside the target,
// read back, and renamed over it only when complete.
KVAPI HRESULT KvLoopChunk_Write(LPCWSTR path, const BYTE record[KVLOOPCHUNK_BYTES]);
}
