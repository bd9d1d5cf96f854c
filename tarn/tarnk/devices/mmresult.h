// Wave device results as HRESULTs, and the error detail line a failed
// playback open adds.
#pragma once

#include "platform/sound/mmsystem.h"
#include "tarnk/kvapi.h"

KVAPI HRESULT KvDevices_MMResultToHResult(MMRESULT result);
// Maps the result and adds the line naming the device to the error
// details; returns what the details answer.
KVAPI HRESULT KvDevices_ReportPlaybackOpenError(MMRESULT result, LPCWSTR deviceName);
