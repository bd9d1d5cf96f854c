/*
 * Carries out menu commands on a list of file entries by handing each path to the shell, the
 * properties sheet, the project opener or an editor. Entries are reached through Explorer_ItemAt,
 * and the single-entry commands use entry 0. The properties, source project and editor commands
 * first pass the path through Explorer_ResolveShortcut into a local 260-unit buffer, so they act
 * on a shortcut's target. The player and folder commands pass the stored path as it is.
 */
#include "docked/explorer_commands.h"

#include "docked/explorer_fileinfo.h"
#include "host/services.h"
#include "midi4/midifile.h"
#include "platform/com/unknown.h"
#include "platform/shell/shellexec.h"
#include "platform/win32.h"
#include "prefs/prefs.h"
#include "shell/appservices.h"
#include "shell/appstate.h"
#include "shell/exteditor.h"
#include "shell/openlist.h"
#include "shell/strings.h"
#include "tarnk/browse/explorer/expwindow.h"
#include "tarnk/browse/fileprops.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tracks/media_open.h"

namespace {

constexpr int kExpCmdChars = 260;
constexpr DWORD kExpCmdFolder = 0x10000;
constexpr UINT kExpCmdPropertiesTitle = 1915;
constexpr UINT kExpCmdExploreFailed = 1013;
// Any start mode but 1 opens the sheet on its first page.
constexpr DWORD kExpCmdPropertiesMode = 64;

// Application 1 never gets here, as Explorer_OpenInEditor starts it by another call. A number
// other than 2 or 3 yields application 4. The string belongs to the preferences.
LPCWSTR ExpCmd_EditorPath(UINT which) {
  switch (which) {
    case 2: return g_kvPrefs.externalEditor2;
    case 3: return g_kvPrefs.editor3Exe;
    default: return g_kvPrefs.editor4Exe;
  }
}

}  // namespace

// Steps by the list's own itemSize in bytes, so with an itemSize of 600 entry 2 starts at byte
// 1200. An index outside 0..count-1 gives null, which the single-entry commands rely on to notice
// an empty list.
const tKVEXPFILE* Explorer_ItemAt(tKVLIST* list, LONG i) {
  return list && i >= 0 && i < list->count
             ? reinterpret_cast<const tKVEXPFILE*>(static_cast<const BYTE*>(list->items) + i * list->itemSize)
             : nullptr;
}

void Explorer_OpenWithPlayer(tKVLIST* items) {
  for (LONG i = 0; items && i < items->count; ++i)
    if (!App_ShellOpenFile(Explorer_ItemAt(items, i)->path)) return;
}

int Explorer_ExploreFolder(HWND owner, tKVLIST* selection, tKVLIST* currentFolder) {
  (void)owner;
  const tKVEXPFILE* item = Explorer_ItemAt(selection, 0);
  if (!item || !(item->attributes & kExpCmdFolder)) item = Explorer_ItemAt(currentFolder, 0);
  if (!item || !(item->attributes & kExpCmdFolder)) return 0;
  const HINSTANCE started =
      ShellExecuteW(Host_FrameWindow(), u"explore", item->path, nullptr, nullptr, SW_SHOWDEFAULT);
  // ShellExecuteW reports success only by a value above 32; 32 and below are error codes, not
  // handles.
  if (reinterpret_cast<INT_PTR>(started) > 32) return 1;
  KvMsgBox(Host_FrameWindow(), MB_ICONEXCLAMATION, App_String(kExpCmdExploreFailed), item->path);
  return 0;
}

void Explorer_ShowProperties(tKVLIST* items, HWND owner) {
  const tKVEXPFILE* item = Explorer_ItemAt(items, 0);
  if (!item) return;
  WCHAR path[kExpCmdChars] = {};
  Explorer_ResolveShortcut(item->path, path);
  // MIDI files are read by the program's own reader, not by a format
  // plug-in: the sheet gets that reader opened here.
  PlatComPtr<IKvMediaFile> midi;
  if (MidiFile_IsMidiFile(path)) MidiFile_Open(path, midi.put(), FALSE, TRUE);  // left empty when it fails
  // The request only borrows its pointers: path and the reader live in this function's locals, so
  // they must outlive the call below and are gone once it returns.
  tPKVFILEPROPINFO request{};
  request.startMode = kExpCmdPropertiesMode;
  request.path = path;
  request.caption = App_String(kExpCmdPropertiesTitle);
  request.reader = midi.get();
  request.manager = Media_GetFileIOManager();
  KvFileProperties(owner ? owner : Host_FrameWindow(), &request, sizeof request);
}

BOOL Explorer_GetSourceProjectName(const tKVEXPFILE* item, LPWSTR buffer, int size) {
  if (!item || !buffer || size <= 0) return FALSE;
  WCHAR path[kExpCmdChars] = {}, project[kExpCmdChars] = {};
  Explorer_ResolveShortcut(item->path, path);
  if (!Media_HasSourceProject(nullptr, path, project, kExpCmdChars)) return FALSE;
  // Copies at most size - 1 units and a zero: "live.trn" with a size of 5 becomes "live". The
  // buffer is left untouched on the FALSE returns above.
  lstrcpynW(buffer, KvGetFileNamePtrW(project), size);
  return TRUE;
}

void Explorer_EditSourceProject(tKVLIST* items, HWND owner) {
  const tKVEXPFILE* item = Explorer_ItemAt(items, 0);
  if (!item) return;
  WCHAR path[kExpCmdChars] = {};
  Explorer_ResolveShortcut(item->path, path);
  Media_OpenSourceProject(owner ? owner : Host_FrameWindow(), nullptr, path);
}

void Explorer_OpenInEditor(UINT which, tKVLIST* items) {
  for (LONG i = 0; items && i < items->count; ++i) {
    WCHAR path[kExpCmdChars] = {};
    Explorer_ResolveShortcut(Explorer_ItemAt(items, i)->path, path);
    const DWORD started = which == 1 ? App_OpenInExternalEditor(path, -1, -1, static_cast<DWORD>(-1), FALSE)
                                     : App_OpenInEditor2(path, ExpCmd_EditorPath(which));
    if (!started) return;
  }
}
