// Drawing one transition piece of the tab strip, shared by the generator of
// the piece list and by painting without a list.
#pragma once

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"

// The colours of the strip, read from the system colours.
struct TabColours {
  COLORREF face, shadow, highlight, frame;
  COLORREF dark;   // (3 x shadow + face) / 4: the classic strip background
  COLORREF light;  // (shadow + 3 x face) / 4: unselected classic tabs
};

// Where a piece goes: its cell (W x T at x, y), look and orientation.
struct TabPieceGeometry {
  int x, y, w, t;
  bool flat, bottom;
};

TabColours Tab_Colours();
// Fills a rectangle in one colour (ExtTextOutW, ETO_OPAQUE); the DC's
// background colour is kept.
void Tab_Fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour);
void Tab_DrawPiece(HDC dc, int index, const TabPieceGeometry& g, const TabColours& c);
