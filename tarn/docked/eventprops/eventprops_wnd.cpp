// The Event Properties docked window: which event it shows (the main view's
// single selected event), its dialog's rows, the spinner and check box
// edits, layout below the header, painting, and the posted updates.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "docked/eventprops/eventprops.h"
#include "host/services.h"
#include "platform/unicode.h"
#include "platform/window/commctrl.h"
#include "platform/window/dialog.h"
#include "platform/window/edit.h"
#include "prefs/prefs.h"
#include "project/undo/undo.h"
#include "shell/appstate.h"
#include "shell/dock/dock.h"
#include "shell/dock/dock_header.h"
#include "shell/dock/dock_layout.h"
#include "shell/frame.h"
#include "tarnk/controls/spinner.h"
#include "tarnk/controls/valuecontrol.h"
#include "tarnk/core/help/help.h"
#include "tarnk/core/language/langdialogs.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/numbers.h"
#include "tarnk/core/ui/dlgcontrols.h"
#include "tarnk/core/ui/uifont.h"
#include "tracks/event.h"
#include "tracks/track.h"
#include "trackview/trackview.h"

namespace {

// Runs a dock window that follows the one event selected in the main track view and edits it
// through a child dialog. EventProps_ShowOrToggle opens or closes it; EventProps_WndProc handles
// the window's messages and EpDialogProc those of the spinners and check boxes. Edits go to the
// EventProps_Set functions, and the stored values are then written back to the controls. Update
// words reach EpRefresh, which syncs the values or rebuilds the rows for a new event. The shared
// state is the tKVEVENTPROPS record, reached from the dock or through the frame's eventProps
// pointer.
constexpr LPCWSTR kEpTitle = u"Event Properties";
constexpr UINT kEpUiFont = 100;
constexpr DWORD kEpCreateFlags = 66305;
constexpr WORD kEpScrollEnd = SB_ENDSCROLL;
constexpr WORD kEpScrollBegin = KVSB_BEGIN;
// Update bits the window follows, and those that re-initialise its rows.
constexpr DWORD kEpAppBits = 0x20 | 0x100;
constexpr DWORD kEpProjectBits = 0x4A00000 | 0xE;
constexpr DWORD kEpAppReinit = 0x100;
constexpr DWORD kEpProjectReinit = 8 | 0x4000000;
// The view raises the toolbar bit whenever its event selection changes.
constexpr DWORD kEpAppSelection = 0x4;

struct tKVEVENTPROPS {
  // Set by EpOnCreate and nulled by EpOnDestroy; EpSelf treats a record without it as closed.
  tKVDOCKWND* dock;
  tKVTRACK* track;
  // The event the rows were last built for, not owned here. Edits go through EpCurrent, which
  // compares it with the selection first.
  tKVEVENT* event;
  // Matters while event is null: it decides which of the two messages EpPaint draws.
  BOOL several;
  HWND dialog;
  // The dialog's client rectangle as measured right after creation. EpLayout and EpFit take its
  // natural size from here.
  RECT dialogRect;
  HWND focusBefore;
  // TRUE while EpReinit writes the controls, so that notifications caused by those writes are not
  // taken for the user's edits.
  BOOL initialising;
};

// One spinner row: its edit, spinner, steps and how its value is written.
struct EpRow {
  int edit, spin;
  // The small and the large step, in the same integer units as the row's value.
  int line, page;
  // When set, the integer counts thousandths of what the edit shows, so a typed 1.5 is held as
  // 1500.
  bool thousandths;
};

tKVDOCKWND* EpDock() {
  tKVFRAME* frame = Frame_Context();
  return frame ? frame->eventProps : nullptr;
}

tKVEVENTPROPS* EpOf(tKVDOCKWND* dock) { return dock ? static_cast<tKVEVENTPROPS*>(Dock_Private(dock)) : nullptr; }

tKVEVENTPROPS* EpSelf() {
  tKVEVENTPROPS* self = EpOf(EpDock());
  return self && self->dock ? self : nullptr;
}

// The main view's single selected event; `several` when more are selected.
tKVEVENT* EpSelected(BOOL* several) {
  tKVTRACKVIEW* view = TrackView_Main();
  *several = FALSE;
  if (!view) return nullptr;
  size_t count = 0;
  tKVEVENT* only = nullptr;
  for (tKVEVENT* e : view->selectedEvents)
    if (e) {
      ++count;
      only = e;
    }
  *several = count > 1;
  // The loop leaves the last event it saw in `only`, so the pointer means something just for a
  // count of 1. Null entries were not counted.
  return count == 1 ? only : nullptr;
}

// Pitch steps depend on the kind of event: a line is one semitone and a page four, which is 1 and
// 4 for MIDI but 1000 and 4000 for audio. An id that is not one of the three spinners returns
// false and leaves the row untouched.
bool EpRowOf(const tKVEVENTPROPSVALUES& v, int spin, EpRow* row) {
  switch (spin) {
    case KVEVENTPROPS_OFFSETSPIN: *row = EpRow{KVEVENTPROPS_OFFSET, spin, 1, 10000, false}; return true;
    case KVEVENTPROPS_PITCHSPIN:
      *row = v.midi ? EpRow{KVEVENTPROPS_PITCH, spin, 1, 4, false} : EpRow{KVEVENTPROPS_PITCH, spin, 1000, 4000, true};
      return true;
    // A line step is 0.001 percent and a page step 1 percent.
    case KVEVENTPROPS_SPEEDSPIN: *row = EpRow{KVEVENTPROPS_SPEED, spin, 1, 1000, true}; return true;
    default: return false;
  }
}

// An unknown id would fall through to speed, so callers test the id with EpRowOf first or pass one
// of the three known spinners.
LONG EpRowValue(const tKVEVENTPROPSVALUES& v, int spin) {
  return spin == KVEVENTPROPS_OFFSETSPIN ? v.offset : spin == KVEVENTPROPS_PITCHSPIN ? v.pitch : v.speed;
}

void EpRowRange(const tKVEVENTPROPSVALUES& v, int spin, LONG* low, LONG* high) {
  if (spin == KVEVENTPROPS_OFFSETSPIN) *low = 0, *high = v.offsetMax;
  else if (spin == KVEVENTPROPS_PITCHSPIN) *low = v.pitchMin, *high = v.pitchMax;
  else *low = KVEVENTPROPS_SPEED_MIN, *high = KVEVENTPROPS_SPEED_MAX;
}

void EpShowValue(HWND dialog, const EpRow& row, LONG value) {
  WCHAR text[32];
  KvPrintF(text, static_cast<int>(std::size(text)), row.thousandths ? u"%.3z" : u"%d", value);
  SetDlgItemTextW(dialog, row.edit, text);
}

// The typed text of a row in its units; `fallback` when it holds no number.
LONG EpTypedValue(HWND dialog, const EpRow& row, LONG fallback) {
  WCHAR text[64] = {};
  GetDlgItemTextW(dialog, row.edit, text, static_cast<int>(std::size(text)));
  LPCWSTR end = text;
  const double typed = KvTextToDoubleToken(text, &end, FALSE);
  // An end pointer still at the start means no number was read, and typed == typed rejects NaN.
  if (end == text || !(typed == typed)) return fallback;
  // A typed 2.5 becomes 2500 in a thousandths row; in a plain row 12.6 becomes 13.
  const double v = std::round(row.thousandths ? typed * 1000.0 : typed);
  // This clamp only keeps the cast to LONG defined. The row's own range is applied by EpOnSpinner.
  return static_cast<LONG>(std::clamp(v, -2147483647.0, 2147483647.0));
}

// Writes a row whose spinner or text differs from the event.
bool EpSyncRow(HWND dialog, const tKVEVENTPROPSVALUES& v, int spin, bool force) {
  EpRow row{};
  if (!EpRowOf(v, spin, &row)) return false;
  HWND spinner = GetDlgItem(dialog, spin);
  const LONG value = EpRowValue(v, spin);
  WCHAR shown[32] = {}, wanted[32] = {};
  GetDlgItemTextW(dialog, row.edit, shown, static_cast<int>(std::size(shown)));
  KvPrintF(wanted, static_cast<int>(std::size(wanted)), row.thousandths ? u"%.3z" : u"%d", value);
  // The position alone is not enough: the edit may hold "1.5" where "1.500" is wanted. Matching
  // rows are left alone, because setting an edit's text also resets its caret.
  const bool differs = SendMessageW(spinner, KVVM_GETPOS, 0, 0) != value || lstrcmpW(shown, wanted) != 0;
  if (!differs && !force) return false;
  SendMessageW(spinner, KVVM_SETPOS, FALSE, value);
  SetDlgItemTextW(dialog, row.edit, wanted);
  return true;
}

bool EpSyncValues(tKVEVENTPROPS* self, bool force) {
  if (!self->dialog || !self->event) return false;
  tKVEVENTPROPSVALUES v;
  EventProps_ReadValues(self->event, &v);
  bool changed = false;
  // EpSyncRow stands to the left of the || so that it runs for each row; the other way round, the
  // first changed row would keep the later ones from being written.
  for (int spin : {KVEVENTPROPS_OFFSETSPIN, KVEVENTPROPS_PITCHSPIN, KVEVENTPROPS_SPEEDSPIN})
    changed = EpSyncRow(self->dialog, v, spin, force) || changed;
  const UINT fade = v.quickFade ? BST_CHECKED : BST_UNCHECKED, reverse = v.reverse ? BST_CHECKED : BST_UNCHECKED;
  if (IsDlgButtonChecked(self->dialog, KVEVENTPROPS_QUICKFADE) != fade) {
    CheckDlgButton(self->dialog, KVEVENTPROPS_QUICKFADE, fade);
    changed = true;
  }
  if (IsDlgButtonChecked(self->dialog, KVEVENTPROPS_REVERSE) != reverse) {
    CheckDlgButton(self->dialog, KVEVENTPROPS_REVERSE, reverse);
    changed = true;
  }
  return changed;
}

// SW_SHOWNA shows the control without activating it, so the focus stays where the user has it.
void EpShow(HWND dialog, int id, bool shown) { ShowWindow(GetDlgItem(dialog, id), shown ? SW_SHOWNA : SW_HIDE); }

// Rebuilds the rows in layers: all rows on or off together, then single rows disabled for this
// event, then ranges and values. Without an event EventProps_ReadValues yields zeros, the speed
// row is hidden and the edits are emptied.
void EpReinit(tKVEVENTPROPS* self) {
  HWND dialog = self->dialog;
  if (!dialog) return;
  self->initialising = TRUE;
  tKVEVENTPROPSVALUES v;
  EventProps_ReadValues(self->event, &v);
  const bool on = self->event != nullptr;
  static const int kAll[] = {KVEVENTPROPS_OFFSETLABEL, KVEVENTPROPS_OFFSET,    KVEVENTPROPS_OFFSETSPIN,
                             KVEVENTPROPS_PITCHLABEL,  KVEVENTPROPS_PITCH,     KVEVENTPROPS_PITCHSPIN,
                             KVEVENTPROPS_SPEEDLABEL,  KVEVENTPROPS_SPEED,     KVEVENTPROPS_SPEEDSPIN,
                             KVEVENTPROPS_QUICKFADE};
  KvDlgEnableControls(dialog, kAll, static_cast<int>(std::size(kAll)), on);
  // Kept out of kAll because an event alone is not enough: the preference must allow reversal and
  // the event must not be MIDI.
  EnableWindow(GetDlgItem(dialog, KVEVENTPROPS_REVERSE), on && v.reverseAllowed);
  for (int id : {KVEVENTPROPS_SPEEDLABEL, KVEVENTPROPS_SPEED, KVEVENTPROPS_SPEEDSPIN}) EpShow(dialog, id, v.speedShown);
  if (on && !v.pitchEnabled)
    for (int id : {KVEVENTPROPS_PITCHLABEL, KVEVENTPROPS_PITCH, KVEVENTPROPS_PITCHSPIN})
      EnableWindow(GetDlgItem(dialog, id), FALSE);
  if (on && !v.offsetEnabled)
    for (int id : {KVEVENTPROPS_OFFSETLABEL, KVEVENTPROPS_OFFSET, KVEVENTPROPS_OFFSETSPIN})
      EnableWindow(GetDlgItem(dialog, id), FALSE);
  SetDlgItemTextW(dialog, KVEVENTPROPS_OFFSETLABEL,
                  on && v.midi ? u"&Start offset (ticks):" : u"&Start offset (samples):");
  for (int spin : {KVEVENTPROPS_OFFSETSPIN, KVEVENTPROPS_PITCHSPIN, KVEVENTPROPS_SPEEDSPIN}) {
    EpRow row{};
    EpRowOf(v, spin, &row);
    HWND spinner = GetDlgItem(dialog, spin);
    SendMessageW(spinner, KVSPM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(dialog, row.edit)), 0);
    LONG low = 0, high = 0;
    EpRowRange(v, spin, &low, &high);
    // The range goes in before the position. After an event with a maximum offset of 1,000, a new
    // offset of 5,000 could otherwise be held to the old limit.
    SendMessageW(spinner, KVVM_SETMIN, FALSE, low);
    SendMessageW(spinner, KVVM_SETMAX, FALSE, high);
    // Forced, so the row is written even when the new event happens to have the same value as the
    // last.
    if (on) EpSyncRow(dialog, v, spin, true);
    else SetDlgItemTextW(dialog, row.edit, u"");
  }
  EpShow(dialog, KVEVENTPROPS_QUICKFADE, on && !v.midi);
  EpShow(dialog, KVEVENTPROPS_REVERSE, on && v.reverseAllowed);
  CheckDlgButton(dialog, KVEVENTPROPS_QUICKFADE, on && v.quickFade ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, KVEVENTPROPS_REVERSE, on && v.reverse ? BST_CHECKED : BST_UNCHECKED);
  self->initialising = FALSE;
}

LPCWSTR EpTrackName(const tKVEVENTPROPS* self) { return self->track ? Track_GetName(self->track) : nullptr; }

void EpLayout(tKVEVENTPROPS* self) {
  HWND window = self->dock->container;
  if (!window || !self->dialog) return;
  RECT client{};
  GetClientRect(window, &client);
  // The header is laid out for the current width first, because the dialog starts at its bottom
  // edge.
  const tKVDOCKHEADER header = Dock_HeaderLayout(self->dock, 0, client.right, nullptr);
  const int w = self->dialogRect.right - self->dialogRect.left, h = self->dialogRect.bottom - self->dialogRect.top;
  // The dialog keeps its natural size whatever the window's size. Without an event it is hidden,
  // which uncovers the message EpPaint draws.
  SetWindowPos(self->dialog, nullptr, 0, header.bar.bottom, w, h,
               SWP_NOZORDER | SWP_NOACTIVATE | (self->event ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
  InvalidateRect(window, nullptr, FALSE);
}

void EpSavePlacement(tKVDOCKWND* dock) {
  if (!dock || !Host_Root()) return;
  tKVDOCKSLOTPLACEMENT saved{};
  // Saves only the state bits that EventProps_OnCreateRecord considers when it restores them.
  saved.state = dock->state & (KVDOCK_STATE_MASK | KVDOCK_TOOLBAR);
  saved.dockPosition = dock->dockPosition;
  saved.groupSlot = dock->groupSlot;
  // GetWindowPlacement requires the length to be set beforehand.
  saved.placement.length = sizeof(WINDOWPLACEMENT);
  if (dock->container) GetWindowPlacement(dock->container, &saved.placement);
  Dock_SavePlacement(Host_Root(), KVEVENTPROPS_PLACEMENT_METRIC, saved);
}

// The rows follow the selection. Closing (auto-hide with no single event)
// happens here only when asked from outside the window's own messages.
void EpRefresh(tKVEVENTPROPS* self, bool force, bool reinit) {
  BOOL several = FALSE;
  tKVEVENT* event = EpSelected(&several);
  tKVTRACK* track = event ? event->track : nullptr;
  self->several = several;
  HWND window = self->dock->container;
  // For the same event the rows are only synced or re-initialised, and a repaint follows only when
  // asked for or when a control really differed, so frequent updates stay cheap.
  if (track == self->track && event == self->event && !force) {
    bool changed = reinit;
    if (reinit) EpReinit(self);
    else changed = EpSyncValues(self, false);
    if (changed && window) {
      InvalidateRect(window, nullptr, FALSE);
      if (self->dialog) InvalidateRect(self->dialog, nullptr, FALSE);
    }
    return;
  }
  self->track = track;
  self->event = event;
  // A hold belongs to the event shown before; ending it makes the next edit begin its own undo
  // step.
  EventProps_EndHold();
  EpReinit(self);
  // The event is null both for no selection and for several, so with auto-hide on either one
  // closes the window unless the refresh is forced.
  if (event || force || !g_kvPrefs.autoHideEventProperties) {
    EpLayout(self);
  } else {
    EpSavePlacement(self->dock);
    Dock_DestroyWindow(self->dock);
    // Nothing may touch the record after Dock_DestroyWindow, since the dock frees it during the
    // close. Callers likewise make EpRefresh their last use of it.
    return;
  }
  if (window) InvalidateRect(window, nullptr, FALSE);
}

// The shown event, when it is still the selected one.
tKVEVENT* EpCurrent(tKVEVENTPROPS* self) {
  BOOL several = FALSE;
  tKVEVENT* event = EpSelected(&several);
  // The selection can change before the update that tells this window about it. An edit arriving
  // in between is dropped, not applied to an event the user no longer has selected.
  if (!event || event != self->event) return nullptr;
  return event;
}

HRESULT EpApply(tKVEVENT* event, int spin, LONG value) {
  switch (spin) {
    case KVEVENTPROPS_OFFSETSPIN: return EventProps_SetStartOffset(event, value);
    case KVEVENTPROPS_PITCHSPIN: return EventProps_SetPitch(event, value);
    case KVEVENTPROPS_SPEEDSPIN: return EventProps_SetSpeed(event, value);
    default: return S_FALSE;
  }
}

// Values are read back from the event because a setter may have limited or rounded the request.
// The main view and the window around the dialog are then repainted.
void EpAfterEdit(tKVEVENTPROPS* self) {
  EpSyncValues(self, false);
  if (tKVTRACKVIEW* main = TrackView_Main()) TrackView_Invalidate(main, 0);
  if (self->dock->container) InvalidateRect(self->dock->container, nullptr, FALSE);
}

void EpOnSpinner(tKVEVENTPROPS* self, UINT msg, WPARAM wParam, HWND spinner) {
  const WORD code = LOWORD(wParam);
  // The press and the buddy's focus come and go around a hold with codes 9
  // and 8 of their own: only the steps made while the arrow holds the mouse
  // belong to one hold.
  if (code == kEpScrollBegin || code == kEpScrollEnd || GetCapture() != spinner) EventProps_EndHold();
  else EventProps_BeginHold();
  // The hold was updated before this test, so a release ends it even when there is no event to
  // edit.
  tKVEVENT* event = self->initialising ? nullptr : EpCurrent(self);
  if (event) {
    tKVEVENTPROPSVALUES v;
    EventProps_ReadValues(event, &v);
    const int spin = GetDlgCtrlID(spinner);
    EpRow row{};
    if (EpRowOf(v, spin, &row)) {
      LONG value = EpRowValue(v, spin);
      // At a begin or end code the typed text becomes the starting value, so a number typed into
      // the edit is taken up. In an audio pitch row 1.25 gives 1250; text without a number leaves
      // the event's own value.
      if (code == kEpScrollEnd || code == kEpScrollBegin) {
        LONG low = 0, high = 0;
        EpRowRange(v, spin, &low, &high);
        // Typing 30 for an audio pitch gives 30,000, which is cut to 24,000. std::max keeps the
        // upper bound from falling below the lower one, which std::clamp does not allow.
        value = std::clamp(EpTypedValue(self->dialog, row, value), low, std::max(low, high));
        // Writes the number back in the row's own format, so the edit shows the limited value.
        EpShowValue(self->dialog, row, value);
      }
      value = Spinner_DefScrollProc(msg, wParam, spinner, row.line, row.page, value);
      // Only S_OK means the event changed. On S_FALSE or a failure the values in v still hold, and
      // the row is put back to them where it differs.
      if (EpApply(event, spin, value) == S_OK) EpAfterEdit(self);
      else EpSyncRow(self->dialog, v, spin, false);
    }
  }
}

void EpOnCheck(tKVEVENTPROPS* self, int id) {
  tKVEVENT* event = self->initialising ? nullptr : EpCurrent(self);
  if (!event) return;
  const BOOL checked = IsDlgButtonChecked(self->dialog, id) == BST_CHECKED;
  const HRESULT hr =
      id == KVEVENTPROPS_QUICKFADE ? EventProps_SetQuickFade(event, checked) : EventProps_SetReverse(event, checked);
  // If the edit was refused or changed nothing, the box may show a state the event does not have,
  // so the controls are synced to the event again.
  if (hr == S_OK) EpAfterEdit(self);
  else EpSyncValues(self, true);
}

INT_PTR CALLBACK EpDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  // While the dialog is being created the record's dialog handle is still null, so notifications
  // sent that early fail the comparisons below and cause no edit.
  tKVEVENTPROPS* self = EpSelf();
  switch (msg) {
    // FALSE keeps the dialog manager from moving the focus to the first control.
    case WM_INITDIALOG: return FALSE;
    case WM_VSCROLL:
    case WM_HSCROLL:
      if (self && self->dialog == dialog) EpOnSpinner(self, msg, wParam, reinterpret_cast<HWND>(lParam));
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (!self || self->dialog != dialog) return FALSE;
      if ((id == KVEVENTPROPS_QUICKFADE || id == KVEVENTPROPS_REVERSE) && HIWORD(wParam) == BN_CLICKED) {
        EpOnCheck(self, id);
        return TRUE;
      }
      if (id == IDCANCEL) {
        // Esc closes the window once this message is done with it.
        PostMessageW(self->dock->container, WM_CLOSE, 0, 0);
        return TRUE;
      }
      return FALSE;
    }
    default: return FALSE;
  }
}

void EpCreateDialog(tKVEVENTPROPS* self, HWND parent) {
  self->dialog = KvCreateDialogParam(Host_Language(), MAKEINTRESOURCEW(KVEVENTPROPS_DLG), parent, EpDialogProc, 0);
  if (!self->dialog) return;
  // Measured once, before any layout. The dialog then stays hidden until EpLayout decides whether
  // there is an event to show.
  GetClientRect(self->dialog, &self->dialogRect);
  ShowWindow(self->dialog, SW_HIDE);
}

LRESULT EpOnCreate(tKVDOCKWND* dock, HWND window) {
  tKVEVENTPROPS* self = EpOf(dock);
  *self = tKVEVENTPROPS{};
  self->dock = dock;
  // Must come before the dialog is made: EpDialogProc finds the record through this pointer.
  if (tKVFRAME* frame = Frame_Context()) frame->eventProps = dock;
  RECT client{};
  GetClientRect(window, &client);
  // A client area under 20 pixels either way counts as not yet sized, which is what the empty
  // rectangle from EventProps_OnCreateRecord leads to. The message is posted, not sent, so that
  // EpFit runs once the dialog exists and its size is known. Grouped windows are left out.
  if ((dock->state & KVDOCK_STATE_MASK) != KVDOCK_STATE_GROUP && (client.right < 20 || client.bottom < 20))
    PostMessageW(window, KVEVENTPROPS_MSG_FIT, 0, 0);
  BOOL several = FALSE;
  self->event = EpSelected(&several);
  self->track = self->event ? self->event->track : nullptr;
  self->several = several;
  // The dialog is made whatever is selected: an event selected later
  // needs its rows.
  EpCreateDialog(self, window);
  // The rows are filled while the dialog is still hidden; EpLayout then shows it.
  EpReinit(self);
  EpLayout(self);
  return 0;
}

void EpOnDestroy(tKVDOCKWND* dock) {
  tKVEVENTPROPS* self = EpOf(dock);
  // Teardown can be reached from EventProps_OnClosing and from WM_DESTROY; a null dock marks a
  // record that has already been through it.
  if (!self->dock) return;
  const HWND hook = App_ModalHookWindow();
  // The hook is cleared only if it is this dialog, so one set by another window survives.
  if (hook && self->dialog && hook == self->dialog) App_SetModalHookWindow(nullptr);
  // Done while the container still exists, because its placement is read from the window itself.
  EpSavePlacement(dock);
  if (self->dialog) DestroyWindow(self->dialog);
  self->dialog = nullptr;
  // The hold lives outside this record and would otherwise outlast the window.
  EventProps_EndHold();
  if (tKVFRAME* frame = Frame_Context())
    if (frame->eventProps == dock) frame->eventProps = nullptr;
  self->dock = nullptr;
}

void EpPaint(tKVDOCKWND* dock, tKVEVENTPROPS* self) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(dock->container, &ps);
  RECT client{};
  GetClientRect(dock->container, &client);
  HGDIOBJ old = SelectObject(dc, KvGetUIFont(kEpUiFont));
  const tKVDOCKHEADER header = Dock_HeaderLayout(dock, 0, client.right, nullptr);
  // Only the area below the header is filled here, and Dock_PaintHeader draws the rest. The dialog
  // covers part of this area when an event is shown.
  RECT below{client.left, header.bar.bottom, client.right, client.bottom};
  FillRect(dc, &below, GetSysColorBrush(COLOR_BTNFACE));
  if (!self->event)
    Dock_PaintCenteredMessage(dc, &below, self->several ? u"Multiple Events Selected" : u"No Event Selected");
  Dock_PaintHeader(dock, dc, 0, client.right, nullptr, nullptr, kEpTitle, EpTrackName(self));
  // The previous font goes back into the device context before EndPaint releases it.
  SelectObject(dc, old);
  EndPaint(dock->container, &ps);
}

void EpFit(tKVDOCKWND* dock, tKVEVENTPROPS* self) {
  RECT client{};
  GetClientRect(dock->container, &client);
  const tKVDOCKHEADER header = Dock_HeaderLayout(dock, 0, client.right, nullptr);
  // A 260 by 130 dialog under an 18 pixel header asks for a client area of 260 by 148. The
  // minimums of 120 and 40 also give a usable size when the dialog could not be made and its
  // rectangle is empty.
  const int w = std::max<int>(self->dialogRect.right - self->dialogRect.left, 120);
  const int h = static_cast<int>(header.bar.bottom - header.bar.top) +
                std::max<int>(self->dialogRect.bottom - self->dialogRect.top, 40);
  Dock_SetClientSize(dock, w, h);
}

LRESULT EventProps_WndProc(tKVDOCKWND* dock, UINT msg, WPARAM w, LPARAM l) {
  HWND window = dock->container;
  tKVEVENTPROPS* self = EpOf(dock);
  switch (msg) {
    case WM_CREATE: return EpOnCreate(dock, window);
    case WM_DESTROY: EpOnDestroy(dock); return 0;
    case WM_SIZE: EpLayout(self); return 0;
    case WM_PAINT: EpPaint(dock, self); return 0;
    // Claims the background as erased, because EpPaint fills it itself and a separate erase would
    // flicker.
    case WM_ERASEBKGND: return 1;
    case WM_SETFOCUS:
      // Passes the focus on to the first edit; without an event the dialog is hidden and cannot
      // use it.
      if (self->dialog && self->event) SetFocus(GetDlgItem(self->dialog, KVEVENTPROPS_OFFSET));
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(w) != WA_INACTIVE) {
        // The hook gives the dialog its keyboard navigation while the window is active;
        // deactivation removes it again.
        if (self->dialog) App_SetModalHookWindow(self->dialog);
      } else {
        self->focusBefore = GetFocus();
        App_SetModalHookWindow(nullptr);
      }
      return 0;
    case WM_MOUSEACTIVATE:
      // Docked windows get no activation: a click hooks the dialog's
      // keyboard navigation instead.
      if (self->dialog) App_SetModalHookWindow(self->dialog);
      break;
    case WM_GETDLGCODE: {
      const MSG* m = reinterpret_cast<const MSG*>(l);
      // Asks for Escape to be delivered here instead of being used up by dialog navigation.
      if (m && m->message == WM_KEYDOWN && m->wParam == VK_ESCAPE) return DLGC_WANTALLKEYS;
      break;
    }
    case WM_COMMAND:
      if (LOWORD(w) == IDCANCEL) {
        PostMessageW(window, WM_CLOSE, 0, 0);
        return 0;
      }
      return 0;
    case WM_MENUSELECT: return SendMessageW(Host_FrameWindow(), msg, w, l);
    case WM_HELP: {
      auto* info = reinterpret_cast<HELPINFO*>(l);
      if (info) KvHelp_ContextPopupHelp(0, window, 0, info->iCtrlId, nullptr, nullptr);
      return 1;
    }
    case KVEVENTPROPS_MSG_FIT: EpFit(dock, self); return 0;
    default: break;
  }
  return DefWindowProcW(window, msg, w, l);
}

// A new container (float, dock) takes the dialog along.
void EventProps_OnReparent(tKVDOCKWND* dock, HWND container) {
  tKVEVENTPROPS* self = EpOf(dock);
  if (!container || !self->dock) return;
  // The dialog is a child of the old container and has to be moved before EpLayout positions it in
  // the new one's coordinates.
  if (self->dialog) SetParent(self->dialog, container);
  EpLayout(self);
}

HRESULT EventProps_OnCreateRecord(void*, tKVDOCKWND* dock, WINDOWPLACEMENT* placement, LPARAM) {
  tKVDOCKSLOTPLACEMENT saved{};
  // Only S_OK counts as a saved placement; any other result takes the branch that starts from an
  // empty rectangle.
  if (placement && Host_Root() &&
      Dock_LoadPlacement(Host_Root(), KVEVENTPROPS_PLACEMENT_METRIC, &saved) == S_OK) {
    *placement = saved.placement;
    const DWORD keep = KVDOCK_STATE_MASK | KVDOCK_TOOLBAR;
    // Bits outside `keep` stay as the dock set them, and those inside come from the saved state,
    // except that KVDOCK_STATE_TORN is dropped.
    dock->state = (dock->state & ~keep) | (saved.state & keep & ~static_cast<DWORD>(KVDOCK_STATE_TORN));
    dock->dockPosition = saved.dockPosition;
    dock->groupSlot = saved.groupSlot;
  } else if (placement) {
    // An empty rectangle: the window sizes itself to its dialog (1565).
    placement->rcNormalPosition = RECT{50, 50, 50, 50};
  }
  return S_OK;
}

// The dock frees its record as the close begins: what closing undoes is
// done then.
void EventProps_OnClosing(tKVDOCKWND* dock, int tearOff, int phase) {
  // A tear-off keeps the window alive, so only a real close tears the record down, and only in
  // phase 1.
  if (dock && !tearOff && phase == 1) EpOnDestroy(dock);
}

// The destroy entry is null because the cleanup hangs on the closing callback instead.
const tKVDOCKOPS kEpOps = {EventProps_WndProc, EventProps_OnReparent, EventProps_OnCreateRecord, nullptr, nullptr,
                           nullptr,            EventProps_OnClosing,  nullptr,                   nullptr};

}  // namespace

BOOL EventProps_ShowOrToggle(BOOL close) {
  tKVFRAME* frame = Frame_Context();
  if (!frame) return FALSE;
  if (tKVDOCKWND* dock = EpDock()) {
    if (close) {
      Dock_DestroyWindow(dock);
      return FALSE;
    }
    Dock_Activate(dock);
    return TRUE;
  }
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  placement.showCmd = SW_SHOWNORMAL;
  // EventProps_OnCreateRecord replaces this rectangle in the placement it is given, either with
  // the saved one or with an empty one.
  placement.rcNormalPosition = RECT{140, 120, 440, 300};
  tKVDOCKWND* dock = Dock_CreateWindow(kEpCreateFlags, nullptr, &kEpOps, kEpTitle, &placement, KVEVENTPROPS_DOCKID,
                                       0, sizeof(tKVEVENTPROPS), 0);
  if (!dock) return FALSE;
  Dock_Activate(dock);
  // Answers from the frame pointer that EpOnCreate sets, so a window that closed again during
  // activation counts as absent.
  return EpDock() != nullptr;
}

void EventProps_OnSelectionChanged(BOOL reinit) {
  // Not forced, so with auto-hide on this call can close the window and free the record.
  if (tKVEVENTPROPS* self = EpSelf()) EpRefresh(self, false, reinit != FALSE);
}

void EventProps_OnUpdate(DWORD appWord, DWORD projectWord) {
  tKVEVENTPROPS* self = EpSelf();
  if (!self) return;
  // Updates with none of the followed bits are dropped before the selection is looked at.
  if (!(appWord & (kEpAppBits | kEpAppSelection)) && !(projectWord & kEpProjectBits)) return;
  // An application word of 0x4 or a project word of 0x2 only refreshes the values, while 0x100 or
  // 8 also sets up the rows again, even for the same event.
  const bool reinit = (appWord & kEpAppReinit) || (projectWord & kEpProjectReinit);
  EpRefresh(self, false, reinit);
}

void EventPropsWnd_OnFrameUpdate(DWORD appWord, DWORD projectWord) { EventProps_OnUpdate(appWord, projectWord); }

HWND EventProps_Window() {
  tKVEVENTPROPS* self = EpSelf();
  return self ? self->dock->container : nullptr;
}

HWND EventProps_Dialog() {
  tKVEVENTPROPS* self = EpSelf();
  return self ? self->dialog : nullptr;
}

tKVEVENT* EventProps_Event() {
  tKVEVENTPROPS* self = EpSelf();
  return self ? self->event : nullptr;
}

// Also FALSE when the window is closed, whatever is selected in the view.
BOOL EventProps_SeveralSelected() {
  tKVEVENTPROPS* self = EpSelf();
  return self ? self->several : FALSE;
}
