// RenderDlg_Run: the type list, the first type and name offered, the save
// dialog with its pane, and the questions that send the user back to it.
#include "dialogs/renderdlg.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/services.h"
#include "platform/com/unknown.h"
#include "platform/modules/module.h"
#include "platform/modules/resource.h"
#include "platform/unicode.h"
#include "project/mediamaps.h"
#include "project/project.h"
#include "project/projcurrent.h"
#include "shell/appstate.h"
#include "shell/strings.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tracks/media.h"

namespace {

// Runs the save dialog for a render and hands the accepted choice back in the caller's
// description. A working record ties the parts together: the type list fills its filter text and
// class positions, the initial type and default name are derived from those, and the pane's hook
// reaches the record through the dialog's custom data. The dialog is shown again with the same
// settings until the user cancels, declines a question or makes an acceptable choice. Edits stay
// in the record's copy until then, and the pane's writer passes to the caller only on success.
constexpr UINT kRenderDlgTitleId = 1007;
constexpr UINT kRenderDlgNoTemplateId = 2109;
constexpr UINT kRenderDlgInProjectId = 1015;
constexpr UINT kRenderDlgUntitledId = 2652;

KVRENDERDLGSHOWPROC g_renderDlgShow = nullptr;

// The result points into the given path, so it lives only as long as that text. A path without a
// separator is returned whole.
LPCWSTR RenderDlg_FileName(LPCWSTR path) {
  LPCWSTR name = path;
  for (LPCWSTR c = path; *c; ++c)
    if (*c == u'\\' || *c == u'/') name = c + 1;
  return name;
}

// The offered name: the project's file name without folder and extension,
// "Untitled" without one, with the type's extension.
void RenderDlg_DefaultName(tKVRENDERDLG* dlg, LPCWSTR extension) {
  std::u16string base;
  if (dlg->project && !Project_IsUntitled(dlg->project) && Project_GetFilePath(dlg->project)[0]) {
    base = RenderDlg_FileName(Project_GetFilePath(dlg->project));
    const size_t dot = base.rfind(u'.');
    // Only the last extension goes: "Song.v2.xyz" with the type "wav" is offered as "Song.v2.wav".
    if (dot != std::u16string::npos) base.resize(dot);
  } else {
    base = App_String(kRenderDlgUntitledId);
    if (base.empty()) base = u"Untitled";
  }
  if (extension[0]) base += u"." + std::u16string(extension);
  lstrcpynW(dlg->edited.outputPath, base.c_str(), 260);
}

int RenderDlg_InitialType(tKVRENDERDLG* dlg) {
  // A negative class means no type is remembered. The "wav" entry is then offered, or the first
  // one when none has that extension.
  if (g_kvPrefs.renderAsClass < 0) return FileDlg_FilterIndexOfExt(u"wav", dlg->filter);
  for (int i = 0; i < dlg->classCount; ++i)
    if (dlg->classes[i] == g_kvPrefs.renderAsClass) {
      lstrcpynW(dlg->preferredTemplate, g_kvPrefs.renderAsTemplate, KVPREFS_PATHCHARS);
      // Classes are indexed from 0 but the dialog counts types from 1, so a match at index 2 gives
      // type 3.
      return i + 1;
    }
  return 1;  // the remembered type is gone: its template is not offered either
}

BOOL RenderDlg_SystemShow(OPENFILENAMEW* ofn) { return GetSaveFileNameW(ofn); }

int RenderDlg_Ask(HWND owner, UINT id, UINT type) { return KvMessageBox(owner, App_String(id), nullptr, type); }

// Called before the dialog is shown again as well as at the end, so a writer from a turned-down
// attempt does not carry over into the next.
void RenderDlg_ReleaseWriter(tKVRENDERDLG* dlg) {
  PlatComClear(dlg->writer);
}

// The folder of the chosen file becomes the rendered-media folder (a
// "<Project>" setting is kept).
void RenderDlg_RememberFolder(LPCWSTR path) {
  std::u16string folder(path);
  const size_t slash = folder.find_last_of(u"\\/");
  if (slash == std::u16string::npos) return;
  folder.resize(slash);
  Folders_SetRender(folder.c_str());
}

void RenderDlg_RememberExtension(LPCWSTR path) {
  LPCWSTR name = RenderDlg_FileName(path);
  LPCWSTR dot = nullptr;
  for (LPCWSTR c = name; *c; ++c)
    if (*c == u'.') dot = c;
  // Only dots after the last separator are looked at, so one in a folder name is not taken for an
  // extension. The dot itself is not stored, and a name without one leaves the remembered
  // extension alone.
  if (dot) lstrcpynW(g_kvPrefs.lastRenderExtension, dot + 1, 16);
}

}  // namespace

void RenderDlg_SetDialogShow(KVRENDERDLGSHOWPROC show) { g_renderDlgShow = show; }

int FileDlg_BuildWriterFilter(IKvFileIOManager* manager, LPWSTR* filter, LONG* classes, int capacity, DWORD streamMask,
                              BOOL applyStreamFilter, BOOL requireReadable, const GUID* classIds, DWORD classIdCount,
                              DWORD classIdMode) {
  *filter = nullptr;
  PlatComPtr<IKvFioFormatList> list;
  if (!manager || FAILED(manager->QueryInterface(IID_IKvFioFormatList, reinterpret_cast<void**>(list.put()))) || !list)
    return 0;
  // Both restrictions have to be set before Collect, which gathers the list.
  if (applyStreamFilter) list->SetStreamTypeFilter(TRUE, streamMask);
  if (requireReadable) list->SetRequiredKind(KVFIO_ACCESS_READER);
  const bool byClass = classIdMode != KVWRITERFILTER_ALL;
  // In the mode that takes all classes the ids are withheld, so whatever the caller passes there
  // has no effect. The last argument is 1 only when the ids are the ones to keep.
  if (FAILED(list->Collect(byClass ? classIds : nullptr, byClass ? classIdCount : 0, KVFIO_ACCESS_RENDERER,
                           classIdMode == KVWRITERFILTER_ONLY ? 1u : 0u)))
    return 0;
  list->Sort(FALSE);
  std::vector<DWORD> positions(KVRENDERDLG_MAXTYPES);
  DWORD count = KVRENDERDLG_MAXTYPES;
  DWORD bytes = 0;
  std::u16string text;
  // Nothing collected: an empty list, not a failure.
  if (SUCCEEDED(list->GetFilterString(nullptr, &bytes, nullptr, nullptr))) {
    // The first call gives the size in bytes, so it is divided down to characters: 40 bytes with
    // two-byte characters is 20, plus one spare.
    text.assign(bytes / sizeof(WCHAR) + 1, u'\0');
    if (FAILED(list->GetFilterString(text.data(), &bytes, positions.data(), &count))) return 0;
    text.resize(bytes / sizeof(WCHAR));
  } else {
    // The count still holds its starting 200 here; left so, up to 200 entries would be reported
    // with no text behind them.
    count = 0;
  }
  while (text.size() < 2 || text[text.size() - 1] != 0 || text[text.size() - 2] != 0) text += u'\0';
  *filter = new (std::nothrow) WCHAR[text.size() + 1];
  if (!*filter) return 0;
  // The text has been padded to end in two zeros. The readers below step from text to text and
  // stop only at an empty one, so they would run past the buffer without them.
  std::copy(text.begin(), text.end(), *filter);
  (*filter)[text.size()] = 0;
  // The result is held to the manager's count, the positions buffer and the caller's array. The
  // text can therefore hold more pairs than there are classes, which is why RenderDlg_Run checks
  // the chosen type against the class count.
  const int listed = std::min(static_cast<int>(std::min<DWORD>(count, KVRENDERDLG_MAXTYPES)), capacity);
  for (int i = 0; i < listed; ++i) classes[i] = static_cast<LONG>(positions[static_cast<size_t>(i)]);
  return listed;
}

// Matches the array new in FileDlg_BuildWriterFilter, so only text from there belongs here; null
// is allowed.
void FileDlg_FreeFilter(LPWSTR filter) { delete[] filter; }

// For the pairs "A", "*.wav;*.wave" and "B", "*.aif", "wave" gives 1 and "aif" gives 2. The
// comparison is case-sensitive, and 1 also stands for no match.
int FileDlg_FilterIndexOfExt(LPCWSTR extension, LPCWSTR filter) {
  if (!filter || !extension) return 1;
  int position = 1;
  for (LPCWSTR p = filter; *p; ++position) {
    p += lstrlenW(p) + 1;  // the pair's name
    LPCWSTR pattern = p;
    p += lstrlenW(p) + 1;
    // Each extension of a pattern such as "*.wav;*.wave" counts, not only the last.
    for (LPCWSTR c = pattern; *c; ++c) {
      if (*c != u'.') continue;
      int n = 0;
      while (extension[n] && c[1 + n] == extension[n]) ++n;
      // The pattern's extension must end here too: "wav" against "*.wave" matches three characters
      // but is followed by "e", so it is refused.
      if (!extension[n] && (c[1 + n] == 0 || c[1 + n] == u';')) return position;
    }
  }
  return 1;
}

// The buffer must hold 255 characters: up to 254 copied and the closing zero. It is emptied first,
// so each early return leaves an empty text.
void FileDlg_FilterExtension(LPWSTR out, LPCWSTR filter, int n) {
  out[0] = 0;
  if (!filter || n < 1) return;
  LPCWSTR p = filter;
  for (int position = 1; *p; ++position) {
    p += lstrlenW(p) + 1;
    if (position == n) {
      for (LPCWSTR c = p; *c; ++c)
        if (*c == u'.') {
          // The first extension of the pattern alone: "*.aif;*.aiff" gives "aif".
          int n = 0;
          // This n counts copied characters and hides the parameter, which is no longer needed
          // once the pair is found.
          while (c[1 + n] && c[1 + n] != u';' && n < 254) {
            out[n] = c[1 + n];
            ++n;
          }
          out[n] = 0;
          return;
        }
      return;
    }
    p += lstrlenW(p) + 1;
  }
}

// Guards against rendering over a file the project uses as media. A null project or path gives
// FALSE, so a run without a project skips that question.
BOOL RenderDlg_PathInProject(tKVPROJECT* project, LPCWSTR path) {
  if (!project || !path) return FALSE;
  tKVMEDIAMAPWALK walk{};
  for (tKVMEDIA* m = MediaMap_Begin(Project_GetMediaMap(project), &walk); m; m = MediaMap_Next(&walk))
    if (lstrcmpiW(m->path, path) == 0) return TRUE;
  return FALSE;
}

int RenderDlg_Run(HWND owner, tKVPROJECT* project, tKVRENDERDESC* desc, BOOL* separate) {
  *separate = FALSE;
  // Zero-initialised, so the writer, the filter and the pane's flags start out empty. The pane
  // works on this record while the dialog is up, so it is deleted only after the last show.
  auto* dlg = new (std::nothrow) tKVRENDERDLG{};
  if (!dlg) return 1;
  dlg->project = project;
  dlg->manager = Render_GetFileIOManager();
  dlg->original = *desc;
  dlg->edited = *desc;
  dlg->edited.renderer = nullptr;  // the incoming reference stays with the caller's copy
  WCHAR folder[KVPREFS_PATHCHARS] = {};
  if (project) Project_GetRenderFolder(project, folder, KVPREFS_PATHCHARS);
  dlg->showTemplateButtons = dlg->showLoopRegion = dlg->showMarkers = dlg->showPathReference = TRUE;
  dlg->separateTracksPossible = desc->mixerType == 1;
  dlg->separateChannelsPossible = desc->mixerType == 2;
  dlg->chosenTemplate = -1;
  dlg->classCount = FileDlg_BuildWriterFilter(dlg->manager, &dlg->filter, dlg->classes, KVRENDERDLG_MAXTYPES, 0, FALSE,
                                              FALSE, nullptr, 0, KVWRITERFILTER_ALL);

  // Reads the filter and classes, so the list must be built first. The extension taken from this
  // type then serves both the offered name and the dialog's default extension.
  const int initialType = RenderDlg_InitialType(dlg);
  WCHAR extension[256];
  FileDlg_FilterExtension(extension, dlg->filter, initialType);
  RenderDlg_DefaultName(dlg, extension);

  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  HKVLANG lang = Host_Language();
  // The pane's template comes from the language module that has it, else from the program's own
  // module.
  HINSTANCE templates = lang ? KvFindResInstance(lang, MAKEINTRESOURCEW(KVRENDERDLG_PANE), RT_DIALOG) : nullptr;
  ofn.hInstance = templates ? templates : GetModuleHandleW(nullptr);
  ofn.lpstrFilter = dlg->filter;
  ofn.nFilterIndex = static_cast<DWORD>(initialType);
  // The dialog edits this buffer in place: the default name written above is what it shows first,
  // and the user's path comes back here.
  ofn.lpstrFile = dlg->edited.outputPath;
  ofn.nMaxFile = 260;
  ofn.lpstrInitialDir = folder[0] ? folder : nullptr;
  ofn.lpstrTitle = App_String(kRenderDlgTitleId);
  ofn.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_ENABLETEMPLATE |
              OFN_ENABLEHOOK;
  // Stereo and surround projects ask in the pane, which knows how many files a render makes.
  if (!dlg->separateTracksPossible && !dlg->separateChannelsPossible) ofn.Flags |= OFN_OVERWRITEPROMPT;
  ofn.lpstrDefExt = extension[0] ? extension : nullptr;
  ofn.lCustData = reinterpret_cast<LPARAM>(dlg);
  ofn.lpfnHook = RenderDlg_HookProc;
  ofn.lpTemplateName = MAKEINTRESOURCEW(KVRENDERDLG_PANE);

  KVRENDERDLGSHOWPROC show = g_renderDlgShow ? g_renderDlgShow : RenderDlg_SystemShow;
  int result = 1;
  for (;;) {
    // Cancelling and a failed dialog both return zero, and the result stays 1.
    if (!show(&ofn)) break;
    if (dlg->noTemplate) {
      RenderDlg_ReleaseWriter(dlg);
      if (RenderDlg_Ask(owner, kRenderDlgNoTemplateId, MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) break;
      // The dialog reopens with the same structure, so the path and type from the last attempt are
      // offered again.
      continue;
    }
    if (RenderDlg_PathInProject(project, dlg->edited.outputPath)) {
      RenderDlg_ReleaseWriter(dlg);
      if (RenderDlg_Ask(owner, kRenderDlgInProjectId, MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) break;
      continue;
    }
    // Accepted.
    const int type = static_cast<int>(ofn.nFilterIndex);
    // Type 3 reads class index 2. A type of 0 or beyond the listed classes gives -1, meaning no
    // class.
    const LONG chosenClass = type >= 1 && type <= dlg->classCount ? dlg->classes[type - 1] : -1;
    RenderDlg_RememberFolder(dlg->edited.outputPath);
    RenderDlg_RememberExtension(dlg->edited.outputPath);
    g_kvPrefs.renderToNewClass = chosenClass;
    // The edited copy had its renderer cleared at the start, so copying it back would lose the
    // caller's reference. It is set aside and restored, then released only if a new writer
    // replaces it.
    IKvRenderFileClass* incoming = desc->renderer;
    *desc = dlg->edited;
    desc->renderer = incoming;
    if (dlg->writer) {
      g_kvPrefs.renderAsClass = chosenClass;
      // The name stays empty when no template was chosen, which also clears the template
      // remembered from an earlier render.
      WCHAR name[KVPREFS_PATHCHARS] = {};
      if (dlg->chosenTemplate >= 0 && dlg->manager && chosenClass >= 0)
        dlg->manager->GetTemplateName(chosenClass, static_cast<DWORD>(dlg->chosenTemplate), name, KVPREFS_PATHCHARS);
      lstrcpynW(g_kvPrefs.renderAsTemplate, name, KVPREFS_PATHCHARS);
      PlatComClear(desc->renderer);
      desc->renderer = dlg->writer;
      // The reference moves to the caller; without this the release after the loop would drop the
      // one just handed over.
      dlg->writer = nullptr;
      result = 0;
    }
    *separate = dlg->separateTracksPossible && dlg->separateTracks;
    break;
  }
  // Each way out of the loop arrives here. The filter can be freed now because the dialog
  // structure pointing to it is not shown again.
  RenderDlg_ReleaseWriter(dlg);
  FileDlg_FreeFilter(dlg->filter);
  delete dlg;
  return result;
}
