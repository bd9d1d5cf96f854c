// The open dialog's pane (template 836): the recent folders above the type
// list and a description of the selected file below the folder list. A
// recent folder is opened by writing it into the name field and pressing
// the default button; the name the user had typed is put back once the
// dialog has moved there.
#include <string>

#include "dialogs/opendlg.h"
#include "dialogs/recentfolders.h"
#include "platform/com/unknown.h"
#include "platform/window/combobox.h"
#include "platform/window/dialog.h"
#include "platform/window/edit.h"
#include "platform/window/filedlg.h"
#include "project/groovepool.h"
#include "tarnk/core/containers/list.h"
#include "shell/openlist.h"
#include "shell/strings.h"
#include "tarnk/browse/dlgalign.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/text/format.h"
#include "platform/files/file.h"
#include "platform/files/fileattr.h"
#include "tarnk/core/ui/wndcenter.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/fileio/mediaread.h"
#include "host/services.h"
#include "tracks/media_open.h"
#include "tracks/track.h"
#include "tracks/tempomap.h"

namespace {

// Puts the program's own controls into the system open dialog and keeps them in step with it.
// OpenDlg_HookProc creates an OpenPane when the pane starts, keeps it in DWLP_USER for the later
// messages and deletes it on WM_DESTROY. A selection change leads through OpenPane_Describe to
// OpenDlg_DescribeFile, which classifies the file and asks a media or groove reader for the texts.
// Opening a recent folder takes two steps: OpenPane_OnRecentChosen posts the default button, and
// the folder-change notice that follows restores the typed name. ReplaceTrackMediaDlg stands on
// the calling side and runs the whole dialog for one track.
constexpr int kPaneTop = 1119, kPaneRecentLabel = 1659, kPaneRecent = 1000, kPaneGroup = 1642;
constexpr int kPaneTypeLabel = 1782, kPaneStreamsLabel = 1783, kPaneType = 1002, kPaneStreams = 1011;
constexpr int kPaneDescription = 1005;
// The system dialog's type list and its label, and the folder list.
constexpr int kSysTypeList = 1136, kSysTypeLabel = 1089, kSysFolderList = 1120;
constexpr UINT kReplaceTitle = 2638;
constexpr UINT kGrooveName = 2908, kGrooveCounts = 2922, kUnknownType = 1120;

// What the pane keeps between messages.
struct OpenPane {
  KVFILE_DLG_PARAMS* request = nullptr;
  // Holds back realignment until the system dialog has finished its own arranging.
  BOOL initDone = FALSE;
  std::u16string putAside;  // the typed name while a recent folder opens
  // True from the posted button press until the next folder change, which tells that change apart
  // from ordinary browsing.
  BOOL jumping = FALSE;
};

// Null before WM_INITDIALOG has stored the state and again after WM_DESTROY, so the hook tests it.
OpenPane* OpenPane_Of(HWND pane) { return reinterpret_cast<OpenPane*>(GetWindowLongPtrW(pane, DWLP_USER)); }

// `dialog` must be the pane's parent: the pane is a child of the system dialog, and that is the
// window answering CDM messages. The buffer starts zeroed, so a failed request gives an empty
// text.
std::u16string OpenPane_Folder(HWND dialog) {
  WCHAR folder[KVOPENDLG_PATHCHARS] = {};
  SendMessageW(dialog, CDM_GETFOLDERPATH, KVOPENDLG_PATHCHARS, reinterpret_cast<LPARAM>(folder));
  return folder;
}

// The type name the pane shows for a kind that is not media.
UINT OpenPane_KindName(DWORD kind) {
  switch (kind) {
    case 6: return 1209;
    case 10: return 1208;
    case 13: return 1211;
    case 15: return 1212;
    case 12: return 2662;
    case 11: return 2660;
    case 8: case 9: return 1207;
    case 1: case 7: return 1210;
    // OpenDlg_DescribeFile tests for this id and shows another text in its place.
    default: return kUnknownType;
  }
}

void OpenPane_DescribeMedia(LPCWSTR path, OpenDlgFileTexts* out) {
  IKvFileIOManager* manager = Media_GetFileIOManager();
  if (!manager) return;
  // The reader is the one that takes the file by its contents, as opening
  // it does; a path test alone knows only readers of addresses.
  LONG position = -1;
  // If the file cannot be opened for shared reading, the type stays empty and the stream count is
  // still tried below.
  HANDLE handle = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    const HRESULT found = manager->FindReaderForOpenFile(handle, path, &position);
    // Closed at once, as only `position` is needed from here on and the path is opened again
    // below.
    CloseHandle(handle);
    PlatComPtr<IKvReadFileClass> reader;
    if (SUCCEEDED(found) && SUCCEEDED(manager->GetReaderClass(reader.put(), position)) && reader) {
      WCHAR name[128] = {}, extensions[128] = {};
      if (SUCCEEDED(reader->GetDescription(nullptr, 0, extensions, 128, name, 128))) out->type = name;
    }
  }
  PlatComPtr<IUnknown> object;
  PlatComPtr<IKvMediaFile> file;
  // A file that no reader opens keeps the type found above, with streams and description left
  // empty.
  if (FAILED(manager->OpenReaderForPath(path, object.put())) || !object ||
      FAILED(object->QueryInterface(IID_IKvMediaFile, reinterpret_cast<void**>(file.put()))) || !file)
    return;
  LONG streams = 0;
  if (SUCCEEDED(file->GetStreamCount(&streams))) {
    WCHAR count[16] = {};
    KvPrintF(count, 16, u"%d", static_cast<int>(streams));
    out->streams = count;
  }
  WCHAR description[KVOPENDLG_PATHCHARS] = {};
  // `streams` stays 0 when the count fails, and the description is then left out too.
  if (streams > 0 && SUCCEEDED(file->GetItemText(description, KVOPENDLG_PATHCHARS, 0, 2))) out->description = description;
  // Close comes before the smart pointers release the file at the end of the function.
  file->Close();
}

// A groove file: its length in beats and its marker count; one that cannot
// be read shows its type only.
void OpenPane_DescribeGroove(LPCWSTR path, OpenDlgFileTexts* out) {
  // Set before anything can fail, so the type shows even for an unreadable file.
  out->type = App_String(kGrooveName);
  tKVGROOVEDATA data{};
  WCHAR text[KVGROOVE_TEXTCHARS] = {};
  // The point list must exist before the file is read into it. If it cannot be made, there is
  // nothing to free yet.
  if (FAILED(GrooveData_CreatePoints(&data.points))) return;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    if (SUCCEEDED(GrooveFile_Read(file, &data, text))) {
      WCHAR line[128] = {};
      // The cast drops a part beat: a length of three and a half quarters shows as 3.
      KvPrintF(line, 128, App_String(kGrooveCounts), static_cast<int>(data.length / KVTEMPO_TICKSPERQUARTER),
               static_cast<int>(data.points ? data.points->count : 0));
      out->description = line;
    }
    CloseHandle(file);
  }
  // Freed after the marker count has been used, and on the failed paths as well, since the list
  // was made before the file was opened.
  KvList_Destroy(data.points);
}

// Describes the first of the selected names.
void OpenPane_Describe(HWND pane, const std::u16string& selection) {
  std::u16string first = selection;
  // Several selected names arrive quoted. From `"a.wav" "b.wav"` the quotes at 0 and 6 give five
  // characters from index 1, `a.wav`. A single name comes without quotes and is used whole; if the
  // closing quote is missing, the rest of the text is taken.
  const size_t quote = selection.find(u'"');
  if (quote != std::u16string::npos) {
    const size_t end = selection.find(u'"', quote + 1);
    first = selection.substr(quote + 1, end == std::u16string::npos ? std::u16string::npos : end - quote - 1);
  }
  std::u16string path = OpenPane_Folder(GetParent(pane));
  // A drive root such as `C:\` already ends in a backslash, while other folders do not.
  if (!path.empty() && path.back() != u'\\') path += u'\\';
  path += first;
  OpenDlgFileTexts texts;
  // On failure the fields stay empty, because the selection notice cleared them before calling
  // this.
  if (FAILED(OpenDlg_DescribeFile(path.c_str(), &texts))) return;
  SetDlgItemTextW(pane, kPaneType, texts.type.c_str());
  SetDlgItemTextW(pane, kPaneStreams, texts.streams.c_str());
  SetDlgItemTextW(pane, kPaneDescription, texts.description.c_str());
}

// Runs once at the start and again whenever the pane's window position is about to change, so the
// controls follow the system dialog as it is resized.
void OpenPane_Layout(HWND pane) {
  KvAlignControlToOtherControl(nullptr, kSysTypeList, pane, kPaneRecent, KVALIGN_LEFT | KVALIGN_RIGHT, nullptr);
  KvAlignControlToOtherControl(nullptr, kSysTypeLabel, pane, kPaneRecentLabel, KVALIGN_LEFT, nullptr);
  KvAlignControlToOtherControl(nullptr, kSysFolderList, pane, kPaneGroup, KVALIGN_LEFT | KVALIGN_RIGHT, nullptr);
  KvAlignControlToOtherControl(nullptr, kSysFolderList, pane, kPaneDescription, KVALIGN_LEFT | KVALIGN_RIGHT, nullptr);
}

void OpenPane_OnInit(HWND pane, const OPENFILENAMEW* ofn) {
  // Owned by the pane through DWLP_USER and deleted on WM_DESTROY.
  auto* state = new OpenPane;
  state->request = reinterpret_cast<KVFILE_DLG_PARAMS*>(ofn->lCustData);
  SetWindowLongPtrW(pane, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
  Mru_FillCombo(KVMRU_FOLDERS, GetDlgItem(pane, kPaneRecent));
  OpenPane_Layout(pane);
}

void OpenPane_OnFolderChange(HWND pane, OpenPane* state) {
  HWND dialog = GetParent(pane);
  const std::u16string folder = OpenPane_Folder(dialog);
  HWND combo = GetDlgItem(pane, kPaneRecent);
  LRESULT found = CB_ERR;
  const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count && found == CB_ERR; ++i) {
    WCHAR entry[KVOPENDLG_PATHCHARS] = {};
    // CB_GETLBTEXT copies without a length limit, so entries that would not fit the buffer with
    // their terminator are passed over.
    if (SendMessageW(combo, CB_GETLBTEXTLEN, i, 0) >= static_cast<LRESULT>(KVOPENDLG_PATHCHARS)) continue;
    SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry));
    if (Mru_SamePath(entry, folder.c_str())) found = i;
  }
  // A folder that is not in the list clears the selection. Setting it from code sends no
  // CBN_SELCHANGE, so this does not start another jump.
  SendMessageW(combo, CB_SETCURSEL, found == CB_ERR ? static_cast<WPARAM>(-1) : static_cast<WPARAM>(found), 0);
  // Only a jump begun here puts a name back; after ordinary browsing the name field is left alone.
  if (state->jumping) {
    SetDlgItemTextW(dialog, edt1, state->putAside.c_str());
    state->putAside.clear();
    state->jumping = FALSE;
  }
}

void OpenPane_OnRecentChosen(HWND pane, OpenPane* state) {
  HWND combo = GetDlgItem(pane, kPaneRecent);
  const LRESULT chosen = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (chosen == CB_ERR || SendMessageW(combo, CB_GETLBTEXTLEN, chosen, 0) >= static_cast<LRESULT>(KVOPENDLG_PATHCHARS))
    return;
  WCHAR folder[KVOPENDLG_PATHCHARS] = {};
  SendMessageW(combo, CB_GETLBTEXT, chosen, reinterpret_cast<LPARAM>(folder));
  // A remembered folder may have been deleted or its drive removed. Its path would then be taken
  // for a file name when the button is pressed, so the choice is dropped.
  const DWORD attributes = GetFileAttributesW(folder);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  HWND dialog = GetParent(pane);
  WCHAR typed[KVOPENDLG_PATHCHARS] = {};
  GetDlgItemTextW(dialog, edt1, typed, KVOPENDLG_PATHCHARS);
  // The typed name and the flag are both stored before the button press is posted, as the folder
  // change that follows reads them.
  state->putAside = typed;
  state->jumping = TRUE;
  SetDlgItemTextW(dialog, edt1, folder);
  SetFocus(GetDlgItem(dialog, edt1));
  // Posted rather than sent, so the combo box finishes its own notification before the dialog
  // changes folder.
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
}

LRESULT OpenPane_OnNotify(HWND pane, OpenPane* state, const OFNOTIFYW* note) {
  HWND dialog = GetParent(pane);
  switch (note->hdr.code) {
    case CDN_INITDONE:
      // Done at this notice because the system dialog has its final size by then. The flag is set
      // afterwards, so the move made by centring does not realign the pane.
      KvWndCenter(dialog, Host_FrameWindow(), nullptr, KVWNDCENTER_CENTER);
      state->initDone = TRUE;
      return 0;
    case CDN_SELCHANGE: {
      // Cleared first, so that a folder, an empty selection or an unreadable file does not keep
      // the previous file's texts.
      SetDlgItemTextW(pane, kPaneType, u"");
      SetDlgItemTextW(pane, kPaneStreams, u"");
      SetDlgItemTextW(pane, kPaneDescription, u"");
      WCHAR selection[KVOPENDLG_PATHCHARS + 1] = {};
      const LRESULT length = SendMessageW(dialog, CDM_GETSPEC, KVOPENDLG_PATHCHARS + 1, reinterpret_cast<LPARAM>(selection));
      // The length includes the terminator: 1 means an empty name and `a.wav` gives 6. A selection
      // too long for the buffer reports the size it needs, and is not described.
      if (length > 1 && length <= static_cast<LRESULT>(KVOPENDLG_PATHCHARS)) OpenPane_Describe(pane, selection);
      return 0;
    }
    case CDN_FOLDERCHANGE:
      OpenPane_OnFolderChange(pane, state);
      return 0;
    case CDN_FILEOK:
      // Recorded only when a choice is confirmed, so folders merely browsed through do not enter
      // the recent list.
      Mru_AddFolder(GetDlgItem(pane, kPaneRecent), KVMRU_FOLDERS, OpenPane_Folder(dialog).c_str());
      // A zero result lets the system dialog accept the choice and close.
      SetWindowLongPtrW(pane, DWLP_MSGRESULT, 0);
      return 0;
    default:
      return 0;
  }
}

}  // namespace

HRESULT OpenDlg_DescribeFile(LPCWSTR path, OpenDlgFileTexts* out) {
  if (!path || !out) return E_POINTER;
  *out = OpenDlgFileTexts{};
  DWORD kind = 0;
  // On an error the texts have already been emptied, so a caller sees nothing left from an earlier
  // file.
  const HRESULT hr = File_ClassifyForOpen(path, &kind);
  if (FAILED(hr)) return hr;
  // Kinds 2 to 5 are opened as media and a groove has its own reader; the others get only a type
  // name, without the file being opened here.
  if (kind >= 2 && kind <= 5) {
    OpenPane_DescribeMedia(path, out);
  } else if (kind == KVOPEN_KIND_GROOVE) {
    OpenPane_DescribeGroove(path, out);
  } else {
    // The unknown kind's text has a size placeholder nothing fills: it is
    // shown as plain "Unknown".
    const UINT name = OpenPane_KindName(kind);
    out->type = App_String(name == kUnknownType ? 1210 : name);
  }
  return S_OK;
}

UINT_PTR CALLBACK OpenDlg_HookProc(HWND pane, UINT msg, WPARAM wParam, LPARAM lParam) {
  OpenPane* state = OpenPane_Of(pane);
  switch (msg) {
    case WM_INITDIALOG:
      OpenPane_OnInit(pane, reinterpret_cast<const OPENFILENAMEW*>(lParam));
      return TRUE;
    case WM_NOTIFY:
      if (state) OpenPane_OnNotify(pane, state, reinterpret_cast<const OFNOTIFYW*>(lParam));
      return TRUE;
    case WM_COMMAND:
      // Other notifications from the combo box, such as dropping it down, must not start a folder
      // jump.
      if (state && LOWORD(wParam) == kPaneRecent && HIWORD(wParam) == CBN_SELCHANGE) OpenPane_OnRecentChosen(pane, state);
      return TRUE;
    case WM_WINDOWPOSCHANGING:
      // Earlier position changes come while the system dialog is still being built.
      if (state && state->initDone) OpenPane_Layout(pane);
      return FALSE;
    case WM_CONTEXTMENU:
      return TRUE;
    case WM_DESTROY:
      delete state;
      // Messages can still arrive after WM_DESTROY, and with the pointer cleared they find no
      // state instead of a deleted one.
      SetWindowLongPtrW(pane, DWLP_USER, 0);
      return FALSE;
    default:
      return FALSE;
  }
}

int ReplaceTrackMediaDlg(tKVTRACK* track, HWND owner, LPWSTR out) {
  if (!track || !out) return 0;
  WCHAR title[KVOPENDLG_PATHCHARS + 64] = {};
  // The track's name is an argument of the title's text, never its format.
  KvFormatWithText(title, KVOPENDLG_PATHCHARS + 64, App_String(kReplaceTitle), Track_GetName(track));
  KVFILE_DLG_PARAMS request{};
  request.title = title;
  request.flags = KVOPENDLG_MEDIAONLY;
  request.streamKind = KVOPENDLG_KIND_ANY;
  if (track->streamKind == KVSTREAM_AUDIO) request.streamKind = 1;
  // With the MIDI-only flag the type list is the single MIDI entry, and the media flag and stream
  // kind no longer affect it.
  if (track->streamKind == KVSTREAM_MIDI) {
    request.streamKind = 4;
    request.flags |= KVOPENDLG_MIDIONLY;
  }
  WCHAR buffer[KVOPENDLG_PATHCHARS] = {};
  std::u16string ext;
  if (track->media) {
    KvStrCopyN(buffer, track->media->path, KVOPENDLG_PATHCHARS);
    const std::u16string path(buffer);
    const size_t dot = path.find_last_of(u'.');
    const size_t slash = path.find_last_of(u"\\/");
    // The dot must come after the last separator: in `C:\my.songs\take` the dot at 5 lies before
    // the separator at 11, so there is no extension. `C:\songs\take.wav` gives `.wav` with its
    // dot, which the type lookup accepts.
    if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) ext = path.substr(dot);
  }
  // Null lets the remembered type stand. Otherwise the pointer leads into `ext`, which must not
  // change until the dialog returns.
  request.defaultExt = ext.empty() ? nullptr : ext.c_str();
  if (Project_FileOpenDlg(owner, buffer, &request, nullptr) != 0) return 0;
  // Reached only when a file was chosen, so `out` is untouched on a cancel. It must have room for
  // 260 characters.
  KvStrCopyN(out, buffer, KVOPENDLG_PATHCHARS);
  return 1;
}
