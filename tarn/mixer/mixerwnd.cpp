// The docked mixer window: strips laid out side by side, their output fader
// and meter instances, mouse input routed to the fader under the pointer,
// and the meters fed from the engine.
#include "mixer/mixerwnd.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "mixer/mixerstrip.h"
#include "mixer/mixstate.h"
#include "platform/gdi.h"
#include "prefs/prefids.h"
#include "project/buses.h"
#include "project/projcurrent.h"
#include "project/projprefs.h"
#include "shell/dock/dock.h"
#include "shell/frame.h"
#include "shell/strings.h"
#include "tarnk/controls/fader.h"
#include "tarnk/controls/meter.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/uifont.h"

namespace {

constexpr UINT kMwCaption = 1202;  // "Mixer"
constexpr int kMwUiFont = 100;
constexpr int kMwReadoutFont = 110;
constexpr UINT kMwMuted = 1201;  // "MUTED"
constexpr DWORD kMwFaderStyle = 0x128B;  // vertical, tapered, two thumbs with KVFS_STEREO
constexpr DWORD kMwMeterStyleBits = 0x400030BDu;
constexpr LONG kMwNameRow = 22;
constexpr LONG kMwBottom = 24;
constexpr LONG kMwMeterRange = 0x100000;
// Update bits that change which buses there are or what they are called.
constexpr DWORD kMwRebuildBits = 0x1000u | 0x4000u | 0x8A000u;
constexpr tKVSTRIPMETRICS kMwMetrics{16, 23, 12, 3};  // glyph, fader, meter widths, meter margin

// A shown strip: its bus (counted, so that it outlives a project that lets
// it go) and the control instances the window draws. The strip itself is
// looked up on the bus each time: a bus that lost its nodes has none.
struct MwStrip {
  IKVMixerIn* bus = nullptr;
  tKVMIXERSTRIP* Strip() const { return MixerStrip_Get(bus, FALSE); }
  std::unique_ptr<BYTE[]> fader;
  std::unique_ptr<BYTE[]> meter;
  RECT rect{}, faderRect{}, meterRect{}, readoutRect{};
  tKVFADER* Fader() { return reinterpret_cast<tKVFADER*>(fader.get()); }
  tKVMETER* Meter() { return reinterpret_cast<tKVMETER*>(meter.get()); }
};

struct MwView {
  tKVPROJECT* project = nullptr;
  std::vector<MwStrip> strips;
  LONG captured = -1;
  tKVGROUPMOVE move;
};

MwView* g_mwView;

tKVDOCKWND* Mw_Dock() {
  tKVFRAME* frame = Frame_Context();
  return frame ? frame->slots[KVMIXER_DOCKSLOT] : nullptr;
}

HWND Mw_Window() {
  tKVDOCKWND* dock = Mw_Dock();
  return dock && g_mwView ? dock->container : nullptr;
}

void Mw_FreeStrips(MwView* v) {
  for (MwStrip& s : v->strips) {
    if (s.fader) FaderInst_Deinit(s.Fader());
    if (s.meter) MeterInst_Deinit(s.Meter());
    if (s.bus) s.bus->Release();
  }
  v->strips.clear();
  v->captured = -1;
  MixerGroupMove_End(&v->move);
}

bool Mw_Shown(const tKVMIXERSTRIP* strip) {
  return strip->busType != KVBUS_PREVIEW || ProjPrefs_GetDword(kPrefMasterShowPreviewFader) != 0;
}

int CALLBACK Mw_FaderMoved(void*, UINT id, UINT, int code, INT* positions, UINT mask) {
  MwView* v = g_mwView;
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
    // Every strip that moved shows its new values.
    if (HWND window = Mw_Window())
      for (MwStrip& s : v->strips) InvalidateRect(window, &s.readoutRect, FALSE);
  }
  if (code == SB_ENDSCROLL || code == SB_THUMBPOSITION) MixerGroupMove_End(&v->move);
  return 0;
}

void Mw_MakeControls(HWND window, MwStrip& s, tKVMIXERSTRIP* strip, UINT id) {
  s.fader.reset(new BYTE[FaderInst_GetSize()]());
  const RECT none{};
  const bool single = strip->busType == KVBUS_PREVIEW;
  if (single) strip->flags |= KVSTRIPS_SINGLETHUMB;
  FaderInst_Init(s.Fader(), kMwFaderStyle | (single ? 0 : KVFS_STEREO), &none, window, id, Mw_FaderMoved, 0);
  FaderInst_Message(s.Fader(), KVVM_SETMIN, 0, KVSTRIP_FADERMIN);
  FaderInst_Message(s.Fader(), KVVM_SETMAX, 0, KVSTRIP_FADERMAX);
  INT pair[2];
  MixerStrip_ReadPositions(strip, 3, &pair[0], &pair[1]);
  FaderInst_Message(s.Fader(), KVFM_SETCHANNELPOS, 0, reinterpret_cast<LPARAM>(pair));
  s.meter.reset(new BYTE[MeterInst_GetSize()]());
  MeterInst_Init(s.Meter(), ProjPrefs_GetDword(kPrefMixerMeterStyle) | kMwMeterStyleBits, &none, window, id);
  MeterInst_Message(s.Meter(), KVMM_SETCHANNELS, 0x10000, 2);
  MeterInst_Message(s.Meter(), KVMM_SETRANGE, 0x10000, kMwMeterRange);
}

// One strip per bus of the project, in bus-list order.
void Mw_Rebuild(MwView* v, HWND window) {
  Mw_FreeStrips(v);
  v->project = Project_GetCurrent();
  if (!v->project) return;
  const DWORD mixerType = Project_GetMixerType(v->project);
  const DWORD channels = Project_GetChannelCount(v->project);
  for (LONG i = 0; i < Project_GetBusListCount(v->project); ++i) {
    tKVMIXERSTRIP* strip = MixerStrip_Get(Project_GetBus(v->project, i), TRUE);
    if (!strip) break;
    if (!Mw_Shown(strip)) continue;
    MixerStrip_SetupGroups(strip, mixerType, channels);
    strip->width = MixerStrip_Width(strip, kMwMetrics, TRUE);
    v->strips.emplace_back();
    v->strips.back().bus = strip->node.bus;
    strip->node.bus->AddRef();
    if (window) Mw_MakeControls(window, v->strips.back(), strip, static_cast<UINT>(v->strips.size() - 1));
  }
}

void Mw_Layout(MwView* v, const RECT& client) {
  LONG x = client.left;
  for (MwStrip& s : v->strips) {
    const tKVMIXERSTRIP* strip = s.Strip();
    if (!strip) {
      s.rect = s.faderRect = s.meterRect = RECT{};
      continue;
    }
    const LONG width = strip->width;
    s.rect = RECT{x, client.top, x + width, client.bottom};
    const LONG top = client.top + kMwNameRow;
    const LONG bottom = client.bottom - kMwBottom;
    const LONG faderLeft = x + 2 + kMwMetrics.meterMargin;
    s.faderRect = RECT{faderLeft, top, faderLeft + kMwMetrics.faderWidth, bottom};
    const LONG meterLeft = s.faderRect.right + kMwMetrics.meterMargin;
    s.meterRect = RECT{meterLeft, top, meterLeft + kMwMetrics.meterWidth, bottom};
    s.readoutRect = RECT{x + 2, bottom + 2, x + width - 2, client.bottom - 3};
    if (bottom - top < 36) s.faderRect = s.meterRect = RECT{};
    FaderInst_Move(s.Fader(), &s.faderRect);
    MeterInst_Move(s.Meter(), &s.meterRect);
    x += width + 1;
  }
}

// The dB read-out under the fader: one value for a single thumb, else the
// left and right values side by side; a muted bus reads "MUTED" in red.
void Mw_PaintReadout(HDC dc, MwStrip& s, const tKVMIXERSTRIP* strip) {
  RECT r = s.readoutRect;
  if (r.bottom <= r.top || r.right <= r.left) return;
  const UINT centred = DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX;
  if (s.bus && s.bus->IsNotMuted() == S_OK) {  // S_OK: the bus's mute is on
    HGDIOBJ old = SelectObject(dc, KvGetUIFont(kMwUiFont));
    SetTextColor(dc, RGB(255, 0, 0));
    DrawTextW(dc, App_String(kMwMuted), -1, &r, centred);
    SelectObject(dc, old);
    return;
  }
  LONG left = 0, right = 0;
  MixerStrip_ReadPositions(const_cast<tKVMIXERSTRIP*>(strip), 3, &left, &right);
  HGDIOBJ old = SelectObject(dc, KvGetUIFont(kMwReadoutFont));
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

void Mw_Paint(MwView* v, HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT client;
  GetClientRect(window, &client);
  Mw_Layout(v, client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_APPWORKSPACE));
  HGDIOBJ oldFont = SelectObject(dc, KvGetUIFont(kMwUiFont));
  SetBkMode(dc, TRANSPARENT);
  for (MwStrip& s : v->strips) {
    const tKVMIXERSTRIP* strip = s.Strip();
    if (!strip) continue;
    RECT r = s.rect;
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
    RECT name{r.left + 3, r.top + 3, r.right - 3, r.top + kMwNameRow - 2};
    const bool selected = (strip->saved[3] & KVSTRIPF_SELECTED) != 0;
    if (selected) FillRect(dc, &name, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT));
    DrawTextW(dc, strip->name, -1, &name, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    if (!IsRectEmpty(&s.faderRect)) FaderInst_Draw(s.Fader(), dc);
    if (!IsRectEmpty(&s.meterRect)) MeterInst_Draw(s.Meter(), dc, nullptr, nullptr);
    Mw_PaintReadout(dc, s, strip);
  }
  SelectObject(dc, oldFont);
  EndPaint(window, &ps);
}

LONG Mw_FaderAt(MwView* v, POINT p) {
  for (size_t i = 0; i < v->strips.size(); ++i)
    if (PtInRect(&v->strips[i].faderRect, p)) return static_cast<LONG>(i);
  return -1;
}

LRESULT Mw_Mouse(MwView* v, HWND window, UINT msg, WPARAM w, LPARAM l) {
  const POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
  LONG at = v->captured >= 0 ? v->captured : Mw_FaderAt(v, p);
  if (msg == WM_LBUTTONDOWN && at >= 0) {
    v->captured = at;
    SetCapture(window);
  }
  LRESULT result = 0;
  if (at >= 0 && at < static_cast<LONG>(v->strips.size()))
    result = FaderInst_Message(v->strips[at].Fader(), msg, w, l);
  if (msg == WM_LBUTTONUP && v->captured >= 0) {
    v->captured = -1;
    if (GetCapture() == window) ReleaseCapture();
  }
  return result;
}

LRESULT Mw_Proc(tKVDOCKWND* dock, UINT msg, WPARAM w, LPARAM l) {
  HWND window = dock->container;
  MwView* v = g_mwView;
  if (!v) return DefWindowProcW(window, msg, w, l);
  switch (msg) {
    case WM_CREATE: Mw_Rebuild(v, window); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SIZE: InvalidateRect(window, nullptr, FALSE); return 0;
    case WM_PAINT: Mw_Paint(v, window); return 0;
    // A click on a fader both activates the mixer and moves the fader.
    case WM_MOUSEACTIVATE: return MA_ACTIVATE;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
    case WM_TIMER: return Mw_Mouse(v, window, msg, w, l);
    case WM_CANCELMODE:
      if (v->captured >= 0) Mw_Mouse(v, window, WM_LBUTTONUP, 0, 0);
      return 0;
    default: return DefWindowProcW(window, msg, w, l);
  }
}

HRESULT Mw_Create(void*, tKVDOCKWND*, WINDOWPLACEMENT*, LPARAM) {
  g_mwView = new (std::nothrow) MwView();
  return g_mwView ? S_OK : E_OUTOFMEMORY;
}

void Mw_Destroy(tKVDOCKWND*) {
  if (!g_mwView) return;
  Mw_FreeStrips(g_mwView);
  delete g_mwView;
  g_mwView = nullptr;
}

const tKVDOCKOPS kMwOps = {Mw_Proc, nullptr, Mw_Create, Mw_Destroy, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

int MixerWnd_Show(HWND, BOOL close, BOOL toggle) {
  tKVFRAME* frame = Frame_Context();
  if (!frame) return 0;
  if (tKVDOCKWND* dock = Mw_Dock()) {
    const bool inFront = dock->container && GetForegroundWindow() == GetAncestor(dock->container, GA_ROOT) &&
                         (dock->state & KVDOCK_STATE_MASK) != KVDOCK_STATE_GROUP;
    if (close || (toggle && inFront))
      Dock_DestroyWindow(dock);
    else
      Dock_Activate(dock);
    return 1;
  }
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  placement.showCmd = SW_SHOWNORMAL;
  placement.rcNormalPosition = RECT{40, 20, 440, 320};
  tKVDOCKWND* dock = Dock_CreateWindow(0x301, frame, &kMwOps, App_String(kMwCaption), &placement, KVMIXER_DOCKSLOT, 0, 8, 0);
  if (!dock) return 0;
  if (g_mwView && g_mwView->strips.empty()) Mw_Rebuild(g_mwView, dock->container);
  if (dock->container) SetFocus(dock->container);
  return 1;
}

void MixerWnd_CallStrip(LONG positionLow, LONG positionHigh, LONG mode, LONG, LONG) {
  MwView* v = g_mwView;
  HWND window = Mw_Window();
  if (!v || !window || !IsWindowVisible(window)) return;
  const int64_t position = (static_cast<int64_t>(positionHigh) << 32) | static_cast<DWORD>(positionLow);
  HDC dc = nullptr;
  for (MwStrip& s : v->strips) {
    IKVMixerIn* bus = s.bus;
    if (!bus || !s.meter || IsRectEmpty(&s.meterRect)) continue;
    float peaks[2] = {0.0f, 0.0f};
    LONG clips[2] = {0, 0};
    const HRESULT hr = mode == 2 ? bus->GetInputPeaks(position, peaks, clips) : bus->GetPeaks(position, peaks, clips, 3);
    if (FAILED(hr)) continue;
    INT levels[2];
    for (int k = 0; k < 2; ++k)
      levels[k] = static_cast<INT>(std::clamp(peaks[k], 0.0f, 1.0f) * static_cast<float>(kMwMeterRange));
    MeterInst_Message(s.Meter(), KVMM_SETLEVELS, 0x20000, reinterpret_cast<LPARAM>(levels));
    if (!dc) dc = GetDC(window);
    MeterInst_Draw(s.Meter(), dc, nullptr, nullptr);
  }
  if (dc) ReleaseDC(window, dc);
}

void MixerWnd_ResetMeters() {
  MwView* v = g_mwView;
  if (!v) return;
  for (MwStrip& s : v->strips) {
    if (!s.meter) continue;
    const INT empty[2] = {-1, -1};
    MeterInst_Message(s.Meter(), KVMM_SETLEVELS, 0x20000, reinterpret_cast<LPARAM>(empty));
  }
  MixerWnd_Invalidate();
}

void MixerWnd_Invalidate() {
  if (HWND window = Mw_Window()) InvalidateRect(window, nullptr, TRUE);
}

void MixerWnd_OnFrameUpdate(DWORD, DWORD projectWord) {
  HWND window = Mw_Window();
  if (!window) return;
  // Buses added, removed, renamed or a project made current.
  if ((projectWord & kMwRebuildBits) || Project_GetCurrent() != g_mwView->project) {
    Mw_Rebuild(g_mwView, window);
    InvalidateRect(window, nullptr, TRUE);
  }
}

LONG MixerWnd_StripCount() { return g_mwView ? static_cast<LONG>(g_mwView->strips.size()) : 0; }

RECT MixerWnd_FaderRect(LONG strip) {
  if (!g_mwView || strip < 0 || strip >= MixerWnd_StripCount()) return RECT{};
  return g_mwView->strips[strip].faderRect;
}
