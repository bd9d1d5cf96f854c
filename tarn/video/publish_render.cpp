// The wizard's state and its renders: the temporary file a publish or a
// preview renders into through the render job, the range it covers, and
// whether the project changed since the last one.
#include <algorithm>

#include "host/appglobals.h"
#include "host/job.h"
#include "host/services.h"
#include "platform/com/unknown.h"
#include "platform/files/file.h"
#include "platform/files/fileattr.h"
#include "platform/files/filemove.h"
#include "platform/msgbox.h"
#include "platform/shell/shellexec.h"
#include "platform/unicode.h"
#include "platform/window/combobox.h"
#include "platform/window/dialog.h"
#include "platform/window/winuser.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "project/render.h"
#include "project/videoslots.h"
#include "tarnk/browse/fiowizard.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/fileops.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tracks/tempomap.h"
#include "video/publish_restrictions.h"
#include "video/publish_wizard.h"

namespace {

// Keeps the wizard's single state and renders a range of the project into a temporary file.
// PublishWizard_PrepareRender turns the selected template into the state's pending job and creates
// the output file; a preview submits that job, a publish only leaves it prepared.
// PublishWizard_Preview then waits for the jobs and opens the file in a player. The state's
// userFile flag tells whether publishFile may be deleted, so it must change together with the
// path. Snapshots of the undo state and the loop settings answer whether an earlier render still
// matches the project.
constexpr WCHAR kRenderPreviewName[] = u"__@TempMedia@";
constexpr UINT kRenderStringTooLong = 1809;   // "The project is too long.  Try to shorten your selection."
constexpr UINT kRenderStringNoPlayer = 1810;  // "Unable to locate an appropriate player"
constexpr UINT kRenderStringUntitled = 2010;  // "Untitled"
constexpr int kRenderPatternChars = 100;
constexpr int kRenderTypeChars = 20;
// ShellExecuteW answers above this when the opener started.
constexpr INT_PTR kRenderShellStarted = 32;

// Zero is a valid list position, so -1 is what marks that no template choice is remembered yet.
tKVPUBLISHWIZARD Render_FreshState() {
  tKVPUBLISHWIZARD s{};
  s.choiceIndex = -1;
  return s;
}

tKVPUBLISHWIZARD g_publishWizard = Render_FreshState();

BOOL Render_FileExists(LPCWSTR path) { return path[0] && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// The loop region in ticks; empty without a track view.
void Render_LoopRegion(LONGLONG* start, LONGLONG* length) {
  *start = *length = 0;
  // The hook may be unset, and one that fails may have written a value already, so both outputs
  // are zeroed again.
  if (RenderJob_Hooks().loopRegion && !RenderJob_Hooks().loopRegion(start, length)) *start = *length = 0;
}

// The extension a class's pattern gives its files: the first pattern
// without its "*", at most 19 characters.
void Render_TypeText(IKvRenderFileClass* renderer, LPWSTR out) {
  WCHAR unused[2] = {}, pattern[kRenderPatternChars] = {}, description[MAX_PATH] = {};
  renderer->GetDescription(unused, 2, pattern, kRenderPatternChars, description, MAX_PATH);
  pattern[kRenderPatternChars - 1] = 0;
  // The loop steps past each ";" it zeroes and stops at the end forced above, so the text ends at
  // the first one: "*.abc;*.def" becomes "*.abc", and the copy below gives ".abc".
  for (WCHAR* p = pattern; *p; ++p)
    if (*p == u';') *p = 0;
  lstrcpynW(out, pattern[0] ? pattern + 1 : pattern, kRenderTypeChars);
}

// The temporary file's name: the project's without folder and extension.
void Render_BaseName(tKVPROJECT* project, BOOL preview, LPWSTR out, int capacity) {
  if (preview) {
    lstrcpynW(out, kRenderPreviewName, capacity);
    return;
  }
  LPCWSTR path = project ? Project_GetFilePath(project) : nullptr;
  LPCWSTR name = path && path[0] ? KvGetFileNamePtrW(path) : nullptr;
  if (!name || !name[0]) {
    lstrcpynW(out, Host_String(kRenderStringUntitled), capacity);
    return;
  }
  lstrcpynW(out, name, capacity);
  if (WCHAR* dot = KvGetFileNameExtensionPtrW(out)) *dot = 0;
}

}  // namespace

tKVPUBLISHWIZARD& PublishWizard_State() { return g_publishWizard; }

void PublishWizard_Reset() {
  // Must come before the state is replaced, since the path to delete and the flag that protects a
  // user's file are both in it.
  PublishWizard_DeleteTempFile();
  g_publishWizard = Render_FreshState();
}

void PublishWizard_SetLastRender(LPCWSTR path) {
  if (!path) return;
  // A temporary render it replaces is not needed any more.
  PublishWizard_DeleteTempFile();
  lstrcpynW(g_publishWizard.publishFile, path, MAX_PATH);
  // From here PublishWizard_DeleteTempFile leaves this file on disk and its path in the state.
  g_publishWizard.userFile = TRUE;
}

namespace {
WCHAR g_publishExpected[MAX_PATH];
}  // namespace

void PublishWizard_ExpectRender(LPCWSTR path) { lstrcpynW(g_publishExpected, path ? path : u"", MAX_PATH); }

void PublishWizard_NoteRendered(LPCWSTR path) {
  // Only an exact match, case included, takes the render. Any other path leaves the expectation
  // waiting, while a match clears it, so one expected render is noted once.
  if (!path || !g_publishExpected[0] || lstrcmpW(path, g_publishExpected) != 0) return;
  g_publishExpected[0] = 0;
  PublishWizard_SetLastRender(path);
}

LONG PublishWizard_ProjectKind(tKVPROJECT* project) {
  return Project_GetVideo(project, nullptr) ? KVPUBLISH_KIND_VIDEO : KVPUBLISH_KIND_AUDIO;
}

void PublishWizard_TakeSnapshot(tKVPROJECT* project, tKVPUBLISHSNAPSHOT* out) {
  *out = tKVPUBLISHSNAPSHOT{};
  UndoManager_GetState(project ? Project_GetUndoManager(project) : nullptr, &out->undo);
  Render_LoopRegion(&out->loopStart, &out->loopLength);
  out->loopOnly = g_kvPrefs.renderLoopOnly ? TRUE : FALSE;
}

// Compares without storing the new snapshot, so the answer stays the same until the state's
// snapshot is replaced. A moved loop region counts as a change even while the loop-only preference
// is off.
BOOL PublishWizard_ProjectChanged(tKVPROJECT* project) {
  tKVPUBLISHSNAPSHOT now;
  PublishWizard_TakeSnapshot(project, &now);
  const tKVPUBLISHSNAPSHOT& then = g_publishWizard.snapshot;
  return !UndoState_Equal(now.undo, then.undo) || now.loopStart != then.loopStart ||
         now.loopLength != then.loopLength || now.loopOnly != then.loopOnly;
}

void PublishWizard_DeleteTempFile() {
  tKVPUBLISHWIZARD& s = g_publishWizard;
  if (s.userFile) return;
  if (s.publishFile[0]) DeleteFileW(s.publishFile);
  // The path is forgotten even if the deletion failed.
  s.publishFile[0] = 0;
}

void PublishWizard_PublishRange(tKVPROJECT* project, LONGLONG* start, LONGLONG* length) {
  LONGLONG loopStart = 0, loopLength = 0;
  Render_LoopRegion(&loopStart, &loopLength);
  // Both an existing region and the preference are needed; otherwise the range is the whole
  // project from 0.
  if (loopLength && g_kvPrefs.renderLoopOnly) {
    // The length is where the region ends less where it starts: a tempo
    // change inside the region counts.
    *start = Project_TicksToTime(loopStart);
    *length = Project_TicksToTime(loopStart + loopLength) - *start;
    return;
  }
  *start = 0;
  *length = project ? Project_GetLengthTime(project) : 0;
}

// Takes the middle of the publish range. With a range from 10 of length 100 and a limit of 30, the
// start is 10 + 50 - 15 = 45; a range within the limit is taken whole, as both halves cancel out.
void PublishWizard_PreviewRange(tKVPROJECT* project, LONGLONG* start, LONGLONG* length) {
  LONGLONG whole = 0, from = 0;
  PublishWizard_PublishRange(project, &from, &whole);
  *length = std::min(whole, kPublishPreviewLength);
  *start = from + whole / 2 - *length / 2;
}

HRESULT PublishWizard_PrepareRender(HWND dialog, LONGLONG start, LONGLONG length, LPWSTR outPath, BOOL preview) {
  if (const int stopped = Host_StopAll(0)) return stopped;
  HWND combo = GetDlgItem(dialog, KVPUBLISH_TEMPLATES);
  const LRESULT selected = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  // Nothing is selected. S_FALSE is no failure code, so callers must compare with S_OK rather than
  // use FAILED.
  if (selected < 0) return S_FALSE;
  LONG rendererClass = 0, templateIndex = 0;
  PublishWizard_UnpackItem(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(selected), 0), &rendererClass,
                           &templateIndex, nullptr);
  tKVPROJECT* project = Host_CurrentProject();
  const LONGLONG longest = PublishRestrictions_MaxDuration(PublishWizard_ProjectKind(project));
  // A limit of 0 means none, and a preview is exempt.
  if (!preview && longest && length > longest) {
    KvMsgBox(dialog, MB_ICONINFORMATION, u"%s", Host_String(kRenderStringTooLong));
    return E_ABORT;
  }
  IKvFileIOManager* manager = Render_GetFileIOManager();
  if (!manager) return E_UNEXPECTED;
  PlatComPtr<IKvRenderFileClass> renderer;
  HRESULT hr = manager->GetRendererClass(renderer.put(), rendererClass);
  // Success without an object becomes a failure, so the code below can rely on the renderer.
  if (SUCCEEDED(hr) && !renderer) hr = E_NOINTERFACE;
  if (FAILED(hr)) return hr;
  hr = manager->RendererQuery(renderer.get());
  if (hr == KVERR_FORMATPLUGININIT) {
    KvShowFioInstallWizard(dialog, manager, static_cast<DWORD>(rendererClass), FALSE, 0, 0);
    // Returned even after the install wizard was shown: this attempt ends and the render has to be
    // started again.
    return KVERR_FORMATPLUGININIT;
  }
  if (FAILED(hr)) return hr;
  // The job lives in the shared state, not on the stack, so a prepared publish is still there
  // after the return. Each call overwrites the previous one.
  tKVRENDERTEMPLATEJOB& job = g_publishWizard.pending;
  job = tKVRENDERTEMPLATEJOB{};
  Render_TypeText(renderer.get(), job.typeText);
  manager->GetTemplateName(rendererClass, static_cast<DWORD>(templateIndex), job.templateName, KVRENDER_PATHCHARS);
  job.templateName[KVRENDER_PATHCHARS - 1] = 0;
  WCHAR base[MAX_PATH] = {}, folder[MAX_PATH] = {}, prefix[MAX_PATH] = {};
  Render_BaseName(project, preview, base, MAX_PATH);
  lstrcpynW(folder, App_GetTempFolder(), MAX_PATH);
  KvAddSlashToPathName(folder, MAX_PATH);
  KvPrintF(prefix, MAX_PATH, u"%s%s", folder, base);
  hr = KvCreateTempFileAndName(prefix, job.typeText, job.outputPath, KVRENDER_PATHCHARS);
  if (FAILED(hr)) return hr;
  // The caller's buffer must hold MAX_PATH characters. It is filled before the job is submitted.
  lstrcpynW(outPath, job.outputPath, MAX_PATH);
  job.start = start;
  job.length = length;
  job.rendererClass = rendererClass;
  job.summary = project ? Project_GetSummaryInfo(project) : nullptr;
  return preview ? RenderJob_SubmitTemplate(&job) : S_OK;
}

HRESULT PublishWizard_Preview(HWND dialog) {
  if (Job_IsBusy()) return S_OK;
  tKVPUBLISHWIZARD& s = g_publishWizard;
  LPCWSTR file = s.publishFile;
  if (IsDlgButtonChecked(dialog, KVPUBLISH_RADIO_PROJECT) == BST_CHECKED) {
    LONGLONG start = 0, length = 0;
    PublishWizard_PreviewRange(Host_CurrentProject(), &start, &length);
    const HRESULT hr = PublishWizard_PrepareRender(dialog, start, length, s.previewFile, TRUE);
    // Any answer but S_OK ends the preview, including S_FALSE for no selected template and a
    // nonzero result from Host_StopAll.
    if (hr != S_OK) return hr;
    file = s.previewFile;
  }
  if (!Render_FileExists(file)) return S_OK;
  // The player must not open the file while a job is still writing it.
  Job_WaitAll();
  // A cancelled preview still plays what it rendered.
  const int kind = Job_LastResultKind();
  if (kind != 0 && kind != 1) return S_OK;
  const auto started = reinterpret_cast<INT_PTR>(ShellExecuteW(dialog, u"open", file, nullptr, nullptr, SW_SHOWNORMAL));
  if (started <= kRenderShellStarted) KvMsgBox(dialog, MB_ICONEXCLAMATION, u"%s", Host_String(kRenderStringNoPlayer));
  return S_OK;
}
