// Previews on the transport's preview path: a media file or a track's loop
// through the mixer's preview port, or a MIDI track through a soft synth,
// with their own start, end, loop and rate, so that they run while the
// project is stopped. Starts, reshapes, seeks and stops them and keeps the
// preview globals the follower and the suspension code read.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "prefs/prefids.h"

struct tKVMEDIASTREAM;
struct tKVTRACK;

// Preference: tell the explorer when a preview it started ends.
// Notifications sent to the explorer window.
inline constexpr UINT kExplorerMsgPreviewStopped = 1047;
inline constexpr UINT kExplorerMsgPreviewEnded = 1045;

// owner: the view that shows the preview cursor, or null; the view passes
// itself and compares it with PlayCtl_StopPreviewFor.
HRESULT PlayCtl_StartPreview(tKVMEDIASTREAM* source, void* owner, int64_t start, int64_t length, int64_t loopStart,
                             int64_t loopLength, int loopFlag, double rate, DWORD reserved, int kind);
HRESULT PlayCtl_StopPreview(DWORD reserved);
HRESULT PlayCtl_StopPreviewFor(void* owner);
HRESULT PlayCtl_UpdatePreview(int64_t start, int64_t length, int64_t loopStart, int64_t loopLength, int loopFlag);
HRESULT PlayCtl_StartMidiPreview(tKVTRACK* midiTrack, int64_t start, int64_t length, int64_t loopStart,
                                 int64_t loopLength, int loopFlag, tKVTRACK* audioPreviewTrack);
HRESULT PlayCtl_SeekMidiPreview(int64_t start, int64_t length, int64_t loopStart, int64_t loopLength, int loopFlag);
HRESULT PlayCtl_SetPreviewLoop(int64_t loopStart, int64_t loopLength, int loopFlag);
HRESULT PlayCtl_StopPreviewSource();
BOOL PlayCtl_IsAudioPreviewing();
int64_t PlayCtl_GetPreviewPosAndTempo(double* tempo);
// Converts a preview position to the media's own time by the preview
// context's pitch or tempo ratio; written back and returned.
int64_t PlayCtl_ScalePreviewPos(void* view, void* record, int64_t* position);

// The track whose settings shape the next preview (null: none).
void PlayCtl_SetPreviewContext(tKVTRACK* track);
tKVTRACK* PlayCtl_GetPreviewContext();
// The window that gets message 1560 forwarded, and the explorer window
// that gets the preview-end notifications (null: none).
void PlayCtl_SetPreviewWindow(HWND window);
void PlayCtl_SetExplorerWindow(HWND window);
