#include "tarnk/controls/valuecontrol.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "platform/window/input.h"
#include "platform/window/scrollbar.h"

int KvValue_Scroll(int code, int position, int minimum, int maximum, int line, int page, bool vertical) {
  long long p = page;
  if (p == 0) p = std::max(1LL, (static_cast<long long>(maximum) - minimum + 5) / 10);
  if (GetKeyState(VK_CONTROL) < 0) p *= 10;
  const long long sign = vertical ? 1 : -1;
  long long v = position;
  switch (code) {
    case SB_LINEUP: v += sign * line; break;
    case SB_LINEDOWN: v -= sign * line; break;
    case SB_PAGEUP: v += sign * p; break;
    case SB_PAGEDOWN: v -= sign * p; break;
    case SB_TOP:
      if (!vertical) return std::min(minimum, maximum);
      v = maximum;
      break;
    case SB_BOTTOM:
      if (vertical) return std::min(minimum, maximum);
      v = maximum;
      break;
    default:
      return position;
  }
  if (v < minimum) return minimum;
  if (v > maximum) return maximum;
  return static_cast<int>(v);
}

namespace {

struct TaperPoint {
  int value, position;
};
constexpr TaperPoint kAudioTaper[] = {{0, 0},     {30, 250},  {60, 400},  {120, 500},
                                      {250, 600}, {400, 800}, {700, 950}, {1000, 1000}};
constexpr TaperPoint kOctaveTaper[] = {{0, 0},          {20, 1000},     {40, 2000},     {80, 3000},
                                       {160, 4000},     {320, 5000},    {640, 6000},    {1280, 7000},
                                       {2560, 8000},    {5120, 9000},   {10240, 10000}, {20480, 11000},
                                       {40960, 12000},  {81920, 13000}, {163840, 14000}};

// Table lookup on |v| with v's sign; `inverse` exchanges the columns.
// Identity past the table's end.
int TaperLookup(bool octave, int v, bool inverse) {
  const TaperPoint* t = octave ? kOctaveTaper : kAudioTaper;
  const size_t n = octave ? std::size(kOctaveTaper) : std::size(kAudioTaper);
  const long long a = std::llabs(static_cast<long long>(v));
  auto in = [&](size_t i) -> long long { return inverse ? t[i].position : t[i].value; };
  auto out = [&](size_t i) -> long long { return inverse ? t[i].value : t[i].position; };
  if (a > in(n - 1)) return v;
  size_t i = 1;
  while (i < n - 1 && in(i) < a) ++i;
  const long long r = out(i - 1) + (a - in(i - 1)) * (out(i) - out(i - 1)) / (in(i) - in(i - 1));
  return static_cast<int>(v < 0 ? -r : r);
}

}  // namespace

void KvValue_ComputeTaper(bool octave, int minimum, int maximum, INT* offset, INT* span) {
  const long long tMax = TaperLookup(octave, maximum, false), tMin = TaperLookup(octave, minimum, false);
  long long s = tMax - tMin;
  if (s < 1) s = 1;
  *span = static_cast<INT>(s);
  const long long range = static_cast<long long>(maximum) - minimum;
  *offset = static_cast<INT>(maximum - tMax * range / s);
}

int KvValue_Tapered(bool octave, int offset, int span, int minimum, int maximum, int v) {
  const long long range = static_cast<long long>(maximum) - minimum;
  return static_cast<int>(offset + TaperLookup(octave, v, false) * range / (span ? span : 1));
}

int KvValue_Untapered(bool octave, int offset, int span, int minimum, int maximum, int w) {
  const long long range = static_cast<long long>(maximum) - minimum;
  if (range == 0) return minimum;
  return TaperLookup(octave, static_cast<int>((static_cast<long long>(w) - offset) * span / range), true);
}
