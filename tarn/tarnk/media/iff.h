// Big-endian IFF chunks of AIFF and AIFC files: byte order, headers,
// searches, deleting a chunk, the 80-bit sample rate and markers.
//
// Four-character codes here hold their first character in the high byte
// ("FORM" is 0x464F524D), the opposite of the RIFF layer.
#pragma once

#include "platform/types.h"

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
PLATAPI void iff_ByteSwap16(void* buffer, DWORD count);
PLATAPI void iff_ByteSwap32(void* buffer, DWORD count);
PLATAPI void aiff_WriteByteSwap16(void* buffer, DWORD count);
PLATAPI void aiff_WriteByteSwap32(void* buffer, DWORD count);
PLATAPI HRESULT iff_ReadWORD(HANDLE file, WORD* value);
PLATAPI HRESULT iff_ReadDWORD(HANDLE file, DWORD* value);
PLATAPI HRESULT iff_WriteWORD(HANDLE file, WORD value);
PLATAPI HRESULT iff_WriteDWORD(HANDLE file, DWORD value);
PLATAPI HRESULT iff_ReadChunkHdr(HANDLE file, tKVIFFCHUNK* header);
PLATAPI HRESULT iff_WriteChunk(HANDLE file, const tKVIFFCHUNK* header);
PLATAPI HRESULT iff_WriteFileID(HANDLE file, DWORD formType, DWORD size);

PLATAPI HRESULT iff_ReadFormType(HANDLE file, tKVIFFCHUNK* header, DWORD* formType);
PLATAPI DWORD iff_SkipChunk(HANDLE file, DWORD size);
PLATAPI HRESULT iff_FindChunkHeader(HANDLE file, DWORD id, DWORD* size, LONG* remaining);
PLATAPI HRESULT iff_SeekChunkHeader(HANDLE file, DWORD id, DWORD* size);
PLATAPI HRESULT iff_FindChunkFromStart(HANDLE file, DWORD id, DWORD* size);
PLATAPI HRESULT iff_DeleteChunk(HANDLE file, DWORD id, DWORD* deleted);

PLATAPI BOOL iff_IsAIFFFileEx(HANDLE file, DWORD* formSize, BOOL* isAifc);
PLATAPI BOOL iff_IsAIFFFile(HANDLE file, DWORD* formSize);
PLATAPI HRESULT iff_GetAIFFWfx(HANDLE file, WAVEFORMATEX* format, DWORD* frames, DWORD* dataOffset);
// mantissa: four words, most significant first.
PLATAPI DWORD aiff_ConvertRate(WORD exponent, const WORD* mantissa);
PLATAPI void aiff_CreateRate(DWORD rate, WORD* exponent, WORD* mantissa);
PLATAPI HRESULT iff_FindMarker(HANDLE file, tKVIFFMARKER* marker, WORD id);
}
