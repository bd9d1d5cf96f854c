// The render options pane under the save dialog: the type's templates and
// description, the option boxes, the name's extension kept with the type
// (a typed extension of another type switches to it), and the checks that
// may keep the dialog open at Save.
#include <cstring>
#include <string>

#include "dialogs/renderdlg.h"
#include "platform/files/fileattr.h"
#include "platform/unicode.h"
#include "platform/window/combobox.h"
#include "platform/window/dialog.h"
#include "platform/window/edit.h"
#include "project/project.h"
#include "shell/strings.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "trackview/trackview.h"

namespace {

constexpr UINT kRenderPaneTemplateFailedId = 1551;
constexpr UINT kRenderPaneNoTemplatesId = 2104;
constexpr UINT kRenderPaneReplaceId = 1008;
constexpr UINT kRenderPaneReplaceChannelsId = 2355;
constexpr UINT kRenderPaneSaveProjectFirstId = 61142;
constexpr UINT kRenderPaneChannelNames[] = {1535, 1536, 1537, 1538, 1539, 1540};
constexpr DWORD kRenderPaneSurroundMode = 0x3F;

tKVRENDERDLG* RenderPane_Record(HWND pane) { return reinterpret_cast<tKVRENDERDLG*>(GetWindowLongPtrW(pane, DWLP_USER)); }

OPENFILENAMEW* RenderPane_Ofn(HWND pane) {
  return reinterpret_cast<OPENFILENAMEW*>(GetWindowLongPtrW(pane, GWLP_USERDATA));
}

int RenderPane_Type(HWND pane) {
  OPENFILENAMEW* ofn = RenderPane_Ofn(pane);
  return ofn ? static_cast<int>(ofn->nFilterIndex) : 0;
}

LONG RenderPane_ClassOf(const tKVRENDERDLG* dlg, int type) {
  return type >= 1 && type <= dlg->classCount ? dlg->classes[type - 1] : -1;
}

IKvRenderFileClass* RenderPane_Writer(const tKVRENDERDLG* dlg, int type) {
  const LONG position = RenderPane_ClassOf(dlg, type);
  IKvRenderFileClass* writer = nullptr;
  if (position < 0 || !dlg->manager || FAILED(dlg->manager->GetRendererClass(&writer, position))) return nullptr;
  return writer;
}

void RenderPane_Check(HWND pane, int id, BOOL on) { CheckDlgButton(pane, id, on ? BST_CHECKED : BST_UNCHECKED); }

void RenderPane_Show(HWND pane, int id, BOOL shown) { ShowWindow(GetDlgItem(pane, id), shown ? SW_SHOW : SW_HIDE); }

// The name box's text with its extension replaced by `extension`.
std::u16string RenderPane_WithExtension(const std::u16string& name, LPCWSTR extension) {
  std::u16string out = name;
  const size_t slash = out.find_last_of(u"\\/");
  const size_t dot = out.rfind(u'.');
  if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) out.resize(dot);
  if (extension[0]) out += u"." + std::u16string(extension);
  return out;
}

std::u16string RenderPane_Extension(LPCWSTR name) {
  const std::u16string text(name);
  const size_t slash = text.find_last_of(u"\\/");
  const size_t dot = text.rfind(u'.');
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
  return text.substr(dot + 1);
}

void RenderPane_Describe(HWND pane, tKVRENDERDLG* dlg, IKvRenderFileClass* writer) {
  HWND box = GetDlgItem(pane, IDC_RENDER_DESCRIPTION);
  WCHAR text[1024] = {};
  if (writer && dlg->chosenTemplate >= 0)
    writer->GetBuiltInDescription(static_cast<DWORD>(dlg->chosenTemplate), text, 1024);
  else if (dlg->noTemplate)
    lstrcpynW(text, App_String(kRenderPaneNoTemplatesId), 1024);
  SetWindowTextW(box, text);
  EnableWindow(box, text[0] != 0);
}

}  // namespace

// The type's templates. A type with no templates at all writes the
// project's own format: it lists none and needs none. A type whose
// templates are all refused cannot render the project.
void RenderDlg_FillTemplates(HWND pane, tKVRENDERDLG* dlg) {
  HWND list = GetDlgItem(pane, IDC_RENDER_TEMPLATE);
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  dlg->noTemplate = FALSE;
  dlg->chosenTemplate = -1;
  IKvRenderFileClass* writer = RenderPane_Writer(dlg, RenderPane_Type(pane));
  DWORD count = 0;
  if (!writer || FAILED(writer->GetBuiltInCount(&count))) count = 0;
  int chosen = -1;
  for (DWORD i = 0; i < count; ++i) {
    WCHAR name[KVPREFS_PATHCHARS] = {};
    if (FAILED(writer->GetBuiltInName(i, name, KVPREFS_PATHCHARS))) continue;
    const LRESULT at = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    if (at < 0) continue;
    SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
    if (chosen < 0 && (!dlg->preferredTemplate[0] || lstrcmpW(name, dlg->preferredTemplate) == 0)) chosen = static_cast<int>(at);
  }
  const int listed = static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0));
  if (listed > 0) {
    if (chosen < 0) chosen = 0;
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
    dlg->chosenTemplate = static_cast<LONG>(SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(chosen), 0));
    if (FAILED(writer->SelectBuiltIn(static_cast<DWORD>(dlg->chosenTemplate)))) {
      WCHAR name[KVPREFS_PATHCHARS] = {};
      writer->GetBuiltInName(static_cast<DWORD>(dlg->chosenTemplate), name, KVPREFS_PATHCHARS);
      WCHAR text[512];
      KvFormatWithText(text, 512, App_String(kRenderPaneTemplateFailedId), name);
      KvMessageBox(pane, text, nullptr, MB_OK | MB_ICONEXCLAMATION);
      writer->SelectBuiltIn(0);
      SendMessageW(list, CB_SETCURSEL, 0, 0);
      dlg->chosenTemplate = 0;
    }
  } else if (count > 0) {
    dlg->noTemplate = TRUE;
  }
  EnableWindow(list, listed > 0);
  RenderPane_Describe(pane, dlg, writer);
  if (writer) writer->Release();
}

// The loop region of the main track view, when it has one of nonzero length.
bool RenderPane_HasLoopRegion() {
  const tKVTRACKVIEW* view = TrackView_Main();
  if (!view) return false;
  LONGLONG start = 0, length = 0;
  TrackView_GetLoopRegion(view, &start, &length);
  return length > 0;
}

void RenderPane_RefreshOptions(HWND pane, tKVRENDERDLG* dlg) {
  const BOOL audio = (dlg->edited.streams & KVRENDER_STREAM_AUDIO) != 0;
  const bool loop = audio && RenderPane_HasLoopRegion();
  EnableWindow(GetDlgItem(pane, IDC_RENDER_LOOPONLY), loop);
  RenderPane_Check(pane, IDC_RENDER_LOOPONLY, loop && dlg->edited.renderRange);
  EnableWindow(GetDlgItem(pane, IDC_RENDER_MARKERS), audio && dlg->markersSupported);
  RenderPane_Check(pane, IDC_RENDER_MARKERS, audio && dlg->edited.includeMarkers);
  EnableWindow(GetDlgItem(pane, IDC_RENDER_PATHREF), audio && dlg->pathReferenceSupported);
  RenderPane_Check(pane, IDC_RENDER_PATHREF, audio && dlg->edited.linkMode == 1);
  const bool tracks = audio && !dlg->edited.hasVideo && dlg->edited.mixerType != 2;
  EnableWindow(GetDlgItem(pane, IDC_RENDER_SEPARATE_TRACKS), tracks);
  RenderPane_Check(pane, IDC_RENDER_SEPARATE_TRACKS, tracks && dlg->separateTracks);
  dlg->separateChannels = audio && dlg->edited.mixerType == 2 && !dlg->holdsSurround;
  EnableWindow(GetDlgItem(pane, IDC_RENDER_SEPARATE_CHANNELS), FALSE);
  RenderPane_Check(pane, IDC_RENDER_SEPARATE_CHANNELS, dlg->separateChannels);
}

void RenderDlg_ShowFolderOrName(HWND pane, tKVRENDERDLG* dlg) {
  const bool folder = (dlg->separateTracksPossible && dlg->separateTracks) || dlg->separateChannels || dlg->multiFile;
  HWND dialog = GetParent(pane);
  ShowWindow(GetDlgItem(dialog, stc3), folder ? SW_HIDE : SW_SHOW);
  ShowWindow(GetDlgItem(dialog, edt1), folder ? SW_HIDE : SW_SHOW);
  RenderPane_Show(pane, IDC_RENDER_FOLDER_LABEL, folder);
  RenderPane_Show(pane, IDC_RENDER_FOLDER, folder);
}

void RenderDlg_OnTypeChange(HWND pane, tKVRENDERDLG* dlg) {
  IKvRenderFileClass* writer = RenderPane_Writer(dlg, RenderPane_Type(pane));
  dlg->holdsSurround = FALSE;
  if (writer) {
    DWORD flags = 0;
    writer->GetMediaFlags(&flags);
    dlg->edited.streams = flags & (KVRENDER_STREAM_AUDIO | KVRENDER_STREAM_VIDEO);
    if (!dlg->edited.streams) dlg->edited.streams = KVRENDER_STREAM_AUDIO;
    dlg->markersSupported = TRUE;
    dlg->pathReferenceSupported = TRUE;
    IKvRenderChannelMode* mode = nullptr;
    if (SUCCEEDED(writer->QueryInterface(IID_IKvRenderChannelMode, reinterpret_cast<void**>(&mode))) && mode) {
      dlg->holdsSurround = mode->GetChannelMode(0) == kRenderPaneSurroundMode;
      mode->Release();
    }
    writer->Release();
  }
  // The name keeps the type's extension.
  OPENFILENAMEW* ofn = RenderPane_Ofn(pane);
  WCHAR extension[256];
  FileDlg_FilterExtension(extension, ofn ? ofn->lpstrFilter : nullptr, RenderPane_Type(pane));
  HWND dialog = GetParent(pane);
  WCHAR typed[260] = {};
  GetDlgItemTextW(dialog, edt1, typed, 260);
  const bool fromTyped = typed[0] != 0;
  const std::u16string renamed = RenderPane_WithExtension(fromTyped ? typed : dlg->edited.outputPath, extension);
  lstrcpynW(dlg->edited.outputPath, renamed.c_str(), 260);
  const size_t slash = renamed.find_last_of(u"\\/");
  SetDlgItemTextW(dialog, edt1, fromTyped || slash == std::u16string::npos ? renamed.c_str() : renamed.c_str() + slash + 1);
  RenderPane_RefreshOptions(pane, dlg);
}

void RenderDlg_OnInitDialog(HWND pane, OPENFILENAMEW* ofn) {
  auto* dlg = reinterpret_cast<tKVRENDERDLG*>(ofn->lCustData);
  SetWindowLongPtrW(pane, DWLP_USER, reinterpret_cast<LONG_PTR>(dlg));
  SetWindowLongPtrW(pane, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(ofn));
  dlg->pane = pane;
  RenderPane_Show(pane, IDC_RENDER_FOLDER_LABEL, FALSE);
  RenderPane_Show(pane, IDC_RENDER_FOLDER, FALSE);
  RenderPane_Show(pane, IDC_RENDER_CUSTOM, dlg->showTemplateButtons);
  RenderPane_Show(pane, IDC_RENDER_ABOUT, dlg->showTemplateButtons);
  // Our file-format plug-ins have neither a template editor nor an about box.
  EnableWindow(GetDlgItem(pane, IDC_RENDER_CUSTOM), FALSE);
  EnableWindow(GetDlgItem(pane, IDC_RENDER_ABOUT), FALSE);
  dlg->edited.renderRange = g_kvPrefs.renderLoopOnly ? 1 : 0;
  dlg->edited.includeMarkers = g_kvPrefs.saveMarkers ? 1 : 0;
  dlg->edited.linkMode = g_kvPrefs.saveProjectDataInRenders == 1 ? 1 : 0;
  RenderPane_Show(pane, IDC_RENDER_LOOPONLY, dlg->showLoopRegion);
  RenderPane_Show(pane, IDC_RENDER_MARKERS, dlg->showMarkers);
  RenderPane_Show(pane, IDC_RENDER_PATHREF, dlg->showPathReference);
  RenderPane_Show(pane, IDC_RENDER_SEPARATE_TRACKS, dlg->separateTracksPossible);
  RenderPane_Show(pane, IDC_RENDER_SEPARATE_CHANNELS, dlg->separateChannelsPossible);
  dlg->stretchVideo = g_kvPrefs.doNotLetterBoxWhenRenderingVideo;
  dlg->fastResize = g_kvPrefs.useFastVideoScaling;
  const bool video = (dlg->edited.content & KVRENDER_CONTENT_VIDEO) != 0;
  RenderPane_Check(pane, IDC_RENDER_STRETCH_VIDEO, video && dlg->stretchVideo);
  RenderPane_Check(pane, IDC_RENDER_FAST_RESIZE, video && dlg->fastResize);
  EnableWindow(GetDlgItem(pane, IDC_RENDER_STRETCH_VIDEO), video);
  EnableWindow(GetDlgItem(pane, IDC_RENDER_FAST_RESIZE), video);
  RenderDlg_FillTemplates(pane, dlg);
  RenderDlg_OnTypeChange(pane, dlg);
}

// A typed name whose extension belongs to another listed type switches to it.
void RenderPane_FollowTypedExtension(HWND pane, tKVRENDERDLG* dlg) {
  HWND dialog = GetParent(pane);
  WCHAR typed[260] = {};
  GetDlgItemTextW(dialog, edt1, typed, 260);
  const int type = RenderDlg_TypeOfName(dlg, typed);
  if (type <= 0 || type == RenderPane_Type(pane)) return;
  OPENFILENAMEW* ofn = RenderPane_Ofn(pane);
  ofn->nFilterIndex = static_cast<DWORD>(type);
  SendDlgItemMessageW(dialog, cmb1, CB_SETCURSEL, static_cast<WPARAM>(type - 1), 0);
  RenderDlg_FillTemplates(pane, dlg);
  RenderDlg_OnTypeChange(pane, dlg);
}

// Another folder: it shows in the folder box, and a name typed meanwhile
// with another listed type's extension switches to that type.
void RenderDlg_OnFolderChange(HWND pane, tKVRENDERDLG* dlg) {
  WCHAR folder[260] = {};
  SendMessageW(GetParent(pane), CDM_GETFOLDERPATH, 260, reinterpret_cast<LPARAM>(folder));
  SetDlgItemTextW(pane, IDC_RENDER_FOLDER, folder);
  RenderPane_FollowTypedExtension(pane, dlg);
}

// Save: FALSE keeps the dialog open.
BOOL RenderDlg_OnFileOk(HWND pane, tKVRENDERDLG* dlg, const OPENFILENAMEW* ofn) {
  HWND dialog = GetParent(pane);
  if (dlg->pathReferenceSupported && IsDlgButtonChecked(pane, IDC_RENDER_PATHREF) &&
      (!dlg->project || Project_IsUntitled(dlg->project))) {
    KvMessageBox(dialog, App_String(kRenderPaneSaveProjectFirstId), nullptr, MB_OK | MB_ICONEXCLAMATION);
    return FALSE;
  }
  if (!(dlg->separateTracksPossible && dlg->separateTracks) && !RenderDlg_ConfirmOverwrite(dialog, dlg, ofn->lpstrFile))
    return FALSE;
  if (dlg->writer) dlg->writer->Release();
  dlg->writer = RenderPane_Writer(dlg, static_cast<int>(ofn->nFilterIndex));
  if (!dlg->writer) return FALSE;
  const LRESULT at = SendDlgItemMessageW(pane, IDC_RENDER_TEMPLATE, CB_GETCURSEL, 0, 0);
  dlg->chosenTemplate = at >= 0 ? static_cast<LONG>(SendDlgItemMessageW(pane, IDC_RENDER_TEMPLATE, CB_GETITEMDATA,
                                                                       static_cast<WPARAM>(at), 0))
                                : -1;
  g_kvPrefs.saveMarkers = dlg->edited.includeMarkers != 0;
  g_kvPrefs.saveProjectDataInRenders = dlg->edited.linkMode == 1 ? 1 : 0;
  g_kvPrefs.renderLoopOnly = dlg->edited.renderRange != 0;
  g_kvPrefs.doNotLetterBoxWhenRenderingVideo = dlg->stretchVideo;
  g_kvPrefs.useFastVideoScaling = dlg->fastResize;
  dlg->edited.stretchVideo = dlg->stretchVideo;
  dlg->edited.fastResizing = dlg->fastResize;
  return TRUE;
}

void RenderDlg_OnCommand(HWND pane, tKVRENDERDLG* dlg, UINT id, UINT code) {
  const BOOL on = IsDlgButtonChecked(pane, static_cast<int>(id)) == BST_CHECKED;
  switch (id) {
    case IDC_RENDER_TEMPLATE:
      if (code == CBN_SELCHANGE) {
        const LRESULT at = SendDlgItemMessageW(pane, IDC_RENDER_TEMPLATE, CB_GETCURSEL, 0, 0);
        if (at < 0) return;
        dlg->chosenTemplate = static_cast<LONG>(SendDlgItemMessageW(pane, IDC_RENDER_TEMPLATE, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
        IKvRenderFileClass* writer = RenderPane_Writer(dlg, RenderPane_Type(pane));
        if (writer) writer->SelectBuiltIn(static_cast<DWORD>(dlg->chosenTemplate));
        RenderPane_Describe(pane, dlg, writer);
        if (writer) writer->Release();
      }
      return;
    case IDC_RENDER_LOOPONLY: dlg->edited.renderRange = on; return;
    case IDC_RENDER_MARKERS: dlg->edited.includeMarkers = on; return;
    case IDC_RENDER_PATHREF: dlg->edited.linkMode = on ? 1 : 0; return;
    case IDC_RENDER_SEPARATE_TRACKS:
      dlg->separateTracks = on;
      RenderDlg_ShowFolderOrName(pane, dlg);
      return;
    case IDC_RENDER_STRETCH_VIDEO: dlg->stretchVideo = on; return;
    case IDC_RENDER_FAST_RESIZE: dlg->fastResize = on; return;
    default: return;
  }
}

LRESULT RenderDlg_OnNotify(HWND pane, tKVRENDERDLG* dlg, const OFNOTIFYW* note) {
  switch (note->hdr.code) {
    case CDN_TYPECHANGE:
      RenderDlg_FillTemplates(pane, dlg);
      RenderDlg_OnTypeChange(pane, dlg);
      return 0;
    case CDN_FOLDERCHANGE:
      RenderDlg_OnFolderChange(pane, dlg);
      return 0;
    case CDN_FILEOK:
      RenderPane_FollowTypedExtension(pane, dlg);
      return RenderDlg_OnFileOk(pane, dlg, note->lpOFN) ? 0 : 1;
    case CDN_INITDONE:
      dlg->initDone = TRUE;
      return 0;
    default:
      return 0;
  }
}


int RenderDlg_TypeOfName(const tKVRENDERDLG* dlg, LPCWSTR name) {
  const std::u16string extension = RenderPane_Extension(name);
  if (extension.empty() || !dlg->filter) return 0;
  int position = 1;
  for (LPCWSTR p = dlg->filter; *p; ++position) {
    p += lstrlenW(p) + 1;
    const std::u16string patterns(p);
    p += lstrlenW(p) + 1;
    size_t start = 0;
    while (start <= patterns.size()) {
      size_t end = patterns.find(u';', start);
      if (end == std::u16string::npos) end = patterns.size();
      const std::u16string one = patterns.substr(start, end - start);
      const size_t dot = one.find(u'.');
      if (dot != std::u16string::npos && lstrcmpiW(one.c_str() + dot + 1, extension.c_str()) == 0) return position;
      start = end + 1;
    }
  }
  return 0;
}

BOOL RenderDlg_ConfirmOverwrite(HWND owner, const tKVRENDERDLG* dlg, LPCWSTR path) {
  const auto exists = [](const std::u16string& file) { return GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES; };
  if (dlg->edited.mixerType == 2 && !dlg->holdsSurround) {
    // One file per channel: "<name> <channel>.<ext>".
    const std::u16string full(path);
    const size_t slash = full.find_last_of(u"\\/");
    const size_t dot = full.rfind(u'.');
    const bool hasExt = dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash);
    const std::u16string stem = hasExt ? full.substr(0, dot) : full;
    const std::u16string ext = hasExt ? full.substr(dot) : std::u16string();
    bool any = false;
    for (UINT id : kRenderPaneChannelNames) any = any || exists(stem + u" " + App_String(id) + ext);
    return !any || KvMessageBox(owner, App_String(kRenderPaneReplaceChannelsId), nullptr,
                                MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
  }
  if (!exists(path)) return TRUE;
  WCHAR text[600];
  // The file name is an argument of the sentence, never a format of its own.
  KvFormatWithText(text, 600, App_String(kRenderPaneReplaceId), path);
  return KvMessageBox(owner, text, nullptr, MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) == IDYES;
}

UINT_PTR CALLBACK RenderDlg_HookProc(HWND pane, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    RenderDlg_OnInitDialog(pane, reinterpret_cast<OPENFILENAMEW*>(lParam));
    return TRUE;
  }
  tKVRENDERDLG* dlg = RenderPane_Record(pane);
  if (!dlg) return FALSE;
  switch (msg) {
    case WM_COMMAND:
      RenderDlg_OnCommand(pane, dlg, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_NOTIFY:
      SetWindowLongPtrW(pane, DWLP_MSGRESULT, RenderDlg_OnNotify(pane, dlg, reinterpret_cast<const OFNOTIFYW*>(lParam)));
      return TRUE;
    case WM_CONTEXTMENU: return TRUE;
    case WM_DESTROY:
      SendDlgItemMessageW(pane, IDC_RENDER_TEMPLATE, CB_RESETCONTENT, 0, 0);
      return FALSE;
    default: return FALSE;
  }
}
