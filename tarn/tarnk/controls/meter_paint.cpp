// Meter painting: a cached bar image holding the lit and unlit bar, copied
// per channel around the level edge, with hold marks and clip boxes.
#include <cmath>
#include <cstring>

#include "platform/win32.h"
#include "tarnk/controls/meter_internal.h"
#include "tarnk/controls/meter_shared.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/skins/fastfill.h"

namespace {

// What the shared meter steps need of this meter.
struct MtSharedTraits {
  using Record = tKVMETER;
  using BkProc = KVMETERBKPROC;
  using Clip = INT;
  // The shared steps are templates that read the record through these names, so each constant must
  // stay the meter's own bit for that purpose.
  static constexpr DWORD kHostBackgroundState = KVMST_HOSTBACKGROUND;
  static constexpr DWORD kShortenState = KVMST_SHORTEN;
  static constexpr DWORD kSharedClipState = KVMST_SHAREDCLIP;
  static constexpr DWORD kBothEdgesState = KVMST_BOTHEDGES;
  static constexpr DWORD kSeparateStyle = KVMS_SEPARATE;
  static constexpr DWORD kLabelledStyle = KVMS_LABELLED;
  static constexpr DWORD kScaleStyle = KVMS_SCALE;
  static bool Vertical(const Record* m) { return Mt_Vertical(m); }
  static HDC MemoryDc() { return Mt_MemoryDc(); }
  static void ChannelSpan(const Record* m, UINT i, int* start, int* size) { Mt_ChannelSpan(m, i, start, size); }
  static bool ClipText(const Record* m, Clip value, LPWSTR out, int size) { return Mt_ClipText(m, value, out, size); }
};

// Colours are in COLORREF order, blue-green-red, so 0x0000FF is red. Red covers the top 3 dB (20 *
// log10(0.708) is -3), yellow goes down to about -6 dB and green takes the rest.
const tKVMETERCOLOUR kMtLowColours[] = {
    {0.70794576f, 0x0000FF, 0x000080}, {0.5f, 0x00FFFF, 0x008080}, {0.0f, 0x00FF00, 0x008000}};
// Rows here are the corners of gradients: band i blends from row i to row i + 1, so four rows make
// three bands, ending at about -6 dB, -20 dB and the floor. The last row supplies just an end
// colour.
const tKVMETERCOLOUR kMtHighColours[] = {
    {0.5f, 0x0023FF, 0x5B5D6F}, {0.1f, 0x00FCFE, 0x98AAA9}, {0.0f, 0x55FF00, 0x808C76}, {0.0f, 0x55FF00, 0x808C76}};

// The colour bands of one copy of the bar proper, which lies at (x0, y0)
// and is pw by ph.
void MtBands(tKVMETER* m, HDC dc, int x0, int y0, int pw, int ph, bool lit) {
  const tKVMETERCOLOUR* table;
  UINT count;
  bool high = (m->state & KVMST_TRUECOLOUR) != 0;
  if (high) {
    table = m->highColours;
    count = m->highColourCount;
    // A gradient needs two rows, so a shorter table is replaced by the built-in one together with
    // its count.
    if (!table || count < 2) table = kMtHighColours, count = 4;
  } else {
    table = m->lowColours;
    count = m->lowColourCount;
    if (!table || count < 2) table = kMtLowColours, count = 3;
  }
  bool vertical = Mt_Vertical(m);
  bool inverted = (m->style & KVMS_INVERTED) != 0;
  int length = m->scaleLength;
  auto colour = [&](UINT i) { return lit ? table[i].lit : table[i].unlit; };
  // Distance of a threshold from the 0 dB end.
  auto depth = [&](float t) { return length - Mt_PositionOfRatio(m, t, length); };
  // Takes two distances from the 0 dB end, which is the top of a vertical bar and the right of a
  // horizontal one. With x0 = 1 and pw = 100, a horizontal band(0, 10) covers columns 91 to 100.
  auto band = [&](int a, int b) {
    return vertical ? RECT{x0, y0 + a, x0 + pw, y0 + b} : RECT{x0 + pw - b, y0, x0 + pw - a, y0 + ph};
  };
  // An inverted bar ignores the thresholds: it has one band over the whole length, in the first
  // colour or blending from the first to the second.
  if (inverted) {
    RECT r = band(0, length < (vertical ? ph : pw) ? length : (vertical ? ph : pw));
    if (high) MeterShared_Gradient(dc, r, colour(0), colour(1), 0xF, vertical, false);
    else MeterShared_Fill(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, colour(0));
    return;
  }
  int extent = vertical ? ph : pw;
  int at = 0;
  UINT bands = high ? count - 1 : count;
  for (UINT i = 0; i < bands && at < extent; ++i) {
    // A threshold of zero has no logarithm and is taken as the floor end.
    int end = table[i].threshold <= 0.0f ? length : depth(table[i].threshold);
    // Rounds down to an even row, so 37 becomes 36; the next band starts at the rounded row, which
    // leaves no gap.
    if (high && vertical) end &= ~1;
    if (end > extent) end = extent;
    // A band squeezed to nothing is skipped without moving the start, so the next one continues
    // from the same place.
    if (end <= at) continue;
    RECT r = band(at, end);
    if (high) {
      // The first band adds a bit for the 0 dB end and the one that reaches the extent adds a bit
      // for the floor end. A single band covering everything thus gets 15, the same mask the
      // inverted bar passes.
      UINT edges = vertical ? (i == 0 ? 7 : 5) | (end == extent ? 8 : 0) : (i == 0 ? 0xE : 0xA) | (end == extent ? 1 : 0);
      MeterShared_Gradient(dc, r, colour(i), colour(i + 1), edges, vertical, false);
    } else {
      MeterShared_Fill(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, colour(i));
    }
    at = end;
  }
}

// Ticks every few dB and dB labels, into the label cells when the labelled
// layout has them, else into both copies of the bar.
void MtScale(tKVMETER* m, HDC mem) {
  bool vertical = Mt_Vertical(m);
  bool cells = m->labelImage != nullptr;
  bool labelled = (m->style & KVMS_LABELLED) != 0;
  int n = static_cast<int>(m->channelCount);
  double ratio = m->displayRange ? m->displayRange : m->fullScale;
  // The shown range in whole dB: a ratio of 32768 gives 90.3 and so 90.
  int range = ratio > 1.0 ? static_cast<int>(std::trunc(20.0 * std::log10(ratio))) : 0;
  int length = vertical ? m->barHeight - m->clipHeight : m->barWidth - m->clipWidth - 2;
  // Below 3 dB the integer division range / 3 would be zero and the next step would divide by it.
  if (range < 3 || length < 1) return;
  int need = vertical ? m->digitHeight : 3 * m->digitWidth;
  double perStep = static_cast<double>(length) / (range / 3);
  // Ticks stand at least 3 pixels apart. For 90 dB on 60 pixels a 3 dB step is 2 pixels, raised to
  // 3, so k1 is ceil(1.5) = 2 and the ticks come every 6 dB. The small constant keeps an exact
  // ratio from being rounded up by a floating-point error.
  if (perStep < 3.0) perStep = 3.0;
  int k1 = static_cast<int>(std::ceil(perStep * range / (3.0 * length) - 0.000001));
  if (k1 < 1) k1 = 1;
  int tick = 3 * k1;
  // The dB a label needs with 2 pixels of air, rounded up to a multiple of 3. For a height of 10
  // on 200 pixels and 90 dB that is ceil(1.8) = 2 steps, or 6 dB.
  int l0 = 3 * static_cast<int>(std::ceil(static_cast<double>(need + 2) * range / (3.0 * length)));
  int l1 = l0 > tick ? l0 : tick;
  // Rounded up to a whole number of ticks so that labels fall on ticks: 9 dB of need with ticks
  // every 6 dB gives a label every 12 dB.
  int step = (l1 + tick - 1) / tick * tick;
  int nextLabel = (l0 + tick - 1) / tick * tick;
  // The last label keeps half its own room free before the floor end and lies no later than the
  // last tick.
  double lastAt = range - tick < range - l0 / 2.0 ? range - tick : range - l0 / 2.0;
  int lastLabel = static_cast<int>(std::floor(lastAt / tick)) * tick;

  bool both = MeterShared_BothEdges<MtSharedTraits>(m, vertical, labelled, n);
  bool inside = (m->style & KVMS_INSIDETICKS) != 0;

  int rw, rh;
  MeterShared_ScaleTargets t = MeterShared_ScaleSurface(m, mem, cells, vertical, &rw, &rh);
  int inset = labelled ? 0 : 1;
  bool texts = rw > 2 * m->digitWidth + 5 && rh > m->digitHeight;
  int properEnd = m->barWidth - m->clipWidth;
  // Starts far outside the bar so that the first label passes the overlap test; rows grow
  // downwards from there and columns shrink to the left.
  int previous = vertical ? -0x10000 : 0x10000;
  // Goes down in steps of 3 dB from full scale, stops one tick short of the floor and ends at 138
  // dB at the latest.
  for (int k = k1; 3 * k <= range - tick && k < 47; k += k1) {
    bool isLabel = 3 * k == nextLabel && nextLabel <= lastLabel;
    // Once the last label is reached, the next one is put out of reach and the remaining marks are
    // plain ticks.
    if (isLabel) nextLabel = nextLabel < lastLabel ? nextLabel + step : 0x7FFFFFFF;
    double level = std::pow(10.0, -3.0 * k / 20.0);
    int pos = Mt_PositionOfRatio(m, level, m->scaleLength);
    int depth = m->scaleLength - pos;
    WCHAR text[12];
    int chars = KvPrintF(text, 12, u"%d", 3 * k);
    SIZE ext{0, 0};
    if (isLabel) GetTextExtentPoint32W(mem, text, chars, &ext);
    if (vertical) {
      int row = m->clipHeight + depth;
      if (row >= rh) continue;
      if (inside) {
        MeterShared_ScaleMark(mem, t, 0, row, 2, 1);
        int top = row - 1 - m->digitHeight / 2;
        // A label inside the bar needs more than a text height of distance from the previous one
        // and must fit above the lower edge; otherwise its tick stands alone.
        if (isLabel && texts && top > previous + m->digitHeight && top <= rh - m->digitHeight) {
          MeterShared_ScaleText(mem, t, 4, top, text, chars);
          previous = top;
        }
        continue;
      }
      int len = isLabel ? 2 : 1;
      MeterShared_ScaleMark(mem, t, rw - inset - len, row, len, 1);
      if (both) MeterShared_ScaleMark(mem, t, inset, row, len, 1);
      if (isLabel && texts) {
        // Centred in a label cell, or right-aligned beside the tick when drawn on the bar itself.
        int x = cells ? (rw - ext.cx) / 2 : rw - 4 - ext.cx;
        MeterShared_ScaleText(mem, t, x, row - m->digitHeight / 2 + 1, text, chars);
      }
    } else {
      int col = properEnd - 1 - depth;
      if (col < 1) continue;
      if (inside) {
        MeterShared_ScaleMark(mem, t, col, rh - 2, 1, 2);
        int x = col - ext.cx / 2;
        if (isLabel && texts && x + 4 * m->digitWidth <= previous && x >= 2 * m->digitWidth) {
          MeterShared_ScaleText(mem, t, x, rh - 2 - m->digitHeight, text, chars);
          previous = x;
        }
        continue;
      }
      int len = isLabel ? 1 : 2;
      MeterShared_ScaleMark(mem, t, col, inset, 1, len);
      if (both) MeterShared_ScaleMark(mem, t, col, rh - inset - len, 1, len);
      if (isLabel && texts) MeterShared_ScaleText(mem, t, col - ext.cx / 2, 3, text, chars);
    }
  }
  // MtBuild goes on to copy the clip box within the bar image, so that bitmap must be the selected
  // one on return.
  if (cells) SelectObject(mem, m->barImage);
}

// Expects barWidth, barHeight and the labelled layout to be set already, as Mt_Paint does. On
// failure barImage stays null and nothing is left selected in mem.
bool MtBuild(tKVMETER* m, HDC mem) {
  m->face = GetSysColor(COLOR_BTNFACE);
  bool vertical = Mt_Vertical(m);
  int n = static_cast<int>(m->channelCount);
  // The image holds two copies, lit first and unlit beside or below it. For a vertical bar 20 wide
  // the same pixel of the unlit copy lies 20 columns to the right.
  m->unlitX = vertical ? m->barWidth : 0;
  m->unlitY = vertical ? 0 : m->barHeight;
  HDC screen = GetDC(nullptr);
  // Made for the screen's DC, because a fresh memory DC holds a monochrome bitmap and would yield
  // a monochrome image.
  m->barImage = CreateCompatibleBitmap(screen, vertical ? 2 * m->barWidth : m->barWidth,
                                       vertical ? m->barHeight : 2 * m->barHeight);
  ReleaseDC(nullptr, screen);
  if (!m->barImage) return false;
  HGDIOBJ old = SelectObject(mem, m->barImage);
  HGDIOBJ oldFont = SelectObject(mem, KvGetUIFont(110));
  MeterShared_Fill(mem, 0, 0, vertical ? 2 * m->barWidth : m->barWidth, vertical ? m->barHeight : 2 * m->barHeight,
                   m->face);
  if (m->style & KVMS_SHAREDCLIP) m->state |= KVMST_SHAREDCLIP;
  else m->state &= ~static_cast<DWORD>(KVMST_SHAREDCLIP);
  // The order matters from here on: the clip box takes its room first, the scale length is worked
  // out next, and the bands and ticks are then placed by both.
  m->clipWidth = m->clipHeight = 0;
  if (m->style & KVMS_CLIPBOX) {
    SIZE box{4, 4};
    if (m->style & KVMS_CLIPTEXT) box = MeterShared_Extent(mem, u" -00.0");
    MeterShared_SizeClipBox<MtSharedTraits>(m, box, (m->state & KVMST_KEEPCLIPBOX) != 0);
  }
  Mt_ComputeScaleLength(m);
  // The bar proper lies below (vertical) or left of the clip area.
  int pw = vertical ? m->barWidth : m->barWidth - m->clipWidth;
  int ph = vertical ? m->barHeight - m->clipHeight : m->barHeight;
  int px = 0, py = vertical ? m->clipHeight : 0;
  for (int copy = 0; copy < 2; ++copy) {
    int ox = copy ? m->unlitX : 0, oy = copy ? m->unlitY : 0;
    RECT frame{ox + px + 1, oy + py + 1, ox + px + pw - 1, oy + py + ph - 1};
    // The bands stay one pixel inside the copy, which leaves room for the sunken edge drawn after
    // them.
    MtBands(m, mem, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, copy == 0);
    RECT edge{ox + px, oy + py, ox + px + pw, oy + py + ph};
    DrawEdge(mem, &edge, BDR_SUNKENOUTER, BF_RECT);
  }
  SIZE digit = MeterShared_Extent(mem, u"0");
  m->digitWidth = digit.cx;
  m->digitHeight = digit.cy;
  // Without a label image the scale is drawn on the bars themselves, which is what happens for a
  // single channel or a scale of 31 pixels or less.
  if ((m->style & KVMS_LABELLED) && n > 1 && m->scaleLength > 31) {
    HDC screenDc = GetDC(nullptr);
    m->labelImage = CreateCompatibleBitmap(screenDc, vertical ? 3 * m->labelCellWidth : m->labelCellWidth,
                                           vertical ? m->labelCellHeight : 3 * m->labelCellHeight);
    ReleaseDC(nullptr, screenDc);
  }
  if ((m->style & KVMS_CLIPBOX) && (m->style & KVMS_LABELLED) && m->clipWidth > 0 && m->clipHeight > 0) {
    HDC screenDc = GetDC(nullptr);
    m->clipImage = CreateCompatibleBitmap(screenDc, m->clipWidth, m->clipHeight);
    ReleaseDC(nullptr, screenDc);
  }
  if ((m->style & KVMS_SCALE) && m->scaleLength > 31) MtScale(m, mem);
  if ((m->style & KVMS_CLIPBOX) && !(m->style & KVMS_CLIPTEXT)) {
    // The plain box shows the bar's 0 dB end in the lit copy.
    if (vertical && m->clipHeight > 2) BitBlt(mem, 0, 0, m->clipWidth, m->clipHeight - 2, mem, 0, py, SRCCOPY);
    if (!vertical && m->clipWidth > 0) BitBlt(mem, pw, 0, m->clipWidth, m->clipHeight, mem, pw - m->clipWidth, 0, SRCCOPY);
  }
  // A bitmap can be selected into one DC at a time and cannot be deleted while selected, so the
  // image must leave mem before others select or delete it.
  SelectObject(mem, oldFont);
  SelectObject(mem, old);
  return true;
}

}  // namespace

void Mt_Paint(tKVMETER* m, HDC dc, KVMETERBKPROC proc, void* context) {
  if (m->width < 1 || m->height < 1) return;
  if (m->fullScale < 1) m->floor = 1.0;
  bool vertical = Mt_Vertical(m);
  int n = static_cast<int>(m->channelCount);
  // Built at the first paint and again after Mt_DeleteImages; in between, painting just copies
  // from the image.
  if (!m->barImage) {
    m->barWidth = m->width;
    m->barHeight = m->height;
    if (m->style & KVMS_SEPARATE) {
      int t = vertical ? m->width : m->height;
      // Rounded up so the bars cover the whole thickness: 20 pixels for 3 channels give (20 + 2) /
      // 3 = 7. The channel count must be at least 1.
      int each = (t + n - 1) / n;
      if (each < 1) each = 1;
      (vertical ? m->barWidth : m->barHeight) = each;
    }
    if (m->style & KVMS_LABELLED) Mt_LabelledLayout(m);
    else m->labelOffset = 0;
    // A failed build shows a solid blue area. As barImage is still null, the next paint tries
    // again.
    if (!MtBuild(m, Mt_MemoryDc())) {
      MeterShared_Fill(dc, m->rect.left, m->rect.top, m->width, m->height, RGB(0, 0, 255));
      return;
    }
  }
  // Brings the hold marks up to the present time before their positions are read below.
  Mt_RunHolds(m, GetTickCount());
  HDC mem = Mt_MemoryDc();
  HGDIOBJ old = SelectObject(mem, m->barImage);
  HGDIOBJ oldFont = SelectObject(mem, KvGetUIFont(110));
  const int L = m->scaleLength;
  const bool inverted = (m->style & KVMS_INVERTED) != 0;
  const int ux = m->unlitX, uy = m->unlitY;
  const int left = m->rect.left, top = m->rect.top;
  const int properEnd = m->barWidth - m->clipWidth;  // horizontal: the 0 dB end
  // Clip texts are drawn into this part of the cached image, so the host's background is put back
  // first to cover those of the previous paint.
  if (proc && (m->style & KVMS_CLIPBOX) && (m->style & KVMS_CLIPTEXT))
    MeterShared_Background<MtSharedTraits>(
        m, mem, vertical ? RECT{0, 0, m->barWidth, m->clipHeight} : RECT{properEnd, 0, m->barWidth, m->barHeight}, proc,
        context);
  bool sharedText = (m->state & KVMST_SHAREDCLIP) && n > 1 && (m->style & KVMS_CLIPTEXT);
  const bool labelled = (m->style & KVMS_LABELLED) != 0;
  for (int i = 0; i < n; ++i) {
    tKVMETERCHANNEL& c = m->channels[i];
    int start = 0, size = 0;
    Mt_ChannelSpan(m, static_cast<UINT>(i), &start, &size);
    // A labelled layout's bar image is one bar wide, like a framed one.
    int src = (m->style & (KVMS_SEPARATE | KVMS_LABELLED)) ? 0 : start;
    // Distance of the level edge from the 0 dB end: on a scale of 100 pixels a position of 70
    // gives 30, and a level above full scale gives 0.
    int depth = L - c.levelPosition > 0 ? L - c.levelPosition : 0;
    int aboveX = inverted ? 0 : ux, aboveY = inverted ? 0 : uy;  // the 0 dB side of the edge
    int belowX = inverted ? ux : 0, belowY = inverted ? uy : 0;
    if (m->state & KVMST_BLANK) {
      RECT well = vertical ? RECT{left + start, top + m->clipHeight, left + start + size, m->rect.bottom}
                           : RECT{left, top + start, m->rect.right - m->clipWidth, top + start + size};
      DrawEdge(dc, &well, BDR_SUNKENOUTER, BF_RECT);
      MeterShared_Background<MtSharedTraits>(m, dc, RECT{well.left + 1, well.top + 1, well.right - 1, well.bottom - 1},
                                             proc, context);
    } else if (vertical) {
      int ch = m->clipHeight, y = ch + depth;
      // A level at or below the floor end leaves nothing to draw on the floor side.
      if (y > m->height) y = m->height;
      BitBlt(dc, left + start, top + ch, size, y - ch, mem, src + aboveX, ch + aboveY, SRCCOPY);
      if (y < m->height) {
        BitBlt(dc, left + start, top + y, size, m->height - y, mem, src + belowX, y + belowY, SRCCOPY);
        // A black line marks the edge and spares one pixel on either side for the bar's frame.
        if (size > 2) PatBlt(dc, left + start + 1, top + y, size - 2, 1, BLACKNESS);
      }
      // A held peak is one row of the picture that belongs to the other side of the edge, so a lit
      // row shows within the unlit part. With a scale of 100 and a peak at 80 it lies 20 rows
      // below the clip area.
      if (c.peakPosition > c.levelPosition && c.peakPosition <= L) {
        int row = ch + L - c.peakPosition;
        BitBlt(dc, left + start, top + row, size, 1, mem, src + (inverted ? ux : 0), row, SRCCOPY);
      }
      // The mirror case: a row of the unlit picture within the lit part, or the reverse on an
      // inverted bar.
      if (c.valleyPosition < c.levelPosition && c.valleyPosition >= 0) {
        int row = ch + L - c.valleyPosition;
        if (row < m->height) BitBlt(dc, left + start, top + row, size, 1, mem, src + (inverted ? 0 : ux), row, SRCCOPY);
      }
    } else {
      // With properEnd at 100 and a depth of 30 the edge is column 69: columns 70 to 99 come from
      // the 0 dB side and 0 to 69 from the floor side. The value -1 means there is no floor side.
      int x = properEnd - 1 - depth;  // the edge column
      if (x < -1) x = -1;
      BitBlt(dc, left + x + 1, top + start, properEnd - x - 1, size, mem, x + 1 + aboveX, src + aboveY, SRCCOPY);
      if (x >= 0) {
        BitBlt(dc, left, top + start, x + 1, size, mem, belowX, src + belowY, SRCCOPY);
        if (size > 2) PatBlt(dc, left + x, top + start + 1, 1, size - 2, BLACKNESS);
      }
      if (c.peakPosition > c.levelPosition && c.peakPosition <= L) {
        int col = properEnd - 1 - (L - c.peakPosition);
        if (col >= 0) BitBlt(dc, left + col, top + start, 1, size, mem, col, src + (inverted ? uy : 0), SRCCOPY);
      }
      if (c.valleyPosition < c.levelPosition && c.valleyPosition >= 0) {
        int col = properEnd - 1 - (L - c.valleyPosition);
        if (col >= 0) BitBlt(dc, left + col, top + start, 1, size, mem, col, src + (inverted ? 0 : uy), SRCCOPY);
      }
    }
    if (!(m->style & KVMS_CLIPBOX) || (vertical ? m->clipHeight : m->clipWidth) <= 0) continue;
    if (labelled && m->clipImage && (m->style & KVMS_CLIPTEXT)) {
      // One box speaks for all channels, so it is drawn with the first and skipped for the others.
      if (sharedText && i != 0) continue;
      INT value = sharedText ? MeterShared_LargestClip<MtSharedTraits>(m) : c.clipValue;
      RECT box{0, 0, m->clipWidth, m->clipHeight};
      // The box is put together off screen in mem, which takes the bar image out for the time
      // being; it must be back before the next channel copies its bar.
      SelectObject(mem, m->clipImage);
      MeterShared_Background<MtSharedTraits>(m, mem, box, proc, context);
      MeterShared_DrawClipText<MtSharedTraits>(m, mem, box, value);
      // A shared box is centred across the thickness; a channel's own box is moved back by the
      // label offset from the start of its bar.
      int at = sharedText ? ((vertical ? m->width : m->height) - (vertical ? m->clipWidth : m->clipHeight)) / 2
                          : start - m->labelOffset;
      if (vertical) BitBlt(dc, left + at, top, m->clipWidth, m->clipHeight - 1, mem, 0, 0, SRCCOPY);
      else BitBlt(dc, left + properEnd, top + at, m->clipWidth, m->clipHeight, mem, 0, 0, SRCCOPY);
      SelectObject(mem, m->barImage);
      continue;
    }
    if (sharedText) {
      if (i != 0) continue;
      // Compared as integers even when levels are float bit patterns, which gives the same order
      // for floats that are not negative.
      INT most = m->channels[0].clipValue;
      for (int k = 1; k < n; ++k)
        if (m->channels[k].clipValue > most) most = m->channels[k].clipValue;
      RECT box = vertical ? RECT{left, top, left + n * size, top + m->clipHeight}
                          : RECT{left + properEnd, top, left + m->barWidth, top + n * size};
      // This text goes straight to the target, so the font is selected there and the caller's own
      // font is put back afterwards.
      HGDIOBJ was = SelectObject(dc, KvGetUIFont(110));
      MeterShared_DrawClipText<MtSharedTraits>(m, dc, box, most);
      SelectObject(dc, was);
      continue;
    }
    // In coordinates of the bar image, which start at 0 for separate bars and at the channel's own
    // strip for a common one.
    RECT area = vertical ? RECT{src, 0, src + size, m->clipHeight} : RECT{properEnd, src, m->barWidth, src + size};
    int fromX = 0, fromY = 0;
    if (m->style & KVMS_CLIPTEXT) {
      MeterShared_DrawClipText<MtSharedTraits>(m, mem, area, c.clipValue);
    } else if (!inverted && c.clipValue > m->topLevel) {
      fromX = ux;
      fromY = uy;
    }
    BitBlt(dc, left + (vertical ? start : properEnd), top + (vertical ? 0 : start), area.right - area.left,
           area.bottom - area.top, mem, area.left + fromX, area.top + fromY, SRCCOPY);
  }
  if (labelled) MeterShared_LabelColumns<MtSharedTraits>(m, dc, proc, context);
  // Mt_MemoryDc is shared with other code, so its font and bitmap are put back and the bar image
  // is free to be deleted.
  SelectObject(mem, oldFont);
  SelectObject(mem, old);
}
