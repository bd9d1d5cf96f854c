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

namespace {

enum TutorTarget {
  kTutorTargetNothing,
  kTutorTargetArea,
  kTutorTargetDocked,
  kTutorTargetMenu,
  kTutorTargetToolbar,
  kTutorTargetTrackView,
};

// Each handler: what makes its check true, and what it points at.
enum TutorCondition {
  kTutorNever,
  kTutorToolInSet,
  kTutorDockedShown,
  kTutorRecordOpen,
  kTutorBusTracksShown,
};

struct TutorHandlerKind {
  TutorCondition condition;
  TutorTarget target;
  UINT command;  // the menu command pointed at, when fixed
};

// Handlers 1-33 in order.
constexpr TutorHandlerKind kTutorHandlerKinds[KVTUTOR_HANDLER_COUNT] = {
    {kTutorNever, kTutorTargetNothing, 0},        {kTutorNever, kTutorTargetArea, 0},
    {kTutorNever, kTutorTargetToolbar, 0},        {kTutorNever, kTutorTargetTrackView, 41650},
    {kTutorNever, kTutorTargetTrackView, 0},      {kTutorNever, kTutorTargetTrackView, 0},
    {kTutorNever, kTutorTargetTrackView, 0},      {kTutorNever, kTutorTargetMenu, 0},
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
constexpr int kTutorMinDockWidth = 250;
constexpr int kTutorMinDockHeight = 150;
constexpr int kTutorMinTrackViewHeight = 50;
constexpr int kTutorDialogOption = 8;
constexpr int kTutorExplorerSlot = 1;

// The edit tools a flag set names, in bit order.
constexpr UINT kTutorToolCommands[] = {40220, 40221, 40222, 40223, 40224, 40225, 40226};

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

void TutorShow(IKvTutorStep* step, const RECT& r, LPCWSTR message, int flag, int option) {
  step->SetTargetRect(&r);
  step->SetMessageName(message);
  step->SetPointerOptions(flag, option);
}

// Points at a screen rectangle of a window, or tells the user what to do
// first when the window cannot show it.
void TutorPointAt(IKvTutorStep* step, HWND target, const RECT& r, LPCWSTR message, int flag, int option) {
  HWND frame = App_State().frameWindow;
  if (frame && target && (target == frame || IsChild(frame, target))) {
    if (IsIconic(frame)) {
      TutorHidden(step, u"SmallFrameMaximize");
      return;
    }
    if (!KvMonitor_IsPointOnScreen(TutorCentre(r))) {
      const RECT caption = TutorCaptionBand(frame);
      if (KvMonitor_IsPointOnScreen(TutorCentre(caption))) TutorShow(step, caption, u"MoveFrameWindow", flag, option);
      else TutorHidden(step, u"OffscreenMaximize");
      return;
    }
  } else if (target) {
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
  return RECT{r.left, origin.y - GetSystemMetrics(SM_CYMENU), r.right, origin.y};
}

bool TutorDockShown(int slot) {
  tKVFRAME* frame = Frame_Context();
  tKVDOCKWND* dock = frame ? Frame_FindDockedWindow(frame, slot) : nullptr;
  if (!dock || !dock->view || !IsWindowVisible(dock->view)) return false;
  RECT r = TutorWindowRect(dock->view);
  return r.right - r.left >= kTutorMinDockWidth && r.bottom - r.top >= kTutorMinDockHeight;
}

int TutorConditionHolds(const TutorHandlerKind& kind, DWORD_PTR argument) {
  switch (kind.condition) {
    case kTutorToolInSet: return (argument & (1u << Frame_Modes().editTool)) ? 1 : 0;
    case kTutorDockedShown: return TutorDockShown(static_cast<int>(argument)) ? 1 : 0;
    case kTutorRecordOpen: return Record_IsOpen() ? 1 : 0;
    case kTutorBusTracksShown: return Frame_Modes().showBusTracks ? 1 : 0;
    case kTutorNever: break;
  }
  return 0;
}

void TutorStepName(IKvTutorStep* step, WCHAR (&name)[KVTUTOR_NAME_MAX]) {
  name[0] = 0;
  step->GetName(name, KVTUTOR_NAME_MAX);
  name[KVTUTOR_NAME_MAX - 1] = 0;
}

void TutorLocateToolbar(IKvTutorStep* step, int handler, DWORD_PTR argument, LPCWSTR name, int flag) {
  HWND frame = App_State().frameWindow;
  UINT command = static_cast<UINT>(argument);
  if (handler == kTutorHandlerToolbar) {
    command = kTutorToolCommands[0];
    for (size_t bit = 0; bit < sizeof kTutorToolCommands / sizeof kTutorToolCommands[0]; ++bit)
      if (argument & (1u << bit)) {
        command = kTutorToolCommands[bit];
        break;
      }
  }
  HWND toolbar = Toolbar_MainToolbar();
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
  if (view && r.bottom - r.top < kTutorMinTrackViewHeight) {
    TutorPointAt(step, view, r, u"MoveHSplitter", flag, option);
    return;
  }
  TutorPointAt(step, view, r, name, flag, option);
}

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
    }
  }
  void STDMETHODCALLTYPE Destroy() override {}

 private:
  const TutorHandlerKind& Kind() const { return kTutorHandlerKinds[m_number - 1]; }
  int m_number;
};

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
  if (number < 1 || number > KVTUTOR_HANDLER_COUNT) return nullptr;
  return &g_tutorHandlers[number - 1];
}
