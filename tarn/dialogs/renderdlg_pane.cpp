// The render options pane under the save dialog: the type's templates and
// description, the option boxes, the name's extension kept with the type
// (a typed extension of another type switches to it), and the checks that
// may keep the dialog open at Save.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "dialogs/renderdlg.h"
#include "platform/com/unknown.h"
#include "platform/files/fileattr.h"
#include "platform/unicode.h"
#include "platform/window/combobox.h"
#include "platform/window/dialog.h"
#include "platform/window/edit.h"
#include "project/project.h"
#include "shell/appstate.h"
#include "shell/strings.h"
#include "tarnk/browse/fiowizard.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "trackview/trackview.h"

namespace {

constexpr UINT kRenderPaneReplaceId = 1008;
constexpr UINT kRenderPaneReplaceChannelsId = 2355;
constexpr UINT kRenderPaneSaveProjectFirstId = 61142;
// App_String ids of the words that RenderDlg_ConfirmOverwrite puts before the extension when it
// looks for per-channel files.
constexpr UINT kRenderPaneChannelNames[] = {1535, 1536, 1537, 1538, 1539, 1540};
// Compared for equality with GetChannelMode(0), not tested as a bit mask.
constexpr DWORD kRenderPaneSurroundMode = 0x3F;

// Null until RenderDlg_OnInitDialog has stored the record, so RenderDlg_HookProc tests it before
// handling any other message.
tKVRENDERDLG* RenderPane_Record(HWND pane) { return reinterpret_cast<tKVRENDERDLG*>(GetWindowLongPtrW(pane, DWLP_USER)); }

// The same structure the save dialog works on: nFilterIndex is read through it, and
// RenderPane_FollowTypedExtension writes it.
OPENFILENAMEW* RenderPane_Ofn(HWND pane) {
  return reinterpret_cast<OPENFILENAMEW*>(GetWindowLongPtrW(pane, GWLP_USERDATA));
}

void RenderPane_Check(HWND pane, int id, BOOL on) { CheckDlgButton(pane, id, on ? BST_CHECKED : BST_UNCHECKED); }

void RenderPane_Show(HWND pane, int id, BOOL shown) { ShowWindow(GetDlgItem(pane, id), shown ? SW_SHOW : SW_HIDE); }

// The name box's text with its extension replaced by `extension`.
std::u16string RenderPane_WithExtension(const std::u16string& name, LPCWSTR extension) {
  // A dot counts as an extension only after the last separator: "C:\v1.2\mix" with "wav" has its
  // dot at 5 and its slash at 7, so nothing is cut and the result is "C:\v1.2\mix.wav".
  std::u16string out = name;
  const size_t slash = out.find_last_of(u"\\/");
  const size_t dot = out.rfind(u'.');
  if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) out.resize(dot);
  // An empty extension just strips the old one: "mix.wav" becomes "mix", without a trailing dot.
  if (extension[0]) out += u"." + std::u16string(extension);
  return out;
}

// The text after the last dot, without the dot: "mix.wav" gives "wav". A name without a dot, one
// ending in a dot and one whose last dot is in a folder name all give an empty string.
std::u16string RenderPane_Extension(LPCWSTR name) {
  const std::u16string text(name);
  const size_t slash = text.find_last_of(u"\\/");
  const size_t dot = text.rfind(u'.');
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
  return text.substr(dot + 1);
}

}  // namespace

// The render's path after a type change: the typed name (or, with none, the
// current path) with the type's extension, in the folder of the current
// path when it has one. At Save the current path is the dialog's full
// answer while the name box holds only what was typed: a bare name must not
// leave that folder for the working directory.
std::u16string RenderPane_RenamedPath(const std::u16string& current, const std::u16string& typed, LPCWSTR extension) {
  // With current "D:\Out\song.wav", typed "take2" and extension "mp3", this gives "take2.mp3", and
  // the last line puts "D:\Out\" before it.
  const std::u16string renamed = RenderPane_WithExtension(typed.empty() ? current : typed, extension);
  const size_t folderEnd = current.find_last_of(u"\\/");
  // With nothing typed, `renamed` was made from `current` and already has its folder. With no
  // folder in `current` there is none to add.
  if (typed.empty() || folderEnd == std::u16string::npos) return renamed;
  const size_t nameStart = renamed.find_last_of(u"\\/");
  return current.substr(0, folderEnd + 1) + (nameStart == std::u16string::npos ? renamed : renamed.substr(nameStart + 1));
}

// One-based, as Windows counts filters, so callers index `classes` with the result minus one. 0
// means no type, and RenderDlg_GetWriter refuses it along with anything above classCount.
int RenderDlg_PaneType(HWND pane) {
  OPENFILENAMEW* ofn = RenderPane_Ofn(pane);
  return ofn ? static_cast<int>(ofn->nFilterIndex) : 0;
}

// The loop region of the main track view, when it has one of nonzero length.
bool RenderPane_HasLoopRegion() {
  const tKVTRACKVIEW* view = TrackView_Main();
  // Without a main track view the loop box ends up disabled, just as with an empty region.
  if (!view) return false;
  LONGLONG start = 0, length = 0;
  TrackView_GetLoopRegion(view, &start, &length);
  return length > 0;
}

// Sets the boxes from the record. Greying and clearing a box leaves the user's choice in the
// record, apart from separateChannels, so the tick returns when a type that allows it is chosen.
// The stream mask and holdsSurround must already be those of the current type.
void RenderPane_RefreshOptions(HWND pane, tKVRENDERDLG* dlg) {
  const BOOL audio = (dlg->edited.streams & KVRENDER_STREAM_AUDIO) != 0;
  const bool loop = audio && RenderPane_HasLoopRegion();
  EnableWindow(GetDlgItem(pane, IDC_RENDER_LOOPONLY), loop);
  RenderPane_Check(pane, IDC_RENDER_LOOPONLY, loop && dlg->edited.renderRange);
  EnableWindow(GetDlgItem(pane, IDC_RENDER_MARKERS), audio && dlg->markersSupported);
  RenderPane_Check(pane, IDC_RENDER_MARKERS, audio && dlg->edited.includeMarkers);
  EnableWindow(GetDlgItem(pane, IDC_RENDER_PATHREF), audio && dlg->pathReferenceSupported);
  RenderPane_Check(pane, IDC_RENDER_PATHREF, audio && dlg->edited.linkMode == 1);
  // Separate tracks need a project without video and a mixer type other than 2; that mixer type is
  // handled by separate channels below.
  const bool tracks = audio && !dlg->edited.hasVideo && dlg->edited.mixerType != 2;
  EnableWindow(GetDlgItem(pane, IDC_RENDER_SEPARATE_TRACKS), tracks);
  RenderPane_Check(pane, IDC_RENDER_SEPARATE_TRACKS, tracks && dlg->separateTracks);
  // Derived here and not chosen by the user, which is why its box stays disabled and
  // RenderDlg_OnCommand has no case for it. A type that holds surround in one file turns it off.
  dlg->separateChannels = audio && dlg->edited.mixerType == 2 && !dlg->holdsSurround;
  EnableWindow(GetDlgItem(pane, IDC_RENDER_SEPARATE_CHANNELS), FALSE);
  RenderPane_Check(pane, IDC_RENDER_SEPARATE_CHANNELS, dlg->separateChannels);
}

// Swaps the save dialog's name label and box for the folder label and box when the render makes
// several files. RenderDlg_AdoptFolderControls must have run first, because the folder controls
// are looked up in the dialog and not in the pane.
void RenderDlg_ShowFolderOrName(HWND pane, tKVRENDERDLG* dlg) {
  // separateTracks counts only where separate tracks are possible, so a leftover flag cannot hide
  // the name box.
  const bool folder = (dlg->separateTracksPossible && dlg->separateTracks) || dlg->separateChannels || dlg->multiFile;
  HWND dialog = GetParent(pane);
  ShowWindow(GetDlgItem(dialog, stc3), folder ? SW_HIDE : SW_SHOW);
  ShowWindow(GetDlgItem(dialog, edt1), folder ? SW_HIDE : SW_SHOW);
  // The folder controls stand in the save dialog, over its name controls.
  ShowWindow(GetDlgItem(dialog, IDC_RENDER_FOLDER_LABEL), folder ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(dialog, IDC_RENDER_FOLDER), folder ? SW_SHOW : SW_HIDE);
}

// Moves the folder label and box out of the pane onto the save dialog, at the places of its name
// label and name box. A second call finds nothing to move, since GetDlgItem looks among the pane's
// own children and the controls are no longer there.
void RenderDlg_AdoptFolderControls(HWND pane) {
  HWND dialog = GetParent(pane);
  const struct {
    int own, over;
  } moves[] = {{IDC_RENDER_FOLDER_LABEL, stc3}, {IDC_RENDER_FOLDER, edt1}};
  for (const auto& m : moves) {
    HWND control = GetDlgItem(pane, m.own);
    HWND target = GetDlgItem(dialog, m.over);
    if (!control || !target) continue;
    RECT r{};
    GetWindowRect(target, &r);
    // GetWindowRect answers in screen coordinates, while SetWindowPos places a child in its
    // parent's client coordinates. Mapping two points converts both corners of the rectangle.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    // Hidden before it changes parent, so it does not appear over the name box;
    // RenderDlg_ShowFolderOrName decides later which of the two is seen.
    ShowWindow(control, SW_HIDE);
    SetParent(control, dialog);
    // Inserting the control after its target in the z-order also gives it the target's place in
    // the tab order.
    SetWindowPos(control, target, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOACTIVATE);
  }
}

// Shortens the pane to end below its last visible option, so hidden rows leave no blank space. It
// can only shrink the pane.
void RenderDlg_FitPane(HWND pane, const tKVRENDERDLG* dlg) {
  // With the loop, separate-file and marker rows present, the template's full height is needed.
  if (dlg->showLoopRegion && (dlg->separateTracksPossible || dlg->separateChannelsPossible) && dlg->showMarkers) return;
  // The last option box shown, or the description when none is.
  const int last = dlg->showMarkers ? IDC_RENDER_MARKERS
                   : dlg->showLoopRegion ? IDC_RENDER_LOOPONLY
                                         : IDC_RENDER_DESCRIPTION;
  HWND control = GetDlgItem(pane, last);
  if (!control) return;
  RECT r{}, paneRect{};
  GetWindowRect(control, &r);
  // The bottom edge is needed relative to the pane's client area, because it becomes the pane's
  // new height.
  MapWindowPoints(nullptr, pane, reinterpret_cast<POINT*>(&r), 2);
  GetWindowRect(pane, &paneRect);
  // An edge and eight pixels of margin go below the control: a bottom of 140 with an edge of 2
  // gives a height of 150.
  const int height = r.bottom + GetSystemMetrics(SM_CYEDGE) + 8;
  if (height < paneRect.bottom - paneRect.top)
    SetWindowPos(pane, nullptr, 0, 0, paneRect.right - paneRect.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The streams the type writes into the edited description.
void RenderPane_TakeStreams(tKVRENDERDLG* dlg, IKvRenderFileClass* writer) {
  // Stays zero if the call fails without writing it, and then the audio fallback below applies.
  DWORD flags = 0;
  writer->GetMediaFlags(&flags);
  dlg->edited.streams = flags & (KVRENDER_STREAM_AUDIO | KVRENDER_STREAM_VIDEO);
  // A type that reports neither stream counts as audio, because RenderPane_RefreshOptions would
  // otherwise disable every audio option.
  if (!dlg->edited.streams) dlg->edited.streams = KVRENDER_STREAM_AUDIO;
}

// Brings the record, the name and the option boxes into line with the type now selected.
// RenderDlg_GetWriter first sets the stream mask to audio and video; RenderPane_TakeStreams then
// narrows it to what the renderer reports. Without a renderer the wide mask remains, and the name
// still gets the type's extension.
void RenderDlg_OnTypeChange(HWND pane, tKVRENDERDLG* dlg) {
  PlatComPtr<IKvRenderFileClass> writer;
  RenderDlg_GetWriter(pane, dlg, writer.put());
  // Cleared first, since only a renderer with the channel mode interface sets it again; otherwise
  // the previous type's answer would remain.
  dlg->holdsSurround = FALSE;
  // "Custom..." edits the renderer's settings on its own pages.
  EnableWindow(GetDlgItem(pane, IDC_RENDER_CUSTOM),
               dlg->showTemplateButtons && writer && writer->GetPropertyPageCount() > 0);
  if (writer) {
    RenderPane_TakeStreams(dlg, writer.get());
    dlg->markersSupported = TRUE;
    dlg->pathReferenceSupported = TRUE;
    // The interface is optional: a renderer without it is treated as not holding surround.
    PlatComPtr<IKvRenderChannelMode> mode;
    if (SUCCEEDED(writer->QueryInterface(IID_IKvRenderChannelMode, mode.putVoid())) && mode)
      dlg->holdsSurround = mode->GetChannelMode(0) == kRenderPaneSurroundMode;
  }
  writer = nullptr;
  // The name keeps the type's extension.
  OPENFILENAMEW* ofn = RenderPane_Ofn(pane);
  WCHAR extension[256];
  FileDlg_FilterExtension(extension, ofn ? ofn->lpstrFilter : nullptr, RenderDlg_PaneType(pane));
  HWND dialog = GetParent(pane);
  WCHAR typed[260] = {};
  GetDlgItemTextW(dialog, edt1, typed, 260);
  // Kept because the box and the record need different forms: the box shows what the user typed,
  // the record needs the folder as well.
  const bool fromTyped = typed[0] != 0;
  const std::u16string renamed = RenderPane_WithExtension(fromTyped ? typed : dlg->edited.outputPath, extension);
  // With outputPath "D:\Out\song.wav" and "mp3", an empty box gives the path "D:\Out\song.mp3" and
  // shows "song.mp3"; a typed "take2" gives "D:\Out\take2.mp3" and shows "take2.mp3".
  const std::u16string path = RenderPane_RenamedPath(dlg->edited.outputPath, typed, extension);
  // Copies at most 259 units and the terminator, so a longer path is cut and not written past the
  // buffer.
  lstrcpynW(dlg->edited.outputPath, path.c_str(), 260);
  const size_t slash = renamed.find_last_of(u"\\/");
  // Typed text goes back as typed, with any folder in it; a name taken from the record is shown
  // without its folder.
  SetDlgItemTextW(dialog, edt1, fromTyped || slash == std::u16string::npos ? renamed.c_str() : renamed.c_str() + slash + 1);
  // Comes last because it reads the streams and holdsSurround set above.
  RenderPane_RefreshOptions(pane, dlg);
}

// Ties the record to the pane and fills the controls. Both window pointers must be stored before
// the templates are filled, since RenderDlg_PaneType reads the type through them.
void RenderDlg_OnInitDialog(HWND pane, OPENFILENAMEW* ofn) {
  auto* dlg = reinterpret_cast<tKVRENDERDLG*>(ofn->lCustData);
  SetWindowLongPtrW(pane, DWLP_USER, reinterpret_cast<LONG_PTR>(dlg));
  SetWindowLongPtrW(pane, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(ofn));
  dlg->pane = pane;
  // Must come before the next call, which looks for the folder controls in the save dialog.
  RenderDlg_AdoptFolderControls(pane);
  RenderDlg_ShowFolderOrName(pane, dlg);
  RenderPane_Show(pane, IDC_RENDER_CUSTOM, dlg->showTemplateButtons);
  RenderPane_Show(pane, IDC_RENDER_ABOUT, dlg->showTemplateButtons);
  // Our file-format plug-ins have no about box.
  EnableWindow(GetDlgItem(pane, IDC_RENDER_ABOUT), FALSE);
  // The options start from the preferences, overwriting what the record held; RenderDlg_OnFileOk
  // writes them back after a successful Save.
  dlg->edited.renderRange = g_kvPrefs.renderLoopOnly ? 1 : 0;
  dlg->edited.includeMarkers = g_kvPrefs.saveMarkers ? 1 : 0;
  // Only the preference value 1 turns the link on; any other value counts as off.
  dlg->edited.linkMode = g_kvPrefs.saveProjectDataInRenders == 1 ? 1 : 0;
  RenderPane_Show(pane, IDC_RENDER_LOOPONLY, dlg->showLoopRegion);
  RenderPane_Show(pane, IDC_RENDER_MARKERS, dlg->showMarkers);
  RenderPane_Show(pane, IDC_RENDER_PATHREF, dlg->showPathReference);
  RenderPane_Show(pane, IDC_RENDER_SEPARATE_TRACKS, dlg->separateTracksPossible);
  RenderPane_Show(pane, IDC_RENDER_SEPARATE_CHANNELS, dlg->separateChannelsPossible);
  dlg->stretchVideo = g_kvPrefs.doNotLetterBoxWhenRenderingVideo;
  dlg->fastResize = g_kvPrefs.useFastVideoScaling;
  // These two boxes depend on the project's content and not on the chosen type, so they are set
  // once here and not in RenderPane_RefreshOptions.
  const bool video = (dlg->edited.content & KVRENDER_CONTENT_VIDEO) != 0;
  RenderPane_Check(pane, IDC_RENDER_STRETCH_VIDEO, video && dlg->stretchVideo);
  RenderPane_Check(pane, IDC_RENDER_FAST_RESIZE, video && dlg->fastResize);
  EnableWindow(GetDlgItem(pane, IDC_RENDER_STRETCH_VIDEO), video);
  EnableWindow(GetDlgItem(pane, IDC_RENDER_FAST_RESIZE), video);
  // Filling the templates sets the stream mask back to audio and video, so the type change has to
  // follow it and narrow the mask again. The same order is kept wherever the type changes.
  RenderDlg_FillTemplates(pane, dlg, -1, FALSE);
  RenderDlg_OnTypeChange(pane, dlg);
}

// A typed name whose extension belongs to another listed type switches to it.
void RenderPane_FollowTypedExtension(HWND pane, tKVRENDERDLG* dlg) {
  HWND dialog = GetParent(pane);
  WCHAR typed[260] = {};
  GetDlgItemTextW(dialog, edt1, typed, 260);
  const int type = RenderDlg_TypeOfName(dlg, typed);
  // Staying on the same type must do nothing: a refill would replace the template the user picked
  // with the default one.
  if (type <= 0 || type == RenderDlg_PaneType(pane)) return;
  OPENFILENAMEW* ofn = RenderPane_Ofn(pane);
  // CB_SETCURSEL sends no change notification, so the filter index, the templates and the type's
  // settings are all updated by hand here.
  ofn->nFilterIndex = static_cast<DWORD>(type);
  // The combo box counts from 0 and the filter index from 1: type 3 is row 2.
  SendDlgItemMessageW(dialog, cmb1, CB_SETCURSEL, static_cast<WPARAM>(type - 1), 0);
  RenderDlg_FillTemplates(pane, dlg, -1, FALSE);
  RenderDlg_OnTypeChange(pane, dlg);
}

// Another folder: it shows in the folder box, and a name typed meanwhile
// with another listed type's extension switches to that type.
void RenderDlg_OnFolderChange(HWND pane, tKVRENDERDLG* dlg) {
  WCHAR folder[260] = {};
  // The folder is asked of the save dialog, the pane's parent; the zeroed buffer leaves the folder
  // box empty if the request fails.
  SendMessageW(GetParent(pane), CDM_GETFOLDERPATH, 260, reinterpret_cast<LPARAM>(folder));
  SetDlgItemTextW(GetParent(pane), IDC_RENDER_FOLDER, folder);
  RenderPane_FollowTypedExtension(pane, dlg);
}

// The type's renderer may write: one not ready offers its install wizard,
// and the plug-in may refuse the chosen template. FALSE keeps the dialog open.
BOOL RenderDlg_WriterReady(HWND dialog, tKVRENDERDLG* dlg, LONG cls) {
  // Only this one code leads to the wizard; any other result goes on to the template check. After
  // the wizard the user has to press Save again.
  if (dlg->manager->RendererQuery(dlg->writer) == KVERR_FORMATPLUGININIT) {
    KvShowFioInstallWizard(dialog, dlg->manager, static_cast<DWORD>(cls), FALSE, 0, 0);
    return FALSE;
  }
  // Only `invalid` decides; `checked` and the function's own result are not used.
  int checked = 1, invalid = 0;
  KvFioValidateTemplate(dialog, dlg->manager, static_cast<DWORD>(cls), TRUE, nullptr, 1, 1, &checked, &invalid, 0, 1);
  return invalid == 0;
}

// Save: FALSE keeps the dialog open.
BOOL RenderDlg_OnFileOk(HWND pane, tKVRENDERDLG* dlg, const OPENFILENAMEW* ofn) {
  // The checks run from cheap to costly, and the preferences are written only after all have
  // passed, so a refused Save leaves them as they were.
  HWND dialog = GetParent(pane);
  // A reference to the project needs a project that has been saved under a name; none at all or an
  // untitled one stops the Save with a message.
  if (dlg->pathReferenceSupported && IsDlgButtonChecked(pane, IDC_RENDER_PATHREF) &&
      (!dlg->project || Project_IsUntitled(dlg->project))) {
    KvMessageBox(dialog, App_String(kRenderPaneSaveProjectFirstId), nullptr, MB_OK | MB_ICONEXCLAMATION);
    return FALSE;
  }
  // The question concerns the single chosen name, so it is skipped when each track is rendered
  // separately.
  if (!(dlg->separateTracksPossible && dlg->separateTracks) && !RenderDlg_ConfirmOverwrite(dialog, dlg, ofn->lpstrFile))
    return FALSE;
  // An earlier Save may have left a renderer here. RenderDlg_GetWriter nulls its output first,
  // which would lose that reference unreleased.
  PlatComClear(dlg->writer);
  if (FAILED(RenderDlg_GetWriter(pane, dlg, &dlg->writer)) || !dlg->writer) return FALSE;
  // RenderDlg_GetWriter has just set the mask back to both streams, so it is narrowed again.
  RenderPane_TakeStreams(dlg, dlg->writer);
  // The index is in range because RenderDlg_GetWriter would have failed for a type outside the
  // list.
  if (!RenderDlg_WriterReady(dialog, dlg, dlg->classes[RenderDlg_PaneType(pane) - 1])) {
    PlatComClear(dlg->writer);
    return FALSE;
  }
  // The row is not the template's number, since unsuitable templates are left out of the list; the
  // number is in the item data. No selection gives -1.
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
  // Used only in the check box cases. They store the box's present state whatever the notification
  // code is, so a repeated message does no harm.
  const BOOL on = IsDlgButtonChecked(pane, static_cast<int>(id)) == BST_CHECKED;
  switch (id) {
    case IDC_RENDER_TEMPLATE:
      if (code == CBN_SELCHANGE) {
        RenderDlg_OnTemplateChange(pane, dlg);
      }
      return;
    case IDC_RENDER_CUSTOM:
      if (code == BN_CLICKED) RenderDlg_EditTemplate(pane, dlg);
      return;
    case IDC_RENDER_LOOPONLY: dlg->edited.renderRange = on; return;
    case IDC_RENDER_MARKERS: dlg->edited.includeMarkers = on; return;
    case IDC_RENDER_PATHREF: dlg->edited.linkMode = on ? 1 : 0; return;
    case IDC_RENDER_SEPARATE_TRACKS:
      // This choice decides between one file and several, so the name and folder controls are
      // switched at once.
      dlg->separateTracks = on;
      RenderDlg_ShowFolderOrName(pane, dlg);
      return;
    case IDC_RENDER_STRETCH_VIDEO: dlg->stretchVideo = on; return;
    case IDC_RENDER_FAST_RESIZE: dlg->fastResize = on; return;
    default: return;
  }
}

// The result matters for CDN_FILEOK, where a nonzero value keeps the save dialog open.
LRESULT RenderDlg_OnNotify(HWND pane, tKVRENDERDLG* dlg, const OFNOTIFYW* note) {
  switch (note->hdr.code) {
    case CDN_TYPECHANGE:
      RenderDlg_FillTemplates(pane, dlg, -1, FALSE);
      RenderDlg_OnTypeChange(pane, dlg);
      return 0;
    case CDN_FOLDERCHANGE:
      RenderDlg_OnFolderChange(pane, dlg);
      return 0;
    case CDN_FILEOK:
      // A name typed with another type's extension must switch the type before the checks, which
      // use the renderer of the current type.
      RenderPane_FollowTypedExtension(pane, dlg);
      return RenderDlg_OnFileOk(pane, dlg, note->lpOFN) ? 0 : 1;
    case CDN_INITDONE:
      // Windows sends CDN_INITDONE once it has finished arranging the dialog's controls, so the
      // pane is resized only then.
      RenderDlg_FitPane(pane, dlg);
      dlg->initDone = TRUE;
      return 0;
    default:
      return 0;
  }
}


// Finds the first listed type with a pattern for the name's extension, counted from 1 like
// nFilterIndex. 0 means no extension, no filter or no match, and the caller then keeps its type.
int RenderDlg_TypeOfName(const tKVRENDERDLG* dlg, LPCWSTR name) {
  const std::u16string extension = RenderPane_Extension(name);
  if (extension.empty() || !dlg->filter) return 0;
  int position = 1;
  // The filter is a run of label and pattern strings, each ended by a null, and an empty label
  // ends it. Each turn skips one label and reads one pattern string, so `position` counts pairs.
  for (LPCWSTR p = dlg->filter; *p; ++position) {
    p += lstrlenW(p) + 1;
    const std::u16string patterns(p);
    p += lstrlenW(p) + 1;
    size_t start = 0;
    // "*.wav;*.w64" is 11 units long: the first pattern ends at 5, the second starts at 6 and ends
    // at 11, and `start` becomes 12, which ends the loop.
    while (start <= patterns.size()) {
      size_t end = patterns.find(u';', start);
      if (end == std::u16string::npos) end = patterns.size();
      const std::u16string one = patterns.substr(start, end - start);
      const size_t dot = one.find(u'.');
      // The comparison ignores case, so "MIX.WAV" finds "*.wav". The pattern "*.*" leaves "*",
      // which matches no ordinary extension.
      if (dot != std::u16string::npos && lstrcmpiW(one.c_str() + dot + 1, extension.c_str()) == 0) return position;
      start = end + 1;
    }
  }
  return 0;
}

// TRUE means the render may go on, either because nothing is there to replace or because the user
// agreed.
BOOL RenderDlg_ConfirmOverwrite(HWND owner, const tKVRENDERDLG* dlg, LPCWSTR path) {
  // A folder of that name counts as existing too; a failed query counts as nothing there.
  const auto exists = [](const std::u16string& file) { return GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES; };
  if (dlg->edited.mixerType == 2 && !dlg->holdsSurround) {
    // One file per channel: "<name> <channel>.<ext>".
    const std::u16string full(path);
    const size_t slash = full.find_last_of(u"\\/");
    const size_t dot = full.rfind(u'.');
    const bool hasExt = dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash);
    // "D:\Out\mix.wav" splits into "D:\Out\mix" and ".wav". The dot stays with the extension, so a
    // name without one gets no stray dot.
    const std::u16string stem = hasExt ? full.substr(0, dot) : full;
    const std::u16string ext = hasExt ? full.substr(dot) : std::u16string();
    bool any = false;
    // The first file found is enough, and one question then covers the whole set.
    for (UINT id : kRenderPaneChannelNames) any = any || exists(stem + u" " + App_String(id) + ext);
    return !any || KvMessageBox(owner, App_String(kRenderPaneReplaceChannelsId), nullptr,
                                MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
  }
  if (!exists(path)) return TRUE;
  WCHAR text[600];
  // The file name is an argument of the sentence, never a format of its own.
  KvFormatWithText(text, 600, App_String(kRenderPaneReplaceId), path);
  // No is the default button, so pressing Enter does not replace the file.
  return KvMessageBox(owner, text, nullptr, MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) == IDYES;
}

UINT_PTR CALLBACK RenderDlg_HookProc(HWND pane, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    RenderDlg_OnInitDialog(pane, reinterpret_cast<OPENFILENAMEW*>(lParam));
    return TRUE;
  }
  tKVRENDERDLG* dlg = RenderPane_Record(pane);
  // Windows sends some messages, such as WM_SETFONT, before WM_INITDIALOG, when there is no record
  // yet.
  if (!dlg) return FALSE;
  switch (msg) {
    case WM_COMMAND:
      RenderDlg_OnCommand(pane, dlg, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_NOTIFY:
      // A dialog procedure hands back a notification's result through DWLP_MSGRESULT and returns
      // TRUE; returning the value itself would not keep the dialog open at Save.
      SetWindowLongPtrW(pane, DWLP_MSGRESULT, RenderDlg_OnNotify(pane, dlg, reinterpret_cast<const OFNOTIFYW*>(lParam)));
      return TRUE;
    case WM_CONTEXTMENU: return TRUE;
    case WM_DESTROY:
      SendDlgItemMessageW(pane, IDC_RENDER_TEMPLATE, CB_RESETCONTENT, 0, 0);
      return FALSE;
    default: return FALSE;
  }
}
