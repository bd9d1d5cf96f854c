// The play configuration's record-data callback: the engine's record
// notifications become calls of the take writer and the record dialog.
#pragma once

#include "platform/types.h"

// Codes of the record-data callback.
#define KVRECDATA_TAKEEND 45u
#define KVRECDATA_INPLAY 46u
#define KVRECDATA_ISDEVICE 48u
#define KVRECDATA_OPEN 49u
#define KVRECDATA_ARM 50u
#define KVRECDATA_DISARM 53u
#define KVRECDATA_BLOCK 55u

// Where the next take goes and where the run began (100 ns), as the
// transport sets them before recording.
void Engine_SetRecordTarget(LPCWSTR path, DWORD argument);
void Engine_SetRunStart(LONGLONG time);
BOOL Engine_IsRecordArmed();

// Runs on the engine's record thread. Code 55: a3 is the block, a5:a6 its
// engine position in frames and a7 its frame count; code 49 opens the take
// when a3 is set.
LONG Engine_RecordDataCallback(void* mixer, DWORD code, void* context, const WAVEFORMATEX* format, DWORD_PTR a3,
                               LONG deviceId, DWORD_PTR a4, DWORD_PTR a5, DWORD_PTR a6, DWORD_PTR a7);
