// The panner's pictures for its pan control: small speaker boxes and the
// puck, drawn once per window so the field's wedges and figures stay in
// view round them.
#include "mixer/surroundpanner_internal.h"
#include "platform/gdi.h"
#include "platform/gdi/imagelist.h"
#include "platform/gdi/shapes.h"
#include "tarnk/controls/pan.h"

namespace {

constexpr int kSpiSize = 14;
constexpr int kSpiCount = 27;  // the puck, muted and sounding speakers, the other puck
constexpr COLORREF kSpiKey = RGB(255, 0, 255);
constexpr COLORREF kSpiSpeaker = RGB(0x30, 0x3C, 0x36);
constexpr COLORREF kSpiMuted = RGB(0xA0, 0xA0, 0xA0);
constexpr COLORREF kSpiPuck = RGB(0xE0, 0x50, 0x10);

void Spi_Shape(HDC dc, const RECT& r, COLORREF fill, COLORREF edge, bool round) {
  HBRUSH brush = CreateSolidBrush(fill);
  HPEN pen = CreatePen(PS_SOLID, 1, edge);
  HGDIOBJ oldBrush = SelectObject(dc, brush), oldPen = SelectObject(dc, pen);
  if (round) Ellipse(dc, r.left, r.top, r.right, r.bottom);
  else Rectangle(dc, r.left, r.top, r.right, r.bottom);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(brush);
  DeleteObject(pen);
}

// A speaker's box sits in the outer part of its cell (speakers numbered
// clockwise from front left), clear of the figure the field writes inside.
RECT Spi_SpeakerBox(int left, int speaker) {
  static const int kDx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
  static const int kDy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
  constexpr int kBox = 6;
  auto at = [](int d) { return d < 0 ? 0 : d > 0 ? kSpiSize - kBox : (kSpiSize - kBox) / 2; };
  const int x = left + at(kDx[speaker]), y = at(kDy[speaker]);
  return RECT{x, y, x + kBox, y + kBox};
}

}  // namespace

HIMAGELIST SurroundPanner_MakeImages() {
  HIMAGELIST list = ImageList_Create(kSpiSize, kSpiSize, ILC_COLOR32 | ILC_MASK, kSpiCount, 0);
  if (!list) return nullptr;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP strip = CreateCompatibleBitmap(screen, kSpiSize * kSpiCount, kSpiSize);
  ReleaseDC(nullptr, screen);
  if (!dc || !strip) {
    if (dc) DeleteDC(dc);
    if (strip) DeleteObject(strip);
    ImageList_Destroy(list);
    return nullptr;
  }
  HGDIOBJ old = SelectObject(dc, strip);
  const RECT all{0, 0, kSpiSize * kSpiCount, kSpiSize};
  HBRUSH key = CreateSolidBrush(kSpiKey);
  FillRect(dc, &all, key);
  DeleteObject(key);
  // Index 0 and the last: the puck; from 2 a muted and a sounding picture
  // per speaker (3, 5, ... 17 sounding: speaker (index - 3) / 2).
  for (int i = 0; i < kSpiCount; ++i) {
    const int left = i * kSpiSize;
    if (i == 0 || i == kSpiCount - 1) {
      Spi_Shape(dc, RECT{left + 1, 1, left + kSpiSize - 1, kSpiSize - 1}, kSpiPuck, RGB(0, 0, 0), true);
      continue;
    }
    const int sounding = i % 2 ? i : i + 1;
    if (sounding < 3 || sounding > 17) continue;
    const COLORREF colour = i % 2 ? kSpiSpeaker : kSpiMuted;
    Spi_Shape(dc, Spi_SpeakerBox(left, (sounding - 3) / 2), colour, colour, false);
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  ImageList_AddMasked(list, strip, kSpiKey);
  DeleteObject(strip);
  return list;
}

void SurroundPanner_GiveImages(HWND pan, HIMAGELIST list) {
  if (!pan || !list) return;
  tKVPANIMAGES images{};
  images.normal = list;
  images.edgeBand = kSpiSize + 2;
  images.cornerBand = kSpiSize + 2;
  images.puckWidth = kSpiSize;
  images.puckHeight = kSpiSize;
  images.drawLines = 1;
  SendMessageW(pan, 0x60C, 0, reinterpret_cast<LPARAM>(&images));
}
