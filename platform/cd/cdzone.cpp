// The zone's standard offset, read fresh each time so a changed TZ counts.
#include "platform/cd/cdzone.h"

#include <ctime>

extern "C" LONG KvCdiGetStandardZoneMinutes() {
  tzset();
  // `timezone` counts seconds west of Greenwich for standard time.
  return static_cast<LONG>(-timezone / 60);
}
