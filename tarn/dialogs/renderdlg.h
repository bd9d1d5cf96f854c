// The Render As dialog: the save dialog whose type list holds every file
// type a file-format plug-in can write, with the render options pane
// (resource 805) below it. It edits a copy of the render description and
// hands it back with the chosen type's renderer.
//
// renderdlg.cpp holds the run and the type list, renderdlg_pane.cpp the pane,
// renderdlg_templates.cpp the pane's templates.
#pragma once

#include <string>

#include "platform/types.h"
#include "platform/window.h"
#include "platform/window/filedlg.h"
#include "prefs/prefs.h"
#include "project/render.h"

struct IKvFileIOManager;
struct IKvRenderFileClass;
struct tKVPROJECT;

#define KVRENDERDLG_PANE 805
#define KVRENDERDLG_MAXTYPES 200

// Controls of the pane.
#define IDC_RENDER_TEMPLATE_LABEL 1660
#define IDC_RENDER_TEMPLATE 1003
#define IDC_RENDER_CUSTOM 9
#define IDC_RENDER_DESCRIPTION_LABEL 1661
#define IDC_RENDER_DESCRIPTION 1080
#define IDC_RENDER_ABOUT 10
#define IDC_RENDER_FOLDER_LABEL 1635
#define IDC_RENDER_FOLDER 1636
#define IDC_RENDER_PATHREF 1135
#define IDC_RENDER_LOOPONLY 1137
#define IDC_RENDER_MARKERS 1147
#define IDC_RENDER_SEPARATE_TRACKS 1148
#define IDC_RENDER_SEPARATE_CHANNELS 1149
#define IDC_RENDER_STRETCH_VIDEO 1150
#define IDC_RENDER_FAST_RESIZE 1068

// The working record of one run, lent to the pane.
struct tKVRENDERDLG {
  tKVPROJECT* project;
  IKvFileIOManager* manager;
  tKVRENDERDESC original;  // as it came in
  tKVRENDERDESC edited;    // its path is the dialog's file buffer
  LPWSTR filter;
  LONG classes[KVRENDERDLG_MAXTYPES];  // renderer position of each type, in list order
  int classCount;
  // Set by the run for the pane.
  BOOL showTemplateButtons, showLoopRegion, showMarkers, showPathReference;
  BOOL separateTracksPossible, separateChannelsPossible, multiFile;
  WCHAR preferredTemplate[KVPREFS_PATHCHARS];
  // Kept by the pane.
  LONG chosenTemplate;
  BOOL noTemplate;
  IKvRenderFileClass* writer;  // the type's renderer at Save
  BOOL markersSupported, pathReferenceSupported;
  BOOL separateTracks, separateChannels, holdsSurround;
  BOOL stretchVideo, fastResize;
  BOOL initDone;
  HWND pane;
};

// 0 when the user confirmed a render with a type, nonzero otherwise. On 0
// `desc` holds the path, the type's renderer (one reference, released with
// Render_ReleaseSettings) and the options; `separate` says whether each
// track goes to a file of its own.
int RenderDlg_Run(HWND owner, tKVPROJECT* project, tKVRENDERDESC* desc, BOOL* separate);

// The save dialog the run shows; tests put their own in its place (null:
// the system's).
typedef BOOL (*KVRENDERDLGSHOWPROC)(OPENFILENAMEW* ofn);
void RenderDlg_SetDialogShow(KVRENDERDLGSHOWPROC show);

// Which writer classes a type list takes by class id.
#define KVWRITERFILTER_ALL 0     // every one; the list is not looked at
#define KVWRITERFILTER_ONLY 1    // only those listed
#define KVWRITERFILTER_ALLBUT 2  // all but those listed

// The type list of the manager's writers, sorted by name, as "Name (*.ext)"
// and pattern pairs ending in an empty text; `classes` gets each entry's
// renderer position. With `applyStreamFilter` only types whose streams are
// exactly `streamMask` (bit 0 audio, bit 1 video); with `requireReadable`
// only types the manager can also read. The number of entries (0 on
// failure or when none qualifies); free the text with FileDlg_FreeFilter.
int FileDlg_BuildWriterFilter(IKvFileIOManager* manager, LPWSTR* filter, LONG* classes, int capacity, DWORD streamMask,
                              BOOL applyStreamFilter, BOOL requireReadable, const GUID* classIds, DWORD classIdCount,
                              DWORD classIdMode);
void FileDlg_FreeFilter(LPWSTR filter);
// The position (from 1) of the first pair whose pattern ends in ".ext"
// (case matters; with several patterns only the last counts), else 1.
int FileDlg_FilterIndexOfExt(LPCWSTR extension, LPCWSTR filter);
// The text after the first '.' of the n-th pattern (at most 254
// characters); empty without a '.' or past the end.
void FileDlg_FilterExtension(LPWSTR out, LPCWSTR filter, int n);

// The pane's dialog procedure (its data: the OPENFILENAMEW whose
// lCustData is the working record).
UINT_PTR CALLBACK RenderDlg_HookProc(HWND pane, UINT msg, WPARAM wParam, LPARAM lParam);
// The type position (from 1) the save dialog above the pane shows; 0 before
// the pane has its dialog.
int RenderDlg_PaneType(HWND pane);
// The renderer of the type the save dialog shows (one reference). Sets the
// edited description's stream mask to audio and video and its copy-media
// word to 0 first. No type: the description box is emptied and disabled,
// E_UNEXPECTED; a type without a renderer: E_NOINTERFACE.
HRESULT RenderDlg_GetWriter(HWND pane, tKVRENDERDLG* dlg, IKvRenderFileClass** writer);
// The pane's "Folder:" label and box move into the save dialog, hidden,
// exactly over its name label and name box.
void RenderDlg_AdoptFolderControls(HWND pane);
// Lists the type's templates that suit the project and chooses one: by
// index (`preferred` >= 0), else by the preferred name, else the default.
// With `strict`, whether the preferred template was listed; else TRUE.
BOOL RenderDlg_FillTemplates(HWND pane, tKVRENDERDLG* dlg, LONG preferred, BOOL strict);
// The template offered when none was asked for: for a project with video
// and the video renderer the best picture match, otherwise the first whose
// audio and video suit the project; 0 when none does.
LONG RenderDlg_DefaultTemplate(const tKVRENDERDLG* dlg, DWORD audioStreams, BOOL hasVideo, LONG cls, DWORD count,
                               const GUID& classId);
// Of templates 1..count-1, the one whose picture (width times pixel aspect,
// height, frame rate, pixel aspect, field order) matches the project's
// best; the earlier one on a tie, 0 when none qualifies.
LONG RenderDlg_BestVideoTemplate(const tKVRENDERDLG* dlg, DWORD audioStreams, BOOL hasVideo, LONG cls, DWORD count);
// Whether the chosen type's renderer (`dlg->writer`, of manager class
// `cls`) may write at Save: a renderer not ready runs its install wizard on
// `dialog` and refuses; the plug-in's template check may refuse.
BOOL RenderDlg_WriterReady(HWND dialog, tKVRENDERDLG* dlg, LONG cls);
// "Custom...": the manager's template editor for the type's renderer from
// the chosen template, with the render limits; the template it leaves is
// then listed and chosen. A confirmed template that does not suit the
// project is told with 2347.
void RenderDlg_EditTemplate(HWND pane, tKVRENDERDLG* dlg);
// A template picked in the list: selected in the manager (the first after
// 1551 when that fails), its description shown.
void RenderDlg_OnTemplateChange(HWND pane, tKVRENDERDLG* dlg);
// Cuts the pane below its last shown option box unless every box is there.
void RenderDlg_FitPane(HWND pane, const tKVRENDERDLG* dlg);
// The type position (from 1) whose pattern has the extension of `name`
// (case does not matter), or 0 when no listed type has it.
int RenderDlg_TypeOfName(const tKVRENDERDLG* dlg, LPCWSTR name);
// The render's path once the type with `extension` is chosen and `typed` is
// in the name box.
std::u16string RenderPane_RenamedPath(const std::u16string& current, const std::u16string& typed, LPCWSTR extension);
// The overwrite questions before Save: 1008 for one existing file, 2355
// when any of the six channel files exists. TRUE: go on.
BOOL RenderDlg_ConfirmOverwrite(HWND owner, const tKVRENDERDLG* dlg, LPCWSTR path);
// Whether the project uses `path` as media (case does not matter).
BOOL RenderDlg_PathInProject(tKVPROJECT* project, LPCWSTR path);
