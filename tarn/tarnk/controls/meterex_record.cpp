// The extended meter's record: creation, taper positions, the displayed
// level with its hold and fall, peak and valley holds, the layout and the
// meter messages of both forms.
#include <cmath>
#include <cstring>

#include "platform/win32.h"
#include "tarnk/controls/meterex_internal.h"
#include "tarnk/controls/meter_shared.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/uifont.h"

namespace {

// Turns incoming levels and control messages into a meter record ready to draw. Mx_InitRecord
// fills the record, Mx_Message changes it, and Mx_RunDisplay turns each channel's level into
// positions along the scale, reading the scaleLength that Mx_ComputeScaleLength sets. New tables,
// styles or channel counts drop the cached images, while new levels only invalidate the meter's
// rectangle. The windowed and windowless forms run the same code and differ by the
// KVMXST_WINDOWLESS state bit. Live records share one memory DC counted by g_mxLive, so each
// Mx_InitRecord needs one Mx_Release.
int g_mxLive = 0;
HDC g_mxDc = nullptr;

constexpr WCHAR kMxValueFormat[] = u"$.1f";
constexpr WCHAR kMxLabelFormat[] = u"$.0f";

// Extent of a value in a format, in UI font 110.
SIZE MxValueSize(HDC dc, LPCWSTR format, float v) {
  WCHAR text[64];
  KvPrintF(text, 64, format, static_cast<double>(v));
  return MeterShared_Extent(dc, text);
}

// Holds a DC with the UI font selected for the length of a scope. The old font goes back before
// the DC is released, and copying is barred because two copies would release the same DC twice.
struct MxUiDc {
  explicit MxUiDc(HWND w) : hwnd(w), dc(GetDC(w)), old(SelectObject(dc, KvGetUIFont(110))) {}
  ~MxUiDc() {
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
  }
  MxUiDc(const MxUiDc&) = delete;
  MxUiDc& operator=(const MxUiDc&) = delete;
  // Members are initialised in this order. old comes from selecting a font into dc, so dc must
  // stay declared above it.
  HWND hwnd;
  HDC dc;
  HGDIOBJ old;
};

// The larger extent of the top and bottom values in the value format (and
// "Clip" when an over-range reads so), plus 2 each way.
SIZE MxLabelTextSize(const tKVMETEREX* m) {
  MxUiDc ui(nullptr);
  SIZE a = MxValueSize(ui.dc, m->valueFormat, m->topValue);
  SIZE b = MxValueSize(ui.dc, m->valueFormat, m->bottomValue);
  SIZE s{a.cx > b.cx ? a.cx : b.cx, a.cy > b.cy ? a.cy : b.cy};
  // The word takes the place of the number only when all three bits are set, so only then may it
  // widen the result.
  DWORD clipWord = KVMXS_CLIPBOX | KVMXS_OVERRANGE | KVMXS_CLIPWORD;
  if ((m->style & clipWord) == clipWord) {
    SIZE c = MeterShared_Extent(ui.dc, u"Clip");
    if (c.cx > s.cx) s.cx = c.cx;
    if (c.cy > s.cy) s.cy = c.cy;
  }
  return SIZE{s.cx + 2, s.cy + 2};
}

// Room between two neighbouring bars for the label text and its margins. With a text width of 20,
// a vertical meter takes 27, or 29 when several channels are framed separately.
int MxLabelColumn(const tKVMETEREX* m, bool vertical) {
  bool framed = m->channelCount > 1 && (m->style & KVMXS_SEPARATE);
  if (vertical) return m->labelTextWidth + (framed ? 9 : 7);
  return m->labelTextHeight + (framed ? 5 : 7);
}

// Size across the bars. A labelled meter has n bars with n - 1 label columns between them, and the
// last bar is widened to the value text if that is larger. Vertical example: two channels, column
// 27, digit width 6 and value text 30 give b = 9 * 6 / 5 + 2 = 12, so (27 + 12) * 1 + 30 = 69.
int MxThickness(const tKVMETEREX* m, bool vertical) {
  int n = static_cast<int>(m->channelCount);
  SIZE label = MxLabelTextSize(m);
  if (m->style & KVMXS_LABELLED) {
    SIZE d;
    {
      MxUiDc ui(nullptr);
      d = MeterShared_Extent(ui.dc, u"0");
    }
    int s = MxLabelColumn(m, vertical);
    if (vertical) {
      int b = 9 * d.cx / 5 + 2;
      return (s + b) * (n - 1) + (b > label.cx ? b : label.cx);
    }
    int b = 9 * d.cy / 11 + 2;
    return (s + b) * (n - 1) + (b > label.cy ? b : label.cy);
  }
  // Without the labelled style this rests on the sizes MxMeasureLabels stored, which are 0 when
  // the label table is null.
  return n * static_cast<int>(vertical ? m->labelTextWidth : m->labelTextHeight);
}

// The widest of the first and the last label that takes part (priority 0
// or more), in the label format.
void MxMeasureLabels(tKVMETEREX* m) {
  m->labelTextWidth = m->labelTextHeight = 0;
  if (!m->labels) return;
  MxUiDc ui(m->hwnd);
  const tKVMETEREXLABEL* first = nullptr;
  const tKVMETEREXLABEL* last = nullptr;
  for (UINT i = 0; i < m->labelCount; ++i) {
    if (m->labels[i].priority < 0) continue;
    if (!first) first = &m->labels[i];
    last = &m->labels[i];
  }
  // One label taking part is both first and last and is just measured twice. With none, both
  // pointers are null and the sizes stay 0.
  for (const tKVMETEREXLABEL* e : {first, last}) {
    if (!e) continue;
    SIZE s = MxValueSize(ui.dc, m->labelFormat, e->value);
    if (s.cx > m->labelTextWidth) m->labelTextWidth = s.cx;
    if (s.cy > m->labelTextHeight) m->labelTextHeight = s.cy;
  }
}

// The high word of wParam is the room in the caller's array, and the result is the number copied.
// Mx_RunDisplay writes held and falling values back into level, so this can return more than was
// last set.
LRESULT MxCopyLevels(const tKVMETEREX* m, WPARAM wParam, LPARAM lParam) {
  float* out = reinterpret_cast<float*>(lParam);
  if (!out) return 0;
  UINT n = HIWORD(wParam);
  if (n > m->channelCount) n = m->channelCount;
  for (UINT i = 0; i < n; ++i) out[i] = m->channels[i].level;
  return n;
}

LRESULT MxSetLevels(tKVMETEREX* m, WPARAM wParam, LPARAM lParam) {
  const float* in = reinterpret_cast<const float*>(lParam);
  if (!in) return 0;
  UINT n = HIWORD(wParam);
  if (n > m->channelCount) n = m->channelCount;
  for (UINT i = 0; i < n; ++i) {
    tKVMETEREXCHANNEL& c = m->channels[i];
    c.level = in[i];
    // clipValue only grows here, so an over that comes and goes between two display steps is still
    // remembered. A click on the clip box or a reset brings it back to the current level.
    if (in[i] > c.clipValue) c.clipValue = in[i];
  }
  Mx_Invalidate(m, LOWORD(wParam) != 0);
  return n;
}

void MxReset(tKVMETEREX* m, LPARAM bits) {
  // One unit below the scale, the same floor Mx_RunDisplay lets a level fall to.
  float v = m->bottomValue - 1.0f;
  for (tKVMETEREXCHANNEL& c : m->channels) {
    if (bits & KVMXR_LEVELS) c.level = c.fallLevel = v;
    // Must follow the level reset. With both bits set the clip value ends at the floor; with
    // KVMXR_CLIPS alone it drops to the current level, so a channel that is still over stays over.
    if (bits & KVMXR_CLIPS) c.clipValue = c.level;
    if (bits & KVMXR_PEAKS) c.heldPeak = v;
    if (bits & KVMXR_VALLEYS) c.heldValley = v;
  }
}

bool MxOnClipBox(const tKVMETEREX* m, POINT p) {
  const RECT& r = m->rect;
  if (p.x < r.left || p.x >= r.right || p.y < r.top || p.y >= r.bottom) return false;
  return Mx_Vertical(m) ? p.y <= r.top + m->clipHeight : p.x >= r.right - m->clipWidth;
}

void MxClickClipBox(tKVMETEREX* m, POINT p) {
  if (!(m->style & KVMXS_CLIPBOX) || !MxOnClipBox(m, p)) return;
  // A shared box clears every channel at once. Otherwise the click's place across the meter picks
  // one: width 40, four channels and x 25 from the left give 25 * 4 / 40 = channel 2. A zero size
  // is replaced by 1 to avoid dividing by zero.
  if (m->state & KVMXST_SHAREDCLIP) {
    for (tKVMETEREXCHANNEL& c : m->channels) c.clipValue = c.level;
  } else {
    const RECT& r = m->rect;
    int n = static_cast<int>(m->channelCount);
    int k = Mx_Vertical(m) ? (p.x - r.left) * n / (m->width ? m->width : 1)
                           : (p.y - r.top) * n / (m->height ? m->height : 1);
    if (k >= 0 && k < n) m->channels[k].clipValue = m->channels[k].level;
  }
  if (m->hwnd) InvalidateRect(m->hwnd, &m->rect, FALSE);
}

LRESULT MxChannelRect(tKVMETEREX* m, WPARAM wParam, LPARAM lParam) {
  RECT* out = reinterpret_cast<RECT*>(lParam);
  UINT i = HIWORD(wParam);
  if (LOWORD(wParam) != 2 || !out || i >= m->channelCount) return 0;
  // The rectangle below is built from barWidth and barHeight, so they are worked out first when
  // there is no bar image.
  if (!m->barImage) {
    if (m->style & KVMXS_LABELLED) {
      Mx_LabelledLayout(m);
    } else {
      m->barWidth = m->width;
      m->barHeight = m->height;
    }
  }
  int start = 0, size = 0;
  Mx_ChannelSpan(m, i, &start, &size);
  if (Mx_Vertical(m)) *out = RECT{start, m->clipHeight, start + (m->barWidth ? m->barWidth : size), m->barHeight};
  else *out = RECT{0, start, m->barWidth + m->clipWidth, start + size};
  return 0;
}

// Messages 0x60A..0x61C; anything else of the private range answers 0.
LRESULT MxMeterMessage(tKVMETEREX* m, UINT msg, WPARAM wParam, LPARAM lParam) {
  bool update = LOWORD(wParam) != 0;
  // Cases that break have replaced a table and go on to the common tail, which drops the images.
  // Cases that return do their own invalidating, if they need it.
  switch (msg) {
    case KVMXM_GETLEVELS: return MxCopyLevels(m, wParam, lParam);
    case KVMXM_SETLEVELS: return MxSetLevels(m, wParam, lParam);
    case KVMXM_SETTAPER:
      // Only the pointer is kept, as with the colour and label tables, so the caller must keep the
      // array alive and unmoved until it is replaced. Entries run from the highest value to the
      // lowest: the first gives the top of the scale and the last the bottom.
      m->taper = reinterpret_cast<const tKVMETEREXTAPER*>(lParam);
      m->taperCount = HIWORD(wParam);
      if (m->taper && m->taperCount >= 2) {
        m->topValue = m->taper[0].value;
        m->bottomValue = m->taper[m->taperCount - 1].value;
      }
      break;
    case KVMXM_SETCOLOURS:
      m->colours = reinterpret_cast<const tKVMETEREXCOLOUR*>(lParam);
      m->colourCount = HIWORD(wParam);
      break;
    case KVMXM_SETLABELS:
      m->labels = reinterpret_cast<const tKVMETEREXLABEL*>(lParam);
      m->labelCount = HIWORD(wParam);
      MxMeasureLabels(m);
      break;
    case KVMXM_GETSTYLE: return m->style & 0xFFFF;
    case KVMXM_SETSTYLEBITS: {
      DWORD before = m->style;
      // Only the low 16 bits can change; the window style bits above them stay as created.
      if (lParam) m->style |= LOWORD(wParam);
      else m->style &= ~static_cast<DWORD>(LOWORD(wParam));
      if (m->style != before) {
        Mx_DeleteImages(m);
        Mx_Invalidate(m, false);
      }
      return m->style & 0xFFFF;
    }
    case KVMXM_GETCHANNELS: return m->channelCount;
    case KVMXM_SETCHANNELS: {
      // Kept within 1..6: a count of 0 would divide the thickness by zero.
      UINT n = static_cast<UINT>(lParam);
      // A negative count turns into a huge unsigned one and so ends at the maximum.
      if (n > KVMETEREX_MAXCHANNELS) n = KVMETEREX_MAXCHANNELS;
      if (n < 1) n = 1;
      if (n != m->channelCount) {
        m->channelCount = n;
        Mx_DeleteImages(m);
        Mx_Invalidate(m, false);
      }
      if (update && m->hwnd && !(m->state & KVMXST_WINDOWLESS)) UpdateWindow(m->hwnd);
      return m->channelCount;
    }
    case KVMXM_GETFORMAT: return MeterShared_GetFormat(m->valueFormat, wParam, lParam);
    case KVMXM_SETFORMAT: {
      LPCWSTR text = reinterpret_cast<LPCWSTR>(lParam);
      if (HIWORD(wParam)) m->state |= KVMXST_SHORTEN;
      else m->state &= ~static_cast<DWORD>(KVMXST_SHORTEN);
      // At most 15 characters are taken, so the zeroed buffer keeps its terminator. The current
      // format is replaced only if the check accepts the copy, because it is later handed to
      // KvPrintF with a single double.
      WCHAR copy[16] = {};
      for (int i = 0; text && i < 15 && text[i]; ++i) copy[i] = text[i];
      if (MeterShared_FormatIsSafe(copy)) std::memcpy(m->valueFormat, copy, sizeof copy);
      Mx_Invalidate(m, update);
      return 0;
    }
    // A nonzero lParam lets bit 0 of wParam choose the orientation to measure; otherwise the
    // current one is used.
    case KVMXM_GETTHICKNESS: return MxThickness(m, lParam ? (wParam & 1) != 0 : Mx_Vertical(m));
    case KVMXM_GETCHANNELRECT: return MxChannelRect(m, wParam, lParam);
    case KVMXM_SETBLANK: {
      bool was = (m->state & KVMXST_BLANK) != 0;
      if (lParam & 1) m->state |= KVMXST_BLANK;
      else m->state &= ~static_cast<DWORD>(KVMXST_BLANK);
      // Answers the former state, -1 for blank and 0 for not. Nothing is invalidated here.
      return was ? -1 : 0;
    }
    case KVMXM_RESET:
      MxReset(m, lParam);
      Mx_Invalidate(m, update);
      return 0;
    case KVMXM_SETLEVELHOLD:
      m->levelHold = static_cast<DWORD>(lParam);
      Mx_Invalidate(m, update);
      return 0;
    case KVMXM_SETFALLRATE:
      // The rate comes through a pointer, and null keeps the old one. It is in level units per
      // tick of the display clock: 0.02 falls 2 units in 100 ticks.
      if (lParam) m->fallRate = *reinterpret_cast<const float*>(lParam);
      Mx_Invalidate(m, update);
      return 0;
    default: return 0;
  }
  // The tables: a new scale.
  Mx_DeleteImages(m);
  Mx_Invalidate(m, false);
  return 0;
}

// What the shared channel spans need of this meter.
struct MxRecordTraits {
  using Record = tKVMETEREX;
  static constexpr DWORD kLabelledStyle = KVMXS_LABELLED;
  static constexpr DWORD kAutoOrientStyle = KVMXS_AUTOORIENT;
  static constexpr DWORD kVerticalState = KVMXST_VERTICAL;
  static bool Vertical(const Record* m) { return Mx_Vertical(m); }
};

}  // namespace

// Without a stored owner the parent is looked up at each call, so a meter moved to another parent
// reports to the new one.
HWND Mx_Receiver(const tKVMETEREX* m) { return m->owner ? m->owner : GetParent(m->hwnd); }

// The first record creates the shared DC and the last Mx_Release deletes it. The background mode
// is set once and lasts as long as the DC.
void Mx_Acquire() {
  if (g_mxLive++ == 0) {
    g_mxDc = CreateCompatibleDC(nullptr);
    SetBkMode(g_mxDc, TRANSPARENT);
  }
}

void Mx_Release() {
  if (g_mxLive > 0 && --g_mxLive == 0) {
    DeleteDC(g_mxDc);
    g_mxDc = nullptr;
  }
}

HDC Mx_MemoryDc() { return g_mxDc; }

// Finds the taper segment around v and interpolates between its fractions, which count from the
// top end. With entries (0, 0.0) and (-60, 1.0), length 100 and v = -15, y is 45 / 60 = 0.75 and p
// is 100 * (1 - 0.25) + 0.45, giving 75.
int Mx_Position(const tKVMETEREX* m, float v, int length) {
  const tKVMETEREXTAPER* t = m->taper;
  UINT n = m->taperCount;
  if (!t || n < 2) return length;
  UINT i = n - 2;  // below the last value: the last segment
  if (v > t[0].value) {
    i = 0;
  } else {
    // A value on the border of two segments belongs to the upper one, as the search stops at the
    // first match.
    for (UINT k = 0; k + 1 < n; ++k)
      if (t[k + 1].value <= v && v <= t[k].value) {
        i = k;
        break;
      }
  }
  double span = static_cast<double>(t[i].value) - t[i + 1].value;
  // Equal or rising values leave no span to divide by. The negated test catches a NaN as well.
  if (!(span > 0.0)) return length;
  double d = std::fabs(static_cast<double>(t[i].fraction) - t[i + 1].fraction);
  double y;
  if (t[i].eased) {
    // x is the share of the way down the segment, and the cube makes the position drop fast near
    // the top: halfway down, y is 0.125. An x above 1 lies below the whole scale and lights
    // nothing.
    double x = (t[i].value - static_cast<double>(v)) / span;
    if (x > 1.0) return -1;
    y = (1.0 - x) * (1.0 - x) * (1.0 - x);
  } else {
    y = (static_cast<double>(v) - t[i + 1].value) / span;
  }
  double p = length * (1.0 - t[i].fraction - d * (1.0 - y)) + 0.45;
  // A level that is not a number lights nothing; one far above the scale
  // is simply full.
  if (!(p == p)) return -1;
  // The bounds must come before the cast, since converting an infinite or oversized double to int
  // is undefined.
  double limit = 2.0 * length + 2.0;
  if (p > limit) p = limit;
  if (p < -1.0) p = -1.0;
  return static_cast<int>(std::trunc(p));
}

void Mx_ComputeScaleLength(tKVMETEREX* m) {
  m->scaleLength = Mx_Vertical(m) ? m->height - m->clipHeight
                                  : m->width - m->clipWidth - ((m->state & KVMXST_WINDOWLESS) ? 2 : 0);
}

// Example with hold 500, rate 0.01 and a level that drops from 10 to 4 at time 1000, the source
// sending 4 before each step. At 1400 it shows 10. At 1700, 200 past the hold, it shows 10 - 2 =
// 8. At 2100 the fall reaches 4, and fallLevel and fallTime start afresh from there.
void Mx_RunDisplay(tKVMETEREX* m, DWORD now) {
  float floorValue = m->bottomValue - 1.0f;
  for (UINT i = 0; i < m->channelCount; ++i) {
    tKVMETEREXCHANNEL& c = m->channels[i];
    // A dropping level is held, then falls at the fall rate until it meets
    // the incoming one; a rising level is followed at once.
    if (c.level < c.fallLevel && now < c.fallTime + m->levelHold) {
      c.level = c.fallLevel;
    } else if (m->fallRate > 0.0f) {
      // A rising level can get here before the hold is over, and the unsigned difference then
      // wraps to a huge count. f still cannot exceed fallLevel, so the higher incoming level wins.
      DWORD elapsed = now - m->levelHold - c.fallTime;
      float f = c.fallLevel - static_cast<float>(elapsed) * m->fallRate;
      if (f < floorValue) f = floorValue;
      if (f > c.level) {
        c.level = f;
      } else {
        c.fallLevel = c.level;
        c.fallTime = now;
      }
    } else {
      c.fallLevel = c.level;
      c.fallTime = now;
    }
    // The held peak starts again when its time is up or the level reaches it. Position -1 lets the
    // comparison further down take the new level position; the valley mirrors this from one past
    // the scale.
    if (c.peakTime + KVMETEREX_HOLD_MS < now || !(c.heldPeak > c.level)) {
      c.heldPeak = c.level;
      c.peakTime = now;
      c.peakPosition = -1;
    }
    if (c.valleyTime + KVMETEREX_HOLD_MS < now || !(c.heldValley < c.level)) {
      c.heldValley = c.level;
      c.valleyTime = now;
      c.valleyPosition = m->scaleLength + 1;
    }
    c.levelPosition = Mx_Position(m, c.level, m->scaleLength);
    if ((m->style & KVMXS_HOLDPEAKS) && c.levelPosition > c.peakPosition) c.peakPosition = c.levelPosition;
    if ((m->style & KVMXS_HOLDVALLEYS) && c.levelPosition < c.valleyPosition) c.valleyPosition = c.levelPosition;
  }
}

void Mx_Layout(tKVMETEREX* m) {
  MeterShared_Layout<MxRecordTraits>(m, [](const tKVMETEREX* r) { return MxThickness(r, Mx_Vertical(r)); });
}

void Mx_LabelledLayout(tKVMETEREX* m) {
  bool vertical = Mx_Vertical(m);
  int s = MxLabelColumn(m, vertical);
  SIZE label = MxLabelTextSize(m);
  MeterShared_LabelledLayout(m, vertical, s, (vertical ? label.cx : label.cy));
}

void Mx_ChannelSpan(const tKVMETEREX* m, UINT i, int* start, int* size) {
  MeterShared_ChannelSpan<MxRecordTraits>(m, i, start, size);
}

void Mx_DeleteImages(tKVMETEREX* m) { MeterShared_DeleteImages(m); }

void Mx_Invalidate(tKVMETEREX* m, bool update) {
  // A windowless meter is not invalidated from here, so its host has to redraw it after a change.
  if (!m->hwnd || (m->state & KVMXST_WINDOWLESS)) return;
  InvalidateRect(m->hwnd, &m->rect, FALSE);
  if (update) UpdateWindow(m->hwnd);
}

// Overwrites the fields without freeing anything, so it is for a fresh record only. The image
// handles must be null before anything calls Mx_DeleteImages.
void Mx_InitRecord(tKVMETEREX* m, DWORD style, HWND hwnd, HWND parent, UINT id, bool windowless) {
  m->hwnd = hwnd;
  m->style = style;
  m->id = id;
  // A window stores an owner only when the parent it was created with differs from what GetParent
  // reports; otherwise Mx_Receiver asks for the parent.
  m->owner = windowless ? hwnd : (parent && parent != GetParent(hwnd) ? parent : nullptr);
  m->state = KVMXST_SHORTEN;
  if (windowless) m->state |= KVMXST_WINDOWLESS;
  if (style & KVMXS_VERTICAL) m->state |= KVMXST_VERTICAL;
  m->font = nullptr;
  m->bottomValue = 0.0f;
  m->topValue = 1.0f;
  std::memcpy(m->valueFormat, kMxValueFormat, sizeof kMxValueFormat);
  std::memcpy(m->labelFormat, kMxLabelFormat, sizeof kMxLabelFormat);
  m->channelCount = 1;
  m->maxChannels = KVMETEREX_MAXCHANNELS;
  m->taper = nullptr;
  m->colours = nullptr;
  m->labels = nullptr;
  m->taperCount = m->colourCount = m->labelCount = 0;
  m->levelHold = 0;
  m->fallRate = 0.0f;
  std::memset(m->channels, 0, sizeof m->channels);
  m->barImage = m->labelImage = m->clipImage = nullptr;
  Mx_Acquire();
}

// Writes the reading and returns true only for an over-range one. With a bottom of -60, a value of
// -61 reads "-Inf." although it is finite. A NaN fails both comparisons and reads "+Inf.".
bool Mx_ClipText(const tKVMETEREX* m, float v, LPWSTR out, int size) {
  if ((m->style & KVMXS_OVERRANGE) && v > m->topValue) {
    if (m->style & KVMXS_CLIPWORD) KvPrintF(out, size, u"%s", u"Clip");
    else if (std::isfinite(v)) KvPrintF(out, size, m->valueFormat, static_cast<double>(v));
    else KvPrintF(out, size, u"%s", u"+Inf.");
    return true;
  }
  if (v < m->bottomValue) KvPrintF(out, size, u"%s", u"-Inf.");
  else if (!std::isfinite(v)) KvPrintF(out, size, u"%s", u"+Inf.");
  else KvPrintF(out, size, m->valueFormat, static_cast<double>(v));
  return false;
}

LRESULT Mx_Message(tKVMETEREX* m, UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  *handled = true;
  // The whole private range is answered here and counts as handled, so it does not reach the
  // default window procedure.
  if (msg >= 0x600 && msg <= 0x7FFF) return msg >= KVMXM_GETLEVELS ? MxMeterMessage(m, msg, wParam, lParam) : 0;
  switch (msg) {
    case WM_SETFONT: m->font = reinterpret_cast<HFONT>(wParam); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(m->font);
    case WM_ERASEBKGND: return 0;
    case WM_ENTERIDLE:
    case WM_CONTEXTMENU: return SendMessageW(Mx_Receiver(m), msg, wParam, lParam);
    case WM_NCHITTEST: {
      // Outside the clip box the meter lets the mouse through to what lies beneath. The hit test
      // arrives in screen coordinates and must be converted before it is compared with the
      // client-based rectangle.
      if (!(m->style & KVMXS_CLIPBOX)) return HTTRANSPARENT;
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ScreenToClient(m->hwnd, &p);
      return MxOnClipBox(m, p) ? HTCLIENT : HTTRANSPARENT;
    }
    // A window still passes the click on to default handling; a windowless meter reports it as
    // handled.
    case WM_LBUTTONDOWN:
      MxClickClipBox(m, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      *handled = (m->state & KVMXST_WINDOWLESS) != 0;
      return 0;
    default: break;
  }
  *handled = false;
  return 0;
}
