// Drawing with skin records: fills (tiled or stretched), three-part
// stretches, skinned edges, masked images, the GDI-to-DIB bracket, the
// recolouring of palette skins to the system colours and two colour helpers.
#pragma once

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"
#include "tarnk/skins/skinbmp.h"

// A masked skin image: transparent pixels black in the image, 1 in the mask.
struct tKVMASKBMP {
  HBITMAP image;
  HBITMAP mask;  // null when the source has no mask flag
  INT width;
  INT height;
};

// Lets plain GDI drawing land on a 32-bit DIB without touching its alpha.
struct _kvskin_gdidrawtodib {
  HDC dc;
  RECT rect;
  BITMAPINFOHEADER* target;
  BYTE* scratch;  // owned: the drawn pixels read back
  HBITMAP bitmap;
  HGDIOBJ oldObject;
  DWORD active;
};

enum BACK_TYPE { KVSKIN_BACK_FACE = 1, KVSKIN_BACK_FACE2 = 2, KVSKIN_BACK_HIGHLIGHT = 3 };
enum KVSKIN_CSC { KVSKIN_CSC_EITHER = 1, KVSKIN_CSC_DARKER = 2, KVSKIN_CSC_LIGHTER = 3 };

extern "C" {
// `origin` is the bitmap position drawn at the rectangle's top-left; null:
// the rectangle's own corner, so adjacent fills tile seamlessly.
KVAPI void KvSkin_Draw_FillRect(HDC dc, const RECT* rect, const POINT* origin, tKVSKINBMP* rec);
KVAPI void KvSkin_Draw_TileBlt(HDC dc, int x, int y, int width, int height, int srcX, int srcY, const void* bits,
                               const BITMAPINFO* info, UINT usage, DWORD rop);
KVAPI BOOL KvSkin_Draw_StretchHorz(HDC dc, const RECT* rect, const BITMAPINFOHEADER* dib, int endSize);
KVAPI BOOL KvSkin_Draw_StretchVert(HDC dc, const RECT* rect, const BITMAPINFOHEADER* dib, int endSize);
KVAPI BOOL KvSkin_Draw_DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags, tKVSKINBMP* rec);
KVAPI void KvSkin_InitCache(tKVSKINBMP* rec, BOOL fromDib, COLORREF colour);
KVAPI COLORREF KvSkin_BlendColor(COLORREF a, COLORREF b, BYTE amount, BOOL ensureDifference);
KVAPI BYTE KvBlendByte(BYTE a, BYTE b, BYTE amount);
KVAPI COLORREF KvSkin_CreateSimilarColor(COLORREF base, BYTE dRed, BYTE dGreen, BYTE dBlue, BOOL proportional,
                                         int mode, const COLORREF* awayFrom);
KVAPI void KvSkin_Mask_Init(tKVMASKBMP* mask, int width, int height, const tKVSKINBMP* rec, int endSize,
                            BOOL vertical);
KVAPI void KvSkin_Mask_Free(tKVMASKBMP* mask);
KVAPI void KvSkin_Mask_MaskBlt(HDC dc, const RECT* rect, const tKVMASKBMP* mask, int srcX, int srcY);
KVAPI void KvSkin_Mask_DrawHorzSilk(HDC dc, const RECT* rect, const SIZE* ends, const tKVMASKBMP* thumb,
                                    const tKVSKINBMP* rec, tKVMASKBMP* cache);
KVAPI void KvSkin_Mask_DrawScribbleStrip(HDC dc, const RECT* rect, const SIZE* ends, const tKVSKINBMP* rec,
                                         tKVMASKBMP* cache);
// Refuses (E_INVALIDARG) a DIB that is not 32 bits a pixel: End writes four
// bytes a pixel.
KVAPI HRESULT KvSkin_GDIDrawToDIB_Start(BITMAPINFOHEADER* dib, _kvskin_gdidrawtodib* bracket);
KVAPI void KvSkin_GDIDrawToDIB_End(_kvskin_gdidrawtodib* bracket);
}

// Recolours a palette DIB from its loaded colours (kept in *saved by the
// first call) to the system scheme of `back`.
KVAPI void KvSkin_Colorize(BITMAPINFOHEADER* dib, tKVSKINPALETTE** saved, int back, BOOL keepKey);
// A record's colourising (when its colourise flag is set) and cache rebuild.
// Resource images are colourised in a private copy: module memory is never
// written.
KVAPI void KvSkin_Colorize(tKVSKINBMP* rec, int back);
