// Building the inverse colour map by region growing, and deriving palettes by
// grouping the colour cells that occur in a picture.
#include "tarnk/imaging/quantizer.h"

#include <algorithm>
#include <cstring>

#include "platform/memory.h"
#include "platform/window/rect.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/xchg.h"

namespace {

// Maps colours to palette indices and derives palettes from pictures, both over a cube of 32 x 32
// x 32 cells addressed by CellOf. For the map, palette entries seed their own cells and GrowOnce
// spreads the indices outward, one step per pass, until no cell is free. For a palette,
// MarkOccurringCells flags the cells a picture uses, then GroupCells covers them with boxes of
// growing size until the groups fit the table. The grouping passes share one cell array, so a pass
// must use a different mark from the pass before it.
constexpr BYTE kFreeCell = 255;
// Differs from the shape marks 1 to 4 and from kFinalMark, so the first grouping pass sees such a
// cell as not yet claimed.
constexpr BYTE kOccurs = 10;
constexpr BYTE kFinalMark = 5;

// The block is movable, so it stays locked for as long as the pointer is in use.
BYTE* AllocLocked(SIZE_T bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (block == nullptr) return nullptr;
  auto* p = static_cast<BYTE*>(GlobalLock(block));
  if (p == nullptr) GlobalFree(block);
  return p;
}

void FreeLocked(void* p) {
  if (p == nullptr) return;
  // The handle is recovered from the locked address, so callers need to keep only the pointer.
  HGLOBAL block = GlobalHandle(p);
  GlobalUnlock(block);
  GlobalFree(block);
}

// Takes 5-bit channels: red 1, green 2, blue 3 gives 1024 + 64 + 3 = 1091. The palette writers
// index the map with the same layout, so the two must change together.
int CellOf(int r, int g, int b) { return (r << 10) | (g << 5) | b; }

// Each cell of the last generation hands its index to its free neighbours.
void GrowOnce(BYTE* map, BYTE* generation, BYTE gen, int& freeCells) {
  // Cells filled in this pass carry gen, not prev, so the scan does not spread them again before
  // the next pass.
  const BYTE prev = BYTE(gen - 1);
  static constexpr int kSteps[6][3] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int r = 0; r < 32; ++r) {
    for (int g = 0; g < 32; ++g) {
      for (int b = 0; b < 32; ++b) {
        const int cell = CellOf(r, g, b);
        if (generation[cell] != prev) continue;
        for (const auto& s : kSteps) {
          const int nr = r + s[0], ng = g + s[1], nb = b + s[2];
          if (nr < 0 || nr > 31 || ng < 0 || ng > 31 || nb < 0 || nb > 31) continue;
          const int n = CellOf(nr, ng, nb);
          // The first arrival keeps the cell, so a tie between two regions goes to the cell met
          // first in the scan.
          if (generation[n] != 0) continue;
          map[n] = map[cell];
          generation[n] = gen;
          --freeCells;
        }
      }
    }
  }
}

}  // namespace

void KvDibFreeColorQuantizer(BYTE* quantizer) { FreeLocked(quantizer); }

HRESULT KvDibCreateColorQuantizer(BYTE** out, const BITMAPINFOHEADER* dib) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (dib == nullptr || dib->biClrUsed == 0) return E_INVALIDARG;
  BYTE* map = AllocLocked(KV_QUANTIZER_CELLS);
  BYTE* generation = AllocLocked(KV_QUANTIZER_CELLS);
  if (map == nullptr || generation == nullptr) {
    FreeLocked(map);
    FreeLocked(generation);
    return E_OUTOFMEMORY;
  }
  std::memset(map, kFreeCell, KV_QUANTIZER_CELLS);
  std::memset(generation, 0, KV_QUANTIZER_CELLS);
  int freeCells = KV_QUANTIZER_CELLS;
  const RGBQUAD* table = KvDibColorTable(dib);
  for (DWORD i = 0; i < dib->biClrUsed; ++i) {
    // Only the top five bits count: reds 200 and 207 both give 25, so close entries can share a
    // cell.
    const int cell = CellOf(table[i].rgbRed >> 3, table[i].rgbGreen >> 3, table[i].rgbBlue >> 3);
    if (generation[cell] != 0) continue;  // an earlier entry owns the cell
    map[cell] = BYTE(i);
    generation[cell] = 1;
    --freeCells;
  }
  // A cell is free while it has no generation, not by its byte: entry 255
  // keeps its own region instead of being taken over by its neighbours.
  for (int gen = 2; freeCells > 0 && gen < 256; ++gen) {
    const int before = freeCells;
    // Steps run along one axis, so no cell is more than 31 + 31 + 31 = 93 steps from a seed and
    // generation 94 is the highest needed, which fits a byte.
    GrowOnce(map, generation, BYTE(gen), freeCells);
    if (freeCells == before) break;
  }
  FreeLocked(generation);
  *out = map;
  return S_OK;
}

namespace {

struct BoxShape {
  // Edge lengths in cells for a box starting at black.
  int dr, dg, db;
  BYTE mark;
};

// Groups the occurring cells with boxes of the shape (brighter cells get
// larger boxes). With `table`, writes one entry per group.
int GroupCells(BYTE* cells, const BoxShape& shape, RGBQUAD* table, DWORD tableSize) {
  int groups = 0;
  for (int r = 0; r < 32; ++r) {
    for (int g = 0; g < 32; ++g) {
      for (int b = 0; b < 32; ++b) {
        const BYTE v = cells[CellOf(r, g, b)];
        // Any value other than these two, be it kOccurs or the mark of an earlier pass, means
        // unclaimed. That is why the array needs no reset between passes.
        if (v == kFreeCell || v == shape.mark) continue;
        // Edges scale from 1 at black to almost 2 at white: an edge of 2 stays 2 at black, and at
        // white becomes 189 * 2 / 96 = 3.
        const int grow = 96 + r + g + b;
        const int r1 = std::min(32, r + grow * shape.dr / 96);
        const int g1 = std::min(32, g + grow * shape.dg / 96);
        const int b1 = std::min(32, b + grow * shape.db / 96);
        // The starting cell is the lower corner of its box and so the minimum on all axes; only
        // the maxima need tracking.
        int maxR = r, maxG = g, maxB = b;
        for (int rr = r; rr < r1; ++rr) {
          for (int gg = g; gg < g1; ++gg) {
            for (int bb = b; bb < b1; ++bb) {
              BYTE& c = cells[CellOf(rr, gg, bb)];
              if (c == kFreeCell || c == shape.mark) continue;
              c = shape.mark;
              maxR = std::max(maxR, rr);
              maxG = std::max(maxG, gg);
              maxB = std::max(maxB, bb);
            }
          }
        }
        if (table != nullptr && DWORD(groups) < tableSize) {
          // The entry is the middle of the span the claimed cells cover, not of the box: blue
          // cells 10 to 13 give 11 * 8 = 88.
          table[groups].rgbBlue = BYTE(((b + maxB) / 2) * 8);
          table[groups].rgbGreen = BYTE(((g + maxG) / 2) * 8);
          table[groups].rgbRed = BYTE(((r + maxR) / 2) * 8);
          table[groups].rgbReserved = 0;
        }
        ++groups;
      }
    }
  }
  return groups;
}

// Marks the cells of every pixel of the rectangle.
void MarkOccurringCells(BYTE* cells, tKVDIBXCHGPARAMS& xchg, BYTE* firstRow, ptrdiff_t stride, int bits,
                        const RECT& rc) {
  const bool fast = (xchg.flags & KVXCHG_GENERIC) == 0;
  const int width = rc.right - rc.left, height = rc.bottom - rc.top;
  for (int y = 0; y < height; ++y) {
    // With 4-bit pixels and a left edge of 3 this is bit 12, so reading starts at byte 1, bit 4.
    const int64_t bitPos = int64_t(bits) * rc.left;
    xchg.readPtr = firstRow + y * stride + bitPos / 8;
    xchg.readBit = LONG(bitPos % 8);
    for (int x = 0; x < width; ++x) {
      xchg.pfnRead(&xchg);
      const KVXCHGPIXEL& p = xchg.pixel[0];
      const int cell = fast ? CellOf(p.b[2] >> 3, p.b[1] >> 3, p.b[0] >> 3)
                            : CellOf(p.w[2] >> 11, p.w[1] >> 11, p.w[0] >> 11);
      if (cells[cell] == kFreeCell) cells[cell] = kOccurs;
    }
  }
}

}  // namespace

HRESULT KvDibQuantizePalette(BITMAPINFOHEADER* dst, const BITMAPINFOHEADER* src, void* srcPixels,
                             const RECT* srcRect, ptrdiff_t srcStride, DWORD flags) {
  const int srcType = KvGetPixelType(src);
  if (!KvIsPixelType(srcType)) return E_NOTIMPL;
  BYTE* pixels = KvDibBitsOrDefault(src, srcPixels);
  const ptrdiff_t stride = KvDibGetStride(src, srcStride);
  const RECT whole{0, 0, src->biWidth, src->biHeight};
  RECT rc = whole;
  // An empty overlap counts as success and leaves the palette untouched, whatever the destination
  // type.
  if (srcRect != nullptr && !IntersectRect(&rc, srcRect, &whole)) return S_OK;
  if (rc.right <= rc.left || rc.bottom <= rc.top) return S_OK;

  const int dstType = KvGetPixelType(dst);
  if (dstType != KVPT_PAL4 && dstType != KVPT_PAL8) return E_NOTIMPL;
  const DWORD colours = dst->biClrUsed;
  if (colours == 0) return E_INVALIDARG;
  BYTE* cells = AllocLocked(KV_QUANTIZER_CELLS);
  if (cells == nullptr) return E_OUTOFMEMORY;
  std::memset(cells, kFreeCell, KV_QUANTIZER_CELLS);

  tKVDIBXCHGPARAMS xchg;
  HRESULT hr = KvXCHGGetFunctionPointers(dstType, srcType, LONG(flags), &xchg, nullptr);
  if (FAILED(hr)) {
    FreeLocked(cells);
    return hr;
  }
  KvXchgSetSourceTable(&xchg, src);
  // Rows are stored bottom-up, so the rectangle's lowest row comes first: height 100 and bottom 40
  // start at stored row 60.
  BYTE* firstRow = pixels + ptrdiff_t(src->biHeight - rc.bottom) * stride;
  MarkOccurringCells(cells, xchg, firstRow, stride, src->biBitCount, rc);

  BoxShape kept{2, 1, 1, 1};
  int keptCount = 0;
  for (int s = 2; s <= 64; ++s) {
    // Consecutive passes never share a mark, also not from the 4 that ends one size to the 1 that
    // starts the next. With s at least 2 no edge is below 1, so a box always holds its starting
    // cell.
    const BoxShape shapes[] = {{s, s - 1, s - 1, 1}, {s - 1, s, s - 1, 2}, {s - 1, s - 1, s, 3}, {s, s, s - 1, 1},
                               {s, s - 1, s, 2},     {s - 1, s, s, 3},     {s, s, s, 4}};
    bool fits = false;
    for (const BoxShape& shape : shapes) {
      const int count = GroupCells(cells, shape, nullptr, 0);
      if (count >= 1 && DWORD(count) <= colours) {
        fits = true;
        // Among fitting shapes of one size the one with the most groups wins, as it uses more of
        // the table; a tie keeps the earlier shape.
        if (count > keptCount) {
          keptCount = count;
          kept = shape;
        }
      }
    }
    if (fits) break;
  }
  // The cells may still carry the kept shape's own mark, which would make the writing pass skip
  // them all. No counting pass uses this one.
  kept.mark = kFinalMark;
  GroupCells(cells, kept, KvDibColorTable(dst), colours);
  FreeLocked(cells);
  return S_OK;
}
