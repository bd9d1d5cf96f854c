// Files dropped on the frame from the desktop.
#include <string>
#include <vector>

#include "platform/shell/drop.h"
#include "shell/appstate.h"
#include "shell/frame.h"
#include "shell/openlist.h"
#include "shell/standins/neighbours.h"
#include "shell/strings.h"
#include "tarnk/core/text/messagebox.h"

namespace {

constexpr UINT kDropNameChars = 32768;

std::vector<std::u16string> DroppedNames(HDROP drop) {
  std::vector<std::u16string> names;
  UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    UINT len = DragQueryFileW(drop, i, nullptr, 0);
    if (len == 0 || len >= kDropNameChars) continue;
    std::u16string name(len + 1, u'\0');
    DragQueryFileW(drop, i, name.data(), len + 1);
    name.resize(len);
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

BOOL Frame_CheckFileIoResults(tKVFRAME*, tKVLIST*) { return FALSE; }

LRESULT Frame_OnDropFiles(tKVFRAME* frame, HDROP drop) {
  HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  std::vector<std::u16string> names = DroppedNames(drop);
  POINT pt{};
  DragQueryPoint(drop, &pt);
  DragFinish(drop);
  tKVLIST* openList = nullptr;
  bool anyOpens = false;
  for (const std::u16string& name : names) {
    // A file no reader takes (a missing reader would offer the file-format
    // install wizard here) or that cannot be read is left out.
    DWORD kind = KVOPEN_KIND_UNRECOGNISED;
    if (FAILED(File_ClassifyForOpen(name.c_str(), &kind)) || kind == KVOPEN_KIND_UNRECOGNISED) continue;
    if (SUCCEEDED(OpenList_Add(&openList, name.c_str(), nullptr))) anyOpens = true;
  }
  if (anyOpens) {
    OpenList_Open(openList, 1, 0);
    // The view under the drop point gets the files too.
    POINT screen = pt;
    ClientToScreen(frame->frameWindow, &screen);
    Frame_DropOnView(frame, openList, screen, FALSE);
  }
  SetCursor(previous);
  if (!anyOpens)
    KvMessageBox(frame->frameWindow, App_String(IDS_FRAME_NOTHING_DROPPED), App_State().displayName,
                 MB_OK | MB_ICONEXCLAMATION);
  return 0;
}
