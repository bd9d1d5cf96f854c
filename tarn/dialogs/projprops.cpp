/*
 * Runs the Project Properties sheet over one global record. ProjProps_Show clears the record, lets
 * an init callback fill it from a project, hands it to both pages and waits for the sheet to
 * close. The pages edit the record alone; an apply callback then carries what was applied into the
 * project, with undo records for an open project and plain assignments for one being created. For
 * the current project, a single undo step spans the whole run, however often Apply is pressed. The
 * new-project defaults are written last, while the record still holds its summary.
 */
#include "dialogs/projprops.h"

#include <cstring>
#include <new>

#include "host/services.h"
#include "platform/modules/module.h"
#include "platform/modules/resource.h"
#include "platform/unicode.h"
#include "platform/window/propsheet.h"
#include "playback/playctl.h"
#include "project/buses.h"
#include "project/cdburn.h"
#include "project/projcurrent.h"
#include "project/projprefs.h"
#include "project/undo/undo.h"
#include "shell/appstate.h"
#include "shell/strings.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/media/summary.h"
#include "video/cdglue.h"

namespace {

constexpr UINT kProjPropsCaptionProject = 2639;
constexpr UINT kProjPropsCaptionNew = 2640;
constexpr DWORD kProjPropsUndoType = 279;
constexpr int kProjPropsPages = 2;
constexpr DWORD kProjPropsDefaultTextChars = 128;  // the summary defaults' width, terminator included
// RIFF INFO tags packed with the first letter in the lowest byte: 'I', 'N', 'A', 'M' gives
// 0x4D414E49.
constexpr DWORD kSummaryTitle = 'I' | 'N' << 8 | 'A' << 16 | 'M' << 24;
constexpr DWORD kSummaryArtist = 'I' | 'A' << 8 | 'R' << 16 | 'T' << 24;
constexpr DWORD kSummaryEngineer = 'I' | 'E' << 8 | 'N' << 16 | 'G' << 24;
constexpr DWORD kSummaryCopyright = 'I' | 'C' << 8 | 'O' << 16 | 'P' << 24;
constexpr DWORD kSummaryComments = 'I' | 'C' << 8 | 'M' << 16 | 'T' << 24;

// One sheet at a time in the whole program.
tKVPROJPROPS g_projProps;
// TRUE while ProjProps_Show waits for its sheet. A nested call must be refused, because it would
// zero the record that the open pages point at.
BOOL g_projPropsOpen;
PROPSHEETPAGEW g_projPropsPages[kProjPropsPages];

// Prefers the language module's dialog; without a language, or when that module lacks this
// template, the program's own resources serve.
HINSTANCE ProjProps_Templates(UINT dialogId) {
  if (HKVLANG lang = Host_Language())
    if (HINSTANCE found = KvFindResInstance(lang, MAKEINTRESOURCEW(dialogId), RT_DIALOG)) return found;
  return GetModuleHandleW(nullptr);
}

// The copies never share what the project's configuration owns: the bus
// lists and pending states stay the project's alone.
void ProjProps_CopyConfig(tKVAUDIOCONFIG* out, tKVPROJECT* project) {
  Project_GetAudioConfig(project, out);
  out->pendingState = nullptr;
  out->pendingStateList = nullptr;
}

// Qualities index three-entry lists, so a stored 7 becomes 2.
DWORD ProjProps_ClampQuality(DWORD q) { return q > 2 ? 2 : q; }

// Fills the record from the project. Out-of-range words are clamped here but not in the project,
// so a stored cutoff of 0 reads as 20 and counts as a difference when the audio values are
// applied. Folder slots 0 to 5 are the media kinds and slot 6 is the project folder, an order that
// kFolderPrefs in ProjProps_ApplyGlobals must match.
void ProjProps_ReadProject(tKVPROJPROPS* r, tKVPROJECT* p) {
  ProjProps_CopyConfig(&r->audio, p);
  ProjProps_CopyConfig(&r->original, p);
  r->resampleQuality = ProjProps_ClampQuality(Project_GetMixOption(p));
  r->lfeOn = p->projectWords[0];
  r->lfeCutoff = ProjProps_ClampCutoff(p->projectWords[1]);
  r->lfeQuality = ProjProps_ClampQuality(p->projectWords[2]);
  KvSummary_Copy(&r->summary, Project_GetSummaryInfo(p));
  lstrcpynW(r->upc, Project_GetCatalogNumber(p), KVPROJPROPS_UPCCHARS);
  r->time = *Project_GetTimeSettings(p);
  for (int kind = 0; kind < KVPROJPROPS_FOLDERS - 1; ++kind)
    Project_GetMediaFolderByKind(p, kind, r->folders[kind], KVPROJECT_PATHCHARS);
  Project_GetFolderOf(p, r->folders[KVPROJPROPS_FOLDERS - 1], KVPROJECT_PATHCHARS);
}

// Summary and UPC back into a project once per step, when they differ.
BOOL ProjProps_StoreSummary(tKVPROJPROPS* r, tKVPROJECT* p, BOOL record) {
  _summarylisttag* summary = Project_GetSummaryInfo(p);
  if (KvSummary_Compare(summary, &r->summary) && lstrcmpW(r->upc, Project_GetCatalogNumber(p)) == 0) return FALSE;
  // Recorded before the old list is freed, so that undo gets the summary as it was.
  if (record) Undo_RecordProject(p, kUndoKindProjectSummary, 0);
  KvSummary_Free(summary);
  KvSummary_Copy(summary, &r->summary);
  lstrcpynW(Project_GetCatalogNumber(p), r->upc, KVPROJECT_PATHCHARS);
  Project_SetDirty(p, KVDIRTY_AUDIOPROPS);
  return TRUE;
}

// An item missing from the summary leaves its default untouched. A 200-character title is stored
// as its first 127 characters, since the room includes the terminator.
void ProjProps_SetDefaultText(int id, const _summarylisttag* summary, DWORD item) {
  LPCWSTR text = KvSummary_GetItemText(summary, item);
  if (!text) return;
  // The defaults are narrower than the boxes: cut at the end.
  WCHAR cut[1024];
  const int room = id == kPrefSummaryComments ? 1024 : static_cast<int>(kProjPropsDefaultTextChars);
  lstrcpynW(cut, text, room);
  ProjPrefs_SetString(id, cut);
}

}  // namespace

BOOL ProjProps_IsOpen() { return g_projPropsOpen; }

DWORD ProjProps_Show(HWND owner, int startPage, KVPROJPROPSPROC init, KVPROJPROPSPROC apply,
                     KVPROJPROPSPROC applyGlobals, void* target) {
  if (g_projPropsOpen || PlayCtl_IsRecording()) return 0;
  tKVPROJPROPS& r = g_projProps;
  // Zeroing the record would lose a summary still held in it, which happens when the previous run
  // returned early because no page could be made.
  KvSummary_Free(&r.summary);
  std::memset(static_cast<void*>(&r), 0, sizeof r);
  // The init callback decides what `target` is cast to, so another callback for new projects would
  // have to be added to this test.
  if (init == NewProjProps_Init)
    r.newProject = static_cast<tKVNEWPROJECTSETTINGS*>(target);
  else
    r.project = static_cast<tKVPROJECT*>(target);
  if (init) init(&r);
  r.apply = apply;
  r.owner = owner;
  r.centreOnce = TRUE;

  HPROPSHEETPAGE pages[kProjPropsPages] = {};
  const UINT ids[kProjPropsPages] = {KVPROJPROPS_SUMMARYPAGE, KVPROJPROPS_AUDIOPAGE};
  const DLGPROC procs[kProjPropsPages] = {ProjProps_SummaryPageProc, ProjProps_AudioPageProc};
  UINT made = 0;
  for (int i = 0; i < kProjPropsPages; ++i) {
    PROPSHEETPAGEW& page = g_projPropsPages[i];
    page = PROPSHEETPAGEW{};
    page.dwSize = sizeof page;
    page.hInstance = ProjProps_Templates(ids[i]);
    page.pszTemplate = MAKEINTRESOURCEW(ids[i]);
    page.pfnDlgProc = procs[i];
    page.lParam = reinterpret_cast<LPARAM>(&r);
    // A page that fails is left out and later ones move up: if the Summary page fails, Audio has
    // index 0.
    if (HPROPSHEETPAGE p = CreatePropertySheetPageW(&page)) pages[made++] = p;
  }
  if (!made) return 0;

  // Only the current project gets an undo step. It is opened after the last early return, so that
  // each Undo_Begin here meets its Undo_End below.
  tKVPROJECT* stepProject = r.project && r.project == Project_GetCurrent() ? r.project : nullptr;
  if (stepProject) {
    r.recordedConfig = r.recordedBuses = FALSE;
    Undo_Begin(stepProject, kProjPropsUndoType, nullptr);
  }
  PROPSHEETHEADERW h{};
  h.dwSize = sizeof h;
  h.dwFlags = PSH_MODELESS | (r.newProjectMode ? PSH_NOAPPLYNOW : 0u);
  h.hwndParent = owner;
  h.hInstance = GetModuleHandleW(nullptr);
  h.pszCaption = r.caption;
  h.nPages = made;
  // Checked against the pages really made: with one page, a start page of 1 falls back to 0.
  h.nStartPage = startPage >= 0 && static_cast<UINT>(startPage) < made ? static_cast<UINT>(startPage) : 0;
  h.phpage = pages;
  HWND focus = GetFocus();
  if (HWND sheet = reinterpret_cast<HWND>(PropertySheetW(&h))) {
    g_projPropsOpen = TRUE;
    App_RunModalWindow(sheet, FALSE, TRUE, nullptr, nullptr, focus);
    // A modeless sheet does not destroy its own window; that is left to whoever created it.
    if (IsWindow(sheet)) DestroyWindow(sheet);
    g_projPropsOpen = FALSE;
  }
  // appliedSomething gathers over repeated presses of Apply, whereas appliedThisCall is reset
  // between them.
  if (stepProject && r.appliedSomething) Undo_MarkChanged(stepProject);
  // Must come before KvSummary_Free, as the callback reads the summary texts from the record.
  if (r.startAllNew && applyGlobals) applyGlobals(&r);
  if (stepProject) Undo_End(stepProject, 0);
  KvSummary_Free(&r.summary);
  App_PostAppUpdate(KVAPPUPDATE_TOOLBARSTATES);
  return r.appliedThisCall;
}

DWORD ProjProps_ShowForProject(HWND owner, tKVPROJECT* project, int startPage) {
  if (!project) return 0;
  return ProjProps_Show(owner, startPage, ProjProps_Init, ProjProps_Apply, ProjProps_ApplyGlobals, project);
}

// S_OK does not mean that the user agreed; the answer is in settings->cancelled.
HRESULT ProjProps_AskNewProjectSettings(tKVNEWPROJECTSETTINGS* settings) {
  if (!settings || !settings->project) return E_INVALIDARG;
  ProjProps_Show(Host_FrameWindow(), 0, NewProjProps_Init, NewProjProps_Apply,
                 ProjProps_ApplyGlobals, settings);
  return S_OK;
}

int ProjProps_Init(tKVPROJPROPS* r) {
  ProjProps_ReadProject(r, r->project);
  r->newProjectMode = FALSE;
  lstrcpynW(r->caption, App_String(kProjPropsCaptionProject), 32);
  return 1;
}

int ProjProps_Apply(tKVPROJPROPS* r) {
  tKVPROJECT* p = r->project;
  if (!p) return 0;
  // Every page hears OK: each applies what differs from the project, so an
  // earlier page's apply never swallows a later page's edits.
  BOOL applied = FALSE;
  if (r->audioApplied) {
    // Cleared first, because ProjProps_ApplyAudio sets it on a change but does not clear it when
    // nothing differs.
    r->appliedThisCall = 0;
    ProjProps_ApplyAudio(p, r);
    applied = r->appliedThisCall != 0;
  } else if (r->summaryApplied) {
    applied = ProjProps_StoreSummary(r, p, TRUE);
  }
  r->summaryApplied = FALSE;
  if (applied) {
    r->changed = FALSE;
    r->appliedSomething = TRUE;
    if (p == Project_GetCurrent()) {
      App_FlushUpdates();
      // Disc images made from the earlier settings no longer match the project.
      CdBurn_DeleteTempImage();
      TempFile_DeletePending();
    }
    r->appliedThisCall = 0;
  }
  return 1;
}

int NewProjProps_Init(tKVPROJPROPS* r) {
  ProjProps_ReadProject(r, r->newProject->project);
  r->newProjectMode = TRUE;
  lstrcpynW(r->caption, App_String(kProjPropsCaptionNew), 32);
  // Taken as cancelled until NewProjProps_Apply runs, so closing the sheet without applying needs
  // no code of its own.
  r->newProject->cancelled = 1;
  return 1;
}

// Writes the values straight into the project, with no undo records. The audio part copies just
// the fields the Audio page edits, leaving the rest of the configuration as the project has it.
int NewProjProps_Apply(tKVPROJPROPS* r) {
  tKVNEWPROJECTSETTINGS* s = r->newProject;
  s->cancelled = 0;
  tKVPROJECT* p = s->project;
  if (r->audioApplied) {
    // The project is not current yet: its configuration reaches the mixer
    // when it becomes current.
    tKVAUDIOCONFIG& c = p->audioConfig;
    c.props.mixerType = r->audio.props.mixerType;
    c.props.channelCount = r->audio.props.channelCount;
    c.props.busCounts[0] = r->audio.props.busCounts[0];
    c.props.sampleRate = r->audio.props.sampleRate;
    c.props.bitsPerSample = r->audio.props.bitsPerSample;
    // The time settings carry their own copy of the rate, which must follow the configuration's.
    p->timeSettings.sampleRate = r->audio.props.sampleRate;
    Project_SetMixOption(p, r->resampleQuality);
    p->projectWords[0] = r->lfeOn;
    p->projectWords[1] = r->lfeCutoff;
    p->projectWords[2] = r->lfeQuality;
    r->audioApplied = FALSE;
  } else if (r->summaryApplied) {
    ProjProps_StoreSummary(r, p, FALSE);
    r->summaryApplied = FALSE;
  }
  r->changed = FALSE;
  return 1;
}

// Makes the record's values the defaults for new projects. ProjProps_Show calls it once after the
// sheet has closed, when startAllNew is set.
int ProjProps_ApplyGlobals(tKVPROJPROPS* r) {
  const _tmixerprops& a = r->audio.props;
  ProjPrefs_SetDword(kPrefDefaultSampleRate, a.sampleRate);
  ProjPrefs_SetDword(kPrefDefaultBitsPerSample, a.bitsPerSample);
  ProjPrefs_SetDword(kPrefDefaultMixerType, static_cast<DWORD>(a.mixerType));
  ProjPrefs_SetDword(kPrefDefaultChannels, a.channelCount);
  ProjPrefs_SetDword(kPrefDefaultExtraStereoBuses, a.busCounts[0]);
  ProjPrefs_SetDword(kPrefMixOption, r->resampleQuality);
  ProjPrefs_SetDouble(kPrefDefaultTempo, r->time.tempo);
  ProjPrefs_SetDword(kPrefDefaultTimeSignature, r->time.timeSignature);
  ProjPrefs_SetDword(kPrefDefaultTimeFormat, r->time.timeFormat);
  ProjPrefs_SetInt64(kPrefDefaultRulerOffset, r->time.rulerOffset);
  ProjPrefs_SetDword(kPrefProjectWord1, r->lfeOn);
  ProjPrefs_SetDword(kPrefProjectWord2, r->lfeCutoff);
  ProjPrefs_SetDword(kPrefProjectWord3, r->lfeQuality);
  static constexpr int kFolderPrefs[KVPROJPROPS_FOLDERS] = {
      kPrefRecordedMediaPath, kPrefMixToNewPath,     kPrefChopToNewPath,        kPrefNewMidiPath,
      kPrefCdExtractionPath,  kPrefRenderedMediaPath, kPrefDefaultProjectFolder,
  };
  // An empty folder keeps the default already stored.
  for (int i = 0; i < KVPROJPROPS_FOLDERS; ++i)
    if (r->folders[i][0]) ProjPrefs_SetString(kFolderPrefs[i], r->folders[i]);
  ProjProps_SetDefaultText(kPrefSummaryEngineer, &r->summary, kSummaryEngineer);
  ProjProps_SetDefaultText(kPrefSummaryTitle, &r->summary, kSummaryTitle);
  ProjProps_SetDefaultText(kPrefSummaryArtist, &r->summary, kSummaryArtist);
  ProjProps_SetDefaultText(kPrefSummaryCopyright, &r->summary, kSummaryCopyright);
  ProjProps_SetDefaultText(kPrefSummaryComments, &r->summary, kSummaryComments);
  return 1;
}
