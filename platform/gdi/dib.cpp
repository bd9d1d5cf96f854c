// SetDIBitsToDevice and StretchDIBits. DIB coordinates count rows from the
// bottom for bottom-up DIBs, from the top for top-down ones.
#include "platform/gdi/dib.h"

#include "platform/gdi/bitmap.h"
#include "platform/gdi/blit.h"
#include "platform/lasterror.h"

namespace {

// Draws DIB rows [first, first + count) (top-down row numbers) that the
// reader holds, mapping source rectangle (top-down) onto the destination.
void DrawDib(GdiDc& d, const GdiDibReader& rd, int firstRow, int rowCount, int x, int y, int w, int h, int sl, int st,
             int sw, int sh, DWORD rop) {
  GdiRaster dr = d.target();
  if (!dr.bits) return;
  GdiInk pat = GdiRopUsesPattern(rop) ? GdiCurrentBrushInk(d) : GdiInk{};
  bool mono = dr.bpp == 1;
  GdiMapRect(d, x + d.dx(), y + d.dy(), w, h, sl, st, sw, sh, [&](int px, int py, int qx, int qy) {
    if (qx < 0 || qx >= rd.width || qy < firstRow || qy >= firstRow + rowCount) return;
    uint32_t s = rd.pixel(qx, qy - firstRow);
    if (mono) s = GdiMonoOf(s);
    if (rop == SRCCOPY) {
      dr.put(px, py, s);
      return;
    }
    bool skipped = false;
    uint32_t p = pat.none ? 0 : pat.solid ? pat.colour : pat.at(px, py, &skipped);
    dr.put(px, py, GdiRop3(rop, p, s, dr.get(px, py)) & 0xFFFFFF);
  });
}

}  // namespace

extern "C" {

int SetDIBitsToDevice(HDC dc, int x, int y, DWORD w, DWORD h, int sx, int sy, UINT startScan, UINT scans,
                      const void* bits, const BITMAPINFO* info, UINT) {
  GdiDc* d = GdiDcOf(dc);
  GdiDibReader rd;
  if (!d || !rd.init(info, bits)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  d->log("SetDIBitsToDevice", {x, y, static_cast<LONG>(w), static_cast<LONG>(h), sx, sy, static_cast<LONG>(startScan),
                               static_cast<LONG>(scans)});
  int height = rd.height;
  if (startScan >= static_cast<UINT>(height)) return 0;
  if (scans > static_cast<UINT>(height) - startScan) scans = static_cast<UINT>(height) - startScan;
  // The bits hold `scans` stored rows from `startScan`; in top-down row
  // numbers that is a band ending (bottom-up) or starting (top-down) there.
  int first = rd.bottomUp ? height - static_cast<int>(startScan + scans) : static_cast<int>(startScan);
  GdiDibReader part = rd;
  part.height = static_cast<int>(scans);
  int top = rd.bottomUp ? height - sy - static_cast<int>(h) : sy;
  DrawDib(*d, part, first, static_cast<int>(scans), x, y, static_cast<int>(w), static_cast<int>(h), sx, top,
          static_cast<int>(w), static_cast<int>(h), SRCCOPY);
  return static_cast<int>(scans);
}

int StretchDIBits(HDC dc, int x, int y, int w, int h, int sx, int sy, int sw, int sh, const void* bits,
                  const BITMAPINFO* info, UINT, DWORD rop) {
  GdiDc* d = GdiDcOf(dc);
  GdiDibReader rd;
  if (!d || !rd.init(info, bits)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  d->log("StretchDIBits", {x, y, w, h, sx, sy, sw, sh, static_cast<LONG>(rop)});
  // A bottom-up DIB's source y counts from its bottom row.
  int top = rd.bottomUp ? rd.height - sy - sh : sy;
  DrawDib(*d, rd, 0, rd.height, x, y, w, h, sx, top, sw, sh, rop & 0xFFFFFF);
  return rd.height;
}

}  // extern "C"
