// Image lists: many images of one size kept in one bitmap (with a 1-bit
// mask for masked lists), drawn by index.
//
// Images are stored top to bottom, image i in rows i * cy .. i * cy + cy - 1
// of the list's bitmaps (ImageList_GetImageInfo names the rectangle). A
// masked image's transparent pixels have mask bit 1. Images of a 32-bit
// list (ILC_COLOR32) keep their alpha channel, as straight (not
// premultiplied) alpha; an image whose alpha bytes are not all 0 is drawn
// blended by it, any other one as an opaque or masked image.
#pragma once

#include <cstddef>

#include "platform/gdi/gdidefs.h"

struct _IMAGELIST;
typedef struct _IMAGELIST* HIMAGELIST;

#define ILC_MASK 0x00000001
#define ILC_COLOR 0x00000000
#define ILC_COLORDDB 0x000000FE
#define ILC_COLOR24 0x00000018
#define ILC_COLOR32 0x00000020

#define ILD_NORMAL 0x00000000
#define ILD_TRANSPARENT 0x00000001
#define ILD_MASK 0x00000010
#define ILD_ROP 0x00000040

#define CLR_NONE 0xFFFFFFFFu
#define CLR_DEFAULT 0xFF000000u

struct IMAGEINFO {
  HBITMAP hbmImage;
  HBITMAP hbmMask;
  int Unused1;
  int Unused2;
  RECT rcImage;
};

struct IMAGELISTDRAWPARAMS {
  DWORD cbSize;
  HIMAGELIST himl;
  int i;
  HDC hdcDst;
  int x;
  int y;
  int cx;
  int cy;
  int xBitmap;
  int yBitmap;
  COLORREF rgbBk;
  COLORREF rgbFg;
  UINT fStyle;
  DWORD dwRop;
  DWORD fState;
  DWORD Frame;
  COLORREF crEffect;
};
// The older form of the record ends after dwRop.
#define IMAGELISTDRAWPARAMS_V3_SIZE (offsetof(IMAGELISTDRAWPARAMS, dwRop) + sizeof(DWORD))

extern "C" {
// cInitial images fit before the list first grows, then cGrow more at a
// time (at least one).
PLATAPI HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int cInitial, int cGrow);
PLATAPI BOOL ImageList_Destroy(HIMAGELIST list);
PLATAPI HIMAGELIST ImageList_Duplicate(HIMAGELIST list);
// The bitmap is cut into images cx wide from its left; the result is the
// index of the first one added, -1 on failure. The caller keeps its bitmaps.
PLATAPI int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
// The mask is made from the pixels of the colour (CLR_DEFAULT: the colour
// at (0, 0)), which turn black in the list and in the caller's bitmap.
PLATAPI int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask);
// index -1 appends the icon; it is scaled to the list's size.
PLATAPI int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
// index -1 removes every image.
PLATAPI BOOL ImageList_Remove(HIMAGELIST list, int index);
PLATAPI int ImageList_GetImageCount(HIMAGELIST list);
PLATAPI BOOL ImageList_GetImageInfo(HIMAGELIST list, int index, IMAGEINFO* info);
PLATAPI BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
// Changes the image size and removes every image.
PLATAPI BOOL ImageList_SetIconSize(HIMAGELIST list, int cx, int cy);
PLATAPI COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF colour);
PLATAPI COLORREF ImageList_GetBkColor(HIMAGELIST list);
// ILD_NORMAL fills the transparent part with the list's background colour
// (or leaves it alone when that is CLR_NONE); ILD_TRANSPARENT always leaves
// it alone; ILD_MASK draws the mask (black image, white transparent part),
// with ILD_ROP by the draw record's raster operation.
PLATAPI BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);
PLATAPI BOOL ImageList_DrawEx(HIMAGELIST list, int index, HDC dc, int x, int y, int dx, int dy, COLORREF bk,
                              COLORREF fg, UINT style);
PLATAPI BOOL ImageList_DrawIndirect(IMAGELISTDRAWPARAMS* params);
// A list of the IMAGE_BITMAP resource cut into images cx wide (as high as
// the bitmap), masked by the colour unless it is CLR_NONE; flags are
// LoadImageW's.
PLATAPI HIMAGELIST ImageList_LoadImageW(HINSTANCE instance, LPCWSTR name, int cx, int cGrow, COLORREF mask,
                                        UINT type, UINT flags);
}

// Drag images (the window layer draws them, platform/window/imagelist_drag.cpp).
// One image at a time for the process, drawn over the locked window (or the
// screen when it is NULL) at points relative to that window's upper-left
// corner, hot spot on the point. Whoever paints under a shown image hides it
// first (ImageList_DragShowNolock) so the saved background stays true. GUI
// thread only.
extern "C" {
// Copies image `index` of the list; FALSE while a drag is already on.
PLATAPI BOOL ImageList_BeginDrag(HIMAGELIST list, int index, int dxHotspot, int dyHotspot);
PLATAPI BOOL ImageList_DragEnter(HWND lock, int x, int y);
PLATAPI BOOL ImageList_DragMove(int x, int y);
PLATAPI BOOL ImageList_DragShowNolock(BOOL show);
PLATAPI BOOL ImageList_DragLeave(HWND lock);
PLATAPI void ImageList_EndDrag();
}
