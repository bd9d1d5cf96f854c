// Bits of the application update word: what changed for the windows. Any
// thread ORs them in; the frame hands the word to every open view, which acts
// on the bits it owns. (The project update word carries the KVDIRTY_ bits.)
#pragma once

#define KVAPPUPDATE_UNDOJOURNAL 0x1u       // the undo journal changed
#define KVAPPUPDATE_TIME 0x2u              // time settings and the time display
#define KVAPPUPDATE_TOOLBARSTATES 0x4u     // commands' enabled and checked states
#define KVAPPUPDATE_EVENTORDER 0x20u       // events changed order on their tracks
#define KVAPPUPDATE_MEDIAPOOL 0x100u       // the media pool changed
#define KVAPPUPDATE_PEAKS 0x200u           // media were reopened or their peaks built
#define KVAPPUPDATE_VIDEODEVICES 0x800u    // the external video devices were refreshed
#define KVAPPUPDATE_VIDEOENVELOPES 0x1000u  // the preview shows the frame at the cursor again: the cursor or
                                            // video-track envelopes moved (a tempo change moves them too)
#define KVAPPUPDATE_DEVICECHANGE 0x2000u   // a device arrived or left: the external video devices are probed
#define KVAPPUPDATE_SNAP 0x4000u           // snapping changed
#define KVAPPUPDATE_GROOVEPOOL 0x10000u    // a project's groove pool gained or lost an entry
#define KVAPPUPDATE_KEYCHORD 0x20000u      // a key chord started or was cleared
#define KVAPPUPDATE_NEWPROJECT 0x100000u   // a project was created or opened
