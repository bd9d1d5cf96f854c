// Internal: the walks of KvDibCopy. dibcopy.cpp chooses the route and holds
// the whole-pixel walks; dibcopy_subpixel.cpp the sub-pixel walk.
#pragma once

#include "tarnk/imaging/dibparams.h"

HRESULT KvDibCopySubpixelWalk(const tKVSUBPIXELPARAMS& p, DWORD mode);
