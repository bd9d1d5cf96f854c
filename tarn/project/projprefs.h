// The preferences the project model reads, by setting id.
//
// Settings that are fields of the preferences record (g_kvPrefs) are read
// from and written to the record; the few others live in a small in-memory
// store with their defaults. Tests set values through it too.
#pragma once

#include "platform/types.h"

enum ProjPrefId : int {
  kPrefLastOpenProject = 10006,
  kPrefDefaultTimeFormat = 10013,
  kPrefDefaultTempo = 10014,          // f64 BPM
  kPrefDefaultTimeSignature = 10015,  // numerator high 16 bits, denominator low 16 bits
  kPrefDefaultFrameRate = 10017,      // f64
  kPrefDefaultTrackHeight = 10035,
  kPrefTempFilesRoot = 10043,  // the root of the program's temporary folders
  kPrefSummaryEngineer = 10069,
  kPrefSummaryTitle = 10070,
  kPrefSummaryArtist = 10071,
  kPrefSummaryCopyright = 10072,
  kPrefSummaryComments = 10073,
  kPrefDefaultProjectFolder = 10074,
  kPrefRecordedMediaPath = 10075,
  kPrefMixToNewPath = 10076,
  kPrefChopToNewPath = 10077,
  kPrefNewMidiPath = 10078,
  kPrefCdExtractionPath = 10079,
  kPrefRenderedMediaPath = 10080,
  kPrefDefaultSampleRate = 10087,
  kPrefDefaultRulerOffset = 10145,  // i64
  kPrefAutoEdgeFades = 10158,       // new events get automatic edge fades
  kPrefEdgeFadeTime = 10159,        // i64, 100 ns
  kPrefMixOption = 10246,
  kPrefAllowAnyFxAsTrackInsert = 10260,  // effects held as filters save and load their state too
  kPrefCreateBackups = 10262,  // keep the previous project file as "-bak" on save
  kPrefEventKeepRate = 10263,  // new events keep their rate when the pitch changes
  kPrefDefaultTrackVolume = 10264,  // f32
  kPrefDefaultTrackPanType = 10271,
  kPrefTempoRangeLow = 10274,
  kPrefTempoRangeHigh = 10275,
  kPrefPreviewVolume = 10366,  // f32
  kPrefOneShotLengthLimit = 10372,  // ms: shorter media open as one-shots
  kPrefLoopLengthLimit = 10373,     // ms: longer media open tempo-mapped
  kPrefResetFpuParanoia = 10401,  // reset the floating-point unit before plug-in calls
  kPrefUsePreviewVolume = 10431,
  kPrefEnvVolumeCurve = 10470,  // curve number of new volume and send envelopes
  kPrefEnvPanCurve = 10471,
  kPrefEnvFxCurve = 10472,
  kPrefTrackMix1 = 10432,  // f32, 10432..10434
  kPrefTrackSpeakerWord = 10436,
  kPrefProjectWord1 = 10454,
  kPrefProjectWord2 = 10455,
  kPrefProjectWord3 = 10477,
  kPrefDefaultStretchMode = 10482,
  kPrefGroovePath = 10531,
  kPrefGraphBuilderFlagOff = 10539,  // unnamed: the track graph builder's flag is its negation
  kPrefSingleMediaPath = 10548,
  kPrefUseSingleMediaPath = 10549,
  kPrefDefaultProjectKey = 10409,  // MIDI note, 127 none
  kPrefInsertEffect1 = 10091,      // class id texts, Insert Effect 1..4 (10091..10094)
};

DWORD ProjPrefs_GetDword(int id);
double ProjPrefs_GetDouble(int id);
LONGLONG ProjPrefs_GetInt64(int id);
// Copies the text (at most size - 1 characters, terminated); answers its length.
int ProjPrefs_GetString(int id, LPWSTR out, int size);

void ProjPrefs_SetDword(int id, DWORD value);
void ProjPrefs_SetDouble(int id, double value);
void ProjPrefs_SetInt64(int id, LONGLONG value);
void ProjPrefs_SetString(int id, LPCWSTR text);
// One setting back to its factory value.
void ProjPrefs_RestoreDefault(int id);
// Back to every default (tests).
void ProjPrefs_Reset();
