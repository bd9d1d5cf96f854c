// Compositing one 32-bit picture onto another: twelve modes weighted by an
// opacity, or an overlay compositor, at whole-pixel positions or scaled and
// placed in 1/16384 pixel.
#pragma once

#include "tarnk/imageproc/overlay.h"
#include "tarnk/kvapi.h"
#include "platform/gdi/gdidefs.h"
#include "platform/types.h"

enum : int {
  KVCOMPOSITE_OVERLAY = -1,  // the compositor field names the operation
  KVCOMPOSITE_BLEND = 0,
  KVCOMPOSITE_ADD,
  KVCOMPOSITE_SUBTRACT,
  KVCOMPOSITE_MULTIPLY,
  KVCOMPOSITE_SRCALPHA,
  KVCOMPOSITE_INVSRCALPHA,
  KVCOMPOSITE_DSTALPHA,
  KVCOMPOSITE_INVDSTALPHA,
  KVCOMPOSITE_PRODUCTALPHA,
  KVCOMPOSITE_INVPRODUCTALPHA,
  KVCOMPOSITE_MAXALPHA,
  KVCOMPOSITE_MINALPHA,
  KVCOMPOSITE_MODECOUNT
};

// Rectangles of KvDibComposite are in 1/16384 pixel.
#define KVCOMPOSITE_SUBPIXEL 0x01000000u

struct tKVCOMPOSITEPARAMS {
  DWORD size;                     // 16 on 32-bit systems; not checked
  int mode;
  float opacity;                  // 0-1; values outside are clamped
  const tKVOVERLAY* compositor;   // mode -1
};

extern "C" {
KVAPI HRESULT KvDibCompositeUnscaled(BYTE* dstBits, const RECT* dstClip, LONG dstStride, const RECT* dstRect,
                                       const BYTE* srcBits, const RECT* srcClip, LONG srcStride, const RECT* srcRect,
                                       int bytesPerPixel, const tKVCOMPOSITEPARAMS* params, DWORD reserved);
// Rectangles in 1/16384 pixel. 16-byte pixels are not served (E_NOTIMPL).
KVAPI HRESULT KvDibCompositeSP(BYTE* dstBits, const RECT* dstClip, LONG dstStride, const RECT* dstRect,
                                 const BYTE* srcBits, const RECT* srcClip, LONG srcStride, const RECT* srcRect,
                                 int bytesPerPixel, const tKVCOMPOSITEPARAMS* params, DWORD flags);
KVAPI HRESULT KvDibComposite(BITMAPINFOHEADER* dst, void* dstBits, const RECT* dstRect, LONG dstStride,
                               BITMAPINFOHEADER* src, void* srcBits, const RECT* srcRect, LONG srcStride,
                               const tKVCOMPOSITEPARAMS* params, DWORD flags);
}
