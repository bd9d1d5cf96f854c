// The project-link launcher. The link's command-line template and any
// registered opener are outside input: neither decides what runs.
#include "tarnk/browse/launchapp.h"

#include <algorithm>
#include <string>

#include "platform/files/file.h"
#include "platform/files/fileattr.h"
#include "platform/modules/module.h"
#include "platform/msgbox.h"
#include "platform/shell/createprocess.h"
#include "platform/unicode.h"
#include "platform/window/message.h"
#include "platform/window/wnd.h"
#include "tarnk/browse/launchdlg.h"
#include "platform/lasterror.h"
#include "tarnk/core/errors/errortable.h"
#include "tarnk/core/text/format.h"
#include "tarnk/media/meta/metafiles.h"
#include "tarnk/media/meta/metainterfaces.h"
#include "tarnk/media/meta/projectlink.h"

namespace {

constexpr int kLaunchPathChars = 260;
constexpr size_t kLaunchMaxCommand = 2048;
// The open request another instance answers: its id and largest size.
constexpr ULONG_PTR kLaunchOpenProject = 28;
constexpr size_t kLaunchMaxHandOffBytes = 32768;
constexpr UINT kLaunchHandOffMs = 5000;

std::u16string Launch_Text(const void* data, DWORD bytes) {
  std::u16string t;
  const auto* p = static_cast<const char16_t*>(data);
  for (DWORD i = 0; p && i < bytes / 2 && p[i]; ++i) t += p[i];
  return t;
}

HRESULT Launch_FromFile(LPCWSTR path, _tagKVFIO_linkprojinfo* link) {
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return KVERR_NOTFOUND;
  int found = 0;
  const HRESULT hr = ProjectLinkRiff_LoadInfo(f, link, &found);
  CloseHandle(f);
  return SUCCEEDED(hr) && found ? S_OK : KVERR_NOTFOUND;
}

// The metadata when given; else the file's own chunks, then its side file.
HRESULT Launch_LoadLink(const tKVLAUNCHAPPINFO* info, _tagKVFIO_linkprojinfo* link) {
  if (info->meta) {
    int found = 0;
    const HRESULT hr = ProjectLinkReadMeta_LoadInfo(info->meta, link, &found);
    return SUCCEEDED(hr) && found ? S_OK : KVERR_NOTFOUND;
  }
  if (!info->mediaPath || !info->mediaPath[0]) return KVERR_NOTFOUND;
  if (Launch_FromFile(info->mediaPath, link) == S_OK) return S_OK;
  WCHAR side[520];
  for (int mode : {1, 0})
    if (SUCCEEDED(KvFMMeta_CreateMetaName(info->mediaPath, side, 520, mode)) && Launch_FromFile(side, link) == S_OK)
      return S_OK;
  return KVERR_NOTFOUND;
}

// A running instance of this program (its windows have the link's class)
// that has the project open takes it and comes forward; nothing starts
// then. An instance that does not answer within the wait is passed over.
bool Launch_HandOff(const std::u16string& windowClass, const std::u16string& project) {
  COPYDATASTRUCT data{};
  data.dwData = kLaunchOpenProject;
  data.cbData = static_cast<DWORD>(std::min<size_t>((project.size() + 1) * sizeof(char16_t), kLaunchMaxHandOffBytes));
  data.lpData = const_cast<char16_t*>(project.c_str());
  for (HWND w = FindWindowExW(nullptr, nullptr, windowClass.c_str(), nullptr); w;
       w = FindWindowExW(nullptr, w, windowClass.c_str(), nullptr)) {
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutW(w, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, kLaunchHandOffMs,
                            &answer) &&
        answer)
      return true;
  }
  return false;
}

bool Launch_Exists(const std::u16string& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

HRESULT KvLaunchApp_ProjLink(HWND owner, tKVLAUNCHAPPINFO* info) {
  if (!info || (!info->meta && !info->mediaPath)) return E_INVALIDARG;
  if (info->projectPath && info->projectPathChars > 0) info->projectPath[0] = 0;
  _tagKVFIO_linkprojinfo link{};
  HRESULT hr = Launch_LoadLink(info, &link);
  if (SUCCEEDED(hr) && FAILED(ProjectLinkInfo_Validate(&link))) hr = KVERR_PROJECTLINKINVALID;
  std::u16string project, linkClass, creator;
  if (SUCCEEDED(hr)) {
    project = Launch_Text(link.projectPath.data, link.projectPath.size);
    if (project.size() >= kLaunchPathChars) project.resize(kLaunchPathChars - 1);
    if (info->projectPath && info->projectPathChars > 0)
      lstrcpynW(info->projectPath, project.c_str(), info->projectPathChars);
    if (link.flags & KVLINK_WINDOWCLASS) linkClass = Launch_Text(link.windowClass.data, link.windowClass.size);
    if (link.flags & KVLINK_CREATEDBY) creator = Launch_Text(link.createdBy.data, link.createdBy.size);
  }
  const DWORD flags = link.flags;
  ProjectLinkInfo_Free(&link);
  if (FAILED(hr)) return hr;
  // Only a link this program wrote is followed: it names this program's
  // window class.
  WCHAR ownClass[128] = {};
  if (!owner || !GetClassNameW(owner, ownClass, 128) || linkClass != ownClass) return KVERR_PROJECTLINKSECURITY;
  if (!(flags & KVLINK_PROJECTPATH) || (flags & KVLINK_EMBEDDED) || project.empty()) return KVERR_PROJECTLINKINVALID;
  WCHAR program[kLaunchPathChars] = {};
  if (!GetModuleFileNameW(nullptr, program, kLaunchPathChars)) return E_FAIL;
  // The project travels as one quoted argument; a quote inside it could
  // end that argument early.
  if (project.find(u'"') != std::u16string::npos) return KVERR_PROJECTLINKINVALID;
  // The program is named on its own; the command line holds its argument.
  std::u16string command = u"\"" + project + u"\"";
  if (command.size() + lstrlenW(program) + 3 > kLaunchMaxCommand) return KVERR_BUFFERTOOSMALL;
  BOOL run = TRUE;
  if (info->flags & KVLAUNCH_ASK) {
    tKVLAUNCHDLG dialog{};
    dialog.title = info->title;
    dialog.application = program;
    dialog.arguments = command.c_str();
    dialog.project = project.c_str();
    dialog.creator = (flags & KVLINK_CREATEDBY) ? creator.c_str() : nullptr;
    dialog.windowClass = linkClass.c_str();
    dialog.offerRun = (info->flags & KVLAUNCH_OFFERRUN) != 0;
    dialog.doNotShowAgain = dialog.offerRun ? 0 : 1;
    run = LaunchDlg_Run(owner, &dialog) == 1;
    info->doNotShowAgain = dialog.doNotShowAgain;
  }
  if (!Launch_Exists(project)) return KVERR_PROJECTLINKMISSING;
  if ((info->flags & KVLAUNCH_CHECKONLY) || !run) return (info->flags & KVLAUNCH_CHECKONLY) ? S_OK : S_FALSE;
  if (!(info->flags & KVLAUNCH_NOHANDOFF) && Launch_HandOff(linkClass, project)) return S_FALSE;
  STARTUPINFOW startup{};
  startup.cb = 68;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                      &startup, &process))
    return KvErrorHandler_TranslateWin32Error(GetLastError());
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return S_OK;
}
