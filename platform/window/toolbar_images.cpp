// The standard toolbar images (STD_CUT .. STD_PRINT): our own simple
// pictures, drawn in code from shapes on a 16-unit grid so that the small
// (16 x 16) and large (24 x 24) sets, or a list of any other size, come out
// of one description.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/gdi.h"
#include "platform/window/toolbar_internal.h"

namespace {

// One more than the highest STD_ index. `Draw` has a case for each of these 15 values, and the
// strip keeps them in index order, so an STD_ value is an offset from the first added image.
constexpr int kStandardCount = STD_PRINT + 1;

// Written 0xRRGGBB like the DIB's pixels, which is not the byte order of a COLORREF. `Set` adds
// the alpha byte.
constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kGrey = 0x808080, kLight = 0xC0C0C0, kNavy = 0x000080,
                   kBlue = 0x0000FF, kRed = 0xD00000, kYellow = 0xFFD800, kOchre = 0xC89600, kBrown = 0x805000,
                   kGlass = 0xC0E0FF, kGreen = 0x00C000;

// One image being drawn: pixels with alpha (0: transparent), shapes given in
// grid units (16 across) and sampled at pixel centres.
class Picture {
 public:
  // `sx_` and `sy_` are pixels per grid unit: 1 for a 16-pixel picture, 1.5 for 24. All pixels
  // start transparent.
  Picture(int w, int h) : w_(w), h_(h), sx_(w / 16.0), sy_(h / 16.0), px_(static_cast<size_t>(w) * h, 0) {}

  // The right and bottom edges are exclusive, so rectangles that share an edge neither overlap nor
  // leave a gap. At 24 pixels, x from 4 to 12 fills columns 6 to 17.
  void Rect(double x0, double y0, double x1, double y1, uint32_t c) {
    int a = X(x0), b = Y(y0), e = X(x1), f = Y(y1);
    for (int y = b; y < f; ++y)
      for (int x = a; x < e; ++x) Set(x, y, c);
  }
  // A filled rectangle with a one-pixel black outline.
  void Box(double x0, double y0, double x1, double y1, uint32_t fill) {
    Rect(x0, y0, x1, y1, fill);
    // `e` and `f` are the last column and row inside the fill, so the outline covers the fill's
    // rim and does not enlarge the box.
    int a = X(x0), b = Y(y0), e = X(x1) - 1, f = Y(y1) - 1;
    for (int x = a; x <= e; ++x) {
      Set(x, b, kBlack);
      Set(x, f, kBlack);
    }
    for (int y = b; y <= f; ++y) {
      Set(a, y, kBlack);
      Set(e, y, kBlack);
    }
  }
  // The width is raised to at least one pixel so that thin lines don't vanish in small pictures.
  // At 16 pixels a horizontal line of width 1 at y 3.5 fills only row 3, but at y 8 it fills rows
  // 7 and 8, as both centres lie exactly half a unit away.
  void Line(double x0, double y0, double x1, double y1, double width, uint32_t c) {
    double half = std::max(width, 1.0 / std::min(sx_, sy_)) / 2;
    Each([&](double u, double v) { return SegmentDistance(u, v, x0, y0, x1, y1) <= half; }, c);
  }
  void Disc(double cx, double cy, double r, uint32_t c) {
    Each([&](double u, double v) { return std::hypot(u - cx, v - cy) <= r; }, c);
  }
  // A ring; `keep(u, v)` limits it to an arc.
  template <class Keep>
  void Ring(double cx, double cy, double r, double width, uint32_t c, Keep keep) {
    // `r` is the middle of the band: radius 3 with width 1.3 covers distances 2.35 to 3.65.
    Each([&](double u, double v) { return std::abs(std::hypot(u - cx, v - cy) - r) <= width / 2 && keep(u, v); }, c);
  }
  void Ring(double cx, double cy, double r, double width, uint32_t c) {
    Ring(cx, cy, r, width, c, [](double, double) { return true; });
  }
  // A point is inside when it lies on the same side of all three edges. Both signs are accepted,
  // so the corners may be given in either direction, and points on an edge count as inside.
  void Triangle(double ax, double ay, double bx, double by, double cx, double cy, uint32_t c) {
    auto side = [](double px, double py, double qx, double qy, double u, double v) {
      return (qx - px) * (v - py) - (qy - py) * (u - px);
    };
    Each([&](double u, double v) {
           double d1 = side(ax, ay, bx, by, u, v), d2 = side(bx, by, cx, cy, u, v), d3 = side(cx, cy, ax, ay, u, v);
           return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
         },
         c);
  }
  // Makes the triangle transparent again, whatever was drawn there. The flag must be reset
  // afterwards, or later shapes would erase too.
  void Clear(double ax, double ay, double bx, double by, double cx, double cy) {
    clearing_ = true;
    Triangle(ax, ay, bx, by, cx, cy, 0);
    clearing_ = false;
  }
  // Flips only what has been drawn so far, so it belongs after the last shape.
  void MirrorX() {
    for (int y = 0; y < h_; ++y) std::reverse(px_.begin() + static_cast<long>(y) * w_, px_.begin() + static_cast<long>(y + 1) * w_);
  }
  const std::vector<uint32_t>& pixels() const { return px_; }

 private:
  // The result may equal `w_`, because callers use it as an exclusive end.
  int X(double u) const { return std::clamp(static_cast<int>(std::lround(u * sx_)), 0, w_); }
  int Y(double v) const { return std::clamp(static_cast<int>(std::lround(v * sy_)), 0, h_); }
  // Opaque black is stored as 0xFF000000, which keeps it apart from the transparent 0.
  void Set(int x, int y, uint32_t c) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    px_[static_cast<size_t>(y) * w_ + x] = clearing_ ? 0 : (0xFF000000u | c);
  }
  // Tests every pixel's centre, converted back to grid units: at 24 pixels column 0 is tested at
  // 0.5 / 1.5 = 0.33. A pixel is either painted or left alone, with no blending at edges.
  template <class Inside>
  void Each(Inside inside, uint32_t c) {
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x)
        if (inside((x + 0.5) / sx_, (y + 0.5) / sy_)) Set(x, y, c);
  }
  // `len` is the squared length. `t` is the nearest point's place along the segment, held to 0..1
  // so that distances beyond an end are measured from that end, which rounds line ends. A segment
  // of no length counts as a point.
  static double SegmentDistance(double u, double v, double x0, double y0, double x1, double y1) {
    double dx = x1 - x0, dy = y1 - y0, len = dx * dx + dy * dy;
    double t = len > 0 ? std::clamp(((u - x0) * dx + (v - y0) * dy) / len, 0.0, 1.0) : 0.0;
    return std::hypot(u - (x0 + t * dx), v - (y0 + t * dy));
  }
  int w_, h_;
  double sx_, sy_;
  std::vector<uint32_t> px_;
  bool clearing_ = false;
};

// Lines are two units apart: three from 8.5 lie at 8.5, 10.5 and 12.5.
void TextLines(Picture& p, double x0, double x1, double y0, int count) {
  for (int i = 0; i < count; ++i) p.Line(x0, y0 + 2 * i, x1, y0 + 2 * i, 1, kNavy);
}

void Page(Picture& p, double x0, double y0, double x1, double y1) { p.Box(x0, y0, x1, y1, kWhite); }

// Later shapes cover earlier ones, so the order of calls within a case matters. An unknown index
// leaves the picture transparent.
void Draw(Picture& p, int which) {
  switch (which) {
    case STD_CUT:
      p.Line(5.5, 9.5, 10.5, 1.5, 1.4, kBlack);
      p.Line(10.5, 9.5, 5.5, 1.5, 1.4, kBlack);
      p.Ring(4.5, 12, 2.2, 1.3, kBlue);
      p.Ring(11.5, 12, 2.2, 1.3, kBlue);
      break;
    case STD_COPY:
      Page(p, 1, 1, 10, 11);
      TextLines(p, 3, 8, 3.5, 2);
      Page(p, 6, 5, 15, 15);
      TextLines(p, 8, 13, 8.5, 3);
      break;
    case STD_PASTE:
      p.Box(1, 2, 12, 15, kBrown);
      p.Box(4, 1, 9, 4, kGrey);
      Page(p, 7, 6, 15, 15);
      TextLines(p, 9, 13, 8.5, 3);
      break;
    case STD_UNDO:
    case STD_REDOW:
      // An arrow over the top of a half circle, down at its left end.
      p.Ring(8.5, 9.5, 4.5, 1.8, kNavy, [](double, double v) { return v <= 9.5; });
      p.Triangle(1, 8.5, 7, 8.5, 4, 12.5, kNavy);
      if (which == STD_REDOW) p.MirrorX();
      break;
    case STD_DELETE:
      p.Line(3, 3, 13, 13, 2.4, kRed);
      p.Line(13, 3, 3, 13, 2.4, kRed);
      break;
    case STD_FILENEW:
      Page(p, 3, 1, 13, 15);
      // Cuts the corner off, outline included, before the fold is drawn. The triangle reaches half
      // a unit past the page's edge at 13.
      p.Clear(10, 1, 13.5, 1, 13.5, 4.5);
      p.Line(10, 1, 13, 4, 1, kBlack);
      p.Line(10, 1, 10, 4, 1, kBlack);
      p.Line(10, 4, 13, 4, 1, kBlack);
      break;
    case STD_FILEOPEN:
      p.Box(1, 3, 6, 6, kOchre);
      p.Box(1, 5, 13, 14, kOchre);
      // This triangle and the next share the edge from (4, 8) to (13, 14) and together form the
      // slanted front.
      p.Triangle(4, 8, 16, 8, 13, 14, kYellow);
      p.Triangle(4, 8, 13, 14, 1, 14, kYellow);
      p.Line(4, 8, 15.5, 8, 1, kBlack);
      p.Line(15.5, 8, 13, 13.5, 1, kBlack);
      p.Line(4, 8, 1.5, 13.5, 1, kBlack);
      break;
    case STD_FILESAVE:
      p.Box(1, 1, 15, 15, kNavy);
      p.Rect(4, 1.5, 12, 7, kWhite);
      p.Line(5, 3.5, 11, 3.5, 1, kGrey);
      p.Line(5, 5.5, 11, 5.5, 1, kGrey);
      p.Rect(5, 10, 11, 14.5, kLight);
      p.Rect(8.5, 11, 10, 13.5, kNavy);
      break;
    case STD_PRINTPRE:
      Page(p, 1, 1, 11, 15);
      TextLines(p, 3, 8, 3.5, 2);
      p.Disc(9.5, 9, 2.8, kGlass);
      p.Ring(9.5, 9, 3, 1.3, kBlack);
      p.Line(11.8, 11.3, 15, 14.5, 2, kBlack);
      break;
    case STD_PROPERTIES:
      p.Box(1, 2, 15, 14, kWhite);
      p.Rect(1, 2, 15, 5, kNavy);
      p.Rect(3, 7, 5, 9, kBlack);
      p.Line(6.5, 8.5, 13, 8.5, 1, kGrey);
      p.Rect(3, 10.5, 5, 12.5, kBlack);
      p.Line(6.5, 11.5, 13, 11.5, 1, kGrey);
      break;
    case STD_HELP:
      p.Disc(8, 8, 7.2, kBlue);
      // Leaves out the lower left quarter of the ring, which gives the hook of the question mark.
      p.Ring(8, 6, 2.6, 1.7, kWhite, [](double u, double v) { return !(u < 8 && v > 6); });
      p.Line(8, 8.4, 8, 10.2, 1.7, kWhite);
      p.Disc(8, 12.6, 1.1, kWhite);
      break;
    case STD_FIND:
      p.Disc(6.5, 6.5, 3.6, kGlass);
      p.Ring(6.5, 6.5, 4.3, 1.5, kBlack);
      p.Line(9.8, 9.8, 14.5, 14.5, 2.6, kBlack);
      break;
    case STD_REPLACE:
      Page(p, 1, 1, 7, 8);
      p.Rect(2.5, 3, 5.5, 6, kRed);
      Page(p, 9, 8, 15, 15);
      p.Rect(10.5, 10, 13.5, 13, kBlue);
      p.Line(4, 9, 4, 12, 1.2, kBlack);
      p.Line(4, 12, 7.5, 12, 1.2, kBlack);
      p.Triangle(7, 10, 7, 14, 9, 12, kBlack);
      break;
    case STD_PRINT:
      Page(p, 4, 1, 12, 7);
      p.Box(1, 6, 15, 12, kLight);
      p.Rect(12, 8, 14, 9, kGreen);
      Page(p, 3, 11, 13, 15);
      TextLines(p, 5, 11, 13.5, 1);
      break;
    default: break;
  }
}

}  // namespace

HBITMAP PlatToolbarDib(int w, int h, uint32_t** bits) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  // A negative height puts the top row first, so pixel (x, y) is at `y * w + x`.
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* p = nullptr;
  HBITMAP b = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
  *bits = b ? static_cast<uint32_t*>(p) : nullptr;
  return b;
}

bool PlatStandardImageSize(UINT_PTR which, SIZE* size) {
  switch (which) {
    case IDB_STD_SMALL_COLOR: *size = SIZE{16, 16}; return true;
    case IDB_STD_LARGE_COLOR: *size = SIZE{24, 24}; return true;
    default: return false;
  }
}

// `which` is only checked for being a known set. The pictures are drawn at the list's own image
// size, so a 32-pixel list gets 32-pixel pictures.
int PlatAddStandardImages(HIMAGELIST list, UINT_PTR which) {
  SIZE std;
  int cx = 0, cy = 0;
  if (!PlatStandardImageSize(which, &std) || !ImageList_GetIconSize(list, &cx, &cy) || cx <= 0 || cy <= 0) return -1;
  const int stripW = cx * kStandardCount;
  uint32_t* bits = nullptr;
  HBITMAP image = PlatToolbarDib(stripW, cy, &bits);
  if (!image) return -1;
  // The mask: 1 where an image is transparent, rows in whole words.
  const int maskStride = (stripW + 15) / 16 * 2;
  // CreateBitmap wants rows padded to 16 bits: a strip 240 pixels wide takes 30 bytes a row, one
  // of 255 takes 32.
  std::vector<BYTE> mask(static_cast<size_t>(maskStride) * cy, 0);
  for (int i = 0; i < kStandardCount; ++i) {
    Picture p(cx, cy);
    Draw(p, i);
    for (int y = 0; y < cy; ++y)
      for (int x = 0; x < cx; ++x) {
        uint32_t c = p.pixels()[static_cast<size_t>(y) * cx + x];
        int sx = i * cx + x;
        bits[static_cast<size_t>(y) * stripW + sx] = c;
        // The leftmost pixel is the highest bit: `sx` 10 sets 0x20 in byte 1.
        if (!(c >> 24)) mask[static_cast<size_t>(y) * maskStride + sx / 8] |= static_cast<BYTE>(0x80 >> (sx % 8));
      }
  }
  HBITMAP maskBitmap = CreateBitmap(stripW, cy, 1, 1, mask.data());
  // The list copies both bitmaps, so they are deleted here whether or not the add succeeded.
  int first = ImageList_Add(list, image, maskBitmap);
  DeleteObject(image);
  if (maskBitmap) DeleteObject(maskBitmap);
  return first;
}
