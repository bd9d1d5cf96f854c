// The track headers' menus: colours, the output (bus) menu, the envelope
// menu, the context menu's preparation, the in-place rename; and the model
// edits their commands make, each one undo step.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

struct tKVTRACKVIEW;
struct tKVTRACK;
struct tKVPROJECT;
struct tKVTRACKNODE;
struct IKVMixerIn;
struct tKVENVELOPESET;

#define KVTLC_COLOURFIRST 7027u
#define KVTLC_COLOURLAST 7282u
#define KVTL_COLOURS 8
#define KVTLC_OUTPUTFIRST 6512u
#define KVTLC_OUTPUTLAST 6767u
#define KVTLC_PITCHFIRST 43204u
#define KVTLC_PITCHLAST 43228u
#define KVTLC_PITCHZERO 43216u

// The popup holding an item, searched through the submenus; null when none.
HMENU TrackHeader_FindPopup(HMENU menu, UINT id);
// The automation selector of a track's or bus's envelopes: each effect
// parameter envelope (effects in chain order), Show All and Hide All, and
// "F&X Automation..."; the radio mark on the shown one (or all, or none).
HMENU TrackHeader_BuildAutomationMenu(const tKVENVELOPESET* set);
// "F&X Automation Envelopes" (51017) gets the selector as its submenu, or
// is greyed when the set holds no automation.
void TrackHeader_AttachAutomationMenu(HMENU menu, const tKVENVELOPESET* set);
// The set holds an envelope of a plug-in parameter.
BOOL TrackHeader_HasAutomation(const tKVENVELOPESET* set);

// Colour of the track, or under the selection rule of every selected track,
// as one undo step; the whole view repainted.
HRESULT TrackHeader_SetColor(tKVTRACKVIEW* view, tKVTRACK* track, int colour);
// The colour submenu: one owner-drawn item per colour, the track's checked.
HMENU TrackHeader_BuildColorMenu(tKVTRACKVIEW* view, int pane, tKVTRACK* track);
// Owner-drawn colour items: WM_MEASUREITEM and WM_DRAWITEM; TRUE when the item was one.
BOOL TrackHeader_ColorItemMessage(UINT msg, LPARAM lParam);
// The output menu of an audio track: the master and each audio bus as items
// 6512 + i, the radio mark on `current`, then "Audio Device Preferences...".
void TrackHeader_BuildOutputMenu(HMENU menu, tKVPROJECT* project, LONG current);
// The envelope popup: Volume and Pan checked by the track's envelopes, then
// one item per audio bus and per FX bus (each starting a column), then
// "FX Automation..." when the track has automation envelopes.
void TrackHeader_InitEnvelopeMenu(tKVTRACKVIEW* view, tKVTRACK* track, HMENU menu, BOOL suffix);
// A bus's envelope popup: Volume and Pan checked by the bus's envelopes
// (Pan greyed for the preview bus of a stereo project), then "FX
// Automation..." when the bus's chain has automatable plug-ins.
void TrackHeader_InitBusEnvelopeMenu(tKVTRACKVIEW* view, IKVMixerIn* bus, HMENU menu);
// Enables, removes and fills the items of a header context menu for a track
// (null: no track) from popup `popup` (0 tracks, 1 no data, 9 folders).
void TrackHeader_PrepareContextMenu(tKVTRACKVIEW* view, int pane, HMENU menu, DWORD popup, tKVTRACK* track);
void TrackHeader_SetOriginalTempoItem(HMENU menu, tKVTRACK* track);
// A header's context menu at the view's menu point for the row (the focus
// row from the keyboard): the track's popup, or the no-data one without a
// track; the choice runs as the track's command. The command, or 0.
UINT TrackHeader_ContextMenu(tKVTRACKVIEW* view, int row);
// The popup of menu 125 for a row: 0 a track, 9 a folder, 1 anything else.
DWORD TrackHeader_ContextPopup(tKVTRACKVIEW* view, int row);
// The in-place rename of a row's name; a changed name is one undo step.
BOOL TrackHeader_Rename(HWND window, tKVPROJECT* project, tKVTRACKNODE* row, const RECT* nameBox);
// The rename's model half: TRUE when the name changed.
BOOL TrackHeader_SetRowName(tKVPROJECT* project, tKVTRACKNODE* row, LPCWSTR text);
// Output of the track, or under the selection rule of every selected audio
// track, as one undo step.
HRESULT TrackHeader_SetOutput(tKVTRACKVIEW* view, tKVTRACK* track, LONG bus);
// Pitch set (relative: shifted) on the track or the selection as one step.
HRESULT TrackHeader_SetPitch(tKVTRACKVIEW* view, tKVTRACK* track, float semitones, BOOL relative);

// The effects button's menu: Bypass All, Enable All and Delete All (grey
// without effects) and the plug-in chooser; a chosen command applied (0
// handled, 1 not the menu's, an error otherwise).
HMENU TrackHeader_BuildFxMenu(tKVTRACK* track);
int TrackHeader_RunFxCommand(tKVTRACKVIEW* view, tKVTRACK* track, UINT command);
// The header's envelope command on the track (or, when it is selected, on
// every selected track): a hidden kind is shown and a missing envelope
// inserted, a shown one removed, each one undo step; the view repainted.
HRESULT TrackHeader_ToggleEnvelope(tKVTRACKVIEW* view, tKVTRACK* track, DWORD id);
