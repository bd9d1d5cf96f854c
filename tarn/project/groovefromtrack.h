// A loop track's own feel as a groove of the project's groove pool.
#pragma once

#include "platform/types.h"

struct tKVPROJECT;
struct tKVTRACK;
struct tKVGROOVEREC;
struct tKVLOOP;

// One undo step: the loop track's stretch markers become a groove named
// after the track (a groove of that name is replaced in place once the user
// agrees). 1 for a track that is not a loop, 0 when done or declined, else
// the error. `added` (may be null) receives the groove.
HRESULT Track_AddQuantizeGrooveToPool(tKVPROJECT* project, tKVTRACK* track, tKVGROOVEREC** added = nullptr);
// One undo step of type `undoType`: the loop's stretch markers become a
// groove called `name` (a groove of that name is replaced in place once the
// user agrees), and the tracks using it are marked changed. 0 when done or
// declined, else the error; `added` (may be null) receives the groove.
HRESULT Project_AddGrooveFromLoop(tKVPROJECT* project, LPCWSTR name, tKVLOOP* loop, DWORD undoType, LPCWSTR undoTag,
                                  tKVGROOVEREC** added = nullptr);
// Marks changed every track other than a Meterloomed one whose groove
// regions use the groove.
void Project_MarkTracksUsingGroove(tKVPROJECT* project, const tKVGROOVEREC* groove);
