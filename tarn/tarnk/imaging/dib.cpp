// Allocation, headers and recognition of the seventeen pixel types.
#include "tarnk/imaging/dib.h"

#include <cstring>

#include "platform/memory.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/skins/dibbits.h"

namespace {

constexpr DWORD kHeaderBytes = sizeof(BITMAPINFOHEADER);
constexpr DWORD kMaskBytes = 12;
constexpr LONG kGrayMarker = 4096;

// bits is the size of the whole pixel and depths that of each channel. Grey and mono types keep
// their depth in the fourth slot and zero in the colour slots. Rows must stay in the order of the
// KVPT_ values, because lookups subtract KVPT_FIRST and use the result as index.
struct PixelTypeRow {
  WORD bits;
  DWORD compression;
  BYTE depths[4];  // first colour, green, third colour, fourth
};

// Indexed by pixel type - KVPT_FIRST.
constexpr PixelTypeRow kPixelTypes[] = {
    {1, BI_RGB, {0, 0, 0, 1}},        {1, KVBI_GRAY, {0, 0, 0, 1}},  {2, KVBI_GRAY, {0, 0, 0, 2}},
    {4, KVBI_GRAY, {0, 0, 0, 4}},     {8, KVBI_GRAY, {0, 0, 0, 8}},  {16, KVBI_GRAY, {0, 0, 0, 16}},
    {32, KVBI_GRAY, {0, 0, 0, 32}},   {4, BI_RGB, {8, 8, 8, 0}},     {8, BI_RGB, {8, 8, 8, 0}},
    {16, BI_RGB, {5, 5, 5, 1}},       {16, BI_BITFIELDS, {5, 6, 5, 0}}, {24, BI_RGB, {8, 8, 8, 0}},
    {32, BI_RGB, {8, 8, 8, 8}},       {32, KVBI_ALPHA, {8, 8, 8, 8}}, {32, BI_BITFIELDS, {10, 10, 10, 2}},
    {64, KVBI_ALPHA, {16, 16, 16, 16}}, {128, KVBI_ALPHA, {32, 32, 32, 32}},
};

// Counts from the fixed 40-byte header rather than from biSize, so it finds the masks where
// KvVideo_InitBitmapInfo puts them.
const DWORD* MasksAfter(const BITMAPINFOHEADER* header) {
  return reinterpret_cast<const DWORD*>(reinterpret_cast<const BYTE*>(header) + kHeaderBytes);
}

// Only the number of set bits in each mask is compared, not their position: F800, 07E0 and 001F
// count as 5, 6, 5 and give KVPT_RGB565. The header must be followed by 12 readable bytes, as they
// are copied before anything is tested.
int TypeFromBitfields(const BITMAPINFOHEADER* header) {
  DWORD masks[3];
  std::memcpy(masks, MasksAfter(header), sizeof(masks));
  const int r = KvCountBits(masks[0]), g = KvCountBits(masks[1]), b = KvCountBits(masks[2]);
  if (header->biBitCount == 16) {
    if (r != 5) return KVPT_NONE;
    if (g == 5 && b == 5) return KVPT_RGB555;
    if (g == 6 && b == 5) return KVPT_RGB565;
    return KVPT_NONE;
  }
  if (header->biBitCount == 32) {
    // Masks of 8, 8, 8 are accepted on input, although this module itself writes KVPT_RGB32 as
    // plain BI_RGB.
    if (r == 8 && g == 8 && b == 8) return KVPT_RGB32;
    if (r == 10 && g == 10 && b == 10) return KVPT_RGB10A2;
  }
  return KVPT_NONE;
}

}  // namespace

int KvCountBits(DWORD word) { return __builtin_popcount(word); }

// Bits outside 0 to 31 are skipped, since shifting a DWORD that far is undefined. A count of 0 or
// less gives an empty mask; first 5 with count 6 gives 0x07E0.
DWORD KvCreateBitMask(int first, int count) {
  DWORD mask = 0;
  for (int i = 0; i < count; ++i) {
    const int bit = first + i;
    if (bit >= 0 && bit < 32) mask |= DWORD{1} << bit;
  }
  return mask;
}

int KvGetPixelType(const BITMAPINFOHEADER* header) {
  const WORD bits = header->biBitCount;
  switch (header->biCompression) {
    case BI_BITFIELDS:
      return TypeFromBitfields(header);
    case KVBI_ALPHA:
      return bits == 32 ? KVPT_RGBA32 : bits == 64 ? KVPT_RGBA64 : bits == 128 ? KVPT_RGBAF : KVPT_NONE;
    case KVBI_GRAY:
      switch (bits) {
        case 1: return KVPT_GRAY1;
        case 2: return KVPT_GRAY2;
        case 4: return KVPT_GRAY4;
        case 8: return KVPT_GRAY8;
        case 16: return KVPT_GRAY16;
        case 32: return KVPT_GRAYF;
        default: return KVPT_NONE;
      }
    // Every other compression code lands here and is judged by depth alone, as if it were BI_RGB.
    // Callers who must tell them apart need KvVideo_IsCompressed.
    default:
      switch (bits) {
        case 1: return KVPT_MONO;
        case 4: return KVPT_PAL4;
        case 8: return KVPT_PAL8;
        case 16: return KVPT_RGB555;
        case 24: return KVPT_RGB24;
        case 32: return KVPT_RGB32;
        default: return KVPT_NONE;
      }
  }
}

BOOL KvVideo_IsCompressed(const BITMAPINFOHEADER* header) {
  const DWORD c = header->biCompression;
  // The code has to be checked separately, because KvGetPixelType would accept an unknown code
  // with a familiar depth. TRUE therefore also covers a known code with an unsupported depth, such
  // as BI_RGB with 2 bits.
  const bool known = c == BI_RGB || c == BI_BITFIELDS || c == KVBI_ALPHA || c == KVBI_GRAY;
  return (known && KvGetPixelType(header) != KVPT_NONE) ? FALSE : TRUE;
}

// Returns the bits per pixel, or 0 for an unknown type or an attribute buffer that is too small.
// In both cases the compression and masks are still written when asked for, so the result must be
// checked before they are used.
int KvPixelTypeToBitAttribs(int pixelType, DWORD* compression, tKVBITATTRIBS* attribs, int attribsSize,
                            DWORD masks[3]) {
  tKVBITATTRIBS record{};
  record.cbSize = sizeof(tKVBITATTRIBS);
  record.grayMarker = -1;
  record.reserved2 = -1;
  record.scale = 1.0;
  int bits = 0;
  DWORD comp = BI_RGB;
  BYTE depths[4] = {};
  if (KvIsPixelType(pixelType)) {
    const PixelTypeRow& row = kPixelTypes[pixelType - KVPT_FIRST];
    bits = row.bits;
    comp = row.compression;
    std::memcpy(depths, row.depths, 4);
    if (pixelType >= KVPT_GRAY1 && pixelType <= KVPT_GRAYF) record.grayMarker = kGrayMarker;
  }
  if (compression) *compression = comp;
  int result = bits;
  if (attribs) {
    if (attribsSize >= int(sizeof(tKVBITATTRIBS))) {
      std::memcpy(attribs, &record, sizeof(record));
    } else {
      result = 0;
    }
  }
  if (masks) {
    if (comp == BI_BITFIELDS) {
      const int red = depths[0], green = depths[1], blue = depths[2];
      // Fields are stacked upward from blue at bit 0. For 5, 6, 5 that gives red F800, green 07E0
      // and blue 001F; for 10, 10, 10 it leaves the top two bits free for alpha.
      masks[0] = KvCreateBitMask(blue + green, red);
      masks[1] = KvCreateBitMask(blue, green);
      masks[2] = KvCreateBitMask(0, blue);
    } else {
      masks[0] = masks[1] = masks[2] = 0;
    }
  }
  return result;
}

// Grey depths come back in depths[3], with the three colour entries 0. An unknown type clears all
// four and returns 0.
int KvGetPixelBitsPerChannel(int pixelType, BYTE depths[4]) {
  if (!KvIsPixelType(pixelType)) {
    std::memset(depths, 0, 4);
    return 0;
  }
  const PixelTypeRow& row = kPixelTypes[pixelType - KVPT_FIRST];
  std::memcpy(depths, row.depths, 4);
  return row.bits;
}

HRESULT KvVideo_InitBitmapInfo(BITMAPINFOHEADER* out, int pixelType, LONG width, LONG height,
                               const RGBQUAD* palette, int colourCount, DWORD* imageSize) {
  DWORD compression = BI_RGB;
  DWORD masks[3];
  const int bits = KvPixelTypeToBitAttribs(pixelType, &compression, nullptr, 0, masks);
  if (bits == 0 || out == nullptr || width < 0 || height < 0) return E_INVALIDARG;
  // The size must fit the header's 32-bit field; refuse before anyone allocates.
  const uint64_t stride = uint64_t(((int64_t(bits) * width + 31) >> 3) & ~int64_t(3));
  // The stride above is rounded up to four bytes: 5 pixels of 24 bits take 15 bytes and give a
  // stride of 16.
  const uint64_t size = stride * uint64_t(height);
  if (size > 0xFFFFFFFFull) return E_OUTOFMEMORY;
  if (imageSize) *imageSize = DWORD(size);

  int count = colourCount < 0 ? 0 : colourCount;
  if (compression == BI_BITFIELDS) {
    // The masks occupy the place of the colour table, so a palette passed for such a type is
    // dropped.
    palette = nullptr;
    count = 0;
  } else if (palette == nullptr && count == 0 && bits <= 8) {
    // Without a palette the header still announces a full table, 256 entries for 8 bits, but the
    // entries are not written here; they keep whatever the buffer held.
    count = 1 << bits;
  }
  BITMAPINFOHEADER h{};
  h.biSize = kHeaderBytes;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = WORD(bits);
  h.biCompression = compression;
  h.biSizeImage = DWORD(size);
  h.biClrUsed = DWORD(count);
  std::memcpy(out, &h, sizeof(h));
  BYTE* after = reinterpret_cast<BYTE*>(out) + kHeaderBytes;
  if (compression == BI_BITFIELDS) {
    std::memcpy(after, masks, kMaskBytes);
  } else if (palette != nullptr && count != 0) {
    std::memcpy(after, palette, size_t(count) * sizeof(RGBQUAD));
  }
  return S_OK;
}

// Runs the header routine twice, first on a small probe to learn the sizes and then on the real
// block. On success the block is returned locked and belongs to the caller, who releases it with
// KvDibFree; on failure the output is null.
HRESULT KvDibAlloc(BITMAPINFOHEADER** out, int pixelType, LONG width, LONG height, const RGBQUAD* palette,
                   int colourCount, DWORD flags) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // The table can be as long as the caller's count: size it first, then let
  // the header be written straight into the block.
  // Room for the header and the masks that follow it for BI_BITFIELDS.
  alignas(BITMAPINFOHEADER) BYTE probeBytes[kHeaderBytes + kMaskBytes] = {};
  auto& probe = *reinterpret_cast<BITMAPINFOHEADER*>(probeBytes);
  DWORD imageSize = 0;
  // The palette and count are withheld here because the probe has room only for the header and
  // masks; a table copied now would run past its end.
  KV_RETURN_IF_FAILED(KvVideo_InitBitmapInfo(&probe, pixelType, width, height, nullptr, 0, &imageSize));
  const bool bitfields = probe.biCompression == BI_BITFIELDS;
  // These rules must match those in KvVideo_InitBitmapInfo, which decides on its own how many
  // entries to write. A smaller count here would let the table run over its reserved space.
  DWORD count = colourCount > 0 ? DWORD(colourCount) : 0;
  if (bitfields) {
    count = 0;
  } else if (palette == nullptr && count == 0 && probe.biBitCount <= 8) {
    count = DWORD{1} << probe.biBitCount;
  }
  const uint64_t tableBytes = bitfields ? kMaskBytes : uint64_t(count) * sizeof(RGBQUAD);
  // An 8-bit picture of 100 x 50 without a palette needs 40 + 1024 + 5000 = 6064 bytes.
  const uint64_t total = kHeaderBytes + tableBytes + imageSize;
  if (total > 0xFFFFFFFFull) return E_OUTOFMEMORY;
  // Without KVDIB_ZEROINIT the pixels, and a table that was only announced, hold undefined
  // contents.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | ((flags & KVDIB_ZEROINIT) ? GMEM_ZEROINIT : 0u), SIZE_T(total));
  if (block == nullptr) return E_OUTOFMEMORY;
  auto* dib = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
  if (dib == nullptr) {
    GlobalFree(block);
    return E_OUTOFMEMORY;
  }
  const HRESULT hr = KvVideo_InitBitmapInfo(dib, pixelType, width, height, palette, colourCount, nullptr);
  if (FAILED(hr)) {
    GlobalUnlock(block);
    GlobalFree(block);
    return hr;
  }
  *out = dib;
  return S_OK;
}

// Recovers the handle from the locked address, so it needs the pointer that KvDibAlloc returned,
// not one to the pixels. Null, or an address with no handle, still reports success.
HRESULT KvDibFree(BITMAPINFOHEADER* dib, DWORD /*flags*/) {
  if (dib == nullptr) return S_OK;
  HGLOBAL block = GlobalHandle(dib);
  if (block != nullptr) {
    GlobalUnlock(block);
    GlobalFree(block);
  }
  return S_OK;
}

void KvVideo_PaletteRGBAFromEntry(BYTE* quads, const RGBQUAD* entries, int count) {
  const auto* in = reinterpret_cast<const BYTE*>(entries);
  for (int i = 0; i < count; ++i) {
    // All three bytes are read before the first write, so converting a table in place works.
    const BYTE b0 = in[4 * i], b1 = in[4 * i + 1], b2 = in[4 * i + 2];
    quads[4 * i] = b2;
    quads[4 * i + 1] = b1;
    quads[4 * i + 2] = b0;
    quads[4 * i + 3] = 0;
  }
}

void KvVideo_PaletteEntryFromRGBA(RGBQUAD* entries, const BYTE* quads, int count) {
  // Swapping the first and third byte undoes itself, so one loop serves both directions; the
  // fourth byte becomes 0 either way.
  KvVideo_PaletteRGBAFromEntry(reinterpret_cast<BYTE*>(entries), reinterpret_cast<const RGBQUAD*>(quads), count);
}

HRESULT KvVideoDSP_ForceExternRef() { return S_OK; }

// Zero asks for the stride derived from the header; any other value, negative ones included, is
// passed through.
ptrdiff_t KvDibGetStride(const BITMAPINFOHEADER* dib, ptrdiff_t stride) {
  return stride != 0 ? stride : KvDibStrideFor(dib->biBitCount, dib->biWidth);
}

LPBYTE KvDibBitsOrDefault(const BITMAPINFOHEADER* dib, void* pixels) {
  return pixels != nullptr ? static_cast<LPBYTE>(pixels) : KvDibGetBits(dib);
}

RGBQUAD* KvDibColorTable(const BITMAPINFOHEADER* dib) {
  if (dib->biClrUsed == 0) return nullptr;
  // Steps over biSize rather than a fixed 40 bytes, so longer headers work too. The table is
  // writable even though the DIB comes in as const.
  return reinterpret_cast<RGBQUAD*>(reinterpret_cast<BYTE*>(const_cast<BITMAPINFOHEADER*>(dib)) + dib->biSize);
}
