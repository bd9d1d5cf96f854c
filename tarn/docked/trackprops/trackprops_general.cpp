// The General page of the Track Properties window: the track's type, pitch
// shift, preserve-pitch option and stretch mode, and what is known of its
// media file. Every change is an undo step of the project; a run of pitch
// changes to one track is one step.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "docked/trackprops/trackprops.h"
#include "host/services.h"
#include "platform/files/fileattr.h"
#include "platform/unicode.h"
#include "platform/window/combobox.h"
#include "platform/window/commctrl.h"
#include "platform/window/edit.h"
#include "project/project.h"
#include "project/projlock.h"
#include "project/track_units.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "shell/appstate.h"
#include "tarnk/controls/spinner.h"
#include "tarnk/controls/valuecontrol.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/numbers.h"
#include "tarnk/core/ui/dlgcontrols.h"
#include "tracks/media.h"
#include "tracks/media_attributes.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "trackview/trackview.h"

namespace {

// Runs the General page in two directions. User edits reach the dialog procedure, whose handlers
// read the control and call a TrackProps_Set function, which opens an undo step, records the
// track's old state, makes the change and closes the step. TrackProps_FillGeneralPage goes the
// other way and loads the controls from the track. Undo_PageRefreshGuard keeps the two apart:
// while it is raised the setters change nothing, and the fill lowers it when done. Type changes
// take a longer route, through a message posted to the window, because they can replace the page
// itself.
constexpr DWORD kTpgProjectTrackChanged = 0x20000;
constexpr DWORD kTpgProjectTypeChanged = 0x4000000;
// A stream this short (100 ns) cannot be Meterloomed.
constexpr LONGLONG kTpgShortestMeterloom = 8000000;
// This is 1/1,024,000, so a megabyte here is 1,000 times 1,024 bytes: a file of 5,120,000 bytes
// shows as 5.0 MB.
constexpr double kTpgBytesToMegabytes = 9.765625e-7;
// The spinner's scroll codes that carry the value to take rather than a step.
constexpr WORD kTpgScrollEnd = 8;
constexpr WORD kTpgScrollThumb = 9;

// The position in this table becomes the item data and is stored in the track's stretchMode, so
// reordering or inserting entries changes what stored values mean. New modes belong at the end.
constexpr LPCWSTR kTpgModes[] = {
    u"A01. Music 1 (minimum flange, may echo)",
    u"A02. Music 2",
    u"A03. Music 3 (less echo)",
    u"A04. Music 4 (fast, good for bass)",
    u"A05. Music 5",
    u"A06. Music 6",
    u"A07. Speech 1",
    u"A08. Speech 2",
    u"A09. Speech 3 (fast)",
    u"A10. Solo instruments 1",
    u"A11. Solo instruments 2",
    u"A12. Solo instruments 3",
    u"A13. Solo instruments 4 (less echo)",
    u"A14. Solo instruments 5",
    u"A15. Solo instruments 6",
    u"A16. Solo instruments 7 (fast)",
    u"A17. Drums, unpitched (minimum echo)",
    u"A18. Drums (better for toms)",
    u"A19. Drums (tiny echo)",
};

// The cast drops the fraction, so half a unit is added away from zero first: -2.5006 becomes
// -2500.6, then -2501.1, then -2501.
LONG TpgRoundThousandths(double semitones) {
  const double scaled = semitones * 1000.0;
  return static_cast<LONG>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
}

// The data goes to the index the list reports, which in a sorted list need not be the last one. A
// negative index means the text was not added.
void TpgAddItem(HWND list, LPCWSTR text, LPARAM data) {
  const LRESULT at = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  if (at >= 0) SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(at), data);
}

// Looks for the item data rather than a position, since the type list does not always have the
// same entries. Without a match the selection stays as it was. Setting it in code raises no
// CBN_SELCHANGE, so filling the page does not run the edit handlers.
void TpgSelectData(HWND list, LPARAM data) {
  const int count = static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i)
    if (SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == data) {
      SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
      return;
    }
}

// Decides whether the type list offers Meterloomed. A track without media may take it, but offline
// media or media without an audio stream may not. An unavailable stream passes only while its
// proxy is being built.
bool TpgCanMeterloom(const tKVTRACK* track) {
  tKVMEDIA* media = track ? track->media : nullptr;
  if (!media) return true;
  if (media->flags & KVMEDIA_OFFLINE) return false;
  tKVMEDIASTREAM* stream = Media_FindStream(media, KVMEDIASTREAM_AUDIO);
  if (!stream) return false;
  if ((stream->flags & KVMEDIASTREAMF_UNAVAILABLE) && !(stream->flags & KVMEDIASTREAMF_PROXYBUILD)) return false;
  // 8,000,000 units of 100 ns are 0.8 s, and a stream of exactly that length still qualifies.
  return stream->length >= kTpgShortestMeterloom;
}

// Rebuilt on every fill, because the media decides whether Meterloomed is listed. If the track has
// a type that is not listed, the emptied list shows no selection.
void TpgFillTypes(HWND page, const tKVTRACK* track) {
  HWND list = GetDlgItem(page, KVTPG_TYPE);
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  TpgAddItem(list, u"Loop", KVTRACKTYPE_LOOP);
  TpgAddItem(list, u"One-Shot", KVTRACKTYPE_ONESHOT);
  if (TpgCanMeterloom(track)) TpgAddItem(list, u"Meterloomed", KVTRACKTYPE_METERLOOMED);
  if (track) TpgSelectData(list, track->type);
}

// Writing the text does not start another edit: the command handler acts on this field only when
// it loses the focus.
void TpgShowPitch(HWND page, LONG thousandths) {
  WCHAR text[32];
  KvPrintF(text, static_cast<int>(std::size(text)), u"%.3z", thousandths);
  SetDlgItemTextW(page, KVTPG_PITCH, text);
}

void TpgEnablePitchControls(HWND page, BOOL on) {
  static const int kIds[] = {KVTPG_PITCH, KVTPG_PITCHSPIN, KVTPG_MODE};
  KvDlgEnableControls(page, kIds, static_cast<int>(std::size(kIds)), on);
}

void TpgSetInfo(HWND page, int id, LPCWSTR text) { SetDlgItemTextW(page, id, text ? text : u""); }

// File size on disk, 0 when it cannot be read.
LONGLONG TpgFileBytes(LPCWSTR path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return 0;
  // The high half is widened before the shift, as a 32-bit value would lose it. A high part of 1
  // with a low part of 0 gives 4,294,967,296 bytes.
  return (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

void TpgFillInfo(HWND page, tKVTRACK* track) {
  tKVMEDIA* media = track->media;
  const bool offline = !media || (media->flags & KVMEDIA_OFFLINE);
  // The second path wins when it is not empty. Without media the path is an empty text, so name
  // and folder come out empty too.
  LPCWSTR path = media ? (media->secondPath[0] ? media->secondPath : media->path) : u"";
  LPCWSTR name = KvGetFileNamePtrW(path);
  WCHAR folder[KVMEDIA_PATHCHARS];
  lstrcpynW(folder, path, static_cast<int>(std::min<size_t>(std::size(folder), static_cast<size_t>(name - path) + 1)));
  TpgSetInfo(page, KVTPG_FILENAME, name);
  TpgSetInfo(page, KVTPG_LOCATION, folder);

  tKVMEDIASTREAM* stream = media ? Media_FindStream(media, KVMEDIASTREAM_AUDIO) : nullptr;
  WCHAR text[300];
  if (offline) {
    TpgSetInfo(page, KVTPG_SIZE, u"(Media Offline)");
  } else {
    LONGLONG bytes = 0, samples = 0;
    // A loop reports the audio bytes and frames held in its track record; other types report the
    // file's size on disk and the stream's frame count.
    if (track->type == KVTRACKTYPE_LOOP) {
      bytes = track->loop.audioBytes;
      samples = Loop_GetFrameCount(track);
    } else {
      bytes = TpgFileBytes(path);
      samples = stream ? stream->audio.frames : 0;
    }
    KvPrintF(text, static_cast<int>(std::size(text)), u"%.1f MB, %I64d samples",
             static_cast<double>(bytes) * kTpgBytesToMegabytes, samples);
    TpgSetInfo(page, KVTPG_SIZE, text);
  }
  // Emptied before each query, so the field stays blank instead of repeating the previous text if
  // the call writes nothing.
  text[0] = 0;
  if (offline || !stream) lstrcpynW(text, u"(Media Offline)", 128);
  else MediaStream_GetAttributeText(stream, text, 128);
  TpgSetInfo(page, KVTPG_ATTRIBUTES, text);
  text[0] = 0;
  if (offline) lstrcpynW(text, u"(Media Offline)", 260);
  else Media_GetCopyright(media, text, 260);
  TpgSetInfo(page, KVTPG_COPYRIGHT, text);
  if (track->type == KVTRACKTYPE_ONESHOT) {
    TpgSetInfo(page, KVTPG_TEMPO, u"(One-Shot)");
  } else {
    KvPrintF(text, static_cast<int>(std::size(text)), u"%.3f BPM", Track_GetNativeTempo(track));
    TpgSetInfo(page, KVTPG_TEMPO, text);
  }
}

void TpgOnInit(HWND page) {
  tKVTRACKPROPSAUDIO* pages = TrackProps_Audio();
  // This runs inside the dialog's creation, before the creating call has returned the handle.
  // Storing it here lets code that goes through the record find the page already.
  if (pages) pages->page = page;
  if (HWND window = TrackProps_Window()) TrackProps_AddInfoTooltips(window, page);
  tKVTRACK* track = TrackProps_GetTrack();
  TpgFillTypes(page, track);
  HWND modes = GetDlgItem(page, KVTPG_MODE);
  // The modes are the same for every track, so they are added once here. The fill at the end needs
  // them in place to select the track's mode.
  for (size_t i = 0; i < std::size(kTpgModes); ++i) TpgAddItem(modes, kTpgModes[i], static_cast<LPARAM>(i));
  HWND spin = GetDlgItem(page, KVTPG_PITCHSPIN);
  SendMessageW(spin, KVSPM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(page, KVTPG_PITCH)), 0);
  TrackProps_FillGeneralPage(page);
}

// Runs when the pitch field loses the focus. The typed text is turned into a valid value, written
// back and passed to the spinner before the track changes. Leaving the field untouched makes no
// undo step, since TrackProps_SetPitchShift ignores an equal value.
void TpgPitchFromEdit(HWND page) {
  tKVTRACK* track = TrackProps_GetTrack();
  if (!track || Undo_PageRefreshGuard()) return;
  WCHAR text[64] = {};
  GetDlgItemTextW(page, KVTPG_PITCH, text, static_cast<int>(std::size(text)));
  const LONG value = TrackProps_PitchFromText(text);
  TpgShowPitch(page, value);
  SendMessageW(GetDlgItem(page, KVTPG_PITCHSPIN), KVVM_SETPOS, FALSE, value);
  TrackProps_SetPitchShift(track, value);
}

void TpgPitchFromSpinner(HWND page, UINT msg, WPARAM wParam, HWND spinner) {
  tKVTRACK* track = TrackProps_GetTrack();
  if (!track || Undo_PageRefreshGuard()) return;
  // The end of a scroll (the buddy losing the focus too) settles on what is typed.
  LONG current = TpgRoundThousandths(track->pitch);
  const WORD code = LOWORD(wParam);
  if (code == kTpgScrollEnd || code == kTpgScrollThumb) {
    WCHAR text[64] = {};
    GetDlgItemTextW(page, KVTPG_PITCH, text, static_cast<int>(std::size(text)));
    current = TrackProps_PitchFromText(text);
  }
  // The steps are in thousandths of a semitone: 1000 is one semitone and 12000 is an octave.
  LONG value = Spinner_DefScrollProc(msg, wParam, spinner, 1000, 12000, current);
  // A step can pass the end of the range, for example one semitone up from 23.5, so the result is
  // brought back before it is shown and stored.
  value = std::clamp<LONG>(value, -KVTRACKPROPS_PITCH_LIMIT, KVTRACKPROPS_PITCH_LIMIT);
  TpgShowPitch(page, value);
  TrackProps_SetPitchShift(track, value);
}

void TpgOnCommand(HWND page, UINT id, UINT code) {
  // Tested before the control id, so gaining the focus in an edit field or list hooks the
  // navigation whichever control it is.
  if (code == EN_SETFOCUS || code == CBN_SETFOCUS) TrackProps_HookNavigation();
  tKVTRACK* track = TrackProps_GetTrack();
  if (!track) return;
  tKVTRACKPROPSAUDIO* pages = TrackProps_Audio();
  switch (id) {
    case KVTPG_PITCH:
      if (code == EN_KILLFOCUS) TpgPitchFromEdit(page);
      return;
    case KVTPG_KEEPPITCH:
      if (code == BN_CLICKED) {
        const BOOL on = IsDlgButtonChecked(page, KVTPG_KEEPPITCH) == BST_CHECKED;
        if (SUCCEEDED(TrackProps_SetPreservePitch(pages, track, on))) TpgEnablePitchControls(page, on);
      }
      return;
    case KVTPG_MODE:
      if (code == CBN_SELCHANGE) {
        const LRESULT sel = SendDlgItemMessageW(page, KVTPG_MODE, CB_GETCURSEL, 0, 0);
        if (sel >= 0)
          TrackProps_SetStretchMode(
              pages, track, static_cast<int>(SendDlgItemMessageW(page, KVTPG_MODE, CB_GETITEMDATA, sel, 0)));
      }
      return;
    case KVTPG_TYPE:
      if (code == CBN_SELCHANGE) {
        const LRESULT sel = SendDlgItemMessageW(page, KVTPG_TYPE, CB_GETCURSEL, 0, 0);
        if (sel < 0) return;
        // The item data gives the type itself. The list position would not do, because Meterloomed
        // can be absent.
        const DWORD type = static_cast<DWORD>(SendDlgItemMessageW(page, KVTPG_TYPE, CB_GETITEMDATA, sel, 0));
        // Posted rather than called, so the list finishes its notification first: a new type makes
        // TrackProps_BuildPage destroy this dialog. Picking the current type again does nothing.
        if (type != track->type)
          if (HWND window = TrackProps_Window()) PostMessageW(window, KVTRACKPROPS_MSG_CHANGETYPE, type, 0);
      }
      return;
    default: return;
  }
}

// Tooltips of the information fields show their whole text.
void TpgTooltipText(HWND page, NMTTDISPINFOW* info) {
  // Static because the tooltip reads the text after this function has returned. It holds 79
  // characters and the closing null, and longer text is cut there.
  static WCHAR text[80];
  WCHAR full[260] = {};
  const int id = static_cast<int>(info->hdr.idFrom);
  // The tools are registered by window handle, so idFrom normally is the control itself; the
  // lookup by id covers tools registered by number.
  HWND control = (info->uFlags & TTF_IDISHWND) ? reinterpret_cast<HWND>(info->hdr.idFrom) : GetDlgItem(page, id);
  GetWindowTextW(control, full, static_cast<int>(std::size(full)));
  lstrcpynW(text, full, static_cast<int>(std::size(text)));
  info->lpszText = text;
}

// The step a page edit began, so that the next edit of the same kind joins
// it only while it is still the newest step and about the same track: the
// step holds only that track's records.
struct TpgLastStep {
  // Only compared, never followed, so the note may outlast the project it names.
  const tKVPROJECT* project = nullptr;
  DWORD trackId = 0;
  DWORD type = 0;
  // The number of steps when the note was taken. A step added since then changes the count and
  // ends the run.
  DWORD stepCount = 0;
};
TpgLastStep g_tpgLastStep;

DWORD TpgUndoStepCount(tKVPROJECT* project) {
  tKVUNDOJOURNAL* journal = project ? Project_GetUndoManager(project) : nullptr;
  return journal ? UndoFile_GetStepCount(&journal->undo) : 0;
}

}  // namespace

// Both the journal's current step and the note must agree with the edit. Suppose a pitch step on
// track 3 was noted at a count of 7: another pitch change to track 3 joins it while the count is
// still 7, but one to track 4, or one made after a further step, does not.
BOOL TrackProps_JoinsStep(const tKVTRACK* track, DWORD undoType) {
  DWORD type = 0;
  if (!track || FAILED(Undo_GetCurrentStep(track->project, &type)) || type != undoType) return FALSE;
  return g_tpgLastStep.project == track->project && g_tpgLastStep.trackId == track->id &&
         g_tpgLastStep.type == undoType && g_tpgLastStep.stepCount == TpgUndoStepCount(track->project);
}

// Call it after Undo_End, as TrackProps_SetPitchShift does, so that the count noted is the one
// later edits will find.
void TrackProps_NoteStep(const tKVTRACK* track, DWORD undoType) {
  g_tpgLastStep = TpgLastStep{track->project, track->id, undoType, TpgUndoStepCount(track->project)};
}

LONG TrackProps_PitchFromText(LPCWSTR text) {
  const double value = KvTextToDoubleToken(text ? text : u"", nullptr, FALSE);
  // Only a NaN differs from itself. It has to be caught here, as it would pass both range tests
  // below and its conversion to an integer is undefined.
  if (!(value == value)) return 0;
  // Values beyond 24 semitones either way are set to the limit rather than refused. Within the
  // range, 1.5 gives 1500.
  if (value < -24.0) return -KVTRACKPROPS_PITCH_LIMIT;
  if (value > 24.0) return KVTRACKPROPS_PITCH_LIMIT;
  return TpgRoundThousandths(value);
}

// Returns S_FALSE when nothing was changed, either because the page is being refreshed or because
// the pitch is already the same. The comparison is made in thousandths, so the small errors of a
// stored float do not count as a change.
HRESULT TrackProps_SetPitchShift(tKVTRACK* track, LONG thousandths) {
  if (!track || !track->project) return E_INVALIDARG;
  if (Undo_PageRefreshGuard()) return S_FALSE;
  thousandths = std::clamp<LONG>(thousandths, -KVTRACKPROPS_PITCH_LIMIT, KVTRACKPROPS_PITCH_LIMIT);
  if (TpgRoundThousandths(track->pitch) == thousandths) return S_FALSE;
  tKVPROJECT* project = track->project;
  // False both when the edit joins the last step and when no step could be opened; the pitch is
  // set in either case. A joined edit records nothing, since the open run already holds the older
  // state: going from 0 to 1 to 2 semitones, one undo returns to 0.
  const bool begun = !TrackProps_JoinsStep(track, KVTRACKPROPS_UNDO_PITCH) &&
                     SUCCEEDED(Undo_Begin(project, KVTRACKPROPS_UNDO_PITCH, nullptr));
  // The record has to be taken before the change, or undo would restore the new value.
  if (begun) Undo_RecordTrack(project, track, kUndoKindTrackHeader, 0);
  Track_SetPitchShift(track, static_cast<float>(thousandths * 0.001));
  if (begun) {
    Undo_MarkChanged(project);
    Undo_End(project, 0);
    TrackProps_NoteStep(track, KVTRACKPROPS_UNDO_PITCH);
  }
  return S_OK;
}

HRESULT TrackProps_SetPreservePitch(tKVTRACKPROPSAUDIO*, tKVTRACK* track, BOOL on) {
  if (!track || !track->project) return E_INVALIDARG;
  if (Undo_PageRefreshGuard()) return S_FALSE;
  tKVPROJECT* project = track->project;
  const bool begun = SUCCEEDED(Undo_Begin(project, KVTRACKPROPS_UNDO_SETTING, nullptr));
  if (begun) Undo_RecordTrack(project, track, kUndoKindTrackHeader, 0);
  {
    // The braces limit the write lock to the change itself; it is released before the undo step is
    // closed and the main view repainted.
    ProjectLock hold(project, ProjectLock::kWrite);
    Track_SetFlags(track, on ? KVTRACKF_KEEPPITCH : 0, KVTRACKF_KEEPPITCH);
  }
  if (begun) {
    Undo_MarkChanged(project);
    Undo_End(project, 0);
  }
  track->flags |= KVTRACKF_CHANGED;
  Project_SetDirty(project, kTpgProjectTrackChanged);
  if (tKVTRACKVIEW* main = TrackView_Main()) TrackView_Invalidate(main, KVTVI_ALL);
  return S_OK;
}

// The index is expected to be a position in kTpgModes, which is what the list keeps as item data.
HRESULT TrackProps_SetStretchMode(tKVTRACKPROPSAUDIO*, tKVTRACK* track, int index) {
  if (!track || !track->project) return E_INVALIDARG;
  if (Undo_PageRefreshGuard()) return S_FALSE;
  tKVPROJECT* project = track->project;
  const bool begun = SUCCEEDED(Undo_Begin(project, KVTRACKPROPS_UNDO_SETTING, nullptr));
  // The mode lives in the mixer part of the track, so that part is recorded here and not the
  // header, as the pitch and preserve-pitch edits do.
  if (begun) Undo_RecordTrack(project, track, kUndoKindTrackMixer, 0);
  {
    ProjectLock hold(project, ProjectLock::kWrite);
    track->mixer.stretchMode = static_cast<DWORD>(index);
  }
  if (begun) {
    Undo_MarkChanged(project);
    Undo_End(project, 0);
  }
  track->flags |= KVTRACKF_CHANGED;
  Project_SetDirty(project, kTpgProjectTrackChanged);
  return S_OK;
}

// The receiving end of the posted type message. A request for the type the track already has stops
// early, so it adds no undo step and repaints nothing.
void TrackProps_ChangeType(HWND, DWORD type) {
  if (Undo_PageRefreshGuard()) return;
  tKVTRACK* track = TrackProps_GetTrack();
  if (!track || track->type == type) return;
  Track_SetTypeWithUndo(track, type, TRUE);
  Project_SetDirty(track->project, kTpgProjectTypeChanged);
  if (tKVTRACKVIEW* main = TrackView_Main()) TrackView_InvalidateAll(main, 0);
  // The page is looked up only now, because the type change may have put a new dialog in place of
  // the one the user was working in. The focus then goes to that dialog's type list.
  if (tKVTRACKPROPSAUDIO* pages = TrackProps_Audio())
    if (pages->page) SetFocus(GetDlgItem(pages->page, KVTPG_TYPE));
  Undo_PageRefreshGuard() = FALSE;
}

// Loads every control from the track. Offline or absent media greys the editable fields, while the
// information fields are still filled.
void TrackProps_FillGeneralPage(HWND page) {
  tKVTRACK* track = TrackProps_GetTrack();
  if (!page || !track) return;
  const bool offline = !track->media || (track->media->flags & KVMEDIA_OFFLINE);
  static const int kEditable[] = {KVTPG_TYPE, KVTPG_PITCH, KVTPG_PITCHSPIN, KVTPG_KEEPPITCH};
  KvDlgEnableControls(page, kEditable, static_cast<int>(std::size(kEditable)), !offline);
  const bool meterloomed = track->type == KVTRACKTYPE_METERLOOMED;
  for (int id : {KVTPG_KEEPPITCH, KVTPG_MODELABEL, KVTPG_MODE})
    ShowWindow(GetDlgItem(page, id), meterloomed ? SW_SHOW : SW_HIDE);
  if (meterloomed) {
    const BOOL keep = (track->flags & KVTRACKF_KEEPPITCH) != 0;
    CheckDlgButton(page, KVTPG_KEEPPITCH, keep ? BST_CHECKED : BST_UNCHECKED);
    TpgSelectData(GetDlgItem(page, KVTPG_MODE), static_cast<LPARAM>(track->mixer.stretchMode));
    // Must follow the general enabling above, which it narrows: a Meterloomed track can shift its
    // pitch only while preserve-pitch is on and its media is online. In the other order the fields
    // would be enabled again.
    TpgEnablePitchControls(page, keep && !offline);
  }
  TpgFillInfo(page, track);
  TpgFillTypes(page, track);
  HWND spin = GetDlgItem(page, KVTPG_PITCHSPIN);
  // The range is set before the position, so that a pitch near either limit already lies inside
  // it.
  SendMessageW(spin, KVVM_SETMIN, FALSE, -KVTRACKPROPS_PITCH_LIMIT);
  SendMessageW(spin, KVVM_SETMAX, FALSE, KVTRACKPROPS_PITCH_LIMIT);
  const LONG pitch = TpgRoundThousandths(track->pitch);
  SendMessageW(spin, KVVM_SETPOS, FALSE, pitch);
  TpgShowPitch(page, pitch);
  // Lowered last, so that edits set off by the filling are still ignored if the guard was raised
  // beforehand.
  Undo_PageRefreshGuard() = FALSE;
}

void TrackProps_AddInfoTooltips(HWND window, HWND page) {
  tKVTRACKPROPS* self = TrackProps_Record();
  if (!self || !page) return;
  // The record holds one tooltip window, so the old one is destroyed before its handle is
  // overwritten.
  if (self->tooltip) DestroyWindow(self->tooltip);
  self->tooltip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, window, nullptr,
                                  Host_Instance(), nullptr);
  if (!self->tooltip) return;
  for (int id : {KVTPG_COPYRIGHT, KVTPG_FILENAME, KVTPG_LOCATION, KVTPG_ATTRIBUTES, KVTPG_TEMPO, KVTPG_SIZE}) {
    TOOLINFOW info{};
    info.cbSize = sizeof info;
    // The control is identified by its handle, and subclassing lets the tooltip see the mouse
    // without the page passing messages on.
    info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    info.hwnd = page;
    info.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(page, id));
    // The text is not stored but asked for each time with TTN_GETDISPINFOW, which the page answers
    // from the control, so a tooltip follows the field when another track is shown.
    info.lpszText = LPSTR_TEXTCALLBACKW;
    SendMessageW(self->tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
  }
}

INT_PTR CALLBACK TrackProps_GeneralPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: TpgOnInit(page); return TRUE;
    case WM_COMMAND: TpgOnCommand(page, LOWORD(wParam), HIWORD(wParam)); return TRUE;
    case WM_VSCROLL:
    case WM_HSCROLL:
      // Scroll messages are taken only from the pitch spinner; those of another control are
      // swallowed without effect.
      if (reinterpret_cast<HWND>(lParam) == GetDlgItem(page, KVTPG_PITCHSPIN))
        TpgPitchFromSpinner(page, msg, wParam, reinterpret_cast<HWND>(lParam));
      return TRUE;
    case WM_NOTIFY: {
      auto* hdr = reinterpret_cast<NMHDR*>(lParam);
      if (hdr && hdr->code == TTN_GETDISPINFOW) TpgTooltipText(page, reinterpret_cast<NMTTDISPINFOW*>(hdr));
      return TRUE;
    }
    default: return FALSE;
  }
}

// The flag alone is not enough: it may remain set on a track of another type, where it does not
// count.
BOOL Track_KeepsPitch(const tKVTRACK* track) {
  return track && track->type == KVTRACKTYPE_METERLOOMED && (track->flags & KVTRACKF_KEEPPITCH) ? TRUE : FALSE;
}

// Bytes divided by the bytes of one frame: 16-bit stereo uses 4, so 1,764,000 bytes are 441,000
// frames. A format not filled in yet has a block size of 0 and gives 0 rather than a division by
// zero.
LONGLONG Loop_GetFrameCount(const tKVTRACK* track) {
  if (!track || track->loop.format.nBlockAlign == 0) return 0;
  return static_cast<LONGLONG>(track->loop.audioBytes) / track->loop.format.nBlockAlign;
}
