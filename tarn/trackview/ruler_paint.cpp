// The rulers' painting: the bar's frame, then the painted range cut into
// segments at the tempo map's changes (each segment has one tempo and one
// time signature, so its marks are evenly spaced), and in each segment the
// labelled major marks with their minor ticks.
#include <algorithm>
#include <cmath>

#include "project/project.h"
#include "tarnk/core/ui/uifont.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"
#include "tracks/tempomap.h"

namespace {

constexpr int kRulerPaintFont = 110;
constexpr int kRulerPaintLabelChars = 64;
// Major marks are asked to stand at least 1.6 label widths apart, which leaves a gap between
// neighbouring labels.
constexpr double kRulerPaintMinStepLabels = 1.6;
constexpr double kRulerPaintNanosPerMinute = 600'000'000.0;
constexpr double kRulerPaintTicksPerNanoBpm = KVTEMPO_TICKSPERQUARTER / 6e8;
constexpr int kRulerPaintMajorHeight = 6;
constexpr int kRulerPaintMinorHeight = 3;

void RulerPaint_Fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
  // Empty or inverted rectangles draw nothing, so callers can pass computed edges without testing
  // them first.
  if (right <= left || bottom <= top) return;
  const RECT r{left, top, right, bottom};
  const COLORREF old = SetBkColor(dc, colour);
  // With ETO_OPAQUE and no characters, ExtTextOutW just fills the rectangle with the background
  // colour, so no brush has to be created. The previous background colour is put back because
  // label drawing depends on it.
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

// A one-pixel column clipped to the segment's x range.
void RulerPaint_Column(HDC dc, int x, int top, int height, const RECT& seg, COLORREF colour) {
  if (x < seg.left || x >= seg.right) return;
  RulerPaint_Fill(dc, x, top, x + 1, top + height, colour);
}

// The step of a segment in view units, its subdivisions, short-label flag
// and the origin its marks count from.
struct RulerPaint_Step {
  // A step left at 0 means that no spacing could be derived; Ruler_PaintSegment then draws no
  // marks.
  double step = 0;
  int subdivisions = 1;
  BOOL shortLabels = FALSE;
  double origin = 0;
};

double RulerPaint_PositiveMod(double a, double b) {
  if (!(b > 0)) return 0;
  // fmod keeps the sign of its first operand, so a negative remainder is moved up by one period:
  // -3 with period 10 gives 7. The result lies in the range from 0 to b.
  const double r = std::fmod(a, b);
  return r < 0 ? r + b : r;
}

RulerPaint_Step RulerPaint_ChooseStep(tKVTRACKVIEW* view, const tKVRULERSEGMENT* seg, const tKVRULERPAINT* paint,
                                      double minimum) {
  RulerPaint_Step r;
  const _kvposfmt& f = seg->format;
  const BOOL musical = (paint->paneFlags & KVRULER_MUSICAL) != 0;
  // Four cases follow from two questions: whether positions are ticks or absolute time, and
  // whether the labels are musical or time. Each case must return step and origin in the view's
  // own unit, whatever unit the step was chosen in.
  if (paint->tickView && !musical) {
    // Time labels over ticks: the segment is read at its one tempo from its start's time.
    const double h = f.tempo > 0 ? kRulerPaintNanosPerMinute / (f.tempo * KVTEMPO_TICKSPERQUARTER) : 0;
    // h is the length of one tick in 100-ns units at the segment's tempo. Without a usable tempo
    // it is 0, and the divisions by h below must not be reached.
    if (!(h > 0)) return r;
    // The minimum goes from ticks to time with * h, the round step is chosen in time, and / h
    // brings it back to ticks.
    r.step = Ruler_TimeStep(&f, minimum * h, &r.shortLabels, &r.subdivisions) / h;
    LONGLONG startTime = static_cast<LONGLONG>(seg->start * h);
    // The map accounts for the tempo changes before the segment, while start * h pretends that one
    // tempo held from tick 0. The product is therefore kept only when there is no project.
    if (view->project) startTime = TempoMapTicksToTime(Project_GetTempoMap(view->project), seg->start);
    // Finds the first round time at or after the segment's start. With offset 0, a start at 12 s
    // and a 5 s step, -12 s modulo 5 s is 3 s, so the origin lies 3 s into the segment, at 15 s.
    const double offsetTicks = static_cast<double>(f.offset - startTime) / h;
    r.origin = static_cast<double>(seg->start) + RulerPaint_PositiveMod(offsetTicks, r.step);
  } else if (paint->tickView) {
    r.step = static_cast<double>(
        Ruler_MeasureStep(&f, std::llround(minimum), &r.shortLabels, &r.subdivisions));
    // Measures count from the tick where the signature in force began, so a signature change
    // restarts the marks there. The grid origin shifts them by less than one step.
    r.origin = static_cast<double>(seg->origin) + RulerPaint_PositiveMod(static_cast<double>(view->gridOrigin), r.step);
  } else if (!musical) {
    r.step = Ruler_TimeStep(&f, minimum, &r.shortLabels, &r.subdivisions);
    // Adding or removing whole steps does not move the marks, so the display offset is reduced to
    // its remainder within one step.
    r.origin = RulerPaint_PositiveMod(static_cast<double>(f.offset), r.step);
  } else {
    const double ticksPerUnit = f.tempo * kRulerPaintTicksPerNanoBpm;
    if (!(ticksPerUnit > 0)) return r;
    // The step is chosen in whole ticks and then divided back into view units. It can come out
    // fractional there, which is why step is a double.
    const LONGLONG ticks = Ruler_TripleStep(&r.subdivisions, std::llround(minimum * ticksPerUnit), &r.shortLabels);
    r.step = static_cast<double>(ticks) / ticksPerUnit;
    r.origin = static_cast<double>(seg->origin) + RulerPaint_PositiveMod(static_cast<double>(view->gridOrigin), r.step);
  }
  // Outside tick views a major step is cut into at most 4 parts: 5 or 10 becomes 4, while 2 and 3
  // stay. A count below 2 becomes 1, meaning no minor ticks.
  if (!paint->tickView) r.subdivisions = r.subdivisions > 3 ? 4 : r.subdivisions;
  if (r.subdivisions < 2) r.subdivisions = 1;
  return r;
}

int RulerPaint_X(const tKVTRACKVIEW* view, double position) {
  // Positions that do not fit a LONGLONG go to the far right or far left limit instead of through
  // the cast. NaN fails both comparisons and ends at KVTV_X_MIN.
  if (!(position > -9.2e18 && position < 9.2e18)) return position > 0 ? KVTV_X_MAX : KVTV_X_MIN;
  return TrackView_XAtTime(view, static_cast<LONGLONG>(std::floor(position + 0.5)));
}

void RulerPaint_Label(tKVTRACKVIEW* view, tKVRULERPAINT* paint, int x, int labelWidth, double position,
                      BOOL shortLabels, BOOL parenthesised) {
  // The four extra characters hold the two parentheses added around the label's own text, with
  // room to spare.
  WCHAR text[kRulerPaintLabelChars + 4];
  int n = 0;
  if (parenthesised) text[n++] = u'(';
  n += std::max(0, paint->label(view, text + n, kRulerPaintLabelChars, position, shortLabels));
  if (parenthesised) text[n++] = u')';
  const BOOL bottom = (paint->paneFlags & KVRULER_BOTTOM) != 0;
  // The opaque box clears whatever lies under the label, including the rows where ticks stand. The
  // ticks of a mark must therefore be drawn after its label, as the loop in Ruler_PaintSegment
  // does.
  const RECT box{x, paint->pane.top + 1, std::min<LONG>(x + labelWidth + 6, paint->clip.right),
                 paint->pane.bottom - 1};
  if (box.right <= box.left) return;
  // The alignment decides which edge of the text y refers to: its top in a bottom ruler, its
  // bottom otherwise. This keeps the text at a fixed distance from the ticks' side whatever the
  // font height.
  const UINT oldAlign = SetTextAlign(paint->dc, bottom ? TA_TOP : TA_BOTTOM);
  const int y = bottom ? paint->pane.top + 4 : paint->pane.bottom - 3;
  ExtTextOutW(paint->dc, x + 2, y, ETO_OPAQUE | ETO_CLIPPED, &box, text, static_cast<UINT>(n), nullptr);
  SetTextAlign(paint->dc, oldAlign);
}

// The major tick at x and the minor ticks of its step up to the segment's right edge.
void RulerPaint_Ticks(const tKVRULERPAINT* paint, const RECT& seg, int x, double minorPixels, int subdivisions) {
  const BOOL bottom = (paint->paneFlags & KVRULER_BOTTOM) != 0;
  const COLORREF frame = GetSysColor(COLOR_WINDOWFRAME), light = GetSysColor(COLOR_BTNHIGHLIGHT);
  // In a bottom ruler the ticks hang from the top edge; otherwise they stand near the bottom edge.
  // Each is a dark column with a light one to its right, giving an engraved look.
  const int majorTop = bottom ? paint->pane.top : paint->pane.bottom - 7;
  RulerPaint_Column(paint->dc, x, majorTop, kRulerPaintMajorHeight, seg, frame);
  RulerPaint_Column(paint->dc, x + 1, majorTop, kRulerPaintMajorHeight, seg, light);
  const int minorTop = bottom ? paint->pane.top : paint->pane.bottom - 3;
  for (int i = 1; i < subdivisions; ++i) {
    // Each offset is computed from the major tick, so rounding does not add up: with 12.5 pixels
    // between minor ticks they land at 13, 25 and 38.
    const int mx = x + static_cast<int>(std::lround(minorPixels * i));
    if (mx >= seg.right) break;
    RulerPaint_Column(paint->dc, mx, minorTop, kRulerPaintMinorHeight, seg, frame);
    RulerPaint_Column(paint->dc, mx + 1, minorTop, kRulerPaintMinorHeight, seg, light);
  }
}

}  // namespace

// Paints the marks of one segment. The paint record is shared by all segments of a bar and carries
// the label width, the right end of the last label and whether any label was drawn, so segments
// must be painted from left to right.
void Ruler_PaintSegment(tKVTRACKVIEW* view, const tKVRULERSEGMENT* seg, tKVRULERPAINT* paint) {
  const RECT& r = seg->rect;
  // Besides skipping empty segments, this keeps visibleLength and mapWidth positive for the scale
  // computed next.
  if (seg->length <= 0 || r.right - r.left < 1 || view->visibleLength <= 0 || view->mapWidth <= 0) return;
  const double pixelsPerUnit = static_cast<double>(view->mapWidth) / static_cast<double>(view->visibleLength);
  // A width of 0 means not yet measured. The first painted segment measures the label at the end
  // of the whole range, and later segments reuse that width.
  if (paint->labelWidth == 0)
    paint->labelWidth = std::max(1, Ruler_LabelWidth(view, paint->dc, paint->label, static_cast<double>(seg->rangeEnd)));
  const int labelWidth = paint->labelWidth;
  view->rulerLabelWidth = labelWidth;
  const BOOL labelsAllowed = r.right - r.left >= labelWidth + 2;
  // Converts the wanted pixel distance to view units: a 50-pixel label at 0.1 pixels a unit needs
  // steps of at least 1.6 * 50 / 0.1 = 800 units.
  const double minimum = kRulerPaintMinStepLabels * std::max(1, labelWidth) / pixelsPerUnit;
  const RulerPaint_Step step = RulerPaint_ChooseStep(view, seg, paint, minimum);
  // A zero step must not get past the test below: the mark position would stop advancing and the
  // loop might never end.
  const double majorPixels = step.step * pixelsPerUnit;
  // Marks closer than two pixels would only blacken the bar.
  if (!(step.step > 0) || !(majorPixels >= 2)) return;
  const int subdivisions = Ruler_FitSubdivisions(majorPixels, step.subdivisions);
  const double minorPixels = majorPixels / subdivisions;
  const double start = static_cast<double>(seg->start), end = start + static_cast<double>(seg->length);
  // Starts at the mark at or before the segment's start, since its minor ticks may reach into
  // view. With origin 0, step 300 and start 1000, the index is 3 and the mark is at 900.
  const double firstIndex = std::floor((start - step.origin) / step.step);
  HGDIOBJ oldFont = SelectObject(paint->dc, KvGetUIFont(kRulerPaintFont));
  const COLORREF oldBk = SetBkColor(paint->dc, GetSysColor(COLOR_BTNFACE));
  const COLORREF oldText = SetTextColor(paint->dc, GetSysColor(COLOR_BTNTEXT));
  double firstMark = step.origin + firstIndex * step.step;
  for (double k = firstIndex;; k += 1) {
    // Multiplying by k instead of adding the step each time keeps rounding errors from building up
    // across a long bar.
    const double position = step.origin + k * step.step;
    if (position > end) break;
    const int x = RulerPaint_X(view, position);
    if (x >= r.right) break;
    // Marks before the start get no label here, and a label too close to the previous one is left
    // out. After a 50-pixel label at x = 100, lastLabelRight is 152, so the next label needs x of
    // at least 151. The value outlives the segment, which also prevents overlaps at tempo changes.
    if (x >= r.left && position >= start && labelsAllowed && paint->lastLabelRight < x + 2) {
      RulerPaint_Label(view, paint, x, labelWidth, position, step.shortLabels, FALSE);
      paint->lastLabelRight = x + labelWidth + 2;
      paint->labelDrawn = TRUE;
    }
    // Ticks are drawn even where the label was held back. Those falling outside the segment are
    // clipped by RulerPaint_Column.
    RulerPaint_Ticks(paint, r, x, minorPixels, subdivisions);
  }
  // With no label anywhere the mark before the view still names the place.
  if (!paint->labelDrawn && seg->last && labelsAllowed && firstIndex >= 0)
    RulerPaint_Label(view, paint, paint->pane.left, labelWidth, firstMark, step.shortLabels, TRUE);
  // The DC belongs to the caller, so colours and font go back as they were found.
  SetTextColor(paint->dc, oldText);
  SetBkColor(paint->dc, oldBk);
  SelectObject(paint->dc, oldFont);
}

namespace {

// The bar's face, its raised edge and the selection's extent.
void RulerPaint_Frame(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, BOOL timeRuler) {
  RECT r = pane->rect;
  RulerPaint_Fill(dc, r.left, r.top, r.right, r.bottom, GetSysColor(COLOR_BTNFACE));
  // The time ruler shows the selection without needing a flag; other rulers show it only with
  // KVRULER_SELECTION set.
  if (view->paintedSelWidth > 0 && (timeRuler || (pane->flags & KVRULER_SELECTION))) {
    const int left = std::max<int>(r.left, view->paintedSelLeft);
    const int right = std::min<int>(r.right, view->paintedSelLeft + view->paintedSelWidth);
    if (right > left) {
      // The time ruler paints a solid highlight, while the others invert the face drawn just
      // above, so the fill has to come first.
      if (timeRuler) RulerPaint_Fill(dc, left, r.top, right, r.bottom, GetSysColor(COLOR_HIGHLIGHT));
      else PatBlt(dc, left, r.top, right - left, r.bottom - r.top, DSTINVERT);
    }
  }
  DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
}

// The edges again over the ticks, and the face-coloured inner columns.
void RulerPaint_Finish(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip) {
  // Overlays come before the edges, so that the side borders and inner columns stay on top of
  // them.
  if (pane->flags & KVTVP_OVERLAYS) TrackView_PaintBarOverlays(view, pane, dc, clip);
  RECT r = pane->rect;
  DrawEdge(dc, &r, BDR_RAISEDINNER, BF_LEFT | BF_RIGHT);
  const COLORREF face = GetSysColor(COLOR_BTNFACE), shadow = GetSysColor(COLOR_BTNSHADOW);
  RulerPaint_Fill(dc, r.left + 1, r.top + 1, r.left + 2, r.bottom - 1, face);
  RulerPaint_Fill(dc, r.right - 2, r.top + 1, r.right - 1, r.bottom - 1, face);
  RulerPaint_Fill(dc, r.left + 1, r.bottom - 1, r.left + 2, r.bottom, shadow);
  RulerPaint_Fill(dc, r.right - 2, r.bottom - 1, r.right - 1, r.bottom, shadow);
}

const KvTarn_TempoEvent* RulerPaint_Event(const KvTarn_TempoMap* map, LONG i) {
  // The index is not checked: the caller must have a map with events and an index below its count.
  return static_cast<const KvTarn_TempoEvent*>(map->events->items) + i;
}

// The view's format with the tempo and signature in force at `tick`, and the
// tick where that signature began.
_kvposfmt RulerPaint_FormatAt(const tKVTRACKVIEW* view, const KvTarn_TempoMap* map, LONGLONG tick, BOOL signature,
                              LONGLONG* origin) {
  _kvposfmt f = view->posFormat;
  *origin = 0;
  if (!map) return f;
  const DWORD micros = TempoMapGetTempoAt(map, tick);
  // The map stores microseconds a quarter note: 500,000 gives 120 BPM. A result of 0 keeps the
  // view's own tempo.
  if (micros) f.tempo = 60'000'000.0 / micros;
  LONG index = -1;
  // Without signature the map's general time signature is used and index stays -1, so the origin
  // remains 0. The low word holds the beats per measure and the high word the beat unit; a zero
  // half leaves the view's value in place.
  const DWORD sig = signature ? TempoMapGetTimeSigAt(map, tick, &index) : map->timeSignature;
  if (sig & 0xFFFF) f.beatsPerMeasure = static_cast<WORD>(sig & 0xFFFF);
  if (sig >> 16) f.beatUnit = static_cast<WORD>(sig >> 16);
  if (index >= 0) *origin = RulerPaint_Event(map, index)->tick;
  return f;
}

// Cuts the painted range at the tempo map's changes and paints each piece.
void RulerPaint_Segments(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip, tKVRULERLABEL label,
                         BOOL signature, int rightInset) {
  tKVRULERPAINT paint{};
  paint.paneFlags = pane->flags;
  paint.dc = dc;
  paint.clip = *clip;
  paint.pane = pane->rect;
  paint.label = label;
  paint.tickView = !view->absoluteTime;
  // Lies far left of the bar, so the first label is not held back by the overlap test.
  paint.lastLabelRight = INT32_MIN / 2;
  const LONGLONG rangeEnd = view->visibleStart + view->visibleLength;
  const int right = pane->rect.right - rightInset;
  // Only tick positions are cut at tempo changes. Without a map the loop below is skipped and the
  // whole range is painted as one segment.
  const KvTarn_TempoMap* map = view->project && paint.tickView ? Project_GetTempoMap(view->project) : nullptr;
  tKVRULERSEGMENT seg{};
  seg.rect = RECT{pane->rect.left, pane->rect.top, right, pane->rect.bottom};
  seg.start = view->visibleStart;
  seg.rangeEnd = rangeEnd;
  const LONG count = map && map->events ? map->events->count : 0;
  for (LONG i = 0; i < count; ++i) {
    const KvTarn_TempoEvent* e = RulerPaint_Event(map, i);
    const int x = TrackView_XAtTime(view, e->tick);
    // Stopping at the first event past the right edge relies on the events being sorted by tick.
    if (x >= right) break;
    // An event before the view makes no cut, yet its tempo still counts, because
    // RulerPaint_FormatAt looks up what is in force at seg.start.
    if (x <= seg.rect.left) continue;
    seg.rect.right = x;
    seg.length = e->tick - seg.start;
    seg.format = RulerPaint_FormatAt(view, map, seg.start, signature, &seg.origin);
    // A piece of two pixels or less is not painted, but left edge and start still move on, so the
    // next piece begins at the right place.
    if (x - seg.rect.left > 2) Ruler_PaintSegment(view, &seg, &paint);
    seg.rect.left = x;
    seg.start = e->tick;
  }
  seg.rect.right = right;
  seg.length = rangeEnd - seg.start;
  // Marks the rest of the range as the final piece, which allows the parenthesised label when no
  // other label was drawn.
  seg.last = TRUE;
  seg.format = RulerPaint_FormatAt(view, map, seg.start, signature, &seg.origin);
  if (seg.length >= 3 && seg.rect.right - seg.rect.left > 2) Ruler_PaintSegment(view, &seg, &paint);
}

BOOL RulerPaint_Begin(tKVTRACKVIEW* view, tKVTVPANE* pane, const RECT* clip) {
  RECT inter;
  // Adds the scale conditions to the visibility test. When they fail, the callers still draw the
  // frame and its finish, leaving an empty bar rather than an unpainted one.
  return pane->height > 0 && IntersectRect(&inter, &pane->rect, clip) && view->visibleLength > 0 && view->mapWidth > 0;
}

}  // namespace

void Ruler_PaintBeats(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip) {
  RECT inter;
  if (pane->height <= 0 || !IntersectRect(&inter, &pane->rect, clip)) return;
  // The frame erases the bar, the segments draw on it and the finish restores the borders they may
  // have crossed, so the order of the three calls is fixed.
  RulerPaint_Frame(view, pane, dc, FALSE);
  if (RulerPaint_Begin(view, pane, clip))
    RulerPaint_Segments(view, pane, dc, clip, (pane->flags & KVRULER_SAMPLES) ? RulerLabel_SampleBeats : RulerLabel_Beats,
                        TRUE, 0);
  RulerPaint_Finish(view, pane, dc, clip);
}

void TimeRuler_Paint(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip) {
  RECT inter;
  if (pane->height <= 0 || !IntersectRect(&inter, &pane->rect, clip)) return;
  RulerPaint_Frame(view, pane, dc, TRUE);
  // Time labels do not depend on measures, so no signature lookup is asked for; the inset of 1
  // ends the marks one pixel before the right edge.
  if (RulerPaint_Begin(view, pane, clip)) RulerPaint_Segments(view, pane, dc, clip, RulerLabel_Time, FALSE, 1);
  RulerPaint_Finish(view, pane, dc, clip);
}

void EditorRuler_Paint(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip) {
  RECT inter;
  if (pane->height <= 0 || !IntersectRect(&inter, &pane->rect, clip)) return;
  RulerPaint_Frame(view, pane, dc, FALSE);
  if (RulerPaint_Begin(view, pane, clip)) {
    tKVRULERLABEL label = RulerLabel_Time;
    // The musical flag wins over the samples flag when both are set.
    if (pane->flags & KVRULER_MUSICAL) label = RulerLabel_TimeBeats;
    else if (pane->flags & KVRULER_SAMPLES) label = RulerLabel_SampleTime;
    tKVRULERPAINT paint{};
    paint.paneFlags = pane->flags;
    paint.dc = dc;
    paint.clip = *clip;
    paint.pane = pane->rect;
    paint.label = label;
    paint.tickView = !view->absoluteTime;
    paint.lastLabelRight = INT32_MIN / 2;
    // The editors' range is painted as one segment in the view's own format, with no cuts at tempo
    // changes. Its origin stays 0, and being the last segment it may use the parenthesised label.
    tKVRULERSEGMENT seg{};
    seg.rect = pane->rect;
    seg.start = view->visibleStart;
    seg.length = view->visibleLength;
    seg.rangeEnd = view->visibleStart + view->visibleLength;
    seg.format = view->posFormat;
    seg.last = TRUE;
    Ruler_PaintSegment(view, &seg, &paint);
  }
  RulerPaint_Finish(view, pane, dc, clip);
}
