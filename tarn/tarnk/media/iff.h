// Big-endian IFF chunks of AIFF and AIFC files: byte order, headers,
// searches, deleting a chunk, the 80-bit sample rate and markers.
//
// Four-character codes here hold their first character in the high byte
// ("FORM" is 0x464F524D), the opposite of the RIFF layer.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

struct tKVIFFCHUNK {
  DWORD id;
  DWORD size;
};

#pragma pack(push, 1)
// A marker as iff_FindMarker gives it: id and position in host order, then
// the name's count byte.
struct tKVIFFMARKER {
  WORD id;
  DWORD position;
  BYTE nameLength;
};
#pragma pack(pop)
static_assert(sizeof(tKVIFFMARKER) == 7);

extern "C" {
KVAPI void iff_ByteSwap16(void* buffer, DWORD count);
KVAPI void iff_ByteSwap32(void* buffer, DWORD count);
KVAPI void aiff_WriteByteSwap16(void* buffer, DWORD count);
KVAPI void aiff_WriteByteSwap32(void* buffer, DWORD count);
KVAPI HRESULT iff_ReadWORD(HANDLE file, WORD* value);
KVAPI HRESULT iff_ReadDWORD(HANDLE file, DWORD* value);
KVAPI HRESULT iff_WriteWORD(HANDLE file, WORD value);
KVAPI HRESULT iff_WriteDWORD(HANDLE file, DWORD value);
KVAPI HRESULT iff_ReadChunkHdr(HANDLE file, tKVIFFCHUNK* header);
KVAPI HRESULT iff_WriteChunk(HANDLE file, const tKVIFFCHUNK* header);
KVAPI HRESULT iff_WriteFileID(HANDLE file, DWORD formType, DWORD size);

KVAPI HRESULT iff_ReadFormType(HANDLE file, tKVIFFCHUNK* header, DWORD* formType);
KVAPI DWORD iff_SkipChunk(HANDLE file, DWORD size);
KVAPI HRESULT iff_FindChunkHeader(HANDLE file, DWORD id, DWORD* size, LONG* remaining);
KVAPI HRESULT iff_SeekChunkHeader(HANDLE file, DWORD id, DWORD* size);
KVAPI HRESULT iff_FindChunkFromStart(HANDLE file, DWORD id, DWORD* size);
KVAPI HRESULT iff_DeleteChunk(HANDLE file, DWORD id, DWORD* deleted);

KVAPI BOOL iff_IsAIFFFileEx(HANDLE file, DWORD* formSize, BOOL* isAifc);
KVAPI BOOL iff_IsAIFFFile(HANDLE file, DWORD* formSize);
KVAPI HRESULT iff_GetAIFFWfx(HANDLE file, WAVEFORMATEX* format, DWORD* frames, DWORD* dataOffset);
// mantissa: four words, most significant first.
KVAPI DWORD aiff_ConvertRate(WORD exponent, const WORD* mantissa);
KVAPI void aiff_CreateRate(DWORD rate, WORD* exponent, WORD* mantissa);
KVAPI HRESULT iff_FindMarker(HANDLE file, tKVIFFMARKER* marker, WORD id);
}
