// An event's snap mark: the point inside it that snaps when it moves,
// drawn as a triangle at its bottom edge with a line across it, and dragged
// with the mouse as one undo step (snapmark.cpp).
#pragma once

#include "platform/gdi.h"
#include "platform/types.h"
#include "platform/window.h"

struct tKVTRACKVIEW;
struct tKVEVENT;

#define KVSNAPMARK_UNDO 72u
#define KVSNAPMARK_STR_TIP 2697u
// Events this wide or narrower cannot be hit at their mark.
#define KVSNAPMARK_MINWIDTH 11

void SnapMark_Draw(HDC dc, tKVTRACKVIEW* view, const tKVEVENT* event, const RECT* rect, BOOL selected);
// 1 when (x, y) is on the mark of the event drawn over `rect`.
int SnapMark_HitTest(tKVTRACKVIEW* view, const tKVEVENT* event, const RECT* rect, int x, int y);
// The offset from the event's start of the time under x.
LONGLONG SnapMark_XToOffset(tKVTRACKVIEW* view, const tKVEVENT* event, int x);
// Mouse input over a mark (hit code 7); 0.
LRESULT SnapMark_Input(HWND window, tKVEVENT* event, UINT message, WPARAM keys, LPARAM point, tKVTRACKVIEW* view);
// Whether a mark drag holds the mouse.
BOOL SnapMark_Dragging();
