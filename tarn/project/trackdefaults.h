// The track defaults: which properties of a track become the defaults of
// new tracks, or the factory defaults back. The shell's dialog
// (shell/trackdefaults_dlg.h) asks the user which.
#pragma once

#include "platform/types.h"
#include "tracks/track.h"

// Choice bits: 0 restore the factory defaults, 1 volume, 2 pan type,
// 3 height, 4 track effects, 5 MIDI editors.
#define KVTRACKDEFAULTS_CHOSE_RESTORE 0x1u
#define KVTRACKDEFAULTS_CHOSE_VOLUME 0x2u
#define KVTRACKDEFAULTS_CHOSE_PANTYPE 0x4u
#define KVTRACKDEFAULTS_CHOSE_HEIGHT 0x8u
#define KVTRACKDEFAULTS_CHOSE_FX 0x10u
#define KVTRACKDEFAULTS_CHOSE_MIDIEDITORS 0x20u
#define KVTRACKDEFAULTS_GUIDCHARS 39

// The defaults the dialog keeps beside the settings new tracks read
// (volume, pan type, height, "Insert Effect 1..4").
struct tKVTRACKDEFAULTS {
  DWORD choice;  // the last choice, without the restore bit
  WCHAR midiPlugIns[4][KVTRACKDEFAULTS_GUIDCHARS];
};
const tKVTRACKDEFAULTS& Project_GetTrackDefaults();
void Project_ResetTrackDefaults();

// Takes the chosen properties of a track as the defaults (what OK does).
void TrackDefaults_Apply(tKVTRACK* track, DWORD choice);
