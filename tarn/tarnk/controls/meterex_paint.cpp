// Extended meter painting: a cached bar image (lit and unlit copies) with
// the colour table's bands and the label list's scale, copied per channel
// around the displayed level, with hold marks and clip boxes.
#include <cmath>
#include <cstring>

#include "platform/win32.h"
#include "tarnk/controls/meterex_internal.h"
#include "tarnk/controls/meter_shared.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/skins/fastfill.h"

namespace {

// What the shared meter steps need of this meter.
struct MxSharedTraits {
  using Record = tKVMETEREX;
  using BkProc = KVMETEREXBKPROC;
  using Clip = float;
  // State names must map to KVMXST_ bits and style names to KVMXS_ bits. The two sets overlap in
  // value (0x10 is both KVMXST_SHAREDCLIP and KVMXS_CLIPWORD), so a mix-up would still compile.
  static constexpr DWORD kHostBackgroundState = KVMXST_HOSTBACKGROUND;
  static constexpr DWORD kShortenState = KVMXST_SHORTEN;
  static constexpr DWORD kSharedClipState = KVMXST_SHAREDCLIP;
  static constexpr DWORD kBothEdgesState = KVMXST_BOTHEDGES;
  static constexpr DWORD kSeparateStyle = KVMXS_SEPARATE;
  static constexpr DWORD kLabelledStyle = KVMXS_LABELLED;
  static constexpr DWORD kScaleStyle = KVMXS_SCALE;
  static bool Vertical(const Record* m) { return Mx_Vertical(m); }
  static HDC MemoryDc() { return Mx_MemoryDc(); }
  static void ChannelSpan(const Record* m, UINT i, int* start, int* size) { Mx_ChannelSpan(m, i, start, size); }
  static bool ClipText(const Record* m, Clip value, LPWSTR out, int size) { return Mx_ClipText(m, value, out, size); }
};

constexpr COLORREF kMxDefaultLit = 0x0000FF;    // pure red
constexpr COLORREF kMxDefaultUnlit = 0x000080;  // dark red

float MxClamp(const tKVMETEREX* m, float v) {
  if (v > m->topValue) return m->topValue;
  if (v < m->bottomValue) return m->bottomValue;
  return v;
}

// The colour bands of one copy of the bar proper, which lies at (x0, y0)
// and is pw by ph.
void MxBands(const tKVMETEREX* m, HDC dc, int x0, int y0, int pw, int ph, bool lit) {
  bool vertical = Mx_Vertical(m);
  int length = m->scaleLength;
  int extent = vertical ? ph : pw;
  // a and b are distances from the full end, which is the top of a vertical bar and the right of a
  // horizontal one. With x0 = 1 and pw = 100, band(0, 20) covers columns 81 to 100.
  auto band = [&](int a, int b) {
    return vertical ? RECT{x0, y0 + a, x0 + pw, y0 + b} : RECT{x0 + pw - b, y0, x0 + pw - a, y0 + ph};
  };
  const tKVMETEREXCOLOUR* t = m->colours;
  if (!t || m->colourCount < 2) {
    // One table entry gives a solid bar in its own colours; an empty or absent table gives the
    // default reds.
    COLORREF c = t && m->colourCount == 1 ? (lit ? t[0].lit : t[0].unlit) : (lit ? kMxDefaultLit : kMxDefaultUnlit);
    MeterShared_Gradient(dc, band(0, extent), c, c, 0xF, vertical, true);
    return;
  }
  // Depth of a value from the full end, within the bar proper.
  auto depth = [&](float v) {
    // Values beyond the scale are clamped first. The depth is then held to the extent, because the
    // bands lie inside the frame and so are shorter than the bar itself.
    int d = length - Mx_Position(m, MxClamp(m, v), length);
    if (d < 0) d = 0;
    if (d > extent) d = extent;
    return d;
  };
  for (UINT i = 0; i + 1 < m->colourCount; ++i) {
    int a = depth(t[i].value), b = depth(t[i + 1].value);
    if (vertical) {
      // Band ends round down to even rows, 13 to 12 for example. Neighbouring bands share a table
      // value and so the same rounded end, which leaves no gap between them.
      a &= ~1;
      b &= ~1;
      if (b > extent) b = extent;
    } else if (b > extent - 1) {
      b = extent - 1;  // horizontal bands end at column 1 at the latest
    }
    // Entries that land on the same pixel, or whose values do not descend, give no band.
    if (b <= a) continue;
    bool last = b == extent || (!vertical && b == extent - 1);
    // Only the outer bands get end bevels. Vertical: 7 is left, top and right, 5 the two sides,
    // and 8 adds the bottom. Horizontal: 0xE is top, right and bottom, 0xA top and bottom, and 1
    // adds the left.
    UINT edges = vertical ? (i == 0 ? 7u : 5u) | (last ? 8u : 0u) : (i == 0 ? 0xEu : 0xAu) | (last ? 1u : 0u);
    COLORREF c1 = lit ? t[i].lit : t[i].unlit;
    // An entry colours the span down to the next one, so n entries make at most n - 1 bands. The
    // last entry's colours serve only as the target of a graded band before it.
    COLORREF c2 = t[i].graded ? (lit ? t[i + 1].lit : t[i + 1].unlit) : c1;
    MeterShared_Gradient(dc, band(a, b), c1, c2, edges, vertical, true);
  }
}

// Values exactly at either end of the scale are left out, so they get neither tick nor label.
bool MxCandidate(const tKVMETEREX* m, const tKVMETEREXLABEL& e) {
  return e.value > m->bottomValue && e.value < m->topValue;
}

// Lays the labels of a priority below `threshold` out in list order; true
// when none collides.
bool MxLabelsFit(const tKVMETEREX* m, int threshold, int barLength) {
  bool vertical = Mx_Vertical(m);
  int L = m->scaleLength;
  bool first = true;
  int previous = 0;
  for (UINT i = 0; i < m->labelCount; ++i) {
    const tKVMETEREXLABEL& e = m->labels[i];
    if (!MxCandidate(m, e) || e.priority >= threshold) continue;
    int pos = Mx_Position(m, e.value, L);
    if (vertical) {
      // The text is centred on its row: with L = 200, digitHeight = 13 and pos = 100 the top is
      // 200 - 6 - 100 + 1 = 95. Given a labelTextHeight of 13, the next label must start at 108 or
      // lower down. This relies on the list running from high values to low; an ascending pair
      // counts as a collision.
      int top = L - m->digitHeight / 2 - pos + 1;
      if (!first && top < previous + m->labelTextHeight) return false;
      if (top > barLength - 2 * m->labelTextHeight) return false;
      previous = top;
    } else {
      int col = pos;
      // Descending values move leftwards here, so a label needs a full text width between its
      // centre and the previous one. The next test rejects a label whose left half would run off
      // the bar.
      if (!first && col > previous - m->labelTextWidth) return false;
      if (col < m->labelTextWidth / 2 + 1) return false;
      previous = col;
    }
    first = false;
  }
  return true;
}

}  // namespace

// The label threshold: labels below it are drawn, ticks up to one above.
int Mx_LabelThreshold(const tKVMETEREX* m, int barLength) {
  // Stays -1 when no label lies inside the scale; the threshold is then 0 and nothing is tried.
  int highest = -1;
  for (UINT i = 0; i < m->labelCount; ++i)
    if (MxCandidate(m, m->labels[i]) && m->labels[i].priority > highest) highest = m->labels[i].priority;
  // Starts with every candidate allowed. With priorities 0, 1 and 2 it tries 3 first; if labels
  // collide, 2 drops those of priority 2 and tries again.
  int t = highest + 1;
  while (t >= 1 && !MxLabelsFit(m, t, barLength)) --t;
  return t;
}

namespace {

// Ticks and labels from the label list, into the label cells when the
// labelled layout has them, else into both copies of the bar.
void MxScale(tKVMETEREX* m, HDC mem) {
  if (!m->labels || m->labelCount == 0) return;
  bool vertical = Mx_Vertical(m);
  bool cells = m->labelImage != nullptr;
  bool labelled = (m->style & KVMXS_LABELLED) != 0;
  int n = static_cast<int>(m->channelCount);
  // Uses digitHeight, so MxBuild has to measure the digits before it calls MxScale.
  bool both = MeterShared_BothEdges<MxSharedTraits>(m, vertical, labelled, n);
  int rw, rh;
  MeterShared_ScaleTargets t = MeterShared_ScaleSurface(m, mem, cells, vertical, &rw, &rh);
  int threshold = Mx_LabelThreshold(m, vertical ? m->barHeight : m->barWidth);
  int labelColumn = vertical ? m->labelTextWidth + 7 : m->labelTextHeight + 7;
  // The width needed for text is the smaller of a full label column and two digits plus 5. With
  // labelTextWidth 24 and digitWidth 7 that is min(31, 19) = 19. On a narrower surface labels
  // become plain ticks.
  int wide = labelColumn < 2 * m->digitWidth + 5 ? labelColumn : 2 * m->digitWidth + 5;
  bool texts = rw >= wide && rh > m->labelTextHeight;
  int inset = labelled ? 0 : 1;
  int properEnd = m->barWidth - m->clipWidth;
  for (UINT i = 0; i < m->labelCount; ++i) {
    const tKVMETEREXLABEL& e = m->labels[i];
    // With a threshold of 2, priorities 0 and 1 get text and a two-pixel mark, 2 and 3 get a
    // one-pixel tick, and 4 is skipped.
    if (!MxCandidate(m, e) || e.priority > threshold + 1) continue;
    bool isLabel = e.priority < threshold && texts;
    int pos = Mx_Position(m, e.value, m->scaleLength);
    int depth = m->scaleLength - pos;
    WCHAR text[32];
    int chars = isLabel ? KvPrintF(text, 32, m->labelFormat, static_cast<double>(e.value)) : 0;
    SIZE ext{0, 0};
    if (isLabel) GetTextExtentPoint32W(mem, text, chars, &ext);
    int len = isLabel ? 2 : 1;
    if (vertical) {
      int row = m->clipHeight + depth;
      if (row < 0 || row >= rh) continue;
      MeterShared_ScaleMark(mem, t, rw - inset - len, row, len, 1);
      if (both) MeterShared_ScaleMark(mem, t, inset, row, len, 1);
      if (isLabel) {
        // In a cell the text is centred between the bars. On the bar it ends 4 pixels from the
        // right edge, clear of the two-pixel mark and the frame.
        int x = cells ? (rw - ext.cx) / 2 : rw - 4 - ext.cx;
        MeterShared_ScaleText(mem, t, x, row - m->digitHeight / 2 + 1, text, chars);
      }
    } else {
      int col = properEnd - 1 - depth;
      if (col < 1 || col >= rw) continue;
      MeterShared_ScaleMark(mem, t, col, inset, 1, len);
      if (both) MeterShared_ScaleMark(mem, t, col, rh - inset - len, 1, len);
      if (isLabel) MeterShared_ScaleText(mem, t, col - ext.cx / 2, 3, text, chars);
    }
  }
  // MeterShared_ScaleSurface selected the label image into the DC; the bar image goes back for the
  // caller.
  if (cells) SelectObject(mem, m->barImage);
}

void MxSizeClipBox(tKVMETEREX* m, HDC mem) {
  // Zero means no box, and the paint tests for it. The size must be settled before MxBuild works
  // out the bar proper, which is the bar less this area.
  m->clipWidth = m->clipHeight = 0;
  if (!(m->style & KVMXS_CLIPBOX)) return;
  SIZE box = MeterShared_Extent(mem, u" -00.0");
  MeterShared_SizeClipBox<MxSharedTraits>(m, box, (m->style & KVMXS_KEEPCLIPBOX) != 0);
}

// The bitmap is made for the screen DC because one made for a memory DC takes the format of
// whatever is selected there, which is monochrome in a fresh one. The caller owns the result and
// it may be null.
HBITMAP MxScreenBitmap(int w, int h) {
  HDC screen = GetDC(nullptr);
  HBITMAP b = CreateCompatibleBitmap(screen, w, h);
  ReleaseDC(nullptr, screen);
  return b;
}

bool MxBuild(tKVMETEREX* m, HDC mem) {
  m->face = GetSysColor(COLOR_BTNFACE);
  bool vertical = Mx_Vertical(m);
  int n = static_cast<int>(m->channelCount);
  // The unlit copy lies to the right of a vertical lit copy and below a horizontal one. A vertical
  // bar 20 wide gives an image 40 wide with the unlit copy from x = 20.
  m->unlitX = vertical ? m->barWidth : 0;
  m->unlitY = vertical ? 0 : m->barHeight;
  int imageW = vertical ? 2 * m->barWidth : m->barWidth, imageH = vertical ? m->barHeight : 2 * m->barHeight;
  m->barImage = MxScreenBitmap(imageW, imageH);
  if (!m->barImage) return false;
  HGDIOBJ old = SelectObject(mem, m->barImage);
  HGDIOBJ oldFont = SelectObject(mem, KvGetUIFont(110));
  MeterShared_Fill(mem, 0, 0, imageW, imageH, m->face);
  // Reset from the style on each build, since MeterShared_SizeClipBox only ever sets this bit when
  // the boxes do not fit.
  if (m->style & KVMXS_SHAREDCLIP) m->state |= KVMXST_SHAREDCLIP;
  else m->state &= ~static_cast<DWORD>(KVMXST_SHAREDCLIP);
  MxSizeClipBox(m, mem);
  Mx_ComputeScaleLength(m);
  // The bar proper lies below (vertical) or left of the clip area.
  int pw = vertical ? m->barWidth : m->barWidth - m->clipWidth;
  int ph = vertical ? m->barHeight - m->clipHeight : m->barHeight;
  int py = vertical ? m->clipHeight : 0;
  // Copy 0 is lit and copy 1 unlit. The bands keep one pixel inside each side to leave room for
  // the sunken edge.
  for (int copy = 0; copy < 2; ++copy) {
    int ox = copy ? m->unlitX : 0, oy = copy ? m->unlitY : 0;
    MxBands(m, mem, ox + 1, oy + py + 1, pw - 2, ph - 2, copy == 0);
    RECT edge{ox, oy + py, ox + pw, oy + py + ph};
    DrawEdge(mem, &edge, BDR_SUNKENOUTER, BF_RECT);
  }
  SIZE digit = MeterShared_Extent(mem, u"0");
  m->digitWidth = digit.cx;
  m->digitHeight = digit.cy;
  // Three cells: black marks on white, white marks on black, and a work cell in which
  // MeterShared_LabelColumns combines the first with the background. If the bitmap cannot be made,
  // MxScale marks the bar copies instead.
  if ((m->style & KVMXS_LABELLED) && n > 1 && m->scaleLength > 31)
    m->labelImage = MxScreenBitmap(vertical ? 3 * m->labelCellWidth : m->labelCellWidth,
                                   vertical ? m->labelCellHeight : 3 * m->labelCellHeight);
  // A labelled clip box is sized to the bar plus labelOffset on both sides, so it need not match
  // the bar image and gets a bitmap of its own.
  if ((m->style & KVMXS_CLIPBOX) && (m->style & KVMXS_LABELLED) && m->clipWidth > 0 && m->clipHeight > 0)
    m->clipImage = MxScreenBitmap(m->clipWidth, m->clipHeight);
  if ((m->style & KVMXS_SCALE) && m->scaleLength > 31) MxScale(m, mem);
  SelectObject(mem, oldFont);
  SelectObject(mem, old);
  return true;
}

// One channel's bar: unlit above the level's edge, a black edge line, lit
// below, and single rows for the held peak and valley.
void MxPaintBar(tKVMETEREX* m, HDC dc, const tKVMETEREXCHANNEL& c, int start, int size, int src) {
  HDC mem = Mx_MemoryDc();
  const int L = m->scaleLength;
  const int ux = m->unlitX, uy = m->unlitY;
  const int left = m->rect.left, top = m->rect.top;
  // A position above the scale counts as full. With L = 100, a level at 70 and a clip box 16 high,
  // depth is 30 and y is 46: rows 16 to 45 come from the unlit copy, the rest from the lit one.
  int depth = L - c.levelPosition > 0 ? L - c.levelPosition : 0;
  if (Mx_Vertical(m)) {
    int ch = m->clipHeight, y = ch + depth;
    if (y > m->height) y = m->height;
    BitBlt(dc, left + start, top + ch, size, y - ch, mem, src + ux, ch, SRCCOPY);
    // At y == height the channel is wholly unlit and has no edge line.
    if (y < m->height) {
      BitBlt(dc, left + start, top + y, size, m->height - y, mem, src, y, SRCCOPY);
      if (size > 2) PatBlt(dc, left + start + 1, top + y, size - 2, 1, BLACKNESS);
    }
    // A held peak shows as one lit row in the unlit part, a held valley as one unlit row in the
    // lit part. A mark that coincides with the level is not drawn.
    if (c.peakPosition > c.levelPosition && c.peakPosition <= L) {
      int row = ch + L - c.peakPosition;
      BitBlt(dc, left + start, top + row, size, 1, mem, src, row, SRCCOPY);
    }
    if (c.valleyPosition < c.levelPosition && c.valleyPosition >= 0) {
      int row = ch + L - c.valleyPosition;
      if (row < m->height) BitBlt(dc, left + start, top + row, size, 1, mem, src + ux, row, SRCCOPY);
    }
    return;
  }
  const int properEnd = m->barWidth - m->clipWidth;
  int x = properEnd - 1 - depth;  // the edge column
  // At -1 the unlit copy starts at column 0, and both the lit part and the edge line drop out.
  if (x < -1) x = -1;
  BitBlt(dc, left + x + 1, top + start, properEnd - x - 1, size, mem, x + 1, src + uy, SRCCOPY);
  if (x >= 0) {
    BitBlt(dc, left, top + start, x + 1, size, mem, 0, src, SRCCOPY);
    if (size > 2) PatBlt(dc, left + x, top + start + 1, 1, size - 2, BLACKNESS);
  }
  if (c.peakPosition > c.levelPosition && c.peakPosition <= L) {
    int col = properEnd - 1 - (L - c.peakPosition);
    if (col >= 0) BitBlt(dc, left + col, top + start, 1, size, mem, col, src, SRCCOPY);
  }
  if (c.valleyPosition < c.levelPosition && c.valleyPosition >= 0) {
    int col = properEnd - 1 - (L - c.valleyPosition);
    if (col >= 0) BitBlt(dc, left + col, top + start, 1, size, mem, col, src + uy, SRCCOPY);
  }
}

void MxPaintBlank(tKVMETEREX* m, HDC dc, int start, int size, KVMETEREXBKPROC proc, void* context) {
  const RECT& r = m->rect;
  // A blank channel shows only a sunken frame round the background, leaving the clip area for
  // MxPaintClipBox.
  RECT well = Mx_Vertical(m) ? RECT{r.left + start, r.top + m->clipHeight, r.left + start + size, r.bottom}
                             : RECT{r.left, r.top + start, r.right - m->clipWidth, r.top + start + size};
  DrawEdge(dc, &well, BDR_SUNKENOUTER, BF_RECT);
  MeterShared_Background<MxSharedTraits>(m, dc, RECT{well.left + 1, well.top + 1, well.right - 1, well.bottom - 1},
                                         proc, context);
}

// The clip box of channel i (the shared one with channel 0); always text.
void MxPaintClipBox(tKVMETEREX* m, HDC dc, int i, int start, int size, int src, KVMETEREXBKPROC proc,
                    void* context) {
  bool vertical = Mx_Vertical(m);
  if ((vertical ? m->clipHeight : m->clipWidth) <= 0) return;
  HDC mem = Mx_MemoryDc();
  int n = static_cast<int>(m->channelCount);
  bool shared = (m->state & KVMXST_SHAREDCLIP) && n > 1;
  if (shared && i != 0) return;
  const int left = m->rect.left, top = m->rect.top;
  const int properEnd = m->barWidth - m->clipWidth;
  // A shared box stands for all channels, so it shows the largest of their clip values.
  float value = shared ? MeterShared_LargestClip<MxSharedTraits>(m) : m->channels[i].clipValue;
  if ((m->style & KVMXS_LABELLED) && m->clipImage) {
    RECT box{0, 0, m->clipWidth, m->clipHeight};
    SelectObject(mem, m->clipImage);
    MeterShared_Background<MxSharedTraits>(m, mem, box, proc, context);
    MeterShared_DrawClipText<MxSharedTraits>(m, mem, box, value);
    // The box is 2 * labelOffset thicker than the bar, so starting labelOffset earlier centres it.
    // A bar of 20 with offset 5 gives a box of 30 that begins 5 pixels before the bar.
    int at = shared ? ((vertical ? m->width : m->height) - (vertical ? m->clipWidth : m->clipHeight)) / 2
                    : start - m->labelOffset;
    if (vertical) BitBlt(dc, left + at, top, m->clipWidth, m->clipHeight - 1, mem, 0, 0, SRCCOPY);
    else BitBlt(dc, left + properEnd, top + at, m->clipWidth, m->clipHeight, mem, 0, 0, SRCCOPY);
    // The next channel's MxPaintBar copies from the memory DC and expects the bar image there.
    SelectObject(mem, m->barImage);
    return;
  }
  if (shared) {
    RECT box = vertical ? RECT{left, top, left + n * size, top + m->clipHeight}
                        : RECT{left + properEnd, top, left + m->barWidth, top + n * size};
    // This text goes straight to the target DC, which does not have the meter font; Mx_Paint
    // selects it only into the memory DC.
    HGDIOBJ was = SelectObject(dc, KvGetUIFont(110));
    MeterShared_DrawClipText<MxSharedTraits>(m, dc, box, value);
    SelectObject(dc, was);
    return;
  }
  RECT area = vertical ? RECT{src, 0, src + size, m->clipHeight} : RECT{properEnd, src, m->barWidth, src + size};
  // The text is drawn into the clip area of the lit copy and then copied out. Separate channels
  // all reuse the area at src 0, so each must be copied before the next is drawn.
  MeterShared_DrawClipText<MxSharedTraits>(m, mem, area, value);
  BitBlt(dc, left + (vertical ? start : properEnd), top + (vertical ? 0 : start), area.right - area.left,
         area.bottom - area.top, mem, area.left, area.top, SRCCOPY);
}

bool MxEnsureImage(tKVMETEREX* m) {
  // A null bar image is the signal to rebuild: whatever changes the size or look must delete the
  // images.
  if (m->barImage) return true;
  bool vertical = Mx_Vertical(m);
  int n = static_cast<int>(m->channelCount);
  m->barWidth = m->width;
  m->barHeight = m->height;
  if (m->style & KVMXS_SEPARATE) {
    int t = vertical ? m->width : m->height;
    // Rounds up so the image covers the widest channel: 100 pixels over 3 channels gives 34.
    int each = (t + n - 1) / n;
    (vertical ? m->barWidth : m->barHeight) = each < 1 ? 1 : each;
  }
  if (m->style & KVMXS_LABELLED) Mx_LabelledLayout(m);
  else m->labelOffset = 0;
  // labelOffset has to be settled by now, since MeterShared_SizeClipBox adds it to the box even
  // without labels.
  return MxBuild(m, Mx_MemoryDc());
}

}  // namespace

void Mx_Paint(tKVMETEREX* m, HDC dc, KVMETEREXBKPROC proc, void* context) {
  if (m->width < 1 || m->height < 1) return;
  if (!MxEnsureImage(m)) {
    // A solid blue area marks a failed build. The image is still null, so the next paint tries
    // again.
    MeterShared_Fill(dc, m->rect.left, m->rect.top, m->width, m->height, RGB(0, 0, 255));
    return;
  }
  // Comes after the image is ensured, because the build sets scaleLength, the length the channel
  // positions are drawn against.
  Mx_RunDisplay(m, GetTickCount());
  HDC mem = Mx_MemoryDc();
  HGDIOBJ old = SelectObject(mem, m->barImage);
  HGDIOBJ oldFont = SelectObject(mem, KvGetUIFont(110));
  bool vertical = Mx_Vertical(m);
  // Over a host background the clip text is drawn without filling behind it, so the area is
  // repainted first; otherwise the previous text would show through.
  if (proc && (m->style & KVMXS_CLIPBOX)) {
    int properEnd = m->barWidth - m->clipWidth;
    MeterShared_Background<MxSharedTraits>(
        m, mem, vertical ? RECT{0, 0, m->barWidth, m->clipHeight} : RECT{properEnd, 0, m->barWidth, m->barHeight}, proc,
        context);
  }
  int n = static_cast<int>(m->channelCount);
  for (int i = 0; i < n; ++i) {
    int start = 0, size = 0;
    // With neither style the bar image spans the full thickness and each channel copies its own
    // slice, from start; otherwise all copy from 0.
    Mx_ChannelSpan(m, static_cast<UINT>(i), &start, &size);
    // A framed or labelled bar image is one bar wide.
    int src = (m->style & (KVMXS_SEPARATE | KVMXS_LABELLED)) ? 0 : start;
    if (m->state & KVMXST_BLANK) MxPaintBlank(m, dc, start, size, proc, context);
    else MxPaintBar(m, dc, m->channels[i], start, size, src);
    if (m->style & KVMXS_CLIPBOX) MxPaintClipBox(m, dc, i, start, size, src, proc, context);
  }
  if (m->style & KVMXS_LABELLED) MeterShared_LabelColumns<MxSharedTraits>(m, dc, proc, context);
  SelectObject(mem, oldFont);
  // Takes the bar image out of the shared DC, since a bitmap cannot be deleted while it is
  // selected.
  SelectObject(mem, old);
}
