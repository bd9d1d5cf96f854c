// Reading and writing 64-bit RIFF (Wave64) files: GUID chunk ids, 64-bit
// sizes that count the 24-byte header, chunks aligned to 8 bytes.
//
// Same calling style as the 32-bit layer; remaining counts are signed 64-bit.
// Prepare and complete write a chunk whose size is known only at its end.
#pragma once

#include "platform/types.h"
#include "tarnk/media/riff.h"

struct tKVDISPLIST;

extern "C" {
PLATAPI extern const GUID KVGUID_RIFF64_RIFF;  // {66666972-912E-11CF-A5D6-28DB04C10000}
PLATAPI extern const GUID KVGUID_RIFF64_LIST;  // {7473696C-912F-11CF-A5D6-28DB04C10000}
PLATAPI extern const GUID KVGUID_RIFF64_DISP;  // display objects

PLATAPI HRESULT riff64_SaveLocation(HANDLE file, ULONGLONG* position);
PLATAPI HRESULT riff64_RestoreLocation(HANDLE file, ULONGLONG position);
PLATAPI HRESULT riff64_SeekDataStart(HANDLE file);
PLATAPI ULONGLONG riff64_SkipChunk(HANDLE file, ULONGLONG size);
PLATAPI ULONGLONG riff64_AmountWritten(HANDLE file, ULONGLONG start);

PLATAPI HRESULT riff64_ReadChunkHeader(HANDLE file, GUID* id, ULONGLONG* size);
PLATAPI HRESULT riff64_WriteChunkHeader(HANDLE file, GUID id, ULONGLONG size);
PLATAPI HRESULT riff64_ReadListHeader(HANDLE file, GUID* listType, ULONGLONG* size);
PLATAPI HRESULT riff64_WriteListHeader(HANDLE file, GUID listType, ULONGLONG size);
PLATAPI HRESULT riff64_ReadFileID(HANDLE file, ULONGLONG* size, GUID* form);
PLATAPI HRESULT riff64_WriteFileID(HANDLE file, GUID form, ULONGLONG size);
PLATAPI HRESULT riff64_ValidateChunkHeader(GUID id, ULONGLONG size);

PLATAPI HRESULT riff64_ReadData(HANDLE file, void* buffer, DWORD size);
PLATAPI HRESULT riff64_ReadDataBounded(HANDLE file, void* buffer, DWORD bufferSize, ULONGLONG chunkSize);
PLATAPI HRESULT riff64_ReadDataAlloc(HANDLE file, tKVRIFFDATA* block);
PLATAPI HRESULT riff64_WriteData(HANDLE file, const void* data, DWORD size, DWORD* written);
PLATAPI HRESULT riff64_WriteToFile(HANDLE file, const void* data, DWORD size);
PLATAPI HRESULT riff64_Pad(HANDLE file, ULONGLONG start);
PLATAPI HRESULT riff64_WriteChunk(HANDLE file, GUID id, const void* data, DWORD size, ULONGLONG* written);

PLATAPI HRESULT riff64_PrepareChunk(HANDLE file, GUID id, ULONGLONG* start);
PLATAPI HRESULT riff64_PrepareList(HANDLE file, GUID listType, ULONGLONG* start);
PLATAPI HRESULT riff64_CompleteChunk(HANDLE file, ULONGLONG start);
PLATAPI HRESULT riff64_WriteChunkToFile(HANDLE file, GUID id, const void* data, DWORD size);

PLATAPI HRESULT riff64_SetRIFFSize(HANDLE file, ULONGLONG size);
PLATAPI HRESULT riff64_UpdateRIFFSize(HANDLE file, LONGLONG delta);

PLATAPI HRESULT riff64_FindChunkHeader(HANDLE file, GUID id, ULONGLONG* size, LONGLONG* remaining);
PLATAPI HRESULT riff64_FindChunkHeaderInRIFF(HANDLE file, GUID id, ULONGLONG* size, LONGLONG* remaining);
PLATAPI HRESULT riff64_FindListChunk(HANDLE file, GUID listType, ULONGLONG* size, LONGLONG* remaining);
PLATAPI HRESULT riff64_FindListChunkFromStart(HANDLE file, GUID listType, ULONGLONG* size);
PLATAPI HRESULT riff64_GetNumListEntries(HANDLE file, DWORD* count, LONGLONG* remaining);
PLATAPI HRESULT riff64_SeekListEntry(HANDLE file, DWORD index, LONGLONG* remaining);
PLATAPI HRESULT riff64_DeleteChunk(HANDLE file, GUID id, ULONGLONG* deleted);

PLATAPI HRESULT displist64_Save(HANDLE file, tKVDISPLIST* list, ULONGLONG* written);
PLATAPI HRESULT displist64_Load(HANDLE file, tKVDISPLIST* list, LONGLONG* remaining);
}
