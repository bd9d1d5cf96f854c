// The panner's field behind the pan control's puck and speakers: a level
// wedge and a dB figure per speaker, the lines where the pan law reaches
// +6, 0 and -6 dB, the pan model's name, and the keyframe path near the
// cursor as fading dots. Everything is worked out again on each paint.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "mixer/mixstate_internal.h"
#include "mixer/surroundpanner.h"
#include "mixer/surroundpanner_internal.h"
#include "platform/unicode.h"
#include "platform/gdi.h"
#include "platform/gdi/shapes.h"
#include "platform/window/metrics.h"
#include "playback/panlaw.h"
#include "playback/surroundpath.h"
#include "project/buses.h"
#include "tarnk/controls/pan.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/uibrush.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/imaging/math3d.h"
#include "tracks/envelope.h"
#include "tracks/track.h"

namespace {

// The base colour of the wedges. It is not painted pure but blended into the button face in
// several strengths.
constexpr COLORREF kSpfPanColour = RGB(0x76, 0x8C, 0x80);
constexpr int kSpfFont = 110;
constexpr int kSpfGridPen = 130, kSpfRingPen = 131;
// In tenths of a decibel, so -96.0 dB. The conversion and the text must use the same floor.
constexpr LONG kSpfFloor = -960;
// Keyframes either side of the cursor whose path is drawn, and the fade
// per keyframe of distance (the dots vanish 1.8 keyframes away).
constexpr double kSpfPathReach = 1.8;
// About 0.556 per keyframe: a dot 0.9 keyframes from the cursor has lost half its strength.
constexpr double kSpfFadePerKey = 1.0 / kSpfPathReach;
// Dots per pixel of path: one every 7.64 pixels (2 pi / 48).
constexpr double kSpfDotsPerPixel = 0.1308996938995747;

// One speaker's place on the field.
struct SpfSpeaker {
  UINT flag;       // the pan control's speaker flag
  int level;       // index into the five levels
  double middle;   // degrees clockwise from "right" on the screen
  // Half of the span lies on either side of the middle. Front left, 45 and 90, runs from 0 (right)
  // to 90 (down), the quarter circle that lies inside the field at its top left corner.
  double span;
};
// Front left, front right, back right, back left, centre.
const SpfSpeaker kSpfSpeakers[5] = {
    {0x1, 0, 45.0, 90.0}, {0x4, 1, 135.0, 90.0}, {0x10, 2, 225.0, 90.0}, {0x40, 3, 315.0, 90.0}, {0x2, 4, 90.0, 180.0}};

// `corner` is the centre of the wedge's circle and `text` the reference point of the figure. The
// alignment must suit the corner so that the text grows into the field.
struct SpfAnchor {
  POINT corner;
  POINT text;
  UINT align;
};

// The index is the row in kSpfSpeakers. The default case serves the centre speaker, at the middle
// of the top edge.
SpfAnchor Spf_Anchor(const RECT& f, int speaker) {
  const LONG mid = (f.left + f.right) / 2;
  switch (speaker) {
    case 0: return {{f.left, f.top}, {f.left + 5, f.top + 4}, TA_LEFT | TA_TOP};
    case 1: return {{f.right, f.top}, {f.right - 5, f.top + 4}, TA_RIGHT | TA_TOP};
    case 2: return {{f.right, f.bottom}, {f.right - 5, f.bottom - 4}, TA_RIGHT | TA_BOTTOM};
    case 3: return {{f.left, f.bottom}, {f.left + 5, f.bottom - 4}, TA_LEFT | TA_BOTTOM};
    default: return {{mid, f.top}, {mid, f.top + 4}, TA_CENTER | TA_TOP};
  }
}

// Maps -1..1 on both axes to the field, with y pointing up. In a field 200 pixels square at the
// origin, (0.5, 0.5) becomes (150, 50).
POINT Spf_Point(const RECT& f, double x, double y) {
  return POINT{static_cast<LONG>(f.left + (f.right - f.left) * (x + 1.0) / 2.0),
               static_cast<LONG>(f.top + (f.bottom - f.top) * (1.0 - y) / 2.0)};
}

// (r, 0) turned clockwise on the screen by `degrees` about the corner.
POINT Spf_Rotated(int cx, int cy, double r, double degrees) {
  tKVMATRIX3D m;
  KvMatrix3DMakeIdentity(&m);
  KvMatrix3DRotate(0.0f, 0.0f, 1.0f, static_cast<float>(degrees * std::numbers::pi / 180.0), &m);
  float p[4] = {static_cast<float>(r), 0.0f, 0.0f, 1.0f};
  Kv3DTransformInPlace(p, &m);
  // Rounded rather than truncated, so that points on opposite sides of the corner are treated
  // alike.
  return POINT{cx + static_cast<LONG>(std::lround(p[0])), cy + static_cast<LONG>(std::lround(p[1]))};
}

// Selects a pen and brush of one colour for as long as the object lives. Since it owns both
// handles, copying is forbidden: a second copy would delete them again.
class SpfSolid {
 public:
  SpfSolid(HDC dc, COLORREF colour) : dc_(dc), pen_(CreatePen(PS_SOLID, 1, colour)), brush_(CreateSolidBrush(colour)) {
    oldPen_ = SelectObject(dc_, pen_);
    oldBrush_ = SelectObject(dc_, brush_);
  }
  ~SpfSolid() {
    // The old objects go back first, because a pen or brush must not be deleted while it is
    // selected into a device context.
    SelectObject(dc_, oldPen_);
    SelectObject(dc_, oldBrush_);
    DeleteObject(pen_);
    DeleteObject(brush_);
  }
  SpfSolid(const SpfSolid&) = delete;
  SpfSolid& operator=(const SpfSolid&) = delete;

 private:
  HDC dc_;
  HPEN pen_;
  HBRUSH brush_;
  HGDIOBJ oldPen_, oldBrush_;
};

// The cursor's place on the path as a fractional keyframe index.
double Spf_PathPlace(const tKVENVPOINT* keys, LONG n, LONGLONG cursor) {
  // Finds the first keyframe past the cursor and interpolates from the one before, so keyframes
  // must be in order of position. With keys at 0, 100 and 300, a cursor at 150 gives 1 + 50/200 =
  // 1.25. Before the first key the place is 0, after the last n - 1.
  for (LONG i = 0; i < n; ++i) {
    if (keys[i].position <= cursor) continue;
    if (i == 0) return 0.0;
    const LONGLONG span = std::max<LONGLONG>(keys[i].position - keys[i - 1].position, 1);
    return (i - 1) + static_cast<double>(cursor - keys[i - 1].position) / static_cast<double>(span);
  }
  return static_cast<double>(n - 1);
}

// The pan envelope's keyframes divide the path into segments; without that envelope or its points
// nothing is drawn. The front-rear envelope may be missing, and the end points are then measured
// at mid height.
void Spf_DrawPath(HDC dc, const RECT& f, tKVENVELOPESET* set, LONGLONG cursor) {
  tKVENVELOPE* xs = EnvEdit_FindEnvelope(set, KVENV_PAN);
  tKVENVELOPE* ys = EnvEdit_FindEnvelope(set, KVENV_FRONTREAR);
  if (!xs || !xs->points || xs->points->count <= 0) return;
  const LONG n = xs->points->count;
  const auto* keys = static_cast<const tKVENVPOINT*>(xs->points->items);
  const double at = Spf_PathPlace(keys, n, cursor);
  // Widens the reach to whole segments within the path. At place 1.25 with 10 keyframes, first is
  // 0 and last 4, so segments 0 to 3 are visited. A single keyframe has no segment and draws
  // nothing.
  const LONG first = static_cast<LONG>(std::floor(std::max(0.0, at - kSpfPathReach)));
  const LONG last = static_cast<LONG>(std::ceil(std::min(static_cast<double>(n - 1), at + kSpfPathReach)));
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const COLORREF near = SurroundPan_ColorBlend(face, GetSysColor(COLOR_BTNTEXT), 0.8);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
  for (LONG k = first; k < last; ++k) {
    const LONGLONG t0 = keys[k].position, t1 = keys[k + 1].position;
    // Envelope 1 holds x negated; the distance does not care.
    const POINT a = Spf_Point(f, -keys[k].value, ys ? Envelope_GetValueAt(ys, t0, -1) : 0.0);
    const POINT b = Spf_Point(f, -keys[k + 1].value, ys ? Envelope_GetValueAt(ys, t1, -1) : 0.0);
    // The straight distance serves just to choose the number of dots; where they fall comes from
    // evaluating the path.
    const double distance = std::hypot(static_cast<double>(b.x - a.x), static_cast<double>(b.y - a.y));
    // 100 pixels give 13 dots. The minimum of one also protects the division below when both ends
    // fall on the same pixel.
    const LONG dots = std::max<LONG>(static_cast<LONG>(distance * kSpfDotsPerPixel), 1);
    const double step = static_cast<double>(t1 - t0) / dots;
    for (LONG j = 0; j < dots; ++j) {
      float x = 0.0f, y = 0.0f;
      // Dots are spaced evenly in time, so they crowd where the path moves slowly. The tick stays
      // short of t1, whose dot belongs to the next segment.
      const LONGLONG tick = t0 + static_cast<LONGLONG>(j * step);
      if (FAILED(SurroundKeys_EvaluateAt(set, &x, &y, nullptr, tick))) continue;
      // Distance from the cursor in keyframes, scaled to 0..1. For the dot at keyframe 2 with the
      // cursor at 1.25, 0.75 / 1.8 is about 0.42, so it keeps about 58% of the near colour.
      const double fade = std::min(std::fabs(k + static_cast<double>(j) / dots - at) * kSpfFadePerKey, 1.0);
      if (fade >= 1.0) continue;  // as faint as the face: nothing to see
      // Each dot has its own shade and so needs its own pen, which is deselected again before it
      // is deleted.
      HPEN pen = CreatePen(PS_SOLID, 1, SurroundPan_ColorBlend(face, near, 1.0 - fade));
      HGDIOBJ oldPen = SelectObject(dc, pen);
      const POINT c = Spf_Point(f, x, y);
      // The box is four pixels wide: for c.x = 10 the casts give 8 and 12. With the hollow brush
      // just the outline appears.
      Ellipse(dc, static_cast<int>(c.x - 2 + 0.5), static_cast<int>(c.y - 2 + 0.5), static_cast<int>(c.x + 2.5),
              static_cast<int>(c.y + 2.5));
      SelectObject(dc, oldPen);
      DeleteObject(pen);
    }
  }
  SelectObject(dc, oldBrush);
}

}  // namespace

// `t` must lie in 0..1, since its scaled value is cut to a byte and would wrap outside that range.
// The three channels are blended separately, and the top byte of the result stays 0.
COLORREF SurroundPan_ColorBlend(COLORREF a, COLORREF b, double t) {
  const int t8 = static_cast<int>(static_cast<BYTE>(static_cast<int>(t * 255.0)));
  COLORREF out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int ca = static_cast<int>((a >> shift) & 0xFF), cb = static_cast<int>((b >> shift) & 0xFF);
    const int v = (cb - ca) * t8 + 128;
    // Adding v >> 8 before the shift divides by 255 with rounding, without a division. From 0 to
    // 255 at t = 0.5, t8 is 127, v is 32513 and the result 127. At t = 1 the channel reaches b
    // exactly.
    const int c = std::clamp(ca + ((v + (v >> 8)) >> 8), 0, 255);
    out |= static_cast<COLORREF>(c) << shift;
  }
  return out;
}

void SurroundPan_SpeakerLevels(double levels[5], double x, double y, double center, DWORD panModel, DWORD speakers) {
  tKVGAINREC g{};
  // Both channel gains are 1, so the levels show the effect of the placement and pan law alone,
  // not the target's volume.
  g.gainLeft = g.gainRight = 1.0f;
  g.pan = static_cast<float>(x);
  g.frontRear = static_cast<float>(y);
  g.centre = static_cast<float>(center);
  g.speakers = speakers;
  float front[4] = {}, back[4] = {}, centre[4] = {};
  PanLaw_Matrix(&g, front, panModel, KVSPK_FRONTPAIR);
  PanLaw_Matrix(&g, back, panModel, KVSPK_REARPAIR);
  PanLaw_Matrix(&g, centre, panModel, KVSPK_CENTREPAIR);
  // A speaker's level is the mean of two matrix entries: 1 and 0 give 0.5.
  auto first = [](const float m[4]) { return (static_cast<double>(m[KVMTX_LL]) + m[KVMTX_RL]) / 2.0; };
  auto second = [](const float m[4]) { return (static_cast<double>(m[KVMTX_RR]) + m[KVMTX_LR]) / 2.0; };
  levels[0] = first(front);
  levels[1] = second(front);
  // The back pair's first speaker is back left.
  levels[2] = second(back);
  levels[3] = first(back);
  // Just the first output of this pair is used, as the field has a single centre wedge.
  levels[4] = first(centre);
}

void SurroundPanner_DrawWedge(HDC dc, int cx, int cy, double radius, double level, double middle, double span) {
  const double r2 = radius * radius;
  const LONG ro = std::lround(radius);
  // The radius grows with the root of the level, so the filled area follows the level itself. With
  // radius 100, a level of 0.25 reaches 50 pixels, and one above 1 extends past the outer wedge.
  // Negative levels count as 0.
  const LONG rg = std::lround(std::sqrt(r2 * std::max(level, 0.0)));
  // The radius a level of 0.5 would reach, drawn as a reference arc: about 71 for a radius of 100.
  const LONG rr = std::lround(std::sqrt(r2 / 2.0));
  const double from = middle - span / 2.0, to = middle + span / 2.0;
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const COLORREF outer = SurroundPan_ColorBlend(face, kSpfPanColour, 0.125);
  // A pie runs counter-clockwise on the screen from its first radial to its
  // second: from the wedge's clockwise end back to its start.
  auto pie = [&](LONG r) {
    const POINT a = Spf_Rotated(cx, cy, static_cast<double>(r), to);
    const POINT b = Spf_Rotated(cx, cy, static_cast<double>(r), from);
    Pie(dc, cx - r, cy - r, cx + r, cy + r, a.x, a.y, b.x, b.y);
  };
  // The order matters: the level is painted over the outer wedge, and the arc over both. A radius
  // that rounds to 0 is skipped, as its radial points would fall on the centre and give no
  // direction.
  if (ro > 0) {
    SpfSolid solid(dc, outer);
    pie(ro);
  }
  if (rg > 0) {
    SpfSolid solid(dc, SurroundPan_ColorBlend(outer, kSpfPanColour, 0.2));
    pie(rg);
  }
  if (rr > 0) {
    HPEN pen = CreatePen(PS_SOLID, 1, SurroundPan_ColorBlend(face, kSpfPanColour, 0.4));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
    const POINT a = Spf_Rotated(cx, cy, static_cast<double>(rr), to);
    const POINT b = Spf_Rotated(cx, cy, static_cast<double>(rr), from);
    Arc(dc, cx - rr, cy - rr, cx + rr, cy + rr, a.x, a.y, b.x, b.y);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
  }
}

void SurroundPanner_DrawLevelLines(HDC dc, const RECT* field, DWORD panModel, double center, DWORD) {
  const RECT& f = *field;
  const LONG w = f.right - f.left, h = f.bottom - f.top;
  // The first selection keeps the caller's pen, which is what must be put back at the end. The
  // interface pens are merely deselected, not deleted here.
  HGDIOBJ oldPen = SelectObject(dc, KvGetUIPenWithStyle(kSpfGridPen, KVUIPEN_SOLID));
  auto vertical = [&](LONG x) {
    MoveToEx(dc, x, f.top, nullptr);
    LineTo(dc, x, f.bottom);
  };
  auto horizontal = [&](LONG y) {
    MoveToEx(dc, f.left, y, nullptr);
    LineTo(dc, f.right, y);
  };
  // A model number past the last one has no pan law to solve, so a fixed grid at the quarters and
  // two rings take the place of the level lines.
  if (panModel > KVPANMODEL_BALANCE6DB) {
    for (LONG part : {w / 2, w / 4, 3 * w / 4}) vertical(f.left + part);
    for (LONG part : {h / 2, h / 4, 3 * h / 4}) horizontal(f.top + part);
    SelectObject(dc, KvGetUIPenWithStyle(kSpfRingPen, KVUIPEN_SOLID));
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
    // The insets come from the width and are used on all four sides, so the rings are circles when
    // the field is square. A width of 180 gives insets of 20 and 60.
    for (LONG inset : {w / 9, w / 3}) Ellipse(dc, f.left + inset, f.top + inset, f.right - inset, f.bottom - inset);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    return;
  }
  // The left-right and front-rear positions are solved separately for each level. A level the
  // model can't reach within -1..1, or whose solution fails or is not finite, gets no line on that
  // axis.
  for (double db : {6.0, 0.0, -6.0}) {
    double x = 0.0, y = 0.0;
    if (SUCCEEDED(PanLaw_SolvePan(panModel, db, center, &x)) && std::isfinite(x) && x >= -1.0 && x <= 1.0)
      vertical(Spf_Point(f, x, 0.0).x);
    if (SUCCEEDED(PanLaw_SolveFrontRear(panModel, db, center, &y)) && std::isfinite(y) && y >= -1.0 && y <= 1.0)
      horizontal(Spf_Point(f, 0.0, y).y);
  }
  SelectObject(dc, oldPen);
}

LPCWSTR SurroundPanner_ModelName(LONG model) {
  static const LPCWSTR kNames[] = {u"Add Channels (0 dB Center)", u"Constant Power", u"Balance (0 dB Center)",
                                   u"Balance (-3 dB Center)", u"Balance (-6 dB Center)"};
  // The -1 that stands for no target also ends here as null, so no name is drawn.
  return model >= 0 && model <= 4 ? kNames[model] : nullptr;
}

void SurroundPanner_PaintFieldFor(HDC dc, const RECT& f, const SurroundPanState& shown, LONG panModel,
                                  tKVENVELOPESET* envelopes, LONGLONG cursor) {
  double levels[5] = {};
  // A negative model turns into a very large number here, which makes
  // SurroundPanner_DrawLevelLines choose its fixed grid.
  const DWORD model = static_cast<DWORD>(panModel);
  SurroundPan_SpeakerLevels(levels, shown.x, shown.y, shown.center, model, shown.speakers);
  // A fifth of the field's width: 60 pixels in a field of 300.
  const double radius = 0.2 * (f.right - f.left);
  // The speaker mask uses other bits than the table's flags, so it is translated before the test
  // below.
  const DWORD present = SurroundPan_MapStyleBits(shown.speakers);
  // Font, text colour, background mode and alignment are saved here and put back at the end, since
  // the device context belongs to the caller.
  HGDIOBJ oldFont = SelectObject(dc, KvGetUIFont(kSpfFont));
  const COLORREF oldText = SetTextColor(dc, RGB(0, 0, 0));
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const UINT oldAlign = GetTextAlign(dc);
  for (int s = 0; s < 5; ++s) {
    const SpfSpeaker& sp = kSpfSpeakers[s];
    if (!(present & sp.flag)) continue;
    const SpfAnchor a = Spf_Anchor(f, s);
    SurroundPanner_DrawWedge(dc, a.corner.x, a.corner.y, radius, levels[sp.level], sp.middle, sp.span);
    WCHAR text[32] = {};
    lstrcpynW(text, KvGetLabeledStringFixed(Gain_ToDbTenths(levels[sp.level], kSpfFloor), 1, kSpfFloor, nullptr), 32);
    SetTextAlign(dc, a.align);
    TextOutW(dc, a.text.x, a.text.y, text, lstrlenW(text));
  }
  SurroundPanner_DrawLevelLines(dc, &f, model, shown.center, 0);
  if (LPCWSTR name = SurroundPanner_ModelName(panModel)) {
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    // Leaves five average character widths free on either side. A field 300 wide with characters
    // of 6 has room for 240 pixels, from 30 to 270; a field too narrow shows no name.
    const LONG room = (f.right - f.left) - 10 * tm.tmAveCharWidth;
    if (room > 0) {
      RECT box{(f.left + f.right - room) / 2, f.top, (f.left + f.right - room) / 2 + room, f.bottom - 2};
      // DrawTextW needs left and top alignment, while the loop above leaves the alignment of the
      // last speaker it drew.
      SetTextAlign(dc, TA_LEFT | TA_TOP);
      DrawTextW(dc, name, -1, &box, DT_CENTER | DT_BOTTOM | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    }
  }
  // Drawn last so that the path lies over the wedges, lines and name.
  if (envelopes && SurroundKeys_HasPath(envelopes)) Spf_DrawPath(dc, f, envelopes, cursor);
  SetTextAlign(dc, oldAlign);
  SetBkMode(dc, oldMode);
  SetTextColor(dc, oldText);
  SelectObject(dc, oldFont);
}

LRESULT SurroundPanner_PaintField(SurroundPannerRecord* p, const tKVPANCUSTOMDRAW* draw) {
  // The target must be known to be in the project before its envelopes are read below. The answer
  // is 1 whether or not anything was painted.
  if (!p || !draw || !draw->dc || !SurroundPanner_TargetLive(p)) return 1;
  tKVENVELOPESET* envelopes = nullptr;
  const tKVSURROUNDSOURCE& target = p->hooks.source;
  if (target.kind == KVSURROUNDPAN_TRACK && target.object)
    envelopes = &static_cast<tKVTRACK*>(target.object)->envelopes;
  else if (target.kind == KVSURROUNDPAN_BUS && target.object)
    envelopes = BusRow_GetEnvelopeSet(static_cast<IKVMixerIn*>(target.object));
  // Levels come from the shown state, so an edit in progress is visible at once, while the model
  // is read from the target on each paint.
  SurroundPanner_PaintFieldFor(draw->dc, draw->field, p->shown, SurroundPanner_PanModel(&target), envelopes,
                               MixState_CursorTick());
  return 1;
}
