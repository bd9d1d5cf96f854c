// Measure arithmetic of the tempo-mapping views: measure indexes from
// pixels and sample positions, a measure's sample position, the measure
// length's limits, and which measures the measure marker bar draws.
#include <algorithm>
#include <cmath>

#include "dialogs/meterloom/meterloom.h"
#include "tarnk/core/ui/uifont.h"
#include "trackview/trackview.h"
#include "trackview/variantview.h"

namespace {

// Converts between pixels, sample positions and measure indexes from the record's downbeat and
// measure length, with times in 100-ns units. The functions given a view fetch its record through
// Meterloom_Record, and the lookups from a pixel or sample answer -1 without one. Only
// Meterloom_ScaleMeasure writes to the record, and it changes the length alone, so its callers
// must bring the last and current measure back in step. MeasureBar_VisibleMeasures combines the
// zoom, the painted "Downbeat" box and the picked marker to choose the markers to draw.
constexpr LONGLONG kMlUnitsPerSecond = 10000000;
// A sample position this close before a measure (0.4 s) belongs to it.
constexpr LONGLONG kMlMeasureLead = 4000000;
constexpr int kMlMarkerFont = 110;
constexpr LONGLONG kMlMaxDoubled = KVMETERLOOM_MAX_MEASURE - 1;
// The marker bar's step never grows past this many measures.
constexpr LONG kMlMaxStep = 1L << 24;

// The product is taken in floating point so that a long span times the width cannot overflow;
// visible must not be 0.
LONGLONG MlPixels(LONGLONG span, int width, LONGLONG visible) {
  return std::llround(static_cast<long double>(span) * width / visible);
}

}  // namespace

LONGLONG Meterloom_ClampMeasure(LONGLONG length) {
  return std::clamp<LONGLONG>(length, KVMETERLOOM_MIN_MEASURE, KVMETERLOOM_MAX_MEASURE);
}

double Meterloom_TempoOf(LONGLONG length) {
  return length != 0 ? KVMETERLOOM_TEMPO_UNITS / static_cast<double>(length) : 120.0;
}

LONG Meterloom_LastMeasureOf(const tKVMETERLOOM* rec) {
  if (!rec || rec->measureLength <= 0) return 0;
  // Indexes start at 0, hence the minus one: with 60 s of media, a downbeat at 0.5 s and 2 s
  // measures, 29 whole measures fit and the last index is 28. A downbeat past the end gives a
  // negative value, held to 0.
  const LONGLONG last = (rec->mediaLength - rec->downbeat) / rec->measureLength - 1;
  return static_cast<LONG>(std::clamp<LONGLONG>(last, 0, 0x7FFFFFFF));
}

LONG Meterloom_MeasureAtX(const tKVTRACKVIEW* view, int x) {
  const tKVMETERLOOM* rec = Meterloom_Record(view);
  if (!rec || rec->measureLength <= 0) return -1;
  const LONGLONG t = VariantView_XToTime(view, x);
  // Tested before dividing, because integer division rounds toward zero and would put a time just
  // before the downbeat into measure 0.
  if (t < rec->downbeat) return -1;
  return static_cast<LONG>((t - rec->downbeat) / rec->measureLength);
}

LONG Meterloom_MeasureAtSample(const tKVTRACKVIEW* view, const LONGLONG* samples) {
  const tKVMETERLOOM* rec = Meterloom_Record(view);
  if (!rec || !samples || rec->measureLength <= 0) return -1;
  const LONGLONG t =
      rec->sampleRate ? static_cast<LONGLONG>(static_cast<double>(*samples) / rec->sampleRate * kMlUnitsPerSecond + 0.5)
                      : 0;
  if (t + kMlMeasureLead < rec->downbeat) return -1;
  // With the downbeat at 0.5 s and 2 s measures, a position at 2.1 s gives (2.1 + 0.4 - 0.5) / 2 =
  // 1, though measure 1 starts at 2.5 s.
  return static_cast<LONG>((t + kMlMeasureLead - rec->downbeat) / rec->measureLength);
}

LONG Meterloom_MeasureToSample(const tKVTRACKVIEW* view, LONGLONG* out, LONG index) {
  const tKVMETERLOOM* rec = Meterloom_Record(view);
  // A negative index or missing record leaves *out untouched and the return value does not show
  // it, so callers must set *out beforehand.
  if (rec && out && index >= 0) {
    const double start = static_cast<double>(rec->downbeat + static_cast<LONGLONG>(index) * rec->measureLength);
    *out = static_cast<LONGLONG>(start * 1e-7 * static_cast<double>(rec->sampleRate) + 0.5);
  }
  return index;
}

BOOL Meterloom_ScaleMeasure(tKVMETERLOOM* rec, int factor) {
  if (!rec || rec->measureLength <= 0) return FALSE;
  if (factor == 2) {
    const LONGLONG doubled = rec->measureLength * 2;
    if (doubled > kMlMaxDoubled || rec->downbeat + doubled > rec->mediaLength) return FALSE;
    rec->measureLength = doubled;
    return TRUE;
  }
  if (factor == -2) {
    const LONGLONG halved = rec->measureLength / 2;
    // 16,000,000 halves to exactly 8,000,000 and passes; 15,999,999 halves to 7,999,999 and is
    // refused.
    if (halved < KVMETERLOOM_MIN_MEASURE) return FALSE;
    rec->measureLength = halved;
    return TRUE;
  }
  return FALSE;
}

int MeasureBar_MarkerWidth() {
  const SIZE* size = KvGetUIFontSize(kMlMarkerFont);
  return (size && size->cx > 0 ? size->cx : 6) + 3;
}

LONG MeasureBar_VisibleMeasures(const tKVTRACKVIEW* view, const tKVTVPANE* pane, const tKVMETERLOOM* rec,
                                LONG* step, LONG* end, LONG* phase) {
  LONG s = 1, e = 0, p = 1;
  LONG first = 0;
  const LONGLONG visible = view ? view->visibleLength : 0;
  const LONGLONG m = rec ? rec->measureLength : 0;
  const int width = pane ? pane->width : 0;
  if (visible > 0 && m > 0 && width > 0) {
    // Pixels a measure; when under one pixel, the smallest run of measures
    // that makes one.
    const LONGLONG f = MlPixels(m, width, visible);
    LONG g = 1;
    LONGLONG h = f;
    if (f == 0) {
      g = 2;
      while (g < kMlMaxStep && MlPixels(g * m, width, visible) <= 0) ++g;
      // At a tenth of a pixel per measure, g stops at 5, whose half pixel rounds up to 1. The
      // floor of 1 keeps the box loop below advancing.
      h = std::max<LONGLONG>(1, MlPixels(g * m, width, visible));
    }
    // Thinned so markers stand at least two marker widths apart.
    const int marker = MeasureBar_MarkerWidth();
    while (s < kMlMaxStep && MlPixels(static_cast<LONGLONG>(s) * m, width, visible) < 2 * marker) s *= 2;
    // The first marker clear of the "Downbeat" box.
    first = 1;
    const RECT& box = rec->downbeatBox;
    if (box.right > box.left) {
      // x starts where measure 1 lies, taking the box's left edge as the downbeat. With a box from
      // 100 to 160 and 33 pixels a measure, 133 is covered and 166 is clear, so first becomes 2.
      LONGLONG x = box.left + f;
      while (x >= box.left && x <= box.right + 3) {
        first += g;
        x += h;
      }
    }
    const LONGLONG q = (rec->mediaLength - rec->downbeat) / m;
    // The end is exclusive and counts a last, partial measure too: 60 s of media with a downbeat
    // at 0.5 s and 2 s measures gives 29 whole ones and an end of 30.
    e = static_cast<LONG>(std::max<LONGLONG>(0, q + (rec->downbeat + q * m < rec->mediaLength ? 1 : 0)));
    p = first % s == 0 ? s : first % s;
    if (rec->picked) {
      const LONG picked = Meterloom_MeasureAtSample(view, &rec->pickedSamples);
      if (picked >= first) {
        while ((picked - first) % s != 0) ++first;
      } else {
        // The picked measure lies before first, so first moves up, by less than one step, onto the
        // picked measure's grid: with step 4, first 6 and picked 3, it becomes 7.
        for (LONG k = 0; k < s && (picked - p) % s != 0; ++k) {
          ++first;
          p = first % s == 0 ? s : first % s;
        }
      }
    }
  }
  if (step) *step = s;
  if (end) *end = e;
  if (phase) *phase = p;
  return first;
}
