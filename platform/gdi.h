// Umbrella header of the drawing layer: device contexts, objects, shapes,
// blits, text and the test support that comes with them.
#pragma once

#include "platform/gdi/bitmap.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/brush.h"
#include "platform/gdi/clip.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/dib.h"
#include "platform/gdi/edge.h"
#include "platform/gdi/font.h"
#include "platform/gdi/gdidefs.h"
#include "platform/gdi/lines.h"
#include "platform/gdi/object.h"
#include "platform/gdi/palette.h"
#include "platform/gdi/pen.h"
#include "platform/gdi/record.h"
#include "platform/gdi/region.h"
#include "platform/gdi/shapes.h"
#include "platform/gdi/surface.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
