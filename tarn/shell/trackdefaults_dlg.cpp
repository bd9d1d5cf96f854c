// The track defaults dialog (template 1003): which properties of a track
// become the defaults of new tracks, or the factory defaults back. What the
// choice does is the model's (TrackDefaults_Apply).
#include "shell/trackdefaults_dlg.h"

#include "host/services.h"
#include "platform/memory.h"
#include "platform/window/dialog.h"
#include "platform/window/message.h"
#include "platform/window/sysmessages.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "tarnk/core/help/help.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/ui/dlgfont.h"
#include "tarnk/core/ui/dlgtemplate.h"

namespace {

// The track the open dialog works on. It is set only while Project_SetTrackDefaults runs, so a
// value other than null also means that a dialog is already up.
tKVTRACK* g_trackDefaultsTrack = nullptr;

// Ties a check box to its bit in the choice, so that TrackDefaults_Chosen can collect all boxes in
// one loop.
struct TrackDefaultsBox {
  WORD id;
  DWORD bit;
};
constexpr TrackDefaultsBox kTrackDefaultsBoxes[] = {
    {KVTRACKDEFAULTS_VOLUME, KVTRACKDEFAULTS_CHOSE_VOLUME}, {KVTRACKDEFAULTS_PANTYPE, KVTRACKDEFAULTS_CHOSE_PANTYPE},
    {KVTRACKDEFAULTS_HEIGHT, KVTRACKDEFAULTS_CHOSE_HEIGHT}, {KVTRACKDEFAULTS_FX, KVTRACKDEFAULTS_CHOSE_FX},
    {KVTRACKDEFAULTS_MIDIEDITORS, KVTRACKDEFAULTS_CHOSE_MIDIEDITORS}, {KVTRACKDEFAULTS_RESTORE, KVTRACKDEFAULTS_CHOSE_RESTORE},
};

// Builds the dialog in memory, for use when it could not be created from the language module. The
// caller frees the result with GlobalFree.
LPDLGTEMPLATEW TrackDefaults_Layout() {
  static const tKVDLGCTLDESC c[] = {
      {WS_CHILD | WS_VISIBLE, 0, 7, 7, 200, 24, 0xFFFF, KVDLG_STATIC,
       reinterpret_cast<UINT_PTR>(u"Select the properties to use as future defaults for new tracks. These properties "
                                  u"will default to the values of the current track.")},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 7, 36, 100, 10, KVTRACKDEFAULTS_VOLUME, KVDLG_BUTTON,
       reinterpret_cast<UINT_PTR>(u"&Volume")},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 7, 48, 100, 10, KVTRACKDEFAULTS_PANTYPE, KVDLG_BUTTON,
       reinterpret_cast<UINT_PTR>(u"&Pan Type")},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 7, 60, 100, 10, KVTRACKDEFAULTS_HEIGHT, KVDLG_BUTTON,
       reinterpret_cast<UINT_PTR>(u"&Height")},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 7, 72, 100, 10, KVTRACKDEFAULTS_FX, KVDLG_BUTTON,
       reinterpret_cast<UINT_PTR>(u"Track &FX")},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 7, 84, 100, 10, KVTRACKDEFAULTS_MIDIEDITORS,
       KVDLG_BUTTON, reinterpret_cast<UINT_PTR>(u"&MIDI Editors")},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 7, 100, 150, 10, KVTRACKDEFAULTS_RESTORE, KVDLG_BUTTON,
       reinterpret_cast<UINT_PTR>(u"&Restore original defaults")},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 103, 118, 50, 14, IDOK, KVDLG_BUTTON,
       reinterpret_cast<UINT_PTR>(u"OK")},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 157, 118, 50, 14, IDCANCEL, KVDLG_BUTTON,
       reinterpret_cast<UINT_PTR>(u"Cancel")},
  };
  // The 9 is the number of rows in c: the label, six check boxes and two buttons. It must change
  // along with them.
  const tKVDLGDESC d{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT, 0, 9, 0, 0, 214, 139, 0, 0, 0, 0, 0};
  return KvCreateDialogTemplate(KVLANG_KERNEL, &d, c);
}

// Also false without a track, so callers then take the path for tracks that are not audio.
bool TrackDefaults_IsAudio() { return g_trackDefaultsTrack && g_trackDefaultsTrack->streamKind == KVSTREAM_AUDIO; }

void TrackDefaults_Set(HWND dialog, WORD id, bool checked, bool enabled) {
  CheckDlgButton(dialog, id, checked ? BST_CHECKED : BST_UNCHECKED);
  EnableWindow(GetDlgItem(dialog, id), enabled);
}

// Restoring the factory defaults leaves nothing of the track to choose.
void TrackDefaults_FollowRestore(HWND dialog) {
  // Other tracks keep the boxes as TrackDefaults_Init left them. Without this test, clearing the
  // restore box would enable volume, pan type and FX, which are not offered for them.
  if (!TrackDefaults_IsAudio()) return;
  const bool restore = IsDlgButtonChecked(dialog, KVTRACKDEFAULTS_RESTORE) == BST_CHECKED;
  // The boxes are only disabled and keep their ticks, so clearing the restore box brings the
  // earlier choice back.
  for (WORD id : {KVTRACKDEFAULTS_VOLUME, KVTRACKDEFAULTS_PANTYPE, KVTRACKDEFAULTS_HEIGHT, KVTRACKDEFAULTS_FX})
    EnableWindow(GetDlgItem(dialog, id), !restore);
}

// Sets the boxes from the choice stored last time, but only those that apply to the kind of track.
// A box that does not apply is both cleared and disabled.
void TrackDefaults_Init(HWND dialog) {
  KvDlgInitFont(dialog, nullptr);
  const DWORD choice = Project_GetTrackDefaults().choice;
  auto stored = [choice](DWORD bit) { return (choice & bit) != 0; };
  if (TrackDefaults_IsAudio()) {
    TrackDefaults_Set(dialog, KVTRACKDEFAULTS_VOLUME, stored(KVTRACKDEFAULTS_CHOSE_VOLUME), true);
    TrackDefaults_Set(dialog, KVTRACKDEFAULTS_PANTYPE, stored(KVTRACKDEFAULTS_CHOSE_PANTYPE), true);
    TrackDefaults_Set(dialog, KVTRACKDEFAULTS_HEIGHT, stored(KVTRACKDEFAULTS_CHOSE_HEIGHT), true);
    // Starts clear whatever was stored, so track FX have to be chosen anew each time.
    TrackDefaults_Set(dialog, KVTRACKDEFAULTS_FX, false, true);
    TrackDefaults_Set(dialog, KVTRACKDEFAULTS_MIDIEDITORS, false, false);
  } else {
    TrackDefaults_Set(dialog, KVTRACKDEFAULTS_VOLUME, false, false);
    TrackDefaults_Set(dialog, KVTRACKDEFAULTS_PANTYPE, false, false);
    TrackDefaults_Set(dialog, KVTRACKDEFAULTS_HEIGHT, stored(KVTRACKDEFAULTS_CHOSE_HEIGHT), true);
    TrackDefaults_Set(dialog, KVTRACKDEFAULTS_FX, false, false);
    TrackDefaults_Set(dialog, KVTRACKDEFAULTS_MIDIEDITORS, stored(KVTRACKDEFAULTS_CHOSE_MIDIEDITORS), true);
  }
  CheckDlgButton(dialog, KVTRACKDEFAULTS_RESTORE, BST_UNCHECKED);
}

// Counts a box only if it is ticked and enabled. On an audio track with volume and height ticked,
// ticking restore disables both, and the result holds the restore bit alone. On other tracks the
// height and MIDI editors boxes stay enabled and can be joined with restore.
DWORD TrackDefaults_Chosen(HWND dialog) {
  DWORD choice = 0;
  for (const TrackDefaultsBox& box : kTrackDefaultsBoxes)
    if (IsDlgButtonChecked(dialog, box.id) == BST_CHECKED && IsWindowEnabled(GetDlgItem(dialog, box.id)))
      choice |= box.bit;
  return choice;
}

INT_PTR CALLBACK TrackDefaults_Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      TrackDefaults_Init(dialog);
      return TRUE;
    case WM_ACTIVATE:
      Host_SetModalHookWindow(LOWORD(wParam) == WA_INACTIVE ? nullptr : dialog);
      return FALSE;
    case WM_HELP:  // F1: the dialog's own help topic
      KvHelp_ContextHelp(KVHELP_HTMLHELP, dialog, 1003, HH_HELP_CONTEXT, nullptr);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case KVTRACKDEFAULTS_RESTORE:
          TrackDefaults_FollowRestore(dialog);
          return TRUE;
        case IDOK:
          // The boxes are read before the modal run is ended, while the dialog's controls still
          // exist.
          TrackDefaults_Apply(g_trackDefaultsTrack, TrackDefaults_Chosen(dialog));
          Host_EndModalWindow(dialog, IDOK);
          return TRUE;
        case IDCANCEL:
          Host_EndModalWindow(dialog, IDCANCEL);
          return TRUE;
        default: return FALSE;
      }
    default: return FALSE;
  }
}

}  // namespace

INT_PTR Project_SetTrackDefaults(HWND owner, tKVTRACK* track) {
  // A second call while a dialog is up returns as if cancelled, so it can't swap the track under
  // the open dialog.
  if (!track || g_trackDefaultsTrack) return IDCANCEL;
  // Must come before the dialog is created, because WM_INITDIALOG is handled inside the create
  // call and already asks for the kind of track.
  g_trackDefaultsTrack = track;
  HWND dialog = nullptr;
  if (HINSTANCE inst = KvLang_InstFromLang(Host_Language()))
    dialog = CreateDialogParamW(inst, MAKEINTRESOURCEW(KVTRACKDEFAULTS_DIALOG), owner, TrackDefaults_Proc, 0);
  if (!dialog) {
    if (LPDLGTEMPLATEW tmpl = TrackDefaults_Layout()) {
      dialog = CreateDialogIndirectParamW(nullptr, tmpl, owner, TrackDefaults_Proc, 0);
      // The template is needed only during the create call, so it can be freed at once, whether or
      // not a dialog came of it.
      GlobalFree(tmpl);
    }
  }
  INT_PTR result = IDCANCEL;
  if (dialog) {
    SetWindowTextW(dialog, u"Set Default Track Properties");
    result = Host_RunModalWindow(dialog);
  }
  // Reached with or without a dialog. If the track stayed set, each later call would return
  // IDCANCEL at the top.
  g_trackDefaultsTrack = nullptr;
  return result;
}
