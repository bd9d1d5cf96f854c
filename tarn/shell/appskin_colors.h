// The colours the program's own windows derive from the system colours,
// and the skin tint word. Recomputed whenever the system colours change.
#pragma once

#include "platform/types.h"
#include "platform/gdi/gdidefs.h"

struct tKVAPPSKINCOLORS {
  COLORREF selection;      // selected items: the base blended toward the highlight
  COLORREF hover;          // the face blended toward the highlight
  COLORREF selectionText;  // between the highlight text and the selection
  COLORREF lightFace;      // the face 8 lighter per channel
  COLORREF lighterFace;    // the face 16 lighter per channel
  COLORREF white;
  COLORREF accent;         // between the shadow and the highlight, brightened
};

// From the current system colours; `selectionBase` is what selected items
// are blended from.
void AppSkin_DeriveColors(COLORREF selectionBase, tKVAPPSKINCOLORS* out);
// The accent from a shadow and a highlight colour: their average, brought
// back to the shadow's brightness when far from it, then lifted by 1.3.
COLORREF AppSkin_AccentColor(COLORREF shadow, COLORREF highlight);
// A tint preference (0..1) as a byte: rounded, capped at 255.
BYTE AppSkin_TintByte(double tint);
// The skin context's tint word from tints A and B: (1 - A) in the second
// byte, B in the low byte.
DWORD AppSkin_TintWord(double tintA, double tintB);
// The base skin used: 0 without high colour; else the request, replaced by
// the skins file's value (when above 0) for a non-zero request when that lies
// in 1..3; 4 and above give 0.
int AppSkin_ChooseBaseSkin(int requested, int fileValue, BOOL highColor);
