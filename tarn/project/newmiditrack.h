// A new MIDI track on a new, empty MIDI file.
#pragma once

#include "platform/types.h"

struct tKVPROJECT;
struct tKVTRACK;

// Makes the file (named automatically when "auto-name new MIDI tracks" is
// on, else where the save dialog says) and a MIDI track for it after the
// focus track of the main view, as one undo step. S_FALSE when the dialog
// was cancelled.
HRESULT Project_AddMidiTrackFromNewFile(tKVPROJECT* project, tKVTRACK** out);
