// Stock, point and channel look-up tables.
#include "tarnk/imageproc/luts.h"

#include <algorithm>
#include <cstring>

#include "platform/memory.h"
#include "tarnk/imageproc/histogram.h"
#include "tarnk/imaging/dib.h"

namespace {

// Builds one-dimensional look-up tables and applies one per channel to a DIB rectangle. Stock
// tables are shared through a static grid of slots with use counts, so each successful get needs a
// matching release. Point tables are separate blocks, drawn from straight segments for one caller.
// The channel pass borrows identity stock tables for channels that were given none and hands them
// back before it returns.
constexpr int kLutKinds = 8;
constexpr int kLutMaxBits = 16;

struct LutStockSlot {
  void* table;
  // The table pointer is valid only while this is above 0.
  LONG uses;
};
LutStockSlot g_lutStock[kLutKinds][kLutMaxBits];

bool LutValid(int kind, int bits) { return kind >= 1 && kind <= kLutKinds && bits >= 1 && bits <= kLutMaxBits; }
// 1 to 8 bits take a byte and 9 to 16 a word. LutSet and LutGet split at the same place, and the
// three must agree.
size_t LutEntryBytes(int bits) { return size_t((bits + 7) / 8); }

void LutSet(void* table, int bits, uint32_t i, uint32_t v) {
  if (bits <= 8) {
    static_cast<BYTE*>(table)[i] = BYTE(v);
  } else {
    static_cast<WORD*>(table)[i] = WORD(v);
  }
}
uint32_t LutGet(const void* table, int bits, uint32_t i) {
  return bits <= 8 ? static_cast<const BYTE*>(table)[i] : static_cast<const WORD*>(table)[i];
}

// A table position from a control value: 0 for negative or NaN values.
uint32_t LutIndex(double v, uint32_t n) { return v > 0.0 ? uint32_t(std::min(v, double(n))) : 0; }

void LutFillStock(void* t, int kind, int bits) {
  const uint32_t n = 1u << bits, max = n - 1;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t v = 0;
    switch (kind) {
      case KVLUT_ZERO: v = 0; break;
      case KVLUT_IDENTITY: v = i; break;
      case KVLUT_FULL: v = max; break;
      case KVLUT_INVERT: v = max - i; break;
      case KVLUT_THRESHOLD: v = i < n / 2 ? 0 : max; break;
      case KVLUT_THRESHOLD_INVERTED: v = i < n / 2 ? max : 0; break;
      // With 8 bits entry 128 is 16384 >> 8 = 64. The last entry is set apart because 255 x 255 >>
      // 8 is only 254. Even at 16 bits the largest square fits in 32 bits.
      case KVLUT_SQUARE: v = i == max ? max : (i * i) >> bits; break;
      // With 8 bits entry 128 is 256 - 64 = 192. Entry 254 comes to 508 - 252 = 256, which the cap
      // brings back to 255.
      case KVLUT_SQUARE_INVERTED: v = i == max ? max : std::min(max, 2 * i - ((i * i) >> bits)); break;
      default: break;
    }
    LutSet(t, bits, i, v);
  }
}

}  // namespace

void* KvDibGetStockLUT(int kind, int bits) {
  if (!LutValid(kind, bits)) return nullptr;
  LutStockSlot& slot = g_lutStock[kind - 1][bits - 1];
  // Later users get the same pointer, so writing through it would change the table for all of
  // them.
  if (slot.uses > 0) {
    ++slot.uses;
    return slot.table;
  }
  void* t = GlobalAlloc(GMEM_FIXED, (size_t(1) << bits) * LutEntryBytes(bits));
  if (t == nullptr) return nullptr;
  slot.table = t;
  slot.uses = 1;
  LutFillStock(t, kind, bits);
  return t;
}

HRESULT KvDibReleaseStockLUT(int kind, int bits) {
  if (!LutValid(kind, bits)) return E_INVALIDARG;
  LutStockSlot& slot = g_lutStock[kind - 1][bits - 1];
  if (slot.uses < 1) {
    slot = LutStockSlot{};
    return E_INVALIDARG;
  }
  // The last release frees the table, and the next get builds it again.
  if (--slot.uses == 0) {
    GlobalFree(slot.table);
    slot.table = nullptr;
  }
  return S_OK;
}

void* KvDibCreatePointLUT(int bits, int count, const KVLUTPOINT* points) {
  if (bits < 1 || bits > kLutMaxBits || count < 1 || points == nullptr) return nullptr;
  const uint32_t n = 1u << bits, max = n - 1;
  // Unlike a stock table this is a moveable block that stays locked, so the pointer returned is
  // not its handle.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, n * LutEntryBytes(bits));
  if (block == nullptr) return nullptr;
  void* t = GlobalLock(block);
  // The curve starts from an implied (0, 0) unless a first point with x at 0 or below replaces it.
  float px = 0.0f, py = 0.0f;
  // The segment from the previous point to (x, y), x above it.
  auto fill = [&](float x, float y) {
    x = std::min(x, 1.0f);
    y = std::min(y, 1.0f);
    const uint32_t from = LutIndex(double(n) * px, n), to = LutIndex(double(n) * x, n);
    // The slope is the rise in output per entry. With 8 bits and a first point (0.5, 1), entries 0
    // to 127 start at 0.5 and climb by 2, so entry 127 is 254.5, stored as 254. The added 0.5
    // makes the truncation round to nearest.
    const float slope = (y - py) / (x - px);
    double v = double(max) * py + 0.5;
    for (uint32_t i = from; i < to; ++i, v += slope) {
      // Control values below 0 are the caller's; keep the table in range.
      LutSet(t, bits, i, v > 0.0 ? uint32_t(std::min(v, double(max))) : 0);
    }
    px = x;
    py = y;
  };
  for (int k = 0; k < count; ++k) {
    if (points[k].x > px) {
      fill(points[k].x, points[k].y);
    } else {
      // A point not to the right of the last one draws nothing and just moves the start, so two
      // points with equal x make a step.
      px = points[k].x;
      py = points[k].y;
    }
  }
  if (px != 1.0f) {
    if (1.0f > px) {
      // A curve that stops short is continued in a straight line to (1, 1).
      fill(1.0f, 1.0f);
    }
  }
  return t;
}

HRESULT KvDibChannelLUT(BITMAPINFOHEADER* dib, void* bits, const RECT* rect, const void* red, const void* green,
                        const void* blue, const void* alpha) {
  if (dib == nullptr) return E_POINTER;
  const int type = KvGetPixelType(dib);
  const tKVCHANNELLAYOUT* layout = KvChannelLayout(type);
  if (layout == nullptr) return E_NOTIMPL;
  BYTE* base = KvDibBitsOrDefault(dib, bits);
  const ptrdiff_t pitch = KvDibGetStride(dib, 0);
  const RECT r = KvDibClipRect(dib, rect);
  if (r.right <= r.left || r.bottom <= r.top) return S_OK;
  // Channel widths: the 16-bit words of type 31, else the packed fields.
  const void* tables[4] = {red, green, blue, alpha};
  int widths[4];
  bool stock[4] = {};
  HRESULT hr = S_OK;
  for (int c = 0; c < 4; ++c) {
    widths[c] = layout->width[c];
    if (tables[c] == nullptr && widths[c] > 0) {
      tables[c] = KvDibGetStockLUT(KVLUT_IDENTITY, widths[c]);
      stock[c] = tables[c] != nullptr;
      // The pixels are then left untouched, but the loop at the end still returns the tables
      // already borrowed.
      if (!stock[c]) hr = E_FAIL;
    }
  }
  if (SUCCEEDED(hr)) {
    BYTE* row = base + ptrdiff_t(dib->biHeight - r.bottom) * pitch + ptrdiff_t(r.left) * layout->bytes;
    for (LONG y = r.top; y < r.bottom; ++y, row += pitch) {
      BYTE* p = row;
      for (LONG x = r.left; x < r.right; ++x, p += layout->bytes) {
        uint64_t v = 0;
        for (int i = 0; i < layout->bytes; ++i) v |= uint64_t(p[i]) << (8 * i);
        for (int c = 0; c < 4; ++c) {
          if (widths[c] == 0) continue;
          const uint64_t mask = (uint64_t(1) << widths[c]) - 1;
          const uint32_t in = uint32_t((v >> layout->shift[c]) & mask);
          // The mask stops a large table value from spilling into the neighbouring channel: 40 in
          // a 5-bit field is stored as 8.
          const uint64_t out = LutGet(tables[c], widths[c], in) & mask;
          v = (v & ~(mask << layout->shift[c])) | (out << layout->shift[c]);
        }
        for (int i = 0; i < layout->bytes; ++i) p[i] = BYTE(v >> (8 * i));
      }
    }
  }
  for (int c = 0; c < 4; ++c) {
    if (stock[c]) KvDibReleaseStockLUT(KVLUT_IDENTITY, widths[c]);
  }
  return hr;
}
