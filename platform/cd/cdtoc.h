// Tables of contents, tracks and their index points, reading a disc's TOC,
// the disc id, and the CD units (sectors, MSF, BCD).
#pragma once

#include "platform/cd/cdtypes.h"
#include "platform/types.h"

// Read flags of cdr_ReadTOC.
#define KVCDREAD_CATALOG 0x02u
#define KVCDREAD_ISRC 0x04u
#define KVCDREAD_CDTEXT 0x08u
// Answers 1 to go on.
typedef BOOL (*KVCDREADTOCPROC)(void* context, DWORD done, DWORD total);

extern "C" {
KVCDIAPI DWORD cdrtoc_GetTrackCount(const _toc* toc);
// Track `index` (0-based), or null.
KVCDIAPI _track* cdrtoc_GetTrack(const _toc* toc, DWORD index);
// Replaces the TOC's track list by `count` zeroed tracks.
KVCDIAPI HRESULT cdrtoc_AllocTrackList(_toc* toc, DWORD count);
KVCDIAPI HRESULT cdrtoc_FreeTrackList(_toc* toc);
KVCDIAPI HRESULT cdrtoc_AllocIndexList(_track* track, DWORD count);
KVCDIAPI HRESULT cdrtoc_FreeIndexList(_track* track);
// Sets each track's bytes per frame from its kind.
KVCDIAPI HRESULT cdrtoc_FillBytesPerFrame(_toc* toc);
KVCDIAPI HRESULT cdrtrack_FillBytesPerFrameTAO(_track* track);
// Index points: 0 is the pregap start, 1 the track start, then the list.
KVCDIAPI DWORD cdrtrack_GetIndexCount(const _track* track);
KVCDIAPI DWORD cdrtrack_GetIndex(const _track* track, DWORD index);
KVCDIAPI HRESULT cdr_ReadTOC(HKVCD recorder, _toc* toc, DWORD flags, KVCDREADTOCPROC callback, void* context);
// The freedb disc id of a TOC.
KVCDIAPI DWORD kvcddb_DiscID(const _toc* toc);

KVCDIAPI void cdr_LBAToMSF(DWORD sector, _cdrmsf* msf);
KVCDIAPI DWORD cdr_MSFToLBA(const _cdrmsf* msf);
// "mm:ss:ff" (terminated; at least 9 units).
KVCDIAPI int cdr_FormatLBA(DWORD sector, LPWSTR out, int size);
KVCDIAPI BYTE cdr_ToBCD(BYTE value);
KVCDIAPI WORD cdr_ByteSwap16(WORD value);
KVCDIAPI DWORD cdr_ByteSwap32(DWORD value);
}
