// The mixer's strip area: strips side by side from the scroll offset, each
// with its name, FX, mute and solo buttons, output fader, meter and dB
// read-out; the hit codes and tips of their parts; the mouse on faders and
// buttons.
#include <algorithm>
#include <memory>

#include "mixer/mixerbus.h"
#include "mixer/mixerwnd.h"
#include "mixer/mixerwnd_internal.h"
#include "platform/com/unknown.h"
#include "platform/gdi.h"
#include "platform/window/input.h"
#include "prefs/prefids.h"
#include "project/fxsources.h"
#include "project/projprefs.h"
#include "res/commandids.h"
#include "shell/strings.h"
#include "tarnk/controls/fader.h"
#include "tarnk/controls/meter.h"
#include "tarnk/controls/pan.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/uifont.h"

namespace {

// Places, paints and hit-tests the strips and routes the mouse to their controls. Painting and hit
// testing both run Mw_LayoutStrips first, so the part rectangles follow the current scroll offset.
// Mw_InputArea takes the part from the window's stored hit code and the strip from the x position.
// A press is remembered in the view as a captured pan, a captured fader or a held button, and that
// owner gets the following messages until the release. Fader movement returns through
// Mw_FaderMoved; released buttons end in MixerView_Command.
constexpr int kMwsUiFont = 100;
constexpr UINT kMwsMuted = 1201;  // "MUTED"
constexpr UINT kMwsTipFader = 2833, kMwsTipMeter = 2841, kMwsTipMute = 1181, kMwsTipSolo = 1182;
constexpr UINT kMwsTipBusName = 1185;
constexpr UINT kMwsTipLock = 2843, kMwsTipUnlock = 2861;  // "Lock/Unlock Fader Channels"
constexpr UINT kMwsFront = 2845;                          // "Front"
constexpr UINT kMwsTipPan = 2834;                         // "Surround Pan"
constexpr LONG kMwsNameRow = 18;
constexpr LONG kMwsBottom = 24;

UINT Mw_FxTip(EBUSTYPE type) {
  switch (type) {
    case KVBUS_MAIN: return 1195;    // "Master FX..."
    case KVBUS_EFFECT: return 1183;  // "Assignable FX..."
    case KVBUS_SYNTH: return 2357;   // "Synth FX..."
    default: return 1184;            // "Bus FX..."
  }
}

bool Mw_On(IKVMixerIn* bus, bool solo) { return bus && (solo ? bus->IsNotSoloed() : bus->IsNotMuted()) == S_OK; }

// Output and channel-group faders: the strip's fader (or group) that moved
// takes the positions, and the other selected strips follow.
int CALLBACK Mw_FaderMoved(void* instance, UINT id, UINT, int code, INT* positions, UINT mask) {
  // The id is the strip index handed over when the control was made, so it is checked against the
  // current list before use.
  MwView* v = Mw_View();
  if (!v || id >= v->strips.size()) return 0;
  tKVMIXERSTRIP* strip = v->strips[id].Strip();
  if (!strip) return 0;
  const LONG group = Mw_GroupOfFader(v->strips[id], instance);
  // A SB_THUMBPOSITION with no drag under way had no KVSB_BEGIN before it. It begins, applies and
  // ends a group move within this one call.
  if (code == KVSB_BEGIN || (code == SB_THUMBPOSITION && !v->move.dragged)) {
    std::vector<tKVMIXERSTRIP*> all;
    for (MwStrip& s : v->strips)
      if (tKVMIXERSTRIP* other = s.Strip()) all.push_back(other);
    LONG left = 0, right = 0;
    // Mask 3 reads the output pair; a group fader reads the channels of its own mask. These are
    // the positions the move starts from.
    MixerStrip_ReadPositions(strip, group < 0 ? 3 : strip->groups[group].mask, &left, &right);
    MixerGroupMove_Begin(&v->move, v->project, strip, all, left, right, mask ? mask : 0x3, group);
  }
  // KVSB_BEGIN only records the start and SB_ENDSCROLL only closes the move, so neither applies
  // positions.
  if (code != KVSB_BEGIN && code != SB_ENDSCROLL) {
    MixerGroupMove_Apply(&v->move, v->project, positions[0], positions[1]);
    // The strips that followed show their new positions.
    for (MwStrip& s : v->strips) {
      tKVMIXERSTRIP* other = s.Strip();
      // The strip whose fader reported the move is left out; the others are read back from their
      // strip data, which the group move has just changed.
      if (&s == &v->strips[id] || !s.fader || !other) continue;
      INT pair[2];
      MixerStrip_ReadPositions(other, 3, &pair[0], &pair[1]);
      FaderInst_Message(s.Fader(), KVFM_SETCHANNELPOS, MAKEWPARAM(1, 0), reinterpret_cast<LPARAM>(pair));
    }
    if (HWND window = Mw_Window())
      for (MwStrip& s : v->strips) {
        InvalidateRect(window, &s.readoutRect, FALSE);
        for (LONG g = 0; g < s.groupCount; ++g) InvalidateRect(window, &s.groups[g].readoutRect, FALSE);
      }
  }
  if (code == SB_ENDSCROLL || code == SB_THUMBPOSITION) MixerGroupMove_End(&v->move);
  return 0;
}

// Lays out one strip in its rectangle; parts that do not fit are emptied.
// A two-thumb output fader has its lock button under it; the main bus of a
// surround mixer carries "Front" over its meter and its channel groups to
// the right, each with its own read-out.
void Mw_LayoutStrip(MwStrip& s, const tKVMIXERSTRIP* strip) {
  const tKVSTRIPMETRICS& m = Mw_StripMetrics();
  const RECT& r = s.rect;
  const RECT work{r.left + 2, r.top + 1, r.right - 2, r.bottom - 2};
  LONG y = work.top;
  s.nameRect = RECT{work.left, y + 1, work.right, y + kMwsNameRow};
  y = s.nameRect.bottom + 1;
  const bool buttons = strip->busType != KVBUS_PREVIEW;
  LONG x = work.left;
  // Buttons go left to right as FX, mute, solo, each 20 wide with a 1-pixel gap. In a width of 60
  // they would start at 0, 21 and 42; solo would end at 62 and is left empty.
  for (RECT* cell : {&s.fxRect, &s.muteRect, &s.soloRect}) {
    *cell = RECT{};
    if (!buttons || x + kMwButtonWidth > work.right || y + kMwButtonHeight > work.bottom) continue;
    *cell = RECT{x, y, x + kMwButtonWidth, y + kMwButtonHeight};
    x += kMwButtonWidth + 1;
  }
  if (buttons) y += kMwButtonHeight + 1;
  // The pan square takes its room above the faders while it stays below a
  // third of what is left.
  LONG panTop = -1, panSide = 0;
  if (s.pan || s.lfeOnly) {
    panSide = Mw_PanSide(work);
    // The division is in whole pixels, so a square of 39 needs 120 pixels left (120 / 3 = 40); at
    // 119 the result is 39 and the square is dropped. Only a square that fits moves y down.
    if (panSide > 0 && panSide < (r.bottom - kMwsBottom - y) / 3) {
      panTop = y + 1;
      y += panSide + 1;
    }
  }
  y += strip->mixerType == KVMIXER_SURROUND ? 3 : 1;
  const bool surroundMain = s.groupCount > 0;
  s.frontRect = RECT{};
  if (surroundMain) {
    // Every column keeps the label row: "Front" over the meter, the group names.
    const LONG label = Mw_FontHeight(kMwSmallLabelFont) + 2;
    // The label is as wide as the fader, the meter and their two margins together, so it ends
    // exactly at the meter's right edge.
    s.frontRect = RECT{work.left, y, work.left + m.faderWidth + 2 * m.meterMargin + m.meterWidth, y + label};
    y += label + 2;
  }
  const LONG bottom = r.bottom - kMwsBottom;
  const bool single = (strip->flags & KVSTRIPS_SINGLETHUMB) || strip->busType == KVBUS_PREVIEW;
  // A single thumb has nothing to lock, so its fader runs to the bottom; otherwise 18 pixels are
  // kept for the lock button and its gap.
  const LONG faderBottom = single ? bottom : bottom - kMwButtonHeight - 2;
  const LONG faderLeft = work.left + m.meterMargin;
  s.faderRect = RECT{faderLeft, y, faderLeft + m.faderWidth, faderBottom};
  const LONG lockLeft = (s.faderRect.left + s.faderRect.right - kMwButtonWidth) / 2;
  s.lockRect = single ? RECT{} : RECT{lockLeft, faderBottom + 2, lockLeft + kMwButtonWidth, bottom};
  const LONG meterLeft = s.faderRect.right + m.meterMargin;
  s.meterRect = RECT{meterLeft, y, meterLeft + m.meterWidth, bottom};
  // On a surround main bus the output read-out stops at the meter, because the room to its right
  // belongs to the groups' read-outs.
  s.readoutRect = RECT{work.left, bottom + 2, surroundMain ? s.meterRect.right + 1 : work.right, r.bottom - 3};
  // The fader goes before the meter. With 45 pixels between y and bottom, a two-thumb fader would
  // get 27, so it and its lock are emptied while the meter stays. Below 36 pixels the meter and
  // "Front" go too.
  if (faderBottom - y < kMwShortestFader) s.faderRect = s.lockRect = RECT{};
  if (bottom - y < kMwShortestFader) s.faderRect = s.meterRect = s.lockRect = s.frontRect = RECT{};
  if (s.fader && !EqualRect(&s.faderPlaced, &s.faderRect)) {
    FaderInst_Move(s.Fader(), &s.faderRect);
    s.faderPlaced = s.faderRect;
  }
  if (s.meter && !EqualRect(&s.meterPlaced, &s.meterRect)) {
    MeterInst_Move(s.Meter(), &s.meterRect);
    s.meterPlaced = s.meterRect;
  }
  // Centred over the output meter, kept inside the strip.
  s.panRect = RECT{};
  if (panTop >= 0 && !IsRectEmpty(&s.meterRect)) {
    // The upper limit is raised to at least work.left, because std::clamp requires its low bound
    // not to exceed its high one, and a square wider than the strip would break that. A meter from
    // 42 to 72 and a side of 39 give a left edge of 37.
    const LONG left = std::clamp<LONG>((s.meterRect.left + s.meterRect.right - panSide) / 2, work.left,
                                       std::max<LONG>(work.left, work.right - panSide));
    s.panRect = RECT{left, panTop, left + panSide, panTop + panSide};
  }
  // The pan control is moved only now, once panRect has its final value or has been emptied.
  Mw_PlacePan(s);
  if (surroundMain) Mw_LayoutGroups(s, s.meterRect.right, s.frontRect.top, bottom, bottom + 2, r.bottom - 3);
}

// The dB read-out under the fader: the output pair, or "MUTED" in red for
// a muted bus.
void Mw_PaintReadout(HDC dc, MwStrip& s, tKVMIXERSTRIP* strip) {
  const RECT r = s.readoutRect;
  if (r.bottom <= r.top || r.right <= r.left) return;
  if (Mw_On(s.bus, false)) {
    HGDIOBJ old = SelectObject(dc, KvGetUIFont(kMwsUiFont));
    SetTextColor(dc, RGB(255, 0, 0));
    // The groups draw no values while the bus is muted, so on a strip with groups the word is
    // centred across the full strip width.
    RECT text = s.groupCount ? RECT{r.left, r.top, s.rect.right - 2, r.bottom} : r;
    DrawTextW(dc, App_String(kMwsMuted), -1, &text, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
    SelectObject(dc, old);
    return;
  }
  LONG left = 0, right = 0;
  MixerStrip_ReadPositions(strip, 3, &left, &right);
  Mw_DrawValues(dc, r, left, right, (strip->flags & KVSTRIPS_SINGLETHUMB) || strip->busType == KVBUS_PREVIEW);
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
  // pressedInside turns false when the pointer leaves the held button, so the button springs up
  // although the mouse is still captured.
  const auto held = [&](DWORD code) { return v->pressedStrip == index && v->pressedCode == code && v->pressedInside; };
  // Each strip uses the same button codes, so the code alone would light the button on all of
  // them. The hot rectangle must also lie between this strip's edges.
  const auto hot = [&](DWORD code) { return v->ew.hotCode == code && v->ew.hotRect.left >= s.rect.left && v->ew.hotRect.right <= s.rect.right; };
  Mw_PaintButton(dc, s.fxRect, u"FX", held(KVMIXHIT_FX), hot(KVMIXHIT_FX));
  // Mute and solo stay drawn as pressed while their state is on, not only while they are held.
  Mw_PaintButton(dc, s.muteRect, u"M", held(KVMIXHIT_MUTE) || Mw_On(s.bus, false), hot(KVMIXHIT_MUTE));
  Mw_PaintButton(dc, s.soloRect, u"S", held(KVMIXHIT_SOLO) || Mw_On(s.bus, true), hot(KVMIXHIT_SOLO));
  // Linked channels: "L"; channels that move apart: "U".
  Mw_PaintButton(dc, s.lockRect, (strip->saved[3] & KVSTRIPF_OUTUNLOCKED) ? u"U" : u"L", held(KVMIXHIT_OUTLOCK),
                 hot(KVMIXHIT_OUTLOCK));
  if (!IsRectEmpty(&s.frontRect)) Mw_PaintLabel(dc, s.frontRect, App_String(kMwsFront));
  Mw_PaintPan(dc, s);
  if (!IsRectEmpty(&s.faderRect)) FaderInst_Draw(s.Fader(), dc);
  if (!IsRectEmpty(&s.meterRect)) MeterInst_Draw(s.Meter(), dc, nullptr, nullptr);
  Mw_PaintReadout(dc, s, const_cast<tKVMIXERSTRIP*>(strip));
  Mw_PaintGroups(dc, s, const_cast<tKVMIXERSTRIP*>(strip), Mw_On(s.bus, false));
}

void Mw_PaintArea(tKVVIEWELEMENT* e, HDC dc, const RECT* update) {
  MwView* v = Mw_View();
  if (!v) return;
  tKVELEMENTWND* w = e->window;
  const LONG total = Mw_TotalWidth(v);
  // The extent and any pending scroll reset come before the layout, since the layout places the
  // strips from the scroll offset.
  ElementWnd_SetHExtent(w, total);
  if (v->scrollResetPending) {
    ElementWnd_SetHPos(w, w->hOffset, w->contentWidth, 1);
    v->scrollResetPending = false;
  }
  SetBkMode(dc, TRANSPARENT);
  Mw_LayoutStrips(v);
  // Right of the last strip: the empty workspace.
  RECT rest{w->content.left - w->hOffset + total, w->content.top, w->content.right, w->content.bottom};
  // Once the strips end left of the visible content, the workspace fill starts at the content
  // edge. With a content left of 0, an offset of 200 and a total of 500, it starts at 300.
  if (rest.left < w->content.left) rest.left = w->content.left;
  if (rest.right > rest.left) FillRect(dc, &rest, GetSysColorBrush(COLOR_APPWORKSPACE));
  for (size_t i = 0; i < v->strips.size(); ++i) {
    MwStrip& s = v->strips[i];
    tKVMIXERSTRIP* strip = s.Strip();
    if (!strip) continue;
    // This is the 1-pixel gap that Mw_TotalWidth and Mw_LayoutStrips add to each strip's width.
    RECT gap{s.rect.right, s.rect.top, s.rect.right + 1, s.rect.bottom};
    FillRect(dc, &gap, GetSysColorBrush(COLOR_APPWORKSPACE));
    RECT hit{};
    const bool inside = s.rect.right > w->content.left && s.rect.left < w->content.right;
    // A strip in sight but outside the update rectangle matches neither branch, so it keeps its
    // visible flag and its meter rectangle.
    if (inside && IntersectRect(&hit, &s.rect, update)) {
      strip->flags |= KVSTRIPS_VISIBLE;
      Mw_PaintStrip(v, dc, s, strip, static_cast<LONG>(i));
    } else if (!inside) {
      // Meter updates skip a strip out of sight.
      strip->flags &= ~KVSTRIPS_VISIBLE;
      // This lasts until the next layout, which computes the rectangle again. meterPlaced is left
      // alone, so scrolling out of sight does not by itself cause a new placement.
      s.meterRect = RECT{};
    }
  }
}

DWORD Mw_HitStrip(MwStrip& s, int x, int y, LPWSTR tip, int cap) {
  const POINT p{x, y};
  const tKVMIXERSTRIP* strip = s.Strip();
  // The first rectangle containing the point wins, so the order of this table is the precedence. A
  // tip id of 0 leaves the tip buffer unwritten, as for the "LFE" label.
  const struct {
    const RECT* rect;
    DWORD code;
    UINT tip;
  } parts[] = {
      {&s.faderRect, KVMIXHIT_FADER, kMwsTipFader},
      {&s.panRect, KVMIXHIT_PAN, s.pan ? kMwsTipPan : 0},
      {&s.meterRect, KVMIXHIT_METER, kMwsTipMeter},
      {&s.muteRect, KVMIXHIT_MUTE, kMwsTipMute},
      {&s.soloRect, KVMIXHIT_SOLO, kMwsTipSolo},
      {&s.fxRect, KVMIXHIT_FX, strip ? Mw_FxTip(strip->busType) : 0},
      {&s.nameRect, KVMIXHIT_NAME, 0},
      {&s.lockRect, KVMIXHIT_OUTLOCK,
       strip && (strip->saved[3] & KVSTRIPF_OUTUNLOCKED) ? kMwsTipLock : kMwsTipUnlock},
  };
  // The groups lie outside the strip's own parts and are asked first; their 0 means no group part
  // was hit, which no real group code can be.
  if (const DWORD group = Mw_HitGroups(s, p, tip, cap)) return group;
  for (const auto& part : parts) {
    if (!PtInRect(part.rect, p)) continue;
    // The tip gives the strip's full name, useful where the painted name is cut short with an
    // ellipsis; an unnamed strip gets the general text.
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
  // Scrolling or resizing may have moved the strips since the last paint, so the rectangles are
  // refreshed before they are tested.
  Mw_LayoutStrips(v);
  for (MwStrip& s : v->strips)
    if (x >= s.rect.left && x < s.rect.right) return Mw_HitStrip(s, x, y, tip, cap);
  return 0;
}

// A null answer tells Mw_InputArea that the code is not something to press. The returned pointer
// refers into the strip and is good only as long as the strip list is not rebuilt.
RECT* Mw_ButtonRect(MwStrip& s, DWORD code) {
  switch (code) {
    case KVMIXHIT_MUTE: return &s.muteRect;
    case KVMIXHIT_SOLO: return &s.soloRect;
    case KVMIXHIT_FX: return &s.fxRect;
    case KVMIXHIT_OUTLOCK: return &s.lockRect;
    case KVMIXHIT_NAME: return &s.nameRect;  // held from a double-click to its rename
    default:
      if (code >= KVMIXHIT_GROUPLOCK && code < KVMIXHIT_GROUPLOCK + static_cast<DWORD>(s.groupCount))
        return &s.groups[code - KVMIXHIT_GROUPLOCK].lockRect;
      return nullptr;
  }
}

// A button released over itself: mute and solo (exclusively with Ctrl) are
// the mixer's commands, the others the strip's own.
void Mws_Click(MwView* v, LONG index, DWORD code) {
  // Ctrl is read when the button is released, so what counts is the key's state then, not at the
  // press.
  const BOOL exclusive = GetKeyState(VK_CONTROL) < 0;
  if (code == KVMIXHIT_MUTE)
    MixerView_Command(v, exclusive ? KVCMD_TOGGLE_MUTE_EXCLUSIVE : KVMIXHIT_MUTE, index);
  else if (code == KVMIXHIT_SOLO)
    MixerView_Command(v, exclusive ? KVCMD_TOGGLE_SOLO_EXCLUSIVE : KVMIXHIT_SOLO, index);
  else
    MixerView_Command(v, code, index);
}

// A click on a strip's name or face: the selection rules of the keys held.
void Mw_Select(MwView* v, LONG index) { Mw_SelectAt(v, index, GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_CONTROL) < 0); }

}  // namespace

// Carries out the FX and lock buttons; mute and solo are commands of the mixer and do nothing
// here. A group lock code counts only while that group's controls exist.
void Mw_RunButton(MwView*, MwStrip& s, DWORD code) {
  if (code == KVMIXHIT_FX) {
    FxChain_OpenForBus(s.bus, 0, 0);
  } else if (code == KVMIXHIT_OUTLOCK) {
    if (tKVMIXERSTRIP* strip = s.Strip()) {
      // The fader hears whether its thumbs still move together.
      const bool wasUnlocked = (strip->saved[3] & KVSTRIPF_OUTUNLOCKED) != 0;
      strip->saved[3] ^= KVSTRIPF_OUTUNLOCKED;
      if (s.fader) FaderInst_Message(s.Fader(), KVFM_SETPLAINGRABSALL, 0, wasUnlocked ? 1 : 0);
    }
    if (HWND window = Mw_Window()) InvalidateRect(window, &s.lockRect, FALSE);
  } else if (code >= KVMIXHIT_GROUPLOCK && code < KVMIXHIT_GROUPLOCK + static_cast<DWORD>(s.groupCount)) {
    if (tKVMIXERSTRIP* strip = s.Strip()) Mw_ToggleGroupLock(s, strip, static_cast<LONG>(code - KVMIXHIT_GROUPLOCK));
  }
}

namespace {

// The order of the tests is the order of ownership: context menu and cancel first, then a captured
// pan, a captured fader and a held button, and only then a new action on the strip under the
// pointer.
LRESULT Mw_InputArea(tKVVIEWELEMENT* e, UINT msg, WPARAM w, LPARAM l) {
  MwView* v = Mw_View();
  HWND window = Mw_Window();
  if (!v || !window) return 0;
  const POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
  const DWORD code = e->window->hitCode & 0xFFFF;
  if (msg == WM_CONTEXTMENU) {
    // A request the window stored (the keyboard's, inside the area's
    // corner): the focus strip's menu, else the menu of what lies there.
    const POINT screen = e->window->contextPoint;
    POINT at = screen;
    ScreenToClient(window, &at);
    // A focus index past the end of the list is ignored. If no strip lies under the point either,
    // the index is -1 and the background menu opens.
    LONG index = v->focus >= 0 && v->focus < static_cast<LONG>(v->strips.size()) ? v->focus : Mw_StripAt(v, at.x);
    Mw_ShowContextMenu(v, index, screen);
    return 0;
  }
  if (msg == WM_CANCELMODE) {
    // The fader is sent a button-up so that it finishes its drag instead of staying grabbed.
    if (v->captured >= 0 && v->capturedFader) FaderInst_Message(v->capturedFader, WM_LBUTTONUP, 0, 0);
    if (v->capturedPan) PanInst_Message(v->capturedPan, WM_CANCELMODE, 0, 0);
    v->capturedPan = nullptr;
    // The view's state is cleared before ReleaseCapture, which sends WM_CAPTURECHANGED to the
    // window before it returns. capturedFader may keep its old value, since it counts only while
    // captured is a valid index.
    v->captured = v->pressedStrip = -1;
    v->pressedCode = 0;
    if (GetCapture() == window) ReleaseCapture();
    return 0;
  }
  // A fader that has the mouse takes everything until the release.
  if (v->capturedPan) {
    const LRESULT r = PanInst_Message(v->capturedPan, msg, w, l);
    if (msg == WM_LBUTTONUP) {
      v->capturedPan = nullptr;
      if (GetCapture() == window) ReleaseCapture();
    }
    return r;
  }
  // The pointer leads into a strip's own buffer. Mw_FreeStrips resets both fields, so no message
  // reaches a fader that has been freed.
  if (v->captured >= 0 && v->captured < static_cast<LONG>(v->strips.size()) && v->capturedFader) {
    const LRESULT r = FaderInst_Message(v->capturedFader, msg, w, l);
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
    // The button is redrawn only when the pointer crosses its edge, not on each mouse move.
    if (inside != v->pressedInside && cell) {
      v->pressedInside = inside;
      InvalidateRect(window, cell, FALSE);
    }
    if (msg == WM_LBUTTONUP) {
      const DWORD pressed = v->pressedCode;
      // The press is cleared and the cell redrawn before a command runs. Should the command
      // rebuild the strips, `s` and `cell` would no longer be valid, so nothing here may use them
      // afterwards.
      v->pressedStrip = -1;
      v->pressedCode = 0;
      if (GetCapture() == window) ReleaseCapture();
      if (cell) InvalidateRect(window, cell, FALSE);
      if (inside) {
        // A name is held only after a double-click, so its rename runs only if the button comes up
        // over the name.
        if (pressed == KVMIXHIT_NAME)
          MixerView_Command(v, KVMIXHIT_NAME, static_cast<LONG>(&s - v->strips.data()));
        else
          Mws_Click(v, static_cast<LONG>(&s - v->strips.data()), pressed);
      }
    }
    return 0;
  }
  const LONG index = Mw_StripAt(v, p.x);
  if (index < 0) {
    // Outside the strips: the background menu.
    if (msg == WM_RBUTTONUP) {
      POINT screen = p;
      ClientToScreen(window, &screen);
      Mw_ShowContextMenu(v, -1, screen);
    }
    return 0;
  }
  MwStrip& s = v->strips[index];
  if (msg == WM_MOUSEMOVE) {
    // Mw_ButtonRect also answers for the name, which is not a button, so the name is ruled out
    // here and does not light up under the pointer.
    if (RECT* cell = code == KVMIXHIT_NAME ? nullptr : Mw_ButtonRect(s, code))
      ElementWnd_SetHot(e->window, code, cell);
    else
      ElementWnd_ClearHot(e->window);
    return 0;
  }
  if (msg == WM_RBUTTONUP) {
    // A meter's own menu; what it changed in one meter goes to all.
    tKVMETER* meter = code == KVMIXHIT_METER && s.meter ? s.Meter() : nullptr;
    if (code >= KVMIXHIT_GROUPMETER && code < KVMIXHIT_GROUPMETER + static_cast<DWORD>(s.groupCount))
      meter = s.groups[code - KVMIXHIT_GROUPMETER].Meter();
    if (!meter) {
      POINT screen = p;
      ClientToScreen(window, &screen);
      // A right click on a fader or the pan square opens no strip menu.
      if (code != KVMIXHIT_FADER && code != KVMIXHIT_PAN) Mw_ShowContextMenu(v, index, screen);
      return 0;
    }
    // The range and style are read before and after the meter's menu, so only a setting the menu
    // really changed is passed on to the mixer.
    const LONG floor = static_cast<LONG>(MeterInst_Message(meter, KVMM_GETDISPLAYRANGE, 0, 0));
    const DWORD style = static_cast<DWORD>(MeterInst_Message(meter, KVMM_GETSTYLE, 0, 0));
    MeterInst_Message(meter, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), l);
    const LONG newFloor = static_cast<LONG>(MeterInst_Message(meter, KVMM_GETDISPLAYRANGE, 0, 0));
    const DWORD newStyle = static_cast<DWORD>(MeterInst_Message(meter, KVMM_GETSTYLE, 0, 0));
    if (newFloor != floor) MixerWnd_SetMeterFloor(newFloor);
    if (newStyle != style) MixerWnd_SetMeterStyle(newStyle, style);
    return 0;
  }
  if (code == KVMIXHIT_PAN) {
    // A right press on the pan square leaves the keyboard focus where it is.
    if (msg != WM_RBUTTONDOWN) SetFocus(window);
    LRESULT r = 0;
    // When the pan declines the message, it goes on as an ordinary click; a left press on an "LFE"
    // label therefore ends in selecting the strip.
    if (Mw_PanInput(v, index, msg, w, l, &r)) return r;
  }
  if (msg != WM_LBUTTONDOWN && msg != WM_LBUTTONDBLCLK) return 0;
  SetFocus(window);
  tKVFADER* fader = code == KVMIXHIT_FADER && s.fader ? s.Fader() : nullptr;
  if (code >= KVMIXHIT_GROUPFADER && code < KVMIXHIT_GROUPFADER + static_cast<DWORD>(s.groupCount))
    fader = s.groups[code - KVMIXHIT_GROUPFADER].Fader();
  if (fader) {
    // A muted bus's faders do not move.
    if (Mw_On(s.bus, false)) return 0;
    v->captured = index;
    v->capturedFader = fader;
    SetCapture(window);
    return FaderInst_Message(fader, msg, w, l);
  }
  if (msg == WM_LBUTTONDBLCLK && code == KVMIXHIT_NAME) {
    // The button-up renames.
    v->pressedStrip = index;
    v->pressedCode = KVMIXHIT_NAME;
    v->pressedInside = true;
    SetCapture(window);
    return 0;
  }
  if (msg == WM_LBUTTONDBLCLK && (code == KVMIXHIT_STRIP || (code >= 96 && code <= 127))) {
    MixerView_Command(v, KVCMD_BUS_SOFT_SYNTH_PROPERTIES, index);
    return 0;
  }
  // The name is excluded so that a single click on it reaches the selection below. A double-click
  // on a button counts as another press, so quick clicks are not lost.
  if (RECT* cell = code == KVMIXHIT_NAME ? nullptr : Mw_ButtonRect(s, code)) {
    v->pressedStrip = index;
    v->pressedCode = code;
    v->pressedInside = true;
    SetCapture(window);
    InvalidateRect(window, cell, FALSE);
    return 0;
  }
  // What remains, such as the name, the meter or the bare face, selects the strip.
  Mw_Select(v, index);
  return 0;
}

}  // namespace

void Mw_DrawValues(HDC dc, const RECT& r, LONG left, LONG right, bool single) {
  if (r.bottom <= r.top || r.right <= r.left) return;
  const UINT centred = DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX;
  HGDIOBJ old = SelectObject(dc, KvGetUIFont(kMwValueFont));
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  WCHAR text[32];
  if (single) {
    KvPrintF(text, 32, u"%s", KvGetLabeledStringFixed(left, 1, KVSTRIP_FADERMIN, u""));
    RECT all = r;
    DrawTextW(dc, text, -1, &all, centred);
  } else {
    // An odd width gives the extra pixel to the right half: 0 to 61 splits at 30. With `single`,
    // the `right` value is not used.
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

// The text uses the font already selected in the DC and relies on the transparent background mode
// set by Mw_PaintArea; in opaque mode it would paint a box over the button face.
void Mw_PaintButton(HDC dc, const RECT& cell, LPCWSTR text, bool pressed, bool hot) {
  if (IsRectEmpty(&cell)) return;
  RECT r = cell;
  DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0u) | (hot ? DFCS_HOT : 0u));
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  r = cell;
  // The text moves one pixel down and right so that it follows the pushed-in face.
  if (pressed) OffsetRect(&r, 1, 1);
  DrawTextW(dc, text, -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
}

void Mw_PaintLabel(HDC dc, const RECT& r, LPCWSTR text) {
  if (IsRectEmpty(&r)) return;
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  // Each colour channel keeps 36 percent, with the fraction cut off: 240 becomes 86.
  auto dark = [](BYTE c) { return static_cast<BYTE>(c * 0.36); };
  HGDIOBJ old = SelectObject(dc, KvGetUIFont(kMwValueFont));
  SetTextColor(dc, RGB(dark(GetRValue(face)), dark(GetGValue(face)), dark(GetBValue(face))));
  RECT at = r;
  DrawTextW(dc, text, -1, &at, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  SelectObject(dc, old);
}

const tKVELEMENTOPS g_kvMixerStripAreaOps = {
    nullptr, nullptr, Mw_HitArea, nullptr, nullptr, Mw_InputArea, Mw_PaintArea, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Strips without strip data add nothing, just as Mw_LayoutStrips gives them no room, so the scroll
// extent matches the real positions.
LONG Mw_TotalWidth(const MwView* v) {
  LONG total = 0;
  for (const MwStrip& s : v->strips)
    if (const tKVMIXERSTRIP* strip = s.Strip()) total += strip->width + 1;
  return total;
}

void Mw_LayoutStrips(MwView* v) {
  const tKVELEMENTWND& w = v->ew;
  // With a content left of 0, an offset of 50 and widths of 60 and 80, the strips run from -50 to
  // 10 and from 11 to 91.
  LONG x = w.content.left - w.hOffset;
  for (MwStrip& s : v->strips) {
    const tKVMIXERSTRIP* strip = s.Strip();
    if (!strip) {
      // The empty rectangle keeps Mw_StripAt from finding a strip whose bus has lost its data, and
      // x is not advanced for it.
      s.rect = s.faderRect = s.meterRect = RECT{};
      continue;
    }
    s.rect = RECT{x, w.content.top, x + strip->width, w.content.bottom};
    Mw_LayoutStrip(s, strip);
    x += strip->width + 1;
  }
}

// Works on the rectangles of the last layout. The gap pixel between two strips belongs to neither
// and gives -1.
LONG Mw_StripAt(const MwView* v, LONG x) {
  for (size_t i = 0; i < v->strips.size(); ++i)
    if (x >= v->strips[i].rect.left && x < v->strips[i].rect.right) return static_cast<LONG>(i);
  return -1;
}

void Mw_MakeControls(HWND window, MwStrip& s, tKVMIXERSTRIP* strip, UINT id) {
  s.fader.reset(new unsigned char[FaderInst_GetSize()]());
  const RECT none{};
  const bool single = strip->busType == KVBUS_PREVIEW;
  // The flag is stored in the strip so that the layout and the read-out also treat the preview bus
  // as having one thumb and no lock button.
  if (single) strip->flags |= KVSTRIPS_SINGLETHUMB;
  FaderInst_Init(s.Fader(), kMwFaderStyle | (single ? 0 : KVFS_STEREO), &none, window, id, Mw_FaderMoved, 0);
  FaderInst_Message(s.Fader(), KVVM_SETMIN, 0, KVSTRIP_FADERMIN);
  FaderInst_Message(s.Fader(), KVVM_SETMAX, 0, KVSTRIP_FADERMAX);
  INT pair[2];
  MixerStrip_ReadPositions(strip, 3, &pair[0], &pair[1]);
  FaderInst_Message(s.Fader(), KVFM_SETCHANNELPOS, 0, reinterpret_cast<LPARAM>(pair));
  s.meter.reset(new unsigned char[MeterInst_GetSize()]());
  MeterInst_Init(s.Meter(), ProjPrefs_GetDword(kPrefMixerMeterStyle) | kMwMeterStyleBits, &none, window, id);
  MeterInst_Message(s.Meter(), KVMM_SETCHANNELS, 0x10000, 2);
  MeterInst_Message(s.Meter(), KVMM_SETRANGE, 0x10000, kMwMeterFullScale);
  MeterInst_Message(s.Meter(), KVMM_SETDISPLAYRANGE, 0, static_cast<LPARAM>(ProjPrefs_GetDword(kPrefMixerMeterFloor)));
  // Locked channels: a plain grab takes both thumbs.
  FaderInst_Message(s.Fader(), KVFM_SETPLAINGRABSALL, 0, (strip->saved[3] & KVSTRIPF_OUTUNLOCKED) ? 0 : 1);
  FaderInst_Message(s.Fader(), KVFM_SETNOINNERBOTH, 0, 1);
  Mw_MakeGroupControls(window, s, strip, id, Mw_FaderMoved);
  Mw_MakePan(window, s, strip, id, Mw_View() ? Mw_View()->project : nullptr);
  // Comes last because it also reaches the group controls, which must exist and be counted by
  // then.
  Mw_RefreshMuteState(s);
}

void Mw_RefreshMuteState(MwStrip& s) {
  const LPARAM muted = Mw_On(s.bus, false) ? 1 : 0;
  const WPARAM enabled = muted ? 0 : 1;
  if (s.meter) MeterInst_Message(s.Meter(), KVMM_SETBLANK, 0, muted);
  if (s.fader) FaderInst_Message(s.Fader(), WM_ENABLE, enabled, 0);
  for (LONG g = 0; g < s.groupCount; ++g) {
    if (s.groups[g].meter) MeterInst_Message(s.groups[g].Meter(), KVMM_SETBLANK, 0, muted);
    if (s.groups[g].fader) FaderInst_Message(s.groups[g].Fader(), WM_ENABLE, enabled, 0);
  }
}

void Mw_FreeStrips(MwView* v) {
  for (MwStrip& s : v->strips) {
    // Controls are shut down while their buffers exist; clearing the vector frees the buffers. The
    // strip's counted reference to its bus is given back in the same pass.
    if (s.fader) FaderInst_Deinit(s.Fader());
    if (s.meter) MeterInst_Deinit(s.Meter());
    Mw_FreeGroupControls(s);
    Mw_FreePan(s);
    PlatComClear(s.bus);
  }
  v->strips.clear();
  // The view's pointers into the freed controls are dropped, and a group move begun over these
  // strips ends with them.
  v->captured = v->pressedStrip = -1;
  v->capturedFader = nullptr;
  v->capturedPan = nullptr;
  MixerGroupMove_End(&v->move);
}

LONG Mw_StripWidth(const tKVMIXERSTRIP* strip, BOOL previewShown) {
  return MixerStrip_Width(strip, Mw_StripMetrics(), previewShown);
}

const tKVSTRIPMETRICS& Mw_StripMetrics() {
  static tKVSTRIPMETRICS metrics{};
  static DWORD measuredStyle = 0;
  const DWORD style = ProjPrefs_GetDword(kPrefMixerMeterStyle) | kMwMeterStyleBits;
  // The measurement is kept until the meter style changes. A zero width means nothing was measured
  // yet, and since the width stored below is never zero, one measurement per style is enough.
  if (metrics.meterWidth && style == measuredStyle) return metrics;
  // A meter of the strips' style, 400 pixels high, says how wide it wants to
  // be and where its second bar ends.
  std::unique_ptr<unsigned char[]> probe(new unsigned char[MeterInst_GetSize()]());
  tKVMETER* meter = reinterpret_cast<tKVMETER*>(probe.get());
  const RECT tall{0, 0, 100, 400};
  MeterInst_Init(meter, style, &tall, nullptr, 0);
  MeterInst_Message(meter, KVMM_SETCHANNELS, 0x10000, 2);
  const LONG width = static_cast<LONG>(MeterInst_Message(meter, KVMM_GETTHICKNESS, 0, 0));
  const RECT placed{0, 0, width, 400};
  // The probe is placed at its wanted width before the second bar is asked for, so that bar's
  // right edge can be compared with the width.
  MeterInst_Move(meter, &placed);
  RECT second{};
  MeterInst_Message(meter, KVMM_GETCHANNELRECT, 0x10002, reinterpret_cast<LPARAM>(&second));
  MeterInst_Deinit(meter);
  metrics.glyphWidth = 16;
  metrics.faderWidth = 23;
  metrics.meterWidth = width > 0 ? width : 12;
  // A width of 34 with the second bar ending at 30 gives a margin of 4; ending at 32 it would give
  // 2, which is raised to 3.
  metrics.meterMargin = std::max<LONG>(3, width - second.right);
  measuredStyle = style;
  return metrics;
}
