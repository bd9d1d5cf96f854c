// Glyph sets: a skin strip cut into up to three image lists (normal, hot,
// disabled), the missing variants made here, 32-bit strips tinted with the
// caption colour, and masked lists where alpha lists are not wanted.
#pragma once

#include "platform/gdi/imagelist.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"
#include "tarnk/skins/skinbmp.h"

// Image-list flags: bits 0-7 tint strength, bits 8-15 desaturation.
#define KVGLYPH_TINTMASK 0xFFu
#define KVGLYPH_DESATMASK 0xFF00u
#define KVGLYPH_APPEND 0x10000u
#define KVGLYPH_MASKED24 0x20000u

class KVAPI CKvGlyphSet {
 public:
  explicit CKvGlyphSet(int listCount = 3);
  ~CKvGlyphSet() = default;
  void Free();
  void Copy(const CKvGlyphSet& other);
  HRESULT Load(const CSkinID* id, const CKvSkinContext* context);
  int LoadBmp(const tKVSKINBMP* rec, DWORD flags);

  int m_count;
  HIMAGELIST m_lists[3];
  int m_listCount;
  int m_width;
  int m_height;
};

KVAPI int KvSkin_GetImageLists(const BITMAPINFOHEADER* dib, SIZE* size, HIMAGELIST* lists, int listCount,
                               DWORD flags, int* previousCount = nullptr);
KVAPI int KvSkin_GetImageLists(const tKVSKINBMP* rec, SIZE* size, HIMAGELIST* lists, int listCount, DWORD flags,
                               int* previousCount = nullptr);
extern "C" {
KVAPI int KvSkin_GetTrackIconImageLists(const tKVSKINBMP* rec, SIZE* size, const COLORREF* colours, int count,
                                        HIMAGELIST* lists, DWORD flags);
KVAPI void KvSkin_RemoveImageListsItems(HIMAGELIST* lists, int listCount, int first, int number);
}
