// Clip regions: kept in device coordinates; rectangles given in logical
// coordinates are moved by the DC's origins.
#include "platform/gdi/clip.h"

#include "platform/gdi/dc.h"

namespace {

// Gives the complexity of the whole visible area (target, update region and clip region together),
// not of s.clip alone. Callers that changed the clip must call clipChanged first, or this answers
// from the old area.
int Result(GdiDc* d) { return d->clipArea().complexity(); }

// The current clip region, or the whole target when there is none.
GdiRegionData CurrentClip(GdiDc* d) {
  if (d->s.hasClip) return d->s.clip;
  GdiRaster r = d->target();
  return GdiRegionData::FromRect(0, 0, r.width, r.height);
}

}  // namespace

extern "C" {

int SelectClipRgn(HDC dc, HRGN rgn) { return ExtSelectClipRgn(dc, rgn, RGN_COPY); }

int ExtSelectClipRgn(HDC dc, HRGN rgn, int mode) {
  GdiDc* d = GdiDcOf(dc);
  if (!d) return ERROR;
  d->log("ExtSelectClipRgn", {mode});
  GdiRegionData* r = GdiRegionOf(rgn);
  if (!r) {
    // The other modes need a region to combine with, so a null one is an error there and the clip
    // stays as it was.
    if (mode != RGN_COPY) return ERROR;
    d->s.hasClip = false;  // a null region removes the clip
    d->s.clip = GdiRegionData();
  } else if (mode == RGN_COPY) {
    d->s.hasClip = true;
    d->s.clip = *r;
  } else {
    // CurrentClip has to run while hasClip still holds its old value. Were the flag set first, a
    // DC without a clip would combine with the empty s.clip instead of its whole target.
    d->s.clip = GdiRegionData::Combine(CurrentClip(d), *r, mode);
    d->s.hasClip = true;
  }
  d->clipChanged();
  return Result(d);
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
  GdiDc* d = GdiDcOf(dc);
  if (!d) return ERROR;
  d->log("IntersectClipRect", {left, top, right, bottom});
  // The rectangle is fixed in device coordinates here, so later origin changes do not move the
  // clip. With a viewport origin of (10, 20) and window origin (0, 0), left 5 is stored as 15.
  GdiRegionData r = GdiRegionData::FromRect(left + d->dx(), top + d->dy(), right + d->dx(), bottom + d->dy());
  d->s.clip = GdiRegionData::Combine(CurrentClip(d), r, RGN_AND);
  d->s.hasClip = true;
  d->clipChanged();
  return Result(d);
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom) {
  GdiDc* d = GdiDcOf(dc);
  if (!d) return ERROR;
  d->log("ExcludeClipRect", {left, top, right, bottom});
  GdiRegionData r = GdiRegionData::FromRect(left + d->dx(), top + d->dy(), right + d->dx(), bottom + d->dy());
  // Without an earlier clip this leaves the whole target minus the rectangle.
  d->s.clip = GdiRegionData::Combine(CurrentClip(d), r, RGN_DIFF);
  d->s.hasClip = true;
  d->clipChanged();
  return Result(d);
}

int OffsetClipRgn(HDC dc, int dx, int dy) {
  GdiDc* d = GdiDcOf(dc);
  if (!d) return ERROR;
  // With no clip region there is nothing to move, and the call still reports the current area.
  if (d->s.hasClip) d->s.clip.offset(dx, dy);
  d->clipChanged();
  return Result(d);
}

int GetClipBox(HDC dc, LPRECT box) {
  GdiDc* d = GdiDcOf(dc);
  if (!d || !box) return ERROR;
  *box = d->clipArea().box();
  // Back to logical coordinates: a device left edge of 15 with dx() = 10 is returned as 5.
  box->left -= d->dx();
  box->right -= d->dx();
  box->top -= d->dy();
  box->bottom -= d->dy();
  return Result(d);
}

int GetClipRgn(HDC dc, HRGN rgn) {
  GdiDc* d = GdiDcOf(dc);
  GdiRegionData* r = GdiRegionOf(rgn);
  // Three answers: -1 for a bad handle, 0 for no clip with rgn left unchanged, and 1 when rgn
  // received a copy. The copy is in device coordinates and leaves out the update region.
  if (!d || !r) return -1;
  if (!d->s.hasClip) return 0;
  *r = d->s.clip;
  return 1;
}

BOOL RectVisible(HDC dc, const RECT* r) {
  GdiDc* d = GdiDcOf(dc);
  if (!d || !r) return FALSE;
  RECT dr{r->left + d->dx(), r->top + d->dy(), r->right + d->dx(), r->bottom + d->dy()};
  return d->clipArea().intersectsRect(dr);
}

BOOL PtVisible(HDC dc, int x, int y) {
  GdiDc* d = GdiDcOf(dc);
  return d && d->clipArea().contains(x + d->dx(), y + d->dy());
}

}  // extern "C"
