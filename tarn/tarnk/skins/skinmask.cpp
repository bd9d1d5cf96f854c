// Masked skin images and the two strip painters built on them.
#include "platform/win32.h"
#include "tarnk/skins/dibbits.h"
#include "tarnk/skins/skindraw.h"

// Also resets a holder before reuse. Zeroing the struct after the deletes makes a second call
// harmless and makes the holder read as empty.
extern "C" void KvSkin_Mask_Free(tKVMASKBMP* m) {
  if (!m) return;
  if (m->image) DeleteObject(m->image);
  if (m->mask) DeleteObject(m->mask);
  *m = {};
}

// Rebuilds the holder from the skin record's DIB. The old contents are freed first, so the struct
// must be zeroed or filled by an earlier call, as stray handles would be deleted. After an early
// return it stays empty, and callers test image for that.
extern "C" void KvSkin_Mask_Init(tKVMASKBMP* m, int width, int height, const tKVSKINBMP* rec, int endSize,
                                 BOOL vertical) {
  if (!m) return;
  KvSkin_Mask_Free(m);
  if (!rec || !rec->dib) return;
  const BITMAPINFOHEADER* dib = rec->dib;
  // A negative biHeight marks a top-down DIB, so the size uses its magnitude.
  int dh = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
  // A negative size means the DIB's own; zero is refused below.
  if (width < 0) width = dib->biWidth;
  if (height < 0) height = dh;
  if (width < 1 || height < 1) return;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  // Made from the screen DC because a fresh memory DC holds a monochrome bitmap, and a bitmap
  // compatible with that would lose the colours.
  HBITMAP image = CreateCompatibleBitmap(screen, width, height);
  ReleaseDC(nullptr, screen);
  if (!mem || !image) {
    if (mem) DeleteDC(mem);
    if (image) DeleteObject(image);
    return;
  }
  HGDIOBJ old = SelectObject(mem, image);
  RECT r = {0, 0, width, height};
  if (width != dib->biWidth || height != dh) {
    if (vertical) KvSkin_Draw_StretchVert(mem, &r, dib, endSize);
    else KvSkin_Draw_StretchHorz(mem, &r, dib, endSize);
  } else {
    StretchDIBits(mem, 0, 0, width, height, 0, 0, width, height, KvDibGetBits(dib),
                  reinterpret_cast<const BITMAPINFO*>(dib), DIB_RGB_COLORS, SRCCOPY);
  }
  HBITMAP mask = nullptr;
  if (rec->flags & KVSKIN_MASK) {
    mask = CreateBitmap(width, height, 1, 1, nullptr);
    HDC mdc = mask ? CreateCompatibleDC(nullptr) : nullptr;
    if (mdc) {
      HGDIOBJ mold = SelectObject(mdc, mask);
      // Blitting colour to monochrome sets a bit to 1 where the source equals its DC's background
      // colour, so magenta pixels become 1 and the rest 0.
      SetBkColor(mem, RGB(255, 0, 255));
      BitBlt(mdc, 0, 0, width, height, mem, 0, 0, SRCCOPY);
      // Going back to colour, 1 bits become black and 0 bits white. The AND then blacks out the
      // transparent pixels and keeps the others, as the XOR in KvSkin_Mask_MaskBlt requires.
      SetBkColor(mem, RGB(0, 0, 0));
      SetTextColor(mem, RGB(255, 255, 255));
      BitBlt(mem, 0, 0, width, height, mdc, 0, 0, SRCAND);
      SelectObject(mdc, mold);
      DeleteDC(mdc);
    }
  }
  // The image must leave this DC before another DC can select it.
  SelectObject(mem, old);
  DeleteDC(mem);
  m->image = image;
  m->mask = mask;
  m->width = width;
  m->height = height;
}

extern "C" void KvSkin_Mask_MaskBlt(HDC dc, const RECT* rect, const tKVMASKBMP* m, int srcX, int srcY) {
  if (!dc || !rect || !m || !m->image) return;
  int w = rect->right - rect->left, h = rect->bottom - rect->top;
  HDC mem = CreateCompatibleDC(dc);
  if (!mem) return;
  HGDIOBJ old = SelectObject(mem, m->mask ? m->mask : m->image);
  if (m->mask) {
    // With these colours mask bit 1 becomes white and 0 black. A transparent pixel D gives D AND
    // white = D, then D XOR black = D; an opaque one gives 0, then 0 XOR image = image. The
    // caller's colours are put back afterwards.
    COLORREF oldText = SetTextColor(dc, RGB(0, 0, 0)), oldBk = SetBkColor(dc, RGB(255, 255, 255));
    BitBlt(dc, rect->left, rect->top, w, h, mem, srcX, srcY, SRCAND);
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBk);
    SelectObject(mem, m->image);
    BitBlt(dc, rect->left, rect->top, w, h, mem, srcX, srcY, SRCINVERT);
  } else {
    BitBlt(dc, rect->left, rect->top, w, h, mem, srcX, srcY, SRCCOPY);
  }
  SelectObject(mem, old);
  DeleteDC(mem);
}

// Size is the sole test for a stale cache, so a caller that changes the record's picture must free
// the cache itself. If no image can be built, a plain sunken edge is drawn.
static void SmStrip(HDC dc, const RECT& r, int endSize, const tKVSKINBMP* rec, tKVMASKBMP* cache) {
  int w = r.right - r.left, h = r.bottom - r.top;
  if (rec && rec->dib && cache && (!cache->image || cache->width != w || cache->height != h))
    KvSkin_Mask_Init(cache, w, h, rec, endSize, FALSE);
  if (cache && cache->image) {
    KvSkin_Mask_MaskBlt(dc, &r, cache, 0, 0);
  } else {
    RECT e = r;
    DrawEdge(dc, &e, BDR_SUNKENOUTER, BF_RECT | BF_MIDDLE);
  }
}

extern "C" void KvSkin_Mask_DrawHorzSilk(HDC dc, const RECT* rect, const SIZE* ends, const tKVMASKBMP* thumb,
                                         const tKVSKINBMP* rec, tKVMASKBMP* cache) {
  if (!dc || !rect) return;
  int t = thumb && thumb->image ? thumb->width : 32;
  int e = ends ? ends->cx : 0;
  // The strip runs between the thumb's centre positions, widened by half an end piece on each
  // side. With a rectangle 0 to 200, thumb 32 and end 10, w is 178 and the strip spans 11 to 189.
  int w = rect->right - rect->left - t + e;
  int h = rec && rec->dib ? (rec->dib->biHeight < 0 ? -rec->dib->biHeight : rec->dib->biHeight) : 2;
  RECT g;
  g.left = rect->left + t / 2 - e / 2;
  g.right = g.left + w;
  // Centres the strip vertically: for top 0, bottom 21 and h 4 this is 11 - 2 = 9, so it covers
  // rows 9 to 12.
  g.top = (rect->top + rect->bottom + 1) / 2 - (h + 1) / 2;
  g.bottom = g.top + h;
  SmStrip(dc, g, e, rec, cache);
}

extern "C" void KvSkin_Mask_DrawScribbleStrip(HDC dc, const RECT* rect, const SIZE* ends, const tKVSKINBMP* rec,
                                              tKVMASKBMP* cache) {
  if (!dc || !rect) return;
  // Unlike the silk strip, this takes its height from the rectangle, not from the DIB.
  SmStrip(dc, *rect, ends ? ends->cx : 0, rec, cache);
}
