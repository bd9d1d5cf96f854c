// The state of one effect of a chain as the undo journal and the mixer
// records keep it: bypass and preset always, the plug-in's class id and
// its own saved data only with contents.
#pragma once

#include "platform/com/stream.h"
#include "platform/types.h"

struct IKvFilterWrapper;

// Eight bytes (u32 bypassed, i32 preset); with contents then the class id
// and what the plug-in saves of itself (its dirty flag cleared).
HRESULT FxState_Persist(IStream* stream, BOOL withContents, IKvFilterWrapper* wrapper);
// Sets the bypass from the first word; with contents selects the preset and
// loads the plug-in's data, refusing (KVERR_FILEREAD) a class id that is not
// the plug-in's own.
HRESULT FxState_Create(IStream* stream, BOOL withContents, IKvFilterWrapper* wrapper);
