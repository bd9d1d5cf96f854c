// Reading and writing 32-bit RIFF files chunk by chunk on a file handle.
//
// The layer keeps no state: the handle's file pointer is the only position.
// Four-character codes hold their first character in the low byte. The
// optional remaining counts bound a search to the rest of the enclosing
// container; a null pointer leaves it unbounded.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

// A body read into a global block (zero-filled, locked); the caller frees
// the data with KvGlobalFreePtr.
struct tKVRIFFDATA {
  DWORD size;
  void* data;
};

extern "C" {
KVAPI HRESULT riff_SaveLocation(HANDLE file, DWORD* position);
KVAPI HRESULT riff_RestoreLocation(HANDLE file, DWORD position);
KVAPI HRESULT riff_SeekDataStart(HANDLE file);
// Moves over size and its pad byte; returns the padded size.
KVAPI DWORD riff_SkipChunk(HANDLE file, DWORD size);

KVAPI HRESULT riff_ReadChunkHeader(HANDLE file, DWORD* id, DWORD* size);
KVAPI HRESULT riff_WriteChunkHeader(HANDLE file, DWORD id, DWORD size);
KVAPI HRESULT riff_ReadListHeader(HANDLE file, DWORD* listType, DWORD* size);
KVAPI HRESULT riff_WriteListHeader(HANDLE file, DWORD listType, DWORD size);
KVAPI HRESULT riff_ReadFileID(HANDLE file, DWORD* size, DWORD* formType);
KVAPI HRESULT riff_WriteFileID(HANDLE file, DWORD formType, DWORD size);
KVAPI HRESULT riff_ValidateChunkHeader(DWORD id, DWORD size);

KVAPI HRESULT riff_ReadData(HANDLE file, void* buffer, DWORD size);
KVAPI HRESULT riff_ReadDataBounded(HANDLE file, void* buffer, DWORD bufferSize, DWORD chunkSize);
KVAPI HRESULT riff_ReadDataAlloc(HANDLE file, tKVRIFFDATA* block);
KVAPI HRESULT riff_WriteChunk(HANDLE file, DWORD id, const void* data, DWORD size, DWORD* written);
KVAPI HRESULT riff_WriteANSIString(HANDLE file, LPCWSTR text, DWORD* written);
KVAPI HRESULT riff_ReadANSIString(HANDLE file, LPWSTR buffer, DWORD bufferChars, DWORD* size);

KVAPI HRESULT riff_SetRIFFSize(HANDLE file, DWORD size);
KVAPI HRESULT riff_UpdateRIFFSize(HANDLE file, LONG delta);
KVAPI HRESULT riff_GetFileSize(HANDLE file, DWORD* size);

KVAPI HRESULT riff_FindChunkHeader(HANDLE file, DWORD id, DWORD* size, LONG* remaining);
KVAPI HRESULT riff_FindChunkHeaderInRIFF(HANDLE file, DWORD id, DWORD* size, LONG* remaining);
KVAPI HRESULT riff_FindListChunk(HANDLE file, DWORD listType, DWORD* size, LONG* remaining);
KVAPI HRESULT riff_FindListChunkFromStart(HANDLE file, DWORD listType, DWORD* size);
KVAPI HRESULT riff_GetNumListEntries(HANDLE file, DWORD* count, LONG* remaining);
KVAPI HRESULT riff_SeekListEntry(HANDLE file, DWORD index, LONG* remaining);

KVAPI HRESULT riff_DeleteChunk(HANDLE file, DWORD id, DWORD* deleted, BOOL isList);
}
