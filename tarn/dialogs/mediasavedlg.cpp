/*
 * Asks the user for the name of a media file to save and hands it back only once it is accepted.
 * Each of the three dialogs prepares a filter text, a starting folder and a proposed name, puts
 * them in one record through MediaSave_PlainRecord and shows it through MediaSaveDlg_Show, where
 * an installed procedure can replace the system dialog. While the dialog is open its hook can
 * refuse the OK, and afterwards a name in the temporary folder is refused. Filter texts must have
 * their bars turned into terminators before the default extension is read from them.
 */
#include "dialogs/mediasavedlg.h"

#include <string>

#include "host/services.h"
#include "midi4/midifile.h"
#include "platform/com/unknown.h"
#include "platform/unicode.h"
#include "platform/window/combobox.h"
#include "project/freename.h"
#include "project/projcurrent.h"
#include "project/projprefs.h"
#include "project/project.h"
#include "shell/appstate.h"
#include "shell/strings.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/core/ui/wndcenter.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tracks/media.h"
#include "tracks/media_open.h"
#include "tracks/track.h"

namespace {

constexpr UINT kMediaSaveTitleSaveAsNew = 1542;
constexpr UINT kMediaSaveTitleExportGroove = 2918;
constexpr UINT kMediaSaveTempFolderRefused = 1054;
constexpr UINT kMediaSaveGrooveTypeName = 2908, kMediaSaveGrooveTypePattern = 2909;
constexpr UINT kMediaSaveMidiTypeName = 2660, kMediaSaveMidiTypePattern = 2661;
constexpr UINT kMediaSaveAllFilesName = 1029, kMediaSaveAllFilesPattern = 1030;
constexpr DWORD_PTR kMediaSaveNameLengthOperation = 23;
constexpr HRESULT kMediaSaveNameTooLong = static_cast<HRESULT>(0x800700CEu);  // the file name exceeds the range
constexpr int kMediaSaveFilterChars = 1024;
constexpr DWORD kMediaSavePlainFlags =
    OFN_EXPLORER | OFN_ENABLESIZING | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_ENABLEHOOK;

KVMEDIASAVESHOWPROC g_mediaSaveShow = nullptr;

BOOL MediaSave_SystemShow(OPENFILENAMEW* ofn) { return GetSaveFileNameW(ofn); }

// The trailing separator is kept: "C:\Songs\a.mid" gives "C:\Songs\". A null path or one without a
// separator gives an empty string.
std::u16string MediaSave_FolderOf(LPCWSTR path) {
  std::u16string p(path ? path : u"");
  const size_t slash = p.find_last_of(u"\\/");
  return slash == std::u16string::npos ? std::u16string() : p.substr(0, slash + 1);
}

// The extension of the filter's first pattern ("*.mid" gives "mid").
std::u16string MediaSave_FirstExtension(LPCWSTR filter) {
  // The filter is a list of terminated strings, name first, so the first pattern starts just past
  // the first terminator. For an empty filter this reads the second character, which is why the
  // buffers passed here start zeroed.
  const WCHAR* pattern = filter + lstrlenW(filter) + 1;
  std::u16string ext;
  const WCHAR* dot = pattern;
  while (*dot && *dot != u'.') ++dot;
  // The copy stops at a semicolon, so "*.mid;*.midi" gives "mid". A pattern without a dot gives an
  // empty extension.
  if (*dot)
    for (const WCHAR* c = dot + 1; *c && *c != u';'; ++c) ext += *c;
  return ext;
}

int MediaSave_RefuseTemp(HWND owner) {
  KvMessageBox(owner, App_String(kMediaSaveTempFolderRefused), nullptr, MB_OK | MB_ICONEXCLAMATION);
  return 0;
}

// Tabs of a string-table filter to the '|' form, then to terminators.
void MediaSave_FilterFrom(LPCWSTR given, LPWSTR out, int size) {
  // One place less than the buffer is offered, which leaves room for the second terminator that
  // ends a filter list. With 1024 characters, at most 1022 are copied, and places 1022 and 1023
  // can both hold terminators.
  lstrcpynW(out, given, size - 1);
  out[size - 1] = 0;
  FileDlg_BarsToNulls(out);
}

// The record stores the pointers it is given, so the name, filter, folder, title and extension
// must outlive the dialog. `file` must have room for KVFILEDLG_MAXNAMECHARS + 1 characters, since
// the dialog writes the choice back into it.
void MediaSave_PlainRecord(OPENFILENAMEW& ofn, HWND owner, LPWSTR file, LPCWSTR filter, LPCWSTR folder, LPCWSTR title,
                           LPCWSTR extension) {
  ofn = OPENFILENAMEW{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = KVFILEDLG_MAXNAMECHARS + 1;
  // An empty folder is passed as null, which leaves the starting folder to the system.
  ofn.lpstrInitialDir = folder && folder[0] ? folder : nullptr;
  ofn.lpstrTitle = title;
  ofn.lpstrDefExt = extension && extension[0] ? extension : nullptr;
  ofn.Flags = kMediaSavePlainFlags;
  ofn.lpfnHook = FileDlg_PlainHookProc;
}

// The filter of the reader type that reads the track's media: the MIDI
// code's own type for a MIDI file, else the file-format plug-in's; all
// files when no reader claims it.
void MediaSave_TrackFilter(const tKVTRACK* track, LPWSTR out, int size) {
  // FileDlg_ReaderTypeFilter appends to what is there, so the text has to start empty.
  out[0] = 0;
  LPCWSTR path = track && track->media ? track->media->path : nullptr;
  WCHAR name[128] = {}, pattern[260] = {};
  if (path && path[0] && MidiFile_IsMidiFile(path)) {
    lstrcpynW(name, App_String(kMediaSaveMidiTypeName), 128);
    lstrcpynW(pattern, App_String(kMediaSaveMidiTypePattern), 260);
  } else if (IKvFileIOManager* manager = Media_GetFileIOManager(); manager && path && path[0]) {
    // The reader is found by the file's bytes, as when it was opened.
    PlatComPtr<IKvFioReaderSearch> search;
    PlatComPtr<IKvReadFileClass> reader;
    // A failed description clears both buffers, so a half-filled pair cannot reach the filter.
    // When an earlier step fails they are still empty from their initialisation, and both cases
    // end in the all-files type below.
    if (SUCCEEDED(manager->QueryInterface(IID_IKvFioReaderSearch, reinterpret_cast<void**>(search.put()))) && search &&
        SUCCEEDED(search->FindReaderClassForFile(path, reader.put())) && reader &&
        FAILED(reader->GetDescription(nullptr, 0, pattern, 260, name, 128)))
      name[0] = pattern[0] = 0;
  }
  if (!name[0] || !pattern[0]) {
    lstrcpynW(name, App_String(kMediaSaveAllFilesName), 128);
    lstrcpynW(pattern, App_String(kMediaSaveAllFilesPattern), 260);
  }
  FileDlg_ReaderTypeFilter(name, pattern, out, size);
  FileDlg_BarsToNulls(out);
}

}  // namespace

void MediaSaveDlg_SetDialogShow(KVMEDIASAVESHOWPROC show) { g_mediaSaveShow = show; }

BOOL MediaSaveDlg_Show(OPENFILENAMEW* ofn) { return (g_mediaSaveShow ? g_mediaSaveShow : MediaSave_SystemShow)(ofn); }

BOOL FileDlg_UniqueName(LPCWSTR folder, UINT formatId, LPCWSTR extension, BOOL fullPath, LPWSTR out, int outLength) {
  return SUCCEEDED(Path_FirstFreeName(folder, App_String(formatId), extension, fullPath, out, outLength));
}

// The system calls this for a child pane, so the dialog itself is the pane's parent. For
// CDN_FILEOK, a nonzero DWLP_MSGRESULT together with a nonzero return keeps the dialog open.
UINT_PTR CALLBACK FileDlg_PlainHookProc(HWND pane, UINT message, WPARAM, LPARAM lparam) {
  if (message != WM_NOTIFY) return 0;
  const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
  HWND dialog = GetParent(pane);
  if (hdr->code == CDN_INITDONE) {
    KvWndCenter(dialog, Host_FrameWindow(), nullptr, KVWNDCENTER_PARENT | 1);
    return 0;
  }
  if (hdr->code != CDN_FILEOK) return 0;
  // Enter in an open list chooses its entry, not the file.
  HWND focus = GetFocus();
  // The focus may be in the edit field inside a combo box, so the walk goes up through the parents
  // and stops at the dialog. Windows that are not combo boxes normally answer 0 to the question.
  for (HWND w = focus; w; w = GetParent(w)) {
    if (SendMessageW(w, CB_GETDROPPEDSTATE, 0, 0)) {
      SendMessageW(w, CB_SHOWDROPDOWN, FALSE, 0);
      SetWindowLongPtrW(pane, DWLP_MSGRESULT, 1);
      return 1;
    }
    if (w == dialog) break;
  }
  WCHAR path[2 * KVFILEDLG_MAXNAMECHARS];
  const LRESULT length = SendMessageW(dialog, CDM_GETFILEPATH, 2 * KVFILEDLG_MAXNAMECHARS, reinterpret_cast<LPARAM>(path));
  // The returned length counts the terminator: a path of 259 characters gives 260 and passes, one
  // of 260 gives 261 and is refused.
  if (length > KVFILEDLG_MAXNAMECHARS + 1) {
    // The path is the box's argument, never its format.
    KvErrorHandler_MsgBox(dialog, MB_OK | MB_ICONEXCLAMATION, kMediaSaveNameLengthOperation, kMediaSaveNameTooLong, path, FALSE);
    SetWindowLongPtrW(pane, DWLP_MSGRESULT, 1);
    return 1;
  }
  return 0;
}

// "Groove" and "*.groove" append "Groove (*.groove)|*.groove|". A buffer that is already full is
// left as it is, and `size - used` limits the text to the room that remains.
void FileDlg_ReaderTypeFilter(LPCWSTR name, LPCWSTR pattern, LPWSTR out, int size) {
  if (!out || size <= 0) return;
  const int used = lstrlenW(out);
  if (used >= size - 1) return;
  KvPrintF(out + used, size - used, u"%s (%s)|%s|", name ? name : u"", pattern ? pattern : u"", pattern ? pattern : u"");
}

// The loop moves on before it tests again, so a terminator it has just written does not stop it.
// In "A|*.mid|" both bars become terminators, and the last one stands next to the string's own
// end, which closes the list. A second run over the same text would stop at the first terminator.
void FileDlg_BarsToNulls(LPWSTR text) {
  if (!text) return;
  for (WCHAR* c = text; *c; ++c)
    if (*c == u'|' || *c == u'\t') *c = 0;
}

// `path` is both proposal and result: when it holds a name that name is proposed, otherwise the
// track's name is. It is left unchanged on cancel or refusal.
int MediaSaveDlg_SaveAsNewFile(tKVTRACK* track, HWND owner, LPWSTR path, LPCWSTR filter, LPCWSTR title) {
  WCHAR filterText[kMediaSaveFilterChars] = {};
  if (filter)
    MediaSave_FilterFrom(filter, filterText, kMediaSaveFilterChars);
  else
    MediaSave_TrackFilter(track, filterText, kMediaSaveFilterChars);
  const std::u16string folder = MediaSave_FolderOf(track && track->media ? track->media->path : nullptr);
  const std::u16string extension = MediaSave_FirstExtension(filterText);
  WCHAR file[KVFILEDLG_MAXNAMECHARS + 1] = {};
  if (path && path[0])
    lstrcpynW(file, path, KVFILEDLG_MAXNAMECHARS + 1);
  else if (track)
    lstrcpynW(file, Track_GetName(track), KVFILEDLG_MAXNAMECHARS + 1);
  OPENFILENAMEW ofn;
  MediaSave_PlainRecord(ofn, owner, file, filterText, folder.c_str(), title ? title : App_String(kMediaSaveTitleSaveAsNew),
                        extension.c_str());
  if (!MediaSaveDlg_Show(&ofn)) return 0;
  // A name in the temporary folder ends the call with 0 here, while MediaSaveDlg_NewMidiFile asks
  // again.
  if (Path_IsInTempFolder(file)) return MediaSave_RefuseTemp(owner);
  lstrcpynW(path, file, KVFILEDLG_MAXNAMECHARS + 1);
  return 1;
}

int GrooveExport_SaveDialog(HWND owner, LPWSTR name, LPCWSTR title) {
  WCHAR filterText[kMediaSaveFilterChars] = {};
  FileDlg_ReaderTypeFilter(App_String(kMediaSaveGrooveTypeName), App_String(kMediaSaveGrooveTypePattern), filterText, kMediaSaveFilterChars);
  FileDlg_BarsToNulls(filterText);
  WCHAR folder[KVPROJECT_PATHCHARS];
  ProjPrefs_GetString(kPrefGroovePath, folder, KVPROJECT_PATHCHARS);
  WCHAR file[KVFILEDLG_MAXNAMECHARS + 1] = {};
  if (name) lstrcpynW(file, name, KVFILEDLG_MAXNAMECHARS + 1);
  OPENFILENAMEW ofn;
  MediaSave_PlainRecord(ofn, owner, file, filterText, folder, title ? title : App_String(kMediaSaveTitleExportGroove), u"groove");
  if (!MediaSaveDlg_Show(&ofn)) return 0;
  if (Path_IsInTempFolder(file)) return MediaSave_RefuseTemp(owner);
  lstrcpynW(name, file, KVFILEDLG_MAXNAMECHARS + 1);
  // Reached only with an accepted name, so a cancelled or refused dialog leaves the folder setting
  // alone.
  Folders_SetRender(MediaSave_FolderOf(file).c_str());
  return 1;
}

// Only the folder part of `path` is used for the proposal, so a bare folder must end in a
// separator.
int MediaSaveDlg_NewMidiFile(HWND owner, LPWSTR path, UINT nameFormatId, LPCWSTR filter, LPCWSTR title) {
  WCHAR filterText[kMediaSaveFilterChars] = {};
  MediaSave_FilterFrom(filter ? filter : u"", filterText, kMediaSaveFilterChars);
  const std::u16string extension = MediaSave_FirstExtension(filterText);
  const std::u16string folder = MediaSave_FolderOf(path);
  WCHAR file[KVFILEDLG_MAXNAMECHARS + 1] = {};
  FileDlg_UniqueName(folder.c_str(), nameFormatId, extension.c_str(), TRUE, file, KVFILEDLG_MAXNAMECHARS + 1);
  // Repeats until the user cancels or picks a name outside the temporary folder. `file` keeps the
  // refused name, so the reopened dialog starts from it.
  for (;;) {
    OPENFILENAMEW ofn;
    MediaSave_PlainRecord(ofn, owner, file, filterText, folder.c_str(), title, extension.c_str());
    if (!MediaSaveDlg_Show(&ofn)) return 0;
    if (!Path_IsInTempFolder(file)) break;
    MediaSave_RefuseTemp(owner);
  }
  lstrcpynW(path, file, KVFILEDLG_MAXNAMECHARS + 1);
  return 1;
}

HRESULT MediaSaveDlg_NewMidiQuestion(LPCWSTR title, LPCWSTR filter, LPCWSTR folder, LPWSTR path, int size) {
  constexpr UINT kNewMidiNameFormat = 2348;
  WCHAR chosen[KVFILEDLG_MAXNAMECHARS + 1];
  std::u16string start(folder ? folder : u"");
  // Without the separator "C:\Songs" would be split into the folder "C:\" and a file called
  // "Songs", and the new file would be proposed one folder too high.
  if (!start.empty() && start.back() != u'\\' && start.back() != u'/') start += u'\\';
  lstrcpynW(chosen, start.c_str(), KVFILEDLG_MAXNAMECHARS + 1);
  if (!MediaSaveDlg_NewMidiFile(Host_FrameWindow(), chosen, kNewMidiNameFormat, filter, title)) return S_FALSE;
  // The terminator needs a place too: 259 characters fit a `size` of 260 but not one of 259.
  // `path` is not written in that case.
  if (lstrlenW(chosen) >= size) return static_cast<HRESULT>(0x8007007A);
  lstrcpynW(path, chosen, size);
  return S_OK;
}
