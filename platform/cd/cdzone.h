// The machine's time zone as disc file systems record it.
#pragma once

#include "platform/cd/cdtypes.h"

extern "C" {
// Minutes of the zone's standard time east of Greenwich (daylight saving
// not applied), from TZ or the system's zone.
KVCDIAPI LONG KvCdiGetStandardZoneMinutes();
}
