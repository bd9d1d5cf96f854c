// The preview's size arithmetic.
#include <algorithm>
#include <cmath>

#include "shell/videopreview.h"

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
  const int d = std::max(int(double(media.cx) / fitted.cx + 0.5), int(double(media.cy) / fitted.cy + 0.5));
  if (d < 1) return 1;
  return d >= 3 ? 4 : d;
}
