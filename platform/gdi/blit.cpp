// BitBlt, StretchBlt, TransparentBlt, AlphaBlend and GradientFill.
#include "platform/gdi/blit.h"

#include <algorithm>
#include <vector>

#include "platform/gdi/alpha_rows.h"
#include "platform/gdi/rop_rows.h"
#include "platform/lasterror.h"

// Gathers the depths and colours needed to convert source pixels, once per call rather than per
// pixel. `src` may be null, in which case its background counts as white.
GdiConvert GdiConverter(GdiDc& dst, GdiDc* src, int srcBpp) {
  GdiConvert c;
  c.srcBpp = srcBpp;
  c.dstBpp = dst.target().bpp;
  c.text = GdiPixel(dst.s.textColour);
  c.back = GdiPixel(dst.s.bkColour);
  c.srcBack = GdiPixel(src ? src->s.bkColour : 0xFFFFFF);
  return c;
}

namespace {

// A copy of the source pixels when source and destination share memory, so
// overlapping moves read what was there before.
struct SourceView {
  // What the drawing code reads from: the source itself, or `copy` once the constructor has filled
  // it. Copying a view would leave this raster pointing into the other view's vector, so use it
  // where it was built.
  GdiRaster r;
  std::vector<uint8_t> copy;
  SourceView(const GdiRaster& src, const GdiRaster& dst) : r(src) {
    if (src.bits && src.bits == dst.bits) {
      // The stride is negative for bottom-up sections; the copy is laid out top-down with a
      // positive one, and row() supplies the lines in the right order.
      ptrdiff_t a = std::abs(src.stride);
      copy.resize(static_cast<size_t>(a) * src.height);
      for (int y = 0; y < src.height; ++y) std::memcpy(copy.data() + a * y, src.row(y), static_cast<size_t>(a));
      r.bits = copy.data();
      r.stride = a;
    }
  }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < r.width && y < r.height; }
};

// Shared body of BitBlt and StretchBlt; `name` only labels the log entry. Takes one of three
// paths: a pattern fill when the operation needs no source, a row loop for equal sizes at 32 bits,
// and a mapped pixel loop for everything else.
BOOL Blt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop, const char* name) {
  GdiDc* d = GdiDcOf(dst);
  if (!d) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  d->log(name, {x, y, w, h, sx, sy, sw, sh, static_cast<LONG>(rop)});
  // Drops flag bits above the operation code, so 0x40CC0020 (SRCCOPY with CAPTUREBLT) compares
  // equal to SRCCOPY below.
  rop &= 0x00FFFFFF;
  // Handled before the source DC is looked up, so such calls work with a null source.
  if (!GdiRopUsesSource(rop)) {
    // Negative sizes extend left or up: x = 10 with w = -4 fills columns 6 to 9.
    int l = x, t = y, r = x + w, b = y + h;
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    GdiPatFill(*d, l + d->dx(), t + d->dy(), r + d->dx(), b + d->dy(), GdiCurrentBrushInk(*d), rop);
    return TRUE;
  }
  GdiDc* s = GdiDcOf(src);
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  GdiRaster dr = d->target();
  SourceView sv(s->target(), dr);
  // A DC without pixels to read or write counts as success with nothing drawn.
  if (!dr.bits || !sv.r.bits) return TRUE;
  GdiConvert conv = GdiConverter(*d, s, sv.r.bpp);
  // From here on coordinates are raster positions, with each DC's offset added.
  int dl = x + d->dx(), dt = y + d->dy(), sl = sx + s->dx(), st = sy + s->dy();
  GdiInk pat = GdiRopUsesPattern(rop) ? GdiCurrentBrushInk(*d) : GdiInk{};
  if (w == sw && h == sh && w > 0 && h > 0 && dr.bpp == 32 && sv.r.bpp == 32) {
    // Same size, both 32-bit: row by row, cut to the source's bounds.
    d->clipArea().forEachRectIn(dl, dt, dl + w, dt + h, [&](int x0, int y0, int x1, int y1) {
      // dl - sl is the destination column where source column 0 falls. With dl = 50, sl = 10 and a
      // source 30 wide, only columns 40 to 69 have a source pixel; the rest stay untouched.
      int ax0 = std::max(x0, dl - sl), ax1 = std::min(x1, dl - sl + sv.r.width);
      int ay0 = std::max(y0, dt - st), ay1 = std::min(y1, dt - st + sv.r.height);
      if (ax0 >= ax1) return;
      for (int yy = ay0; yy < ay1; ++yy) {
        uint32_t* drow = dr.row32(yy);
        // Shifted so that the same destination x indexes both rows. The pointer itself may lie
        // outside the row; only srow[ax0] up to srow[ax1 - 1] are read.
        const uint32_t* srow = sv.r.row32(yy - dt + st) + (sl - dl);
        if (rop == SRCCOPY) {
          std::memmove(drow + ax0, srow + ax0, static_cast<size_t>(ax1 - ax0) * 4);
          continue;
        }
        // The common operations with a solid or no pattern run a direct
        // loop; the rest go through the evaluator pixel by pixel.
        if ((pat.none || pat.solid) &&
            GdiRopRow(rop, drow + ax0, srow + ax0, pat.none ? 0 : pat.colour, ax1 - ax0, 0xFFFFFFFFu))
          continue;
        for (int x = ax0; x < ax1; ++x) {
          bool skipped = false;
          uint32_t p = pat.none ? 0 : pat.solid ? pat.colour : pat.at(x, yy, &skipped);
          drow[x] = GdiRop3(rop, p, srow[x], drow[x]);
        }
      }
    });
    return TRUE;
  }
  // Scaled or mirrored copies and those involving another depth: for each destination pixel the
  // callback gets the source pixel that belongs to it.
  GdiMapRect(*d, dl, dt, w, h, sl, st, sw, sh, [&](int px, int py, int qx, int qy) {
    if (!sv.inside(qx, qy)) return;
    // Brought to the destination's form first, so that the operation combines like with like.
    uint32_t sp = conv(sv.r.get(qx, qy));
    bool skipped = false;
    uint32_t p = pat.none ? 0 : pat.solid ? pat.colour : pat.at(px, py, &skipped);
    uint32_t v = GdiRop3(rop, p, sp, dr.get(px, py));
    // Operations that invert can set bits above the low 24; these are cut off for depths other
    // than 32.
    dr.put(px, py, rop == SRCCOPY ? v : (dr.bpp == 32 ? v : v & 0xFFFFFF));
  });
  return TRUE;
}

}  // namespace

extern "C" {

// Passes its size for the source as well, so nothing is scaled.
BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop) {
  return Blt(dst, x, y, w, h, src, sx, sy, w, h, rop, "BitBlt");
}

BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop) {
  return Blt(dst, x, y, w, h, src, sx, sy, sw, sh, rop, "StretchBlt");
}

BOOL TransparentBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, UINT transparent) {
  GdiDc* d = GdiDcOf(dst);
  GdiDc* s = GdiDcOf(src);
  // Unlike Blt, mirrored rectangles are refused here.
  if (!d || !s || w < 0 || h < 0 || sw < 0 || sh < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  d->log("TransparentBlt", {x, y, w, h, sx, sy, sw, sh, static_cast<LONG>(transparent)});
  GdiRaster dr = d->target();
  SourceView sv(s->target(), dr);
  if (!dr.bits || !sv.r.bits) return TRUE;
  GdiConvert conv = GdiConverter(*d, s, sv.r.bpp);
  // The key is brought to the source's own pixel form, a single bit for a monochrome source,
  // because it is compared before conversion.
  uint32_t key = sv.r.bpp == 1 ? GdiMonoOf(GdiPixel(transparent)) : GdiPixel(transparent);
  GdiMapRect(*d, x + d->dx(), y + d->dy(), w, h, sx + s->dx(), sy + s->dy(), sw, sh, [&](int px, int py, int qx, int qy) {
    if (!sv.inside(qx, qy)) return;
    uint32_t sp = sv.r.get(qx, qy);
    // The top byte is left out of the comparison, so a pixel matches whatever its alpha.
    if ((sp & 0xFFFFFF) == key) return;
    dr.put(px, py, conv(sp) & 0xFFFFFF);
  });
  return TRUE;
}

BOOL AlphaBlend(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, BLENDFUNCTION blend) {
  GdiDc* d = GdiDcOf(dst);
  GdiDc* s = GdiDcOf(src);
  if (!d || !s || w < 0 || h < 0 || sw < 0 || sh < 0 || blend.BlendOp != AC_SRC_OVER) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  d->log("AlphaBlend", {x, y, w, h, sx, sy, sw, sh, blend.SourceConstantAlpha, blend.AlphaFormat});
  GdiRaster dr = d->target();
  SourceView sv(s->target(), dr);
  if (!dr.bits || !sv.r.bits) return TRUE;
  // The source rectangle must lie inside the source.
  if (sx + s->dx() < 0 || sy + s->dy() < 0 || sx + s->dx() + sw > sv.r.width || sy + s->dy() + sh > sv.r.height) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Per-pixel alpha needs both the flag and a 32-bit source; other sources blend by the constant
  // alpha alone.
  bool perPixel = (blend.AlphaFormat & AC_SRC_ALPHA) && sv.r.bpp == 32;
  GdiConvert conv = GdiConverter(*d, s, sv.r.bpp);
  uint32_t sca = blend.SourceConstantAlpha;
  if (w == sw && h == sh && dr.bpp == 32 && sv.r.bpp == 32) {
    int dl = x + d->dx(), dt = y + d->dy(), sl = sx + s->dx(), st = sy + s->dy();
    // No cut to the source's bounds is needed, since the check above has rejected rectangles that
    // leave it.
    d->clipArea().forEachRectIn(dl, dt, dl + w, dt + h, [&](int x0, int y0, int x1, int y1) {
      for (int yy = y0; yy < y1; ++yy) {
        uint32_t* drow = dr.row32(yy);
        const uint32_t* srow = sv.r.row32(yy - dt + st) + (sl - dl);
        GdiBlendRow(drow + x0, srow + x0, x1 - x0, sca, perPixel);
      }
    });
    return TRUE;
  }
  GdiMapRect(*d, x + d->dx(), y + d->dy(), w, h, sx + s->dx(), sy + s->dy(), sw, sh, [&](int px, int py, int qx, int qy) {
    uint32_t sp = sv.r.get(qx, qy);
    // A 32-bit pixel skips the conversion and reaches the blend with its alpha byte as stored.
    if (sv.r.bpp != 32) sp = conv(sp);
    uint32_t dp = dr.get(px, py);
    uint32_t v = GdiBlendPixel(sp, dp, sca, perPixel);
    dr.put(px, py, dr.bpp == 1 ? GdiMonoOf(v) : v);
  });
  return TRUE;
}

// Interpolates vertex colours over rectangles or triangles, within the clip area. An index outside
// the vertex array ends the call with FALSE, but shapes filled before it stay drawn.
BOOL GradientFill(HDC dc, TRIVERTEX* v, ULONG nv, PVOID mesh, ULONG nMesh, ULONG mode) {
  GdiDc* d = GdiDcOf(dc);
  if (!d || !v || !mesh) return FALSE;
  d->log("GradientFill", {static_cast<LONG>(nv), static_cast<LONG>(nMesh), static_cast<LONG>(mode)});
  GdiRaster r = d->target();
  if (!r.bits) return TRUE;
  // Vertex channels have 16 bits and the pixel keeps the upper eight: 0xFF00 becomes 0xFF, 0x8000
  // becomes 0x80.
  auto colour = [&](double red, double green, double blue) {
    uint32_t p = (static_cast<uint32_t>(red) >> 8 << 16) | (static_cast<uint32_t>(green) >> 8 << 8) |
                 (static_cast<uint32_t>(blue) >> 8);
    return r.bpp == 1 ? GdiMonoOf(p) : p;
  };
  if (mode == GRADIENT_FILL_RECT_H || mode == GRADIENT_FILL_RECT_V) {
    auto* rects = static_cast<GRADIENT_RECT*>(mesh);
    for (ULONG i = 0; i < nMesh; ++i) {
      if (rects[i].UpperLeft >= nv || rects[i].LowerRight >= nv) return FALSE;
      TRIVERTEX a = v[rects[i].UpperLeft], b = v[rects[i].LowerRight];
      if (a.x > b.x) std::swap(a.x, b.x);
      if (a.y > b.y) std::swap(a.y, b.y);
      bool horz = mode == GRADIENT_FILL_RECT_H;
      int span = horz ? b.x - a.x : b.y - a.y;
      d->clipArea().forEachRectIn(a.x + d->dx(), a.y + d->dy(), b.x + d->dx(), b.y + d->dy(),
                                  [&](int x0, int y0, int x1, int y1) {
                                    for (int y = y0; y < y1; ++y)
                                      for (int x = x0; x < x1; ++x) {
                                        // The vertices are in the DC's coordinates and x, y in the
                                        // raster's, so the offset comes off again. Measuring from
                                        // the rectangle's edge, not the clip's, keeps the colours
                                        // in place when only part is drawn.
                                        int pos = horz ? x - d->dx() - a.x : y - d->dy() - a.y;
                                        // With a span of 4, t runs 0, 0.25, 0.5, 0.75, so the
                                        // second colour is approached but not reached. An empty
                                        // span gives 0 instead of a division by zero.
                                        double t = span > 0 ? double(pos) / span : 0;
                                        r.put(x, y, colour(a.Red + (b.Red - a.Red) * t, a.Green + (b.Green - a.Green) * t,
                                                           a.Blue + (b.Blue - a.Blue) * t));
                                      }
                                  });
    }
    return TRUE;
  }
  if (mode != GRADIENT_FILL_TRIANGLE) return FALSE;
  auto* tris = static_cast<GRADIENT_TRIANGLE*>(mesh);
  for (ULONG i = 0; i < nMesh; ++i) {
    if (tris[i].Vertex1 >= nv || tris[i].Vertex2 >= nv || tris[i].Vertex3 >= nv) return FALSE;
    const TRIVERTEX& a = v[tris[i].Vertex1];
    const TRIVERTEX& b = v[tris[i].Vertex2];
    const TRIVERTEX& c = v[tris[i].Vertex3];
    POINT pts[3] = {{a.x + d->dx(), a.y + d->dy()}, {b.x + d->dx(), b.y + d->dy()}, {c.x + d->dx(), c.y + d->dy()}};
    int three = 3;
    double den = double(b.y - c.y) * (a.x - c.x) + double(c.x - b.x) * (a.y - c.y);
    // Zero means the three corners lie on one line; there is no area to fill, and the weights
    // below divide by this value.
    if (den == 0) continue;
    GdiRegionData tri = GdiRegionData::FromSpans(GdiPolygonSpans(pts, &three, 1, ALTERNATE));
    GdiRegionData area = GdiRegionData::Combine(tri, d->clipArea(), RGN_AND);
    // The bounds are wide enough to let the whole clipped triangle through.
    area.forEachRectIn(INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2, [&](int x0, int y0, int x1, int y1) {
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          // Sampled at the pixel's centre, in the vertices' coordinates.
          double px = x - d->dx() + 0.5, py = y - d->dy() + 0.5;
          // Each weight is the share of one corner. For corners (0,0), (4,0), (0,4), den is 16;
          // pixel (1,1) has its centre at 1.5, 1.5 and gets wa = 4 / 16 = 0.25, wb = 6 / 16 =
          // 0.375 and wc = 0.375.
          double wa = (double(b.y - c.y) * (px - c.x) + double(c.x - b.x) * (py - c.y)) / den;
          double wb = (double(c.y - a.y) * (px - c.x) + double(a.x - c.x) * (py - c.y)) / den;
          // A centre just outside an edge would give a negative weight, and a negative channel
          // cannot be converted to unsigned. `wa` must be limited first because it sets the upper
          // bound for `wb`; together they keep `wc` from falling below 0.
          wa = std::clamp(wa, 0.0, 1.0), wb = std::clamp(wb, 0.0, 1.0 - wa);
          double wc = 1 - wa - wb;
          r.put(x, y, colour(a.Red * wa + b.Red * wb + c.Red * wc, a.Green * wa + b.Green * wb + c.Green * wc,
                             a.Blue * wa + b.Blue * wb + c.Blue * wc));
        }
    });
  }
  return TRUE;
}

}  // extern "C"
