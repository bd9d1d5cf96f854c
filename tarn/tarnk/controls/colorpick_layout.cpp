// The colour picker's areas, computed once from the client rectangle: the
// edit row, the buttons, the left column, the gamut swatches, the spectrum,
// the ramps and their labels.
#include <algorithm>

#include "platform/win32.h"
#include "tarnk/controls/colorpick_internal.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/skins/xptheme.h"

namespace {

// The same string as the first ramp's letter in kCpPaintLetters. Its size stands in for the other
// letters too.
constexpr UINT kCpLayoutLetterR = 48515;

// DT_CALCRECT measures without drawing. The old font goes back before the screen DC is released.
SIZE CpLetterSize(int font) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, KvGetUIFont(font));
  RECT r{0, 0, 0, 0};
  DrawTextW(dc, KvGetString(KVLANG_KERNEL, kCpLayoutLetterR), -1, &r, DT_CALCRECT | DT_SINGLELINE);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// Returns the row's top, or the bottom without edits.
int CpLayoutEdits(tKVCOLORPICK* cp, SIZE s110, SIZE s100) {
  const RECT& c = cp->client;
  const int L = c.left, T = c.top, B = c.bottom;
  cp->editFont = 110;
  if (!(cp->flags & KVCPF_EDITS)) return B;
  const int n = (cp->flags & KVCPF_ALPHA) ? 4 : 3;
  // Each field takes three columns, one for its label and two for its box. With a width of 300 and
  // four fields, col is 25, the label 25 and the box 50.
  const int col = (c.right - L) / (3 * n);
  int h = s110.cy + 14;
  // A row that would take a quarter of the height or is too narrow for its text is dropped.
  // Clearing the flag makes the later tests for edits agree.
  if (4 * h >= B - T || 2 * col < 3 * s110.cx + 4) {
    cp->flags &= ~static_cast<DWORD>(KVCPF_EDITS);
    return B;
  }
  if (16 * s100.cy < B - T && 2 * col >= 3 * s100.cx + 4) {
    cp->editFont = 100;
    h = s100.cy + 14;
  }
  const int top = B - 5 - h, bottom = B - 5;
  for (int i = 0; i < n; ++i) {
    cp->editLabels[i] = RECT{L + 3 * i * col, top, L + 3 * i * col + col, bottom};
    cp->edits[i] = RECT{L + 3 * i * col + col, top, L + 3 * i * col + 3 * col, bottom};
  }
  return top;
}

}  // namespace

void Cp_Layout(tKVCOLORPICK* cp) {
  const RECT& c = cp->client;
  const int L = c.left, T = c.top, R = c.right;
  const SIZE s110 = CpLetterSize(110), s100 = CpLetterSize(100), s130 = CpLetterSize(130);
  const int P = XPTheme_IsActive() ? 2 : 0;
  // Comes first because the row's top, Y, limits what lies above it.
  const int Y = CpLayoutEdits(cp, s110, s100);

  // Spare room by height and by width; the smaller widens the buttons and the rest of the height
  // becomes spacing. For an area 300 wide and 200 high above the edits, a is 19 and b is 9, so m
  // is 9 and e is 10.
  const int a = std::max(0, ((Y - T) / 3 - 28) / 2), b = std::max(0, ((R - L) / 9 - 14) / 2);
  const int m = std::min(a, b), e = a - m;
  const int colR = m + P + 16;
  cp->pickButton.left = cp->spaceButton.left = 2;
  cp->pickButton.right = cp->spaceButton.right = colR;
  cp->pickButton.bottom = Y - e - 5;
  cp->pickButton.top = cp->pickButton.bottom - P - m - 14;
  cp->spaceButton.bottom = cp->pickButton.top - 2;
  cp->spaceButton.top = cp->spaceButton.bottom - P - m - 14;
  const int Yc = cp->spaceButton.top - e - 10;
  cp->leftColumn = RECT{2, 5, colR, Yc};

  int labelColumn = 0;
  SIZE text{0, 0};
  cp->rampLabelMode = 0;
  // Two lines of text per ramp must fit. Each later fit overwrites the one before, so font 130
  // wins over 100, and 100 over 110.
  if (6 * s110.cy <= Yc - 5) {
    labelColumn = s110.cx + 2, text = s110, cp->rampLabelMode = 1;
    if (6 * s100.cy <= Yc - 5) labelColumn = s100.cx + 3, text = s100, cp->rampLabelMode = 2;
    if (6 * s130.cy <= Yc - 5) labelColumn = s130.cx + 4, text = s130, cp->rampLabelMode = 3;
  }

  int g = 0;
  // Left empty without the gamut flag, so hit tests there find nothing.
  cp->correctedSwatch = cp->warningSign = RECT{0, 0, 0, 0};
  if (cp->flags & KVCPF_GAMUT) {
    g = colR - 2;
    cp->correctedSwatch = RECT{colR + 5, cp->pickButton.top, colR + 5 + g, cp->pickButton.bottom};
    RECT g2{colR + 6, cp->spaceButton.top + 1, colR + 4 + g, cp->spaceButton.bottom - 1};
    // Shrinks the sign evenly to about 16 pixels wide: a width of 21 gives d = 2 and leaves 17.
    const int d = ((g2.right - g2.left) - 16) / 2;
    if (d > 0) InflateRect(&g2, -d, -d);
    cp->warningSign = g2;
    if (labelColumn && labelColumn < g) labelColumn = g;
  }

  cp->spectrum = RECT{colR + 10 + g, cp->spaceButton.top - e, R - 5, Y - 5};
  const int rampLeft = (cp->flags & KVCPF_GAMUT) ? cp->spectrum.left : colR + 10 + labelColumn;
  // The three ramps share the height less 25 pixels for the gaps that hold their markers, but get
  // at least 2 each. With Yc = 117 they are 30 high and start at 5, 46 and 87.
  const int rh = Yc - 25 <= 0 ? 2 : std::max(2, (Yc - 25) / 3);
  const int mid = (Yc - 5) / 2 - rh / 2 + 5;
  cp->ramps[0] = RECT{rampLeft, 5, R - 5, rh + 5};
  cp->ramps[1] = RECT{rampLeft, mid, R - 5, mid + rh};
  cp->ramps[2] = RECT{rampLeft, Yc - rh, R - 5, Yc};
  for (int i = 0; i < 3; ++i) {
    cp->rampLabels[i] = labelColumn ? RECT{rampLeft - 7 - text.cx, cp->ramps[i].top + (rh - text.cy) / 2 - 2,
                                           rampLeft - 5, cp->ramps[i].bottom + 5}
                                    : RECT{0, 0, 0, 0};
  }
}
