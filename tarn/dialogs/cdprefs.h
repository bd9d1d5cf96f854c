// The burn drive the preferences remember: by the drive's identity (three
// address numbers and three texts), since the recorder list is built again
// on every run and its order may change.
#pragma once

#include "platform/cd/cdtypes.h"
#include "platform/types.h"

struct tKVLIST;
struct tKVPREFS;

// Stores entry `index` of the program's recorder list as the burn drive;
// an index outside the list (or no list) empties the identity.
void CdPrefs_SelectDrive(tKVPREFS* prefs, LONG index);
// With no drive stored (an address number of -1), stores the first drive of
// `recorders` that can burn: 1 when one was stored, else 0.
BOOL CdPrefs_DefaultBurnDrive(tKVPREFS* prefs, tKVLIST* recorders);
// Stores an identity (null empties it), and reads it back.
void CdPrefs_StoreDrive(tKVPREFS* prefs, const tCDR_DEVICEID* id);
tCDR_DEVICEID CdPrefs_StoredDrive(const tKVPREFS* prefs);
