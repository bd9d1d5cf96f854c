// The publish wizard: what to publish (the current project rendered in one
// of the site's formats, or a file of the user's) and in which format. Its
// state lasts from one Publish command to the next, so an unchanged project
// can publish the file it rendered last time.
//
// publish_wizard.cpp holds the dialog, publish_templates.cpp the template
// list and the Browse filter, publish_render.cpp the renders for publishing
// and previewing and the state around them.
#pragma once

#include "platform/types.h"
#include "platform/window.h"
#include "project/render_request.h"
#include "project/undo/undostate.h"

struct tKVPROJECT;

// The dialog and its controls.
#define KVPUBLISH_DIALOG 955
#define KVPUBLISH_RADIO_PROJECT 1134
#define KVPUBLISH_RADIO_FILE 1135
#define KVPUBLISH_TEMPLATES 1076
#define KVPUBLISH_FILES 1078
#define KVPUBLISH_LOOPONLY 5130
#define KVPUBLISH_BROWSE 1082
#define KVPUBLISH_PREVIEW 1274
#define KVPUBLISH_DETAILS 1081
#define KVPUBLISH_INTRO 1472
#define KVPUBLISH_BANNER 1557
#define KVPUBLISH_DETAILTEXT 5129

// The wizard's last answer: how the publish file came to be.
#define KVPUBLISH_ANSWER_KEEP 6    // the file is used unchanged
#define KVPUBLISH_ANSWER_RENDER 7  // a render was prepared and runs after the dialog

// Templates a renderer class has at most: item data counts classes in
// thousands.
constexpr LONG kPublishTemplatesPerClass = 1000;
// The longest preview, in 100 ns: four seconds from the middle.
constexpr LONGLONG kPublishPreviewLength = 40000000;

// What the project looked like when the temporary file was rendered.
struct tKVPUBLISHSNAPSHOT {
  tKVUNDOSTATE undo;
  LONGLONG loopStart;   // ticks
  LONGLONG loopLength;  // ticks
  BOOL loopOnly;
};

struct tKVPUBLISHWIZARD {
  WCHAR publishFile[MAX_PATH];
  BOOL userFile;  // chosen or rendered by the user: never deleted here
  // The template chosen for the last temporary render (-1: none).
  LONG choiceIndex;
  WCHAR choiceText[MAX_PATH];
  LONG choiceClass;
  LONG choiceTemplate;
  tKVPUBLISHSNAPSHOT snapshot;
  BOOL detailsShown;
  LONG lastAnswer;  // KVPUBLISH_ANSWER_*
  tKVRENDERTEMPLATEJOB pending;
  WCHAR previewFile[MAX_PATH];
};

tKVPUBLISHWIZARD& PublishWizard_State();
// Back to the state of a fresh start (the temporary file deleted).
void PublishWizard_Reset();

// The modal dialog; IDOK when there is a file to publish (or a render of
// one pending), 0 otherwise.
INT_PTR PublishWizard_Run(HWND owner);

// Render As rendered the whole mix into `path`: it becomes the publish file,
// the user's own.
void PublishWizard_SetLastRender(LPCWSTR path);
// Render As has submitted a whole-mix render into `path`; when a render job
// reports that file written (`PublishWizard_NoteRendered`, from the render
// hooks on the GUI thread), it becomes the last render. Other renders, the
// wizard's own among them, write other files and leave it alone.
void PublishWizard_ExpectRender(LPCWSTR path);
void PublishWizard_NoteRendered(LPCWSTR path);
// A template's bitrate in bits per second (the video rate when `video` is
// set, else the audio rate); 0 when it cannot be read.
LONG PublishWizard_TemplateBitrate(BOOL video, LONG rendererClass, DWORD templateIndex);

// The project's media kind for the site's sections.
LONG PublishWizard_ProjectKind(tKVPROJECT* project);

// Template list entries: item data packs the class and template, negative
// for a class's "Best Quality" entry. Packed values start at 1 so that the
// first template of the first class keeps its sign.
LPARAM PublishWizard_PackItem(LONG rendererClass, LONG templateIndex, BOOL best);
void PublishWizard_UnpackItem(LPARAM data, LONG* rendererClass, LONG* templateIndex, BOOL* best);
// Fills the combo box with the site's choices for media kind `kind`;
// KVERR_NOTEMPLATE when none is left.
HRESULT PublishWizard_FillTemplates(HWND combo, LONG kind);
// Whether some entry of the combo box is that class's template.
BOOL PublishWizard_HasTemplateItem(HWND combo, LONG rendererClass, LONG templateIndex);
// The open dialog's filter of the formats the site takes, each tab a NUL;
// the caller frees it with delete[]. Null when nothing is taken.
LPWSTR PublishWizard_BuildBrowseFilter();

// Renders for publishing and previewing.
BOOL PublishWizard_ProjectChanged(tKVPROJECT* project);
void PublishWizard_TakeSnapshot(tKVPROJECT* project, tKVPUBLISHSNAPSHOT* out);
// Deletes the publish file when it is a temporary render, and forgets it.
void PublishWizard_DeleteTempFile();
// The range of a publish render (100 ns): the loop region when asked for
// and not empty, else the whole project.
void PublishWizard_PublishRange(tKVPROJECT* project, LONGLONG* start, LONGLONG* length);
// The range of a preview: at most four seconds from the middle of that.
void PublishWizard_PreviewRange(tKVPROJECT* project, LONGLONG* start, LONGLONG* length);
// Makes the temporary file for the template selected in `dialog` and fills
// the pending render; a preview submits it at once. S_FALSE when nothing is
// selected; E_ABORT after telling the user that the range is too long.
HRESULT PublishWizard_PrepareRender(HWND dialog, LONGLONG start, LONGLONG length, LPWSTR outPath, BOOL preview);
HRESULT PublishWizard_Preview(HWND dialog);
