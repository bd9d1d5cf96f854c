/*
 * Computes the value a scroll code leads to; the result goes back to the caller, who stores it.
 */
#include "tarnk/controls/valuecontrol.h"

#include <algorithm>

#include "platform/window/input.h"
#include "platform/window/scrollbar.h"

int KvValue_Scroll(int code, int position, int minimum, int maximum, int line, int page, bool vertical) {
  long long p = page;
  // A tenth, rounded, at least 1: 0 to 100 gives 105 / 10 = 10.
  if (p == 0) p = std::max(1LL, (static_cast<long long>(maximum) - minimum + 5) / 10);
  if (GetKeyState(VK_CONTROL) < 0) p *= 10;
  // SB_LINEUP is also SB_LINELEFT, so it adds when vertical and subtracts when horizontal.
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
