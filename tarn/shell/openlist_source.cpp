// "Edit Source Project": the project a media file links to is opened by
// this program, started through the project-link launcher.
#include "platform/unicode.h"
#include "prefs/prefids.h"
#include "project/projprefs.h"
#include "shell/appstate.h"
#include "shell/openlist.h"
#include "tarnk/browse/launchapp.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/files/paths.h"

namespace {

constexpr DWORD_PTR kSourceErrorOperation = 50;

}  // namespace

// A failure is shown in a message box here and also returned, so a caller can act on it without
// reporting it again.
HRESULT Media_OpenSourceProject(HWND owner, IKvReadMeta* meta, LPCWSTR mediaPath) {
  // The preference decides whether the launcher may ask first; with it at 0 the launch flags are 0
  // too.
  const BOOL ask = ProjPrefs_GetDword(kPrefShowLaunchDialogForEditSourceProject) != 0;
  WCHAR project[260] = {};
  tKVLAUNCHAPPINFO info{};
  info.flags = ask ? (KVLAUNCH_ASK | KVLAUNCH_OFFERRUN) : 0;
  info.mediaPath = mediaPath;
  info.meta = meta;
  info.projectPath = project;
  info.projectPathChars = 260;
  const HRESULT hr = KvLaunchApp_ProjLink(owner ? owner : App_State().frameWindow, &info);
  // The user's choice is stored whatever the launch returned, but only after a run that was
  // allowed to ask, so a silent launch leaves the preference alone.
  if (ask && info.doNotShowAgain) ProjPrefs_SetDword(kPrefShowLaunchDialogForEditSourceProject, 0);
  if (FAILED(hr)) {
    // The project for a missing or refused project, else the media.
    const bool named = (hr == KVERR_PROJECTLINKMISSING || hr == KVERR_PROJECTLINKSECURITY) && project[0];
    LPCWSTR text = named ? project : (mediaPath ? KvGetFileNamePtrW(mediaPath) : u"");
    KvErrorHandler_MsgBox(owner, MB_ICONSTOP, kSourceErrorOperation, hr, text, FALSE);
  }
  return hr;
}

BOOL Media_HasSourceProject(IKvReadMeta* meta, LPCWSTR mediaPath, LPWSTR buffer, int length) {
  tKVLAUNCHAPPINFO info{};
  info.flags = KVLAUNCH_CHECKONLY;
  info.mediaPath = mediaPath;
  info.meta = meta;
  info.projectPath = buffer;
  info.projectPathChars = length;
  const HRESULT hr = KvLaunchApp_ProjLink(App_State().frameWindow, &info);
  // A link whose project is missing or refused is still a link, so these two failures give TRUE;
  // other failures give FALSE.
  return SUCCEEDED(hr) || hr == KVERR_PROJECTLINKMISSING || hr == KVERR_PROJECTLINKSECURITY;
}
