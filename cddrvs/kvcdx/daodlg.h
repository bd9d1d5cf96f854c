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

// One pass of the burn object over `source` (closed afterwards), polled
// under `progress` until it ends: the status's result. `validate` holds the
// markers to the Red Book; `reserved` goes with the open request when
// `writeCdText` is set (the CD-TEXT record).
HRESULT Dao_Burn(IKvCDDiscAudioSource* source, HKVCD recorder, DWORD speed, BOOL test, BOOL underrunProtection,
                 DWORD validate, BOOL writeCdText, tKVLIST* markers, const tCDDISCCATALOG* catalog, const void* reserved,
                 DaoProgress* progress);
// A quick erase of the recorder's disc, polled under `progress`.
HRESULT Dao_Erase(HKVCD recorder, DWORD speed, DaoProgress* progress);
// Ejects the disc and shows the time it is expected to take; always 0.
HRESULT Dao_Eject(HKVCD recorder, DaoProgress* progress);

// The burn after the dialog's OK: disc after disc for as long as the user
// asks for another, under the progress window.
HRESULT Dao_Run(_kvdaoxburntag* record, DaoProgress* progress);
