// Pins of a plug-in filter.
#pragma once

#include "platform/dshow/dshow.h"

// The first pin of a filter that has the given direction (one reference),
// or null.
IPin* KvFx_FirstPin(IBaseFilter* filter, PIN_DIRECTION wanted);
