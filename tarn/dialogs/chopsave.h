// The chop command's questions as the chopper asks them: the name of a
// MIDI track's new file, and for audio the Chop to New Track writer dialog.
#pragma once

struct tKVCHOPDIALOGS;

// The program's answers, installed at start-up (`Chop_SetDialogs`).
const tKVCHOPDIALOGS* ChopSave_Dialogs();
