// The view's commands that run the time dialogs (timedlg_commands.cpp).
#pragma once

#include "platform/types.h"

struct tKVTRACKVIEW;

// Insert Time: asks for an amount (prefilled with the selection's length)
// and inserts it at the selection's start on every track, with ripple;
// markers follow with "Ripple Markers". One undo step; nonzero when
// anything moved.
int TrackView_InsertTimeCommand(tKVTRACKVIEW* view);
// Fit to Time: asks for the project's new length and scales every tempo by
// new / current. One undo step; 1 when the map changed.
int TrackView_FitToTime(tKVTRACKVIEW* view);
// The time-signature menu's commands: a listed signature, or "Other..."
// through the Custom Time Signature dialog, set at the edit position as
// one undo step. 1 when the signature changed.
BOOL TrackView_IsTimeSigCommand(UINT command);
int TrackView_TimeSigCommand(tKVTRACKVIEW* view, UINT command);
