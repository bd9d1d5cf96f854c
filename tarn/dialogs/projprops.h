// Project Properties: one modal sheet (Summary and Audio pages) over one
// record, serving either an open project (applied as undo steps) or the
// settings a new project is made from. "Start all new projects with these
// settings" also makes the sheet's values the defaults of new projects.
//
// projprops.cpp holds the sheet's run and the targets' callbacks,
// projprops_summary.cpp the Summary page and the UPC text,
// projprops_audio.cpp the Audio page and ProjProps_ApplyAudio.
#pragma once

#include "platform/types.h"
#include "platform/window.h"
#include "project/audioconfig.h"
#include "project/project.h"
#include "project/projsave.h"
#include "tarnk/core/files/summarylist.h"

#define KVPROJPROPS_SUMMARYPAGE 302
#define KVPROJPROPS_AUDIOPAGE 7015
#define KVPROJPROPS_UPCCHARS 20
#define KVPROJPROPS_FOLDERS 7  // the six media folders, then the project folder


struct tKVPROJPROPS;
typedef int (*KVPROJPROPSPROC)(tKVPROJPROPS* record);

struct tKVPROJPROPS {
  tKVPROJECT* project;                // project target
  tKVNEWPROJECTSETTINGS* newProject;  // new-project target
  WCHAR caption[32];
  _summarylisttag summary;
  WCHAR upc[KVPROJPROPS_UPCCHARS];  // stored form, 13 digits
  tKVAUDIOCONFIG audio;             // edited
  tKVAUDIOCONFIG original;
  DWORD resampleQuality;  // 0..2
  DWORD lfeOn;
  DWORD lfeCutoff;   // Hz
  DWORD lfeQuality;  // 0..2
  tKVTIMESETTINGS time;
  WCHAR folders[KVPROJPROPS_FOLDERS][KVPROJECT_PATHCHARS];
  KVPROJPROPSPROC apply;
  HWND owner;
  BOOL audioApplied, summaryApplied, changed, appliedSomething;
  DWORD appliedThisCall;
  BOOL newProjectMode, initialising, centreOnce, startAllNew;
  // What this undo step already holds of the audio configuration, and the
  // configuration as it was before the step's first change.
  BOOL recordedConfig, recordedBuses;
  tKVAUDIOCONFIG kept;
};

// Runs the sheet; 0 at once while another sheet is open or the transport records.
DWORD ProjProps_Show(HWND owner, int startPage, KVPROJPROPSPROC init, KVPROJPROPSPROC apply,
                     KVPROJPROPSPROC applyGlobals, void* target);
BOOL ProjProps_IsOpen();
// The sheet for the current project (File > Properties), and for the
// settings of a new project (installed as File > New's question).
DWORD ProjProps_ShowForProject(HWND owner, tKVPROJECT* project, int startPage);
// The sheet for a project opened at its audio page (page index 2).
DWORD Project_ShowAudioProperties(tKVPROJECT* project);
HRESULT ProjProps_AskNewProjectSettings(tKVNEWPROJECTSETTINGS* settings);

int ProjProps_Init(tKVPROJPROPS* record);
int ProjProps_Apply(tKVPROJPROPS* record);
int ProjProps_ApplyGlobals(tKVPROJPROPS* record);
int NewProjProps_Init(tKVPROJPROPS* record);
int NewProjProps_Apply(tKVPROJPROPS* record);
int ProjProps_ApplyAudio(tKVPROJECT* project, tKVPROJPROPS* record);

INT_PTR CALLBACK ProjProps_SummaryPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK ProjProps_AudioPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);

// The UPC / media catalog number: the text's digits fill the template's
// digit places from the right; shown "0-0-0000-00000-0-0", stored
// "0000000000000"; an empty text gives an empty result.
void ProjProps_FormatUpc(LPCWSTR text, LPWSTR out, BOOL shown);

// The Audio page's sample rate list: the table's rates up to 192000 with the
// edited rate (and the original one, when it differs) put in order; returns
// the count and the index of the edited rate.
int ProjProps_SampleRates(DWORD edited, DWORD original, DWORD* out, int room, int* selected);
// A typed sample rate held to what can be rendered; a typed LFE cutoff.
DWORD ProjProps_ClampRate(LONGLONG typed);
DWORD ProjProps_ClampCutoff(LONGLONG typed);
