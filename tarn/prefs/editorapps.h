// The outside editing applications named in the settings: recognising our
// own audio editor by its executable, and finding its newest installed
// version through its local-server registrations.
#pragma once

#include "platform/types.h"
#include "prefs/prefs.h"

#define KVEDITOR_NONE 0
#define KVEDITOR_OTHER 1
#define KVEDITOR_FIRST 2
#define KVEDITOR_BRISK 3
#define KVEDITOR_V5 4
#define KVEDITOR_ATELIER5 5
#define KVEDITOR_V6 6
#define KVEDITOR_V7 7

#define KVEDITOR_NAMECHARS 70

// The editor kind of `path` (KVPREFS_PATHCHARS units); may replace `path`
// and `name` (KVEDITOR_NAMECHARS units). A missing file clears both.
// With `searchNewest` a missing file or a versioned kind is replaced by
// the newest registered version.
LONG EditorApp_Detect(LONG storedKind, LPWSTR path, LPWSTR name, BOOL searchNewest);
// Detects applications 1 to 3 and stores their kinds; the search for the
// newest version fills one slot only.
void EditorApps_DetectAll(tKVPREFS* prefs);
// The file part of a registered local-server command line: quotes and
// switches removed (at most capacity - 1 units).
void EditorApp_ServerFile(LPCWSTR value, LPWSTR out, int capacity);
// The registered companion DVD burning application: S_OK with its long
// path in `buffer` (KVPREFS_PATHCHARS units), E_FAIL when it is not
// registered or its file is missing.
HRESULT DvdBurner_FindServer(LPWSTR buffer);
