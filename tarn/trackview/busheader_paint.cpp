// The bus headers' rows, layout and painting: every bus of the project but
// the preview bus gets a row below the track rows; a header shows the
// bus's kind, minimize and maximize buttons, its name, Mute and Solo, the
// effect button, the output selector and, in surround projects, a pan
// control or its small button.
#include <algorithm>
#include <new>

#include "mixer/busmenus.h"
#include "mixer/fxenvelopes.h"
#include "mixer/mixstate.h"
#include "playback/busmodel.h"
#include "project/buses.h"
#include "project/project.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/engine/imixerin.h"
#include "trackview/busheader.h"
#include "trackview/tracklist.h"
#include "trackview/trackview.h"

namespace {

// Lays out and paints the bus rows, and ties each surround pan control to its bus. BusArea_Paint
// drives the work: it rebuilds the row list, stacks the rows, updates each pan control, places the
// parts of each header and then draws the rows that meet the clip. The order matters, since each
// step reads what the one before it left in the area state or in the header's layout. A row index
// is a position in the area's bus list, not in the project's, and holds until the list is next
// collected. Pan moves come back through BpPanProc, and BusHeader_SyncPan carries the bus's state
// the other way.
constexpr int kBpFont = 100;
constexpr int kBpGlyph = 16;  // the header glyphs' size
constexpr int kBpIcon = 16;
constexpr int kBpDropDown = 10;
constexpr int kBpPanColumn = 75;
// The full pan control needs this much width after the 2 pixel gap, so the column must be at least
// 45 wide; below that the small button is used.
constexpr int kBpFullPanMin = 43;
constexpr int kBpTopBand = 6;  // the divider above the first row
constexpr int kBpSplitter = 5;
// A speaker mask of exactly this value gets no pan control; the row shows the text LFE in its
// place.
constexpr DWORD kBpLfeOnly = 8;
constexpr DWORD kBpPanStyle = KVPS_ALTTABLES | KVPS_NOFOCUS;
constexpr UINT kBpPanEnable = 10;
constexpr UINT kBpPanSpeakers = 0x606;
constexpr UINT kBpPanSetPosition = 0x60B;
constexpr UINT kBpPanGetPosition = 0x60A;

// More than two channels count as surround; a view without a project does not.
bool BpSurround(const tKVTRACKVIEW* view) { return view->project && Project_GetChannelCount(view->project) > 2; }

bool BpMainOfSurround(const tKVTRACKVIEW* view, IKVMixerIn* bus) {
  return bus && bus->GetBusType() == KVBUS_MAIN && BpSurround(view);
}

// The largest of three heights wins: with a 13 pixel font they are 14, 19 and 17, so the line is
// 19. A font taller than 15 pixels makes the line grow.
int BpLineHeight() {
  const SIZE* cell = KvGetUIFontSize(kBpFont);
  const int font = cell ? static_cast<int>(cell->cy) : 13;
  return std::max({14, kBpGlyph + 3, font + 4});
}

// Falls back to the same 13 pixels as BpLineHeight, so that the name stays centred in its line
// when no font size is known.
int BpFontHeight() {
  const SIZE* cell = KvGetUIFontSize(kBpFont);
  return cell ? static_cast<int>(cell->cy) : 13;
}

// The header column: the track list pane less its splitter band.
void BpColumn(tKVTRACKVIEW* view, int* left, int* right) {
  const tKVTVPANE* list = view->panes[KVTV_PANE_TRACKLIST];
  *left = list->rect.left;
  *right = list->rect.right - kBpSplitter;
}

// Turns a row index into its header. The result is null for an index out of range and for a bus
// without a holder, so callers test it before use.
tKVBUSENVHOLDER* BpHeader(tKVTRACKVIEW* view, int index) {
  tKVBUSAREA* area = BusArea_State(view);
  if (!area || index < 0 || index >= static_cast<int>(area->buses.size())) return nullptr;
  return BusEnvHolder_Get(area->buses[static_cast<size_t>(index)]);
}

// The pan control's moves: the bus area is the main view's.
int CALLBACK BpPanProc(void* instance, UINT id, UINT, int, UINT*, UINT, UINT) {
  // The id is the row index given to the control by BusHeader_UpdatePanControl, so it can be out
  // of date once the bus list has been collected again.
  tKVBUSAREA* area = nullptr;
  tKVTRACKVIEW* main = TrackView_Main();
  if (main) area = BusArea_State(main);
  if (!area || id >= area->buses.size()) return 0;
  IKVMixerIn* bus = area->buses[id];
  tKVBUSENVHOLDER* header = BusEnvHolder_Get(bus);
  // Only the control that this row holds now may move the bus; a message under an outdated index
  // would otherwise pan a different bus.
  if (!header || !header->layout || header->layout->panControl != instance) return 0;
  tKVPANPOSITION position{};
  PanInst_Message(header->layout->panControl, kBpPanGetPosition, 0, reinterpret_cast<LPARAM>(&position));
  Bus_SetSurroundPosition(bus, static_cast<float>(position.x), static_cast<float>(position.y));
  Bus_SetSpeakerMask(bus, SurroundPan_MapModeBits(position.sounding));
  return 0;
}

void BpButton(HDC dc, const RECT& r, LPCWSTR label, bool down, bool hot) {
  // The layout marks a part that has no room with a zero-sized rectangle, and this test keeps such
  // a part from being drawn.
  if (IsRectEmpty(&r)) return;
  RECT face = r;
  FillRect(dc, &face, GetSysColorBrush(down ? COLOR_3DHILIGHT : COLOR_BTNFACE));
  // BF_ADJUST shrinks the copied rectangle to the inside of the edge, so the label is centred in
  // what remains. The down state wins over the hot one.
  DrawEdge(dc, &face, down ? EDGE_SUNKEN : (hot ? BDR_RAISEDINNER : EDGE_RAISED), BF_RECT | BF_ADJUST);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  DrawTextW(dc, label, -1, &face, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

// A button looks pushed while it is the pressed item and the mouse is over it.
bool BpPushed(tKVBUSAREA* area, int index, DWORD code) {
  // The row is compared as well as the code, because the same button exists on other rows. Bits of
  // the pressed item above the low word are ignored.
  return area->dragState == 3 && area->pressBus == index && (area->pressed & 0xFFFF) == code && area->overPressed;
}

bool BpHot(tKVBUSAREA* area, int index, DWORD code) {
  // The hovered item is one packed word: the button's code, the pressed bit, and the row in bits 8
  // to 15, so row 2 adds 0x200.
  return area->hover == ((KVBA_PRESSED | code) | ((static_cast<DWORD>(index) & 0xFF) << 8));
}

}  // namespace

void BusArea_CollectBuses(tKVTRACKVIEW* view) {
  tKVBUSAREA* area = BusArea_State(view);
  if (!area) return;
  // Emptied before the project is tested, so that a view without a project ends up with no rows
  // instead of the previous ones.
  area->buses.clear();
  tKVPROJECT* project = view->project;
  if (!project) return;
  // Entry 0 is the preview bus; the main bus, audio buses, FX buses and soft synths follow.
  BusEnvHolder_CreateAll(view);
  for (LONG i = 0; i < Project_GetBusListCount(project); ++i) {
    IKVMixerIn* bus = Project_GetBus(project, i);
    if (!bus) continue;
    const DWORD type = bus->GetBusType();
    if (type < KVBUS_MAIN || type > KVBUS_SYNTH) continue;
    // Creating the holders can stop part way when memory runs out. A bus left without a holder or
    // layout gets no row, which spares the later steps a row they cannot place.
    if (tKVBUSENVHOLDER* holder = BusEnvHolder_Get(bus); holder && holder->layout) area->buses.push_back(bus);
  }
  // Keeps the focus on a row that exists: with three rows left, a focus of 5 becomes 2, and with
  // none it becomes 0.
  if (area->focusedBus >= static_cast<int>(area->buses.size()))
    area->focusedBus = std::max(0, static_cast<int>(area->buses.size()) - 1);
}

// Maximize mode overrides both the minimized flag and the stored height and gives each row the
// whole visible height. It reads visibleHeight, so BusArea_LayoutRows sets that before asking for
// heights.
int BusArea_RowHeight(tKVTRACKVIEW* view, int index) {
  tKVBUSAREA* area = BusArea_State(view);
  tKVBUSENVHOLDER* header = BpHeader(view, index);
  if (!area || !header) return 0;
  if (area->maximizeMode) return std::max(area->visibleHeight, KVBUSROW_MINIMIZED);
  return header->minimized ? KVBUSROW_MINIMIZED : header->rowHeight;
}

void BusArea_LayoutRows(tKVTRACKVIEW* view, const RECT* pane) {
  tKVBUSAREA* area = BusArea_State(view);
  if (!area) return;
  BusArea_CollectBuses(view);
  // A pane 100 pixels high gives a base of 100 and a visible height of 94, the top band being
  // taken off the second only.
  area->heightBase = std::max<int>(1, pane->bottom - pane->top);
  area->visibleHeight = std::max<int>(0, pane->bottom - pane->top - kBpTopBand);
  // Scrolling moves the first row up: with the pane's top at 200 and an offset of 30, rows start
  // at 176.
  int y = pane->top + kBpTopBand - area->scrollOffset;
  int total = 0, tallest = 0;
  for (int i = 0; i < static_cast<int>(area->buses.size()); ++i) {
    tKVBUSENVHOLDER* header = BpHeader(view, i);
    if (!header || !header->layout) continue;
    const int h = BusArea_RowHeight(view, i);
    // Only the stored edges are clamped. The running y is not, so rows far outside the range do
    // not disturb the positions and the total of the others.
    header->layout->top = std::clamp(y, KVTV_X_MIN, KVTV_X_MAX);
    header->layout->bottom = std::clamp(y + h, KVTV_X_MIN, KVTV_X_MAX);
    y += h;
    total += h;
    tallest = std::max(tallest, h);
  }
  area->totalHeight = total;
  area->tallest = tallest;
}

// Reads the edges left by the last BusArea_LayoutRows. The bottom edge is exclusive, so a y on the
// border of two rows belongs to the lower one; no row gives -1.
int BusArea_RowAtY(tKVTRACKVIEW* view, int y) {
  tKVBUSAREA* area = BusArea_State(view);
  if (!area) return -1;
  for (int i = 0; i < static_cast<int>(area->buses.size()); ++i) {
    tKVBUSENVHOLDER* header = BpHeader(view, i);
    if (header && header->layout && y >= header->layout->top && y < header->layout->bottom) return i;
  }
  return -1;
}

// Brings the row's pan control in line with the project: it is removed when not wanted, renumbered
// when already there, and created otherwise. Run it before BusHeader_Layout, which moves the
// control to its place.
void BusHeader_UpdatePanControl(tKVTRACKVIEW* view, int index) {
  tKVBUSENVHOLDER* header = BpHeader(view, index);
  if (!header || !header->layout) return;
  tKVBUSROWLAYOUT* layout = header->layout;
  IKVMixerIn* bus = header->node.bus;
  SurroundPanState state{};
  if (BpSurround(view) && Project_BusMatchesRouting(view->project, bus)) Bus_GetSurroundPanState(bus, &state);
  const bool wanted = BpSurround(view) && Project_BusMatchesRouting(view->project, bus) && state.speakers != kBpLfeOnly;
  if (!wanted) {
    // An LFE-only bus gets a rectangle again from BusHeader_Layout, where the painting puts its
    // text.
    layout->pan = RECT{};
    if (layout->panControl) {
      PanInst_Deinit(layout->panControl);
      delete layout->panControl;
      layout->panControl = nullptr;
    }
    return;
  }
  if (layout->panControl) {
    // The row may have changed its index since the control was made, and BpPanProc finds the bus
    // by this id.
    PanInst_SetId(layout->panControl, static_cast<UINT>(index));
    return;
  }
  auto* pan = new (std::nothrow) tKVPAN{};
  if (!pan) return;
  const RECT empty{};
  // Starts with an empty rectangle, as the place is not known until the header is laid out.
  PanInst_Init(pan, kBpPanStyle, &empty, view->window, static_cast<UINT>(index), BpPanProc, 0);
  // Stored before the sync below, because BusHeader_SyncPan finds the control through the header's
  // layout.
  layout->panControl = pan;
  PanInst_Message(pan, kBpPanEnable, 1, 0);
  const DWORD bits = SurroundPan_MapStyleBits(SurroundPan_ChannelMask(Project_GetChannelCount(view->project)));
  PanInst_Message(pan, kBpPanSpeakers, 0, static_cast<LPARAM>(bits));
  BusHeader_SyncPan(view, bus);
}

void BusHeader_SyncPan(tKVTRACKVIEW*, IKVMixerIn* bus) {
  tKVBUSENVHOLDER* header = BusEnvHolder_Get(bus);
  if (!header || !header->layout || !header->layout->panControl) return;
  SurroundPanState state{};
  Bus_GetSurroundPanState(bus, &state);
  tKVPANPOSITION position{state.x, state.y, -1, static_cast<UINT>(SurroundPan_MapStyleBits(state.speakers))};
  PanInst_Message(header->layout->panControl, kBpPanSetPosition, 0, reinterpret_cast<LPARAM>(&position));
}

void BusArea_SyncAllPans(tKVTRACKVIEW* view) {
  tKVBUSAREA* area = BusArea_State(view);
  if (!area) return;
  // Rows above the first visible one are left as they are; a negative first row counts as 0.
  for (int i = std::max(0, area->firstVisible); i < static_cast<int>(area->buses.size()); ++i)
    BusHeader_SyncPan(view, area->buses[static_cast<size_t>(i)]);
}

// Narrows the free span from both ends: e moves right past the minimize buttons and the icon, f
// and then x move left past the pan column and the buttons, and the name gets the rest. With L 0,
// R 195, top 100 and bottom 148, e starts at 4, f at 190, m is 102 and c is 146.
void BusHeader_Layout(tKVTRACKVIEW* view, int index) {
  tKVBUSENVHOLDER* header = BpHeader(view, index);
  if (!header || !header->layout) return;
  tKVBUSROWLAYOUT* lo = header->layout;
  IKVMixerIn* bus = header->node.bus;
  int L = 0, R = 0;
  BpColumn(view, &L, &R);
  const int T = lo->top, B = lo->bottom;
  const int l = BpLineHeight();
  const int m = T + 2, c = B - 2;
  int e = L + 4;
  int f = std::max(R - 5, e);
  // Counts the text lines that fit: 44 pixels between m and c with a line of 19 give 46 / 21, so
  // 2.
  const int n = std::max(1, (c - m + 2) / (l + 2));
  // Minimize over maximize, half a glyph each.
  const int t = f >= e + 16 ? 16 : 0;
  lo->minimize = RECT{e, m, e + t, m + t / 2};
  // The maximize button needs 24 pixels between m and c, so a row less than 28 high loses it: top
  // 100 and bottom 127 give 126 against a c of 125.
  const int t2 = m + t / 2 + t > c ? 0 : t;
  lo->maximize = RECT{e, m + t / 2 + 1, e + t2, m + t / 2 + 1 + t2 / 2};
  if (t > 0) e += t + 2;
  // Keeps the right edge as it was before the pan column is taken off f, since the pan control is
  // centred in that column.
  const int g = std::max(f, e);
  lo->icon = RECT{e, m, e + kBpIcon, std::min(m + kBpIcon, c)};
  e = std::min(e + kBpIcon + 4, g);
  // The surround pan column.
  if (BpSurround(view)) {
    // Can be negative in a very narrow header, which is why the subtraction from f further down
    // takes at least 0.
    const int P = std::min(kBpPanColumn, f - e) - 2;
    int s = 0, top = m;
    lo->smallPan = TRUE;
    if (n >= 2 && P >= kBpFullPanMin) {
      // The lowest bit is set to make the side odd: 42 free pixels give a control of 43.
      s = std::min(c - m - 2, P) | 1;
      top = T + 3;
      lo->smallPan = FALSE;
    } else {
      s = l < f - e ? l : 0;
    }
    if (Project_BusMatchesRouting(view->project, bus)) {
      // Centres the control in the column: g 190, P 73 and s 43 give 190 - 36 - 21, so a left edge
      // of 133.
      const int left = g - P / 2 - s / 2;
      lo->pan = RECT{left, top, left + s, top + s};
      if (lo->panControl) PanInst_Move(lo->panControl, &lo->pan);
    } else {
      lo->pan = RECT{f, m, f, m};
    }
    // Taken off for a bus without a pan control too, so that Solo and Mute line up across the
    // rows.
    f -= std::max(P, 0);
  } else {
    lo->pan = RECT{f, m, f, m};
  }
  // Solo at the right, Mute left of it.
  int b = f < e + l ? 0 : l;
  lo->solo = RECT{f - b, m, f, m + b};
  const int d = f - b;
  // Once b is 0 it stays 0, so a button that does not fit takes those after it away too, and a
  // narrow header loses them from the left.
  if (d < e + b) b = 0;
  lo->mute = RECT{d - b, m, d, m + b};
  // The effect button, with its automation part when the chain offers parameters.
  int x = d - b - 4;
  if (x < e + b + 10) b = 0;
  const bool mainSurround = BpMainOfSurround(view, bus);
  if (Bus_CanHaveFx(view->project, bus)) {
    lo->effectsDropDown = FALSE;
    lo->effects = RECT{x - b - (b > 0 ? kBpDropDown : 0), m, x, m + b};
    lo->effectsDropDown = b > 0 ? TRUE : FALSE;
    // The rectangle was made with room for the arrow; without automatable effects it is cut back
    // to a plain square button.
    if (lo->effectsDropDown && !Bus_HasAutomatableFx(bus)) {
      lo->effects.left = x - b;
      lo->effectsDropDown = FALSE;
    }
  } else {
    lo->effects = RECT{};
    lo->effectsDropDown = FALSE;
  }
  // The button, the arrow's 10 pixels and a gap of 4 are taken off even when no arrow is shown,
  // which keeps the output selectors of such rows in one column.
  if (!mainSurround) x -= b + 14;
  // The output selector.
  if (MixerBus_HasOutputChoice(view->project, bus) && !mainSurround) {
    if (x < e + b) b = 0;
    lo->device = RECT{x - b, m, x, m + b};
    x -= b + 4;
  } else {
    lo->device = RECT{x, m, x, m};
  }
  const int h = BpFontHeight();
  const int nameTop = m + (l - h - 2) / 2;
  // The right edge never falls left of e, so the name's box becomes empty instead of inverted when
  // nothing is left.
  lo->name = RECT{e, nameTop, std::max(x, e), nameTop + h + 2};
}

int BusArea_Paint(tKVTRACKVIEW* view, HDC dc, const RECT* clip) {
  tKVBUSAREA* area = BusArea_State(view);
  const tKVTVPANE* pane = view->panes[KVTV_PANE_BUSES];
  if (!area || !dc || pane->rect.bottom - pane->rect.top <= 0) return 0;
  BusArea_LayoutRows(view, &pane->rect);
  if (area->buses.empty()) return 0;
  const bool caret = view->window && GetFocus() == view->window;
  if (caret) TrackView_HideCaret(view);
  // Runs for rows outside the clip as well, so that their rectangles and control ids fit the list
  // just collected.
  for (int i = 0; i < static_cast<int>(area->buses.size()); ++i) {
    BusHeader_UpdatePanControl(view, i);
    BusHeader_Layout(view, i);
  }
  int L = 0, R = 0;
  BpColumn(view, &L, &R);
  const int saved = SaveDC(dc);
  // Keeps a row that is partly scrolled out from painting over the band above the rows or past the
  // column.
  IntersectClipRect(dc, L, pane->rect.top + kBpTopBand, R, pane->rect.bottom);
  HGDIOBJ oldFont = SelectObject(dc, KvGetUIFont(kBpFont));
  for (int i = 0; i < static_cast<int>(area->buses.size()); ++i) {
    tKVBUSENVHOLDER* header = BpHeader(view, i);
    if (!header || !header->layout) continue;
    const tKVBUSROWLAYOUT* lo = header->layout;
    if (lo->bottom <= clip->top) continue;
    // Rows are stacked downwards, so the first one below the clip ends the loop.
    if (lo->top >= clip->bottom) break;
    IKVMixerIn* bus = header->node.bus;
    RECT row{L, lo->top, R, lo->bottom};
    FillRect(dc, &row, GetSysColorBrush(COLOR_BTNFACE));
    const DWORD type = bus->GetBusType();
    MixerBus_DrawIcon(dc, POINT{lo->icon.left, lo->icon.top}, bus, type);
    if (i == area->focusedBus) {
      RECT mark{lo->icon.left + 2, lo->icon.bottom - 6, lo->icon.left + 6, lo->icon.bottom - 2};
      FillRect(dc, &mark, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    // In maximize mode a minimized row has full height, so its minimize button is not shown as
    // down.
    const bool restoreMin = header->minimized && !area->maximizeMode;
    BpButton(dc, lo->minimize, u"", restoreMin || BpPushed(area, i, KVBAH_MINIMIZE), BpHot(area, i, KVBAH_MINIMIZE));
    BpButton(dc, lo->maximize, u"", area->maximizeMode || BpPushed(area, i, KVBAH_MAXIMIZE),
             BpHot(area, i, KVBAH_MAXIMIZE));
    BpButton(dc, lo->mute, u"M", bus->IsNotMuted() == S_OK || BpPushed(area, i, KVBAH_MUTE), BpHot(area, i, KVBAH_MUTE));
    BpButton(dc, lo->solo, u"S", bus->IsNotSoloed() == S_OK || BpPushed(area, i, KVBAH_SOLO), BpHot(area, i, KVBAH_SOLO));
    const int slot = MixerBus_GetOutputIcon(view->project, bus, nullptr, nullptr);
    if (slot >= 0 && !IsRectEmpty(&lo->device)) {
      WCHAR label[4];
      // Slots count from the letter A, so 0 is A and 2 is C; slot 26 is shown as M.
      KvPrintF(label, 4, u"%c", slot == 26 ? static_cast<int>(u'M') : static_cast<int>(u'A' + slot));
      BpButton(dc, lo->device, label, BpPushed(area, i, KVBAH_DEVICE), BpHot(area, i, KVBAH_DEVICE));
    }
    if (!IsRectEmpty(&lo->effects)) {
      // While the automation menu is open the button of the row it belongs to stays down, although
      // the mouse has left it.
      const bool pushed = BpPushed(area, i, KVBAH_EFFECTS) || (area->automationMenuOpen && area->pressBus == i);
      RECT mainFace = lo->effects;
      if (lo->effectsDropDown) mainFace.right -= kBpDropDown;
      BpButton(dc, mainFace, MixerBus_HasFxChain(bus) ? u"FX" : u"fx", pushed, !area->automationMenuOpen && BpHot(area, i, KVBAH_EFFECTS));
      if (lo->effectsDropDown) {
        RECT arrow{mainFace.right, lo->effects.top, lo->effects.right, lo->effects.bottom};
        BpButton(dc, arrow, u"\x25BE", BpPushed(area, i, KVBAH_EFFECTS), BpHot(area, i, KVBAH_EFFECTS));
      }
    }
    if (lo->panControl && !IsRectEmpty(&lo->pan)) {
      // The small form draws a button in the control's place; the control itself still exists and
      // keeps the position.
      if (lo->smallPan) BpButton(dc, lo->pan, u"P", BpPushed(area, i, KVBAH_PAN), BpHot(area, i, KVBAH_PAN));
      else PanInst_Draw(lo->panControl, dc);
    } else if (BpSurround(view)) {
      SurroundPanState state{};
      Bus_GetSurroundPanState(bus, &state);
      if (state.speakers == kBpLfeOnly && lo->pan.right > lo->pan.left) {
        RECT r = lo->pan;
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        DrawTextW(dc, u"LFE", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      }
    }
    // The name, opaque, cut with "..." to its box.
    MixerBus_GetName(bus, header->name, KVBUSENVHOLDER_NAMECHARS);
    if (lo->name.right > lo->name.left) {
      RECT r{lo->name.left, lo->name.top, lo->name.right, lo->name.bottom + 1};
      FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
      r.left += 2;
      r.top += 1;
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      DrawTextW(dc, header->name, -1, &r, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    RECT edge{L + 1, lo->top, R - 2, lo->bottom};
    DrawEdge(dc, &edge, BDR_RAISEDINNER, BF_RECT);
  }
  SelectObject(dc, oldFont);
  // Drops the clip before the outer edge is drawn, since that edge starts one pixel above the
  // clipped area.
  RestoreDC(dc, saved);
  RECT outer{L, pane->rect.top + 5, R - 6 + kBpSplitter, pane->rect.bottom};
  DrawEdge(dc, &outer, EDGE_SUNKEN, BF_RECT);
  if (caret) TrackView_UpdateCaret(view);
  return 0;
}
