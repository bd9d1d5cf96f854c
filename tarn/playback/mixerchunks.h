// The mixer in the project file and in the mixer's undo records: the audio
// configuration payload (a 1,764-byte record, then bus states in the undo
// form) and the mixer list (the configuration chunk, then one bus-state
// chunk per bus).
#pragma once

#include "platform/com/stream.h"
#include "platform/types.h"
#include "project/audioconfig.h"

struct tKVPROJECT;
struct tKVPROJFILEJOB;

#define KVAUDIOCONFIG_PAYLOADVERSION 5u
#define KVAUDIOCONFIG_RECORDBYTES 1764u
#define KVAUDIOCONFIG_WITHSTATES 0x80000000u

// The bus removed last (its index and type ride in the configuration for
// the undo records).
LONG AudioConfig_LastRemovedIndex(const tKVAUDIOCONFIG* config);
DWORD AudioConfig_LastRemovedType(const tKVAUDIOCONFIG* config);
void AudioConfig_NoteRemoved(tKVAUDIOCONFIG* config, LONG index, DWORD type);

HRESULT AudioConfig_WriteStream(tKVAUDIOCONFIG* config, IStream* stream, BOOL withStates, BOOL abbreviated);
HRESULT AudioConfig_ReadStream(IStream* stream, BOOL withStates, tKVAUDIOCONFIG* config);

// The mixer list of the project file (`stream` is the file's chunk stream).
HRESULT ProjFile_WriteMixer(HANDLE file, IStream* stream, tKVPROJECT* project);
HRESULT ProjFile_ReadMixer(HANDLE file, tKVPROJFILEJOB* job, IStream* stream, tKVPROJECT* project, ULONGLONG listSize);
