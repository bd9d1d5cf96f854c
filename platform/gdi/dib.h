// Drawing DIBs held in memory onto a DC, and the Video for Windows DrawDib
// calls built on them.
#pragma once

#include "platform/gdi/gdidefs.h"

// An opaque key that DrawDibOpen makes from a counter and looks up in a set of open handles; it
// points at nothing, so never dereference it.
typedef HANDLE HDRAWDIB;
#define DDF_HALFTONE 0x1000
#define DDF_SAME_HDC 0x0004
#define DDF_SAME_DRAW 0x0008
#define DDF_BACKGROUNDPAL 0x0200

extern "C" {
// Returns the scan count after clamping: startScan 90 with scans 20 on a 100-row DIB gives 10.
PLATAPI int SetDIBitsToDevice(HDC dc, int x, int y, DWORD w, DWORD h, int sx, int sy, UINT startScan, UINT scans,
                              const void* bits, const BITMAPINFO* info, UINT usage);
PLATAPI int StretchDIBits(HDC dc, int x, int y, int w, int h, int sx, int sy, int sw, int sh, const void* bits,
                          const BITMAPINFO* info, UINT usage, DWORD rop);
PLATAPI HDRAWDIB DrawDibOpen();
PLATAPI BOOL DrawDibClose(HDRAWDIB dd);
PLATAPI BOOL DrawDibBegin(HDRAWDIB dd, HDC dc, int dxDst, int dyDst, LPBITMAPINFOHEADER header, int dxSrc, int dySrc,
                          UINT flags);
PLATAPI BOOL DrawDibEnd(HDRAWDIB dd);
// A negative dxSrc or dySrc takes the DIB's own size, and a negative dx or dy then takes the
// source extent, giving an unscaled draw.
PLATAPI BOOL DrawDibDraw(HDRAWDIB dd, HDC dc, int x, int y, int dx, int dy, LPBITMAPINFOHEADER header, LPVOID bits,
                         int sx, int sy, int dxSrc, int dySrc, UINT flags);
PLATAPI BOOL DrawDibSetPalette(HDRAWDIB dd, HPALETTE pal);
PLATAPI UINT DrawDibRealize(HDRAWDIB dd, HDC dc, BOOL background);
}
