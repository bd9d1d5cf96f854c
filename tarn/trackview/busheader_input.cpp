// The bus headers' hit test, mouse and keys, and the commands their
// buttons run: minimize and maximize, Mute and Solo (Ctrl: exclusively),
// the output menu, the effect chain window, the surround panner, rename.
#include <algorithm>
#include <cstdlib>

#include "mixer/busenvelopes.h"
#include "mixer/fxautochooser.h"
#include "mixer/busmenus.h"
#include "mixer/fxenvelopes.h"
#include "mixer/mixerbus.h"
#include "mixer/synthprops.h"
#include "platform/com/unknown.h"
#include "platform/window/input.h"
#include "playback/busmodel.h"
#include "project/buses.h"
#include "project/fxsources.h"
#include "project/project.h"
#include "platform/msgbox.h"
#include "res/commandids.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/engine/imixerin.h"
#include "trackview/busheader.h"
#include "trackview/tracklist.h"
#include "trackview/trackview.h"
#include "tracks/envelope.h"

namespace {

// The two kBi dirty flags go to Project_SetDirty: this one after a row was minimized, restored or
// maximized, the next after a bus got another output.
constexpr DWORD kBiLayoutChanged = 0x2000000;
constexpr DWORD kBiRoutingChanged = 0x1000;
constexpr UINT kBiScrollFocused = KVCMD_BUS_AREA_SHOW_FOCUSED;
// The header's own rename code, beside the menu's command.
constexpr UINT kBiRename = 86;
// The codes taken from KVCMD_ are the menu's side of the commands. The buttons arrive in
// TrackView_BusCommand under their own KVBAH_ hit codes, so Mute, Solo and rename have two codes
// that share one case.
constexpr UINT kBiDelete = KVCMD_DELETE_SELECTED_BUSSES;
constexpr UINT kBiRenameMenu = KVCMD_RENAME;
constexpr int kBiRenameChars = 128;
constexpr UINT kBiSoloMenu = KVCMD_TRACK_VIEW_TRACK_TOGGLE_SOLO;
constexpr UINT kBiMuteMenu = KVCMD_TRACK_VIEW_TRACK_TOGGLE_MUTE;
constexpr UINT kBiVolumeEnvelope = KVCMD_INSERT_ENVELOPE_TRACK_VOLUME;
constexpr UINT kBiPanEnvelope = KVCMD_INSERT_ENVELOPE_TRACK_PAN;
constexpr UINT kBiAllEnvelopes = KVCMD_FX_AUTOMATION_SHOW_ALL;
constexpr UINT kBiNoEnvelopes = KVCMD_FX_AUTOMATION_HIDE_ALL;
constexpr UINT kBiFxAutomation = KVCMD_FX_AUTOMATION;
constexpr UINT kBiPreviousEnvelope = KVCMD_TRACK_VIEW_TRACK_SHOW_PREV_FX_ENVELOPE;
constexpr UINT kBiNextEnvelope = KVCMD_TRACK_VIEW_TRACK_SHOW_NEXT_FX_ENVELOPE;
constexpr UINT kBiActiveEnvelopeFirst = KVCMD_FX_AUTOMATION_ENVELOPE_FIRST;
constexpr UINT kBiActiveEnvelopeLast = KVCMD_FX_AUTOMATION_ENVELOPE_LAST;
// The first command stands for the first effect-parameter envelope.
constexpr UINT kBiActiveEnvelopeBase = KVCMD_FX_AUTOMATION_ENVELOPE_FIRST - KVENV_FIRSTPARAM;
constexpr DWORD_PTR kBiErrorOperation = 8;

// One entry of the hit test's table. The rectangle is a pointer to member, so it is read from
// whichever row's layout is being tested. The tip may point into the holder's name and then lives
// no longer than the holder.
struct BiElement {
  RECT tKVBUSROWLAYOUT::*rect;
  DWORD code;
  LPCWSTR tip;
};

// Index is a position in area->buses as of the last layout. Out-of-range values, -1 included, give
// null, so callers pass hotBus, pressBus or focusedBus unchecked and test only the result.
tKVBUSENVHOLDER* BiHeader(tKVTRACKVIEW* view, int index) {
  tKVBUSAREA* area = BusArea_State(view);
  if (!area || index < 0 || index >= static_cast<int>(area->buses.size())) return nullptr;
  return BusEnvHolder_Get(area->buses[static_cast<size_t>(index)]);
}

// The answer for a bus without a row is -1, which BiHeader turns into null; that is how
// TrackView_BusCommand comes to reject such a bus.
int BiIndexOf(tKVTRACKVIEW* view, IKVMixerIn* bus) {
  tKVBUSAREA* area = BusArea_State(view);
  if (!area) return -1;
  for (size_t i = 0; i < area->buses.size(); ++i)
    if (area->buses[i] == bus) return static_cast<int>(i);
  return -1;
}

// The icon codes share the low byte 0x56, which is KVBAH_NAME, and tell the kind in the bits above
// it. The audio bus code needs more than 16 bits, so a caller that masks with 0xFFFF sees 0x4056.
DWORD BiIconCode(IKVMixerIn* bus) {
  switch (bus->GetBusType()) {
    case KVBUS_MAIN: return KVBAH_ICONMAIN;
    case KVBUS_AUDIO: return KVBAH_ICONBUS;
    case KVBUS_EFFECT: return KVBAH_ICONFX;
    case KVBUS_SYNTH: return KVBAH_ICONSYNTH;
    default: return KVBAH_NAME;
  }
}

LPCWSTR BiEffectsTip(IKVMixerIn* bus) {
  switch (bus->GetBusType()) {
    case KVBUS_MAIN: return u"Master FX...";
    case KVBUS_AUDIO: return u"Bus FX...";
    case KVBUS_EFFECT: return u"Assignable FX...";
    default: return u"Synth FX...";
  }
}

// A failed command's error box; the failure is the answer.
int BiFailed(tKVTRACKVIEW* view, HRESULT hr) {
  KvErrorHandler_MsgBox(view->window, MB_OK, kBiErrorOperation, hr, nullptr, FALSE);
  // A failed HRESULT is negative, so it can't be mistaken for the command answers 0 and 1.
  return static_cast<int>(hr);
}

bool BiCtrl() { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; }

// Follows a change of the minimized or maximized state, which alters the height of rows and so
// needs a new layout before the repaint. The scroll command is posted, not called, so it is taken
// from the queue after the new layout is in place.
void BiRelayout(tKVTRACKVIEW* view) {
  TrackView_Relayout(view);
  TrackView_Invalidate(view, KVTVI_ALL);
  if (view->project) Project_SetDirty(view->project, kBiLayoutChanged);
  if (view->window) PostMessageW(view->window, WM_COMMAND, kBiScrollFocused, 0);
}

// The button under the point of a held press.
bool BiOver(tKVTRACKVIEW* view, tKVBUSAREA* area, int x, int y) {
  tKVBUSENVHOLDER* header = BiHeader(view, area->pressBus);
  if (!header || !header->layout) return false;
  LPCWSTR tip = nullptr;
  // The hit test also rewrites area->hotBus, and the next line depends on that: the same button in
  // another row has the same code, and only the comparison with pressBus tells them apart.
  const DWORD code = BusArea_HitTest(view, view->panes[KVTV_PANE_BUSES], x, y, &tip);
  return code == (area->pressed & 0xFFFF) && area->hotBus == area->pressBus;
}

}  // namespace

// Besides returning the code, it records what the mouse is over: hotBus and hotBusObject for later
// commands and presses, and tipHotRect for the tip. The tests run from the outside in: divider,
// row, row edge, then the row's elements.
DWORD BusArea_HitTest(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y, LPCWSTR* tip) {
  if (tip) *tip = nullptr;
  tKVBUSAREA* area = BusArea_State(view);
  if (!area || !pane) return KVBAH_NOTHING;
  const int top = pane->rect.top;
  // With the pane's top at 200, y from 198 to 205 is the divider. It is tested first because the
  // band reaches into the pane, and it returns before hotBus is touched, so the last row found
  // stays hot.
  if (y >= top - 2 && y <= top + 5) return KVBAH_DIVIDER;
  area->hotBus = BusArea_RowAtY(view, y);
  area->hotBusObject = nullptr;
  tKVBUSENVHOLDER* header = BiHeader(view, area->hotBus);
  if (!header || !header->layout) return KVBAH_NOTHING;
  area->hotBusObject = header->node.bus;
  const tKVBUSROWLAYOUT* lo = header->layout;
  // The row's last two pixels win over its elements: with bottom at 100, y 98 and 99 start a
  // resize.
  if (y >= lo->bottom - 2) return KVBAH_ROWEDGE;
  IKVMixerIn* bus = header->node.bus;
  // Must agree with the KVBAH_MINIMIZE command: in maximize mode a press there minimizes even a
  // row already flagged as minimized, so the tip says Restore only outside that mode.
  const bool restore = header->minimized && !area->maximizeMode;
  // The first match wins where rectangles overlap, so the order matters. Elements not shown have
  // empty rectangles, which PtInRect never matches.
  const BiElement order[] = {
      {&tKVBUSROWLAYOUT::name, KVBAH_NAME, u"Track Name"},
      {&tKVBUSROWLAYOUT::icon, BiIconCode(bus), header->name[0] ? header->name : u"Bus Name"},
      {&tKVBUSROWLAYOUT::pan, KVBAH_PAN, u"Surround Pan"},
      {&tKVBUSROWLAYOUT::mute, KVBAH_MUTE, u"Mute"},
      {&tKVBUSROWLAYOUT::solo, KVBAH_SOLO, u"Solo"},
      {&tKVBUSROWLAYOUT::minimize, KVBAH_MINIMIZE, restore ? u"Restore Track Height" : u"Minimize Track Height"},
      {&tKVBUSROWLAYOUT::maximize, KVBAH_MAXIMIZE,
       area->maximizeMode ? u"Restore Track Height" : u"Maximize Track Height"},
      {&tKVBUSROWLAYOUT::device, KVBAH_DEVICE, u"Playback Device Selector"},
      {&tKVBUSROWLAYOUT::effects, KVBAH_EFFECTS, BiEffectsTip(bus)},
  };
  const POINT p{x, y};
  for (const BiElement& e : order) {
    const RECT& r = lo->*(e.rect);
    if (!PtInRect(&r, p)) continue;
    if (tip) *tip = e.tip;
    view->tipHotRect = r;
    return e.code;
  }
  return KVBAH_NOTHING;
}

// Buttons, keys and menus all end here. Cases that return have done their own repainting where
// they need one; those that break share the track list repaint at the end.
int TrackView_BusCommand(tKVTRACKVIEW* view, tKVTVPANE*, UINT command, int, IKVMixerIn* bus) {
  tKVBUSAREA* area = BusArea_State(view);
  // Without a given bus, the show-focused command first moves the focus to the hot row, and the
  // case below then scrolls that same row into view.
  if (area && !bus && command == kBiScrollFocused && area->hotBus >= 0) TrackView_FocusBus(view, area->hotBus);
  if (area && !bus && area->hotBus >= 0 && area->hotBus < static_cast<int>(area->buses.size()))
    bus = area->buses[static_cast<size_t>(area->hotBus)];
  const int index = BiIndexOf(view, bus);
  tKVBUSENVHOLDER* header = BiHeader(view, index);
  if (!area || !header || !view->project) return 1;
  tKVPROJECT* project = view->project;
  switch (command) {
    case kBiRename:
    case kBiRenameMenu: {
      WCHAR name[kBiRenameChars];
      // The holder keeps its own copy of the name, which the icon's tip reads, so after a rename
      // it is fetched again from the bus.
      if (MixerBus_Rename(bus, project, view->window, &header->layout->name, name, kBiRenameChars))
        MixerBus_GetName(bus, header->name, KVBUSENVHOLDER_NAMECHARS);
      TrackView_Invalidate(view, KVTVI_TRACKLIST);
      return 0;
    }
    case KVBAH_MINIMIZE:
      // Outside maximize mode this toggles. In that mode it sets the flag whatever it was and then
      // leaves the mode, so the row ends up minimized instead of restored.
      if (header->minimized && !area->maximizeMode) {
        header->minimized = 0;
      } else {
        header->minimized = 1;
      }
      area->maximizeMode = FALSE;
      BiRelayout(view);
      return 0;
    case KVBAH_MAXIMIZE:
      if (area->maximizeMode) {
        area->maximizeMode = FALSE;
      } else {
        // Cleared on entering the mode, so that leaving it again doesn't drop the row back to its
        // minimized height.
        header->minimized = 0;
        area->maximizeMode = TRUE;
      }
      BiRelayout(view);
      return 0;
    case KVBAH_SOLO:
    case kBiSoloMenu: MixerBus_ToggleSolo(project, bus, BiCtrl() ? TRUE : FALSE); break;
    case KVBAH_MUTE:
    case kBiMuteMenu: MixerBus_ToggleMute(project, bus, BiCtrl() ? TRUE : FALSE); break;
    case KVBAH_DEVICE: {
      const RECT& d = header->layout->device;
      LONG routing = 0;
      // A nonzero answer ends the command as handled, with no error box.
      if (MixerBus_ShowOutputMenu(project, bus, view->window, POINT{d.left + 16, d.bottom}, &routing) != 0) return 0;
      // Nothing is set here and the project isn't marked as changed when the choice equals the
      // bus's slot.
      if (routing == Project_GetBusSlot(project, bus)) return 0;
      const HRESULT hr = Project_SetBusRouting(project, std::max<LONG>(Bus_GetIndex(bus), 0), routing, bus->GetBusType(), 3, TRUE);
      if (FAILED(hr)) return BiFailed(view, hr);
      Project_SetDirty(project, kBiRoutingChanged);
      break;
    }
    case KVBAH_EFFECTS:
      FxChain_OpenForBus(bus, 0, 0);
      return 0;
    case KVCMD_BUS_SOFT_SYNTH_PROPERTIES:
      // For other kinds of bus the command does nothing but still counts as handled.
      if (bus->GetBusType() == KVBUS_SYNTH) SoftSynthProps_Show(project, view->window, bus, FALSE);
      return 0;
    case kBiDelete: {
      const DWORD type = bus->GetBusType();
      // The main and preview buses are never removed; the command is swallowed without a message.
      if (type == KVBUS_MAIN || type == KVBUS_PREVIEW) return 0;
      const HRESULT hr = Project_RemoveBus(project, std::max<LONG>(Bus_GetIndex(bus), 0), type, TRUE);
      return FAILED(hr) ? BiFailed(view, hr) : 0;
    }
    case kBiScrollFocused:
      BusArea_ScrollIntoView(view, index, FALSE);
      return 0;
    case kBiVolumeEnvelope:
    case kBiPanEnvelope: {
      const HRESULT hr = Bus_ToggleEnvelope(project, bus, &header->envelopes, command == kBiVolumeEnvelope ? 0u : 1u, TRUE);
      TrackView_Invalidate(view, KVTVI_ALL);
      return FAILED(hr) ? BiFailed(view, hr) : 0;
    }
    case kBiFxAutomation: {
      // The smart pointer holds the graph until the case ends, so it lasts for the whole run of
      // the chooser. A bus without a graph is answered as handled.
      auto graph = PlatComPtr<IKVGraphBuilder>::Adopt(Bus_GetFxGraph(bus));
      if (!graph) return 0;
      const HRESULT hr = FxAutomationChooser_RunForBus(view->window, graph.get(), &header->envelopes, 0, bus);
      // Only S_OK repaints; another success code, such as S_FALSE, returns 0 with the view left as
      // it is.
      if (hr == S_OK) TrackView_Invalidate(view, KVTVI_ALL);
      return FAILED(hr) ? BiFailed(view, hr) : 0;
    }
    case kBiAllEnvelopes:
    case kBiNoEnvelopes:
      // The negative values stand for all envelopes (-1) and none (-2); a single envelope is
      // chosen by its number, as in the default case.
      EnvelopeSet_SetActive(&header->envelopes, command == kBiAllEnvelopes ? -1 : -2);
      TrackView_Invalidate(view, KVTVI_ALL);
      return 0;
    case kBiPreviousEnvelope:
    case kBiNextEnvelope:
      EnvelopeSet_CycleActive(&header->envelopes, command == kBiNextEnvelope ? TRUE : FALSE);
      TrackView_Invalidate(view, KVTVI_ALL);
      return 0;
    default:
      // The range is checked before the subtraction. The third command, first + 2, gives
      // KVENV_FIRSTPARAM + 2.
      if (command >= kBiActiveEnvelopeFirst && command <= kBiActiveEnvelopeLast) {
        EnvelopeSet_SetActive(&header->envelopes, static_cast<LONG>(command - kBiActiveEnvelopeBase));
        TrackView_Invalidate(view, KVTVI_ALL);
        return 0;
      }
      return 1;
  }
  TrackView_Invalidate(view, KVTVI_TRACKLIST);
  return 0;
}

// A left press is recorded in state 1 and moves on to 3 over a button, or to 15 once a divider or
// row edge has been dragged far enough. The release reads the state to decide what to run. Presses
// work from view->hotCode and area->hotBus, so the hit test must have run for the point before.
LRESULT BusArea_Input(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT msg, WPARAM wParam, LPARAM lParam) {
  tKVBUSAREA* area = BusArea_State(view);
  if (!area || !pane) return 0;
  // The casts keep the sign: under capture the mouse can be left of or above the client area, and
  // 0xFFF6 must read as -10.
  const int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
  switch (msg) {
    case WM_MOUSEMOVE: {
      if (area->dragState == 0) {
        const DWORD code = view->hotCode & 0xFFFF;
        const DWORD item = KVBA_PRESSED | code;
        // The row's low eight bits go into bits 8 to 15, so the same button in two rows gives two
        // values: code 0xD2 in row 3 becomes 0x103D2.
        area->hover = (code >= 0xC0 && code <= 0xFF) || (code >= KVBAH_MINIMIZE && code <= KVBAH_PAN)
                          ? item | ((static_cast<DWORD>(area->hotBus) & 0xFF) << 8)
                          : 0;
        return 0;
      }
      const bool right = (wParam & MK_RBUTTON) != 0;
      const int threshold = view->dragThresholdY * (right ? 2 : 1);
      // Only vertical movement counts, since both drags change heights. A press on anything but
      // the divider or a row edge stays in state 1 however far the mouse goes.
      if (area->dragState == 1 && std::abs(y - area->press.y) > threshold) {
        const DWORD code = area->pressed & 0xFFFF;
        if (code == KVBAH_DIVIDER || code == KVBAH_ROWEDGE) area->dragState = 15;
      }
      if (area->dragState == 15) {
        const DWORD code = area->pressed & 0xFFFF;
        if (code == KVBAH_DIVIDER) {
          // The divider is the area's top edge, so moving up enlarges it: a start of 120, pressed
          // at 300 and now at 280, gives 140.
          TrackView_SetBusAreaHeight(view, area->startValue + (area->press.y - y), TRUE);
        } else {
          tKVBUSENVHOLDER* header = BiHeader(view, area->pressBus);
          // The mouse is held two pixels above the pane's bottom, which limits the growth. With a
          // start of 60 pressed at 200, y 190 gives 50 and sets that height; y 170 gives 30, below
          // 36, so the row is minimized and its stored height is not set.
          const int h = area->startValue + std::min<int>(y, pane->rect.bottom - 2) - area->press.y;
          if (header) {
            header->minimized = h < 36 ? 1 : 0;
            if (!header->minimized) TrackView_SetBusRowHeight(view, area->pressBus, h);
            TrackView_Invalidate(view, KVTVI_ALL);
          }
        }
      } else if (area->dragState == 3) {
        const bool over = BiOver(view, area, x, y);
        // Repaints only when the mouse enters or leaves the held button, not on each move.
        if (over != (area->overPressed != FALSE)) {
          area->overPressed = over ? TRUE : FALSE;
          TrackView_Invalidate(view, KVTVI_TRACKLIST);
        }
      }
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // A second press during a drag or a held button is ignored, so the recorded press and start
      // value stay valid until the release.
      if (area->dragState != 0) return 0;
      const DWORD code = view->hotCode & 0xFFFF;
      area->press = POINT{x, y};
      area->pressDouble = msg == WM_LBUTTONDBLCLK ? TRUE : FALSE;
      area->pressed = KVBA_PRESSED | code;
      area->pressBus = area->hotBus;
      area->dragState = 1;
      if (code == KVBAH_DIVIDER) {
        if (area->pressDouble) {
          tKVBUSENVHOLDER* first = BiHeader(view, 0);
          // A double click fits the area to its first row plus 7 pixels: a row of 60 gives 67, and
          // a minimized one 24 + 7 = 31, also used when there are no rows.
          const int h = first && first->minimized ? 31 : (first ? BusArea_RowHeight(view, 0) + 7 : 31);
          TrackView_SetBusAreaHeight(view, h, FALSE);
          area->dragState = 0;
          return 0;
        }
        area->startValue = pane->rect.bottom - pane->rect.top;
      } else if (code == KVBAH_ROWEDGE) {
        area->startValue = BusArea_RowHeight(view, area->hotBus);
      } else {
        if (area->hotBus >= 0) TrackView_FocusBus(view, area->hotBus);
        tKVBUSENVHOLDER* header = BiHeader(view, area->hotBus);
        // The button's right 10 pixels are the automation part: with right at 150, x from 140 on.
        if (code == KVBAH_EFFECTS && header && header->layout->effectsDropDown && x >= header->layout->effects.right - 10) {
          // The automation part: the envelope selector of the effect chain.
          area->automationMenuOpen = TRUE;
          TrackView_Invalidate(view, KVTVI_TRACKLIST);
          area->automationMenuOpen = FALSE;
          area->dragState = 0;
          return 0;
        }
        // Codes 209 to 219 are the buttons, which run on release. The name and icon stay in state
        // 1.
        if ((code >= KVBAH_MINIMIZE && code <= KVBAH_PAN) && header) {
          area->dragState = 3;
          area->overPressed = TRUE;
          TrackView_Invalidate(view, KVTVI_TRACKLIST);
        }
      }
      // Capture brings the moves and the release here even when the mouse has left the window.
      if (view->window) SetCapture(view->window);
      return 0;
    }
    case WM_LBUTTONUP:
    case KVTV_INPUT_CANCEL: {
      const int state = area->dragState;
      const DWORD code = area->pressed & 0xFFFF;
      // The state is copied and cleared first, because the commands below can open menus and boxes
      // that handle messages of their own; those must find the area idle.
      area->dragState = 0;
      if (view->window && GetCapture() == view->window) ReleaseCapture();
      // A cancel runs no command, but heights already applied during a drag are kept.
      if (msg == KVTV_INPUT_CANCEL) return 0;
      // Rename waits for the release of the second click. The comparison takes the whole low word,
      // so a double click on the icon, 0x1056 for the main bus, doesn't rename.
      if (state == 1 && area->pressDouble && code == KVBAH_NAME) {
        tKVBUSENVHOLDER* header = BiHeader(view, area->pressBus);
        if (header) TrackView_BusCommand(view, nullptr, kBiRename, 0, header->node.bus);
      } else if (state == 3) {
        const bool over = BiOver(view, area, x, y);
        tKVBUSENVHOLDER* header = BiHeader(view, area->pressBus);
        area->overPressed = FALSE;
        // The button's hit code serves as the command code. The pressed row's bus is passed
        // explicitly, so the command doesn't depend on the hot row.
        if (over && header) TrackView_BusCommand(view, nullptr, code, 0, header->node.bus);
        TrackView_Invalidate(view, KVTVI_TRACKLIST);
      } else if (state == 15 && code == KVBAH_DIVIDER) {
        TrackView_SetBusAreaHeight(view, area->startValue + (area->press.y - y), FALSE);
      }
      return 0;
    }
    case WM_RBUTTONDOWN:
      // The full pan control's own menu: the bus's surround pan menu.
      if ((view->hotCode & 0xFFFF) == KVBAH_PAN && !(wParam & MK_LBUTTON)) {
        tKVBUSENVHOLDER* header = BiHeader(view, area->hotBus);
        if (header && header->layout && header->layout->panControl && !header->layout->smallPan &&
            Project_BusMatchesRouting(view->project, header->node.bus)) {
          MixerBus_ShowSurroundPanMenu(view->project, header->node.bus, view->window, POINT{x, y},
                                       &header->layout->pan);
          // The menu may have changed the bus's pan, so the control is brought up to date. No
          // press was recorded, so the button's release opens no second menu.
          BusHeader_SyncPan(view, header->node.bus);
          return 0;
        }
      }
      if (area->hotBus >= 0) TrackView_FocusBus(view, area->hotBus);
      area->dragState = 1;
      area->press = POINT{x, y};
      area->pressed = KVBA_PRESSED | (view->hotCode & 0xFFFF);
      area->pressBus = area->hotBus;
      return 0;
    case WM_RBUTTONUP:
      if (area->dragState == 1) {
        // Idle before either menu opens, since a menu handles messages while it is up.
        area->dragState = 0;
        tKVBUSENVHOLDER* header = BiHeader(view, area->pressBus);
        // On the effect button the menu is the bus's FX menu.
        if ((area->pressed & 0xFFFF) == KVBAH_EFFECTS && header && header->layout) {
          MixerBus_ShowFxMenu(view->project, header->node.bus, view->window, POINT{x, y}, &header->layout->effects);
          return 0;
        }
        TrackView_ShowContextMenu(view, x, y, view->hotCode, TRUE);
      }
      area->dragState = 0;
      return 0;
    default: return 0;
  }
}

// Answers 1 when the key was used and 0 when it wasn't. It takes virtual keys and KVCMD_ codes in
// the same parameter; for messages other than WM_KEYDOWN the modifiers come in extra, at the same
// bits that are built here from the keyboard.
int BusArea_Key(tKVTRACKVIEW* view, tKVTVPANE*, UINT msg, UINT key, LPARAM extra) {
  tKVBUSAREA* area = BusArea_State(view);
  if (!area) return 0;
  DWORD mods = 0;
  if (msg == WM_KEYDOWN) {
    if (GetKeyState(VK_MENU) & 0x8000) mods |= 0x80000;
    if (GetKeyState(VK_CONTROL) & 0x8000) mods |= 0x40000;
    if (GetKeyState(VK_SHIFT) & 0x8000) mods |= 0x20000;
  } else {
    mods = static_cast<DWORD>(extra) & 0xE0000;
  }
  const bool ctrlShift = (mods & 0x60000) == 0x60000, alt = (mods & 0x80000) != 0;
  tKVBUSENVHOLDER* focused = BiHeader(view, area->focusedBus);
  switch (key) {
    case VK_UP:
    case VK_DOWN: {
      // Up means +1 for the height but -1 for the row index, hence the changed sign in the focus
      // call.
      const int dir = key == VK_UP ? 1 : -1;
      if (ctrlShift) TrackView_ResizeAllBuses(view, dir, alt ? TRUE : FALSE);
      else TrackView_MoveBusFocus(view, -dir);
      return 1;
    }
    case KVCMD_TRACK_VIEW_TRACK_CURSOR_UP:
    case KVCMD_TRACK_VIEW_TRACK_CURSOR_UP_EXTEND: TrackView_MoveBusFocus(view, -1); return 1;
    case KVCMD_TRACK_VIEW_TRACK_CURSOR_DOWN:
    case KVCMD_TRACK_VIEW_TRACK_CURSOR_DOWN_EXTEND: TrackView_MoveBusFocus(view, 1); return 1;
    case VK_DELETE:
      // Delete and F2 are used up even without a focused row, so they are not passed on as
      // unhandled.
      if (focused) TrackView_BusCommand(view, nullptr, kBiDelete, 0, focused->node.bus);
      return 1;
    case VK_F2:
      if (focused) TrackView_BusCommand(view, nullptr, kBiRename, 0, focused->node.bus);
      return 1;
    default: break;
  }
  // The digits steer only the full pan control; with the small one, or none, they are left
  // unhandled.
  if (focused && focused->layout && focused->layout->panControl && !focused->layout->smallPan) {
    UINT pad = 0;
    if (key >= (VK_NUMPAD0 + 1) && key <= VK_NUMPAD9) pad = key;
    if (key >= KVCMD_TRACK_VIEW_TRACK_PAN_NUM1 && key <= KVCMD_TRACK_VIEW_TRACK_PAN_NUM9)
      pad = (VK_NUMPAD0 + 1) + (key - KVCMD_TRACK_VIEW_TRACK_PAN_NUM1);
    if (pad) {
      PanInst_Message(focused->layout->panControl, WM_KEYDOWN, pad, 0);
      return 1;
    }
  }
  return 0;
}
