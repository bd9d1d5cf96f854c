// File > Open: the program's open dialog with several files allowed; what
// the user chose goes through one open list (a project first, media onto
// new tracks) under the wait cursor.
#include <string>
#include <vector>

#include "dialogs/opendlg.h"
#include "platform/window/input.h"
#include "shell/appservices.h"
#include "shell/commands.h"
#include "shell/frame.h"
#include "shell/openlist.h"

namespace {

// Room for a folder and many names.
constexpr DWORD kFrameOpenChars = 33280;

}  // namespace

std::vector<std::u16string> Frame_ChosenPaths(LPCWSTR buffer, DWORD offset) {
  std::vector<std::u16string> paths;
  if (!buffer || !*buffer || offset == 0) return paths;
  // One file: the buffer is its full path.
  if (buffer[offset - 1] != 0) {
    paths.emplace_back(buffer);
    return paths;
  }
  std::u16string folder(buffer);
  if (folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
  for (LPCWSTR name = buffer + offset; *name; name += std::char_traits<char16_t>::length(name) + 1)
    paths.push_back(folder + name);
  return paths;
}

HRESULT Frame_FileOpen(tKVFRAME* frame) {
  // The current project's file may be among the chosen ones.
  App_ReleaseProjectFileLock();
  std::vector<WCHAR> buffer(kFrameOpenChars, 0);
  KVFILE_DLG_PARAMS request{};
  request.streamKind = KVOPENDLG_KIND_ANY;
  request.flags = KVOPENDLG_MULTISELECT;
  request.fileChars = kFrameOpenChars;
  if (Project_FileOpenDlg(frame ? frame->frameWindow : nullptr, buffer.data(), &request, nullptr) != 0) return S_OK;
  tKVLIST* list = nullptr;
  HRESULT hr = S_OK;
  for (const std::u16string& path : Frame_ChosenPaths(buffer.data(), request.fileOffset)) {
    hr = OpenList_Add(&list, path.c_str(), nullptr);
    if (FAILED(hr)) break;
  }
  if (SUCCEEDED(hr) && list) {
    HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    hr = OpenList_Open(list, 1, 0);
    SetCursor(previous);
  }
  OpenList_Destroy(list);
  return hr;
}
