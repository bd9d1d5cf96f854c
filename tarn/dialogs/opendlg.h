// The program's open dialog for projects, media, MIDI files, CD tracks and
// grooves: the type list is built from the file-format manager's readers
// plus the program's own kinds; the folder and the type last used are
// remembered in the preferences.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/window.h"

// Request flags.
#define KVOPENDLG_MULTISELECT 0x1u
#define KVOPENDLG_NOCOMBINED 0x2u
#define KVOPENDLG_MEDIAONLY 0x4u
#define KVOPENDLG_MIDIONLY 0x8u
#define KVOPENDLG_GROOVES 0x10u  // with KVOPENDLG_MEDIAONLY
// Stream kinds of the readers listed: 1 audio, 4 MIDI, 5 any.
#define KVOPENDLG_KIND_ANY 5u
// The file buffer without multiple selection.
#define KVOPENDLG_PATHCHARS 260u
// The pane under the system dialog.
#define KVOPENDLG_PANE 836

struct KVFILE_DLG_PARAMS {
  LPCWSTR title;      // null: the system's
  DWORD streamKind;   // KVOPENDLG_KIND_ANY lists every reader
  DWORD flags;        // KVOPENDLG_*
  DWORD fileChars;    // the file buffer's characters with multiple selection
  DWORD fileOffset;   // out: where the first name starts in the buffer
  LPCWSTR defaultExt;  // also picks the type entry holding it
  BOOL preselectCombined;
};
// Filled for the caller; the dialog passes it through.
struct tKVFILETYPEINFO;

// The dialog's filter text (pairs of text and patterns, ended by an empty
// text), the class position of each entry, and the 1-based position of the
// combined entry (0 when the dialog's own choice stands).
HRESULT OpenDlg_BuildFilter(std::u16string* filter, std::vector<DWORD>* classes, DWORD* combined, DWORD streamKind,
                            DWORD flags);
// The 1-based position of the first entry whose patterns hold `extension`
// (with or without its dot, any case); 0 when none does.
DWORD OpenDlg_FilterIndexOfExt(LPCWSTR extension, const std::u16string& filter);
// 0 when the user chose files (the buffer holds the path, or with multiple
// selection the folder and then the names), 1 when cancelled.
int Project_FileOpenDlg(HWND owner, LPWSTR buffer, KVFILE_DLG_PARAMS* request, tKVFILETYPEINFO* info);
// What the pane shows for a selected file: its type, its stream count
// (empty when not media) and its description.
struct OpenDlgFileTexts {
  std::u16string type, streams, description;
};
// Describes one file as the pane does; a file that cannot be classified
// leaves every text empty and returns the classifier's error.
HRESULT OpenDlg_DescribeFile(LPCWSTR path, OpenDlgFileTexts* out);
// The pane's hook (template 836): recent folders and the selection's description.
UINT_PTR CALLBACK OpenDlg_HookProc(HWND pane, UINT msg, WPARAM wParam, LPARAM lParam);
struct tKVTRACK;
// Picks a file to replace the track's media, starting at its current file:
// 1 and the chosen path in `out` (260 characters), or 0.
int ReplaceTrackMediaDlg(tKVTRACK* track, HWND owner, LPWSTR out);
