/*
 * Fills a solid rectangle through ExtTextOutW; the right and bottom edges are exclusive.
 */
#include "tarnk/skins/fastfill.h"

#include "platform/gdi/text.h"

extern "C" BOOL KvFastFillRect(HDC dc, int x, int y, int width, int height) {
  const RECT r{x, y, x + width, y + height};
  return ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
}
