// Files dropped on the frame: from the desktop as WM_DROPFILES, or through
// the frame's drop target (a data object holding CF_HDROP). Either way the
// names go through the open list: a project opens, media files become new
// tracks, and the view under the drop point gets them too.
#include <string>
#include <vector>

#include "platform/shell/drop.h"
#include "shell/appstate.h"
#include "shell/frame.h"
#include "shell/openlist.h"
#include "shell/strings.h"
#include "trackview/trackdrop.h"
#include "tarnk/core/text/messagebox.h"

namespace {

constexpr UINT kFrameDropNameChars = 32768;

std::vector<std::u16string> FrameDrop_Names(HDROP drop) {
  std::vector<std::u16string> names;
  UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    UINT len = DragQueryFileW(drop, i, nullptr, 0);
    if (len == 0 || len >= kFrameDropNameChars) continue;
    std::u16string name(len + 1, u'\0');
    DragQueryFileW(drop, i, name.data(), len + 1);
    name.resize(len);
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

BOOL Frame_CheckFileIoResults(tKVFRAME*, tKVLIST* names) {
  // The open list offers the file-format wizard and the replacement dialog
  // for the failures it meets while opening; here only whether any opens.
  for (LONG i = 0; i < OpenList_Count(names); ++i)
    if (SUCCEEDED(OpenList_At(names, i)->result)) return TRUE;
  return FALSE;
}

BOOL Frame_OpenDroppedList(tKVFRAME* frame, tKVLIST* openList, POINT screen, BOOL move) {
  HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  DWORD kinds = 0;
  if (openList) OpenList_Normalize(openList, TRUE, &kinds, TRUE);
  const BOOL anyOpens = openList && Frame_CheckFileIoResults(frame, openList);
  // Kind bits of projects (current, older, zipped, zip, backup): the files
  // dropped with one are opened after it, not dropped on the view.
  constexpr DWORD kProjectKinds = 0x20 | 0x200 | 0x1000 | 0x2000 | 0x4000;
  const bool overView = frame->trackView && Frame_FindDropTarget(frame, screen) == TrackView_DropDock(frame->trackView);
  // Over the track view media files land where they were dropped, as new
  // tracks at that row; what it does not take opens as anywhere else.
  bool dropped = false;
  if (anyOpens && overView && !(kinds & kProjectKinds)) {
    frame->dragTarget = nullptr;
    // A right-button drag asks on the view how to add the files; its Cancel
    // opens nothing elsewhere either.
    const LRESULT answer = TrackView_DropOnView(frame->trackView, openList, screen.x, screen.y,
                                                move ? KVTVDROP_RIGHT : KVTVDROP_DROP);
    dropped = move || answer != 0;
  }
  if (anyOpens && !dropped) {
    OpenList_Open(openList, 1, 0);
    // Another view under the drop point gets the files too.
    if (!overView) Frame_DropOnView(frame, openList, screen, move);
  }
  SetCursor(previous);
  return anyOpens;
}

BOOL Frame_OpenDroppedFiles(tKVFRAME* frame, HDROP drop, POINT screen, BOOL move) {
  tKVLIST* openList = nullptr;
  for (const std::u16string& name : FrameDrop_Names(drop)) OpenList_Add(&openList, name.c_str(), nullptr);
  const BOOL anyOpens = Frame_OpenDroppedList(frame, openList, screen, move);
  OpenList_Destroy(openList);
  if (!anyOpens)
    KvMessageBox(frame->frameWindow, App_String(IDS_FRAME_NOTHING_DROPPED), App_State().displayName,
                 MB_OK | MB_ICONEXCLAMATION);
  return anyOpens;
}

LRESULT Frame_OnDropFiles(tKVFRAME* frame, HDROP drop) {
  POINT screen{};
  DragQueryPoint(drop, &screen);
  ClientToScreen(frame->frameWindow, &screen);
  Frame_OpenDroppedFiles(frame, drop, screen, FALSE);
  DragFinish(drop);
  return 0;
}
