// Which envelope kinds the views show: one program-wide pair of bit masks.
// Ids 0..64 share mask A by (id mod 32), ids 65..96 use mask B; the surround
// pan triple (1, 2, 30) is shown and hidden together. Effect-parameter
// envelopes (128..227) count as shown while they exist and are not hidden.
#pragma once

#include "platform/types.h"

struct tKVENVELOPE;

BOOL Envelope_IsShown(DWORD id, const tKVENVELOPE* envelope);
// Sets or clears the id's bit(s) and asks the frame to redraw the views; 0.
int Envelope_SetShown(DWORD id, BOOL on);
// The two masks as they stand, and set whole (the preferences' load).
void Envelope_GetShownMasks(DWORD* maskA, DWORD* maskB);
void Envelope_SetShownMasks(DWORD maskA, DWORD maskB);
