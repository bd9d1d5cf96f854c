// Get Media from the Web: the net-media component downloads files of the
// kinds the program reads, and the program opens what it brought.
#include <string>
#include <vector>

#include "docked/explorerwnd.h"
#include "host/services.h"
#include "platform/com/unknown.h"
#include "platform/msgbox.h"
#include "platform/unicode.h"
#include "platform/window/input.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "project/render.h"
#include "shell/openlist.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/core/ui/uicursor.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "video/publish_components.h"
#include "video/publish_host.h"

namespace {

constexpr UINT kWebStringNoComponent = 1031;  // "Download Media component failed to initialize."
constexpr DWORD kWebFileChars = 33280;
constexpr int kWebWaitCursor = 32514;

// The program's own kinds beside the readers' (description, pattern).
constexpr UINT kWebOwnKinds[][2] = {{2662, 2663}, {2660, 2661}, {2664, 2665}, {2669, 2668}, {2650, 2651}};

// The wait cursor for the pointer while the frame holds the mouse.
class WebWaitCursor {
 public:
  explicit WebWaitCursor(HWND owner) : old_(SetCursor(KvGetUICursor(kWebWaitCursor))) { SetCapture(owner); }
  ~WebWaitCursor() {
    SetCursor(old_);
    ReleaseCapture();
  }

 private:
  HCURSOR old_;
};

// "ext|" for every pattern of every readable kind ("*.wav;*.aif" gives
// ".wav|.aif|"), all files left out.
HRESULT Web_Extensions(HWND owner, std::u16string* out) {
  IKvFileIOManager* manager = Render_GetFileIOManager();
  PlatComPtr<IKvFioFormatList> list;
  if (!manager || FAILED(manager->QueryInterface(IID_IKvFioFormatList, list.putVoid())) || !list) return E_NOINTERFACE;
  HRESULT hr = list->Collect(nullptr, 0, KVFIO_ACCESS_READER, 0);
  for (const auto& kind : kWebOwnKinds)
    if (SUCCEEDED(hr)) hr = list->AddItem(Host_String(kind[1]), Host_String(kind[0]), static_cast<DWORD>(-1), -1, 0, nullptr);
  if (FAILED(hr)) return hr;
  LONG count = 0;
  list->GetCount(&count);
  WebWaitCursor wait(owner);
  for (LONG i = 0; i < count; ++i) {
    KVFIOFORMATITEM item{};
    if (FAILED(list->GetItem(i, &item))) continue;
    item.patterns[259] = 0;
    std::u16string pattern;
    for (LPCWSTR p = item.patterns;; ++p) {
      if (*p && *p != u';') {
        pattern += *p;
        continue;
      }
      if (pattern.size() > 1 && pattern.substr(1) != u".*") *out += pattern.substr(1) + u"|";
      pattern.clear();
      if (!*p) break;
    }
  }
  return S_OK;
}

}  // namespace

void MediaFiles_OpenDlg(CPublishHost* host, HWND owner) {
  if (!host || !host->netMedia) {
    KvMsgBox(owner, MB_ICONEXCLAMATION, u"%s", Host_String(kWebStringNoComponent));
    return;
  }
  if (Host_StopAll(0)) return;
  WCHAR start[MAX_PATH] = {};
  if (tKVPROJECT* project = Host_CurrentProject()) Project_GetRenderFolder(project, start, MAX_PATH);
  std::vector<WCHAR> files(kWebFileChars, 0);
  std::u16string extensions;
  HRESULT hr = Web_Extensions(owner, &extensions);
  if (SUCCEEDED(hr)) {
    DWORD size = kWebFileChars;
    hr = host->netMedia->Run(owner, files.data(), &size, extensions.c_str(), start, 0);
    files.back() = files[kWebFileChars - 2] = 0;
  }
  if (SUCCEEDED(hr) && files[0]) {
    Explorer_BroadcastChange(files.data());
    // The folder the files came into is where the next open starts.
    KvGetPathNameFromFilePath(files.data(), g_kvPrefs.lastOpenFolder, KVPREFS_PATHCHARS);
    tKVLIST* list = nullptr;
    {
      WebWaitCursor wait(owner);
      for (LPCWSTR path = files.data(); *path; path += lstrlenW(path) + 1) OpenList_Add(&list, path, nullptr);
    }
    if (hr == S_OK) OpenList_Open(list, 0, 0);
    OpenList_Destroy(list);
  }
  if (FAILED(hr)) PublishHost_ReportError(owner, hr);
}
