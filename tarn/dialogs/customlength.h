// The Custom Length dialog: a musical length typed as a count of a
// note-length unit (1.5 Measures, 3 8th Note Triplets).
#pragma once

#include "platform/types.h"
#include "platform/window.h"

#define KVCUSTOMLENGTH_DIALOG 1395
#define KVCUSTOMLENGTH_EDIT 1650
#define KVCUSTOMLENGTH_SPIN 1651
#define KVCUSTOMLENGTH_UNIT 1652
#define KVNOTEUNITS 12

// The note-length units shared with Paste Repeat: each one's string and
// length in ticks; a measure is `beatsPerMeasure` quarters (0 counts as 4).
UINT NoteUnit_StringId(int index);
LONGLONG NoteUnit_Ticks(int index, int beatsPerMeasure);
// Beats per measure of the program's current time format.
int NoteUnit_CurrentBeats();

// How a length first shows: the first unit strictly shorter than the
// length and the count of it; Measures and 1 for 0; 64th Note Triplets
// when no unit is shorter.
void CustomLength_Pick(LONGLONG length, int beatsPerMeasure, int* unit, double* count);
// The count clamped as the spinner clamps (0..100).
double CustomLength_ClampCount(double count);
// count × the unit's length, rounded to a whole tick.
LONGLONG CustomLength_Result(double count, int unit, int beatsPerMeasure);

// Runs the dialog over `owner`: 0 with *length replaced on OK, nonzero
// (length unchanged) otherwise.
int CustomLength_Show(HWND owner, LONGLONG* length);
