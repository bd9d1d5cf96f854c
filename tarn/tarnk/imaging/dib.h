// The picture record: a packed DIB (header, masks or colour table, pixel
// rows bottom-up) in one locked movable global block, and its seventeen pixel
// types. Every picture operation of the kernel takes DIBs in this form.
#pragma once

#include <cstddef>

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

// Private compression codes: FOURCCs, first character in the low byte.
#define KV_MAKEFOURCC(a, b, c, d) \
  (DWORD(BYTE(a)) | (DWORD(BYTE(b)) << 8) | (DWORD(BYTE(c)) << 16) | (DWORD(BYTE(d)) << 24))
#define KVBI_GRAY KV_MAKEFOURCC('K', 'V', 'G', 'S')   // grey pictures
#define KVBI_ALPHA KV_MAKEFOURCC('K', 'V', 'D', 'B')  // 32-bit with alpha, 64-bit, float

// Pixel types.
enum : int {
  KVPT_NONE = 0,
  KVPT_MONO = 16,     // 1 bit, black 0, white 1
  KVPT_GRAY1 = 17,
  KVPT_GRAY2 = 18,
  KVPT_GRAY4 = 19,
  KVPT_GRAY8 = 20,
  KVPT_GRAY16 = 21,
  KVPT_GRAYF = 22,    // float grey 0.0-1.0
  KVPT_PAL4 = 23,     // 4-bit colour-table index, high nibble first
  KVPT_PAL8 = 24,
  KVPT_RGB555 = 25,   // bit 15 ignored
  KVPT_RGB565 = 26,   // BI_BITFIELDS
  KVPT_RGB24 = 27,    // blue, green, red
  KVPT_RGB32 = 28,    // blue, green, red, spare
  KVPT_RGBA32 = 29,   // blue, green, red, alpha
  KVPT_RGB10A2 = 30,  // BI_BITFIELDS, 2-bit alpha on top
  KVPT_RGBA64 = 31,   // four 16-bit channels
  KVPT_RGBAF = 32,    // four floats
  KVPT_FIRST = KVPT_MONO,
  KVPT_LAST = KVPT_RGBAF,
};

inline bool KvIsPixelType(int type) { return type >= KVPT_FIRST && type <= KVPT_LAST; }

// Attribute record that KvPixelTypeToBitAttribs hands out; only the size and
// the grey marker carry meaning.
struct tKVBITATTRIBS {
  DWORD cbSize;       // 64
  LONG grayMarker;    // 4096 for the grey types, -1 otherwise
  DWORD reserved1;
  LONG reserved2;     // -1
  double low;         // 0.0
  double scale;       // 1.0; only positive values are kept
  double offset;      // 0.0
  DWORD reserved3[6];
};
static_assert(sizeof(tKVBITATTRIBS) == 64);

#define KVDIB_ZEROINIT 0x1u

extern "C" {
KVAPI HRESULT KvDibAlloc(BITMAPINFOHEADER** out, int pixelType, LONG width, LONG height,
                           const RGBQUAD* palette, int colourCount, DWORD flags);
KVAPI HRESULT KvDibFree(BITMAPINFOHEADER* dib, DWORD flags);
// The caller's buffer holds 40 + 12 bytes, or 40 + 4 x colour count.
KVAPI HRESULT KvVideo_InitBitmapInfo(BITMAPINFOHEADER* out, int pixelType, LONG width, LONG height,
                                       const RGBQUAD* palette, int colourCount, DWORD* imageSize);
KVAPI int KvGetPixelType(const BITMAPINFOHEADER* header);
KVAPI int KvPixelTypeToBitAttribs(int pixelType, DWORD* compression, tKVBITATTRIBS* attribs,
                                    int attribsSize, DWORD masks[3]);
KVAPI int KvGetPixelBitsPerChannel(int pixelType, BYTE depths[4]);
KVAPI BOOL KvVideo_IsCompressed(const BITMAPINFOHEADER* header);
KVAPI int KvCountBits(DWORD word);
KVAPI DWORD KvCreateBitMask(int first, int count);
KVAPI void KvVideo_PaletteRGBAFromEntry(BYTE* quads, const RGBQUAD* entries, int count);
KVAPI void KvVideo_PaletteEntryFromRGBA(RGBQUAD* entries, const BYTE* quads, int count);
KVAPI HRESULT KvVideo_GetFormatText(DWORD compression, LPWSTR text, int length);
KVAPI HRESULT KvVideo_GetAttribsText(const BITMAPINFOHEADER* header, LPWSTR text, int length);
KVAPI HRESULT KvVideo_GetAttribsTextEx(const BITMAPINFOHEADER* header, DWORD unused1, LPWSTR text,
                                         DWORD length, DWORD unused2);
KVAPI HRESULT KvVideoDSP_ForceExternRef();
}

// Bytes per row: rows padded to whole 32-bit words; a given stride wins.
inline ptrdiff_t KvDibStrideFor(int bits, LONG width) {
  return ptrdiff_t(((int64_t(bits) * width + 31) & ~int64_t(31)) / 8);
}
KVAPI ptrdiff_t KvDibGetStride(const BITMAPINFOHEADER* dib, ptrdiff_t stride);
extern "C" {
// The given pixels, or the DIB's own when null.
KVAPI LPBYTE KvDibBitsOrDefault(const BITMAPINFOHEADER* dib, void* pixels);
}
// The colour table after the header, or null when biClrUsed is 0.
KVAPI RGBQUAD* KvDibColorTable(const BITMAPINFOHEADER* dib);
