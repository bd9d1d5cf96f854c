// What the record calls share: the step's sets, the open-step check and
// appending headers to the open step (undo_api.cpp).
#pragma once

#include "project/undo/undojournal.h"

struct UndoKey {
  DWORD key;
  DWORD index;
};

tKVUNDOJOURNAL* UndoApi_Journal(tKVPROJECT* project);
// True when the key was new (and is now in the set).
bool UndoApi_AddKey(tKVUNDOJOURNAL* j, KvUndoSet which, DWORD key, DWORD index);
// Writes the records into the open step; a failure resets the journal.
HRESULT UndoApi_Append(tKVPROJECT* project, tKVUNDORECORD* records, DWORD count);
// The journal when a step is open (*hr S_OK), else E_FAIL.
tKVUNDOJOURNAL* UndoApi_OpenStep(tKVPROJECT* project, HRESULT* hr);
tKVUNDORECORD UndoApi_Header(const char (&fourcc)[5], DWORD subKind, DWORD objectId);
