// A time moved by a groove: the groove's points (sorted by position, each
// moving its position by its offset) map time piecewise linearly, and the
// pattern repeats every groove length.
#pragma once

#include "platform/types.h"

struct tKVLIST;
struct tKVGROOVEREC;

// The time t moved by the groove's points (64-byte tKVGROOVEPOINT items in
// place, sorted by position) repeating every `length` ticks; t itself
// without points.
LONGLONG Groove_MapTime(const tKVLIST* points, LONGLONG length, LONGLONG t);
// The same with a groove's own points and length.
LONGLONG Groove_MapTimeIn(const tKVGROOVEREC* groove, LONGLONG t);
// Orders two points by position; the sort of a groove's points by it.
int GroovePoint_Compare(DWORD_PTR criteria, const void* a, const void* b);
HRESULT Groove_SortPoints(tKVGROOVEREC* groove);
