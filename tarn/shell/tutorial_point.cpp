// The tutorial's step handlers: whether a step's condition holds (check)
// and where it points (locate). A target the program cannot show answers
// with a pointer message that tells the user what to do first.

#include "platform/window/metrics.h"
#include "res/commandids.h"
#include "shell/appstate.h"
#include "shell/commands.h"
#include "shell/dock/dock.h"
#include "shell/frame.h"
#include "shell/standins/neighbours.h"
#include "shell/toolbar.h"
#include "shell/tutorial_internal.h"
#include "tarnk/core/startup/monitor.h"
#include "tracks/event.h"
#include "tracks/track.h"
#include "trackview/trackview.h"
#include "trackview/tutorialrects.h"

namespace {

// Answers two questions for a tutorial step: whether its condition holds and where on the screen
// it points. A handler object holds a number from 1 to 33, which picks a table row with a
// condition and a target; the step's argument gives the details, read as a number, a bit set or a
// descriptor address according to the handler. Check stores the condition as a flag, while Locate
// works it out again and hands the target to a function for that sort of place. Those functions
// end in one that tests visibility and shows either the rectangle or a message.
enum TutorTarget {
  kTutorTargetNothing,
  kTutorTargetArea,
  kTutorTargetDocked,
  kTutorTargetMenu,
  kTutorTargetToolbar,
  kTutorTargetTrackView,
  kTutorTargetRows,       // the track view area, or the envelope menu for part 2
  kTutorTargetTrackPart,  // a part of the first track of a kind
  kTutorTargetEvent,      // an event of the first track of a kind
};

// Each handler: what makes its check true, and what it points at.
enum TutorCondition {
  kTutorNever,
  kTutorToolInSet,
  kTutorDockedShown,
  kTutorRecordOpen,
  kTutorBusTracksShown,
  kTutorMoreItems,      // more tracks of the kind (part 2: envelopes) than the index
  kTutorEventSelected,  // the described event is selected
};

struct TutorHandlerKind {
  TutorCondition condition;
  TutorTarget target;
  UINT command;  // the menu command pointed at, when fixed
};

// Handlers 1-33 in order.
constexpr TutorHandlerKind kTutorHandlerKinds[KVTUTOR_HANDLER_COUNT] = {
    {kTutorNever, kTutorTargetNothing, 0},        {kTutorNever, kTutorTargetArea, 0},
    {kTutorNever, kTutorTargetToolbar, 0},        {kTutorMoreItems, kTutorTargetRows, KVCMD_INSERT_ENVELOPE_TRACK_VOLUME},
    {kTutorNever, kTutorTargetTrackPart, 0},      {kTutorNever, kTutorTargetEvent, 0},
    {kTutorEventSelected, kTutorTargetEvent, 0},  {kTutorNever, kTutorTargetMenu, 0},
    {kTutorNever, kTutorTargetTrackView, 0},      {kTutorNever, kTutorTargetTrackView, 0},
    {kTutorNever, kTutorTargetDocked, 0},         {kTutorToolInSet, kTutorTargetToolbar, 0},
    {kTutorNever, kTutorTargetTrackView, 0},      {kTutorNever, kTutorTargetTrackView, 0},
    {kTutorDockedShown, kTutorTargetDocked, 0},   {kTutorRecordOpen, kTutorTargetTrackView, 0},
    {kTutorRecordOpen, kTutorTargetTrackView, 0}, {kTutorRecordOpen, kTutorTargetTrackView, 0},
    {kTutorNever, kTutorTargetTrackView, 0},      {kTutorNever, kTutorTargetTrackView, 0},
    {kTutorNever, kTutorTargetTrackView, 0},      {kTutorNever, kTutorTargetTrackView, 0},
    {kTutorNever, kTutorTargetTrackView, 0},      {kTutorNever, kTutorTargetTrackView, 0},
    {kTutorNever, kTutorTargetTrackView, 0},      {kTutorNever, kTutorTargetTrackView, 0},
    {kTutorNever, kTutorTargetTrackView, 0},      {kTutorNever, kTutorTargetTrackView, 0},
    {kTutorNever, kTutorTargetTrackView, 0},      {kTutorBusTracksShown, kTutorTargetMenu, KVCMD_VIEW_BUS_TRACKS},
    {kTutorNever, kTutorTargetMenu, 0},           {kTutorNever, kTutorTargetTrackView, 0},
    {kTutorNever, kTutorTargetTrackView, 0},
};

constexpr int kTutorHandlerToolbar = 12;
// A docked window under 250 by 150 pixels does not count as shown for the check, though it can
// still be pointed at.
constexpr int kTutorMinDockWidth = 250;
constexpr int kTutorMinDockHeight = 150;
constexpr int kTutorMinTrackViewHeight = 50;
constexpr int kTutorDialogOption = 8;
constexpr int kTutorExplorerSlot = 1;

// The edit tools a flag set names, in bit order.
constexpr UINT kTutorToolCommands[] = {KVCMD_EDIT_TOOL_DRAW,      KVCMD_EDIT_TOOL_PAINT,          KVCMD_EDIT_TOOL_ERASE,
                                       KVCMD_EDIT_TOOL_ENVELOPE,  KVCMD_EDIT_TOOL_SELECTION,      KVCMD_EDIT_TOOL_TIME_SELECTION,
                                       KVCMD_EDIT_TOOL_ZOOM};

POINT TutorCentre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

RECT TutorCaptionBand(HWND window) {
  RECT w{};
  GetWindowRect(window, &w);
  return RECT{w.left, w.top, w.right, w.top + GetSystemMetrics(SM_CYCAPTION)};
}

void TutorHidden(IKvTutorStep* step, LPCWSTR message) {
  step->SetMessageName(message);
  step->ShowBalloon(FALSE);
  step->SetPointerKind(KVTUTOR_POINTER_WINDOW_MESSAGE);
}

// flag carries the result of the condition, the same value Check stores, so pointing does not wipe
// it out.
void TutorShow(IKvTutorStep* step, const RECT& r, LPCWSTR message, int flag, int option) {
  step->SetTargetRect(&r);
  step->SetMessageName(message);
  step->SetPointerOptions(flag, option);
}

// Points at a screen rectangle of a window, or tells the user what to do
// first when the window cannot show it.
void TutorPointAt(IKvTutorStep* step, HWND target, const RECT& r, LPCWSTR message, int flag, int option) {
  HWND frame = App_State().frameWindow;
  // Takes the frame and the windows inside it together. With a null frame, or a window outside it,
  // the popup branch below applies; a null target skips both and is shown without an on-screen
  // test.
  if (frame && target && (target == frame || IsChild(frame, target))) {
    // Tested before the position, since a minimised frame is parked off screen and would otherwise
    // get the off-screen message.
    if (IsIconic(frame)) {
      TutorHidden(step, u"SmallFrameMaximize");
      return;
    }
    // The centre alone decides: a rectangle from -100 to 300 across has its centre at 100 and is
    // still pointed at if that point is on a monitor. When it is not, the caption is shown so that
    // the user can drag the window back, and if that too is out of sight a bare message is left.
    if (!KvMonitor_IsPointOnScreen(TutorCentre(r))) {
      const RECT caption = TutorCaptionBand(frame);
      if (KvMonitor_IsPointOnScreen(TutorCentre(caption))) TutorShow(step, caption, u"MoveFrameWindow", flag, option);
      else TutorHidden(step, u"OffscreenMaximize");
      return;
    }
  } else if (target) {
    // GA_ROOTOWNER climbs through owners as well as parents, so for an owned popup it is the owner
    // at the top that goes to SetFrontWindow and whose caption is tested.
    HWND top = GetAncestor(target, GA_ROOTOWNER);
    if (!top) top = target;
    step->SetFrontWindow(top);
    if (!KvMonitor_IsPointOnScreen(TutorCentre(r))) {
      const RECT caption = TutorCaptionBand(top);
      if (KvMonitor_IsPointOnScreen(TutorCentre(caption))) TutorShow(step, caption, u"MovePopupWindow", flag, option);
      else TutorHidden(step, u"OffscreenMove");
      return;
    }
  }
  TutorShow(step, r, message, flag, option);
}

RECT TutorWindowRect(HWND window) {
  RECT r{};
  if (window) GetWindowRect(window, &r);
  return r;
}

// The frame's menu bar: where a menu command is found.
RECT TutorMenuBand(HWND frame) {
  RECT r = TutorWindowRect(frame);
  RECT client{};
  GetClientRect(frame, &client);
  POINT origin{0, 0};
  ClientToScreen(frame, &origin);
  // The menu sits just above the client area: with the client top at 60 and a menu height of 20
  // the band runs from 40 to 60, across the whole width of the frame.
  return RECT{r.left, origin.y - GetSystemMetrics(SM_CYMENU), r.right, origin.y};
}

bool TutorDockShown(int slot) {
  tKVFRAME* frame = Frame_Context();
  tKVDOCKWND* dock = frame ? Frame_FindDockedWindow(frame, slot) : nullptr;
  if (!dock || !dock->view || !IsWindowVisible(dock->view)) return false;
  RECT r = TutorWindowRect(dock->view);
  return r.right - r.left >= kTutorMinDockWidth && r.bottom - r.top >= kTutorMinDockHeight;
}

// Valid only for steps whose argument was made by KvTutorDesc, as with handlers 4 to 7. Giving
// such a handler a plain number would make it read that number as an address; zero is treated as
// no descriptor.
const tKVTUTORDESC* TutorDesc(DWORD_PTR argument) { return reinterpret_cast<const tKVTUTORDESC*>(argument); }

// The index-th event of the first track of the kind is selected.
bool TutorEventSelected(tKVTRACKVIEW* view, const tKVTUTORDESC& d) {
  for (LONG r = 0; r < TrackView_GetTrackCount(view); ++r) {
    tKVTRACK* track = TrackView_GetRowTrack(view, r);
    if (!track || (d.trackKind != 0 && track->streamKind != static_cast<DWORD>(d.trackKind))) continue;
    // The first track of the kind settles the answer: if it has no event at that index the result
    // is false, and later tracks are not tried.
    if (!track->events || d.index < 0 || d.index >= track->events->count) return false;
    const tKVEVENT* e = static_cast<tKVEVENT**>(track->events->items)[d.index];
    return (e->flags & KVEVENTF_SELECTED) != 0;
  }
  return false;
}

int TutorConditionHolds(const TutorHandlerKind& kind, DWORD_PTR argument) {
  switch (kind.condition) {
    // Tool n is bit n: an argument of 9 has bits 0 and 3, so the check holds for tools 0 and 3 and
    // fails for tool 1.
    case kTutorToolInSet: return (argument & (1u << Frame_Modes().editTool)) ? 1 : 0;
    case kTutorDockedShown: return TutorDockShown(static_cast<int>(argument)) ? 1 : 0;
    case kTutorRecordOpen: return Record_IsOpen() ? 1 : 0;
    case kTutorBusTracksShown: return Frame_Modes().showBusTracks ? 1 : 0;
    case kTutorMoreItems: {
      const tKVTUTORDESC* d = TutorDesc(argument);
      tKVTRACKVIEW* view = TrackView_Main();
      if (!d || !view) return 0;
      const tKVTUTORROW row{0, d->trackKind, d->part};
      // More than the index means the index-th item exists, counting from 0: index 0 needs one
      // row, index 2 needs three.
      return TrackView_CountRows(view, &row) > d->index ? 1 : 0;
    }
    case kTutorEventSelected: {
      const tKVTUTORDESC* d = TutorDesc(argument);
      tKVTRACKVIEW* view = TrackView_Main();
      return d && view && TutorEventSelected(view, *d) ? 1 : 0;
    }
    case kTutorNever: break;
  }
  return 0;
}

void TutorStepName(IKvTutorStep* step, WCHAR (&name)[KVTUTOR_NAME_MAX]) {
  // Emptied before the call and ended after it, so a failed or completely filled read still leaves
  // a proper string.
  name[0] = 0;
  step->GetName(name, KVTUTOR_NAME_MAX);
  name[KVTUTOR_NAME_MAX - 1] = 0;
}

void TutorLocateToolbar(IKvTutorStep* step, int handler, DWORD_PTR argument, LPCWSTR name, int flag) {
  HWND frame = App_State().frameWindow;
  UINT command = static_cast<UINT>(argument);
  if (handler == kTutorHandlerToolbar) {
    // The lowest bit in the set picks the button: 9 has bits 0 and 3 and gives the first tool, 2
    // gives the second. A set with none of the seven bits keeps the first tool.
    command = kTutorToolCommands[0];
    for (size_t bit = 0; bit < sizeof kTutorToolCommands / sizeof kTutorToolCommands[0]; ++bit)
      if (argument & (1u << bit)) {
        command = kTutorToolCommands[bit];
        break;
      }
  }
  HWND toolbar = Toolbar_MainToolbar();
  // Obstacles are tested from the outside in: hidden toolbar, missing button, button cut off. The
  // first one found gives the message, since the user has to clear it before the next one matters.
  if (!toolbar || !IsWindowVisible(toolbar)) {
    TutorPointAt(step, frame, TutorMenuBand(frame), u"Menu_ShowToolbar", flag, 0);
    return;
  }
  RECT button{};
  if (FAILED(Toolbar_GetButtonRect(toolbar, static_cast<int>(command), &button))) {
    TutorPointAt(step, frame, TutorMenuBand(frame), u"Menu_CustomizeToolbar", flag, 0);
    return;
  }
  RECT visible{};
  GetClientRect(toolbar, &visible);
  // Both rectangles are in the toolbar's client coordinates here, so the comparison must come
  // before the mapping to the screen below.
  if (button.right > visible.right || button.bottom > visible.bottom) {
    TutorPointAt(step, toolbar, TutorWindowRect(toolbar), u"MainTB_ButtonOutOfView", flag, 0);
    return;
  }
  MapWindowPoints(toolbar, nullptr, reinterpret_cast<POINT*>(&button), 2);
  TutorPointAt(step, toolbar, button, name, flag, 0);
}

void TutorLocateDocked(IKvTutorStep* step, DWORD_PTR argument, LPCWSTR name, int flag) {
  HWND frame = App_State().frameWindow;
  tKVFRAME* context = Frame_Context();
  const int slot = static_cast<int>(argument);
  tKVDOCKWND* dock = context ? Frame_FindDockedWindow(context, slot) : nullptr;
  if (!dock || !dock->view) {
    // A closed window is opened from the View menu.
    TutorPointAt(step, frame, TutorMenuBand(frame), slot == kTutorExplorerSlot ? u"Menu_ShowExplorer" : name, flag, 0);
    return;
  }
  TutorPointAt(step, dock->view, TutorWindowRect(dock->view), name, flag, 0);
}

void TutorLocateTrackView(IKvTutorStep* step, LPCWSTR name, int flag, int option) {
  HWND frame = App_State().frameWindow;
  tKVFRAME* context = Frame_Context();
  HWND view = context && context->trackViewWindow ? context->trackViewWindow : frame;
  const RECT r = TutorWindowRect(view);
  // Under 50 pixels high the track view has too little to point at, so the user is sent to the
  // splitter.
  if (view && r.bottom - r.top < kTutorMinTrackViewHeight) {
    TutorPointAt(step, view, r, u"MoveHSplitter", flag, option);
    return;
  }
  TutorPointAt(step, view, r, name, flag, option);
}

// A client rectangle of the main view on the screen; the event area
// stands in for a part the view does not have.
RECT TutorViewRect(tKVTRACKVIEW* view, RECT r) {
  if (r.right <= r.left || r.bottom <= r.top) TrackView_GetUiElementRect(view, 8, &r);
  if (view->window) MapWindowPoints(view->window, nullptr, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Points at a row or event target, or at what the user must do first.
void TutorPointAtTarget(IKvTutorStep* step, tKVTRACKVIEW* view, int code, const RECT& target, LPCWSTR name,
                        int flag, int option) {
  struct Hint {
    int code;
    int element;  // -1: the event area
    LPCWSTR message;
  };
  // A code for a target that is out of sight decides both what to point at and what to say:
  // KVTUTOR_SCROLLLEFT puts the pointer on element 0 with the scroll-left message. A new code
  // needs a row here, or it falls through to the plain track view with the step's own message.
  static constexpr Hint kHints[] = {
      {KVTUTOR_SCROLLUP, 2, u"MainTV_Event_ScrollArrowUp"},     {KVTUTOR_SCROLLDOWN, 3, u"MainTV_Event_ScrollArrowDown"},
      {KVTUTOR_SCROLLLEFT, 0, u"MainTV_Event_ScrollArrowLeft"}, {KVTUTOR_SCROLLRIGHT, 1, u"MainTV_Event_ScrollArrowRight"},
      {KVTUTOR_ZOOMOUT, 5, u"MainTV_Event_Time_ZoomOut"},       {KVTUTOR_NOROOM, 8, u"MoveHSplitter"},
      {KVTUTOR_OVERTOP, 8, u"Event_Overtop"},                   {KVTUTOR_OVERLAPLEFT, 8, u"Event_OverlapMoveLeft"},
      {KVTUTOR_OVERLAPRIGHT, 8, u"Event_OverlapMoveRight"},     {KVTUTOR_FADELEFT, 8, u"EventFade_MoveLeftFade"},
      {KVTUTOR_FADERIGHT, 8, u"EventFade_MoveRightFade"},       {KVTUTOR_TOOSMALL, 8, u"Event_TooSmall"},
  };
  if (code == KVTUTOR_SHOWN) {
    TutorPointAt(step, view->window, TutorViewRect(view, target), name, flag, option);
    return;
  }
  for (const Hint& h : kHints)
    if (h.code == code) {
      RECT r{};
      TrackView_GetUiElementRect(view, h.element, &r);
      TutorPointAt(step, view->window, TutorViewRect(view, r), h.message, flag, option);
      return;
    }
  TutorLocateTrackView(step, name, flag, option);
}

void TutorLocateTarget(IKvTutorStep* step, TutorTarget target, DWORD_PTR argument, LPCWSTR name, int flag, int option) {
  tKVTRACKVIEW* view = TrackView_Main();
  const tKVTUTORDESC* d = TutorDesc(argument);
  if (!view || !d) {
    TutorLocateTrackView(step, name, flag, option);
    return;
  }
  RECT r{};
  if (target == kTutorTargetEvent) {
    // For an event the index counts events and the row stays at the first track of the kind; for a
    // row target below, the same index counts rows.
    const tKVTUTOREVENT event{{0, d->trackKind, 0}, d->index, d->part};
    // r is passed by reference, so the function sees what the call beside it has written, whatever
    // order the arguments are evaluated in. Passed by value it could arrive still empty.
    TutorPointAtTarget(step, view, TrackView_GetEventTargetRect(view, &event, &r), r, name, flag, option);
    return;
  }
  const tKVTUTORROW row{d->index, d->trackKind, d->part};
  TutorPointAtTarget(step, view, TrackView_GetRowRect(view, &row, &r), r, name, flag, option);
}

// Holds only its number, so one object can serve many steps; what differs between steps comes in
// through the step argument.
class CKvTutorHandler final : public IKvTutorStepHandler {
 public:
  explicit CKvTutorHandler(int number) : m_number(number) {}
  void STDMETHODCALLTYPE Check(IKvTutorStep* step) override {
    if (step) step->SetPointerOptions(TutorConditionHolds(Kind(), step->GetArgument()), 0);
  }
  void STDMETHODCALLTYPE Locate(IKvTutorStep* step) override {
    if (!step) return;
    WCHAR name[KVTUTOR_NAME_MAX];
    TutorStepName(step, name);
    const DWORD_PTR argument = step->GetArgument();
    const int flag = TutorConditionHolds(Kind(), argument);
    HWND frame = App_State().frameWindow;
    switch (Kind().target) {
      case kTutorTargetNothing:
        step->SetPointerKind(KVTUTOR_POINTER_NONE);
        step->SetMessageName(name);
        return;
      case kTutorTargetToolbar: TutorLocateToolbar(step, m_number, argument, name, flag); return;
      case kTutorTargetDocked: TutorLocateDocked(step, argument, name, flag); return;
      case kTutorTargetMenu: TutorPointAt(step, frame, TutorMenuBand(frame), name, flag, 0); return;
      case kTutorTargetArea:
      case kTutorTargetTrackView:
        TutorLocateTrackView(step, name, flag, Record_IsOpen() ? kTutorDialogOption : 0);
        return;
      case kTutorTargetRows:
        // The envelopes of a track are added from the menu.
        if (const tKVTUTORDESC* d = TutorDesc(argument); d && d->part == 2) {
          TutorPointAt(step, frame, TutorMenuBand(frame), name, flag, 0);
          return;
        }
        TutorLocateTrackView(step, name, flag, 0);
        return;
      case kTutorTargetTrackPart:
      case kTutorTargetEvent: TutorLocateTarget(step, Kind().target, argument, name, flag, 0); return;
    }
  }
  // The objects live in a static array, so there is nothing to free.
  void STDMETHODCALLTYPE Destroy() override {}

 private:
  const TutorHandlerKind& Kind() const { return kTutorHandlerKinds[m_number - 1]; }
  int m_number;
};

// Tutorial_Handler finds an object by position while the object finds its row by number, so entry
// i must hold number i + 1.
CKvTutorHandler g_tutorHandlers[KVTUTOR_HANDLER_COUNT] = {
    CKvTutorHandler(1),  CKvTutorHandler(2),  CKvTutorHandler(3),  CKvTutorHandler(4),  CKvTutorHandler(5),
    CKvTutorHandler(6),  CKvTutorHandler(7),  CKvTutorHandler(8),  CKvTutorHandler(9),  CKvTutorHandler(10),
    CKvTutorHandler(11), CKvTutorHandler(12), CKvTutorHandler(13), CKvTutorHandler(14), CKvTutorHandler(15),
    CKvTutorHandler(16), CKvTutorHandler(17), CKvTutorHandler(18), CKvTutorHandler(19), CKvTutorHandler(20),
    CKvTutorHandler(21), CKvTutorHandler(22), CKvTutorHandler(23), CKvTutorHandler(24), CKvTutorHandler(25),
    CKvTutorHandler(26), CKvTutorHandler(27), CKvTutorHandler(28), CKvTutorHandler(29), CKvTutorHandler(30),
    CKvTutorHandler(31), CKvTutorHandler(32), CKvTutorHandler(33),
};

}  // namespace

IKvTutorStepHandler* Tutorial_Handler(int number) {
  // Number 0, used by the link records, gives null, and Tutorial_RegisterAll passes that null on
  // as the handler.
  if (number < 1 || number > KVTUTOR_HANDLER_COUNT) return nullptr;
  return &g_tutorHandlers[number - 1];
}
