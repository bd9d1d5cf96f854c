// A new, empty MIDI file for a new MIDI track: named automatically in the
// new-MIDI folder or chosen in a save dialog.
#pragma once

#include "platform/types.h"

struct tKVPROJECT;

// String ids of the new MIDI file's name, dialog title and file filter.
#define KVNEWMIDI_STR_AUTONAME 2348u
#define KVNEWMIDI_STR_TITLE 2367u
#define KVNEWMIDI_STR_FILTER 2209u
// The path does not fit in the caller's buffer (ERROR_INSUFFICIENT_BUFFER).
#define KVNEWMIDI_E_SHORTBUFFER static_cast<HRESULT>(0x8007007A)

// The save dialog: `title`, `filter` (description and pattern pairs, each
// text ended by a tab, the list by a second tab) and the folder it opens in;
// the chosen full path goes to `path` (`size` units). S_OK when chosen,
// S_FALSE when cancelled. Until the file dialogs land a stand-in answers
// cancel; tests install their own. Null restores the stand-in.
typedef HRESULT (*KVNEWMIDIDIALOGPROC)(LPCWSTR title, LPCWSTR filter, LPCWSTR folder, LPWSTR path, int size);
void Project_SetNewMidiDialog(KVNEWMIDIDIALOGPROC dialog);

// Creates an empty MIDI file in the new-MIDI folder (the project's folder,
// or the default project folder, when none is set): with `autoName` as "New MIDI track N.mid" with the
// lowest N not yet taken, otherwise where the save dialog says. Writes its
// path to `path` and keeps its folder as the new-MIDI folder setting.
// S_FALSE when the dialog was cancelled; KVNEWMIDI_E_SHORTBUFFER when the
// path does not fit in `size` units (no file is made then).
HRESULT Project_NewMidiFile(tKVPROJECT* project, LPWSTR path, int size, BOOL autoName);
