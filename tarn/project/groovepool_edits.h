// Groove pool edits as undo steps: a new default groove, duplicates,
// deleting grooves (asking about those still used on the timeline),
// pointing groove regions at another groove and adding a groove file.
#pragma once

#include "platform/types.h"
#include "prefs/prefids.h"
#include "project/groovepool.h"
#include "project/project.h"


HRESULT GroovePool_NewGroove(tKVPROJECT* project, tKVGROOVEREC** out);
// `grooves` holds tKVGROOVEREC*.
HRESULT GroovePool_DuplicateGrooves(tKVPROJECT* project, tKVLIST* grooves);
// Grooves the user keeps (No) leave the list.
HRESULT GroovePool_DeleteGrooves(tKVPROJECT* project, tKVLIST* grooves);
HRESULT Project_RetargetGrooveRegions(tKVPROJECT* project, DWORD grooveId, tKVGROOVEREC* groove, BOOL asStep);
// With a project: the file's groove in its pool as an undo step; without:
// the global pool's.
HRESULT GroovePool_Acquire(LPCWSTR path, tKVPROJECT* project, tKVGROOVEREC** out);
