// The row pointers a host surface hands out: 32-bit and float samples, read
// and read-write, over 32-bit and float surfaces alike. Row 0 is the top row
// of the lock bounds; conversions to bytes clamp to 0-255.
#pragma once

#include "platform/com/dxtrans.h"

class CKvVideoSurface;

// A new pointer with one reference for riid (IDXARGBReadPtr,
// IDXARGBReadWritePtr, IKvFloatReadPtr, IKvFloatReadWritePtr); E_NOINTERFACE
// for any other id or when it cannot be allocated.
HRESULT KvVfxCreateRowPointer(CKvVideoSurface* surface, const DXBNDS* bounds, REFIID riid, void** out);
