// Envelope painting and the pixel conversions it shares with hit testing.
// Points are placed by the set's rectangle and view (start and length in
// ticks); points far outside the window are pulled to a limit with the
// value their segment has there, so lines into the view keep their slope.
#include "tracks/envelope_draw.h"

#include <cmath>

#include "platform/gdi.h"
#include "platform/window/rect.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "tarnk/imageproc/colour.h"
#include "tracks/envelope_shown.h"
#include "tracks/track.h"

namespace {

// Default colours until the view hands its settings over.
COLORREF g_envDrawNormal[KVENVCOLOURS] = {
    RGB(240, 240, 96), RGB(96, 200, 255), RGB(255, 128, 64), RGB(255, 96, 160),  RGB(160, 255, 96),
    RGB(200, 128, 255), RGB(64, 224, 64),  RGB(64, 160, 224), RGB(224, 160, 64), RGB(224, 64, 224),
    RGB(255, 200, 128), RGB(128, 255, 200), RGB(200, 200, 255), RGB(255, 160, 160), RGB(160, 224, 255),
    RGB(224, 255, 160), RGB(255, 224, 96), RGB(96, 255, 224), RGB(224, 96, 255), RGB(192, 192, 192),
    RGB(255, 112, 32)};
COLORREF g_envDrawSelected[KVENVCOLOURS] = {};
COLORREF g_envDrawHighlight[KVENVCOLOURS] = {};
bool g_envDrawColoursSet = false;

// The first call fills the other two tables: selected copies the normal colours and highlight
// becomes white. The flag keeps later calls from overwriting colours set since. Which is 1 for
// selected, 2 for highlight, and anything else for normal.
const COLORREF* EnvDraw_Table(int which) {
  if (!g_envDrawColoursSet) {
    for (int i = 0; i < KVENVCOLOURS; ++i) {
      g_envDrawSelected[i] = g_envDrawNormal[i];
      g_envDrawHighlight[i] = RGB(255, 255, 255);
    }
    g_envDrawColoursSet = true;
  }
  return which == 1 ? g_envDrawSelected : which == 2 ? g_envDrawHighlight : g_envDrawNormal;
}

LONG EnvDraw_Count(const tKVENVELOPE* e) { return e && e->points ? e->points->count : 0; }
const tKVENVPOINT* EnvDraw_Points(const tKVENVELOPE* e) { return static_cast<const tKVENVPOINT*>(e->points->items); }
LONG EnvDraw_Width(const RECT& r) { return r.right - r.left; }

// An index out of range gives null, so an active or current index of -1 simply means no envelope.
tKVENVELOPE* EnvDraw_At(const tKVENVELOPESET* set, LONG i) {
  if (!set || !set->envelopes || i < 0 || i >= set->envelopes->count) return nullptr;
  return static_cast<tKVENVELOPE**>(set->envelopes->items)[i];
}

// Tick at window x over the set's rectangle and view.
LONGLONG EnvDraw_XToTickAt(const tKVENVELOPESET* set, LONG x) {
  // Half the width is added before dividing, so the tick is rounded, not cut. With left 10, width
  // 100 and a view of 1000 ticks from 0, x = 60 gives 50050 / 100, so tick 500. A rectangle
  // without width gives the view's start, which avoids a division by zero.
  const LONG w = EnvDraw_Width(set->rect);
  if (w < 1) return set->viewStart;
  return set->viewStart +
         static_cast<LONGLONG>((w / 2 + static_cast<double>(x - set->rect.left) * static_cast<double>(set->viewLength)) / w);
}

DWORD EnvDraw_OwnerTag(const tKVENVELOPESET* set) {
  // The owner must begin with its DWORD tag, since that word is read before the kind of owner is
  // known.
  return set && set->owner ? *static_cast<const DWORD*>(set->owner) : 0;
}

// Whether the owner can take surround automation: an audio track on the
// main output of a surround project.
bool EnvDraw_SurroundOwner(const tKVENVELOPESET* set) {
  // The tag is checked before the cast, because the owner may also be a bus or a track view.
  if (EnvDraw_OwnerTag(set) != KVTRACK_TAG) return false;
  const auto* track = static_cast<const tKVTRACK*>(set->owner);
  // A track without a project counts as type 1, and so not as surround.
  const DWORD type = track->project ? Project_GetMixerType(track->project) : 1;
  return (type == 2 || type == 3) && track->streamKind == KVSTREAM_AUDIO && track->mixer.outputBus == 0;
}

// --- Point glyphs: three shades of the envelope's colour ---

struct EnvDrawShades {
  COLORREF body, light, dark;
};

COLORREF EnvDraw_FromHsl(const KVHSL& hsl) {
  KVRGBA out{};
  KVHSL_To_KVRGBA(&out, &hsl);
  return RGB(out.red, out.green, out.blue);
}

EnvDrawShades EnvDraw_ShadesOf(COLORREF colour) {
  // The structure is filled blue first, then green and red.
  const KVRGBA in{GetBValue(colour), GetGValue(colour), GetRValue(colour), 255};
  KVHSL hsl{};
  KVRGBA_To_KVHSL(&hsl, &in);
  // Keeps the colour away from grey, black and white, so that there is room for a lighter and a
  // darker shade. Lightness lies within 0.3 to 0.7 and moves by at most 0.2 below, so it stays
  // within 0.1 to 0.9.
  hsl.saturation = std::fmin(std::fmax(hsl.saturation, 0.2), 0.8);
  hsl.lightness = std::fmin(std::fmax(hsl.lightness, 0.3), 0.7);
  // After the clamp this holds only for colours at the upper bound. With lightness 0.5 these get
  // 0.7 and 0.3 for light and dark, while the others get 0.56 and 0.4.
  const bool saturated = hsl.saturation >= 0.8;
  KVHSL light = hsl;
  KVHSL dark = hsl;
  if (saturated) {
    light.saturation -= 0.2;
    light.lightness += 0.2;
    dark.lightness -= 0.2;
  } else {
    light.lightness += 0.06;
    dark.lightness -= 0.1;
  }
  return EnvDrawShades{EnvDraw_FromHsl(hsl), EnvDraw_FromHsl(light), EnvDraw_FromHsl(dark)};
}

void EnvDraw_Fill(HDC dc, RECT r, const RECT& bound, COLORREF colour) {
  RECT c{};
  // Cuts the rectangle to the bound, and an empty result draws nothing. The inner fills of a glyph
  // rely on this near the edges.
  if (!IntersectRect(&c, &r, &bound)) return;
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &c, brush);
  DeleteObject(brush);
}

// A raised square for an unselected point, a sunken one with a light core
// for a selected point.
void EnvDraw_Glyph(HDC dc, POINT p, int size, bool selected, const EnvDrawShades& s, const RECT& bound) {
  // A size of 8 at (100, 50) covers 96 to 104 and 46 to 54, with right and bottom excluded, as
  // FillRect does.
  const RECT box{p.x - size / 2, p.y - size / 2, p.x - size / 2 + size, p.y - size / 2 + size};
  const COLORREF topLeft = selected ? s.dark : s.light;
  const COLORREF bottomRight = selected ? s.light : s.dark;
  // Painted from the outside in, each fill covering most of the last. The second starts one pixel
  // further in, so the first shows only as the top and left edges, and the order can't be changed.
  EnvDraw_Fill(dc, box, bound, topLeft);
  EnvDraw_Fill(dc, RECT{box.left + 1, box.top + 1, box.right, box.bottom}, bound, bottomRight);
  EnvDraw_Fill(dc, RECT{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1}, bound, selected ? s.light : s.body);
  if (selected) EnvDraw_Fill(dc, RECT{box.left + 2, box.top + 2, box.right - 2, box.bottom - 2}, bound, s.body);
}

// --- Segments ---

void EnvDraw_Segment(HDC dc, POINT a, POINT b, LONG curve, HPEN pen) {
  const LONG x0 = a.x, y0 = a.y, x1 = b.x, y1 = b.y;
  // The two ends are fixed here, and the curved cases fill in only the two middle control points.
  POINT bez[4] = {a, {}, {}, b};
  switch (curve) {
    case KVENVCURVE_HOLD:
      MoveToEx(dc, x0, y0, nullptr);
      // The old level runs up to the next point, followed by a vertical step to the new value.
      LineTo(dc, x1, y0);
      LineTo(dc, x1, y1);
      return;
    case KVENVCURVE_LINEAR:
      MoveToEx(dc, x0, y0, nullptr);
      LineTo(dc, x1, y1);
      return;
    case KVENVCURVE_FAST:
      // These control points give the same parabola as Envelope_CurveValue, apart from pixel
      // rounding. From (0, 90) to (90, 0) they are (30, 30) and (60, 0), and the curve's middle
      // lies at y = 22.5, a quarter of the height left to go.
      bez[1] = {(2 * x0 + x1) / 3, (y0 + 2 * y1) / 3};
      bez[2] = {(x0 + 2 * x1) / 3, y1};
      break;
    case KVENVCURVE_SLOW:
      bez[1] = {(2 * x0 + x1) / 3, y0};
      bez[2] = {(x0 + 2 * x1) / 3, (2 * y0 + y1) / 3};
      break;
    case KVENVCURVE_SMOOTH:
      // Both middle points lie level with their ends, so the curve leaves and arrives flat, as the
      // smooth formula does.
      bez[1] = {x0 + (x1 - x0) / 3, y0};
      bez[2] = {x1 + (x0 - x1) / 3, y1};
      break;
    case KVENVCURVE_SHARP: {
      // The curve climbs steeply, flattens in the middle and climbs again. From (0, 0) to (300,
      // 100) both c and d are 94, so the middle points are (94, 94) and (206, 6).
      const LONG c = static_cast<LONG>(0.316227766 * (x1 - x0));
      const LONG d = static_cast<LONG>(0.948683298 * (y1 - y0));
      bez[1] = {x0 + c, y0 + d};
      bez[2] = {x1 - c, y1 - d};
      break;
    }
    default: {
      // An unknown curve is drawn straight, in black, so that it shows.
      HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_PEN));
      MoveToEx(dc, x0, y0, nullptr);
      LineTo(dc, x1, y1);
      SelectObject(dc, old ? old : pen);
      return;
    }
  }
  PolyBezier(dc, bez, 4);
}

struct EnvDrawPass {
  COLORREF colour;
  int width;
  LONG dy;  // the highlight pass lies one pixel higher
};

// Draws the envelope as one line per pair of points in a single colour. EnvEdit_Paint calls it
// once for the highlight and once for the colour itself.
void EnvDraw_Lines(HDC dc, const tKVENVELOPESET* set, const tKVENVELOPE* e, const RECT& clip, const EnvDrawPass& pass) {
  HPEN pen = CreatePen(PS_SOLID, pass.width, pass.colour);
  HGDIOBJ old = SelectObject(dc, pen);
  const LONG n = EnvDraw_Count(e);
  const LONGLONG viewEnd = set->viewStart + set->viewLength;
  for (LONG i = 0; i < n; ++i) {
    POINT a = EnvEdit_PointToXY(set, e, i, TRUE);
    a.y += pass.dy;
    if (i + 1 == n) {
      // The last point's value holds, so a level line runs on to the clip's right edge.
      MoveToEx(dc, a.x, a.y, nullptr);
      LineTo(dc, clip.right, a.y);
      break;
    }
    POINT b = EnvEdit_PointToXY(set, e, i + 1, TRUE);
    b.y += pass.dy;
    // A segment that ends left of the clip can't be seen, but the scan goes on, as later ones may
    // reach it.
    if (b.x < clip.left) continue;
    EnvDraw_Segment(dc, a, b, EnvDraw_Points(e)[i].curve, pen);
    // Ticks ascend, so nothing after this segment can be in view. The test follows the drawing
    // because this segment itself may cross the right edge.
    if (b.x >= clip.right || EnvDraw_Points(e)[i + 1].position >= viewEnd) break;
  }
  // The pen must leave the device context before it is deleted.
  SelectObject(dc, old);
  DeleteObject(pen);
}

void EnvDraw_Glyphs(HDC dc, const tKVENVELOPESET* set, const tKVENVELOPE* e, const RECT& clip, int width,
                    COLORREF colour) {
  const EnvDrawShades shades = EnvDraw_ShadesOf(colour);
  const int size = width >= 2 ? 8 : 6;
  const LONGLONG viewEnd = set->viewStart + set->viewLength;
  for (LONG i = 0, n = EnvDraw_Count(e); i < n; ++i) {
    const POINT p = EnvEdit_PointToXY(set, e, i, TRUE);
    // Four pixels are half of the larger glyph, so a point just left of the clip still shows its
    // right half.
    if (p.x >= clip.left - 4)
      EnvDraw_Glyph(dc, p, size, EnvEdit_IsPointSelected(set, e, i) != FALSE, shades, set->rect);
    // Tested after drawing, so the first point past the right edge is still drawn and its left
    // half can reach into the clip.
    if (p.x >= clip.right || EnvDraw_Points(e)[i].position >= viewEnd) break;
  }
}

int EnvDraw_PenWidth(float width) {
  // Rounds to whole pixels, with 1 as the least: 1.4 gives 1, 1.5 gives 2 and 0.2 gives 1.
  const int w = static_cast<int>(width + 0.5f);
  return w < 1 ? 1 : w;
}

}  // namespace

// Numbered ids share a few slots in rotation: id 65 gives 2 and id 70 gives 3, id 4 gives 6 and id
// 9 gives 7, id 128 gives 10 and id 141 gives 13. Ids without a case use the volume's slot 0.
LONG EnvEdit_ColourIndex(DWORD id) {
  if (id == 1 || id == 2 || id == KVENV_CENTRE) return 1;
  if (id >= 4 && id <= 29) return 6 + static_cast<LONG>((id - 4) % 4);
  if (id >= 65 && id <= 96) return 2 + static_cast<LONG>((id - 65) % 4);
  if (id >= KVENV_FIRSTPARAM && id <= KVENV_LASTPARAM) return 10 + static_cast<LONG>((id - 128) % 10);
  // The video track's envelope has a slot of its own rather than sharing
  // the volume's.
  if (id == 32) return KVENVCOLOUR_VIDEO;
  return 0;
}

void EnvEdit_SetColours(const COLORREF* normal, const COLORREF* selected, const COLORREF* highlight) {
  // Fills the tables first. Otherwise the first reading would replace the colours set here with
  // the defaults. A null table keeps what is there; the others need KVENVCOLOURS entries.
  EnvDraw_Table(0);
  for (int i = 0; i < KVENVCOLOURS; ++i) {
    if (normal) g_envDrawNormal[i] = normal[i];
    if (selected) g_envDrawSelected[i] = selected[i];
    if (highlight) g_envDrawHighlight[i] = highlight[i];
  }
}

BOOL EnvEdit_IsPointSelected(const tKVENVELOPESET* set, const tKVENVELOPE* e, LONG index) {
  if (!e || index < 0 || index >= EnvDraw_Count(e)) return FALSE;
  if (e->selection) return e->selection[index] ? TRUE : FALSE;
  // A null set gives a null active envelope, which can't equal e, so the set is not read below in
  // that case.
  if (EnvEdit_GetActiveEnvelope(set) != e) return FALSE;
  return index >= set->selectionFirst && index < set->selectionFirst + set->selectionCount ? TRUE : FALSE;
}

tKVENVELOPE* EnvEdit_GetActiveEnvelope(const tKVENVELOPESET* set) {
  return set ? EnvDraw_At(set, set->activeIndex) : nullptr;
}

tKVENVELOPE* EnvEdit_GetCurrentEnvelope(const tKVENVELOPESET* set) {
  tKVENVELOPE* e = set ? EnvDraw_At(set, set->currentIndex) : nullptr;
  // Looks at the hidden flag alone, not at the other reasons EnvEdit_IsEnvelopeHidden knows.
  return e && !(e->flags & KVENVF_HIDDEN) ? e : nullptr;
}

// The last argument has the opposite sense to the name: TRUE clears the hidden flag and FALSE sets
// it. The result is 1 whenever the envelope exists, changed or not.
int EnvEdit_SetHidden(tKVENVELOPESET* set, DWORD id, BOOL shown) {
  tKVENVELOPE* e = EnvEdit_FindEnvelope(set, id);
  if (!e) return 0;
  e->flags = shown ? e->flags & ~KVENVF_HIDDEN : e->flags | KVENVF_HIDDEN;
  return 1;
}

// Any one reason is enough to hide: the envelope's flag, its kind switched off, the effect filter,
// or the pan rules.
BOOL EnvEdit_IsEnvelopeHidden(const tKVENVELOPESET* set, const tKVENVELOPE* e) {
  if (!e) return TRUE;
  if (e->flags & KVENVF_HIDDEN) return TRUE;
  const DWORD id = e->id;
  // Kinds switched off in the views stay hidden.
  if (id < KVENV_FIRSTPARAM && !Envelope_IsShown(id, e)) return TRUE;
  if (id >= KVENV_FIRSTPARAM && id <= KVENV_LASTPARAM && set) {
    // -2 hides all parameter envelopes and -1 lets them all through. Any other value names the one
    // id to show: with 130, id 130 stays and 131 is hidden.
    if (set->activeEffectId == -2) return TRUE;
    if (set->activeEffectId != -1 && static_cast<DWORD>(set->activeEffectId) != id) return TRUE;
  }
  if (id == KVENV_PAN || id == KVENV_FRONTREAR || id == KVENV_CENTRE) {
    // For a surround owner one preference decides for all three ids. For other owners only the
    // plain pan can show.
    if (EnvDraw_SurroundOwner(set)) return g_kvPrefs.showSurroundAutomationEnvelopes ? FALSE : TRUE;
    if (id != KVENV_PAN) return TRUE;
  }
  return FALSE;
}

LONG EnvEdit_ValueToY(const RECT* r, const tKVENVELOPE* e, float v) {
  // One pixel is left free at the top and at the bottom. In a rectangle from 0 to 102 with a range
  // of 0 to 2, the value 2 lies at y = 1, 1 at 51 and 0 at 101.
  const LONG h = r->bottom - r->top - 2;
  if (h < 1 || !e || e->min == e->max) return r->top;
  return r->bottom - 1 - static_cast<LONG>(std::floor(h * (static_cast<double>(v) - e->min) / (e->max - e->min) + 0.5));
}

// An index outside the list is moved to the nearest point, and an empty envelope gives its default
// at the left edge. With clampToEnd, points past the set's end limit are placed at the limit.
POINT EnvEdit_PointToXY(const tKVENVELOPESET* set, const tKVENVELOPE* e, LONG index, BOOL clampToEnd) {
  const RECT& r = set->rect;
  const LONG n = EnvDraw_Count(e);
  if (!n) return POINT{r.left, EnvEdit_ValueToY(&r, e, e ? e->def : 0.0f)};
  if (index < 0) index = 0;
  if (index >= n) index = n - 1;
  const tKVENVPOINT& p = EnvDraw_Points(e)[index];
  LONGLONG tick = p.position;
  if (clampToEnd && tick >= set->endLimit) tick = set->endLimit;
  float value = p.value;
  LONG x = r.left;
  if (set->viewLength != 0) {
    const LONG w = EnvDraw_Width(r) < 1 ? 1 : EnvDraw_Width(r);
    // Half the view's length rounds to the nearest pixel. With left 0, width 100 and a view of
    // 1000 ticks from 0, tick 455 gives 46 and tick 454 gives 45. The result stays a double so
    // that a very distant point can be compared before it is cast to LONG.
    const double fx = r.left + (static_cast<double>(set->viewLength / 2) + static_cast<double>(tick - set->viewStart) * w) /
                                   static_cast<double>(set->viewLength);
    if (fx < KVENVEDIT_FARLEFT) {
      x = KVENVEDIT_FARLEFT;
      // A point far to the left is met by the segment that starts at it, while one far to the
      // right is met by the segment that ends at it, hence index - 1 below. Point 0 has no segment
      // before it.
      value = Envelope_GetSegmentValue(e, index, EnvDraw_XToTickAt(set, x));
    } else if (fx > KVENVEDIT_FARRIGHT && index > 0) {
      x = KVENVEDIT_FARRIGHT;
      value = Envelope_GetSegmentValue(e, index - 1, EnvDraw_XToTickAt(set, x));
    } else {
      x = static_cast<LONG>(fx);
    }
  }
  return POINT{x, EnvEdit_ValueToY(&r, e, value)};
}

// Either output may be null. Without an envelope only the tick is written, and value keeps what it
// held.
void EnvEdit_XYToPoint(const tKVENVELOPESET* set, const tKVENVELOPE* e, LONG x, LONG y, LONGLONG* tick,
                       float* value) {
  const RECT& r = set->rect;
  if (tick) *tick = EnvDraw_XToTickAt(set, x);
  if (!value || !e) return;
  const LONG h = r.bottom - r.top - 2;
  // The inverse of EnvEdit_ValueToY: in a rectangle from 0 to 102 with a range of 0 to 2, y = 51
  // gives 2 / 100 * 50 = 1.
  double v = h < 1 ? e->min : e->min + (static_cast<double>(e->max) - e->min) / h * (r.bottom - y - 1);
  const bool param = e->id >= KVENV_FIRSTPARAM && e->id <= KVENV_LASTPARAM;
  // Integer, boolean and enumeration parameters take whole numbers only. A boolean then goes to
  // one end of its range, the upper one only when it lies above the middle.
  if (param && (e->paramType == 0 || e->paramType == 2 || e->paramType == 3)) {
    v = std::floor(v + 0.5);
    if (e->paramType == 2) v = v > (static_cast<double>(e->min) + e->max) / 2 ? e->max : e->min;
  }
  // Needed because y may lie above or below the rectangle.
  if (v < e->min) v = e->min;
  if (v > e->max) v = e->max;
  *value = static_cast<float>(v);
}

// Converts a distance, not a position, so neither the rectangle's left edge nor the view's start
// comes in. With width 100 and a view of 1000 ticks, 25 pixels give 250 ticks.
LONGLONG EnvEdit_XToTick(const tKVENVELOPESET* set, LONG pixels) {
  const LONG w = EnvDraw_Width(set->rect);
  if (w < 1 || set->rect.bottom <= set->rect.top) return 0;
  return static_cast<LONGLONG>((w / 2 + static_cast<double>(pixels) * static_cast<double>(set->viewLength)) / w);
}

void EnvEdit_Paint(tKVENVELOPESET* set, HDC dc, tKVENVHOST* host, const RECT* rect, LONGLONG viewStart,
                   LONGLONG viewLength, const RECT* clipIn, BOOL selectedColours) {
  if (!set || !dc || !rect || !clipIn) return;
  // Stored before the clip test, so the conversions use the latest rectangle and view even when
  // nothing has to be painted. The drawing below reads them from the set too.
  set->host = host;
  set->rect = *rect;
  set->viewStart = viewStart;
  set->viewLength = viewLength;
  // Widened on both sides because a glyph centred just outside the clip still reaches into it.
  RECT wide{clipIn->left - KVENVEDIT_HITPIXELS, clipIn->top, clipIn->right + KVENVEDIT_HITPIXELS, clipIn->bottom};
  RECT clip{};
  if (!IntersectRect(&clip, &wide, rect)) return;
  const LONG count = set->envelopes ? set->envelopes->count : 0;
  const LONG active = set->activeIndex;
  const int normalWidth = EnvDraw_PenWidth(g_kvPrefs.envelopeLineWidth);
  const int selectedWidth = EnvDraw_PenWidth(g_kvPrefs.selectedEnvelopeLineWidth);
  for (LONG k = 0; k < count; ++k) {
    // Every envelope but the active one in list order, the active one last.
    LONG i = k;
    // With 4 envelopes and number 1 active, the order is 0, 2, 3, 1. The active one is painted
    // over the others.
    if (active >= 0 && active < count) i = k == count - 1 ? active : (k >= active ? k + 1 : k);
    tKVENVELOPE* e = EnvDraw_At(set, i);
    if (EnvEdit_IsEnvelopeHidden(set, e) || !EnvDraw_Count(e)) continue;
    const LONG slot = EnvEdit_ColourIndex(e->id);
    const int width = i == active ? selectedWidth : normalWidth;
    // Drawn first, so that the coloured line covers all but the row of pixels above it.
    if (g_kvPrefs.drawEnvelopeHighlights)
      EnvDraw_Lines(dc, set, e, clip, EnvDrawPass{EnvDraw_Table(2)[slot], width, -1});
    // The flag chooses the table for every envelope in the set. The active one differs only in its
    // line width and place in the order.
    const COLORREF colour = EnvDraw_Table(selectedColours ? 1 : 0)[slot];
    EnvDraw_Lines(dc, set, e, clip, EnvDrawPass{colour, width, 0});
    EnvDraw_Glyphs(dc, set, e, clip, width, colour);
  }
}
