// Loop arithmetic on the loop record: wrapping a position into the loop and
// clipping a length at the loop boundary. S_OK means the value changed,
// S_FALSE that it did not. The program's track renderers call these too.
#pragma once

#include <cstdint>

#include "tarnk/engine/enginetypes.h"
#include "tarnk/kvapi.h"

extern "C" {
// On the frame fields (start at offset 8, length at 24).
KVAPI HRESULT KVMixer_AdjustforLoop(_tag_looppoint& loop, int64_t reference, int64_t& value, int reverse);
KVAPI HRESULT KVMixer_ctAdjustforLoop(_tag_looppoint& loop, int64_t reference, int64_t& value, int reverse);
// On the time fields (start at 0, length at 16).
KVAPI HRESULT KVMixer_ntAdjustforLoop(_tag_looppoint& loop, int64_t reference, int64_t& value, int reverse);
KVAPI HRESULT KVMixer_BoundbyLoop(_tag_looppoint& loop, int64_t reference, int64_t position, int64_t& length,
                                  int reverse);
KVAPI HRESULT KVMixer_ntBoundbyLoop(_tag_looppoint& loop, int64_t reference, int64_t position, int64_t& length,
                                    int reverse);
}
