// Loop information checks, the track type it implies, and the "tarn" chunk
// that carries it inside WAV files.
#pragma once

#include "platform/types.h"
#include "tarnk/loops/loop.h"

struct tKVMEDIA;
struct tKVMEDIASTREAM;

#define KVLOOPINFO_ROOTSET 0x2u
#define KVLOOPINFO_STRETCH 0x4u
#define KVLOOPINFO_DISKBASED 0x8u
#define KVLOOPINFO_BEATSASSTORED 0x10u
#define KVLOOPINFO_BYTES 24u
#define KVLOOPINFO_DEFAULTROOT 0x8000003Cu  // root note 60, as the program writes it

#define KVTRACKTYPE_LOOP 0u
#define KVTRACKTYPE_ONESHOT 1u
#define KVTRACKTYPE_STRETCH 2u

// 1 one-shot, 2 tempo-mapped, 0 loop.
DWORD LoopInfo_TrackType(const tKVLOOPINFO* info);
// The meter numerator doubled until the tempo the length implies reaches
// 75 BPM; 0 when frames, rate or the numerator is 0 or below.
DWORD LoopInfo_DefaultBeats(const tKVLOOPINFO* info, LONGLONG frames, LONG rate);
void LoopInfo_Normalize(tKVLOOPINFO* info, LONGLONG frames, LONG rate, BOOL oneShot);
void LoopInfo_InitDefaults(tKVLOOPINFO* info);

// The 24 little-endian bytes of the record.
void LoopInfo_ToBytes(const tKVLOOPINFO* info, BYTE out[KVLOOPINFO_BYTES]);
void LoopInfo_FromBytes(const BYTE in[KVLOOPINFO_BYTES], tKVLOOPINFO* info);

// Reads the "tarn" chunk of a RIFF WAVE file: S_FALSE when there is none,
// KVERR_FILEREAD when the chunk is shorter than the record.
HRESULT LoopChunk_Read(LPCWSTR path, tKVLOOPINFO* info);
// Replaces (or adds) the "tarn" chunk. The file is rewritten beside the
// target and renamed over it only when complete.
HRESULT LoopChunk_Write(LPCWSTR path, const tKVLOOPINFO* info);

// Writes the loop information into the media's file and keeps it as the
// first audio stream's record; S_OK without an audio stream.
HRESULT Media_SaveLoopInfo(tKVMEDIA* media, const tKVLOOPINFO* info);

// One GUID-tagged list of stretch information 2 as the reader's record
// enumerator delivers it (list header, then per record a 28-byte header and
// its payload). The header list sets *present; lists of other GUIDs are
// ignored. A damaged record gives KVERR_FILEREAD; what was read before it
// stays.
HRESULT LoopInfo_ReadTaggedList(const BYTE* data, size_t size, tKVSTRETCHINFO2* info, DWORD* present);

// Fills a track's loop record for a track type from an audio stream: the
// stream's loop information when its type matches, else defaults from the
// length; normalised; with the stretch information a loop keeps.
HRESULT Track_BuildLoopRecord(const tKVMEDIASTREAM* stream, DWORD trackType, tKVLOOP* loop);
