// The static control: packed DIBs, the fit rules, link clicks, text and the
// disabled looks.
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "ctl_support.h"
#include "tarnk/controls/static.h"
#include "tarnk/controls/static_internal.h"
#include "tarnk/core/ui/uifont.h"

namespace ctl_test {
namespace {

using StaticControl = ControlTest;

// A packed DIB: header, colour table, rows.
std::vector<BYTE> PackedDib(int w, int h, int bpp, DWORD compression = BI_RGB, DWORD clrUsed = 0) {
  // The buffer is laid out as header, optional masks, colour table and rows. Everything after the
  // header is zero, and a negative height means top-down rows.
  BITMAPINFOHEADER bh{};
  bh.biSize = sizeof bh;
  bh.biWidth = w;
  bh.biHeight = h;
  bh.biPlanes = 1;
  bh.biBitCount = static_cast<WORD>(bpp);
  bh.biCompression = compression;
  bh.biClrUsed = clrUsed;
  // A stated colour count wins; otherwise depths up to 8 bits get a full table, 256 entries for 8
  // bits, and deeper ones get none.
  const int colours = clrUsed ? static_cast<int>(clrUsed) : bpp <= 8 ? 1 << bpp : 0;
  // BI_BITFIELDS puts three 4-byte masks between the header and the rows.
  const int masks = compression == BI_BITFIELDS ? 12 : 0;
  // Each row is padded to a multiple of four bytes: 3 pixels of 8 bits are 24 bits, (24 + 31) / 32
  // * 4 = 4 bytes.
  const size_t rows = static_cast<size_t>((bpp * w + 31) / 32 * 4) * static_cast<size_t>(h < 0 ? -h : h);
  std::vector<BYTE> out(sizeof bh + masks + 4 * colours + rows, 0);
  std::memcpy(out.data(), &bh, sizeof bh);
  return out;
}

// This is a view into the vector, not a copy: writes through it change the DIB, and resizing the
// vector would leave it dangling.
BITMAPINFOHEADER* Header(std::vector<BYTE>& dib) { return reinterpret_cast<BITMAPINFOHEADER*>(dib.data()); }

// The total is header, masks and colour table plus the rows or the stated image size, whichever is
// larger. For 3 x 2 pixels of 8 bits that is 40 + 256 * 4 + 2 * 4 = 1072. A stated size below what
// the rows need is refused: 4 x 4 pixels of 32 bits take 64 bytes, so 63 fails.
TEST(StaticDib, HeadersAreMeasuredOrRefused) {
  struct Case {
    const char* what;
    int w, h, bpp;
    DWORD compression, clrUsed, sizeImage, biSize;
    bool ok;
    size_t total;
  } cases[] = {
      {"8-bit", 3, 2, 8, BI_RGB, 0, 0, 40, true, 40 + 1024 + 8},
      {"top-down counts |height|", 3, -2, 8, BI_RGB, 0, 0, 40, true, 40 + 1024 + 8},
      {"used colours", 3, 2, 8, BI_RGB, 4, 0, 40, true, 40 + 16 + 8},
      {"colour count keeps 16 bits", 3, 2, 8, BI_RGB, 0x10004, 0, 40, true, 40 + 16 + 8},
      {"24-bit, no table", 5, 3, 24, BI_RGB, 0, 0, 40, true, 40 + 16 * 3},
      {"bitfields masks counted", 2, 2, 16, BI_BITFIELDS, 0, 0, 40, true, 40 + 12 + 8},
      {"larger stated image", 1, 1, 32, BI_RGB, 0, 100, 40, true, 40 + 100},
      {"stated image too short", 4, 4, 32, BI_RGB, 0, 63, 40, false, 0},
      {"zero width", 0, 4, 8, BI_RGB, 0, 0, 40, false, 0},
      {"negative width", -4, 4, 8, BI_RGB, 0, 0, 40, false, 0},
      {"zero height", 4, 0, 8, BI_RGB, 0, 0, 40, false, 0},
      {"most negative height", 4, INT32_MIN, 8, BI_RGB, 0, 0, 40, false, 0},
      {"odd depth", 4, 4, 7, BI_RGB, 0, 0, 40, false, 0},
      {"run-length", 4, 4, 8, BI_RLE8, 0, 64, 40, false, 0},
      {"bitfields on 24 bits", 4, 4, 24, BI_BITFIELDS, 0, 0, 40, false, 0},
      {"bitfields behind a long header", 4, 4, 32, BI_BITFIELDS, 0, 0, 108, false, 0},
      {"short header", 4, 4, 8, BI_RGB, 0, 0, 12, false, 0},
      {"absurd header", 4, 4, 8, BI_RGB, 0, 0, 0x7FFFFFFF, false, 0},
      {"rows past the limit", 0x7FFFFFFF, 0x7FFFFFFF, 32, BI_RGB, 0, 0, 40, false, 0},
      {"stated image past the limit", 1, 1, 32, BI_RGB, 0, 0xFFFFFFFF, 40, false, 0},
  };
  for (const Case& c : cases) {
    // Only a bare header is passed, so measuring has to manage without the colour table or the
    // rows.
    BITMAPINFOHEADER h{};
    h.biSize = c.biSize;
    h.biWidth = c.w;
    h.biHeight = c.h;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(c.bpp);
    h.biCompression = c.compression;
    h.biClrUsed = c.clrUsed;
    h.biSizeImage = c.sizeImage;
    tKVPACKEDDIB layout{};
    EXPECT_EQ(Static_MeasureDib(&h, &layout), c.ok) << c.what;
    // The total is compared only for accepted headers; the table's 0 for refused ones is just a
    // filler.
    if (c.ok) {
      EXPECT_EQ(layout.total, c.total) << c.what;
    }
  }
  tKVPACKEDDIB layout{};
  EXPECT_FALSE(Static_MeasureDib(nullptr, &layout));
}

// The style picks a size and the rectangle is then centred. Zooming 100 x 50 stops at twice the
// size: in 400 x 400 that is 200 x 100 at (400 - 200) / 2 = 100 and (400 - 100) / 2 = 150. In a
// box 150 wide it becomes 150 x 75, keeping the proportions.
TEST(StaticDib, FitRules) {
  struct Case {
    DWORD style;
    int w, h, bw, bh;
    RECT want;
  } cases[] = {
      {KVSS_ZOOMDIB, 400, 400, 100, 50, {100, 150, 300, 250}},
      {0, 400, 400, 100, 50, {150, 175, 250, 225}},
      {KVSS_STRETCH, 400, 400, 100, 50, {150, 175, 250, 225}},  // never wider than the DIB
      {KVSS_STRETCH, 50, 400, 100, 50, {0, 187, 50, 212}},
      {KVSS_SHRINKTOFIT, 50, 10, 100, 50, {0, 0, 50, 25}},  // taller than the room: from the top
      {KVSS_SHRINKTOFIT, 400, 400, 100, 50, {150, 175, 250, 225}},
      {KVSS_ZOOMDIB, 150, 400, 100, 50, {0, 162, 150, 237}},  // box width rules
      {KVSS_ZOOMDIB, 220, 120, 100, 50, {10, 10, 210, 110}},
      {0, 50, 20, 100, 50, {-25, -15, 75, 35}},  // clipped on all sides
  };
  for (const Case& c : cases) {
    // The result may start at negative coordinates: unscaled, 100 x 50 in 50 x 20 starts at (50 -
    // 100) / 2 = -25 and (20 - 50) / 2 = -15. Odd remainders round down, as in (400 - 25) / 2 =
    // 187.
    const RECT r = Static_DibRect(c.style, c.w, c.h, c.bw, c.bh);
    EXPECT_EQ(r.left, c.want.left) << c.style << " " << c.w << "x" << c.h;
    EXPECT_EQ(r.top, c.want.top) << c.style << " " << c.w << "x" << c.h;
    EXPECT_EQ(r.right, c.want.right) << c.style << " " << c.w << "x" << c.h;
    EXPECT_EQ(r.bottom, c.want.bottom) << c.style << " " << c.w << "x" << c.h;
  }
  // The content area starts at 1, 1 and is 40 x 20. A bitmap of its own size is centred within it,
  // at 1 + (40 - 10) / 2 = 16 and 1 + (20 - 10) / 2 = 6, whereas KVSS_STRETCH fills it without
  // keeping proportions.
  const RECT content{1, 1, 41, 21};
  const RECT stretched = Static_BitmapRect(KVSS_STRETCH, content, 10, 10);
  EXPECT_EQ(stretched.right - stretched.left, 40);
  EXPECT_EQ(stretched.bottom - stretched.top, 20);
  const RECT own = Static_BitmapRect(0, content, 10, 10);
  EXPECT_EQ(own.left, 16);
  EXPECT_EQ(own.top, 6);
}

TEST_F(StaticControl, SetDibCopiesRefusesAndFillsTheCountedFields) {
  HWND s = Child(KVSTATIC_CLASS, u"", 0, 0, 0, 40, 30);
  ASSERT_TRUE(s);
  EXPECT_EQ(SendMessageW(s, KVSTM_SETDIB, 0, 0), 0);
  // Colour count and image size are left at 0 here, so the values checked below must have been
  // filled in by the control: 16 colours for 4 bits, and 2 rows of 4 bytes.
  std::vector<BYTE> dib = PackedDib(3, -2, 4);
  EXPECT_EQ(SendMessageW(s, KVSTM_SETDIB, 0, reinterpret_cast<LPARAM>(dib.data())), 1);
  tKVSTATIC* rec = Static_Record(s);
  ASSERT_NE(rec->dib, nullptr);
  // The control keeps its own block, so the caller's vector may change or go away afterwards.
  EXPECT_NE(rec->dib, Header(dib));
  EXPECT_EQ(rec->dib->biClrUsed, 16u);
  EXPECT_EQ(rec->dib->biSizeImage, 8u);  // |height| rows of four bytes
  ASSERT_NE(rec->palette, nullptr);
  WORD entries = 0;
  // For a palette, GetObjectW writes just the entry count, a WORD, and returns its two bytes.
  EXPECT_EQ(GetObjectW(rec->palette, sizeof entries, &entries), 2);
  EXPECT_EQ(entries, 16);
  // A refused DIB leaves the one shown before.
  BITMAPINFOHEADER* kept = rec->dib;
  // Three bits is no valid depth. The edit touches only the caller's buffer, not the copy already
  // on display.
  Header(dib)->biBitCount = 3;
  EXPECT_EQ(SendMessageW(s, KVSTM_SETDIB, 0, reinterpret_cast<LPARAM>(dib.data())), 0);
  EXPECT_EQ(SendMessageW(s, KVSTM_SETDIB, 0, 0), 0);
  EXPECT_EQ(rec->dib, kept);
  // A DIB outranks a later bitmap.
  HBITMAP bm = CreateBitmap(4, 4, 1, 32, nullptr);
  // The message still answers 1, although the DIB stays in place.
  EXPECT_EQ(SendMessageW(s, KVSTM_SETBITMAP, 0, reinterpret_cast<LPARAM>(bm)), 1);
  EXPECT_EQ(rec->dib, kept);
}

// Random header bytes over a small 8-bit DIB: every header the control takes
// is drawn from a block exactly as long as the header says, every other one
// is refused after reading the header alone; the sanitizers watch the reads.
TEST_F(StaticControl, MutatedPackedDibsAreDrawnOrRefusedWithoutStrayReads) {
  HWND s = Child(KVSTATIC_CLASS, u"", KVSS_ZOOMDIB, 0, 0, 24, 16);
  ASSERT_TRUE(s);
  const std::vector<BYTE> seed = PackedDib(5, 3, 8, BI_RGB, 6);
  // A fixed seed makes every run try the same headers, so a failing round can be repeated.
  std::mt19937 rng(4711);
  gdi_test::MemCanvas canvas(24, 16);
  int taken = 0;
  for (int round = 0; round < 1500; ++round) {
    BITMAPINFOHEADER h;
    std::memcpy(&h, seed.data(), sizeof h);
    auto* bytes = reinterpret_cast<BYTE*>(&h);
    // One to four bytes are changed: replaced, flipped in one bit, or set to 0x00 or 0xFF, which
    // readily gives zero, negative and huge fields.
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < flips; ++i) {
      const size_t at = rng() % sizeof h;
      switch (rng() % 3) {
        case 0: bytes[at] = static_cast<BYTE>(rng()); break;
        case 1: bytes[at] ^= static_cast<BYTE>(1u << (rng() % 8)); break;
        default: bytes[at] = (rng() & 1) ? 0xFF : 0; break;
      }
    }
    tKVPACKEDDIB layout{};
    const bool ok = Static_MeasureDib(&h, &layout);
    // An accepted header may describe a huge image; anything above 1 MiB is skipped to keep the
    // allocations small.
    if (ok && layout.total > (1u << 20)) continue;
    // The exact size matters: one byte read beyond it leaves the heap block, where an address
    // sanitizer notices. A refused header gets no bytes behind it at all.
    const size_t size = ok ? layout.total : sizeof h;
    BYTE* block = static_cast<BYTE*>(std::malloc(size));
    ASSERT_NE(block, nullptr);
    // The fill also serves as pixel data. In an 8-bit image each pixel is then index 90, far
    // beyond a table of six colours.
    std::memset(block, 0x5A, size);
    std::memcpy(block, &h, sizeof h);
    EXPECT_EQ(SendMessageW(s, KVSTM_SETDIB, 0, reinterpret_cast<LPARAM>(block)), ok ? 1 : 0);
    // Freed before painting, so a control that had kept the caller's pointer would be reading
    // released memory.
    std::free(block);
    if (ok) {
      ++taken;
      Static_Paint(s, Static_Record(s), canvas.dc);
    }
  }
  // Guards against a run in which nearly every header is refused and the painting is hardly
  // exercised.
  EXPECT_GT(taken, 100);
}

TEST_F(StaticControl, ADibZoomsToTwiceItsSizeCentred) {
  HWND s = Child(KVSTATIC_CLASS, u"", KVSS_ZOOMDIB, 0, 0, 220, 120);
  ASSERT_TRUE(s);
  // 100 x 50, four colours in quadrants, bottom-up.
  std::vector<BYTE> dib = PackedDib(100, 50, 8, BI_RGB, 4);
  // The table follows the 40-byte header and its four entries take 16 bytes. RGBQUAD stores blue
  // first, so the first entry is red.
  auto* table = reinterpret_cast<RGBQUAD*>(dib.data() + 40);
  table[0] = RGBQUAD{0, 0, 200, 0};
  table[1] = RGBQUAD{0, 160, 0, 0};
  table[2] = RGBQUAD{180, 0, 0, 0};
  table[3] = RGBQUAD{40, 40, 40, 0};
  BYTE* px = dib.data() + 40 + 16;
  // Row y = 0 is the bottom one, so the lower half gets colours 2 and 3. Indexing by y * 100 works
  // because a width of 100 needs no padding.
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) px[y * 100 + x] = static_cast<BYTE>((y < 25 ? 2 : 0) + (x < 50 ? 0 : 1));
  ASSERT_EQ(SendMessageW(s, KVSTM_SETDIB, 0, reinterpret_cast<LPARAM>(dib.data())), 1);
  gdi_test::MemCanvas c(220, 120);
  Snap(s, c);
  // The doubled image is 200 x 100 in a 220 x 120 window, so it covers x from 10 to 209 and y from
  // 10 to 109.
  EXPECT_EQ(c.at(9, 60), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(c.at(10, 10), RGB(200, 0, 0));    // top-left quadrant: the last rows
  EXPECT_EQ(c.at(209, 109), RGB(40, 40, 40));  // bottom-right
  EXPECT_EQ(c.at(210, 60), GetSysColor(COLOR_WINDOW));
  gdi_test::ExpectGoldenFuzzy("static_zoomed_dib", c, 3, 0);
}

// Both styles are needed for a click to notify. The two presses of a double click still give a
// single notification.
TEST_F(StaticControl, ALinkNeedsHitTestingAndNotifiesOncePerPress) {
  struct Case {
    DWORD style;
    size_t notes;
  } cases[] = {{KVSS_LINK, 0}, {KVSS_LINK | KVSS_HITTEST, 1}, {KVSS_HITTEST, 0}};
  for (const Case& c : cases) {
    HWND s = Child(KVSTATIC_CLASS, u"Visit", c.style, 20, 20, 80, 20);
    ASSERT_TRUE(s);
    // Drops whatever creating the window recorded, so that only messages from the clicks are
    // counted.
    Clear();
    const POINT p = Screen(s, 10, 10);
    Plat_InjectMouseMove(p.x, p.y);
    // A double click: the second press comes as a double click.
    for (int i = 0; i < 2; ++i) {
      Plat_InjectMouseButton(0, true);
      Plat_InjectMouseButton(0, false);
    }
    Pump();
    const auto notes = Of(WM_NOTIFY);
    // Has to be an ASSERT, as the checks below index the first entry.
    ASSERT_EQ(notes.size(), c.notes) << c.style;
    if (!notes.empty()) {
      EXPECT_EQ(notes[0].code, KVSTN_CLICKED);
      EXPECT_EQ(notes[0].wParam, 77u);
      EXPECT_EQ(notes[0].from, s);
    }
    // The next case puts its window in the same place, so this one must not be left to catch the
    // clicks.
    DestroyWindow(s);
  }
}

// The link can't underline the font it is given without changing it for other users, so WM_GETFONT
// returns a different handle there, while the plain control hands back the very same one.
TEST_F(StaticControl, ALinkUnderlinesItsOwnCopyOfTheFont) {
  HWND link = Child(KVSTATIC_CLASS, u"Visit", KVSS_LINK | KVSS_HITTEST, 0, 0, 80, 20);
  HWND plain = Child(KVSTATIC_CLASS, u"Name", 0, 0, 30, 80, 20);
  HFONT ui = KvGetUIFont(100);
  SendMessageW(link, WM_SETFONT, reinterpret_cast<WPARAM>(ui), 0);
  SendMessageW(plain, WM_SETFONT, reinterpret_cast<WPARAM>(ui), 0);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(plain, WM_GETFONT, 0, 0)), ui);
  auto own = reinterpret_cast<HFONT>(SendMessageW(link, WM_GETFONT, 0, 0));
  ASSERT_NE(own, ui);
  LOGFONTW lf{};
  ASSERT_EQ(GetObjectW(own, sizeof lf, &lf), static_cast<int>(sizeof lf));
  EXPECT_EQ(lf.lfUnderline, 1);
  EXPECT_EQ(SendMessageW(link, WM_NCHITTEST, 0, 0), HTCLIENT);
  // HTTRANSPARENT passes the mouse on to a window underneath, which is why a plain static gets no
  // clicks.
  EXPECT_EQ(SendMessageW(plain, WM_NCHITTEST, 0, 0), HTTRANSPARENT);
  EXPECT_EQ(SendMessageW(plain, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
}

// Rightmost column holding a pixel other than the background.
int RightmostInk(const gdi_test::MemCanvas& c, COLORREF ground) {
  // Scans inwards from the right edge, so the first differing pixel is the answer. A blank canvas
  // gives -1.
  for (int x = c.w - 1; x >= 0; --x)
    for (int y = 0; y < c.h; ++y)
      if (c.at(x, y) != ground) return x;
  return -1;
}

TEST_F(StaticControl, OnlyTheFirst511CharactersAreShown) {
  HFONT ui = KvGetUIFont(100);
  const std::u16string text(600, u'x');
  SIZE all{}, shown{};
  KvGetTextExtent(ui, text.c_str(), 600, &all);
  KvGetTextExtent(ui, text.c_str(), 511, &shown);
  // The control is wide enough for all 600 characters, and the parent is widened to match, so a
  // shorter text can't be the result of clipping.
  const int w = all.cx + 20;
  MoveWindow(parent, 0, 0, w, 40, FALSE);
  HWND s = Child(KVSTATIC_CLASS, text.c_str(), KVSS_LEFTNOWORDWRAP, 0, 0, w, 20);
  SendMessageW(s, WM_SETFONT, reinterpret_cast<WPARAM>(ui), 0);
  gdi_test::MemCanvas c(w, 20);
  Snap(s, c);
  const int right = RightmostInk(c, GetSysColor(COLOR_WINDOW));
  EXPECT_LE(right, 2 + shown.cx);
  // All characters are the same, so 510 / 511 of the width is that of 510 characters. Together
  // with the upper bound this pins the count to 511.
  EXPECT_GT(right, shown.cx * 510 / 511 - 2);
}

TEST_F(StaticControl, TextLinkAndEllipsisLookLikeTheirGolden) {
  HFONT ui = KvGetUIFont(100);
  struct Row {
    LPCWSTR text;
    DWORD style;
    bool enabled;
  } rows[] = {
      {u"Tempo", 0, true},
      {u"Right", KVSS_RIGHT, true},
      {u"Get more loops", KVSS_LINK | KVSS_HITTEST | KVSS_CENTER, true},
      {u"A caption far too long", KVSS_ENDELLIPSIS | KVSS_LEFTNOWORDWRAP, true},
      {u"A caption far too long", KVSS_ENDELLIPSIS | KVSS_LEFTNOWORDWRAP, false},
      {u"Framed", 5, true},
  };
  // Each of the six rows gets a strip 20 pixels high, and y moves both the window and its place on
  // the canvas.
  gdi_test::MemCanvas c(90, 20 * 6);
  int y = 0;
  for (const Row& r : rows) {
    HWND s = Child(KVSTATIC_CLASS, r.text, r.style, 0, y, 90, 20);
    ASSERT_TRUE(s);
    SendMessageW(s, WM_SETFONT, reinterpret_cast<WPARAM>(ui), 0);
    EnableWindow(s, r.enabled);
    Snap(s, c, 0, y);
    y += 20;
  }
  // The link is blue; the framed kind has its frame.
  bool blue = false;
  // The link is the third row, so its strip is y 40 to 59. One pure blue pixel is enough, as
  // smoothed edges may have other shades.
  for (int x = 0; x < 90; ++x)
    for (int yy = 40; yy < 60; ++yy) blue |= c.at(x, yy) == RGB(0, 0, 255);
  EXPECT_TRUE(blue);
  EXPECT_EQ(c.at(0, 100), GetSysColor(COLOR_WINDOWFRAME));
  EXPECT_EQ(c.at(89, 119), GetSysColor(COLOR_WINDOWFRAME));
  gdi_test::ExpectGoldenFuzzy("static_texts", c, 10, 12);
}

TEST_F(StaticControl, ADisabledBitmapIsACheckerboardGhost) {
  HDC screen = GetDC(nullptr);
  // The screen DC gives a colour bitmap; a new memory DC would give a monochrome one, since that
  // is what it holds at first.
  HBITMAP bm = CreateCompatibleBitmap(screen, 8, 8);
  ReleaseDC(nullptr, screen);
  {
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, bm);
    HBRUSH red = CreateSolidBrush(RGB(220, 0, 0));
    RECT all{0, 0, 8, 8};
    FillRect(mem, &all, red);
    DeleteObject(red);
    // A bitmap can be selected into only one DC at a time, so it is released here before the
    // control gets to draw it.
    SelectObject(mem, old);
    DeleteDC(mem);
  }
  HWND s = Child(KVSTATIC_CLASS, u"", KVSS_KEEPCOLORS, 0, 0, 16, 16);
  ASSERT_TRUE(s);
  ASSERT_EQ(SendMessageW(s, KVSTM_SETBITMAP, 0, reinterpret_cast<LPARAM>(bm)), 1);
  EnableWindow(s, FALSE);
  gdi_test::MemCanvas c(16, 16);
  Snap(s, c);
  int red = 0, white = 0;
  // The 8 x 8 bitmap is centred at 4, 4. x stops at 10 so that its right neighbour is still
  // inside, which leaves 8 * 7 = 56 pixels, half of them red and half white.
  for (int y = 4; y < 12; ++y)
    for (int x = 4; x < 11; ++x) {
      red += c.at(x, y) == RGB(220, 0, 0);
      white += c.at(x, y) == RGB(255, 255, 255);
      EXPECT_NE(c.at(x, y), c.at(x + 1, y)) << x << "," << y;
    }
  EXPECT_EQ(red, 28);
  EXPECT_EQ(white, 28);
  gdi_test::ExpectGoldenFuzzy("static_dithered_bitmap", c, 3, 0);
  // Any text clears the bitmap; a '#' name that is no resource shows as text.
  SetWindowTextW(s, u"#nosuchbitmap");
  EXPECT_EQ(Static_Record(s)->bitmap, nullptr);
}

}  // namespace
}  // namespace ctl_test
