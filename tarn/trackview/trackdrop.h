// Files dropped on the track view and files added as new tracks: the drop
// slot of the view's docked window, the drop zones, and the track creation
// for a media file's streams.
#pragma once

#include "platform/types.h"

struct tKVTRACKVIEW;
struct tKVPROJECT;
struct tKVMEDIA;
struct tKVTRACK;
struct tKVTRACKNODE;
struct tKVLIST;
struct tKVDOCKWND;
struct tKVPLUGINDRAGLIST;
struct tKVGRAPHUSERRECORD;

// Phases of the drop slot.
#define KVTVDROP_OVER 0
#define KVTVDROP_LEAVE 1
#define KVTVDROP_RIGHT 2
#define KVTVDROP_DROP 3
// What the over phase answers: the cursor to show.
#define KVTVDROP_ACCEPT 16
#define KVTVDROP_REFUSE 32648

// Add flags: how a new audio track's type is chosen (none: as the media says).
#define KVTVADD_LOOP 0x1u
#define KVTVADD_ONESHOT 0x2u
#define KVTVADD_METERLOOMED 0x4u

// Tempo mapping wanted (Track_SetupFromMedia): forced, or guessed from the media.
#define KVTVSETUP_MAP_GUESSED 100
#define KVTVSETUP_MAP_FORCED 101

// The drop class of a hit code: event area 1-4, track list 8 (a row) or 9
// (below the rows), time bars 11, else 0 (no drop).
DWORD TrackView_DropZone(const tKVTRACKVIEW* view, DWORD hotCode);

// A track of the stream kind named after the file, at track `index` (beyond
// the rows: appended), its node under `parent` (the root when null) in the
// slot of the node now at that row; one undo step "Add Track". Video is
// refused (E_FAIL). `view` may be null (no window).
HRESULT TrackView_AddDroppedTrack(tKVTRACKVIEW* view, tKVPROJECT* project, DWORD streamKind, LPCWSTR path,
                                  tKVTRACKNODE* parent, int index, tKVTRACKNODE** out);
// Binds a new track to its media and decides its type; 0, an error, or
// KVTVSETUP_MAP_* when the track ended up tempo-mapped by a guess or a flag.
HRESULT Track_SetupFromMedia(tKVMEDIA* media, DWORD streamIndex, tKVTRACK* track, DWORD addFlags);
// One event from 0 over the whole media.
HRESULT Track_AddWholeEvent(tKVPROJECT* project, tKVTRACK* track, tKVMEDIA* media);
HRESULT TrackView_CreateTrackForStream(tKVPROJECT* project, tKVTRACKVIEW* view, tKVMEDIA* media, DWORD streamKind,
                                       DWORD streamIndex, tKVTRACKNODE* parent, int row, DWORD addFlags,
                                       BOOL wholeEvent, tKVTRACK** out);
// One new track per usable stream kind of `mask` (1 audio, 2 video, 4 MIDI;
// 0 all); a video stream becomes the project's video. 1 when the media has
// none of those streams.
HRESULT TrackView_CreateTracksForMedia(tKVTRACKVIEW* view, tKVMEDIA* media, int row, DWORD mask, tKVTRACK** out);
// A file added after the last track of the main view's project (the current
// project when the program runs without a window); 1 when nothing was added.
HRESULT TrackView_AddFileAsNewTrack(LPCWSTR path, LPCWSTR name);
// The same at a row (-1 after the last track) as one undo step.
HRESULT TrackView_MakeNewTrackFromFile(tKVTRACKVIEW* view, tKVPROJECT* project, LPCWSTR path, int row,
                                       tKVTRACK** out);

// The same, then the new track takes the source's MIDI output port (MIDI
// tracks); the keyboard focus stays on the focus track's row.
HRESULT TrackView_MakeNewTrackLikeTrack(tKVTRACKVIEW* view, tKVPROJECT* project, tKVTRACK* source, LPCWSTR path,
                                        int row, tKVTRACK** out);

// Replaces the track's media with the file's (looked up in the project's
// media pool, added when missing) as one undo step; S_FALSE when the track
// already plays that media.
HRESULT TrackView_ReplaceTrackMedia(tKVTRACKVIEW* view, tKVTRACK* track, LPCWSTR path);

// Where a groove file was dropped: the track under the point, the drop
// time, and whether over the track list (the groove then covers the whole
// track).
struct tKVDROPGROOVE {
  tKVTRACK* track;
  LONGLONG time;
  BOOL wholeTrack;
};
// A groove drop (only groove files): refused without a track or on a
// Meterloomed one; the drop adds or reloads the groove and applies it as
// one undo step.
LRESULT TrackView_DropGroove(tKVTRACKVIEW* view, tKVLIST* files, const tKVDROPGROOVE* at, int phase);

// Plug-ins from the plug-in manager over a track: taken by an audio track
// with room in its chain when the first plug-in is a track plug-in (or any
// plug-in may be a track insert). The drop appends them as one undo step;
// failures are told in one error box, success opens the track's effects.
LRESULT TrackView_DropPlugIns(tKVTRACKVIEW* view, const tKVPLUGINDRAGLIST* list, tKVTRACK* track, int phase);

// An effect package from the plug-in manager over a track: taken by an
// audio track when the package's plug-ins all run on tracks (or any effect
// may be a track insert); the drop makes it the track's chain as one undo
// step and opens the track's effects.
LRESULT TrackView_DropPackage(tKVTRACKVIEW* view, const tKVGRAPHUSERRECORD* package, tKVTRACK* track, int phase);

// The open-list kind of a chopper selection dragged out: its entry's
// `length` in ticks, `start` the media offset, `target` the track's index
// in the project's track list.
#define KVOPEN_KIND_CHOPPER 18u
// A chopper selection being dragged: the chopper's track, and the
// selection's media offset and length.
struct tKVCHOPPERDROP {
  tKVTRACK* track;
  LONGLONG offset;
  LONGLONG length;  // ticks; time on a track that keeps time lengths (one-shot)
  int row = -1;  // where a new track goes (-1: after the last track)
};
// Drop zones that make a new track rather than place onto one.
bool TrackView_IsNewTrackZone(DWORD zone);
// Dropped over the view in zone `zone`: onto the chopper's track, one event
// at `time` plays the selection, replacing what it covers (quick fades off
// when the preference says so), as one undo step. Zones that make a new
// track have the chopper write its selection to a file of its own, which
// becomes a new track like the chopper's at the item's row (E_NOTIMPL
// without a chopper to write it; S_FALSE when the musician cancelled).
HRESULT TrackView_DropChopperSelection(tKVTRACKVIEW* view, const tKVCHOPPERDROP* item, LONGLONG time, DWORD zone);
// The chopper's writer of its selection to a new media file: S_OK with the
// file's path, S_FALSE when cancelled. The chopper installs it (null: none).
void TrackView_SetChopperWriter(HRESULT (*write)(LPWSTR path, int capacity));
// Gives the chopper the keyboard back after its selection became a new
// track. The chopper installs it with its writer (null: none).
void TrackView_SetChopperFocus(void (*focus)());

// The drop slot: `files` is an open list; x, y screen points.
LRESULT TrackView_OnDrop(tKVDOCKWND* dock, void* files, int x, int y, int phase);
// The same for a view.
LRESULT TrackView_DropOnView(tKVTRACKVIEW* view, tKVLIST* files, int x, int y, int phase);
// The dock record the frame asks about drops over the main view.
tKVDOCKWND* TrackView_DropDock(tKVTRACKVIEW* view);
