// The mixer's strip area: strips side by side from the scroll offset, each
// with its name, FX, mute and solo buttons, output fader, meter and dB
// read-out; the hit codes and tips of their parts; the mouse on faders and
// buttons.
#include <algorithm>

#include "mixer/mixerbus.h"
#include "mixer/mixerwnd.h"
#include "mixer/mixerwnd_internal.h"
#include "platform/gdi.h"
#include "platform/window/input.h"
#include "prefs/prefids.h"
#include "project/fxsources.h"
#include "project/projprefs.h"
#include "shell/strings.h"
#include "tarnk/controls/fader.h"
#include "tarnk/controls/meter.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/uifont.h"

namespace {

constexpr int kMwsUiFont = 100;
constexpr int kMwsReadoutFont = 110;
constexpr UINT kMwsMuted = 1201;  // "MUTED"
constexpr UINT kMwsTipFader = 2833, kMwsTipMeter = 2841, kMwsTipMute = 1181, kMwsTipSolo = 1182;
constexpr UINT kMwsTipBusName = 1185;
constexpr DWORD kMwsFaderStyle = 0x128B;  // vertical, tapered, two thumbs with KVFS_STEREO
constexpr DWORD kMwsMeterStyleBits = 0x400030BDu;
constexpr LONG kMwsMeterRange = 0x100000;
constexpr LONG kMwsNameRow = 18;
constexpr LONG kMwsCellWidth = 20, kMwsCellHeight = 16;  // button cells: glyph + (4, 2)
constexpr LONG kMwsBottom = 24;
constexpr LONG kMwsMinFader = 36;
constexpr tKVSTRIPMETRICS kMwsMetrics{16, 23, 12, 3};

UINT Mw_FxTip(EBUSTYPE type) {
  switch (type) {
    case KVBUS_MAIN: return 1195;    // "Master FX..."
    case KVBUS_EFFECT: return 1183;  // "Assignable FX..."
    case KVBUS_SYNTH: return 2357;   // "Synth FX..."
    default: return 1184;            // "Bus FX..."
  }
}

bool Mw_On(IKVMixerIn* bus, bool solo) { return bus && (solo ? bus->IsNotSoloed() : bus->IsNotMuted()) == S_OK; }

int CALLBACK Mw_FaderMoved(void*, UINT id, UINT, int code, INT* positions, UINT mask) {
  MwView* v = Mw_View();
  if (!v || id >= v->strips.size()) return 0;
  tKVMIXERSTRIP* strip = v->strips[id].Strip();
  if (!strip) return 0;
  if (code == KVSB_BEGIN || (code == SB_THUMBPOSITION && !v->move.dragged)) {
    std::vector<tKVMIXERSTRIP*> all;
    for (MwStrip& s : v->strips)
      if (tKVMIXERSTRIP* other = s.Strip()) all.push_back(other);
    LONG left = 0, right = 0;
    MixerStrip_ReadPositions(strip, 3, &left, &right);
    MixerGroupMove_Begin(&v->move, v->project, strip, all, left, right, mask ? mask : 0x3);
  }
  if (code != KVSB_BEGIN && code != SB_ENDSCROLL) {
    MixerGroupMove_Apply(&v->move, v->project, positions[0], positions[1]);
    // The strips that followed show their new positions.
    for (MwStrip& s : v->strips) {
      tKVMIXERSTRIP* other = s.Strip();
      if (&s == &v->strips[id] || !s.fader || !other) continue;
      INT pair[2];
      MixerStrip_ReadPositions(other, 3, &pair[0], &pair[1]);
      FaderInst_Message(s.Fader(), KVFM_SETCHANNELPOS, MAKEWPARAM(1, 0), reinterpret_cast<LPARAM>(pair));
    }
    if (HWND window = Mw_Window())
      for (MwStrip& s : v->strips) InvalidateRect(window, &s.readoutRect, FALSE);
  }
  if (code == SB_ENDSCROLL || code == SB_THUMBPOSITION) MixerGroupMove_End(&v->move);
  return 0;
}

// Lays out one strip in its rectangle; parts that do not fit are emptied.
void Mw_LayoutStrip(MwStrip& s, const tKVMIXERSTRIP* strip) {
  const RECT& r = s.rect;
  const RECT work{r.left + 2, r.top + 1, r.right - 2, r.bottom - 2};
  LONG y = work.top;
  s.nameRect = RECT{work.left, y + 1, work.right, y + kMwsNameRow};
  y = s.nameRect.bottom + 1;
  const bool buttons = strip->busType != KVBUS_PREVIEW;
  LONG x = work.left;
  for (RECT* cell : {&s.fxRect, &s.muteRect, &s.soloRect}) {
    *cell = RECT{};
    if (!buttons || x + kMwsCellWidth > work.right || y + kMwsCellHeight > work.bottom) continue;
    *cell = RECT{x, y, x + kMwsCellWidth, y + kMwsCellHeight};
    x += kMwsCellWidth + 1;
  }
  if (buttons) y += kMwsCellHeight + 1;
  y += 1;
  const LONG bottom = r.bottom - kMwsBottom;
  const LONG faderLeft = r.left + 2 + kMwsMetrics.meterMargin;
  s.faderRect = RECT{faderLeft, y, faderLeft + kMwsMetrics.faderWidth, bottom};
  const LONG meterLeft = s.faderRect.right + kMwsMetrics.meterMargin;
  s.meterRect = RECT{meterLeft, y, meterLeft + kMwsMetrics.meterWidth, bottom};
  s.readoutRect = RECT{r.left + 2, bottom + 2, r.right - 2, r.bottom - 3};
  if (bottom - y < kMwsMinFader) s.faderRect = s.meterRect = RECT{};
  if (s.fader && !EqualRect(&s.faderPlaced, &s.faderRect)) {
    FaderInst_Move(s.Fader(), &s.faderRect);
    s.faderPlaced = s.faderRect;
  }
  if (s.meter && !EqualRect(&s.meterPlaced, &s.meterRect)) {
    MeterInst_Move(s.Meter(), &s.meterRect);
    s.meterPlaced = s.meterRect;
  }
}

// The dB read-out under the fader: one value for a single thumb, else the
// left and right values side by side; a muted bus reads "MUTED" in red.
void Mw_PaintReadout(HDC dc, MwStrip& s, const tKVMIXERSTRIP* strip) {
  RECT r = s.readoutRect;
  if (r.bottom <= r.top || r.right <= r.left) return;
  const UINT centred = DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX;
  if (Mw_On(s.bus, false)) {
    HGDIOBJ old = SelectObject(dc, KvGetUIFont(kMwsUiFont));
    SetTextColor(dc, RGB(255, 0, 0));
    DrawTextW(dc, App_String(kMwsMuted), -1, &r, centred);
    SelectObject(dc, old);
    return;
  }
  LONG left = 0, right = 0;
  MixerStrip_ReadPositions(const_cast<tKVMIXERSTRIP*>(strip), 3, &left, &right);
  HGDIOBJ old = SelectObject(dc, KvGetUIFont(kMwsReadoutFont));
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  const bool single = (strip->flags & KVSTRIPS_SINGLETHUMB) || strip->busType == KVBUS_PREVIEW;
  WCHAR text[32];
  if (single) {
    KvPrintF(text, 32, u"%s", KvGetLabeledStringFixed(left, 1, KVSTRIP_FADERMIN, u""));
    DrawTextW(dc, text, -1, &r, centred);
  } else {
    const LONG middle = (r.left + r.right) / 2;
    RECT half{r.left, r.top, middle, r.bottom};
    KvPrintF(text, 32, u"%s", KvGetLabeledStringFixed(left, 1, KVSTRIP_FADERMIN, u""));
    DrawTextW(dc, text, -1, &half, centred);
    half = RECT{middle, r.top, r.right, r.bottom};
    KvPrintF(text, 32, u"%s", KvGetLabeledStringFixed(right, 1, KVSTRIP_FADERMIN, u""));
    DrawTextW(dc, text, -1, &half, centred);
  }
  SelectObject(dc, old);
}

// A button face with its letter; pressed while held or while the state is on.
void Mw_PaintButton(HDC dc, const RECT& cell, LPCWSTR letter, bool pressed, bool hot) {
  if (IsRectEmpty(&cell)) return;
  RECT r = cell;
  DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0u) | (hot ? DFCS_HOT : 0u));
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  r = cell;
  if (pressed) OffsetRect(&r, 1, 1);
  DrawTextW(dc, letter, -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
}

void Mw_PaintStrip(MwView* v, HDC dc, MwStrip& s, const tKVMIXERSTRIP* strip, LONG index) {
  RECT r = s.rect;
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  r.bottom -= 3;
  DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
  RECT name = s.nameRect;
  const bool selected = (strip->saved[3] & KVSTRIPF_SELECTED) != 0;
  if (selected) FillRect(dc, &name, GetSysColorBrush(v->active ? COLOR_HIGHLIGHT : COLOR_INACTIVECAPTION));
  SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : RGB(0, 0, 0));
  DrawTextW(dc, strip->name, -1, &name, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  if (v->active && index == v->focus) DrawFocusRect(dc, &name);
  const auto held = [&](DWORD code) { return v->pressedStrip == index && v->pressedCode == code && v->pressedInside; };
  const auto hot = [&](DWORD code) { return v->ew.hotCode == code && v->ew.hotRect.left >= s.rect.left && v->ew.hotRect.right <= s.rect.right; };
  Mw_PaintButton(dc, s.fxRect, u"FX", held(KVMIXHIT_FX), hot(KVMIXHIT_FX));
  Mw_PaintButton(dc, s.muteRect, u"M", held(KVMIXHIT_MUTE) || Mw_On(s.bus, false), hot(KVMIXHIT_MUTE));
  Mw_PaintButton(dc, s.soloRect, u"S", held(KVMIXHIT_SOLO) || Mw_On(s.bus, true), hot(KVMIXHIT_SOLO));
  if (!IsRectEmpty(&s.faderRect)) FaderInst_Draw(s.Fader(), dc);
  if (!IsRectEmpty(&s.meterRect)) MeterInst_Draw(s.Meter(), dc, nullptr, nullptr);
  Mw_PaintReadout(dc, s, strip);
}

void Mw_PaintArea(tKVVIEWELEMENT* e, HDC dc, const RECT* update) {
  MwView* v = Mw_View();
  if (!v) return;
  tKVELEMENTWND* w = e->window;
  const LONG total = Mw_TotalWidth(v);
  ElementWnd_SetHExtent(w, total);
  if (v->scrollResetPending) {
    ElementWnd_SetHPos(w, w->hOffset, w->contentWidth, 1);
    v->scrollResetPending = false;
  }
  SetBkMode(dc, TRANSPARENT);
  Mw_LayoutStrips(v);
  // Right of the last strip: the empty workspace.
  RECT rest{w->content.left - w->hOffset + total, w->content.top, w->content.right, w->content.bottom};
  if (rest.left < w->content.left) rest.left = w->content.left;
  if (rest.right > rest.left) FillRect(dc, &rest, GetSysColorBrush(COLOR_APPWORKSPACE));
  for (size_t i = 0; i < v->strips.size(); ++i) {
    MwStrip& s = v->strips[i];
    tKVMIXERSTRIP* strip = s.Strip();
    if (!strip) continue;
    RECT gap{s.rect.right, s.rect.top, s.rect.right + 1, s.rect.bottom};
    FillRect(dc, &gap, GetSysColorBrush(COLOR_APPWORKSPACE));
    RECT hit{};
    const bool inside = s.rect.right > w->content.left && s.rect.left < w->content.right;
    if (inside && IntersectRect(&hit, &s.rect, update)) {
      strip->flags |= KVSTRIPS_VISIBLE;
      Mw_PaintStrip(v, dc, s, strip, static_cast<LONG>(i));
    } else if (!inside) {
      // Meter updates skip a strip out of sight.
      strip->flags &= ~KVSTRIPS_VISIBLE;
      s.meterRect = RECT{};
    }
  }
}

DWORD Mw_HitStrip(MwStrip& s, int x, int y, LPWSTR tip, int cap) {
  const POINT p{x, y};
  const tKVMIXERSTRIP* strip = s.Strip();
  const struct {
    const RECT* rect;
    DWORD code;
    UINT tip;
  } parts[] = {
      {&s.faderRect, KVMIXHIT_FADER, kMwsTipFader},
      {&s.meterRect, KVMIXHIT_METER, kMwsTipMeter},
      {&s.muteRect, KVMIXHIT_MUTE, kMwsTipMute},
      {&s.soloRect, KVMIXHIT_SOLO, kMwsTipSolo},
      {&s.fxRect, KVMIXHIT_FX, strip ? Mw_FxTip(strip->busType) : 0},
      {&s.nameRect, KVMIXHIT_NAME, 0},
  };
  for (const auto& part : parts) {
    if (!PtInRect(part.rect, p)) continue;
    if (part.code == KVMIXHIT_NAME)
      KvPrintF(tip, cap, u"%s", strip && strip->name[0] ? strip->name : App_String(kMwsTipBusName));
    else if (part.tip)
      KvPrintF(tip, cap, u"%s", App_String(part.tip));
    return part.code;
  }
  return KVMIXHIT_STRIP;
}

DWORD Mw_HitArea(tKVVIEWELEMENT*, int x, int y, LPWSTR tip, int cap) {
  MwView* v = Mw_View();
  if (!v) return 0;
  Mw_LayoutStrips(v);
  for (MwStrip& s : v->strips)
    if (x >= s.rect.left && x < s.rect.right) return Mw_HitStrip(s, x, y, tip, cap);
  return 0;
}

RECT* Mw_ButtonRect(MwStrip& s, DWORD code) {
  switch (code) {
    case KVMIXHIT_MUTE: return &s.muteRect;
    case KVMIXHIT_SOLO: return &s.soloRect;
    case KVMIXHIT_FX: return &s.fxRect;
    default: return nullptr;
  }
}

void Mw_RunButton(MwView* v, MwStrip& s, DWORD code) {
  const BOOL exclusive = GetKeyState(VK_CONTROL) < 0;
  if (code == KVMIXHIT_MUTE || code == KVMIXHIT_SOLO) {
    if (code == KVMIXHIT_MUTE)
      MixerBus_ToggleMute(v->project, s.bus, exclusive);
    else
      MixerBus_ToggleSolo(v->project, s.bus, exclusive);
    // Other strips may have changed with an exclusive toggle.
    if (HWND window = Mw_Window()) InvalidateRect(window, nullptr, FALSE);
  } else if (code == KVMIXHIT_FX) {
    FxChain_OpenForBus(s.bus, 0, 0);
  }
}

// A click on a strip's name or face selects it alone; with Ctrl it joins
// or leaves the selection.
void Mw_Select(MwView* v, LONG index) {
  const bool toggle = GetKeyState(VK_CONTROL) < 0;
  for (size_t i = 0; i < v->strips.size(); ++i) {
    tKVMIXERSTRIP* strip = v->strips[i].Strip();
    if (!strip) continue;
    if (static_cast<LONG>(i) == index)
      strip->saved[3] = toggle ? strip->saved[3] ^ KVSTRIPF_SELECTED : strip->saved[3] | KVSTRIPF_SELECTED;
    else if (!toggle)
      strip->saved[3] &= ~KVSTRIPF_SELECTED;
  }
  v->focus = index;
  if (HWND window = Mw_Window()) InvalidateRect(window, nullptr, FALSE);
}

LRESULT Mw_InputArea(tKVVIEWELEMENT* e, UINT msg, WPARAM w, LPARAM l) {
  MwView* v = Mw_View();
  HWND window = Mw_Window();
  if (!v || !window) return 0;
  const POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
  const DWORD code = e->window->hitCode & 0xFFFF;
  if (msg == WM_CANCELMODE) {
    if (v->captured >= 0) FaderInst_Message(v->strips[v->captured].Fader(), WM_LBUTTONUP, 0, 0);
    v->captured = v->pressedStrip = -1;
    v->pressedCode = 0;
    if (GetCapture() == window) ReleaseCapture();
    return 0;
  }
  // A fader that has the mouse takes everything until the release.
  if (v->captured >= 0 && v->captured < static_cast<LONG>(v->strips.size())) {
    const LRESULT r = FaderInst_Message(v->strips[v->captured].Fader(), msg, w, l);
    if (msg == WM_LBUTTONUP) {
      v->captured = -1;
      if (GetCapture() == window) ReleaseCapture();
    }
    return r;
  }
  if (v->pressedStrip >= 0 && v->pressedStrip < static_cast<LONG>(v->strips.size())) {
    MwStrip& s = v->strips[v->pressedStrip];
    RECT* cell = Mw_ButtonRect(s, v->pressedCode);
    const bool inside = cell && PtInRect(cell, p);
    if (inside != v->pressedInside && cell) {
      v->pressedInside = inside;
      InvalidateRect(window, cell, FALSE);
    }
    if (msg == WM_LBUTTONUP) {
      const DWORD pressed = v->pressedCode;
      v->pressedStrip = -1;
      v->pressedCode = 0;
      if (GetCapture() == window) ReleaseCapture();
      if (cell) InvalidateRect(window, cell, FALSE);
      if (inside) Mw_RunButton(v, s, pressed);
    }
    return 0;
  }
  const LONG index = Mw_StripAt(v, p.x);
  if (index < 0) return 0;
  MwStrip& s = v->strips[index];
  if (msg == WM_MOUSEMOVE) {
    if (RECT* cell = Mw_ButtonRect(s, code))
      ElementWnd_SetHot(e->window, code, cell);
    else
      ElementWnd_ClearHot(e->window);
    return 0;
  }
  if (msg != WM_LBUTTONDOWN && msg != WM_LBUTTONDBLCLK) return 0;
  SetFocus(window);
  if (code == KVMIXHIT_FADER && s.fader) {
    // A muted bus's fader does not move.
    if (Mw_On(s.bus, false)) return 0;
    v->captured = index;
    SetCapture(window);
    return FaderInst_Message(s.Fader(), msg, w, l);
  }
  if (RECT* cell = Mw_ButtonRect(s, code)) {
    v->pressedStrip = index;
    v->pressedCode = code;
    v->pressedInside = true;
    SetCapture(window);
    InvalidateRect(window, cell, FALSE);
    return 0;
  }
  Mw_Select(v, index);
  return 0;
}

}  // namespace

const tKVELEMENTOPS g_kvMixerStripAreaOps = {
    nullptr, nullptr, Mw_HitArea, nullptr, nullptr, Mw_InputArea, Mw_PaintArea, nullptr, nullptr, nullptr, nullptr, nullptr,
};

LONG Mw_TotalWidth(const MwView* v) {
  LONG total = 0;
  for (const MwStrip& s : v->strips)
    if (const tKVMIXERSTRIP* strip = s.Strip()) total += strip->width + 1;
  return total;
}

void Mw_LayoutStrips(MwView* v) {
  const tKVELEMENTWND& w = v->ew;
  LONG x = w.content.left - w.hOffset;
  for (MwStrip& s : v->strips) {
    const tKVMIXERSTRIP* strip = s.Strip();
    if (!strip) {
      s.rect = s.faderRect = s.meterRect = RECT{};
      continue;
    }
    s.rect = RECT{x, w.content.top, x + strip->width, w.content.bottom};
    Mw_LayoutStrip(s, strip);
    x += strip->width + 1;
  }
}

LONG Mw_StripAt(const MwView* v, LONG x) {
  for (size_t i = 0; i < v->strips.size(); ++i)
    if (x >= v->strips[i].rect.left && x < v->strips[i].rect.right) return static_cast<LONG>(i);
  return -1;
}

void Mw_MakeControls(HWND window, MwStrip& s, tKVMIXERSTRIP* strip, UINT id) {
  s.fader.reset(new unsigned char[FaderInst_GetSize()]());
  const RECT none{};
  const bool single = strip->busType == KVBUS_PREVIEW;
  if (single) strip->flags |= KVSTRIPS_SINGLETHUMB;
  FaderInst_Init(s.Fader(), kMwsFaderStyle | (single ? 0 : KVFS_STEREO), &none, window, id, Mw_FaderMoved, 0);
  FaderInst_Message(s.Fader(), KVVM_SETMIN, 0, KVSTRIP_FADERMIN);
  FaderInst_Message(s.Fader(), KVVM_SETMAX, 0, KVSTRIP_FADERMAX);
  INT pair[2];
  MixerStrip_ReadPositions(strip, 3, &pair[0], &pair[1]);
  FaderInst_Message(s.Fader(), KVFM_SETCHANNELPOS, 0, reinterpret_cast<LPARAM>(pair));
  s.meter.reset(new unsigned char[MeterInst_GetSize()]());
  MeterInst_Init(s.Meter(), ProjPrefs_GetDword(kPrefMixerMeterStyle) | kMwsMeterStyleBits, &none, window, id);
  MeterInst_Message(s.Meter(), KVMM_SETCHANNELS, 0x10000, 2);
  MeterInst_Message(s.Meter(), KVMM_SETRANGE, 0x10000, kMwsMeterRange);
}

void Mw_FreeStrips(MwView* v) {
  for (MwStrip& s : v->strips) {
    if (s.fader) FaderInst_Deinit(s.Fader());
    if (s.meter) MeterInst_Deinit(s.Meter());
    if (s.bus) s.bus->Release();
  }
  v->strips.clear();
  v->captured = v->pressedStrip = -1;
  MixerGroupMove_End(&v->move);
}

LONG Mw_StripWidth(const tKVMIXERSTRIP* strip, BOOL previewShown) { return MixerStrip_Width(strip, kMwsMetrics, previewShown); }
