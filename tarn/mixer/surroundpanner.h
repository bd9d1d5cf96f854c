// The surround panner: a docked window (slot 7) in which one track or one
// bus is placed in the 5.1 room. A square pan field with the speakers round
// it, a row for the centre speaker's level and one for the smoothness of the
// keyframe path, a toolbar for the move mode and "LFE Only", and a menu of
// pan models. The window edits its target through a table of operations the
// opener supplies (the hooks' track and bus tables) and paints the field's
// speaker wedges, level lines and keyframe path itself.
//
// Files: surroundpanner.cpp (opening, targets, updates), surroundpanner_wnd.cpp
// (controls, layout, input, painting), surroundpanner_edit.cpp (LFE toggle and
// pan models), surroundpanner_field.cpp (the field's drawing).
#pragma once

#include "mixer/mixstate.h"
#include "platform/gdi/gdidefs.h"
#include "platform/gdi/imagelist.h"
#include "platform/types.h"
#include "platform/window.h"
#include "shell/surroundpan.h"

struct tKVTRACK;
struct tKVPANCUSTOMDRAW;
struct tKVDOCKWND;

#define KVSURROUNDPANNER_DOCKSLOT 7
#define KVSURROUNDPANNER_CAPTIONCHARS 80

// Child control ids.
#define KVSPW_CENTER_LABEL 2001
#define KVSPW_CENTER_BAR 2002
#define KVSPW_CENTER_TEXT 2003
#define KVSPW_SMOOTH_LABEL 2004
#define KVSPW_SMOOTH_BAR 2005
#define KVSPW_SMOOTH_TEXT 2006

// The pan model menu's first command (model 0); models 0..4 follow.
#define KVSPW_MODEL_FIRST 50621u

// The panner's record (one per program: only one panner window exists).
struct SurroundPannerRecord {
  tKVSURROUNDPANNER hooks;   // window, toolbar and the target the hooks see
  DWORD outputChannels;      // the mixer's channel count when last read
  DWORD layoutMask;          // SurroundPan_ChannelMask of that count
  tKVSURROUNDPANOPS ops;     // the target's operations (null entries skipped)
  WCHAR caption[KVSURROUNDPANNER_CAPTIONCHARS + 1];
  DWORD attachWord;          // reset at every attach
  SurroundPanState fetched;
  SurroundPanState shown;
  LONG trackbarHeight;       // 25
  LONG rowHeight;            // max(UI font height + 2, 25)
  LONG rowsHeight;           // both rows
  BOOL relayoutPending;
  tKVDOCKWND* dock;
  HIMAGELIST images;         // the pan control's pictures
};

// The opening record handed to SurroundPanner_Show and _OpenFor.
struct SurroundPannerOpening {
  tKVSURROUNDSOURCE target;
  const tKVSURROUNDPANOPS* ops;  // null: no operations
  LPCWSTR caption;
};

// Opening and closing. Show closes an open window when `close` is set, else
// brings it forward; without a window it makes one (no target: "Panner").
HRESULT SurroundPanner_Show(HWND owner, BOOL close, const SurroundPannerOpening* opening);
// Opens the window for a target, or retargets the open one.
HRESULT SurroundPanner_OpenFor(const tKVSURROUNDSOURCE* target, const tKVSURROUNDPANOPS* ops, LPCWSTR caption,
                               const RECT* rect);
HRESULT SurroundPanner_OpenForTrack(tKVTRACK* track, HWND owner, const RECT* rect);
HRESULT SurroundPanner_OpenForBus(IKVMixerIn* bus, HWND owner, const RECT* rect);

// The record while the window exists, else null.
SurroundPannerRecord* SurroundPanner_Record();
HWND SurroundPanner_Window();

// Targets.
void SurroundPanner_Attach(SurroundPannerRecord* p, const SurroundPannerOpening* opening);
void SurroundPanner_Detach();
void SurroundPanner_Update(BOOL relayout);
void SurroundPanner_OnMixerChange();
void SurroundPanner_OnProjectChange();
void SurroundPanner_OnPostedUpdate(DWORD appWord, DWORD projectWord);
// Puts the shown state into the controls; `from` is the control that
// caused the change (the pan control is then not told again) or null.
void SurroundPanner_ShowState(SurroundPannerRecord* p, HWND from);
void SurroundPanner_Relayout(SurroundPannerRecord* p);
// The message the window shows instead of the field ("No Surround Project",
// "LFE", "No Panner Selected"), null while the field shows.
LPCWSTR SurroundPanner_Message(const SurroundPannerRecord* p);

// Edits from the window (surroundpanner_edit.cpp).
// Toggles the target between "LFE only" and the default track speakers, in
// one undo step; FALSE when nothing changed.
BOOL SurroundPanner_ToggleLfe(SurroundPannerRecord* p);
// The target's pan model (a track's own, a bus's seventh value); -1 without
// a target.
LONG SurroundPanner_PanModel(const tKVSURROUNDSOURCE* target);
// Sets the target's pan model in one undo step; FALSE when nothing changed.
BOOL SurroundPanner_SetPanModel(const tKVSURROUNDSOURCE* target, DWORD model);
// The pan model menu (popup "Pan Models"): the current model checked, all
// greyed for an LFE-only target. The caller destroys it.
HMENU SurroundPanner_BuildPanModelMenu(const tKVSURROUNDSOURCE* target);
// Centre trackbar and smoothness trackbar moves: the shown state changes
// and the target's operation runs when the value differs. TRUE when it did.
BOOL SurroundPanner_SetCenterTenths(SurroundPannerRecord* p, LONG tenths);
BOOL SurroundPanner_SetSmoothnessPercent(SurroundPannerRecord* p, LONG percent);
// The centre text ("-3.0 dB", "-Inf." at the floor) and smoothness text.
void SurroundPanner_CenterText(LONG tenths, LPWSTR out, int size);
void SurroundPanner_SmoothnessText(LONG percent, LPWSTR out, int size);
// The move mode after a released X or Y key (the toolbar steps it with
// SurroundPan_NextMode).
UINT SurroundPanner_KeyMoveMode(UINT mode, UINT key);

// Installs the hooks' track and bus operations (at start-up).
void SurroundPanner_Install();

// The field (surroundpanner_field.cpp). Levels: front left, front right,
// back right, back left, centre.
void SurroundPan_SpeakerLevels(double levels[5], double x, double y, double center, DWORD panModel, DWORD speakers);
// Blends per channel towards b by t (0..1) in 8-bit steps.
COLORREF SurroundPan_ColorBlend(COLORREF a, COLORREF b, double t);
void SurroundPanner_DrawWedge(HDC dc, int cx, int cy, double radius, double level, double middle, double span);
void SurroundPanner_DrawLevelLines(HDC dc, const RECT* field, DWORD panModel, double center, DWORD unused);
// Paints the field behind the pan control's puck and speakers; 1.
LRESULT SurroundPanner_PaintField(SurroundPannerRecord* p, const tKVPANCUSTOMDRAW* draw);
// The same for a state, model and envelope set (null: no path) at a tick.
void SurroundPanner_PaintFieldFor(HDC dc, const RECT& field, const SurroundPanState& shown, LONG panModel,
                                  struct tKVENVELOPESET* envelopes, LONGLONG cursor);
// The pan model's name in the field, null for a model outside 0..4.
LPCWSTR SurroundPanner_ModelName(LONG model);
