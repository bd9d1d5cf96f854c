// Loading, copying and freeing skin bitmap records.
#include "tarnk/skins/skinbmp.h"

#include <cstring>
#include <new>

#include "platform/win32.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/pngio.h"
#include "tarnk/skins/dibbits.h"

namespace {

// Loads skin images into tKVSKINBMP records, copies them and releases them. KvSkin_Bmp_Load looks
// an image up in the context's ini file and then calls the resource or the file loader, each of
// which leaves one packed DIB in the record. The origin bits in flags say who owns that memory and
// KvSkin_Bmp_Free releases it accordingly, so dib and these bits must change together. Loading, or
// copying into a record, frees its old contents first, so a record has to be initialised, for
// example zeroed, before its first use.
const DWORD kSkinOrigins = KVSKIN_RESOURCE | KVSKIN_GLOBAL | KVSKIN_PNG;

// A set biClrUsed wins at any depth, so a 24-bit header may still carry a table; otherwise 4 bits
// give 1 << 4 = 16 entries and 24 bits give 0.
UINT SbTableEntries(const BITMAPINFOHEADER* h) {
  if (h->biClrUsed) return h->biClrUsed;
  return h->biBitCount >= 1 && h->biBitCount <= 8 ? 1u << h->biBitCount : 0;
}

// Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, rounded up to 128,
// which gives 16 bytes.
size_t SbStride(const BITMAPINFOHEADER* h) {
  return ((static_cast<size_t>(h->biBitCount) * static_cast<size_t>(h->biWidth) + 31) & ~static_cast<size_t>(31)) / 8;
}

size_t SbRows(const BITMAPINFOHEADER* h) { return static_cast<size_t>(h->biHeight < 0 ? -static_cast<long long>(h->biHeight) : h->biHeight); }

// Copies the whole packed DIB into global memory that stays locked for as long as the record holds
// it. dst must own nothing at this point, as its old dib pointer is overwritten; on failure dst is
// unchanged.
HRESULT SbTakeOwnedCopy(tKVSKINBMP* dst, const BITMAPINFOHEADER* dib) {
  size_t bytes = KvSkin_DibBytes(dib);
  HGLOBAL mem = GlobalAlloc(GHND, bytes);
  if (!mem) return E_FAIL;
  void* p = GlobalLock(mem);
  if (!p) {
    GlobalFree(mem);
    return E_FAIL;
  }
  std::memcpy(p, dib, bytes);
  dst->dib = static_cast<BITMAPINFOHEADER*>(p);
  dst->flags = (dst->flags & ~kSkinOrigins) | KVSKIN_GLOBAL;
  return S_OK;
}

// A record-owned packed DIB of a checked file: the plain header, the masks,
// the table, the rows.
HRESULT SbPackBmpParts(tKVSKINBMP* rec, const tKVBMPFILEPARTS& parts) {
  const size_t masks = parts.masks ? 12 : 0, table = static_cast<size_t>(parts.entries) * 4;
  const size_t bytes = sizeof(BITMAPINFOHEADER) + masks + table + parts.rowBytes;
  HGLOBAL mem = GlobalAlloc(GHND, bytes);
  BYTE* p = mem ? static_cast<BYTE*>(GlobalLock(mem)) : nullptr;
  if (!p) {
    if (mem) GlobalFree(mem);
    return E_FAIL;
  }
  BITMAPINFOHEADER h;
  std::memcpy(&h, parts.header, sizeof(h));
  // A longer header is cut to its first 40 bytes, so its size field must say 40 as well;
  // KvSkin_Colorize adds biSize to find the table.
  h.biSize = sizeof(BITMAPINFOHEADER);
  std::memcpy(p, &h, sizeof(h));
  BYTE* at = p + sizeof(h);
  if (masks) {
    std::memcpy(at, parts.masks, 12);
    at += 12;
  }
  std::memcpy(at, parts.table, table);
  std::memcpy(at + table, parts.rows, parts.rowBytes);
  rec->dib = reinterpret_cast<BITMAPINFOHEADER*>(p);
  rec->flags = (rec->flags & ~kSkinOrigins) | KVSKIN_GLOBAL;
  return S_OK;
}

}  // namespace

UINT KvSkin_PaletteSize(const BITMAPINFOHEADER* dib) {
  if (!dib) return 0;
  UINT n = dib->biBitCount == 1 ? 2 : dib->biBitCount == 4 ? 16 : dib->biBitCount == 8 ? 256 : 0;
  if (dib->biClrUsed && dib->biClrUsed < n) n = dib->biClrUsed;
  return n;
}

size_t KvSkin_DibBytes(const BITMAPINFOHEADER* dib) {
  size_t head = static_cast<size_t>(KvDibGetBits(dib) - reinterpret_cast<const BYTE*>(dib));
  return head + SbStride(dib) * SbRows(dib);
}

// Fills parts with pointers into data, so they last only as long as data does. On false, parts may
// be partly written and must not be used.
bool KvSkin_CheckBmpFile(const BYTE* data, size_t size, tKVBMPFILEPARTS* parts) {
  const size_t kFileHeader = 14;
  if (!data || !parts || size < kFileHeader + sizeof(BITMAPINFOHEADER) || data[0] != 'B' || data[1] != 'M')
    return false;
  DWORD fileSize, offBits;
  std::memcpy(&fileSize, data + 2, 4);
  std::memcpy(&offBits, data + 10, 4);
  if (fileSize > size) return false;
  BITMAPINFOHEADER h;
  std::memcpy(&h, data + kFileHeader, sizeof(h));
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > 124) return false;
  if (kFileHeader + h.biSize > size) return false;
  if (h.biPlanes != 1 || h.biWidth <= 0 || h.biHeight == 0) return false;
  long long height = h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight;
  // The picture loaders' limits: 65535 a side, 2^26 pixels.
  if (h.biWidth > 65535 || height > 65535 || static_cast<long long>(h.biWidth) * height > (1LL << 26)) return false;
  switch (h.biBitCount) {
    case 1:
    case 4:
    case 8:
    case 24:
      if (h.biCompression != BI_RGB) return false;
      break;
    case 16:
    case 32:
      if (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) return false;
      break;
    default: return false;
  }
  if (h.biBitCount <= 8 && h.biClrUsed > (1u << h.biBitCount)) return false;
  if (h.biBitCount > 8 && h.biClrUsed > 256) return false;
  const BYTE* after = data + kFileHeader + h.biSize;
  parts->header = reinterpret_cast<const BITMAPINFOHEADER*>(data + kFileHeader);
  parts->masks = nullptr;
  // Larger headers carry the masks inside; the plain one has them after it.
  bool masksInside = h.biSize >= 52;
  if (h.biCompression == BI_BITFIELDS) {
    parts->masks = masksInside ? data + kFileHeader + 40 : after;
    if (!masksInside) after += 12;
  }
  parts->entries = SbTableEntries(&h);
  parts->table = after;
  size_t tableEnd = static_cast<size_t>(after - data) + static_cast<size_t>(parts->entries) * 4;
  // The side and pixel limits above keep this product small enough for a 32-bit size_t.
  parts->rowBytes = SbStride(&h) * static_cast<size_t>(height);
  // offBits is compared with size before the subtraction, so size - offBits cannot wrap. A gap
  // between table and rows is allowed, an overlap is not.
  if (tableEnd > size || offBits < tableEnd || offBits > size || parts->rowBytes > size - offBits) return false;
  parts->rows = data + offBits;
  // For a plain-header 8-bit file with 256 colours the head is 40 + 1024 = 1064 bytes, so the rows
  // must start at 14 + 1064 = 1078 for it to count as packed.
  size_t packedHead = h.biSize + (h.biCompression == BI_BITFIELDS ? 12 : static_cast<size_t>(parts->entries) * 4);
  parts->packed = h.biSize == 40 && offBits == kFileHeader + packedHead;
  // The packed readers take the rows right after the masks.
  if (h.biCompression == BI_BITFIELDS) {
    if (parts->entries) parts->packed = false;
    parts->entries = 0;
  }
  return true;
}

// Without a module, or when either buffer cannot be allocated, both pointers stay null and
// KvSkin_Bmp_Load uses the default resource only.
CKvSkinContext::CKvSkinContext(HKVLANG lang, HINSTANCE module, DWORD flags)
    : m_section(nullptr), m_path(nullptr), m_lang(lang), m_flags(flags), m_ownsBuffers(0) {
  if (!module) return;
  m_section = new (std::nothrow) WCHAR[64]();
  m_path = new (std::nothrow) WCHAR[MAX_PATH]();
  if (!m_section || !m_path) {
    delete[] m_section;
    delete[] m_path;
    m_section = m_path = nullptr;
    return;
  }
  m_ownsBuffers = 1;
  WCHAR folder[MAX_PATH] = {};
  DWORD n = KvGetModulePath(module, folder, MAX_PATH);
  int at = 0;
  for (DWORD i = 0; i < n && folder[i] && at < MAX_PATH - 1; ++i) m_path[at++] = folder[i];
  if (at > 0 && m_path[at - 1] != u'\\' && at < MAX_PATH - 1) m_path[at++] = u'\\';
  const WCHAR* file = u"skins.ini";
  for (; *file && at < MAX_PATH - 1; ++file) m_path[at++] = *file;
  m_path[at] = 0;
  // UseSection in [skins] names the section that image keys are read from, so one file can hold
  // several sets.
  GetPrivateProfileStringW(u"skins", u"UseSection", u"skins", m_section, 64, m_path);
  // The default above covers a missing key; this covers one that is present with nothing after it.
  if (!m_section[0]) lstrcpynW(m_section, u"skins", 64);
}

CKvSkinContext::~CKvSkinContext() {
  if (m_ownsBuffers) {
    delete[] m_section;
    delete[] m_path;
  }
}

extern "C" void KvSkin_Bmp_Free(tKVSKINBMP* rec) {
  if (!rec) return;
  // This has to run while dib is still there, since the colours are written back through it.
  if (rec->savedPalette) {
    // Resource memory keeps its loaded colours for the next user.
    if ((rec->flags & KVSKIN_RESOURCE) && rec->dib) {
      UINT n = KvSkin_PaletteSize(rec->dib);
      if (n > rec->savedPalette->count) n = rec->savedPalette->count;
      std::memcpy(reinterpret_cast<BYTE*>(rec->dib) + rec->dib->biSize, rec->savedPalette->entries, n * 4);
    }
    delete rec->savedPalette;
    rec->savedPalette = nullptr;
  }
  if (rec->cache) DeleteObject(rec->cache);
  rec->cache = nullptr;
  if (rec->dib) {
    if (rec->flags & KVSKIN_PNG) {
      KvDibFree(rec->dib, 0);
    } else if (rec->flags & KVSKIN_RESOURCE) {
    } else if (rec->flags & KVSKIN_GLOBAL) {
      // The record keeps just the locked pointer, so the handle is looked up from it; the unlock
      // matches the GlobalLock made when the memory was allocated.
      HGLOBAL h = GlobalHandle(rec->dib);
      if (h) {
        GlobalUnlock(h);
        GlobalFree(h);
      }
    } else {
      // No origin bit means a mapped file. dib points past the 14-byte file header, and
      // UnmapViewOfFile needs the address the view began at.
      UnmapViewOfFile(reinterpret_cast<BYTE*>(rec->dib) - 14);
    }
  }
  rec->dib = nullptr;
  rec->flags &= ~kSkinOrigins;
}

// Tries PNG, bitmap and BINARY resources under one name. When nothing usable is found, dib is null
// while KVSKIN_RESOURCE stays set, so test dib or the result, not the flag.
extern "C" HRESULT KvSkin_Bmp_GetFromResource(tKVSKINBMP* rec, LPCWSTR name, HKVLANG lang) {
  if (!rec) return E_FAIL;
  KvSkin_Bmp_Free(rec);
  rec->flags &= ~static_cast<DWORD>(KVSKIN_GLOBAL | KVSKIN_PNG);
  rec->flags |= KVSKIN_RESOURCE;
  const LPCWSTR types[3] = {reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(KVRT_PNG)), RT_BITMAP, u"BINARY"};
  int index = -1;
  HRSRC res = KvFindResourceMulti(lang, name, types, 3, &index);
  if (!res) return E_FAIL;
  HGLOBAL loaded = KvLoadResource(lang, res);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  DWORD size = KvSizeofResource(lang, res);
  if (!data) return E_FAIL;
  // Index 1 is RT_BITMAP, whose data is already a packed DIB without a file header and is used in
  // place; the other two types are decoded as PNG.
  if (index == 1) {
    rec->dib = const_cast<BITMAPINFOHEADER*>(static_cast<const BITMAPINFOHEADER*>(data));
    return S_OK;
  }
  BITMAPINFOHEADER* dib = nullptr;
  if (SUCCEEDED(KvDibFromPng(&dib, data, size)) && dib) {
    rec->dib = dib;
    rec->flags = (rec->flags & ~static_cast<DWORD>(KVSKIN_RESOURCE)) | KVSKIN_PNG;
    return S_OK;
  }
  return E_FAIL;
}

extern "C" HRESULT KvSkin_Bmp_GetFromFile(tKVSKINBMP* rec, LPCWSTR path) {
  if (!rec || !path) return E_FAIL;
  KvSkin_Bmp_Free(rec);
  rec->flags &= ~kSkinOrigins;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return E_FAIL;
  DWORD high = 0;
  DWORD size = GetFileSize(file, &high);
  if (size == INVALID_FILE_SIZE || high != 0 || size <= 54) {
    CloseHandle(file);
    return E_FAIL;
  }
  // Copy-on-write lets KvSkin_Colorize alter the colour table in the view without touching the
  // file, which is opened for reading only.
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_WRITECOPY, 0, 0, nullptr);
  BYTE* view = mapping ? static_cast<BYTE*>(MapViewOfFile(mapping, FILE_MAP_COPY, 0, 0, 0)) : nullptr;
  HRESULT hr = E_FAIL;
  if (view) {
    // Only a .bmp whose every part lies inside the file is drawn from; one
    // laid out otherwise than a packed DIB is copied into one.
    tKVBMPFILEPARTS parts{};
    if (KvSkin_CheckBmpFile(view, size, &parts)) {
      if (parts.packed) {
        // The view now belongs to the record and outlives the handles closed below, since a mapped
        // view keeps its mapping alive.
        rec->dib = reinterpret_cast<BITMAPINFOHEADER*>(view + 14);
        hr = S_OK;
      } else {
        hr = SbPackBmpParts(rec, parts);
        UnmapViewOfFile(view);
        // Null keeps the block below from unmapping a second time or trying PNG after a failed
        // allocation.
        view = nullptr;
      }
    }
    if (FAILED(hr) && view) {
      BITMAPINFOHEADER* dib = nullptr;
      if (SUCCEEDED(KvDibFromPng(&dib, view, size)) && dib) {
        rec->dib = dib;
        rec->flags |= KVSKIN_PNG;
        hr = S_OK;
      }
      UnmapViewOfFile(view);
    }
  }
  if (mapping) CloseHandle(mapping);
  CloseHandle(file);
  return hr;
}

extern "C" HRESULT KvSkin_Bmp_Load(tKVSKINBMP* rec, const CSkinID* id, const CKvSkinContext* context) {
  if (!rec || !id || !context) return E_FAIL;
  KvSkin_Bmp_Free(rec);
  UINT resource = id->resourceId & 0xFFFF;
  rec->flags &= ~static_cast<DWORD>(KVSKIN_RESOURCE | KVSKIN_GLOBAL | KVSKIN_TILE | KVSKIN_COLORIZE | KVSKIN_MASK);
  if (id->defaultFlags & 1) rec->flags |= KVSKIN_TILE;
  if (id->defaultFlags & 2) rec->flags |= KVSKIN_COLORIZE;
  if (id->defaultFlags & 4) rec->flags |= KVSKIN_MASK;
  bool hasKey = id->key && id->key[0] && context->m_section && context->m_path;
  if (hasKey) {
    WCHAR value[MAX_PATH] = {};
    GetPrivateProfileStringW(context->m_section, id->key, u"", value, MAX_PATH, context->m_path);
    if (value[0]) {
      // 150 is taken as a resource number; a three-character name such as 7.b reads as 7, falls
      // outside 100 to 999 and is tried as a file.
      if (lstrlenW(value) == 3 && value[0] >= u'0' && value[0] <= u'9') {
        int n = static_cast<int>(GetPrivateProfileIntW(context->m_section, id->key, 0, context->m_path));
        if (n >= 100 && n <= 999) {
          rec->flags |= KVSKIN_RESOURCE;
          resource = static_cast<UINT>(n);
          KvSkin_Bmp_GetFromResource(rec, MAKEINTRESOURCEW(resource), context->m_lang);
        }
      }
      if (!rec->dib) KvSkin_Bmp_GetFromFile(rec, value);
    }
  }
  // Returning here leaves the flags as defaultFlags set them; the overrides below apply only to an
  // image that the ini entry supplied.
  if (!rec->dib) return KvSkin_Bmp_GetFromResource(rec, MAKEINTRESOURCEW(resource), context->m_lang);
  if (hasKey) {
    const struct {
      LPCWSTR format;
      DWORD flag;
    } keys[] = {{u"Tile", KVSKIN_TILE}, {u"KvSkin_Colorize", KVSKIN_COLORIZE}, {u"Mask", KVSKIN_MASK}};
    for (const auto& k : keys) {
      WCHAR name[128] = {};
      lstrcpynW(name, k.format, 128);
      int at = lstrlenW(name);
      for (const WCHAR* p = id->key; *p && at < 127; ++p) name[at++] = *p;
      name[at] = 0;
      // The current flag is the default, so an absent key changes nothing, 0 clears the flag and
      // another number sets it.
      int def = (rec->flags & k.flag) ? -1 : 0;
      int v = static_cast<int>(GetPrivateProfileIntW(context->m_section, name, def, context->m_path));
      if (v) rec->flags |= k.flag;
      else rec->flags &= ~k.flag;
    }
  }
  return rec->dib ? S_OK : E_FAIL;
}

extern "C" HRESULT KvSkin_Bmp_Copy(tKVSKINBMP* dst, const tKVSKINBMP* src) {
  if (!dst || !src) return E_FAIL;
  // Must come before the free, which would otherwise release the very image to be copied.
  if (dst == src) return S_OK;
  KvSkin_Bmp_Free(dst);
  // The copy takes the flags but none of the source's objects: no cache,
  // no saved palette, and a DIB of its own unless it is unchanged resource
  // memory, which nobody frees.
  dst->flags = src->flags & ~static_cast<DWORD>(KVSKIN_BRUSH);
  dst->cache = nullptr;
  dst->savedPalette = nullptr;
  dst->dib = nullptr;
  if (!src->dib) {
    dst->flags &= ~kSkinOrigins;
    return S_OK;
  }
  if ((src->flags & KVSKIN_RESOURCE) && !src->savedPalette) {
    dst->dib = src->dib;
    return S_OK;
  }
  return SbTakeOwnedCopy(dst, src->dib);
}
