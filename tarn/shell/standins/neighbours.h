// The services of neighbouring subsystems that the shell calls, as they are
// named where those subsystems are built. Until a subsystem lands, its
// functions here succeed doing nothing (and its menu items stay greyed);
// when it lands its own header replaces the declaration and this file's
// definition goes.
#pragma once

#include "dialogs/recorddlg.h"
#include "mixer/mixerwnd.h"
#include "platform/types.h"
#include "platform/window.h"
#include "playback/playctl.h"
#include "project/projcurrent.h"
#include "project/projsave.h"
#include "playback/syncctl.h"
#include "res/commandids.h"
#include "shell/dock/dock_views.h"
#include "shell/openlist.h"

struct tKVFRAME;
struct tKVPROJECT;
struct tKVLIST;


// Project model.

// Coming back to the program: the project's active mark.
void Project_SetActive(tKVPROJECT* project, BOOL active);

// What the main toolbar's buttons show of the track view, the mixer, the
// transport and MIDI.
struct tKVMAINTOOLSTATE {
  BOOL canCut, canPaste, canInsertAtPlay, canCrop;  // the track view's selection and clipboard
  BOOL eventsSelected;
  DWORD envelopeWord;    // shown envelopes: bit 0 volume, 1 pan, 4-7 buses A-D
  DWORD fxEnvelopeWord;  // shown assignable-effect envelopes, bits 0-3
  int mixerType, busPorts3, busPorts4;
  BOOL simultaneousRecord, loopPlayback, quickFade, metronome;
  BOOL realTimeMidi, realTimeMidiAvailable, midiOutOrSync;
  tKVSYNCSTATES sync;  // chasing, time-code and clock output (KVCMD_SYNC_LISTEN_TO_MTC, KVCMD_SYNC_GENERATE_MTC, KVCMD_SYNC_GENERATE_MIDI)
  BOOL canRender, canBurnTrackAtOnce, canBurnDiscAtOnce;
};
void MainToolbar_QueryViews(tKVMAINTOOLSTATE* state);

