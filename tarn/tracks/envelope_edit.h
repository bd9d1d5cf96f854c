// The envelope editor's editing rules over a set's selection run: points
// selected by time, the selection deleted, and the selection moved in time
// and value within the envelope's limits.
#pragma once

#include "platform/types.h"

struct tKVENVELOPE;
struct tKVENVELOPESET;

// Selects the current envelope's points with ticks in [start, start +
// length] (none: first -1, count 0); the host window is redrawn on a change.
void EnvEdit_SelectPointsInRange(tKVENVELOPESET* set, LONGLONG start, LONGLONG length);
// A selection of every point from the anchor resets the envelope; else the
// selected points after the anchor go (a run from the anchor that leaves
// points out deletes nothing). 1 when anything changed.
int EnvEdit_DeleteSelectedPoints(tKVENVELOPE* envelope, tKVENVELOPESET* set);
// Moves the selected run by a tick delta and a value delta. Gain envelopes
// whose selected values differ are scaled by (reference + delta) /
// reference instead, so their proportions hold. Points overtaken by the run
// are deleted; the anchor never moves in time. 1 when anything was applied.
int EnvEdit_MoveSelection(tKVENVELOPESET* set, tKVENVELOPE* envelope, LONGLONG tickDelta, float valueDelta,
                          float reference, BOOL allowTime);

// Makes the envelope of that index the active one (its selection starts
// empty), and the set the host's focused and selection set.
void EnvEdit_SetActive(tKVENVELOPESET* set, LONG index);
// The host's mouse messages over the set's rectangle (WM_CANCELMODE,
// WM_MOUSEMOVE while the host holds the capture, left presses, releases and
// double clicks, right presses that open the point or line menu); 1 when
// handled. Each finished edit is one undo step of kind 89.
int EnvEdit_WndProc(tKVENVELOPESET* set, UINT msg, WPARAM wParam, LPARAM lParam);
// Keys on a key down: Esc cancels a drag, Delete deletes the selection,
// Ctrl+A selects all or none, Shift+Home/End extend the selection, Ctrl+Left
// and Right move it a tick, Ctrl+Up and Down change its values a little.
int EnvEdit_OnKey(tKVENVELOPESET* set, UINT key, BOOL down);
// One menu command on one point (see envelope_commands.cpp); 1 when the
// envelope changed. The in-place value edit and the effect's window are the
// host's.
int EnvEdit_OnCommand(tKVENVELOPESET* set, UINT command, tKVENVELOPE* envelope, LONG point, LONG x, LONG y, int flag);
