// The chop command's questions: the save dialog titled "Chop to New Track"
// for a MIDI file and, for audio, the writer dialog over the project's
// render description.
#include "dialogs/chopsave.h"

#include "dialogs/mediasavedlg.h"
#include "platform/files/fileattr.h"
#include "platform/files/filemove.h"
#include "platform/unicode.h"
#include "playback/chop.h"
#include "project/project.h"
#include "project/render.h"
#include "shell/strings.h"
#include "tarnk/media/fileio/fiointerfaces.h"

namespace {

constexpr UINT kChopSaveTitle = 2267;       // "Chop to New Track"
constexpr UINT kChopSaveMidiFilter = 2209;  // "Standard MIDI File (*.mid)\t*.mid\t\t"

// The chop claims its proposed name with an empty file; the dialogs would
// ask whether to replace it. The claim goes while the user chooses.
void ChopSave_ReleaseClaim(LPCWSTR path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (GetFileAttributesExW(path, GetFileExInfoStandard, &data) && !data.nFileSizeHigh && !data.nFileSizeLow)
    DeleteFileW(path);
}

HRESULT ChopSave_AskMidiPath(HWND owner, LPWSTR path, int capacity) {
  WCHAR file[KVFILEDLG_MAXNAMECHARS + 1];
  lstrcpynW(file, path, KVFILEDLG_MAXNAMECHARS + 1);
  ChopSave_ReleaseClaim(file);
  if (!MediaSaveDlg_SaveAsNewFile(nullptr, owner, file, App_String(kChopSaveMidiFilter), App_String(kChopSaveTitle)))
    return S_FALSE;
  // A path that does not fit is refused rather than cut: a cut path names another file.
  if (lstrlenW(file) >= capacity) return E_INVALIDARG;
  lstrcpynW(path, file, capacity);
  return S_OK;
}

HRESULT ChopSave_AskRender(HWND owner, LPWSTR path, int capacity, IKvRenderFileClass** renderer,
                           WAVEFORMATEX* format) {
  tKVPROJECT* project = Project_GetCurrent();
  if (!project || !renderer || !format) return E_UNEXPECTED;
  tKVRENDERDESC desc{};
  const HRESULT hr = Render_GetProjectFormat(project, &desc);
  if (FAILED(hr)) return hr;
  // A chop of an audio track is audio, whatever else the project holds.
  desc.content = KVRENDER_CONTENT_SET | KVRENDER_CONTENT_AUDIO;
  desc.streams = KVRENDER_STREAM_AUDIO;
  lstrcpynW(desc.outputPath, path, 260);
  ChopSave_ReleaseClaim(path);
  if (MediaSaveDlg_ChopToNewTrack(project, owner, &desc, TRUE) != 0 || !desc.renderer) {
    Render_ReleaseSettings(&desc);
    return S_FALSE;
  }
  if (lstrlenW(desc.outputPath) >= capacity) {
    Render_ReleaseSettings(&desc);
    return E_INVALIDARG;
  }
  lstrcpynW(path, desc.outputPath, capacity);
  *format = Render_WriterFormat(&desc);
  *renderer = desc.renderer;
  desc.renderer = nullptr;
  return S_OK;
}

}  // namespace

const tKVCHOPDIALOGS* ChopSave_Dialogs() {
  static const tKVCHOPDIALOGS dialogs{ChopSave_AskMidiPath, ChopSave_AskRender};
  return &dialogs;
}
