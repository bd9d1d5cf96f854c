// Rectangle helpers of the window system.
#pragma once

#include "platform/types.h"

extern "C" {
PLATAPI BOOL SetRect(LPRECT r, int left, int top, int right, int bottom);
PLATAPI BOOL SetRectEmpty(LPRECT r);
PLATAPI BOOL CopyRect(LPRECT dst, const RECT* src);
PLATAPI BOOL InflateRect(LPRECT r, int dx, int dy);
PLATAPI BOOL OffsetRect(LPRECT r, int dx, int dy);
PLATAPI BOOL IsRectEmpty(const RECT* r);
PLATAPI BOOL EqualRect(const RECT* a, const RECT* b);
PLATAPI BOOL PtInRect(const RECT* r, POINT pt);
// For this and the two below, dst may be one of the sources, which are read before it is written.
PLATAPI BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b);
PLATAPI BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b);
// TRUE says that something is left, not that anything was cut off.
PLATAPI BOOL SubtractRect(LPRECT dst, const RECT* a, const RECT* b);
}
