// Opening media in another program: the audio editors and the MIDI editor
// of the preferences. The program stops playback and lets go of its media
// files first, so the editor may write them.
#pragma once

#include "platform/types.h"

struct tKVMEDIA;
struct tKVPROJECT;
struct tKVTRACK;

// Opens the file in the first external editor. With `withRegion` the editor
// is also told the region (start, end in samples) and the flags word.
// Non-zero when the editor started; 0 when the user declined, the project
// was busy or the editor failed to start (each told to the user).
DWORD App_OpenInExternalEditor(LPCWSTR file, LONGLONG start, LONGLONG end, DWORD flags, BOOL withRegion);
// The same for a given editor; 0 at once when its path is empty.
DWORD App_OpenInEditor2(LPCWSTR file, LPCWSTR editor);
// The same for the first editor of the preferences that takes MIDI; without
// one the user is offered the preferences' editor page.
DWORD App_OpenInMidiEditor(LPCWSTR file);

// Every selected track's media opened in an editor: mode 0 the first
// external editor, 1 to 3 the second to fourth editors of the preferences.
// The result of the last start (0 when none started).
DWORD Project_OpenMediaInEditor(tKVPROJECT* project, int mode);

// The media of a view's track opened by command 40140..40143: offline media
// is refused with a message (over `owner`); 40140 and 40141 open it in the
// first editor, an audio track's time selection (100 ns: cursor and signed
// length) given in samples (0 and -1 without one); 40142 and 40143 in the
// second and third. The result of the start (0 when none started).
DWORD App_EditTrackMedia(HWND owner, const tKVTRACK* track, tKVMEDIA* media, LONGLONG cursor, LONGLONG selection,
                         UINT command);

// Whether the user agreed to the program closing its media files while it
// is not the active program (asked once, before the first editor).
BOOL App_EditorCloseMediaAgreed();
// For tests: forget the agreement.
void App_ResetEditorAgreement();

// Appends, after a separator, one "Edit in <name>" item (40141..40143) for
// each editing application that has a name; kinds 4 (MIDI) offers only the
// applications that take MIDI. The count appended.
int Frame_AppendRecentItems(HMENU popup, DWORD kinds);
// Removes those items and the separators they leave.
void Frame_RemoveRecentItems(HMENU popup);
