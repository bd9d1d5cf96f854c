// The writer save dialogs beside Render As: Render to New Track and Export
// Loops. They run the render options pane with fewer options over the same
// working record and remember their own type, template and folder.
#include <iterator>
#include <new>
#include <string>

#include "dialogs/mediasavedlg.h"
#include "dialogs/renderdlg.h"
#include "host/services.h"
#include "platform/com/unknown.h"
#include "platform/modules/module.h"
#include "platform/modules/resource.h"
#include "platform/unicode.h"
#include "project/project.h"
#include "project/render.h"
#include "shell/appstate.h"
#include "shell/strings.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/media/fileio/fiointerfaces.h"

namespace {

constexpr UINT kWriterTitleRenderToNewTrack = 1544;
constexpr UINT kWriterTitleExportLoops = 1543;
constexpr UINT kWriterTitleChopToNewTrack = 2267;
constexpr UINT kWriterNewTrackNameFormat = 1541;
constexpr UINT kWriterAskInProject = 1015;
constexpr UINT kWriterAskNoTemplate = 2110;

// What differs between the two dialogs.
struct WriterDialog {
  UINT titleId;
  // The first three are copied into the dialog's working record; the last decides whether the
  // system asks before an existing file is replaced.
  BOOL loopRegion, pathReference, multiFile, overwritePrompt;
  // These point at the stored preferences themselves. Writer_Run reads them to choose the first
  // type and writes the accepted choice back, so the template buffer must hold KVPREFS_PATHCHARS
  // characters.
  LONG* rememberedClass;
  WCHAR* rememberedTemplate;
};

// Returns a filter index, which counts from 1: with classes 4, 7 and 9, a remembered 7 gives 2. A
// negative value means nothing is remembered and selects the "wav" type, and a class no longer in
// the list gives 1. When the class is found, its template is also put into `dlg`, so the call is
// more than a lookup.
int Writer_InitialType(tKVRENDERDLG* dlg, LONG remembered, LPCWSTR preferredTemplate) {
  if (remembered < 0) return FileDlg_FilterIndexOfExt(u"wav", dlg->filter);
  for (int i = 0; i < dlg->classCount; ++i)
    if (dlg->classes[i] == remembered) {
      lstrcpynW(dlg->preferredTemplate, preferredTemplate, KVPREFS_PATHCHARS);
      return i + 1;
    }
  return 1;
}

std::u16string Writer_FolderOf(LPCWSTR path) {
  std::u16string p(path);
  const size_t slash = p.find_last_of(u"\\/");
  return slash == std::u16string::npos ? std::u16string() : p.substr(0, slash + 1);
}

int Writer_Ask(HWND owner, UINT id) { return KvMessageBox(owner, App_String(id), nullptr, MB_OKCANCEL | MB_ICONEXCLAMATION); }

// Shows the dialog until a name is accepted; 0 when confirmed with a writer.
int Writer_Run(HWND owner, tKVPROJECT* project, tKVRENDERDESC* desc, const WriterDialog& kind, LPCWSTR folder,
               tKVRENDERDLG* dlg, std::u16string* chosenFolder) {
  dlg->showTemplateButtons = TRUE;
  dlg->showLoopRegion = kind.loopRegion;
  dlg->showMarkers = FALSE;
  dlg->showPathReference = kind.pathReference;
  dlg->multiFile = kind.multiFile;
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  HKVLANG lang = Host_Language();
  // The system looks for the pane's template in `hInstance`, so the language module is used only
  // when it really holds that dialog. Otherwise the program's own module serves.
  HINSTANCE templates = lang ? KvFindResInstance(lang, MAKEINTRESOURCEW(KVRENDERDLG_PANE), RT_DIALOG) : nullptr;
  ofn.hInstance = templates ? templates : GetModuleHandleW(nullptr);
  ofn.lpstrFilter = dlg->filter;
  const int initialType = Writer_InitialType(dlg, *kind.rememberedClass, kind.rememberedTemplate);
  ofn.nFilterIndex = static_cast<DWORD>(initialType);
  WCHAR extension[256];
  FileDlg_FilterExtension(extension, dlg->filter, initialType);
  // The dialog edits the working record's path in place. An accepted name is therefore already in
  // `dlg->edited`, and a repeated round starts from the last one typed.
  ofn.lpstrFile = dlg->edited.outputPath;
  ofn.nMaxFile = 260;
  ofn.lpstrInitialDir = folder && folder[0] ? folder : nullptr;
  ofn.lpstrTitle = App_String(kind.titleId);
  ofn.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_ENABLETEMPLATE | OFN_ENABLEHOOK |
              (kind.overwritePrompt ? OFN_OVERWRITEPROMPT : 0u);
  ofn.lpstrDefExt = extension[0] ? extension : nullptr;
  // This is how the hook gets at the working record, so `dlg` must stay alive until the last
  // dialog has closed.
  ofn.lCustData = reinterpret_cast<LPARAM>(dlg);
  ofn.lpfnHook = RenderDlg_HookProc;
  ofn.lpTemplateName = MAKEINTRESOURCEW(KVRENDERDLG_PANE);
  int result = 1;
  for (;;) {
    if (!MediaSaveDlg_Show(&ofn)) break;
    // A refused round releases the writer it produced before asking, so the next round does not
    // inherit it. OK reopens the dialog and Cancel leaves the loop with the caller's description
    // untouched.
    if (dlg->noTemplate) {
      PlatComClear(dlg->writer);
      // A confirmed earlier round stays confirmed when this one is cancelled.
      if (Writer_Ask(owner, kWriterAskNoTemplate) != IDOK) break;
      continue;
    }
    if (RenderDlg_PathInProject(project, dlg->edited.outputPath)) {
      PlatComClear(dlg->writer);
      if (Writer_Ask(owner, kWriterAskInProject) != IDOK) break;
      continue;
    }
    // The filter index counts from 1 and the class array from 0, so index 2 means classes[1]. An
    // index outside the list is remembered as -1, which Writer_InitialType later takes as nothing
    // remembered.
    const int type = static_cast<int>(ofn.nFilterIndex);
    *kind.rememberedClass = type >= 1 && type <= dlg->classCount ? dlg->classes[type - 1] : -1;
    *chosenFolder = Writer_FolderOf(dlg->edited.outputPath);
    // The working copy has a null renderer, so copying it over the description would lose the
    // caller's reference. It is set aside here and put back afterwards.
    IKvRenderFileClass* incoming = desc->renderer;
    *desc = dlg->edited;
    desc->renderer = incoming;
    if (dlg->writer) {
      // The name stays empty when no template was chosen, and copying it then clears the
      // remembered template instead of keeping one that belongs to another type.
      WCHAR name[KVPREFS_PATHCHARS] = {};
      if (dlg->chosenTemplate >= 0 && dlg->manager && *kind.rememberedClass >= 0)
        dlg->manager->GetTemplateName(*kind.rememberedClass, static_cast<DWORD>(dlg->chosenTemplate), name,
                                      KVPREFS_PATHCHARS);
      lstrcpynW(kind.rememberedTemplate, name, KVPREFS_PATHCHARS);
      // The old renderer is released first, then the writer's reference moves to the description.
      // Clearing `dlg->writer` keeps the release after the loop from taking that reference away
      // again.
      PlatComClear(desc->renderer);
      desc->renderer = dlg->writer;
      dlg->writer = nullptr;
      result = 0;
    }
    // Without a writer the description has its new settings but the result is still 1, so callers
    // must not render on the strength of the path alone.
    break;
  }
  PlatComClear(dlg->writer);
  return result;
}

// The writer classes Export Loops offers, whatever else is installed.
constexpr GUID kExportLoopsClasses[] = {
    {0xA90D17B8, 0xA8E4, 0x11D3, {0x8C, 0xCE, 0x00, 0xAA, 0x00, 0x6B, 0xA2, 0xBA}},
    {0xBB9E52AD, 0xA6A5, 0x11D3, {0x8C, 0xCB, 0x00, 0xAA, 0x00, 0x6B, 0xA2, 0xBA}},
    {0x145D078B, 0x8A70, 0x46A8, {0xAC, 0xF1, 0x00, 0xAA, 0x00, 0x6B, 0xA2, 0xBA}},
    {0xEB0408E1, 0x6492, 0x11D4, {0xAA, 0xF6, 0x00, 0xAA, 0x00, 0x6B, 0xA2, 0xBA}},
    {0x5D9E52AD, 0xA6A5, 0x11D3, {0x8C, 0xCB, 0x00, 0xAA, 0x00, 0x6B, 0xA2, 0xBA}},
};

// Which writer types a dialog's list holds.
struct WriterTypes {
  DWORD streamMask;
  BOOL restrictStreams, readable;
  const GUID* classIds;
  DWORD classIdCount, classIdMode;
};

// Returns null when memory runs out, and the three dialogs then return 1. A record from here must
// go back through Writer_End, which also frees the filter text.
tKVRENDERDLG* Writer_Begin(tKVPROJECT* project, const tKVRENDERDESC* desc, const WriterTypes& types) {
  auto* dlg = new (std::nothrow) tKVRENDERDLG{};
  if (!dlg) return nullptr;
  dlg->project = project;
  dlg->manager = Render_GetFileIOManager();
  dlg->original = *desc;
  dlg->edited = *desc;
  dlg->edited.renderer = nullptr;  // the incoming reference stays with the caller's copy
  // -1 stands for no template chosen; Writer_Run asks for a template name only from 0 upwards.
  dlg->chosenTemplate = -1;
  // The classes have to stand in the same order as the filter's types, because an index into one
  // is used for the other.
  dlg->classCount = FileDlg_BuildWriterFilter(dlg->manager, &dlg->filter, dlg->classes, KVRENDERDLG_MAXTYPES,
                                              types.streamMask, types.restrictStreams, types.readable, types.classIds,
                                              types.classIdCount, types.classIdMode);
  return dlg;
}

// Called after Writer_Run, which has by then released the writer or handed it to the description.
void Writer_End(tKVRENDERDLG* dlg) {
  FileDlg_FreeFilter(dlg->filter);
  delete dlg;
}

}  // namespace

int MediaSaveDlg_RenderToNewTrack(tKVPROJECT* project, HWND owner, tKVRENDERDESC* desc, BOOL restrictStreams) {
  if (!desc) return 1;
  // The new track reads the file back: only types that can be read, and
  // when asked only those holding exactly the project's streams.
  const WriterTypes types{desc->content & (KVRENDER_CONTENT_AUDIO | KVRENDER_CONTENT_VIDEO), restrictStreams, TRUE,
                          nullptr, 0, KVWRITERFILTER_ALLBUT};
  tKVRENDERDLG* dlg = Writer_Begin(project, desc, types);
  if (!dlg) return 1;
  WCHAR folder[KVPREFS_PATHCHARS] = {};
  // Without a project the folder stays empty, and the dialog is then given no starting folder.
  if (project) Project_GetMixToNewFolder(project, folder, KVPREFS_PATHCHARS);
  WCHAR extension[256];
  // The extension comes from the type that will be selected first, so the proposed name agrees
  // with it. Writer_Run makes the same choice again from the same preferences.
  FileDlg_FilterExtension(extension, dlg->filter,
                          Writer_InitialType(dlg, g_kvPrefs.renderToNewClass, g_kvPrefs.renderToNewTemplate));
  // FALSE asks for the name without its folder, which reaches the dialog separately as the
  // starting folder.
  FileDlg_UniqueName(folder, kWriterNewTrackNameFormat, extension, FALSE, dlg->edited.outputPath, 260);
  const WriterDialog kind{kWriterTitleRenderToNewTrack, TRUE, TRUE, FALSE, TRUE, &g_kvPrefs.renderToNewClass,
                          g_kvPrefs.renderToNewTemplate};
  std::u16string chosenFolder;
  const int result = Writer_Run(owner, project, desc, kind, folder, dlg, &chosenFolder);
  // A folder setting holding "<Project>" follows the project, not the choice.
  if (!chosenFolder.empty()) Folders_SetMixToNew(chosenFolder.c_str());
  Writer_End(dlg);
  return result;
}

// Shares the remembered type and template with Render to New Track, so a choice made in one dialog
// is offered in the other. The folder is kept separately.
int MediaSaveDlg_ChopToNewTrack(tKVPROJECT* project, HWND owner, tKVRENDERDESC* desc, BOOL restrictStreams) {
  if (!desc) return 1;
  const WriterTypes types{desc->content & (KVRENDER_CONTENT_AUDIO | KVRENDER_CONTENT_VIDEO), restrictStreams, TRUE,
                          nullptr, 0, KVWRITERFILTER_ALLBUT};
  tKVRENDERDLG* dlg = Writer_Begin(project, desc, types);
  if (!dlg) return 1;
  WCHAR folder[KVPREFS_PATHCHARS] = {};
  if (project) Project_GetChopFolder(project, folder, KVPREFS_PATHCHARS);
  WCHAR extension[256];
  FileDlg_FilterExtension(extension, dlg->filter,
                          Writer_InitialType(dlg, g_kvPrefs.renderToNewClass, g_kvPrefs.renderToNewTemplate));
  // The proposed name is the description's own without its folder and extension.
  std::u16string base(desc->outputPath);
  // The folder goes first so that a dot in it cannot be taken for the extension: "C:\v1.0\take"
  // would otherwise be cut to "C:\v1". Only the last dot counts, so "take.1.wav" becomes "take.1".
  base.erase(0, Writer_FolderOf(desc->outputPath).size());
  if (const size_t dot = base.rfind(u'.'); dot != std::u16string::npos) base.resize(dot);
  KvPrintF(dlg->edited.outputPath, 260, u"%s.%s", base.c_str(), extension);
  const WriterDialog kind{kWriterTitleChopToNewTrack, FALSE, FALSE, FALSE, TRUE, &g_kvPrefs.renderToNewClass,
                          g_kvPrefs.renderToNewTemplate};
  std::u16string chosenFolder;
  const int result = Writer_Run(owner, project, desc, kind, folder, dlg, &chosenFolder);
  // The folder is filled in only when a name was accepted, so cancelling leaves the setting as it
  // was.
  if (!chosenFolder.empty()) Folders_SetChop(chosenFolder.c_str());
  Writer_End(dlg);
  return result;
}

// Works on the current project and shares its remembered type and template with the `renderAs`
// preferences.
int MediaSaveDlg_ExportLoops(HWND owner, tKVRENDERDESC* desc) {
  if (!desc) return 1;
  tKVPROJECT* project = Project_GetCurrent();
  const WriterTypes types{0, FALSE, FALSE, kExportLoopsClasses, static_cast<DWORD>(std::size(kExportLoopsClasses)),
                          KVWRITERFILTER_ONLY};
  tKVRENDERDLG* dlg = Writer_Begin(project, desc, types);
  if (!dlg) return 1;
  WCHAR extension[256];
  FileDlg_FilterExtension(extension, dlg->filter,
                          Writer_InitialType(dlg, g_kvPrefs.renderAsClass, g_kvPrefs.renderAsTemplate));
  // Stays the proposal when there is no project, it is untitled or it has no path. Otherwise the
  // project's file name is used without folder and last extension, so "D:\Sets\Live.v2.prj" gives
  // "Live.v2".
  std::u16string base = u"Untitled";
  if (project && !Project_IsUntitled(project) && Project_GetFilePath(project)[0]) {
    base = Project_GetFilePath(project);
    const size_t slash = base.find_last_of(u"\\/");
    if (slash != std::u16string::npos) base.erase(0, slash + 1);
    const size_t dot = base.rfind(u'.');
    if (dot != std::u16string::npos) base.resize(dot);
  }
  KvPrintF(dlg->edited.outputPath, 260, u"%s.%s", base.c_str(), extension);
  // The overwrite prompt is off here, so the system dialog does not ask about an existing file
  // with the typed name.
  const WriterDialog kind{kWriterTitleExportLoops, FALSE, FALSE, TRUE, FALSE, &g_kvPrefs.renderAsClass,
                          g_kvPrefs.renderAsTemplate};
  std::u16string chosenFolder;
  // The preference buffer itself is passed as the starting folder. It is rewritten only after
  // Writer_Run returns, when the dialog no longer uses the pointer.
  const int result = Writer_Run(owner, project, desc, kind, g_kvPrefs.exportFolder, dlg, &chosenFolder);
  if (!chosenFolder.empty()) lstrcpynW(g_kvPrefs.exportFolder, chosenFolder.c_str(), KVPREFS_PATHCHARS);
  Writer_End(dlg);
  return result;
}

// Every nonzero result becomes S_FALSE, including a null description and a failed allocation, so
// the caller cannot tell these from a cancel.
HRESULT MediaSaveDlg_RenderToTrackDialog(HWND owner, tKVRENDERDESC* desc, DWORD flag) {
  return MediaSaveDlg_RenderToNewTrack(Project_GetCurrent(), owner, desc, flag != 0) == 0 ? S_OK : S_FALSE;
}
