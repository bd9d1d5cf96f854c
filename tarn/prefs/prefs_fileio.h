// The twelve settings the file-format plug-in manager keeps in its own
// store: copied into a record and written back through its settings
// interface. Without that interface both leave everything as it is.
#pragma once

#include "platform/types.h"
#include "prefs/prefs.h"

struct IUnknown;

// Through the manager the media layer uses.
void Prefs_ReadFileIoSettings(tKVPREFS* prefs);
void Prefs_WriteFileIoSettings(const tKVPREFS* prefs);
// Through the given manager object (any object; asked for its settings interface).
void Prefs_ReadFileIoSettingsFrom(tKVPREFS* prefs, IUnknown* manager);
void Prefs_WriteFileIoSettingsFrom(const tKVPREFS* prefs, IUnknown* manager);
