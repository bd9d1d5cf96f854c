// New MIDI files for new MIDI tracks.
#include "project/newmidifile.h"

#include "host/engine.h"
#include "platform/files/fileattr.h"
#include "platform/unicode.h"
#include "project/freename.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "host/services.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/text/format.h"

namespace {

constexpr WCHAR kNewMidiExtension[] = u"mid";

HRESULT NewMidi_CancelDialog(LPCWSTR, LPCWSTR, LPCWSTR, LPWSTR path, int size) {
  if (path && size > 0) path[0] = 0;
  return S_FALSE;
}

KVNEWMIDIDIALOGPROC g_newMidiDialog = NewMidi_CancelDialog;

// The new-MIDI folder with one separator at its end; when the setting is
// empty the project's folder, or the default project folder for a project
// never saved.
void NewMidi_Folder(tKVPROJECT* project, LPWSTR out, int size) {
  Project_GetMidiFolder(project, out, size);
  if (!out[0]) Project_GetFolderOf(project, out, size);
  if (!out[0]) ProjPrefs_GetString(kPrefDefaultProjectFolder, out, size);
  const int n = lstrlenW(out);
  if (n > 0 && out[n - 1] != u'\\' && n < size - 1) {
    out[n] = u'\\';
    out[n + 1] = 0;
  }
}

// "New MIDI track N.mid" in `folder` with the lowest N not yet taken.
// A path that does not fit answers KVNEWMIDI_E_SHORTBUFFER, the same code.
HRESULT NewMidi_AutoName(LPCWSTR folder, LPWSTR out, int size) {
  return Path_FirstFreeName(folder, Host_String(KVNEWMIDI_STR_AUTONAME), kNewMidiExtension, TRUE, out, size);
}

}  // namespace

void Project_SetNewMidiDialog(KVNEWMIDIDIALOGPROC dialog) { g_newMidiDialog = dialog ? dialog : NewMidi_CancelDialog; }

HRESULT Project_NewMidiFile(tKVPROJECT* project, LPWSTR path, int size, BOOL autoName) {
  if (!path || size <= 0) return E_INVALIDARG;
  path[0] = 0;
  WCHAR folder[KVPROJECT_PATHCHARS];
  NewMidi_Folder(project, folder, KVPROJECT_PATHCHARS);

  // Built in a full-size buffer first, so a short caller buffer is refused
  // before any file is made rather than handed a cut-off path.
  WCHAR chosen[KVPROJECT_PATHCHARS];
  chosen[0] = 0;
  if (autoName) {
    if (!folder[0]) return E_UNEXPECTED;  // a bare name would land in the process's current folder
    KV_RETURN_IF_FAILED(NewMidi_AutoName(folder, chosen, KVPROJECT_PATHCHARS));
  } else {
    const HRESULT hr = g_newMidiDialog(Host_String(KVNEWMIDI_STR_TITLE), Host_String(KVNEWMIDI_STR_FILTER), folder,
                                       chosen, KVPROJECT_PATHCHARS);
    if (hr != S_OK) return FAILED(hr) ? hr : S_FALSE;
    chosen[KVPROJECT_PATHCHARS - 1] = 0;
    if (!chosen[0]) return S_FALSE;
  }
  if (lstrlenW(chosen) >= size) return KVNEWMIDI_E_SHORTBUFFER;

  KV_RETURN_IF_FAILED(HostEngine_CreateEmptyMidiFile(chosen));
  lstrcpynW(path, chosen, size);
  WCHAR madeIn[KVPROJECT_PATHCHARS];
  if (KvGetPathNameFromFilePath(chosen, madeIn, KVPROJECT_PATHCHARS) > 0) Folders_SetMidi(madeIn);
  return S_OK;
}
