// A track's events as a whole when its type changes (lengths in ticks or in
// time), media offsets against the downbeat, the type change itself with
// its memory question, and duplicating a track.
#pragma once

#include "platform/types.h"
#include "project/project.h"
#include "tracks/track.h"
#include "tarnk/core/errors/kvresult.h"

#define KVTRACK_LOOPRAMLIMIT 4096000ull

// Lengths between ticks and 100 ns through the project's tempo map; starts
// stay in ticks. Open-ended lengths are left alone.
void Track_EventsTicksToTime(tKVTRACK* track);
void Track_EventsTimeToTicks(tKVTRACK* track);
// One-shots keep lengths in time, every other type in ticks.
void Track_ConvertEventUnits(tKVTRACK* track, DWORD oldType, DWORD newType);

HRESULT Track_MakeLoop(tKVTRACK* track);
HRESULT Track_MakeOneShot(tKVTRACK* track);
HRESULT Track_MakeMeterloomed(tKVTRACK* track, BOOL* detected);
// 0 for no change; KVERR_CANCELLED when the user keeps the type.
HRESULT Track_ChangeType(tKVTRACK* track, DWORD type, BOOL ask, DWORD* out);

// The type change as the track header does it: one undo step (26) holding
// the track and its events, rolled back when the conversion fails.
HRESULT Track_SetTypeWithUndo(tKVTRACK* track, DWORD type, BOOL asStep);

void Track_UpdateEventOffsets(tKVTRACK* track);
void Track_AddDownbeatToOffsets(tKVTRACK* track);
void Track_SubtractFromOffsets(tKVTRACK* track, LONGLONG amount);
// When the track plays the media of the project's video: moves the video's
// media offset by amount (100 ns) and shortens it by as much, as long as the
// offset stays within the video stream.
void Track_ShiftVideoWithTrack(tKVTRACK* track, LONGLONG amount);

// Appends a copy named "Copy of <name>" with a new id and the same events.
HRESULT Project_DuplicateTrack(tKVPROJECT* project, tKVTRACK* track, tKVTRACK** copy);

// Binds the track to its media with a type (Track_SetMedia, keeping the
// loop record); tests install a binder of their own.
using KvTrackMediaBinder = HRESULT (*)(tKVTRACK* track, tKVMEDIA* media, DWORD type);
void Track_SetMediaBinder(KvTrackMediaBinder binder);
HRESULT Track_BindMedia(tKVTRACK* track, tKVMEDIA* media, DWORD type);

// Step 896 "Replace Media File" (when asked): binds the track to another
// media with a type, converting event units when the type changes; rename
// names the track after the media's file. The step holds the events, the
// track and the media pool and is rolled back on failure.
HRESULT Track_ReplaceMediaWithUndo(tKVTRACK* track, tKVMEDIA* media, DWORD type, BOOL rename, BOOL asStep);
// KVERR_UNSUPPORTEDMEDIATYPE when the media has no stream of the track's kind. A
// media the project's pool does not hold yet is handed to it.
// reload re-binds keeping the track's type; otherwise the replacement is a
// step with the type the media suggests. A track named after its old file
// takes the new file's name.
HRESULT Track_ReplaceMedia(tKVTRACK* track, tKVMEDIA* media, BOOL reload);
// The name a track takes from a media: the file name without extension,
// cleaned as track names are.
void Track_NameFromMedia(const tKVMEDIA* media, LPWSTR out, int capacity);
