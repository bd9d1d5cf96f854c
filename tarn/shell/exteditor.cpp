/*
 * Starts an external program on a media file once this program has let go of its own media. The
 * three public open calls pick the editor and build the argument list, then hand it with their
 * error texts to one shared routine, which asks for consent, stops playback, releases the
 * project's files and starts the process. They return what the process start gave, or 0 when a
 * step stopped it. The consent is a file-wide flag that lasts until it is reset.
 */
#include "shell/exteditor.h"

#include <string>
#include <vector>

#include "dialogs/prefs_program.h"
#include "platform/msgbox.h"
#include "prefs/prefs.h"
#include "project/project_mediacheck.h"
#include "shell/appservices.h"
#include "shell/appstate.h"
#include "shell/standins/neighbours.h"
#include "shell/strings.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"

namespace {

constexpr UINT kAskCloseMedia = 1213;
constexpr UINT kProjectBusy = 1214;
constexpr UINT kAudioEditorFailed = 1170;
constexpr UINT kAudioEditorTitle = 1171;
constexpr UINT kMidiEditorMissing = 1164;
constexpr UINT kEditorFailed = 1165;
constexpr UINT kEditorTitle = 1166;
constexpr int kEditorPreferencesPage = 1365;
// Editor type of an editor that takes MIDI tracks.
constexpr LONG kEditorTakesMidi = 1;

BOOL g_editorCloseMediaAgreed;

HWND ExtEditor_Owner() { return App_State().frameWindow; }

struct ExtEditorTexts {
  UINT failed;
  UINT title;
};

// Media files are released only after consent, stopped playback and an idle project, so an earlier
// return leaves them as they were. A No is not remembered, and the question comes back next time.
DWORD ExtEditor_Run(const std::vector<std::u16string>& argv, const ExtEditorTexts& texts) {
  if (!g_editorCloseMediaAgreed) {
    if (KvMessageBox(ExtEditor_Owner(), App_String(kAskCloseMedia), nullptr, MB_YESNO | MB_ICONQUESTION) != IDYES)
      return 0;
    g_editorCloseMediaAgreed = TRUE;
  }
  if (PlayCtl_StopAll(0) != 0) return 0;
  tKVPROJECT* project = App_State().project;
  if (project) {
    if (!Project_IsIdleForAutosave(project)) {
      KvMessageBox(ExtEditor_Owner(), App_String(kProjectBusy), nullptr, MB_OK | MB_ICONSTOP);
      return 0;
    }
    Project_ReleaseMediaFiles(project);
  }
  if (DWORD started = App_CreateProcessAndWait(argv)) return started;
  WCHAR text[1024];
  KvFormatWithText(text, 1024, App_String(texts.failed), argv[0].c_str());
  KvMessageBox(ExtEditor_Owner(), text, App_String(texts.title), MB_OK | MB_ICONSTOP);
  return 0;
}

// The first editor of the preferences that takes MIDI tracks.
LPCWSTR ExtEditor_MidiEditor() {
  const tKVPREFS& p = g_kvPrefs;
  const struct {
    LPCWSTR path;
    LONG type;
  } editors[] = {{p.externalEditor1, p.editor1Type}, {p.externalEditor2, p.editor2Type},
                 {p.editor3Exe, p.editor3Type},      {p.editor4Exe, p.editor4Type}};
  // Slot order decides when several editors take MIDI; one without a path is passed over.
  for (const auto& e : editors)
    if (e.type == kEditorTakesMidi && e.path[0]) return e.path;
  return nullptr;
}

}  // namespace

BOOL App_EditorCloseMediaAgreed() { return g_editorCloseMediaAgreed; }
void App_ResetEditorAgreement() { g_editorCloseMediaAgreed = FALSE; }

DWORD App_OpenInExternalEditor(LPCWSTR file, LONGLONG start, LONGLONG end, DWORD flags, BOOL withRegion) {
  LPCWSTR editor = g_kvPrefs.externalEditor1;
  if (!file || !*file) return 0;
  std::vector<std::u16string> argv{editor, file};
  if (withRegion) {
    WCHAR region[96];
    // Start and end are written in decimal, the flags in hexadecimal: 0, 48000 and 16 give
    // /Region:0,48000,10.
    KvPrintF(region, 96, u"/Region:%I64d,%I64d,%x", start, end, flags);
    argv.emplace_back(region);
  }
  return ExtEditor_Run(argv, {kAudioEditorFailed, kAudioEditorTitle});
}

DWORD App_OpenInEditor2(LPCWSTR file, LPCWSTR editor) {
  if (!editor || !*editor || !file || !*file) return 0;
  return ExtEditor_Run({editor, file}, {kEditorFailed, kEditorTitle});
}

DWORD App_OpenInMidiEditor(LPCWSTR file) {
  if (!file || !*file) return 0;
  LPCWSTR editor = ExtEditor_MidiEditor();
  // Opening the preferences does not resume the request: 0 comes back even if the user sets an
  // editor there.
  if (!editor) {
    if (KvMessageBox(ExtEditor_Owner(), App_String(kMidiEditorMissing), nullptr, MB_YESNO | MB_ICONQUESTION) ==
        IDYES)
      Prefs_ShowProgram(ExtEditor_Owner(), kEditorPreferencesPage);
    return 0;
  }
  return ExtEditor_Run({editor, file}, {kEditorFailed, kEditorTitle});
}
