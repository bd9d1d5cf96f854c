// Three-dimensional edges, frame controls, focus rectangles and icons.
#pragma once

#include "platform/gdi/gdidefs.h"

extern "C" {
PLATAPI BOOL DrawEdge(HDC dc, LPRECT rect, UINT edge, UINT flags);
PLATAPI BOOL DrawFrameControl(HDC dc, LPRECT rect, UINT type, UINT state);
PLATAPI BOOL DrawFocusRect(HDC dc, const RECT* rect);
PLATAPI HICON CreateIconIndirect(ICONINFO* info);
PLATAPI BOOL DestroyIcon(HICON icon);
PLATAPI BOOL GetIconInfo(HICON icon, ICONINFO* info);
PLATAPI BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
PLATAPI BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH background, UINT flags);
}

#include <cstdint>
#include <vector>

// An icon as 0xAARRGGBB pixels, row by row (what a desktop's window icon
// takes): its alpha when the colour bitmap carries one, else its mask. False
// for anything that is not an icon.
PLATAPI bool Plat_IconArgb(HICON icon, std::vector<uint32_t>* pixels, int* width, int* height);
