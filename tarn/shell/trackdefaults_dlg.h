// The track defaults dialog (template 1003): which properties of a track
// become the defaults of new tracks (project/trackdefaults.h).
#pragma once

#include "platform/types.h"
#include "project/trackdefaults.h"

enum : WORD {
  KVTRACKDEFAULTS_DIALOG = 1003,
  KVTRACKDEFAULTS_VOLUME = 1135,
  KVTRACKDEFAULTS_PANTYPE = 1136,
  KVTRACKDEFAULTS_HEIGHT = 1137,
  KVTRACKDEFAULTS_FX = 1138,
  KVTRACKDEFAULTS_RESTORE = 1588,
  KVTRACKDEFAULTS_MIDIEDITORS = 1709,
};

// Runs the dialog for a track; IDOK when the defaults were taken.
INT_PTR Project_SetTrackDefaults(HWND owner, tKVTRACK* track);
