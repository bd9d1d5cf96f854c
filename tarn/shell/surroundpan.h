// The surround panner's program-side hooks: the data-source tables through
// which the panner reads and writes a track's or a bus's surround placement,
// its small toolbar (axis lock and LFE buttons), the clean-up when a track
// goes and the refresh of the toolbar's images after a skin change. The
// panner window itself is the mixer windows' own; it attaches its record
// here while it exists.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

// The panner's pan control and toolbar ids, and its docked-window slot.
#define KVSURROUNDPAN_PAN_ID 2000
#define KVSURROUNDPAN_TOOLBAR_ID 1000
#define KVSURROUNDPAN_SLOT 7

// Toolbar commands.
#define KVSURROUNDPAN_CMD_FREE 51027
#define KVSURROUNDPAN_CMD_X_ONLY 51028
#define KVSURROUNDPAN_CMD_Y_ONLY 51029
#define KVSURROUNDPAN_CMD_LFE_ON 51030
#define KVSURROUNDPAN_CMD_LFE_OFF 51031

// Data-source kinds.
#define KVSURROUNDPAN_NONE 0
#define KVSURROUNDPAN_TRACK 1
#define KVSURROUNDPAN_BUS 2

// The channel bits of an object panned to the LFE only; bit 0x4 shows the
// centre controls.
#define KVSURROUNDPAN_LFE_ONLY 8u

struct tKVSURROUNDPLACEMENT {
  float x;           // left/right, -1 to 1
  float y;           // front/back, -1 to 1
  float centre;      // centre level (gain)
  float smoothness;  // 0 to 1
  UINT channels;
  INT mode;          // the pan control's placement mode
};

struct tKVSURROUNDSOURCE {
  int kind;
  void* object;  // the track or bus
  BOOL lfeOnly;
};

struct tKVSURROUNDPANNER;

// One data-source table: every operation takes the panner's source first.
struct tKVSURROUNDPANOPS {
  int (*setPosition)(tKVSURROUNDSOURCE* source, float x, float y);
  int (*setCentre)(tKVSURROUNDSOURCE* source, float value);
  int (*setSmoothness)(tKVSURROUNDSOURCE* source, float value);
  int (*setChannels)(tKVSURROUNDSOURCE* source, UINT channels);
  int (*getPlacement)(tKVSURROUNDSOURCE* source, tKVSURROUNDPLACEMENT* out);
  int (*refresh)(tKVSURROUNDSOURCE* source, tKVSURROUNDPANNER* panner);
  int (*answerZero)(tKVSURROUNDSOURCE* source);
};

// The panner window's record as the hooks see it.
struct tKVSURROUNDPANNER {
  HWND window;      // holds the pan control (id 2000)
  HWND wrapper;     // the toolbar's wrapper window
  HWND toolbar;
  HWND tip;         // the toolbar's tool-tip slot
  tKVSURROUNDSOURCE source;
  tKVSURROUNDPLACEMENT placement;
};

// The track and bus operations of the mixer windows that the tables call
// (the track's at the edit cursor's time). Until the mixer windows install
// them the setters do nothing and a placement reads as zero.
struct tKVSURROUNDSERVICES {
  void (*trackSetPosition)(void* track, float x, float y);
  void (*trackSetCentre)(void* track, float value);
  void (*trackSetSmoothness)(void* track, float value);
  void (*trackSetChannels)(void* track, UINT channels);
  void (*trackGetPlacement)(void* track, tKVSURROUNDPLACEMENT* out);
  void (*busSetPosition)(void* bus, float x, float y);
  void (*busSetCentre)(void* bus, float value);
  void (*busSetSmoothness)(void* bus, float value);
  void (*busSetChannels)(void* bus, UINT channels);
  void (*busGetPlacement)(void* bus, tKVSURROUNDPLACEMENT* out);
};

void SurroundPan_SetServices(const tKVSURROUNDSERVICES* services);
const tKVSURROUNDPANOPS* SurroundPan_TrackOps();
const tKVSURROUNDPANOPS* SurroundPan_BusOps();

// The panner window tells the hooks it exists (null when it goes).
void SurroundPan_Attach(tKVSURROUNDPANNER* panner);

void SurroundPan_UpdateToolbar(tKVSURROUNDPANNER* panner);
int SurroundPan_NextMode(int mode);
int SurroundPan_NextLfe(int flag);
// A click on one of the toolbar's buttons: the visible axis button steps the
// pan control's lock, the visible LFE button toggles the flag. TRUE when the
// command was the toolbar's.
BOOL SurroundPan_OnToolbarCommand(tKVSURROUNDPANNER* panner, UINT command);
HWND SurroundPan_CreateToolbar(tKVSURROUNDPANNER* panner, HWND parent);
void SurroundPan_RefreshImageLists(tKVSURROUNDPANNER* panner);
void SurroundPan_OnTrackDeleted(void* track);
BOOL SurroundPan_BusIsLfeOnly(void* bus);
