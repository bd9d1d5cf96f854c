// The meter's record: creation, the level rule, holds, the scale and the
// layout, and the meter messages of both forms.
#include <cmath>
#include <cstring>

#include "platform/win32.h"
#include "tarnk/controls/meter_internal.h"
#include "tarnk/controls/meter_shared.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/uifont.h"

namespace {

// Counts the records that hold g_mtDc. The DC is created as the count leaves 0 and deleted as it
// returns to 0.
int g_mtLive = 0;
HDC g_mtDc = nullptr;

constexpr WCHAR kMtDefaultFormat[] = u"$.1f";

// a * b / c rounded to the nearest, without overflow in the product.
int MtMulDiv(int a, int b, int c) {
  // A zero divisor yields -1 instead of a division.
  if (c == 0) return -1;
  return static_cast<int>(std::llround(static_cast<double>(a) * b / c));
}

// Copies n values (n limited to the channel count) between an array and a
// channel field.
LRESULT MtGetArray(const tKVMETER* m, INT tKVMETERCHANNEL::*field, WPARAM wParam, LPARAM lParam) {
  // A zero high word asks for channel 0's value as the return value itself. Otherwise lParam is
  // the output array and the return value is the number of entries written.
  UINT n = HIWORD(wParam);
  if (n == 0) return m->channels[0].*field;
  INT* out = reinterpret_cast<INT*>(lParam);
  if (!out) return 0;
  if (n > m->channelCount) n = m->channelCount;
  for (UINT i = 0; i < n; ++i) out[i] = m->channels[i].*field;
  return n;
}

// In float mode v holds the bits of a float. Non-negative floats sort in the same order as their
// bits read as integers, so one set of comparisons serves both modes: 0.5f is 0x3F000000, below
// the 0x3F800000 of 1.0f, and a set sign bit makes v negative.
void MtSetLevel(tKVMETER* m, tKVMETERCHANNEL& c, INT v) {
  bool inverted = (m->style & KVMS_INVERTED) != 0;
  c.level = v;
  // A negative value resets the channel. The clip value restarts at the end it moves away from:
  // the top when inverted, where it tracks the lowest level, and 0 otherwise, where it tracks the
  // highest.
  if (v < 0) {
    c.level = c.heldPeak = c.heldValley = 0;
    c.clipValue = inverted ? m->topLevel : 0;
  } else if (v == 0) {
    c.heldPeak = c.heldValley = 0;
  } else if (v > m->topLevel) {
    // The clip value keeps the raw excess while the level stops at topLevel. Mt_ClipText relies on
    // this to recognise an over-range.
    if (v > c.clipValue) c.clipValue = v;
    c.level = m->topLevel;
  } else if (inverted) {
    if (v < c.clipValue) c.clipValue = v;
  } else if (v > c.clipValue) {
    c.clipValue = v;
  }
}

void MtResetHolds(tKVMETER* m) {
  INT held = (m->style & KVMS_INVERTED) ? Mt_FloatBits(1.0f) : 0;
  for (tKVMETERCHANNEL& c : m->channels) c.heldPeak = c.heldValley = held;
}

void MtSetRange(tKVMETER* m, WPARAM wParam, LPARAM lParam) {
  INT full = static_cast<INT>(lParam);
  // At least one step is kept, so the division for the floor is defined. One step gives floor 1
  // and logFloor 0, the case that Mt_PositionOfRatio and Mt_ComputeScaleLength test for.
  if (full < 2) full = 1;
  bool wantFloat = HIWORD(wParam) != 0;
  // Stored levels are integers or float bits depending on the mode, so a change of mode would
  // misread them. They are cleared before the flag changes.
  if (wantFloat != Mt_Float(m))
    for (tKVMETERCHANNEL& c : m->channels) c.level = 0;
  if (wantFloat) m->state |= KVMST_FLOAT;
  else m->state &= ~static_cast<DWORD>(KVMST_FLOAT);
  m->fullScale = full;
  m->floor = 1.0 / full;
  m->logFloor = std::log10(m->floor);
  // The highest level that does not count as clipped. A range of 32768 steps gives 32767 in
  // integer mode, and float mode uses the bits of 1.0.
  m->topLevel = wantFloat ? Mt_FloatBits(1.0f) : full - 1;
  for (tKVMETERCHANNEL& c : m->channels) {
    c.heldPeak = c.heldValley = 0;
    c.clipValue = (m->style & KVMS_INVERTED) ? m->topLevel : 0;
  }
}

SIZE MtTextSize(LPCWSTR text) {
  SIZE s{0, 0};
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, KvGetUIFont(110));
  GetTextExtentPoint32W(dc, text, static_cast<int>(std::char_traits<char16_t>::length(text)), &s);
  // The font must be out of the DC before the DC is released.
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return s;
}

// The widest label or clip text: the format applied to -90 (-138 for deep
// ranges), or "Clip" when an over-range reads so.
SIZE MtLabelText(const tKVMETER* m) {
  WCHAR text[64];
  // These follow from 20 * log10(1 / range): 32768 steps reach about -90.3 dB, and deeper ranges
  // need a third digit.
  KvPrintF(text, 64, m->valueFormat, m->displayRange > 32768 ? -138.0 : -90.0);
  SIZE s = MtTextSize(text);
  // This is the same condition under which Mt_ClipText writes "Clip". The two must agree, or the
  // word may not fit the measured space.
  if ((m->state & KVMST_CLIPWORD) || !Mt_Float(m)) {
    SIZE clip = MtTextSize(u"Clip");
    if (clip.cx > s.cx) s.cx = clip.cx;
    if (clip.cy > s.cy) s.cy = clip.cy;
  }
  return s;
}

// Space for the scale figures between neighbouring bars. Vertical meters need the width of two or
// three digits, horizontal ones the height of one. With a digit 6 wide, an unframed vertical meter
// of normal depth gets 2 * 6 + 7 = 19.
int MtLabelColumn(const tKVMETER* m) {
  SIZE cell = MtTextSize(u"0");
  bool framed = m->channelCount > 1 && (m->style & KVMS_SEPARATE);
  if (Mt_Vertical(m)) return (m->displayRange > 32768 ? 3 : 2) * cell.cx + (framed ? 9 : 7);
  return cell.cy + (framed ? 5 : 7);
}

// Extent across the channels. A labelled meter takes one column plus one bar for each channel but
// the last, then the larger of a bar and the label text. For two vertical channels with a digit 6
// wide, a label 30 wide and a column of 19, b is 54 / 5 + 2 = 12 and the result is 31 + 32 = 63.
int MtThickness(const tKVMETER* m) {
  int n = static_cast<int>(m->channelCount);
  SIZE label = MtLabelText(m);
  if (m->style & KVMS_LABELLED) {
    SIZE d = MtTextSize(u"0");
    int s = MtLabelColumn(m);
    int lw = label.cx + 2, lh = label.cy + 2;
    if (Mt_Vertical(m)) {
      int b = 9 * d.cx / 5 + 2;
      return (s + b) * (n - 1) + (b > lw ? b : lw);
    }
    int b = 9 * d.cy / 11 + 2;
    return (s + b) * (n - 1) + (b > lh ? b : lh);
  }
  return (label.cx + 2) * n;
}

// What the shared channel spans need of this meter.
struct MtRecordTraits {
  using Record = tKVMETER;
  static constexpr DWORD kLabelledStyle = KVMS_LABELLED;
  static constexpr DWORD kAutoOrientStyle = KVMS_AUTOORIENT;
  static constexpr DWORD kVerticalState = KVMST_VERTICAL;
  static bool Vertical(const Record* m) { return Mt_Vertical(m); }
};

}  // namespace

// Without a stored owner the parent is looked up on each call, so a window given a new parent
// reports to that one.
HWND Mt_Receiver(const tKVMETER* m) { return m->owner ? m->owner : GetParent(m->hwnd); }

// Copying the bytes keeps the bit pattern without breaking the aliasing rules, as a pointer cast
// would.
INT Mt_FloatBits(float v) {
  INT bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

float Mt_BitsFloat(INT bits) {
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Must be paired with Mt_Release. Mt_InitRecord takes one reference for the record it fills.
void Mt_Acquire() {
  if (g_mtLive++ == 0) {
    g_mtDc = CreateCompatibleDC(nullptr);
    SetBkMode(g_mtDc, TRANSPARENT);
  }
}

void Mt_Release() {
  // The test for a positive count makes a surplus release do nothing, so the count cannot go
  // negative.
  if (g_mtLive > 0 && --g_mtLive == 0) {
    DeleteDC(g_mtDc);
    g_mtDc = nullptr;
  }
}

// Null until the first Mt_Acquire and again after the last Mt_Release.
HDC Mt_MemoryDc() { return g_mtDc; }

// Level as a fraction of full scale. Float levels already are that fraction; integer levels are
// multiplied by the floor, so 16384 of 32768 gives 0.5.
double Mt_Ratio(const tKVMETER* m, INT level) {
  return Mt_Float(m) ? static_cast<double>(Mt_BitsFloat(level)) : level * m->floor;
}

int Mt_PositionOfRatio(const tKVMETER* m, double x, int length) {
  // Written as a negated comparison so that NaN also lands at 0, along with values below the
  // floor.
  if (!(x >= m->floor)) return 0;
  // A one-step range has no decibels below full scale.
  if (m->logFloor == 0.0) return length;
  // Both logarithms are negative below full scale, so their quotient is the distance down from the
  // top. With 32768 steps, length 200 and x = 0.1, that is 44.29 + 0.45, cut to 44, giving
  // position 156.
  int p = length - static_cast<int>(std::trunc(std::log10(x) * length / m->logFloor + 0.45));
  // A ratio at or above the floor gets at least 2, which keeps it distinct from the 0 of an
  // inaudible one.
  return p > 2 ? p : 2;
}

int Mt_Position(const tKVMETER* m, INT level) {
  // The smallest integer level equals the floor and would come out as 2 below; it is fixed at 3
  // instead.
  if (!Mt_Float(m) && level == 1) return 3;
  return Mt_PositionOfRatio(m, Mt_Ratio(m, level), m->scaleLength);
}

// Sets the length that the whole range would occupy. Mt_Position and Mt_RunHolds read it, so it
// must be current before they run.
void Mt_ComputeScaleLength(tKVMETER* m) {
  int l0 = Mt_Vertical(m) ? m->height - m->clipHeight
                          : m->width - m->clipWidth - ((m->state & KVMST_WINDOWLESS) ? 2 : 0);
  m->scaleLength = l0;
  if (m->displayRange == 0 || m->logFloor == 0.0) return;
  // c is where the lowest displayed level would fall on the unstretched scale. The scale is then
  // lengthened so that the part above it fills l0. With 32768 steps, a display range of 1024 and
  // l0 = 300, c is 100 and the scale becomes 300 + 100 * 300 / 200 = 450.
  int c = l0 - static_cast<int>(std::trunc(std::log10(1.0 / m->displayRange) * l0 / m->logFloor + 0.45));
  // A display range of 1 puts c at l0, which would leave a zero divisor.
  if (l0 - c != 0) m->scaleLength = l0 + MtMulDiv(c, l0, l0 - c);
}

// Updates the held extremes and turns levels into positions. A hold ends when KVMETER_HOLD_MS has
// passed or the level reaches it, and then restarts from the current level.
void Mt_RunHolds(tKVMETER* m, DWORD now) {
  for (UINT i = 0; i < m->channelCount; ++i) {
    tKVMETERCHANNEL& c = m->channels[i];
    if (c.peakTime + KVMETER_HOLD_MS < now || !(c.heldPeak > c.level)) {
      c.heldPeak = c.level;
      c.peakTime = now;
      // Lies below any real position, so the comparison further down takes the current one.
      // Without KVMS_HOLDPEAKS it stays at -1.
      c.peakPosition = -1;
    }
    if (c.valleyTime + KVMETER_HOLD_MS < now || !(c.heldValley < c.level)) {
      c.heldValley = c.level;
      c.valleyTime = now;
      // The counterpart for valleys: one past the end of the scale, so that a position on the
      // scale replaces it.
      c.valleyPosition = m->scaleLength + 1;
    }
    c.levelPosition = Mt_Position(m, c.level);
    if ((m->style & KVMS_HOLDPEAKS) && c.levelPosition > c.peakPosition) c.peakPosition = c.levelPosition;
    if ((m->style & KVMS_HOLDVALLEYS) && c.levelPosition < c.valleyPosition) c.valleyPosition = c.levelPosition;
  }
}

void Mt_Layout(tKVMETER* m) {
  MeterShared_Layout<MtRecordTraits>(m, [](const tKVMETER* r) { return MtThickness(r); });
}

void Mt_LabelledLayout(tKVMETER* m) {
  bool vertical = Mt_Vertical(m);
  int s = MtLabelColumn(m);
  SIZE label = MtLabelText(m);
  // The added 2 is the same text margin that MtThickness allows; the two should change together.
  MeterShared_LabelledLayout(m, vertical, s, (vertical ? label.cx : label.cy) + 2);
}

void Mt_ChannelSpan(const tKVMETER* m, UINT i, int* start, int* size) {
  MeterShared_ChannelSpan<MtRecordTraits>(m, i, start, size);
}

void Mt_DeleteImages(tKVMETER* m) { MeterShared_DeleteImages(m); }

void Mt_Invalidate(tKVMETER* m, bool update, bool evenWindowless) {
  if (!m->hwnd) return;
  if ((m->state & KVMST_WINDOWLESS) && !evenWindowless) return;
  InvalidateRect(m->hwnd, &m->rect, FALSE);
  // A windowless meter shares the hwnd of its host, so an immediate update is forced only for a
  // meter with its own window.
  if (update && !(m->state & KVMST_WINDOWLESS)) UpdateWindow(m->hwnd);
}

// Puts the record in integer mode with 32768 steps and one channel. Size, rectangle and scale
// length are not set here and must be filled in before positions are computed.
void Mt_InitRecord(tKVMETER* m, DWORD style, HWND hwnd, HWND parent, UINT id, bool windowless) {
  m->hwnd = hwnd;
  m->style = style;
  m->id = id;
  // A windowless meter reports to its host window. Otherwise the owner is stored only when it
  // differs from the actual parent; null makes Mt_Receiver look the parent up.
  m->owner = windowless ? hwnd : (parent && parent != GetParent(hwnd) ? parent : nullptr);
  m->state = KVMST_SHORTEN;
  if (windowless) m->state |= KVMST_WINDOWLESS;
  if (style & KVMS_VERTICAL) m->state |= KVMST_VERTICAL;
  if (style & KVMS_HOSTBACKGROUND) m->state |= KVMST_HOSTBACKGROUND;
  if (style & KVMS_KEEPCLIPBOX) m->state |= KVMST_KEEPCLIPBOX;
  HDC screen = GetDC(nullptr);
  // GetDeviceCaps reports -1 colours for displays deeper than 8 bits per pixel.
  if (GetDeviceCaps(screen, NUMCOLORS) == -1) m->state |= KVMST_TRUECOLOUR;
  ReleaseDC(nullptr, screen);
  m->fullScale = 32768;
  m->topLevel = 32767;
  m->displayRange = 0;
  m->floor = 1.0 / 32768;
  m->logFloor = std::log10(m->floor);
  m->font = nullptr;
  std::memcpy(m->valueFormat, kMtDefaultFormat, sizeof kMtDefaultFormat);
  m->channelCount = 1;
  m->maxChannels = KVMETER_MAXCHANNELS;
  std::memset(m->channels, 0, sizeof m->channels);
  m->lowColours = m->highColours = nullptr;
  m->lowColourCount = m->highColourCount = 0;
  m->barImage = m->labelImage = m->clipImage = nullptr;
  Mt_Acquire();
}

// Writes the clip reading and returns true only for an over-range on a meter that is not inverted.
bool Mt_ClipText(const tKVMETER* m, INT v, LPWSTR out, int size) {
  bool over = false;
  if (m->style & KVMS_INVERTED) {
    double x = Mt_Ratio(m, v);
    if (!(x >= m->floor) || !std::isfinite(x)) {
      KvPrintF(out, size, u"%s", u"-Inf.");
    } else {
      // An inverted meter shows the attenuation as a positive number, rounded to tenths: x = 0.5
      // gives 60.2, rounded to 60, shown as 6.0.
      double tenths = std::round(-(10.0 * 20.0 * std::log10(x)));
      KvPrintF(out, size, u"%.1f", tenths / 10.0);
    }
    return false;
  }
  if (v > m->topLevel) {
    over = true;
    if ((m->state & KVMST_CLIPWORD) || !Mt_Float(m)) {
      KvPrintF(out, size, u"%s", u"Clip");
    } else {
      double db = 20.0 * std::log10(static_cast<double>(Mt_BitsFloat(v)));
      // Infinity and NaN bits also compare above topLevel. Their decibels are not finite, so they
      // get the fixed text instead of the format.
      if (std::isfinite(db)) KvPrintF(out, size, m->valueFormat, db);
      else KvPrintF(out, size, u"%s", u"+Inf.");
    }
    return over;
  }
  double x = Mt_Ratio(m, v);
  // Catches level 0 before its logarithm is taken.
  if (!(x >= m->floor)) KvPrintF(out, size, u"%s", u"-Inf.");
  else KvPrintF(out, size, m->valueFormat, 20.0 * std::log10(x));
  return over;
}

LRESULT Mt_Message(tKVMETER* m, UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  *handled = true;
  // In the messages that set values, the low word of wParam asks for an immediate repaint and the
  // high word carries a count or a flag.
  bool update = LOWORD(wParam) != 0;
  switch (msg) {
    case KVMM_GETLEVELS: return MtGetArray(m, &tKVMETERCHANNEL::level, wParam, lParam);
    case KVMM_GETCLIPS: return MtGetArray(m, &tKVMETERCHANNEL::clipValue, wParam, lParam);
    case KVMM_GETRANGE: {
      // With a null lParam the step count is the return value. Otherwise lParam receives the floor
      // as a float or the steps as an INT, and wParam is an optional pointer that receives -1 for
      // float mode and 0 for integer mode.
      if (!lParam) return m->fullScale;
      if (Mt_Float(m)) *reinterpret_cast<float*>(lParam) = static_cast<float>(m->floor);
      else *reinterpret_cast<INT*>(lParam) = m->fullScale;
      if (wParam) *reinterpret_cast<INT*>(wParam) = Mt_Float(m) ? -1 : 0;
      return 0;
    }
    case KVMM_SETLEVELS:
    case KVMM_SETCLIPS: {
      UINT n = HIWORD(wParam);
      // With a count of 0, lParam is itself the value for channel 0, and the stored result is
      // returned. Otherwise it points to an array, and the number of channels set is returned.
      const INT* values = n == 0 ? nullptr : reinterpret_cast<const INT*>(lParam);
      if (n != 0 && !values) return 0;
      INT single = static_cast<INT>(lParam);
      UINT count = n == 0 ? 1 : (n < m->channelCount ? n : m->channelCount);
      for (UINT i = 0; i < count; ++i) {
        INT v = values ? values[i] : single;
        // Levels go through the level rule. Clip values are stored directly, with negatives raised
        // to 0 and no upper limit, so an over-range can be set this way.
        if (msg == KVMM_SETLEVELS) MtSetLevel(m, m->channels[i], v);
        else m->channels[i].clipValue = v < 0 ? 0 : v;
      }
      Mt_Invalidate(m, update, false);
      if (n == 0) return msg == KVMM_SETLEVELS ? m->channels[0].level : m->channels[0].clipValue;
      return count;
    }
    case KVMM_SETRANGE:
      MtSetRange(m, wParam, lParam);
      // The cached images were made for the old range.
      Mt_DeleteImages(m);
      Mt_Invalidate(m, update, false);
      return m->fullScale;
    case KVMM_GETDISPLAYRANGE: return m->displayRange;
    case KVMM_SETDISPLAYRANGE:
      if (static_cast<INT>(lParam) != m->displayRange) {
        m->displayRange = static_cast<INT>(lParam);
        Mt_DeleteImages(m);
        Mt_Invalidate(m, update, false);
      }
      return m->displayRange;
    case KVMM_GETSTYLE: return m->style & 0xFFFF;
    case KVMM_SETSTYLEBITS: {
      DWORD before = m->style;
      // Only the low 16 style bits can be changed: a nonzero lParam sets the given bits, zero
      // clears them.
      if (lParam) m->style |= LOWORD(wParam);
      else m->style &= ~static_cast<DWORD>(LOWORD(wParam));
      if (m->style != before) {
        Mt_DeleteImages(m);
        Mt_Invalidate(m, false, false);
      }
      return m->style & 0xFFFF;
    }
    case KVMM_GETCHANNELS: return m->channelCount;
    case KVMM_SETCHANNELS: {
      // Kept within 1..6: a count of 0 would divide the thickness by zero.
      UINT n = static_cast<UINT>(lParam);
      if (n > KVMETER_MAXCHANNELS) n = KVMETER_MAXCHANNELS;
      if (n < 1) n = 1;
      if (n != m->channelCount) {
        m->channelCount = n;
        Mt_DeleteImages(m);
        Mt_Invalidate(m, update, false);
      }
      return m->channelCount;
    }
    case KVMM_GETFORMAT: return MeterShared_GetFormat(m->valueFormat, wParam, lParam);
    case KVMM_SETFORMAT: {
      LPCWSTR text = reinterpret_cast<LPCWSTR>(lParam);
      if (HIWORD(wParam)) m->state |= KVMST_SHORTEN;
      else m->state &= ~static_cast<DWORD>(KVMST_SHORTEN);
      // At most 15 characters are taken, so the zero-filled copy stays terminated. The check runs
      // on this copy, since it is what would later reach KvPrintF with a double; a rejected format
      // leaves the old one in place, though the shorten flag has already changed.
      WCHAR copy[16] = {};
      for (int i = 0; text && i < 15 && text[i]; ++i) copy[i] = text[i];
      if (MeterShared_FormatIsSafe(copy)) std::memcpy(m->valueFormat, copy, sizeof copy);
      Mt_Invalidate(m, update, false);
      return 0;
    }
    case KVMM_RESETCLIPS:
      for (tKVMETERCHANNEL& c : m->channels) c.clipValue = c.level;
      // Passes true so that a windowless meter is repainted as well.
      Mt_Invalidate(m, false, true);
      return 0;
    case KVMM_RESETHOLDS:
      MtResetHolds(m);
      Mt_DeleteImages(m);
      Mt_Invalidate(m, update, false);
      return 0;
    case KVMM_GETTHICKNESS: return MtThickness(m);
    case KVMM_SETCOLOURTABLE: {
      auto* table = reinterpret_cast<const tKVMETERCOLOUR*>(lParam);
      if (LOWORD(wParam) == 0) {
        // The table is not copied, so the caller must keep it alive for as long as the record
        // refers to it.
        m->lowColours = table;
        m->lowColourCount = HIWORD(wParam);
      } else {
        m->highColours = table;
        m->highColourCount = HIWORD(wParam);
      }
      return 0;
    }
    case KVMM_GETCHANNELRECT: {
      RECT* out = reinterpret_cast<RECT*>(lParam);
      UINT i = HIWORD(wParam);
      if (LOWORD(wParam) != 2 || !out || i >= m->channelCount) return 0;
      // Without a bar image the bar sizes may not have been worked out yet, so they are set here
      // before the span is asked for.
      if (!m->barImage) {
        if (m->style & KVMS_LABELLED) {
          Mt_LabelledLayout(m);
        } else {
          m->barWidth = m->width;
          m->barHeight = m->height;
        }
      }
      int start = 0, size = 0;
      Mt_ChannelSpan(m, i, &start, &size);
      int bw = m->barWidth ? m->barWidth : size, bh = m->barHeight ? m->barHeight : m->height;
      if (Mt_Vertical(m)) *out = RECT{start, m->clipHeight, start + bw, bh};
      else *out = RECT{0, start, (m->barWidth ? m->barWidth : m->width) + m->clipWidth, start + size};
      return 0;
    }
    case KVMM_SETBLANK: {
      bool was = (m->state & KVMST_BLANK) != 0;
      if (lParam & 1) m->state |= KVMST_BLANK;
      else m->state &= ~static_cast<DWORD>(KVMST_BLANK);
      return was ? -1 : 0;
    }
    case KVMM_SETOVERRANGETEXT:
      if (wParam == 0) m->state |= KVMST_CLIPWORD;
      else m->state &= ~static_cast<DWORD>(KVMST_CLIPWORD);
      return 0;
    default: break;
  }
  // Unrecognised messages in this range end here as handled with result 0 and do not reach the
  // window messages below.
  if (msg >= 0x600 && msg <= 0x7FFF) return 0;
  switch (msg) {
    case WM_SETFONT: m->font = reinterpret_cast<HFONT>(wParam); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(m->font);
    case WM_ERASEBKGND: return 0;
    case WM_ENTERIDLE: return SendMessageW(Mt_Receiver(m), msg, wParam, lParam);
    case WM_CONTEXTMENU: {
      if (!(m->style & KVMS_MENU)) return SendMessageW(Mt_Receiver(m), msg, wParam, lParam);
      if (reinterpret_cast<HWND>(wParam) != m->hwnd) return 0;
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // Here the point is compared with the meter's rectangle in host client coordinates, and is
      // converted to screen coordinates only for the menu.
      if (m->state & KVMST_WINDOWLESS) {
        const RECT& r = m->rect;
        if (p.x < r.left || p.x >= r.right || p.y < r.top || p.y >= r.bottom) return 0;
        ClientToScreen(m->hwnd, &p);
      } else if (lParam == -1) {
        p = POINT{16, 16};
        ClientToScreen(m->hwnd, &p);
      }
      Mt_OpenMenu(m, p);
      return 0;
    }
    case WM_MENUSELECT:
      if (m->style & KVMS_MENU) Mt_MenuHelp(m, wParam, lParam);
      return 0;
    // The whole meter takes the mouse if it has a menu; with only a clip box, just that band does,
    // at the top when vertical and at the right when horizontal. Elsewhere the mouse passes to the
    // window beneath.
    case WM_NCHITTEST: {
      if (m->style & KVMS_MENU) return HTCLIENT;
      if (m->style & KVMS_CLIPBOX) {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ScreenToClient(m->hwnd, &p);
        const RECT& r = m->rect;
        bool inRect = p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
        bool inBand = Mt_Vertical(m) ? p.y <= r.top + m->clipHeight : p.x >= r.right - m->clipWidth;
        if (inRect && inBand) return HTCLIENT;
      }
      return HTTRANSPARENT;
    }
    case WM_LBUTTONDOWN: {
      if (m->style & KVMS_CLIPBOX) {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const RECT& r = m->rect;
        bool inRect = p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
        bool inBand = Mt_Vertical(m) ? p.y <= r.top + m->clipHeight : p.x >= r.right - m->clipWidth;
        if (inRect && inBand) {
          if (m->state & KVMST_SHAREDCLIP) {
            for (tKVMETERCHANNEL& c : m->channels) c.clipValue = c.level;
          } else {
            int n = static_cast<int>(m->channelCount);
            // Channels share the thickness equally: with two channels across 60 pixels, a click at
            // 45 gives 90 / 60 = 1. The replacement divisor covers a meter that has no size yet.
            int k = Mt_Vertical(m) ? (p.x - r.left) * n / (m->width ? m->width : 1)
                                   : (p.y - r.top) * n / (m->height ? m->height : 1);
            if (k >= 0 && k < n) m->channels[k].clipValue = m->channels[k].level;
          }
          Mt_Invalidate(m, false, true);
        }
      }
      *handled = !(m->state & KVMST_WINDOWLESS) ? false : true;
      return 0;
    }
    default: break;
  }
  *handled = false;
  return 0;
}
