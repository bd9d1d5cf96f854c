// KvDibBlend: the entry that picks the path, the sampling the paths share,
// the plain blend (four pixels per accessor call where the row allows) and
// the edge-feathered blend.
#include <algorithm>
#include <cstring>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/imageproc/dibblend_internal.h"
#include "tarnk/imaging/dib.h"

namespace kvdibblend {

namespace {

// Blends one DIB rectangle into another through pixel accessor records, where one record fetches
// source pixels and writes results and a second reads the destination and does the blending.
// KvDibBlend checks the request, prepares the geometry and picks one path: keying, feathered key,
// or plain and edge-feathered. On the last path each blended pixel is copied back into the source
// record, which writes it out. A record must be selected and then positioned before its first read
// or write. Cursors are set in bits, so pixels smaller than a byte work too.
constexpr LONG kBlendOne = KV_SUBPIXEL_ONE;
constexpr DWORD kBlendKeyingOn = 1;

WORD BlendWord(double v) { return WORD(KvSaturateLong(65535.0 * v)); }
BYTE BlendByte(double v) { return BYTE(KvSaturateLong(255.0 * v)); }

// Turns a column into a byte pointer and a bit offset inside that byte. With 4-bit pixels, rowBit
// 0 and column 3, the position is bit 12, so byte 1, bit 4. The sum is taken in 64 bits and must
// not be negative, as division truncates toward zero.
void BlendSeek(BYTE*& ptr, LONG& bit, BYTE* row, LONG rowBit, int bits, LONG col) {
  const int64_t at = int64_t(rowBit) + int64_t(bits) * col;
  ptr = row + at / 8;
  bit = LONG(at % 8);
}

}  // namespace

// Stores each value at a 16-bit and an 8-bit scale. The key goes in as blue, green, red while
// tKVDIBBLEND lists red first; all these arguments are doubles, so the compiler won't notice a
// swapped pair.
tKVDIBBLENDPARAMS MakeBlock(LONG mode, double blue, double green, double red, double alpha, double tolerance,
                            double amount, double amount2) {
  tKVDIBBLENDPARAMS b{};
  b.mode = mode;
  b.key[0] = BlendWord(blue);
  b.key[1] = BlendWord(green);
  b.key[2] = BlendWord(red);
  b.keyUnused = BlendWord(alpha);
  // Tolerance can reach 3.0, which is 196605 here and 765 at the 8-bit scale, too large for the
  // WORD and BYTE used by the other values.
  b.tolerance = KvSaturateLong(65535.0 * tolerance);
  b.amount = BlendWord(amount);
  b.amount2 = BlendWord(amount2);
  b.key8[0] = BlendByte(blue);
  b.key8[1] = BlendByte(green);
  b.key8[2] = BlendByte(red);
  b.key8Unused = BlendByte(alpha);
  b.tolerance8 = SHORT(KvSaturateLong(255.0 * tolerance));
  b.amount8 = BlendByte(amount);
  b.amount28 = BlendByte(amount2);
  return b;
}

tKVDIBBLENDPARAMS BlockOfRequest(const tKVDIBBLEND& r) {
  return MakeBlock(LONG(r.mode), r.blue, r.green, r.red, r.alpha, r.tolerance, r.amount, r.amount2);
}

// With readsSource the record reads the source format and its colour table; without it, the
// destination's. A failed selection returns before the tables are set, so the record must not be
// used then.
HRESULT SelectRecord(tKVDIBXCHGPARAMS& x, const tKVDIBGENERICPARAMS& p, bool readsSource, DWORD flags,
                     const tKVDIBBLENDPARAMS* block) {
  const LONG srcType = KvGetPixelType(p.srcDib), dstType = KvGetPixelType(p.dstDib);
  KV_RETURN_IF_FAILED(readsSource ? KvXCHGGetFunctionPointers(dstType, srcType, LONG(flags), &x, block)
                                  : KvXCHGGetFunctionPointers(srcType, dstType, LONG(flags), &x, block));
  const BITMAPINFOHEADER* read = readsSource ? p.srcDib : p.dstDib;
  x.srcColorTable = readsSource ? p.srcColorTable : p.dstColorTable;
  x.srcColorCount = x.srcColorTable != nullptr ? read->biClrUsed : 0;
  x.dstColorTable = p.dstColorTable;
  x.inverseMap = p.quantizer;
  return S_OK;
}

// Gives the truncated source position without blend weights, which is enough for measuring edge
// distances. With startX 0 and stepX 8192, column 3 gives 24576 >> 14 = 1.
void SourcePixelOf(const tKVDIBGENERICPARAMS& p, LONG i, LONG j, LONG* sx, LONG* sy) {
  if (!p.scaled) {
    *sx = i;
    *sy = j;
    return;
  }
  *sx = i == p.dstWidth - 1 ? p.srcWidth - 1 : std::min(LONG((p.startX + int64_t(i) * p.stepX) >> 14), p.srcWidth - 1);
  *sy = j == p.dstHeight - 1 ? p.srcHeight - 1
                             : std::min(LONG((p.startY + int64_t(j) * p.stepY) >> 14), p.srcHeight - 1);
}

// Leaves the sample in x.pixel[0]. The read cursor is set anew on each call and the write cursor
// is left alone, so the same record can go on writing the destination in sequence.
void ReadSource(tKVDIBXCHGPARAMS& x, const tKVDIBGENERICPARAMS& p, LONG i, LONG j) {
  const int bits = p.srcDib->biBitCount;
  if (!p.scaled) {
    BlendSeek(x.readPtr, x.readBit, p.srcRow + ptrdiff_t(j) * p.srcStride, p.srcBit, bits, i);
    x.pfnRead(&x);
    return;
  }
  // The last column and row land on the source's last ones: the truncated
  // steps would otherwise stop a fraction short and read the wrong pixel.
  const int64_t px = i == p.dstWidth - 1 ? int64_t(p.srcWidth - 1) << 14 : p.startX + int64_t(i) * p.stepX;
  const int64_t py = j == p.dstHeight - 1 ? int64_t(p.srcHeight - 1) << 14 : p.startY + int64_t(j) * p.stepY;
  LONG sx = LONG(px >> 14), sy = LONG(py >> 14);
  // The low 14 bits are the blend weight toward the next column: px 24576 is column 1 with weight
  // 8192, halfway.
  x.hWeight = LONG(px & (kBlendOne - 1));
  x.vWeight = LONG(py & (kBlendOne - 1));
  // An offset of 0 keeps both rows of the vertical blend on the same row, so no row past the last
  // one is needed.
  x.rowOffset = (p.srcHeight == 1 || j == p.dstHeight - 1) ? 0 : p.srcStride;
  if (sy >= p.srcHeight - 1) {
    sy = p.srcHeight - 1;
    x.rowOffset = 0;
  }
  // There is no column to the right to blend with here, so the horizontal blend is left out.
  const bool lastColumn = i == p.dstWidth - 1 || sx >= p.srcWidth - 1 || p.srcWidth == 1;
  if (sx >= p.srcWidth) sx = p.srcWidth - 1;
  BlendSeek(x.readPtr, x.readBit, p.srcRow + ptrdiff_t(sy) * p.srcStride, p.srcBit, bits, sx);
  const LONG mode = x.blend.mode;
  const bool keyed = (x.flags & KVXCHG_INTERPOLATE) != 0 && (mode == KVBLEND_KEY || mode == KVBLEND_KEYFADE) &&
                     x.pfnRead2x2 != nullptr && x.pfnKeyBilinear != nullptr;
  if (keyed) {
    // Key-coloured samples keep their colour, so the key test still finds them.
    if (lastColumn) {
      x.pfnRead(&x);
    } else {
      x.pfnRead2x2(&x);
      x.pfnKeyBilinear(&x);
    }
    return;
  }
  (lastColumn ? x.pfnReadVertical : x.pfnReadBilinear)(&x);
}

void SeekDestination(tKVDIBXCHGPARAMS& x, const tKVDIBGENERICPARAMS& p, LONG i, LONG j, bool read, bool write) {
  BYTE* row = p.dstRow + ptrdiff_t(j) * p.dstStride;
  if (read) BlendSeek(x.readPtr, x.readBit, row, p.dstBit, p.dstDib->biBitCount, i);
  if (write) BlendSeek(x.writePtr, x.writeBit, row, p.dstBit, p.dstDib->biBitCount, i);
}

namespace {

// S reads the source and writes the destination; D reads the destination
// and holds the blend.
void PlainUnscaled(const tKVDIBGENERICPARAMS& p, tKVDIBXCHGPARAMS& s, tKVDIBXCHGPARAMS& d) {
  // Cursors are set once per row because strides may differ from the row's width; within a row the
  // code relies on the accessors to move them on.
  for (LONG j = 0; j < p.dstHeight; ++j) {
    BlendSeek(s.readPtr, s.readBit, p.srcRow + ptrdiff_t(j) * p.srcStride, p.srcBit, p.srcDib->biBitCount, 0);
    SeekDestination(d, p, 0, j, true, false);
    SeekDestination(s, p, 0, j, false, true);
    // A width of 10 takes two groups of four, then two single pixels. The group form combines from
    // the source record directly, while the single form needs the source pixel in d.pixel[1].
    for (LONG g = 0; g < p.dstWidth / 4; ++g) {
      s.pfnRead4(&s);
      d.pfnRead4(&d);
      d.pfnCombine4(&d, &s);
      std::memcpy(s.pixel, d.pixel, sizeof(s.pixel));
      s.pfnWrite4(&s);
    }
    for (LONG i = 0; i < p.dstWidth % 4; ++i) {
      s.pfnRead(&s);
      d.pfnRead(&d);
      d.pixel[1] = s.pixel[0];
      d.pfnCombine(&d);
      s.pixel[0] = d.pixel[0];
      s.pfnWrite(&s);
    }
  }
}

void PlainScaled(const tKVDIBGENERICPARAMS& p, tKVDIBXCHGPARAMS& s, tKVDIBXCHGPARAMS& d) {
  for (LONG j = 0; j < p.dstHeight; ++j) {
    SeekDestination(d, p, 0, j, true, false);
    SeekDestination(s, p, 0, j, false, true);
    for (LONG i = 0; i < p.dstWidth; ++i) {
      ReadSource(s, p, i, j);
      d.pfnRead(&d);
      d.pixel[1] = s.pixel[0];
      d.pfnCombine(&d);
      s.pixel[0] = d.pixel[0];
      s.pfnWrite(&s);
    }
  }
}

// The largest contribution W - d of the enabled edges for a pixel whose
// distances from the left, right, first-row and last-row edges are given.
LONG FeatherContribution(DWORD flags, LONG width, LONG left, LONG right, LONG first, LONG last) {
  LONG k = 0;
  auto edge = [&](DWORD bit, LONG d) {
    // Edges don't add up: with width 4, left distance 1 and right distance 2 the result is 3. A
    // distance of width or more gives 0.
    if ((flags & bit) != 0 && d < width) k = std::max(k, width - d);
  };
  edge(KVDIBBLEND_FEATHER_LEFT, left);
  edge(KVDIBBLEND_FEATHER_RIGHT, right);
  edge(KVDIBBLEND_FEATHER_FIRST, first);
  edge(KVDIBBLEND_FEATHER_LAST, last);
  return k;
}

HRESULT EdgeFeathered(const tKVDIBGENERICPARAMS& p, tKVDIBXCHGPARAMS& s, tKVDIBXCHGPARAMS& d, DWORD flags) {
  // The fade toward the prior pixel is exact, never the packed 4-bit kind.
  const tKVDIBBLENDPARAMS fadeBlock = MakeBlock(KVBLEND_CROSSFADE, 0, 0, 0, 0, 0, 0, 0);
  tKVDIBXCHGPARAMS f;
  KV_RETURN_IF_FAILED(SelectRecord(f, p, false, flags | KVXCHG_EXACTFADE, &fadeBlock));
  LONG width = LONG((flags >> KVDIBBLEND_FEATHER_SHIFT) & 0xFF);
  RECT t = p.trims;
  if (p.scaled) {
    // Distances are measured in source pixels when scaling, so the width is converted by the
    // larger step: 8 at step 8192 becomes 4. It may fall to 0, which turns the fade off.
    width = LONG(int64_t(std::max(p.stepX, p.stepY)) * width / kBlendOne);
    t.top = LONG(int64_t(t.top) * p.stepY / kBlendOne);
    t.bottom = LONG(int64_t(t.bottom) * p.stepY / kBlendOne);
  }
  // Dividing by width + 1 keeps some of the blend even at the outermost pixel. Width 3 gives step
  // 16383, so k = 3 yields amount 49149 and amount8 191.
  const LONG step = 65535 / (width + 1);
  for (LONG j = 0; j < p.dstHeight; ++j) {
    SeekDestination(d, p, 0, j, true, false);
    SeekDestination(s, p, 0, j, false, true);
    for (LONG i = 0; i < p.dstWidth; ++i) {
      ReadSource(s, p, i, j);
      d.pfnRead(&d);
      // Saved before the combine, which replaces d.pixel[0] with the result.
      const KVXCHGPIXEL prior = d.pixel[0];
      d.pixel[1] = s.pixel[0];
      d.pfnCombine(&d);
      LONG k = 0;
      if (width > 0) {
        LONG sx, sy;
        SourcePixelOf(p, i, j, &sx, &sy);
        const LONG w = p.scaled ? p.srcWidth : p.dstWidth, h = p.scaled ? p.srcHeight : p.dstHeight;
        // Rows run from the first stored row; its edge counts the top side's
        // trim and the last row's edge the bottom side's.
        k = FeatherContribution(flags, width, sx + t.left, (w - 1 - sx) + t.right, sy + t.top,
                                (h - 1 - sy) + t.bottom);
      }
      if (k != 0) {
        f.pixel[0] = d.pixel[0];
        f.pixel[1] = prior;
        f.blend.amount = WORD(step * k);
        f.blend.amount8 = BYTE((step * k) >> 8);
        f.pfnCombine(&f);
        d.pixel[0] = f.pixel[0];
      }
      s.pixel[0] = d.pixel[0];
      s.pfnWrite(&s);
    }
  }
  return S_OK;
}

HRESULT BlendPlainOrFeathered(const tKVDIBGENERICPARAMS& p, const tKVDIBBLEND& request, DWORD flags) {
  const tKVDIBBLENDPARAMS block = BlockOfRequest(request);
  tKVDIBXCHGPARAMS s, d;
  // Both records are selected before any pixel is touched, so a failure here leaves the
  // destination unchanged.
  KV_RETURN_IF_FAILED(SelectRecord(s, p, true, flags, &block));
  KV_RETURN_IF_FAILED(SelectRecord(d, p, false, flags, &block));
  if ((flags & KVDIBBLEND_FEATHER_MASK) != 0) return EdgeFeathered(p, s, d, flags);
  if (p.scaled) {
    PlainScaled(p, s, d);
  } else {
    PlainUnscaled(p, s, d);
  }
  return S_OK;
}

}  // namespace

}  // namespace kvdibblend

HRESULT KvDibBlend(BITMAPINFOHEADER* dst, void* dstPixels, const RECT* dstRect, ptrdiff_t dstStride,
                   BITMAPINFOHEADER* src, void* srcPixels, const RECT* srcRect, ptrdiff_t srcStride,
                   const tKVDIBBLEND* request, DWORD flags) {
  if (dst == nullptr || src == nullptr || request == nullptr) return E_POINTER;
  if (request->mode >= DWORD(KVBLEND_COUNT)) return E_INVALIDARG;
  tKVDIBGENERICPARAMS p;
  // A false result means there is nothing to draw and counts as success.
  if (!KvDibPrepareGenericParams(&p, dst, dstPixels, dstRect, dstStride, src, srcPixels, srcRect, srcStride, flags)) {
    return S_OK;
  }
  HRESULT hr;
  const bool keyMode = request->mode == DWORD(KVBLEND_KEY) || request->mode == DWORD(KVBLEND_KEYFADE);
  // Keying takes precedence over the feather flags, and only the exact value 1 turns it on.
  if (request->keying == kvdibblend::kBlendKeyingOn) {
    hr = kvdibblend::KeyingBlend(p, *request, flags);
  } else if ((flags & KVDIBBLEND_FEATHER_MASK) != 0 && keyMode) {
    hr = kvdibblend::FeatheredKeyBlend(p, *request, flags);
  } else {
    hr = kvdibblend::BlendPlainOrFeathered(p, *request, flags);
  }
  // The paths hand back their result instead of returning from here, so cleanup also runs after a
  // failure.
  KvDibCleanupGenericParams(&p);
  return hr;
}
