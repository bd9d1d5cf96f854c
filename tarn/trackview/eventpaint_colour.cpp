// The event palette and colour operations, the pitch and rate labels, and
// the small pixel and peak helpers the event painters share.
#include <algorithm>
#include <cmath>

#include "prefs/prefs.h"
#include "tarnk/core/text/format.h"
#include "tarnk/imageproc/colour.h"
#include "tracks/keytext.h"
#include "tracks/tempomap.h"
#include "trackview/eventarea.h"

namespace {

// Turns event settings and state into plain values for the painters: colours, label text, pixel
// widths and tick positions. The palette tints and the blended event state colours go through one
// integer blend, which rounds instead of truncating and is clamped before packing. Nothing here
// draws or keeps state of its own, and the palette reads the preferences at each call. The peak
// helpers edit the caller's buffer in place.
constexpr DWORD kEvColourSystemBit = 0x4000000u;
constexpr int kEvColourNotchMinSpacing = 6;
constexpr int kEvColourNotchMinHeight = 6;

int EvColour_Clamp(int v) { return std::clamp(v, 0, 255); }

COLORREF EvColour_Make(int r, int g, int b) {
  return RGB(EvColour_Clamp(r), EvColour_Clamp(g), EvColour_Clamp(b));
}

// Weight 0 gives a and 255 gives b. Adding 128 and the value's own high byte approximates a
// rounded division by 255: from 0 to 255 at weight 128, d is 32640 and the result 128.
int EvColour_BlendChannel(int a, int b, int w) {
  const int d = (b - a) * w;
  return a + ((d + 128 + ((d + 128) >> 8)) >> 8);
}

// Moves the channel about halfway towards 33, so dark colours become lighter: 255 gives 143, but 0
// gives 16.
int EvColour_DarkenChannel(int c) {
  const int t = (33 - c) * 128;
  return c + ((t + (t >> 8)) >> 8);
}

}  // namespace

COLORREF Color_Blend(COLORREF a, COLORREF b, int w) {
  return EvColour_Make(EvColour_BlendChannel(GetRValue(a), GetRValue(b), w),
                       EvColour_BlendChannel(GetGValue(a), GetGValue(b), w),
                       EvColour_BlendChannel(GetBValue(a), GetBValue(b), w));
}

COLORREF Color_Darken(COLORREF c) {
  return EvColour_Make(EvColour_DarkenChannel(GetRValue(c)), EvColour_DarkenChannel(GetGValue(c)),
                       EvColour_DarkenChannel(GetBValue(c)));
}

// Goes through HSL so that hue and lightness are left alone; the clamp keeps a factor above 1 from
// pushing saturation out of range.
COLORREF Color_ScaleSaturation(COLORREF c, double f) {
  KVRGBA rgba{GetBValue(c), GetGValue(c), GetRValue(c), 0xFF};
  KVHSL hsl{};
  KVRGBA_To_KVHSL(&hsl, &rgba);
  hsl.saturation = std::clamp(hsl.saturation * f, 0.0, 1.0);
  KVHSL_To_KVRGBA(&rgba, &hsl);
  return RGB(rgba.red, rgba.green, rgba.blue);
}

// The order of the steps matters. Red replaces the colour and any time selection tint before it,
// while the later steps still act on red: a selected red event becomes 255, 128, 128.
COLORREF Color_EventState(COLORREF base, BOOL inSelection, BOOL red, BOOL selected, BOOL dimmed, BOOL crossfade) {
  COLORREF c = base;
  if (inSelection) c = Color_Blend(c, RGB(255, 255, 255), 128);
  if (red) c = RGB(255, 0, 0);
  if (selected) c = Color_Blend(c, RGB(255, 255, 255), 128);
  if (dimmed) c = Color_Darken(c);
  if (crossfade) c = Color_Blend(c, GetSysColor(COLOR_BTNFACE), 128);
  return c;
}

// With the system bit set, the low 24 bits are an index for GetSysColor, otherwise they are the
// colour itself.
COLORREF TrackView_ResolveColour(DWORD setting) {
  if (setting & kEvColourSystemBit) return GetSysColor(static_cast<int>(setting & 0xFFFFFFu));
  return setting & 0xFFFFFFu;
}

void TrackView_GetEventPalette(int index, tKVEVENTPALETTE* out) {
  // The unsigned cast keeps a negative index inside the table: -1 picks entry 7.
  const COLORREF base = g_kvPrefs.trackColours[static_cast<unsigned>(index) % 8u] & 0xFFFFFFu;
  out->base = base;
  out->light = Color_Blend(base, RGB(255, 255, 255), 90);
  out->pen = Color_Blend(base, RGB(255, 255, 255), 236);
  out->shade = Color_Blend(base, RGB(0xC0, 0xC0, 0xC0), 136);
}

int TrackView_PitchLabelText(LPWSTR out, int capacity, float eventPitch, float trackPitch, BOOL withKey, DWORD key) {
  if (capacity <= 0) return 0;
  out[0] = 0;
  const double p = static_cast<double>(eventPitch) + static_cast<double>(trackPitch);
  // The event's own pitch decides whether there is a label; a track pitch alone gives none, and
  // out stays an empty string.
  if (eventPitch == 0.0f || p == static_cast<double>(trackPitch)) return 0;
  const double h = std::trunc(p);
  const double m = std::trunc(p * 1000.0);
  // Compares the integer part with the value cut to thousandths: 2.0004 counts as whole, 1.5 does
  // not and gets three decimals.
  const bool whole = h == m * 0.001;
  // Without a project key there is no name to give.
  if (withKey && key != KVTEMPO_NOKEY) {
    const LONG shift = static_cast<LONG>(std::lround(p));
    LPCWSTR name = NoteNameAt(static_cast<LONG>(key), shift, FALSE);
    return whole ? KvPrintF(out, capacity, u"%+.0f (%s)", h, name) : KvPrintF(out, capacity, u"%+.3f (%s)", p, name);
  }
  return whole ? KvPrintF(out, capacity, u"%+.0f", h) : KvPrintF(out, capacity, u"%+.3f", p);
}

int TrackView_RateLabelText(LPWSTR out, int capacity, float rate) {
  if (capacity <= 0) return 0;
  out[0] = 0;
  if (rate == 1.0f) return 0;
  return KvPrintF(out, capacity, u"%+.1f%%", (static_cast<double>(rate) - 1.0) * 100.0);
}

// Adding length - 1 before the floor rounds up: one tick at 100 pixels per 1000 ticks still takes
// a pixel, while a span of 0 gives 0.
int TrackView_TicksToPixelsCeil(const tKVTRACKVIEW* view, LONGLONG span) {
  const LONGLONG length = view->visibleLength;
  if (length <= 0) return 0;
  const long double px = (static_cast<long double>(view->mapWidth) * span + length - 1) / length;
  return static_cast<int>(std::clamp<long double>(std::floor(px), KVTV_X_MIN, KVTV_X_MAX));
}

// Each even level halves the scale and odd levels fall between: 32768, 24576, 16384, 12288, down
// to 8 at level 24.
LONG TrackView_WaveformFullScale(int zoomLevel) {
  const int z = std::clamp(zoomLevel, 0, 24);
  LONG s = 0x8000 >> ((z + 1) / 2);
  if (z & 1) s += s / 2;
  return std::max<LONG>(s, 1);
}

// The buffer must have room for count columns. Stretching 2 columns to 5 repeats them as 0, 0, 0,
// 1, 1.
void Peaks_Stretch(SHORT* values, int filled, int count, int channels) {
  if (filled <= 0 || count <= filled || channels <= 0) return;
  const int pair = 2 * channels;
  // From the end, so that no source column is overwritten before it is read.
  for (int i = count - 1; i >= 0; --i) {
    const int from = static_cast<int>(static_cast<LONGLONG>(i) * filled / count);
    if (from == i) continue;
    std::copy_n(values + from * pair, pair, values + i * pair);
  }
}

// Swaps whole columns, so the values inside a column keep their order.
void Peaks_Reverse(SHORT* values, int columns, int channels) {
  const int pair = 2 * channels;
  for (int a = 0, b = columns - 1; a < b; ++a, --b)
    std::swap_ranges(values + a * pair, values + (a + 1) * pair, values + b * pair);
}

LONGLONG TrackView_FirstNotchTick(const tKVTRACKVIEW* view, LONGLONG repeat, LONGLONG sourceZero, LONGLONG from,
                                  int bodyHeight) {
  if (repeat <= 0 || view->visibleLength <= 0 || bodyHeight <= kEvColourNotchMinHeight) return -1;
  const long double spacing = static_cast<long double>(repeat) * view->mapWidth / view->visibleLength;
  if (spacing < kEvColourNotchMinSpacing) return -1;
  // The first multiple of the repeat, counted from the source's zero, after `from`.
  const LONGLONG rel = from - sourceZero;
  // With repeat 100 and zero 50, from 250 gives 350. Below zero the division may land exactly on
  // `from`, as with -50, and the next line then steps on to 50.
  LONGLONG k = rel >= 0 ? rel / repeat + 1 : -((-rel) / repeat);
  if (sourceZero + k * repeat <= from) ++k;
  return sourceZero + k * repeat;
}
