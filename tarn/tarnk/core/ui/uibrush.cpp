/*
 * Hands out cached GDI brushes and pens for interface colour ids. An id is turned into a slot, and
 * an empty slot is filled from KvGetUIColor or a pattern bitmap and keeps that look until
 * KvUIBrushes_Free empties it. Freeing also ends the life of handles given out earlier, so callers
 * have to ask again afterwards. Slots hold just the objects made here; the stock fallbacks are
 * returned without being stored.
 */
#include "tarnk/core/ui/uibrush.h"

#include "platform/gdi.h"
#include "tarnk/core/language/langimages.h"
#include "tarnk/core/ui/uicolour.h"

namespace {

constexpr int kSystemColours = 25;
constexpr int kColourSlots = kSystemColours + KVUICOLOR_COUNT;
constexpr int kPatterns = KVUIBRUSH_PATTERN_LAST - KVUIBRUSH_PATTERN_FIRST + 1;
constexpr int kPenStyles = 3;
constexpr int kBitmapPatternId = 101;

// Rows of the monochrome patterns, top to bottom, most significant bit
// leftmost.
constexpr BYTE kPatternRows[kPatterns][8] = {
    {0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55}, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0xff, 0x00, 0xff, 0x00, 0xff, 0x00, 0xff, 0x00},
    {0xff, 0xff, 0x00, 0x00, 0xff, 0xff, 0x00, 0x00}, {0xff, 0xff, 0xff, 0x00, 0xff, 0xff, 0xff, 0x00},
    {0xff, 0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00}, {0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00},
    {0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa}, {0xcc, 0xcc, 0xcc, 0xcc, 0xcc, 0xcc, 0xcc, 0xcc},
    {0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee}, {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88},
    {0xf0, 0xf0, 0xf0, 0xf0, 0xf0, 0xf0, 0xf0, 0xf0}, {0xcc, 0xcc, 0x33, 0x33, 0xcc, 0xcc, 0x33, 0x33},
    {0xf0, 0xf0, 0xf0, 0xf0, 0x0f, 0x0f, 0x0f, 0x0f}, {0xf8, 0x7c, 0x3e, 0x1f, 0x8f, 0xc7, 0xe3, 0xf1},
};

HBRUSH g_colourBrushes[kColourSlots];
HBRUSH g_bitmapBrush;
HBRUSH g_patternBrushes[kPatterns];
HPEN g_pens[kColourSlots][kPenStyles];

// Packs two id ranges into one index: 0-24 stay as they are, 100 becomes 25 and 161 becomes 86,
// the last of the 87 slots. Other ids, 25-99 among them, give -1.
int ColourSlot(int id) {
  if (id >= 0 && id < kSystemColours) return id;
  if (id >= KVUICOLOR_FIRST && id <= KVUICOLOR_LAST) return kSystemColours + id - KVUICOLOR_FIRST;
  return -1;
}

HBRUSH BlackBrush() { return static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)); }

// A pattern brush of a monochrome bitmap 16 pixels wide, each row the
// pattern byte twice.
HBRUSH MakePatternBrush(const BYTE (&rows)[8]) {
  BYTE bits[16];
  // CreateBitmap takes rows padded to 16 bits, so the 8-pixel row is doubled to fill one: 0xaa
  // goes to bits[0] and bits[1].
  for (int y = 0; y < 8; ++y) bits[y * 2] = bits[y * 2 + 1] = rows[y];
  HBITMAP bitmap = CreateBitmap(16, 8, 1, 1, bits);
  if (!bitmap) return nullptr;
  HBRUSH brush = CreatePatternBrush(bitmap);
  // The brush keeps its own copy of the picture, so the bitmap can go at once.
  DeleteObject(bitmap);
  return brush;
}

HBRUSH MakeBitmapBrush() {
  HBITMAP bitmap = KvLoadBitmap(KVLANG_KERNEL, MAKEINTRESOURCEW(kBitmapPatternId));
  if (!bitmap) return nullptr;
  HBRUSH brush = CreatePatternBrush(bitmap);
  DeleteObject(bitmap);
  return brush;
}

// Looks in the slot, else makes the brush; one that cannot be made is not
// kept, so the next request tries again.
template <class Make>
HBRUSH Cached(HBRUSH& slot, Make make) {
  if (!slot) slot = make();
  return slot ? slot : BlackBrush();
}

template <class T, size_t N>
void DeleteAll(T (&objects)[N]) {
  for (T& o : objects) {
    if (o) DeleteObject(o);
    o = nullptr;
  }
}

}  // namespace

// Averages each channel with the colour's mean and 192, so results stay within 64-234. Pure red
// has mean 85 and gives (85 + 255 + 192) / 3 = 177 for red and (85 + 0 + 192) / 3 = 92 for green
// and blue.
COLORREF KvUIPaleColour(COLORREF colour) {
  const int r = GetRValue(colour), g = GetGValue(colour), b = GetBValue(colour);
  const int avg = (r + g + b) / 3;
  return RGB((avg + r + 192) / 3, (avg + g + 192) / 3, (avg + b + 192) / 3);
}

extern "C" HBRUSH KvGetUIBrush(int id) {
  int slot = ColourSlot(id);
  if (slot >= 0) return Cached(g_colourBrushes[slot], [id] { return CreateSolidBrush(KvGetUIColor(id)); });
  if (id == KVUIBRUSH_BITMAP) return Cached(g_bitmapBrush, MakeBitmapBrush);
  if (id >= KVUIBRUSH_PATTERN_FIRST && id <= KVUIBRUSH_PATTERN_LAST) {
    const int index = id - KVUIBRUSH_PATTERN_FIRST;
    return Cached(g_patternBrushes[index], [index] { return MakePatternBrush(kPatternRows[index]); });
  }
  return BlackBrush();
}

extern "C" HPEN KvGetUIPenWithStyle(int colourId, int style) {
  const int slot = ColourSlot(colourId);
  if (slot < 0 || style < 0 || style >= kPenStyles) return static_cast<HPEN>(GetStockObject(BLACK_PEN));
  // A reference, so that the pen made below lands in the cache; a failed CreatePen leaves it null
  // and the next call tries again.
  HPEN& pen = g_pens[slot][style];
  if (!pen) {
    COLORREF colour = KvGetUIColor(colourId);
    if (style == KVUIPEN_PALE) colour = KvUIPaleColour(colour);
    pen = CreatePen(style == KVUIPEN_DOT ? PS_DOT : PS_SOLID, 1, colour);
  }
  return pen ? pen : static_cast<HPEN>(GetStockObject(BLACK_PEN));
}

void KvUIBrushes_Free() {
  DeleteAll(g_colourBrushes);
  DeleteAll(g_patternBrushes);
  for (auto& styles : g_pens) DeleteAll(styles);
  if (g_bitmapBrush) DeleteObject(g_bitmapBrush);
  g_bitmapBrush = nullptr;
}
