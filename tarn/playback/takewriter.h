// The record file writer: the one take the engine's record path writes at a
// time. Recorded blocks go through two alternating buffers into the file
// behind 512 bytes of header room; closing the take writes its final header
// into that room (WAVE with a JUNK chunk filling the room, or Wave64 for
// large takes) or deletes a take that got no data.
#pragma once

#include "platform/types.h"
#include "tarnk/core/errors/kvresult.h"

struct tKVPROJECT;

inline constexpr DWORD kTakeHeaderBytes = 512;

// Channel selections.
enum TakeChannels : DWORD { kTakeBoth = 0, kTakeLeft = 1, kTakeRight = 2, kTakeMonoMix = 3 };

struct tKVRECWRITER {
  WCHAR path[260];
  WAVEFORMATEX format;  // the recorded stream: PCM, 2 channels
  HANDLE file;
  BYTE* buffers[2];
  DWORD bufferIndex;
  DWORD bufferSize;
  DWORD fill;
  LONGLONG bytesAccepted;  // header room plus every byte handed in
  LONGLONG bytesWritten;   // what reached the disk behind the header room
  DWORD channelSelection;
  DWORD active;
};

// The process-wide writer (read-only view, for tests and the benchmark).
const tKVRECWRITER* Record_Writer();

HRESULT Record_Open(tKVPROJECT* project, LPCWSTR path, DWORD unused, DWORD channelSelection);
HRESULT Record_Write(tKVPROJECT* project, DWORD_PTR unused0, DWORD_PTR unused1, const void* data, DWORD bytes,
                     LONGLONG enginePosition);
LONGLONG Record_GetTime();
LONGLONG Record_Stop(tKVPROJECT* project, DWORD_PTR unused0, DWORD_PTR unused1, DWORD_PTR unused2,
                     DWORD_PTR unused3, DWORD_PTR unused4, DWORD_PTR unused5);
HRESULT Record_Close();

// Set when a disk write of a take failed; the transport controller reads it
// when the recording stops and clears it at the next start.
BOOL Engine_GetRecordWriteError();
void Engine_ClearRecordWriteError();

// The 512-byte header of a take whose file holds `dataLength` data bytes in
// `fileFormat`; Wave64 from `riff64Limit` data bytes on. `padBytes` gets the
// zero bytes the form wants behind the data.
void Record_BuildHeader(BYTE header[kTakeHeaderBytes], const WAVEFORMATEX* fileFormat, LONGLONG dataLength,
                        LONGLONG riff64Limit, DWORD* padBytes);
