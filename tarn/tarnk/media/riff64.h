// Reading and writing 64-bit RIFF (Wave64) files: GUID chunk ids, 64-bit
// sizes that count the 24-byte header, chunks aligned to 8 bytes.
//
// Same calling style as the 32-bit layer; remaining counts are signed 64-bit.
// Prepare and complete write a chunk whose size is known only at its end.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"
#include "tarnk/media/riff.h"

struct tKVDISPLIST;

extern "C" {
KVAPI extern const GUID KVGUID_RIFF64_RIFF;  // {66666972-912E-11CF-A5D6-28DB04C10000}
KVAPI extern const GUID KVGUID_RIFF64_LIST;  // {7473696C-912F-11CF-A5D6-28DB04C10000}
KVAPI extern const GUID KVGUID_RIFF64_DISP;  // display objects

KVAPI HRESULT riff64_SaveLocation(HANDLE file, ULONGLONG* position);
KVAPI HRESULT riff64_RestoreLocation(HANDLE file, ULONGLONG position);
KVAPI HRESULT riff64_SeekDataStart(HANDLE file);
KVAPI ULONGLONG riff64_SkipChunk(HANDLE file, ULONGLONG size);
KVAPI ULONGLONG riff64_AmountWritten(HANDLE file, ULONGLONG start);

KVAPI HRESULT riff64_ReadChunkHeader(HANDLE file, GUID* id, ULONGLONG* size);
// A chunk header already in memory, checked as riff64_ReadChunkHeader checks
// the one it reads.
KVAPI HRESULT riff64_ParseChunkHeader(const BYTE header[24], GUID* id, ULONGLONG* size);
KVAPI HRESULT riff64_WriteChunkHeader(HANDLE file, GUID id, ULONGLONG size);
KVAPI HRESULT riff64_ReadListHeader(HANDLE file, GUID* listType, ULONGLONG* size);
KVAPI HRESULT riff64_WriteListHeader(HANDLE file, GUID listType, ULONGLONG size);
KVAPI HRESULT riff64_ReadFileID(HANDLE file, ULONGLONG* size, GUID* form);
KVAPI HRESULT riff64_WriteFileID(HANDLE file, GUID form, ULONGLONG size);
KVAPI HRESULT riff64_ValidateChunkHeader(GUID id, ULONGLONG size);

KVAPI HRESULT riff64_ReadData(HANDLE file, void* buffer, DWORD size);
KVAPI HRESULT riff64_ReadDataBounded(HANDLE file, void* buffer, DWORD bufferSize, ULONGLONG chunkSize);
KVAPI HRESULT riff64_ReadDataAlloc(HANDLE file, tKVRIFFDATA* block);
KVAPI HRESULT riff64_WriteData(HANDLE file, const void* data, DWORD size, DWORD* written);
KVAPI HRESULT riff64_WriteToFile(HANDLE file, const void* data, DWORD size);
KVAPI HRESULT riff64_Pad(HANDLE file, ULONGLONG start);
KVAPI HRESULT riff64_WriteChunk(HANDLE file, GUID id, const void* data, DWORD size, ULONGLONG* written);

KVAPI HRESULT riff64_PrepareChunk(HANDLE file, GUID id, ULONGLONG* start);
KVAPI HRESULT riff64_PrepareList(HANDLE file, GUID listType, ULONGLONG* start);
KVAPI HRESULT riff64_CompleteChunk(HANDLE file, ULONGLONG start);
KVAPI HRESULT riff64_WriteChunkToFile(HANDLE file, GUID id, const void* data, DWORD size);

KVAPI HRESULT riff64_SetRIFFSize(HANDLE file, ULONGLONG size);
KVAPI HRESULT riff64_UpdateRIFFSize(HANDLE file, LONGLONG delta);

KVAPI HRESULT riff64_FindChunkHeader(HANDLE file, GUID id, ULONGLONG* size, LONGLONG* remaining);
KVAPI HRESULT riff64_FindChunkHeaderInRIFF(HANDLE file, GUID id, ULONGLONG* size, LONGLONG* remaining);
KVAPI HRESULT riff64_FindListChunk(HANDLE file, GUID listType, ULONGLONG* size, LONGLONG* remaining);
KVAPI HRESULT riff64_FindListChunkFromStart(HANDLE file, GUID listType, ULONGLONG* size);
KVAPI HRESULT riff64_GetNumListEntries(HANDLE file, DWORD* count, LONGLONG* remaining);
KVAPI HRESULT riff64_SeekListEntry(HANDLE file, DWORD index, LONGLONG* remaining);
KVAPI HRESULT riff64_DeleteChunk(HANDLE file, GUID id, ULONGLONG* deleted);

KVAPI HRESULT displist64_Save(HANDLE file, tKVDISPLIST* list, ULONGLONG* written);
KVAPI HRESULT displist64_Load(HANDLE file, tKVDISPLIST* list, LONGLONG* remaining);
}
