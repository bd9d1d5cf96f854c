// The video strip of the main track view (pane 8): the project's one video
// shown as an event with a row of thumbnails above the track rows. The
// video can be moved, trimmed at either end and its content shifted under
// it; the strip can be resized and hidden; its menu removes the video.
//
// Files: videotrack_pane.cpp (layout, heights, hit test, cursor, mapping,
// commands), videotrack_drag.cpp (the mouse and the drag operations),
// videotrack_paint.cpp (drawing), videotrack_frames.cpp (the thumbnail
// cache and its completions, which reach the view by a weak token).
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "project/project.h"
#include "trackview/trackview.h"
#include "res/commandids.h"

struct tKVVIDEOCACHE;

// Hit codes (pane 8 in the high word).
#define KVVT_HIT_EMPTY 0x80001u
#define KVVT_HIT_BODY 0x80002u
#define KVVT_HIT_START 0x80003u
#define KVVT_HIT_END 0x80004u
// Commands of the strip's menu.
// The command a finished thumbnail posts to the view's window.
// The undo step of removing the video.
#define KVVT_UNDO_REMOVE 917u

// Drag operations.
enum KvVideoDragOp { kVtMove, kVtWindowMove, kVtContentShift, kVtTrimStart, kVtTrimStartAlt, kVtTrimEnd, kVtTrimEndAlt };

// The video as the strip sees it: start (ticks and 100 ns), length and
// media offset (100 ns), the media's rate, frames and picture.
struct tKVVTVIDEO {
  LONGLONG startTicks, startTime, length, offset;
  double rate;       // 0 without frames (offline or no rate)
  int64_t firstFrame, frameCount;
  LONGLONG mediaLength;  // 100 ns
  LONG width, height;
  double aspect;
  BOOL online;
};
BOOL VideoTrack_GetVideo(tKVPROJECT* project, tKVVTVIDEO* out);

// The strip's state, one per view.
struct tKVVIDEOSTRIP {
  int restoreHeight;
  // A drag: state (1 pending, 4 move, 5 content shift, 6 trim start, 7 trim
  // end, 25/26 with Alt, 27 window move, 19 ignore), its operation, the
  // press time, the saved video, the allowed deltas and the last applied.
  int dragState;
  int op;
  LONGLONG pressTime;
  tKVVTVIDEO saved;
  LONGLONG minDelta, maxDelta, lastDelta;
  int dragKind;  // 1 or 2 while a drag runs (the single thumbnail's placement)
  // The thumbnail cache: the instance, the size it makes, the media it is for.
  tKVVIDEOCACHE* cache;
  LONG thumbWidth, thumbHeight;
  const void* cacheMedia;
  // The weak token completions carry: the view's id and the cache's generation.
  DWORD viewId;
  DWORD generation;
  // Thumbnails the last paint drew without their own frame (still coming).
  int missingThumbs;
};
tKVVIDEOSTRIP* VideoTrack_State(tKVTRACKVIEW* view);
void VideoTrack_Free(tKVTRACKVIEW* view);

// Heights.
void VideoTrack_SetHeight(tKVTRACKVIEW* view, int height, BOOL dragging);
void VideoTrack_GetHeightInfo(tKVTRACKVIEW* view, BOOL* atMinimum, BOOL* atMaximum, int* minimum, int* restore,
                              int* maximum);
int VideoTrack_MinHeight();
// Repaints the strip unless the view follows playback.
void TrackView_InvalidateVideoTrack(tKVTRACKVIEW* view);
int VideoTrack_OnCommand(tKVTRACKVIEW* view, UINT command);
LONGLONG VideoTrack_XToTicks(int x, const tKVTRACKVIEW* view);
int VideoTrack_TicksToX(LONGLONG ticks, const tKVTRACKVIEW* view);
// The media frame shown at an absolute time; -1 outside the video or without frames.
int64_t VideoTrack_FrameAtTime(tKVPROJECT* project, const tKVVTVIDEO* video, double rate, LONGLONG time);

// The allowed tick deltas of a drag over the saved video (S, E and the
// ticks m0 and m1 of the media's start and end); FALSE when none can move.
BOOL VideoTrack_DragRange(int op, LONGLONG S, LONGLONG E, BOOL haveMedia, LONGLONG m0, LONGLONG m1, LONGLONG* minDelta,
                          LONGLONG* maxDelta);
// Applies a drag delta to the saved video: the new start, length (100 ns,
// through the tempo map) and offset.
void VideoTrack_ApplyDelta(tKVTRACKVIEW* view, LONGLONG delta);

// The pane slots.
DWORD VideoTrack_HitTest(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y);
LRESULT VideoTrack_Input(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM wParam, LPARAM lParam);
void VideoTrack_Paint(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip);
extern const tKVTVPANEOPS g_kvTvVideoPane;

// Thumbnails: the cache told the size (a new size or media resets it), a
// frame wanted, and a ready one looked up (released by the caller).
void VideoTrack_PrepareCache(tKVTRACKVIEW* view, LONG width, LONG height);
void VideoTrack_WantFrame(tKVTRACKVIEW* view, int64_t frame);
void VideoTrack_CommitWants(tKVTRACKVIEW* view);
BOOL VideoTrack_DrawFrame(tKVTRACKVIEW* view, HDC dc, int64_t frame, const RECT& target, const RECT& clip);
// A completion arrived as the view's command 42923 with its token.
void VideoTrack_OnFrameReady(tKVTRACKVIEW* view, LPARAM token);
// The token a completion of this view's cache carries now (0 without a cache).
LPARAM VideoTrack_Token(tKVTRACKVIEW* view);
// Posts the completion to the view the token names, if it is still there.
BOOL VideoTrack_PostCompletion(LPARAM token);
