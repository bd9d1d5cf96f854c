// The posted update words handed to every open view. While the busy overlay
// is up they are kept and delivered once, merged, when it goes.
#include "docked/chopper.h"
#include "docked/eventprops/eventprops.h"
#include "docked/groovepool.h"
#include "docked/trackprops/trackprops.h"
#include "mixer/fxview.h"
#include "mixer/surroundpanner.h"
#include "mixer/synthprops.h"
#include "platform/unicode.h"
#include "project/appupdate.h"
#include "project/project.h"
#include "project/project_frame.h"
#include "shell/appstate.h"
#include "shell/frame.h"
#include "shell/standins/neighbours.h"
#include "shell/timedisplay.h"
#include "shell/videopreview.h"
#include "video/videodevices.h"
#include "shell/toolbar.h"
#include "shell/trackview_frame.h"

namespace {
constexpr DWORD kProjectPreUpdate = KVDIRTY_REMOVEDTRACKS;
// The title bar from the current project ("name - program"), set only when
// it changed: the toolbar's refreshes follow every change of the project
// too, so its bit brings the title along.
void RefreshTitle(tKVFRAME* frame) {
  if (!frame->frameWindow) return;
  WCHAR title[KVPROJECT_PATHCHARS + 80], shown[KVPROJECT_PATHCHARS + 80];
  const int capacity = static_cast<int>(sizeof title / sizeof title[0]);
  if (Frame_FormatTitle(App_State().project, title, capacity) <= 0) return;
  GetWindowTextW(frame->frameWindow, shown, capacity);
  if (lstrcmpW(title, shown) != 0) SetWindowTextW(frame->frameWindow, title);
}
}  // namespace

LRESULT Frame_ProcessPostedUpdates(tKVFRAME* frame, DWORD appWord, DWORD projectWord, BOOL forced) {
  if (frame->busyCount > 0 && !forced) {
    frame->deferredAppWord |= appWord;
    frame->deferredProjectWord |= projectWord;
    return 0;
  }
  DWORD a = appWord | frame->deferredAppWord;
  DWORD p = projectWord | frame->deferredProjectWord;
  frame->deferredAppWord = 0;
  frame->deferredProjectWord = 0;
  (void)kProjectPreUpdate;
  TrackView_OnFrameUpdate(frame->trackView, a, p);
  MixerWnd_ProcessUpdates(a, p);
  FxView_OnPostedUpdates(p, a);
  Chopper_OnUpdate(a, p);
  TrackProps_OnUpdate(a, p);
  EventPropsWnd_OnFrameUpdate(a, p);
  SynthProps_OnUpdateFlags(a, p);
  SurroundPanner_OnPostedUpdate(a, p);
  if (a & KVAPPUPDATE_TOOLBARSTATES) Toolbar_UpdateMainStates(frame);
  if (a & KVAPPUPDATE_TIME) TimeDisplay_UpdateTexts();
  if (a & KVAPPUPDATE_DEVICECHANGE) VideoDrivers_RefreshAll();
  VideoPreview_OnUpdate(frame->frameWindow, a, p);
  if (a & (KVAPPUPDATE_UNDOJOURNAL | KVAPPUPDATE_TOOLBARSTATES)) RefreshTitle(frame);
  GroovePool_OnUpdate(nullptr, a, p);
  return 0;
}
