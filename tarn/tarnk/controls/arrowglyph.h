// The arrow triangles of the trackbar's and the spinner's buttons.
#pragma once

#include "platform/gdi/gdidefs.h"

// Enabled: filled and outlined in black. Disabled: outlined only, etched:
// edges facing up or left in the shadow colour, the others in the highlight
// colour one pixel down and right.
void KvDrawArrowTriangle(HDC dc, const POINT pts[3], bool disabled);
