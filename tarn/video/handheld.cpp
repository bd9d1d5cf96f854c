// The handheld export's command: the project checked, the dialog run and
// the deferred MP3 render job submitted into the player's audio folder;
// and the paths of the export record.
#include "video/handheld.h"

#include <string>

#include "host/services.h"
#include "platform/unicode.h"
#include "playback/playctl.h"
#include "project/project.h"
#include "project/render.h"
#include "project/render_request.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/fileio/fiointerfaces.h"

namespace {

// Exports the whole project as an MP3 file to a handheld player. Handheld_ExportCommand stops
// playback, checks that there is something to render, has the dialog fill an export record and
// turns that record into a template render job. The other functions build the names and paths and
// look up the renderer class, and the dialog calls several of them as well, so both sides work out
// the same target path.
constexpr WCHAR kHandheldAudioFolder[] = u"PALM\\PROGRAMS\\TUNEBOX";
constexpr WCHAR kHandheldExtension[] = u".MP3";
constexpr WCHAR kHandheldType[] = u"MP3";
constexpr UINT kHandheldJobString = 3790;  // "Rendering MP3 to Vellin"
constexpr INT_PTR kHandheldDialogExport = 1;

HRESULT Handheld_Copy(const std::u16string& text, LPWSTR out, int length) {
  if (!out || length <= 0) return E_INVALIDARG;
  // The terminator needs a place too: a buffer of 260 takes 259 characters, while 260 give an
  // empty string and an error, never a shortened path.
  if (text.size() >= static_cast<size_t>(length)) {
    out[0] = 0;
    return KVERR_BUFFERTOOSMALL;
  }
  lstrcpynW(out, text.c_str(), length);
  return S_OK;
}

}  // namespace

HRESULT Handheld_AudioFolder(LPCWSTR root, LPWSTR out, int length) {
  // The root must bring its own trailing backslash, as none is added between the two parts.
  return Handheld_Copy(std::u16string(root ? root : u"") + kHandheldAudioFolder, out, length);
}

HRESULT Handheld_DevicePath(const tKVHANDHELDEXPORT* record, LPWSTR out, int length) {
  if (!record) return E_INVALIDARG;
  return Handheld_Copy(std::u16string(record->deviceRoot) + kHandheldAudioFolder + u"\\" + record->fileName, out,
                       length);
}

void Handheld_WithExtension(LPWSTR name, int length) {
  if (!name || length <= 0) return;
  const int n = lstrlenW(name);
  const int ext = lstrlenW(kHandheldExtension);
  if (n >= ext && lstrcmpiW(name + n - ext, kHandheldExtension) == 0) return;
  // A name with no room for the extension stays as it is: in a buffer of 260, 255 characters still
  // gain it and 256 do not.
  if (n + ext < length) lstrcpynW(name + n, kHandheldExtension, length - n);
}

void Handheld_DefaultFileName(tKVHANDHELDEXPORT* record) {
  if (!record) return;
  // Emptied first, so a project without a file path leaves an empty name.
  record->fileName[0] = 0;
  tKVPROJECT* project = Host_CurrentProject();
  LPCWSTR path = project ? Project_GetFilePath(project) : nullptr;
  if (!path || !*path) return;
  LPCWSTR name = path;
  for (LPCWSTR p = path; *p; ++p)
    if (*p == u'\\' || *p == u'/') name = p + 1;
  std::u16string base(name);
  // Only the last extension goes: "mix.v2.abc" becomes "mix.v2.mp3".
  const size_t dot = base.rfind(u'.');
  if (dot != std::u16string::npos) base.resize(dot);
  Handheld_Copy(base + u".mp3", record->fileName, KVHANDHELD_CHARS);
}

HRESULT Handheld_FindMp3Class(LONG* rendererClass) {
  if (!rendererClass) return E_POINTER;
  *rendererClass = -1;
  IKvFileIOManager* manager = Render_GetFileIOManager();
  if (!manager) return E_UNEXPECTED;
  PlatComPtr<IKvRenderFileClass> mp3;
  KV_RETURN_IF_FAILED(manager->GetRendererClassByExtension(mp3.put(), kHandheldType));
  if (!mp3) return KVERR_UNSUPPORTEDFORMAT;
  *rendererClass = static_cast<LONG>(mp3->GetPosition());
  // The position is stored before this query, so a caller told that the plug-in must be installed
  // still knows which class is meant.
  return manager->RendererQuery(mp3.get());
}

HRESULT Handheld_ExportCommand(tKVPROJECT* project, DWORD, DWORD) {
  if (!project) return E_INVALIDARG;
  // A transport that would not stop has been told of already.
  if (const int stopped = PlayCtl_StopAll(0)) return stopped < 0 ? E_FAIL : S_FALSE;
  tKVRENDERDESC scratch{};
  const HRESULT format = Render_GetProjectFormat(project, &scratch);
  // Only the result code matters here, so the settings are released before it is examined,
  // whatever it says.
  Render_ReleaseSettings(&scratch);
  // KVRENDER_S_NOTHING is a success code, which FAILED does not catch, so it needs its own test.
  if (FAILED(format) || format == KVRENDER_S_NOTHING) return format;
  tKVHANDHELDEXPORT record{};
  // The zeroed record would name position 0, which is a valid class; -1 stands for none found.
  record.rendererClass = -1;
  if (Handheld_RunDialog(Host_FrameWindow(), &record) != kHandheldDialogExport) return E_FAIL;
  tKVRENDERTEMPLATEJOB job{};
  KV_RETURN_IF_FAILED(Handheld_DevicePath(&record, job.outputPath, KVRENDER_PATHCHARS));
  lstrcpynW(job.templateName, record.templateName, KVRENDER_PATHCHARS);
  lstrcpynW(job.typeText, u".MP3", 20);
  job.start = 0;
  job.length = Project_GetLengthTime(project);
  // The job renders through the very class whose templates the dialog listed.
  job.rendererClass = record.rendererClass;
  job.stringId = kHandheldJobString;
  return RenderJob_SubmitTemplate(&job);
}
