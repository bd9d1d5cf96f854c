// The file preview player: previews a media file picked outside the project
// (the Explorer, the media database) through the engine's preview port at
// the project's tempo. Two slots: each load fills the next slot while the
// one last played is still held, so going back to it plays without a load.
// A loop's audio is read into memory by a background job before it plays.
// GUI thread only.
#pragma once

#include "platform/types.h"

struct tKVLOOP;
struct tKVMEDIA;

// Preview kinds handed to the transport.
#define KVPREVIEWPLAYER_ONESHOT 1
#define KVPREVIEWPLAYER_LOOP 2
#define KVPREVIEWPLAYER_METERLOOMED 3
#define KVPREVIEWPLAYER_MIDI 5

// One hour: an unlimited loop plays until stopped.
#define KVPREVIEWPLAYER_UNLIMITED 36000000000LL

struct tKVPREVIEWPLAYER {
  tKVLOOP* loop[2];    // loop record of each slot (from loop_Create), or null
  tKVMEDIA* media[2];  // each slot's media, one use of it held in the global pool
  DWORD type[2];       // slot type: 0 loop, 1 one-shot, 2 tempo-mapped
  LONG nextSlot;       // loaded and played next
  LONG playedSlot;     // last played, -1 none
  BOOL loading;
  BOOL pendingLimited;
  BOOL stopRequested;
  DWORD cleared;
};

// The Explorer's current preview request, as the player asks about it:
// whether multiple-selection preview is on and the request holds more than
// one file, and marking the request started. Installed by the Explorer;
// without it no request exists.
struct tKVPREVIEWREQUESTHOOKS {
  BOOL (*isMultiple)();
  void (*markStarted)();
};
void PreviewPlayer_SetRequestHooks(const tKVPREVIEWREQUESTHOOKS* hooks);

// Made at start-up (after the audio reader), freed at exit.
HRESULT PreviewPlayer_Create();
void PreviewPlayer_Destroy();
tKVPREVIEWPLAYER* PreviewPlayer_Get();

// Prepares a file: S_OK, 1 when it holds neither audio nor MIDI, E_FAIL
// while busy (a modal window, a popup menu, a load running) or for a CD
// audio track, or the media pool's error.
HRESULT PreviewPlayer_Load(LPCWSTR path);
// Plays the prepared slot; `limited` keeps to the excerpt the preview-limit
// settings allow.
void PreviewPlayer_Play(BOOL limited);
void PreviewPlayer_PlayDefault();
// 1 when a preview was running.
int PreviewPlayer_Stop(BOOL force);
// The load job's end, on the GUI thread.
void PreviewPlayer_OnLoaded(BOOL ok);
tKVMEDIA* PreviewPlayer_GetPlayedMedia();
// The excerpt of the next slot in 100 ns units.
LONGLONG PreviewPlayer_Length(BOOL limited);
