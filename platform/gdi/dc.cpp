// Device contexts: creation, selection, saved states and simple state.
#include "platform/gdi/dc.h"

#include <type_traits>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/brush.h"
#include "platform/gdi/colour.h"
#include "platform/gdi/font.h"
#include "platform/gdi/pen.h"
#include "platform/lasterror.h"

namespace {

// Each state, live or saved, owns one reference to each of its four objects. Every copy of a state
// therefore needs this call, and a moved state must not get it.
void RetainState(const GdiDcState& s) {
  GdiRetain(s.pen);
  GdiRetain(s.brush);
  GdiRetain(s.font);
  GdiRetain(s.bitmap);
}

// Gives up the references of one state. It must run once per retained state, after the last use of
// its handles.
void ReleaseState(const GdiDcState& s) {
  GdiRelease(s.pen);
  GdiRelease(s.brush);
  GdiRelease(s.font);
  GdiRelease(s.bitmap);
}

// Every DC starts with the stock pen, brush and font, and a memory DC with a
// 1 x 1 monochrome bitmap.
HBITMAP DefaultBitmap() {
  // A function-local static is built once, on first use, even with several threads. The stock flag
  // is set before the handle is handed out, so MarkSelected skips this bitmap from the start.
  static HBITMAP b = [] {
    HBITMAP h = GdiNewBitmap(1, 1, 1);
    GdiFind(h)->stock = true;
    return h;
  }();
  return b;
}

// Takes no references yet. The caller first completes the state, for instance with a bitmap, and
// then calls RetainState so that all of it is counted.
GdiDc* NewDc() {
  auto* d = new GdiDc;
  d->s.pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
  d->s.brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  d->s.font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  return d;
}

// Sets (or moves by) one of the DC's points, handing back the old one.
BOOL MovePoint(HDC dc, POINT GdiDcState::*field, int x, int y, LPPOINT old, bool offset) {
  GdiDc* d = GdiDcOf(dc);
  if (!d) return FALSE;
  POINT& p = d->s.*field;
  // The old point is copied out before it is overwritten. Offsetting (10, 5) by (3, -2) hands back
  // (10, 5) and stores (13, 3).
  if (old) *old = p;
  p = offset ? POINT{p.x + x, p.y + y} : POINT{x, y};
  return TRUE;
}

BOOL ReadPoint(HDC dc, POINT GdiDcState::*field, LPPOINT out) {
  GdiDc* d = GdiDcOf(dc);
  if (!d || !out) return FALSE;
  *out = d->s.*field;
  return TRUE;
}

// Logical to device (sign 1) or back (sign -1).
BOOL Translate(HDC dc, LPPOINT pts, int count, int sign) {
  GdiDc* d = GdiDcOf(dc);
  // A null array is accepted only with a count of 0. There is no scaling, only a shift: with
  // viewport origin x 10 and window origin x 4, logical 5 becomes device 11, and sign -1 turns it
  // back into 5.
  if (!d || (!pts && count)) return FALSE;
  for (int i = 0; i < count; ++i) {
    pts[i].x += sign * d->dx();
    pts[i].y += sign * d->dy();
  }
  return TRUE;
}

// Sets one field of the DC's state, handing back the old value; `fail` when
// dc is not a DC.
template <class T>
T Swap(HDC dc, T GdiDcState::*field, std::type_identity_t<T> value, std::type_identity_t<T> fail = T{}) {
  // T is deduced from the field alone. type_identity_t keeps value and fail out of the deduction,
  // so they simply convert to the field's type.
  GdiDc* d = GdiDcOf(dc);
  if (!d) return fail;
  T old = d->s.*field;
  d->s.*field = value;
  return old;
}

// Colours keep only their red, green and blue bytes.
COLORREF SwapColour(HDC dc, COLORREF GdiDcState::*field, COLORREF colour) {
  // Masking also keeps a stored colour from ever equalling CLR_INVALID, so that result can only
  // mean a bad DC.
  return Swap(dc, field, colour & 0xFFFFFF, CLR_INVALID);
}

template <class T>
T Get(HDC dc, T GdiDcState::*field, std::type_identity_t<T> fail) {
  GdiDc* d = GdiDcOf(dc);
  return d ? d->s.*field : fail;
}

// Notes which DC a bitmap is selected into. The stock bitmap is shared by
// every memory DC of every thread and is never marked, so it is never
// written either.
void MarkSelected(HGDIOBJ bitmap, HDC dc) {
  GdiBitmap* b = GdiBitmapOf(static_cast<HBITMAP>(bitmap));
  if (b && !b->stock) b->selectedIn = dc;
}

}  // namespace

GdiDc::~GdiDc() {
  // Saved states hold references of their own, so each has to be released as well as the live one.
  for (const GdiDcState& st : saved) ReleaseState(st);
  // The mark is cleared while the DC still holds its reference, because the bitmap is looked up by
  // handle.
  MarkSelected(s.bitmap, nullptr);
  ReleaseState(s);
}

GdiRaster GdiDc::target() const {
  if (surface) {
    // Resolved once and then kept for the life of the DC, so a later change of the surface's
    // buffer, origin or size is not picked up.
    if (!surfaceResolved) {
      // The DC sees the part of the buffer from the origin.
      GdiRaster all = surface->pixels();
      POINT o = surface->origin();
      SIZE sz = surface->size();
      surfaceRaster = all;
      // Shifts the start to the origin while keeping the buffer's stride, at four bytes per pixel.
      // Origin (3, 2) with a stride of 400 moves bits by 2 * 400 + 3 * 4 = 812.
      surfaceRaster.bits = all.bits + static_cast<ptrdiff_t>(o.y) * all.stride + static_cast<ptrdiff_t>(o.x) * 4;
      surfaceRaster.width = sz.cx;
      surfaceRaster.height = sz.cy;
      surfaceResolved = true;
    }
    return surfaceRaster;
  }
  // A failed lookup leaves resolvedBitmap null, so the next call asks the table again. With no
  // bitmap the result is an empty raster.
  if (!s.bitmap || s.bitmap != resolvedBitmap) {
    resolvedBitmapObject = GdiBitmapOf(s.bitmap);
    resolvedBitmap = resolvedBitmapObject ? s.bitmap : nullptr;
  }
  return resolvedBitmapObject ? resolvedBitmapObject->raster : GdiRaster{};
}

const GdiRegionData& GdiDc::clipArea() {
  // Rebuilt only after clipChanged. It starts from the target's bounds and is only ever
  // intersected, so it cannot reach outside them. Code that changes s.clip, update or the selected
  // bitmap must invalidate it.
  if (!clipValid_) {
    GdiRaster r = target();
    clipArea_ = GdiRegionData::FromRect(0, 0, r.width, r.height);
    if (hasUpdate) clipArea_ = GdiRegionData::Combine(clipArea_, update, RGN_AND);
    if (s.hasClip) clipArea_ = GdiRegionData::Combine(clipArea_, s.clip, RGN_AND);
    clipValid_ = true;
  }
  return clipArea_;
}

void GdiDc::log(const char* call, std::initializer_list<LONG> args, const WCHAR* text, int len) {
  // Without a recorder the call ends here and no entry is built.
  if (!record) return;
  GdiRecordEntry e;
  e.call = call;
  e.args.assign(args.begin(), args.end());
  if (text && len > 0) e.text.assign(text, static_cast<size_t>(len));
  record->push_back(std::move(e));
}

GdiDc* GdiDcOf(HDC h) { return GdiGet<GdiDc>(h, GdiKind::Dc); }

HDC GdiNewMemoryDc() {
  GdiDc* d = NewDc();
  d->s.bitmap = DefaultBitmap();
  RetainState(d->s);
  return static_cast<HDC>(GdiAdd(d));
}

extern "C" {

HDC Plat_CreateSurfaceDC(GdiSurface* surface, HRGN updateRegion) {
  if (!surface) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  GdiDc* d = NewDc();
  // The DC keeps a plain pointer and does not delete the surface, so the surface must outlive the
  // DC.
  d->surface = surface;
  SIZE all = surface->bufferSize();
  POINT o = surface->origin();
  SIZE sz = surface->size();
  // Drawing is cut to the buffer.
  int x0 = o.x < 0 ? 0 : o.x, y0 = o.y < 0 ? 0 : o.y;
  int x1 = o.x + sz.cx < all.cx ? o.x + sz.cx : all.cx;
  int y1 = o.y + sz.cy < all.cy ? o.y + sz.cy : all.cy;
  d->hasUpdate = true;
  // Subtracting the origin turns buffer coordinates into device ones. With origin x -5, width 100
  // and a buffer 80 wide, x0 is 0 and x1 is 80, giving device columns 5 to 85.
  d->update = GdiRegionData::FromRect(x0 - o.x, y0 - o.y, x1 - o.x, y1 - o.y);
  // The update region is in device coordinates and is combined by value, so the handle is not
  // kept. Without one, the whole visible part may be drawn.
  if (GdiRegionData* u = GdiRegionOf(updateRegion)) d->update = GdiRegionData::Combine(d->update, *u, RGN_AND);
  RetainState(d->s);
  return static_cast<HDC>(GdiAdd(d));
}

HDC CreateCompatibleDC(HDC dc) {
  // dc is only checked. The new DC takes none of its state, and null is accepted.
  if (dc && !GdiDcOf(dc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return GdiNewMemoryDc();
}

BOOL DeleteDC(HDC dc) {
  if (!GdiDcOf(dc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  GdiDestroy(dc);
  return TRUE;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  GdiDc* d = GdiDcOf(dc);
  GdiObject* o = GdiFind(object);
  if (!d || !o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Points at the state field for the object's kind, so the reference handling at the end serves
  // pens, brushes, fonts and bitmaps alike.
  HGDIOBJ* slot = nullptr;
  switch (o->kind) {
    case GdiKind::Pen: slot = reinterpret_cast<HGDIOBJ*>(&d->s.pen); break;
    case GdiKind::Brush: slot = reinterpret_cast<HGDIOBJ*>(&d->s.brush); break;
    case GdiKind::Font: slot = reinterpret_cast<HGDIOBJ*>(&d->s.font); break;
    case GdiKind::Region: {
      // Selecting a region sets the clip region to a copy of it.
      auto* r = static_cast<GdiRegion*>(o);
      d->s.hasClip = true;
      d->s.clip = r->data;
      d->clipChanged();
      d->log("SelectClipRgn", {});
      return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(r->data.complexity()));
    }
    case GdiKind::Bitmap: {
      // A surface DC draws into its surface, so a bitmap cannot replace its target.
      if (d->surface) return nullptr;
      auto* b = static_cast<GdiBitmap*>(o);
      if (b->selectedIn && b->selectedIn != dc && !o->stock) return nullptr;  // one DC at a time
      // The old mark is cleared before the new one is set. In the other order, selecting the same
      // bitmap again would leave it unmarked.
      MarkSelected(d->s.bitmap, nullptr);
      MarkSelected(object, dc);
      slot = reinterpret_cast<HGDIOBJ*>(&d->s.bitmap);
      // The clip area begins with the target's bounds, and the new bitmap may have another size.
      d->clipChanged();
      break;
    }
    default: SetLastError(ERROR_INVALID_HANDLE); return nullptr;
  }
  HGDIOBJ old = *slot;
  // Selecting the current object again changes no reference counts.
  if (old == object) return old;
  // The new object is retained before the old one is released, so the DC's slot always names an
  // object it holds a reference to.
  GdiRetain(object);
  *slot = object;
  GdiRelease(old);
  return old;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
  GdiDc* d = GdiDcOf(dc);
  if (!d) return nullptr;
  switch (type) {
    case OBJ_PEN: return d->s.pen;
    case OBJ_BRUSH: return d->s.brush;
    case OBJ_FONT: return d->s.font;
    case OBJ_BITMAP: return d->s.bitmap;
    default: return nullptr;
  }
}

int SaveDC(HDC dc) {
  GdiDc* d = GdiDcOf(dc);
  if (!d) return 0;
  // The saved copy gets its own references, so its objects stay alive when others are selected
  // into the DC afterwards.
  RetainState(d->s);
  d->saved.push_back(d->s);
  // The new depth doubles as the 1-based number RestoreDC accepts: the first save returns 1.
  return static_cast<int>(d->saved.size());
}

BOOL RestoreDC(HDC dc, int which) {
  GdiDc* d = GdiDcOf(dc);
  if (!d) return FALSE;
  int n = static_cast<int>(d->saved.size());
  // Negative values count back from the newest. With three saved states, -1 gives index 2, 1 gives
  // index 0, and -4 gives -1, which is refused below.
  int index = which < 0 ? n + which : which - 1;  // 0-based entry to restore
  if (which == 0 || index < 0 || index >= n) return FALSE;
  // Entries above the restored one are discarded.
  while (static_cast<int>(d->saved.size()) > index + 1) {
    // Discarded states never become live again, so their references are dropped here.
    ReleaseState(d->saved.back());
    d->saved.pop_back();
  }
  GdiDcState st = std::move(d->saved.back());
  d->saved.pop_back();
  // Unmarking comes before the restored bitmap is marked, so a bitmap found in both states ends up
  // marked.
  MarkSelected(d->s.bitmap, nullptr);
  GdiDcState old = std::move(d->s);
  d->s = std::move(st);  // its references move with it
  MarkSelected(d->s.bitmap, dc);
  ReleaseState(old);
  // Both the clip region and the bitmap may have changed with the state.
  d->clipChanged();
  return TRUE;
}

// The origin setters do not call clipChanged, because the clip area is held in device coordinates
// and does not depend on them.
BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT old) { return MovePoint(dc, &GdiDcState::viewportOrg, x, y, old, false); }
BOOL GetViewportOrgEx(HDC dc, LPPOINT org) { return ReadPoint(dc, &GdiDcState::viewportOrg, org); }
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, LPPOINT old) {
  return MovePoint(dc, &GdiDcState::viewportOrg, dx, dy, old, true);
}
BOOL SetWindowOrgEx(HDC dc, int x, int y, LPPOINT old) { return MovePoint(dc, &GdiDcState::windowOrg, x, y, old, false); }
BOOL GetWindowOrgEx(HDC dc, LPPOINT org) { return ReadPoint(dc, &GdiDcState::windowOrg, org); }
BOOL OffsetWindowOrgEx(HDC dc, int dx, int dy, LPPOINT old) {
  return MovePoint(dc, &GdiDcState::windowOrg, dx, dy, old, true);
}
BOOL SetBrushOrgEx(HDC dc, int x, int y, LPPOINT old) { return MovePoint(dc, &GdiDcState::brushOrg, x, y, old, false); }
BOOL GetBrushOrgEx(HDC dc, LPPOINT org) { return ReadPoint(dc, &GdiDcState::brushOrg, org); }

BOOL LPtoDP(HDC dc, LPPOINT pts, int count) { return Translate(dc, pts, count, 1); }
BOOL DPtoLP(HDC dc, LPPOINT pts, int count) { return Translate(dc, pts, count, -1); }

int SetBkMode(HDC dc, int mode) {
  // 0 can report failure because neither valid mode is 0.
  if (mode != TRANSPARENT && mode != OPAQUE) return 0;
  return Swap(dc, &GdiDcState::bkMode, mode);
}
int GetBkMode(HDC dc) { return Get(dc, &GdiDcState::bkMode, 0); }

COLORREF SetBkColor(HDC dc, COLORREF colour) { return SwapColour(dc, &GdiDcState::bkColour, colour); }
COLORREF GetBkColor(HDC dc) { return Get(dc, &GdiDcState::bkColour, CLR_INVALID); }

COLORREF SetTextColor(HDC dc, COLORREF colour) { return SwapColour(dc, &GdiDcState::textColour, colour); }
COLORREF GetTextColor(HDC dc) { return Get(dc, &GdiDcState::textColour, CLR_INVALID); }

COLORREF SetDCBrushColor(HDC dc, COLORREF colour) { return SwapColour(dc, &GdiDcState::dcBrushColour, colour); }
COLORREF SetDCPenColor(HDC dc, COLORREF colour) { return SwapColour(dc, &GdiDcState::dcPenColour, colour); }

int SetROP2(HDC dc, int rop2) {
  // The codes run from 1 to 16, and GdiRop2 uses code - 1 as a 4-bit truth table.
  if (rop2 < R2_BLACK || rop2 > R2_WHITE) return 0;
  return Swap(dc, &GdiDcState::rop2, rop2);
}
int GetROP2(HDC dc) { return Get(dc, &GdiDcState::rop2, 0); }

int SetPolyFillMode(HDC dc, int mode) {
  if (mode != ALTERNATE && mode != WINDING) return 0;
  return Swap(dc, &GdiDcState::polyFillMode, mode);
}
int GetPolyFillMode(HDC dc) { return Get(dc, &GdiDcState::polyFillMode, 0); }

int SetStretchBltMode(HDC dc, int mode) {
  if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
  return Swap(dc, &GdiDcState::stretchMode, mode);
}
int GetStretchBltMode(HDC dc) { return Get(dc, &GdiDcState::stretchMode, 0); }

// Left and top alignment is 0, a valid old value, so failure needs GDI_ERROR instead.
UINT SetTextAlign(HDC dc, UINT align) { return Swap(dc, &GdiDcState::textAlign, align, GDI_ERROR); }
UINT GetTextAlign(HDC dc) { return Get(dc, &GdiDcState::textAlign, GDI_ERROR); }

int SetTextCharacterExtra(HDC dc, int extra) {
  // 0 and small negative spacings are valid old values, so failure is the lowest int.
  return Swap(dc, &GdiDcState::charExtra, extra, static_cast<int>(0x80000000u));
}
int GetTextCharacterExtra(HDC dc) { return Get(dc, &GdiDcState::charExtra, static_cast<int>(0x80000000u)); }

BOOL GetCurrentPositionEx(HDC dc, LPPOINT pt) { return ReadPoint(dc, &GdiDcState::current, pt); }

static bool s_paletteDisplayForTest = false;

void Plat_GdiSetPaletteDisplayForTest(BOOL on) { s_paletteDisplayForTest = on != FALSE; }

int GetDeviceCaps(HDC dc, int index) {
  GdiDc* d = GdiDcOf(dc);
  if (!d) return 0;
  switch (index) {
    // A window's context answers its surface's size (the whole screen for
    // the desktop's); a memory context a plain screen's.
    case HORZRES: return d->surface ? d->surface->size().cx : 1920;
    case VERTRES: return d->surface ? d->surface->size().cy : 1080;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    // -1 is the usual Win32 answer for displays with more than 8 bits per pixel.
    case NUMCOLORS: return s_paletteDisplayForTest ? 256 : -1;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case SIZEPALETTE: return 0;
    case RASTERCAPS: return RC_BITBLT | RC_STRETCHBLT | RC_DI_BITMAP;
    default: return 0;
  }
}

// Drawing is immediate; there is no batch to flush.
BOOL GdiFlush() { return TRUE; }

COLORREF GetNearestColor(HDC dc, COLORREF colour) {
  GdiDc* d = GdiDcOf(dc);
  if (!d) return CLR_INVALID;
  // GdiMonoOf expects red in the high byte, hence the conversion first. Pure green weighs 255 * 59
  // = 15045, above the limit of 12800, and becomes white; pure red weighs 7650 and becomes black.
  if (d->target().bpp == 1) return GdiMonoOf(GdiPixel(colour)) ? RGB(255, 255, 255) : RGB(0, 0, 0);
  return colour & 0xFFFFFF;
}

}  // extern "C"
