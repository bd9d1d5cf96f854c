// The disc-at-once burn dialog's steps, callable on their own.
#pragma once

#include "cddrvs/kvcdx/kvcdxburn.h"

struct DaoProgress;

// Maps the request's CD markers to PQ items and checks them against the Red
// Book (the problem shown over `owner`, when given): 0 when the disc can be
// burned, 1 when it breaks a rule, or the error that kept the check from
// running.
HRESULT Dao_CheckRecord(HWND owner, const _kvdaoxburntag* record);

// The disc's length in 44,100 Hz frames: the furthest end of a burned marker.
INT64 Dao_TotalFrames(tKVLIST* markers);
// Sectors the disc's audio takes: whole sectors of 588 frames, the last
// one partly filled.
DWORD Dao_SectorsNeeded(INT64 frames);

// The options the recorder can honour: auto-erase, eject and underrun
// protection drop out when it lacks them, and a recorder that cannot write
// a catalogue number gets an empty one. Fails when its capabilities cannot
// be read.
HRESULT Dao_ResolveOptions(HKVCD recorder, DWORD options, tCDDISCCATALOG* catalog, DWORD* resolved);

// The burn after the dialog's OK: disc after disc for as long as the user
// asks for another, under the progress window.
HRESULT Dao_Run(_kvdaoxburntag* record, DaoProgress* progress);
