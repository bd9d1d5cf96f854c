// The play-position follower: while the transport plays, records or
// previews, a periodic callback of the main loop moves the track view's
// play cursor (and the preview owner's), asks the views to scroll along,
// and refreshes the time display, the mixer strips and the record meters.
// It removes itself once the transport shows no activity.
#pragma once

#include <cstdint>

#include "platform/types.h"

struct tKVTRACK;

// What the follower asks of the track view and the track list (a preview
// owner is a track view too). They land in their own issues; until then a
// missing entry does nothing.
struct tKVFOLLOWVIEWS {
  void* trackView;  // the main track view; null: none
  void (*setPlayCursor)(void* view, int64_t position);
  void (*stopPlayCursor)(void* view);
  void (*followPlayCursor)(void* view);       // scrolls the view to keep the cursor in sight
  void (*invalidateVideoTrack)(void* view);   // the track list's video track
  void (*resetPreviewCursor)(void* ownerView);  // the owner's cursor back to -1
  void (*invalidateVideoPreview)(int what, int flag);
  void (*midiPreviewPosition)(tKVTRACK* midiPreview, int64_t position, double rate);
  void (*forwardToSynthWindow)(int64_t ticks);  // the soft-synth properties window
};
void PlayCtl_SetFollowViews(const tKVFOLLOWVIEWS* views);

// The follower itself (the main loop's periodic callback): 1 to keep
// running, 0 after it removed itself.
int PlayCtl_FollowPlayPosition(void* context);
BOOL PlayCtl_IsFollowing();
// Client messages 11 and 13: follow on, follow off.
void PlayCtl_FollowOn();
void PlayCtl_FollowOff();

// The GUI thread's share of the start, stop and preview-start notifications.
void PlayCtl_FollowStarted(int64_t position, int unit);
void PlayCtl_FollowStopped(int64_t position, int unit);
void PlayCtl_FollowPreviewStarted();
