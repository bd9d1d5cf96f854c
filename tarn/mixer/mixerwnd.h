// The docked mixer window (dock slot 3): one strip per bus of the current
// project, left to right in bus-list order, each with its name, output fader
// and output meter. A fader drag on a selected strip moves every selected
// strip (one undo step); the meters follow the engine at the view refresh.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

#define KVMIXER_DOCKSLOT 3

// Opens the mixer, or closes it (close, or toggle while it is in front);
// 1 when the window exists afterwards or was there.
int MixerWnd_Show(HWND owner, BOOL close, BOOL toggle);
// Feeds every visible strip's meter from the engine (mode 2: record levels).
void MixerWnd_CallStrip(LONG positionLow, LONG positionHigh, LONG mode, LONG previewLow, LONG previewHigh);
// Empties every meter.
void MixerWnd_ResetMeters();
void MixerWnd_Invalidate();
// The frame's posted update words: buses added, removed or renamed rebuild
// the strips.
void MixerWnd_OnFrameUpdate(DWORD appWord, DWORD projectWord);
// The number of strips shown (the preview strip when it is shown).
LONG MixerWnd_StripCount();
// The client rectangle of a strip's output fader, empty when none.
RECT MixerWnd_FaderRect(LONG strip);
