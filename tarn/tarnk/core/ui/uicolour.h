// Interface colours by id: system colours below 100 and the kernel's table
// of application colours, ids 100-161. A table entry is a plain COLORREF, or
// with top byte 0x04 the system colour of the index in its low 24 bits, or
// with top byte 0x05 that system colour pushed away from mid grey so that it
// stands out on high-colour screens.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

#define KVUICOLOR_FIRST 100
#define KVUICOLOR_LAST 161
#define KVUICOLOR_COUNT (KVUICOLOR_LAST - KVUICOLOR_FIRST + 1)
// Table entries that follow a system colour.
#define KVUICOLOR_SYSTEM(index) (0x04000000u | static_cast<DWORD>(index))
#define KVUICOLOR_SYSTEM_CONTRAST(index) (0x05000000u | static_cast<DWORD>(index))

extern "C" {
// |id| below 100: the system colour |id|; 100-161: the current entry;
// -100 to -161: the default entry of that id; 0xFFFFFFFF beyond 161.
KVAPI COLORREF KvGetUIColorAbsolute(int id);
// The same colour as the screen shows it.
KVAPI COLORREF KvGetUIColor(int id);
// Stores an entry for 100-161 and returns TRUE; FALSE for other ids.
// Brushes and pens made earlier keep their colour until they are rebuilt.
KVAPI BOOL KvSetUIColor(int id, DWORD value);
}

// Start-up and system colour changes: the table goes back to its defaults.
void KvUIColors_LoadDefaults();
