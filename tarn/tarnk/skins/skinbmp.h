// Skin images: a record holding one packed DIB, the identity of an image
// (CSkinID), and the context that says where images come from (the language
// module's resources, or what a skins.ini beside a module redirects them to).
#pragma once

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/kvapi.h"

// Record flags.
#define KVSKIN_TILE 0x01
#define KVSKIN_RESOURCE 0x02  // DIB is resource memory of the language module (not owned)
#define KVSKIN_COLORIZE 0x04
#define KVSKIN_MASK 0x08       // magenta marks transparent pixels
#define KVSKIN_GLOBAL 0x10     // DIB is global memory owned by the record
#define KVSKIN_BRUSH 0x20      // the cache is a brush
#define KVSKIN_PNG 0x40        // DIB decoded from PNG, owned by the record
// None of RESOURCE, GLOBAL, PNG: the DIB lies in a private copy-on-write view
// of a mapped .bmp file, 14 bytes past the view's start.

// The colour table as it was loaded, kept by the first colourising.
struct tKVSKINPALETTE {
  UINT count;
  RGBQUAD entries[256];
};

struct tKVSKINBMP {
  BITMAPINFOHEADER* dib;
  tKVSKINPALETTE* savedPalette;
  DWORD flags;
  HGDIOBJ cache;  // device-dependent bitmap or brush
};

// One skin image; a constant table entry of its user.
struct CSkinID {
  DWORD defaultFlags;  // bit 0 tile, bit 1 colourise, bit 2 mask
  LPCWSTR key;         // key in skins.ini; null or empty: the default resource only
  UINT resourceId;     // low 16 bits
  INT imageListCount;
  DWORD flagMask;
  DWORD flagValues;
  INT imageWidth;
  LPCWSTR widthKey;
};

class KVAPI CKvSkinContext {
 public:
  CKvSkinContext(HKVLANG lang, HINSTANCE module, DWORD flags);
  ~CKvSkinContext();
  CKvSkinContext(const CKvSkinContext&) = delete;
  CKvSkinContext& operator=(const CKvSkinContext&) = delete;

  LPWSTR m_section;  // 64 characters; null without a module
  LPWSTR m_path;     // 260 characters: the skins.ini path; null without a module
  HKVLANG m_lang;
  DWORD m_flags;
  DWORD m_ownsBuffers;
};

extern "C" {
KVAPI HRESULT KvSkin_Bmp_Load(tKVSKINBMP* rec, const CSkinID* id, const CKvSkinContext* context);
KVAPI HRESULT KvSkin_Bmp_GetFromResource(tKVSKINBMP* rec, LPCWSTR name, HKVLANG lang);
KVAPI HRESULT KvSkin_Bmp_GetFromFile(tKVSKINBMP* rec, LPCWSTR path);
// The copy owns everything it holds: it never frees what its source frees.
KVAPI HRESULT KvSkin_Bmp_Copy(tKVSKINBMP* dst, const tKVSKINBMP* src);
KVAPI void KvSkin_Bmp_Free(tKVSKINBMP* rec);
}

// Palette entries the skin code touches: 2, 16 or 256 for 1, 4 and 8 bits,
// never more than biClrUsed when that is set; 0 for other depths.
UINT KvSkin_PaletteSize(const BITMAPINFOHEADER* dib);
// Bytes of a packed DIB (header, table or masks, rows).
size_t KvSkin_DibBytes(const BITMAPINFOHEADER* dib);
// Where the parts of a checked .bmp file lie.
struct tKVBMPFILEPARTS {
  const BITMAPINFOHEADER* header;
  const BYTE* masks;  // the three BI_BITFIELDS masks, or null
  const BYTE* table;  // colour table, `entries` of 4 bytes
  UINT entries;
  const BYTE* rows;
  size_t rowBytes;
  bool packed;  // already a packed DIB the skin code can read in place
};
// A .bmp file's bytes checked whole: headers, depth, sizes, table and rows
// within `size` (and the file header's size field).
bool KvSkin_CheckBmpFile(const BYTE* data, size_t size, tKVBMPFILEPARTS* parts);
