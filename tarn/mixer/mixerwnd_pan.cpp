// The surround pan control of a strip: on a surround mixer, every bus but
// the main and preview buses whose routing matches the project's carries a
// pan square centred over its meter; a bus sending only to the LFE shows
// "LFE" there instead. The square shows the bus's position and speakers
// and sets them (with undo) as the user moves it; a double click beside
// the puck opens the surround panner on the bus, a right press the bus's
// surround pan menu.
#include <algorithm>

#include "mixer/busmenus.h"
#include "mixer/mixerwnd_internal.h"
#include "mixer/mixstate.h"
#include "mixer/surroundpanner.h"
#include "platform/com/unknown.h"
#include "platform/gdi.h"
#include "platform/window/input.h"
#include "playback/busmodel.h"
#include "project/project.h"
#include "tarnk/controls/pan.h"
#include "tarnk/core/ui/uifont.h"

namespace {

constexpr DWORD kMwpStyle = KVPS_ALTTABLES | KVPS_NOFOCUS;
constexpr UINT kMwpSetSpeakers = 0x606, kMwpGetPosition = 0x60A, kMwpSetPosition = 0x60B;
constexpr int kMwpFont = 100;

constexpr int kMwpReleased = 4;

int CALLBACK Mwp_Moved(void* instance, UINT id, UINT, int reason, UINT*, UINT, UINT) {
  MwView* v = Mw_View();
  if (!v || id >= v->strips.size()) return 0;
  if (reason == kMwpReleased) ++v->panReleases;
  MwStrip& s = v->strips[id];
  if (!s.bus || instance != s.pan.get() || !Project_BusMatchesRouting(v->project, s.bus)) return 0;
  tKVPANPOSITION at{};
  PanInst_Message(s.Pan(), kMwpGetPosition, 0, reinterpret_cast<LPARAM>(&at));
  Bus_SetSurroundPosition(s.bus, static_cast<float>(at.x), static_cast<float>(at.y));
  Bus_SetSpeakerMask(s.bus, SurroundPan_MapModeBits(at.sounding));
  return 0;
}

bool Mwp_Takes(tKVPROJECT* project, const tKVMIXERSTRIP* strip, IKVMixerIn* bus) {
  return strip->mixerType == KVMIXER_SURROUND && strip->busType != KVBUS_MAIN && strip->busType != KVBUS_PREVIEW &&
         Project_BusMatchesRouting(project, bus);
}

}  // namespace

void Mw_FreePan(MwStrip& s) {
  if (s.pan) PanInst_Deinit(s.Pan());
  s.pan.reset();
  s.lfeOnly = false;
  s.panRect = RECT{};
  s.panPlaced = RECT{-1, -1, -1, -1};
}

void Mw_MakePan(HWND window, MwStrip& s, tKVMIXERSTRIP* strip, UINT id, tKVPROJECT* project) {
  Mw_FreePan(s);
  if (!project || !s.bus || !Mwp_Takes(project, strip, s.bus)) return;
  if (!Bus_HasSurroundPan(s.bus)) {
    s.lfeOnly = true;
    return;
  }
  s.pan.reset(new unsigned char[PanInst_GetSize()]());
  const RECT none{};
  PanInst_Init(s.Pan(), kMwpStyle, &none, window, id, Mwp_Moved, 0);
  PanInst_Message(s.Pan(), WM_ENABLE, 1, 0);
  const DWORD channels = Project_GetChannelCount(project);
  PanInst_Message(s.Pan(), kMwpSetSpeakers, 0, SurroundPan_MapStyleBits(SurroundPan_ChannelMask(channels)));
  Mw_ReadPan(s);
}

void Mw_ReadPan(MwStrip& s) {
  if (!s.pan || !s.bus) return;
  SurroundPanState state{};
  Bus_GetSurroundPanState(s.bus, &state);
  const tKVPANPOSITION at{state.x, state.y, -1, SurroundPan_MapStyleBits(state.speakers)};
  PanInst_Message(s.Pan(), kMwpSetPosition, 0, reinterpret_cast<LPARAM>(&at));
  if (HWND window = Mw_Window()) InvalidateRect(window, &s.panRect, FALSE);
}

LONG Mw_PanSide(const RECT& work) {
  return std::min<LONG>(3 * Mw_FontHeight(kMwpFont), work.right - work.left - 8) | 1;
}

void Mw_PlacePan(MwStrip& s) {
  if (s.pan && !EqualRect(&s.panPlaced, &s.panRect)) {
    PanInst_Move(s.Pan(), &s.panRect);
    s.panPlaced = s.panRect;
  }
}

void Mw_PaintPan(HDC dc, MwStrip& s) {
  if (IsRectEmpty(&s.panRect)) return;
  if (s.lfeOnly) {
    RECT r = s.panRect;
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    HGDIOBJ old = SelectObject(dc, KvGetUIFont(kMwpFont));
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    DrawTextW(dc, u"LFE", -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
    SelectObject(dc, old);
  } else if (s.pan) {
    PanInst_Draw(s.Pan(), dc);
  }
}

bool Mw_PanInput(MwView* v, LONG index, UINT msg, WPARAM w, LPARAM l, LRESULT* result) {
  HWND window = Mw_Window();
  *result = 0;
  if (!v || !window || index < 0 || index >= static_cast<LONG>(v->strips.size())) return false;
  MwStrip& s = v->strips[index];
  if ((!s.pan && !s.lfeOnly) || !s.bus || !Project_BusMatchesRouting(v->project, s.bus)) return false;
  if (msg == WM_RBUTTONDOWN) {
    if (w & MK_LBUTTON) return false;
    const POINT at{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
    const PlatComPtr<IKVMixerIn> bus(s.bus);  // the menu's command may rebuild the strips
    MixerBus_ShowSurroundPanMenu(v->project, bus.get(), window, at, &s.panRect);
    if (Mw_View() == v && index < static_cast<LONG>(v->strips.size())) Mw_ReadPan(v->strips[index]);
    return true;
  }
  if (!s.pan || (msg != WM_LBUTTONDOWN && msg != WM_LBUTTONDBLCLK)) return false;
  v->capturedPan = s.Pan();
  SetCapture(window);
  const int before = v->panReleases;
  *result = PanInst_Message(s.Pan(), msg, w, l);
  if (msg == WM_LBUTTONDBLCLK && v->panReleases == before) SurroundPanner_OpenForBus(s.bus, window, &s.panRect);
  return true;
}
