// The extraction dialog's preview: the first chosen item played through the
// preview engine, its position shown while it plays.
#pragma once

#include "cddrvs/kvcdx/daexdlg.h"

#define KVDAEX_PREVIEW_TIMER 1200
#define KVDAEX_PREVIEW_TICK_MS 50

// The first item of what the dialog has chosen now.
typedef HRESULT (*DaexPreviewCollect)(HWND dialog, _kvdaexitem* first);

// Plays `item` from the first listed drive at its address (KVERR_NOTFOUND when
// none is), then ticks every 50 ms; the Play button follows.
HRESULT DaexPreview_Start(HWND dialog, tKVLIST* recorders, const _kvdaexitem& item);
// Stops and closes what plays; `killTimer` also ends the ticks.
void DaexPreview_Stop(HWND dialog, BOOL killTimer);
BOOL DaexPreview_IsPlaying();
// The choice changed: the next tick plays the new first item.
void DaexPreview_Follow();
// A tick: follows the choice, shows the position, and clicks Play (which
// stops) when the engine has stopped by itself.
void DaexPreview_Tick(HWND dialog, tKVLIST* recorders, DaexPreviewCollect collect);

// "Configure": the jitter correction level (0..3) in `level`; IDOK or IDCANCEL.
INT_PTR DaexConfig_Run(HWND owner, DWORD* level);
