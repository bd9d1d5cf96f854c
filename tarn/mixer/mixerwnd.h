// The docked mixer window (dock slot 3): a header with the caption and the
// project's sample format, one strip per bus of the current project left to
// right in bus-list order (each with its name, FX, mute and solo buttons,
// output fader, meter and read-out), and a scroll bar that shows while the
// strips do not fit. A fader drag on a selected strip moves every selected
// strip (one undo step); the meters follow the engine at the view refresh.
#pragma once

#include <vector>

#include "platform/types.h"
#include "platform/window.h"

struct tKVPROJECT;
struct IKVMixerIn;
struct tKVPLUGINDRAGLIST;
struct tKVGRAPHUSERRECORD;

#define KVMIXER_DOCKSLOT 3

// Opens the mixer, or closes it (close, or toggle while it is in front);
// 1 when the window exists afterwards or was there.
int MixerWnd_Show(HWND owner, BOOL close, BOOL toggle);
// Feeds every visible strip's meter from the engine (mode 2: record levels).
void MixerWnd_CallStrip(LONG positionLow, LONG positionHigh, LONG mode, LONG previewLow, LONG previewHigh);
// Empties every meter.
void MixerWnd_ResetMeters();
void MixerWnd_Invalidate();
// Re-reads skin and font metrics: every strip is laid out again.
void MixerWnd_RefreshSkin(LPARAM unused);
// Adds an audio bus to the current project (one undo step).
void MixerWnd_InsertBus();
// The project the view shows; the update words that follow rebuild it.
void MixerWnd_SetProject(tKVPROJECT* project);
// The frame's posted update words: buses added, removed or renamed, or the
// mixer reconfigured, rebuild the strips; a reconfiguration empties the meters.
void MixerWnd_ProcessUpdates(DWORD appWord, DWORD projectWord);
// The first selected strip's bus when it is a soft synth, else null.
IKVMixerIn* MixerWnd_GetSelectedSoftSynth();
// TRUE when the selection (or the focus strip outside it) holds only user buses.
BOOL MixerWnd_CanDeleteSelection();
// TRUE while the mixer has the keyboard focus.
BOOL MixerWnd_IsActive();
// The width the default dock layout gives the mixer.
LONG MixerWnd_GetMinWidth();
// The number of strips shown (the preview strip when it is shown).
LONG MixerWnd_StripCount();
// The client rectangle of a strip's output fader, empty when none.
RECT MixerWnd_FaderRect(LONG strip);
// The meters' floor (display range) and style, kept in the preferences
// ("MixerMeterFloor", and the style's bits 0x700 in "MixerMeterStyle") and
// given to every meter; a meter's own menu changing either changes all.
void MixerWnd_SetMeterFloor(LONG floor);
void MixerWnd_SetMeterStyle(DWORD style, DWORD before);

// A bus to delete: its type and its number (audio buses from 1, FX buses
// and soft synths from 0).
struct tKVMIXERDELETE {
  DWORD busType;
  LONG index;
};
// The order buses are deleted in: FX buses first, the main and audio buses
// last, other types between; within a type the highest number first, so
// that no deletion renumbers a bus still to go.
void MixerWnd_SortDeleteTargets(std::vector<tKVMIXERDELETE>& targets);
// Deletes the focus strip's bus when it is not selected, else every
// selected strip's (each with undo), when MixerWnd_CanDeleteSelection holds.
void MixerWnd_DeleteSelection();
// After the focus strip changed: a soft synth becomes the target of live
// MIDI input.
void MixerWnd_NotifyFocusStrip();
// Plug-ins dragged from the plug-in manager over the mixer (screen point,
// the dock's drag modes): on empty space or the header a new assignable FX
// bus holds them, on a main, audio, FX or soft-synth strip they join its
// chain (one undo step each). Over: a cursor (16 accepts, 32648 refuses).
LRESULT MixerWnd_DragDrop(const tKVPLUGINDRAGLIST* list, POINT screen, int mode);
// An effect package dragged the same way: on empty space or the header a
// new assignable FX bus is made from it (none when it yields no plug-in),
// on a main, audio, FX or soft-synth strip it becomes that bus's chain (one
// undo step each). Over: 16 for a new bus, 15 for a strip, 32648 refused.
LRESULT MixerWnd_DropPackage(const tKVGRAPHUSERRECORD* package, POINT screen, int mode);
