// Loop information read from a media's file, the track type a media
// suggests, a media's markers, and binding a track to a media.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/com/stream.h"
#include "platform/types.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/loops/loop.h"

struct tKVMEDIA;
struct tKVTRACK;
struct tKVPROJECT;
struct IKvMediaFile;

// (Re)reads the first audio stream's loop information, stretch information
// and stretch information 2; E_FAIL without an audio stream. Readers
// without loop properties or record lists yield none and no error.
HRESULT Media_LoadLoopInfo(tKVMEDIA* media);
// 0 loop, 1 one-shot, 2 tempo-mapped; *fromLength TRUE when the file had no
// loop information.
DWORD Media_GetLoopType(tKVMEDIA* media, BOOL* fromLength);
DWORD Media_GuessTypeFromLength(tKVMEDIA* media);
// Empties the list and reads the file's marker records into it; kind-0
// records only with `all`.
HRESULT Media_ReadMarkers(IKvMediaFile* reader, tKVLIST* markers, BOOL all);
// Binds a track to a media: one use more of the new media and one less of
// the old in the project's pool; the loop record is rebuilt when asked or
// when the media's length changed.
HRESULT Track_SetMedia(tKVTRACK* track, tKVMEDIA* media, DWORD trackType, BOOL reload, BOOL readMarkers);
// Writes the record through the writer of the file's own format: the media
// is closed for the write and reopened in every case.
HRESULT Media_SaveLoopInfoThroughReader(tKVMEDIA* media, const tKVLOOPINFO* info);
// Loop tracks drop the pointers their loop records keep into in-memory
// audio (after a reload moved it); every track's drawing caches go.
void Project_ResetLoopData(tKVPROJECT* project);
// The media information text: one line per stream kind.
HRESULT Media_GetInfoText(tKVMEDIA* media, LPWSTR buffer, int capacity);

// The readers of outside bytes behind them. A stream is read whole from its
// start (KVERR_FILEREAD past 16 MB).
HRESULT LoopInfo_ReadStreamBytes(IStream* stream, std::vector<BYTE>* out);
// Stretch records (a 12-byte header with the count third, 32-byte records)
// into the beat and marker lists; records past the end are skipped.
HRESULT LoopInfo_ReadStretchRecords(const BYTE* data, size_t size, tKVSTRETCHINFO* info);
// Marker records in the older layout of a markers stream (a 12-byte header
// with the count third, then per record {u32, i64 time, i64 length, u32
// region flag, u32 name bytes} and the UTF-16 name); times stay in 100 ns.
// KVERR_FILEREAD when a record runs short.
HRESULT MediaMarkers_Parse(const BYTE* data, size_t size, tKVLIST* markers, BOOL all);
