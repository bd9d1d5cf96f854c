// Repairs of the folder settings: a folder that cannot be written to is
// replaced by one of the user's own folders, the program's or the system's
// temporary folder.
#pragma once

#include "platform/types.h"
#include "prefs/prefs.h"

// Stands for the project's own folder in a media save folder setting.
#define KVPREFS_PROJECTTOKEN u"<Project>"

// 1 when a file can be made, opened for reading and writing and deleted in the folder.
int Prefs_IsWritableFolder(LPCWSTR path);
// Keeps a writable folder, else replaces it by the shell folder (CSIDL_*),
// the program's "Temp" folder or the system's temporary folder.
void Prefs_EnsureUserFolder(LPWSTR path, int capacity, int shellFolder);
// Keeps a writable folder, else the program's "Grooves" folder (made when
// missing) or the program's folder.
void Prefs_EnsureGrooveFolder(LPWSTR path, int capacity);
// The default project folder and the media save folders that are no
// writable folder (the project token aside).
void Prefs_EnsureProjectFolders(tKVPREFS* prefs);
