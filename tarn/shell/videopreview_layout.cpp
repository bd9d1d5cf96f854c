// The preview's size arithmetic.
#include <algorithm>
#include <cmath>
#include <string>

#include "shell/videopreview.h"
#include "tarnk/core/text/format.h"

// Works out the shown size of a video and the divisor its frames can be shrunk by, then formats
// the pane's half of the status line. Scaling is by whole numbers only: 1920x1080 in 800x600 needs
// 3 by width and 2 by height, so the larger, 3, gives 640x360.
SIZE VideoPreview_FitSize(SIZE media, SIZE area, double aspect, BOOL squarePixels) {
  if (squarePixels) media.cx = LONG(double(media.cx) * aspect + 0.5);
  if (media.cx <= 0 || media.cy <= 0 || area.cx <= 0 || area.cy <= 0) return SIZE{0, 0};
  if (media.cx > area.cx || media.cy > area.cy) {
    const LONG byWidth = (media.cx + area.cx - 1) / area.cx, byHeight = (media.cy + area.cy - 1) / area.cy;
    const LONG d = std::max(byWidth, byHeight);
    return SIZE{media.cx / d, media.cy / d};
  }
  const LONG m = std::min(area.cx / media.cx, area.cy / media.cy);
  return SIZE{media.cx * m, media.cy * m};
}

int VideoPreview_DivisorFor(SIZE media, SIZE fitted) {
  if (fitted.cx <= 0 || fitted.cy <= 0) return 4;
  // Ratios that round to 3 or more ask for 4, so 1920x1080 shown at 640x360 gives 4; an enlarged
  // picture gives 0 or 1 and ends as 1.
  const int d = std::max(int(double(media.cx) / fitted.cx + 0.5), int(double(media.cy) / fitted.cy + 0.5));
  if (d < 1) return 1;
  return d >= 3 ? 4 : d;
}

int VideoPreview_DisplayText(WCHAR* out, int capacity, SIZE pane, double videoRate, const double stats[3]) {
  if (capacity <= 0) return 0;
  KvPrintF(out, capacity, u"Display: %dx%d", int(pane.cx), int(pane.cy));
  int n = int(std::char_traits<char16_t>::length(out));
  // The measured rate only once enough of the measuring ring is filled to
  // mean something (a slow video fills it slowly).
  const double filled = videoRate > 6.0 ? 0.1 : 0.0;
  if (stats != nullptr && stats[2] > filled && n < capacity - 1) {
    KvPrintF(out + n, capacity - n, u", %.2f fps", stats[1]);
    n += int(std::char_traits<char16_t>::length(out + n));
  }
  return n;
}
