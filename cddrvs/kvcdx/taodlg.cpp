// The track-at-once burn dialog: an action (burn, test then burn, test only,
// close the disc, erase a rewritable disc), the recorder, the speed and a
// few options; Start runs the action with its progress in the dialog, which
// stays open for the next one.
#include <cstdlib>
#include <cstring>

#include "cddrvs/kvcdx/burnprogress.h"
#include "cddrvs/kvcdx/cdxstrings.h"
#include "cddrvs/kvcdx/kvcdx.h"
#include "cddrvs/kvcdx/kvcdxburn.h"
#include "cddrvs/kvcdx/recorderpickers.h"
#include "cddrvs/kvcdx/tempimage.h"
#include "platform/cd/cdrecorder.h"
#include "platform/cd/cdtoc.h"
#include "platform/cd/cdui.h"
#include "platform/msgbox.h"
#include "platform/shell/help.h"
#include "platform/window/combobox.h"
#include "platform/window/input.h"
#include "platform/window/dialog.h"
#include "platform/window/message.h"
#include "platform/window/sysmessages.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/fileops.h"
#include "tarnk/core/help/help.h"
#include "tarnk/core/language/langdialogs.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/core/ui/uicursor.h"
#include "tarnk/core/ui/wndcenter.h"

namespace {

// Runs track-at-once actions from inside a modal dialog, on the dialog's own thread. The phase in
// the state block steers everything: while it is idle, choices go into the record and a timer
// refreshes the disc status; TaoDlg_Start moves it through the steps of an action and back to
// idle. The polling loop dispatches window messages, so TaoDlgProc is entered again in the middle
// of an action and must check the phase. Cancelling only sets a flag, which the polling loop turns
// into an Abort. The action, speed, recorder and ticked options stay in the caller's record.
constexpr int kTaoAction = 204, kTaoErase = 1004, kTaoClose = 1002, kTaoEject = 1003, kTaoSelection = 215,
              kTaoImage = 249, kTaoDrive = 1000, kTaoSpeed = 1001, kTaoEjectNow = 218;
constexpr UINT_PTR kTaoTimer = 111;
constexpr UINT kTaoDeviceArrival = 0x8000, kTaoDeviceRemoved = 0x8004;

// The values index the operation names in TaoDlg_Start, so the two must keep the same order. Any
// value but kTaoIdle means busy.
enum TaoPhase : DWORD { kTaoIdle = 0, kTaoStarting = 1, kTaoErasing = 2, kTaoClosing = 3, kTaoBurning = 4, kTaoPrerender = 5 };

// Zeroed by calloc, which makes the dialog start idle with no recorder. It lives in DWLP_USER from
// WM_INITDIALOG to WM_DESTROY.
struct TaoDlgState {
  _kvtaoxburntag* record;
  DWORD refreshMs;
  HKVCD recorder;
  // Zero stands for no audio to burn. Real audio gives at least 150, since Tao_SectorsNeeded adds
  // that much.
  DWORD sectorsNeeded;
  UINT_PTR timer;
  DWORD phase;
  // Set by TaoDlg_ConfirmCancel, read in TaoDlg_Poll and cleared when the next action starts.
  DWORD cancelRequested;
  HWND dialog;
  LRESULT driveRow;  // the drive list's row of the open recorder
};

// A zeroed value allows nothing. freeSectors is then set to the largest DWORD where the free room
// is not known, so that the space check in TaoDlg_Start lets a closed rewritable disc through to
// be erased.
struct TaoDisc {
  WCHAR text[96];
  DWORD freeSectors;
  BOOL canBurn, canClose, rewritable;
};

TaoDlgState* TaoDlgOf(HWND dialog) { return reinterpret_cast<TaoDlgState*>(GetWindowLongPtrW(dialog, DWLP_USER)); }
void TaoText(UINT id, LPWSTR out, int size) { CdxString(id, out, size); }
BOOL TaoChecked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// Turns the length of the audio into whole sectors, rounded up, with a floor of 300 and 150 more
// on top. Audio of 200 sectors is raised to 300 and gives 450; 1000 sectors give 1150; an empty
// source gives 150.
DWORD Tao_SectorsNeeded(IKvCDAudioSource* source) {
  const DWORD frames = static_cast<DWORD>(source->GetLength());
  // Widened before the multiplication, because the byte count of long audio can pass 32 bits.
  const UINT64 bytes = static_cast<UINT64>(frames) * KVCDX_FRAME_BYTES;
  DWORD sectors = static_cast<DWORD>((bytes + kCdAudioSectorBytes - 1) / kCdAudioSectorBytes);
  if (sectors && sectors < 300) sectors = 300;
  return sectors + 150;
}

// Returns 0 when there is no source or it does not offer the audio interface. The reader obtained
// here holds a reference and is released once its length is known.
DWORD TaoDlg_SourceSectors(TaoDlgState* s) {
  IKvCDTrackAudioSource* source = s->record->audio;
  if (!source) return 0;
  IKvCDAudioSource* reader = nullptr;
  if (FAILED(source->QueryInterface(IID_IKvCDAudioSource, reinterpret_cast<void**>(&reader))) || !reader) return 0;
  const DWORD sectors = Tao_SectorsNeeded(reader);
  reader->Release();
  return sectors;
}

// Free room is shown without roundUp and needed room with it, so leftover frames are dropped from
// the first and counted as a second in the second: 2:05 with one frame over reads as 2:05 free but
// 2:06 needed.
void TaoDlg_SectorsToTimeText(DWORD sectors, BOOL roundUp, LPWSTR out, int size) {
  _cdrmsf msf{};
  cdr_LBAToMSF(sectors, &msf);
  int minutes = msf.minute, seconds = msf.second;
  if (roundUp && msf.frame > 0) ++seconds;
  WCHAR format[64];
  // Tested first, so a time of zero uses the format with seconds only. Whole minutes leave the
  // seconds out.
  if (minutes == 0) TaoText(388, format, 64), KvPrintF(out, size, format, seconds);
  else if (seconds == 0) TaoText(387, format, 64), KvPrintF(out, size, format, minutes);
  else TaoText(386, format, 64), KvPrintF(out, size, format, minutes, seconds);
}

// The cases are taken in order: no recorder, no disc, closed disc, disc with room to write. The
// first three return early with canBurn and canClose off, and a closed disc can still report
// itself as rewritable.
TaoDisc TaoDlg_QueryDisc(HKVCD recorder) {
  TaoDisc disc{};
  disc.freeSectors = static_cast<DWORD>(-1);
  if (!recorder) {
    TaoText(389, disc.text, 96);
    return disc;
  }
  HCURSOR previous = SetCursor(KvGetUICursor(32514));
  // Starts zeroed and the result of the query is not checked, so a query that fills in nothing
  // ends in the branch for no disc.
  _mediainfo media{};
  tCDR_ERRORDATA error{};
  cdr_GetMediaInfo(recorder, &media);
  cdr_GetErrorState(recorder, &error);
  SetCursor(previous);
  if (!(media.flags & KVCDMEDIA_PRESENT)) {
    // A drive still spinning up reports itself becoming ready.
    TaoText(error.lastResult == 123 ? 395 : 394, disc.text, 96);
    return disc;
  }
  disc.rewritable = (media.flags & KVCDMEDIA_REWRITABLE) != 0;
  if (media.flags & KVCDMEDIA_CLOSED) {
    TaoText(disc.rewritable ? 390 : 391, disc.text, 96);
    return disc;
  }
  disc.canBurn = TRUE;
  disc.canClose = !(media.flags & KVCDMEDIA_BLANKKNOWN);
  disc.freeSectors = media.freeSectors;
  TaoDlg_SectorsToTimeText(media.freeSectors, FALSE, disc.text, 96);
  // A CD holds at most 99 tracks. Such a full disc can no longer be burned, but canClose stays on,
  // so the close action is still offered.
  if (disc.canClose && media.tracks >= 99 && media.freeSectors == 0) {
    TaoText(412, disc.text, 96);
    disc.canBurn = FALSE;
  }
  return disc;
}

void TaoShow(HWND dialog, std::initializer_list<int> ids, BOOL show) {
  for (int id : ids) ShowWindow(GetDlgItem(dialog, id), show ? SW_SHOW : SW_HIDE);
}
void TaoEnable(HWND dialog, std::initializer_list<int> ids, BOOL enable) {
  for (int id : ids) EnableWindow(GetDlgItem(dialog, id), enable);
}

// Chooses one of three layouts: idle with nothing possible, busy, or idle with the options that
// suit the action. The Cancel button is in none of the lists, so it stays usable during an action.
// The Start button is among the options and is therefore off while one runs.
void TaoDlg_SetControlStates(HWND dialog, DWORD phase, DWORD action, BOOL noRecorder, BOOL nothing, const TaoDisc& disc,
                             DWORD features) {
  const auto options = {210, kTaoAction, kTaoErase, kTaoClose, kTaoEject, kTaoSelection, kTaoImage, IDOK};
  const auto device = {202, kTaoDrive, 203, kTaoSpeed, kTaoEjectNow};
  const auto timeGroup = {1141, 1142, 1139, 1140};
  const auto progress = {206, 1147, 1146};
  const auto buffer = {1161, 1162, 207, 1148};
  // Only the drive controls stay on here, so that another recorder can be chosen.
  if (phase == kTaoIdle && nothing) {
    TaoEnable(dialog, options, FALSE);
    TaoEnable(dialog, device, TRUE);
    EnableWindow(GetDlgItem(dialog, kTaoEjectNow), !noRecorder);
    TaoShow(dialog, timeGroup, TRUE);
    TaoShow(dialog, progress, FALSE);
    TaoShow(dialog, buffer, FALSE);
  } else if (phase != kTaoIdle) {
    TaoEnable(dialog, options, FALSE);
    TaoEnable(dialog, device, FALSE);
    TaoShow(dialog, timeGroup, FALSE);
    TaoShow(dialog, progress, TRUE);
    // The buffer controls are shown for burning alone; erasing, closing and rendering make do with
    // the progress group.
    TaoShow(dialog, buffer, phase == kTaoBurning);
  } else {
    TaoEnable(dialog, {210, kTaoAction}, TRUE);
    TaoEnable(dialog, device, TRUE);
    TaoShow(dialog, timeGroup, TRUE);
    TaoShow(dialog, progress, FALSE);
    TaoShow(dialog, buffer, FALSE);
    BOOL start = FALSE, erase = FALSE, close = FALSE, eject = FALSE, selection = FALSE;
    switch (action) {
      case KVTAOX_ACTION_BURN:
      case KVTAOX_ACTION_TESTBURN:
        // A disc that cannot take audio now will do if it is erased first. For a closed rewritable
        // disc, Start is on while the erase box is ticked and goes off when the tick is removed.
        start = disc.canBurn || (disc.rewritable && TaoChecked(dialog, kTaoErase));
        erase = disc.rewritable, close = eject = selection = TRUE;
        break;
      case KVTAOX_ACTION_TEST: start = disc.canBurn, selection = TRUE; break;
      case KVTAOX_ACTION_CLOSE: start = disc.canClose, eject = TRUE; break;
      default: start = disc.rewritable, eject = TRUE; break;
    }
    EnableWindow(GetDlgItem(dialog, IDOK), start);
    EnableWindow(GetDlgItem(dialog, kTaoErase), erase);
    EnableWindow(GetDlgItem(dialog, kTaoClose), close);
    EnableWindow(GetDlgItem(dialog, kTaoEject), eject);
    TaoEnable(dialog, {kTaoSelection, kTaoImage}, selection);
  }
  // Comes last because the branches above may just have turned the selection box on. With both low
  // feature bits set it stays off for every action.
  if ((features & 3) == 3 && IsWindowEnabled(GetDlgItem(dialog, kTaoSelection)))
    EnableWindow(GetDlgItem(dialog, kTaoSelection), FALSE);
}

void TaoDlg_UpdateStatus(HWND dialog, TaoDlgState* s) {
  // Messages dispatched during an action can lead here; leaving at once keeps the drive from being
  // queried in the middle of a burn.
  if (s->phase != kTaoIdle) return;
  TaoDisc disc = TaoDlg_QueryDisc(s->recorder);
  // Room on the disc is not compared here. Too little of it is found only when the action starts,
  // as KVCD_E_NOSPACE.
  if (!s->sectorsNeeded) disc.canBurn = FALSE;
  SetDlgItemTextW(dialog, 1142, disc.text);
  WCHAR needed[96];
  TaoDlg_SectorsToTimeText(s->sectorsNeeded, TRUE, needed, 96);
  SetDlgItemTextW(dialog, 1140, needed);
  const BOOL nothing = !disc.canClose && !disc.canBurn && !disc.rewritable;
  TaoDlg_SetControlStates(dialog, s->phase, s->record->action, !s->recorder, !s->recorder || nothing, disc,
                          s->record->features);
}

// The wording depends on whether the image file already exists, so this runs at the opening and
// again after a burn, which may have rendered one.
void TaoDlg_ImageText(HWND dialog, TaoDlgState* s) {
  if (!(s->record->features & KVTAOX_FEATURE_TEMPIMAGE)) return;
  WCHAR text[96] = u"Render temporary image before burning";
  if (s->record->imagePath && s->record->imagePath[0] && KvDoesFileExist(s->record->imagePath)) TaoText(326, text, 96);
  SetDlgItemTextW(dialog, kTaoImage, text);
}

void TaoDlg_OpenChosenDrive(HWND dialog, TaoDlgState* s) {
  // The old handle is closed before the new one takes its place. The row is then remembered, so
  // that TaoDlg_RefuseBusyChoice can put the list back on it.
  if (s->recorder) cdr_Close(s->recorder);
  s->recorder = RecorderList_OpenSelected(dialog, kTaoDrive, s->record->recorders, &s->record->recorder);
  s->driveRow = SendDlgItemMessageW(dialog, kTaoDrive, CB_GETCURSEL, 0, 0);
}

void TaoDlg_SyncSelection(HWND dialog, TaoDlgState* s) {
  // The selection changes what the source delivers and so its length, which is why the sectors are
  // counted again afterwards.
  if (s->record->audio) s->record->audio->SetSelectionOnly(TaoChecked(dialog, kTaoSelection) ? 1 : 0);
  s->sectorsNeeded = TaoDlg_SourceSectors(s);
}

// Uses the speed in the record, not the row now shown, so it also undoes a speed picked while an
// action runs.
void TaoDlg_RefillSpeeds(HWND dialog, TaoDlgState* s) {
  WCHAR max[16];
  TaoText(405, max, 16);
  SpeedList_Fill(dialog, kTaoSpeed, s->recorder, s->record->writeSpeed, max);
}

// Dispatches waiting messages; FALSE once a WM_QUIT came (it is put back).
BOOL TaoPump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Posted again so that the dialog's own message loop gets to see it too.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return FALSE;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return TRUE;
}

// Polls an object to its end with the panel; `wait` gives the caller's
// input up to 100 ms between polls.
template <class Object>
HRESULT TaoDlg_Poll(TaoDlgState* s, Object* object, BOOL test, BOOL wait) {
  TaoProgressPanel* panel = TaoPanel_Setup(s->dialog, test);
  tCDBURNSTATUS status{};
  HRESULT result = S_OK;
  for (;;) {
    if (wait) MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, 0xFF);
    // With `wait` set a WM_QUIT does not end the loop, so a burn is polled to its end before the
    // caller releases the object.
    if (!TaoPump() && !wait) break;
    if (object->GetStatus(&status) != S_OK) continue;
    if (TaoPanel_Update(panel, &status)) {
      result = status.result;
      break;
    }
    // The loop goes on after an Abort until the panel reports the end, so the result comes from
    // the object itself. Abort is called again on each round until then.
    if (s->cancelRequested) object->Abort();
  }
  TaoPanel_Reset(panel);
  TaoPanel_Free(panel);
  return result;
}

HRESULT Tao_Burn(TaoDlgState* s, IKvCDAudioSource* image, BOOL test, BOOL selectionOnly) {
  IKvCDTrackAudioSource* source = s->record->audio;
  if (!source) return KVERR_NOAUDIO;
  IKvCDBurnAudioTAO* burn = nullptr;
  HRESULT hr = KvCDGetIKvCDBurnAudioTAO(&burn);
  if (FAILED(hr)) return hr;
  const tKVCDBURNPARAMS params{s->recorder, s->record->writeSpeed, test ? KVCDX_REQ_TEST : 0u, nullptr};
  hr = burn->Initialize(&params);
  IKvCDAudioSource* track = nullptr;
  if (SUCCEEDED(hr)) {
    // Set before the track is handed over, since it decides what the source delivers.
    source->SetSelectionOnly(selectionOnly ? 1 : 0);
    if (image) {
      track = image;
      // The extra reference matches the one QueryInterface gives in the other branch, so the
      // single Release below suits both.
      track->AddRef();
    } else {
      hr = source->QueryInterface(IID_IKvCDAudioSource, reinterpret_cast<void**>(&track));
    }
  }
  if (SUCCEEDED(hr) && track) hr = burn->AddTrack(track);
  if (SUCCEEDED(hr)) hr = burn->Burn();
  // Burn only starts the work; the outcome comes from the status that ends the polling.
  if (SUCCEEDED(hr)) hr = TaoDlg_Poll(s, burn, test, TRUE);
  if (track) track->Release();
  burn->Release();
  return hr;
}

// Uses the same burning object as Tao_Burn, but adds no track and calls CloseSession in place of
// Burn.
HRESULT Tao_CloseDisc(TaoDlgState* s) {
  IKvCDBurnAudioTAO* burn = nullptr;
  HRESULT hr = KvCDGetIKvCDBurnAudioTAO(&burn);
  if (FAILED(hr)) return hr;
  const tKVCDBURNPARAMS params{s->recorder, s->record->writeSpeed, 0, nullptr};
  hr = burn->Initialize(&params);
  if (SUCCEEDED(hr)) hr = burn->CloseSession();
  if (SUCCEEDED(hr)) hr = TaoDlg_Poll(s, burn, FALSE, FALSE);
  burn->Release();
  return hr;
}

HRESULT Tao_Erase(TaoDlgState* s) {
  IKvCDErase* erase = nullptr;
  HRESULT hr = KvCDGetIKvCDErase(&erase);
  if (FAILED(hr)) return hr;
  hr = erase->Initialize(s->recorder, s->record->writeSpeed, KVCDERASEKIND_QUICK);
  if (SUCCEEDED(hr)) hr = erase->Start();
  if (SUCCEEDED(hr)) hr = TaoDlg_Poll(s, erase, FALSE, FALSE);
  erase->Release();
  return hr;
}

BOOL TaoPrerenderShow(void* context, const tCDBURNSTATUS* status) {
  // The panel's word that the work has ended is not passed on: FALSE goes back whatever it says.
  TaoPanel_Update(static_cast<TaoProgressPanel*>(context), status);
  return FALSE;
}

void TaoDlg_Step(HWND dialog, TaoDlgState* s, DWORD phase) {
  s->phase = phase;
  // The empty disc and the FALSE arguments do not matter here, as the busy layout does not look at
  // them.
  TaoDlg_SetControlStates(dialog, phase, s->record->action, FALSE, FALSE, TaoDisc{}, s->record->features);
}

void TaoDlg_Start(HWND dialog, TaoDlgState* s) {
  s->cancelRequested = 0;
  // Set before the drive is queried, so that no other choice is accepted from this point on.
  s->phase = kTaoStarting;
  const TaoDisc disc = TaoDlg_QueryDisc(s->recorder);
  // The boxes are read once, up front, so a click that arrives during the action cannot change
  // what it does.
  const BOOL selection = TaoChecked(dialog, kTaoSelection), erase = TaoChecked(dialog, kTaoErase),
             eject = TaoChecked(dialog, kTaoEject), close = TaoChecked(dialog, kTaoClose),
             render = TaoChecked(dialog, kTaoImage);
  const DWORD action = s->record->action;
  HRESULT hr = S_OK;
  IKvCDAudioSource* image = nullptr;
  // Relies on the burning and testing actions having lower numbers than closing and erasing.
  if (action <= KVTAOX_ACTION_TEST) {
    // Nothing is written when the audio cannot fit.
    if (disc.freeSectors < s->sectorsNeeded) hr = KVCD_E_NOSPACE;
    // Rendering comes before erasing, so a failed render leaves the disc as it was. The finished
    // image then serves both the test pass and the real one.
    if (SUCCEEDED(hr) && render) {
      TaoDlg_Step(dialog, s, kTaoPrerender);
      TaoProgressPanel* panel = TaoPanel_Setup(dialog, action == KVTAOX_ACTION_TEST);
      const tCDXPRERENDERUI ui{TaoPrerenderShow, panel};
      DWORD frames = 0;
      hr = Tao_Prerender(s->record->audio, &ui, selection, action == KVTAOX_ACTION_TEST, s->record->imagePath, &frames);
      TaoPanel_Free(panel);
      if (SUCCEEDED(hr)) hr = CdxTempImage_CreateTao(s->record->imagePath, frames, 0, &image);
    }
    if (SUCCEEDED(hr) && action != KVTAOX_ACTION_TEST && erase && disc.rewritable) {
      TaoDlg_Step(dialog, s, kTaoErasing);
      hr = Tao_Erase(s);
    }
    // A failed test pass leaves hr failed, and the real burn below is skipped. A test-only action
    // ends after this pass.
    if (SUCCEEDED(hr) && (action == KVTAOX_ACTION_TESTBURN || action == KVTAOX_ACTION_TEST)) {
      TaoDlg_Step(dialog, s, kTaoBurning);
      hr = Tao_Burn(s, image, TRUE, selection);
    }
    if (SUCCEEDED(hr) && action != KVTAOX_ACTION_TEST) {
      TaoDlg_Step(dialog, s, kTaoBurning);
      hr = Tao_Burn(s, image, FALSE, selection);
      // Closing follows a successful burn and ejecting comes last, since both closing and burning
      // need the disc in the drive.
      if (SUCCEEDED(hr) && close) {
        TaoDlg_Step(dialog, s, kTaoClosing);
        hr = Tao_CloseDisc(s);
      }
      if (SUCCEEDED(hr) && eject) cdr_Eject(s->recorder, 1);
    }
    if (image) image->Release();
    TaoDlg_ImageText(dialog, s);
  } else if (action == KVTAOX_ACTION_CLOSE) {
    TaoDlg_Step(dialog, s, kTaoClosing);
    hr = Tao_CloseDisc(s);
    if (SUCCEEDED(hr) && eject) cdr_Eject(s->recorder, 1);
  } else {
    TaoDlg_Step(dialog, s, kTaoErasing);
    hr = Tao_Erase(s);
    if (SUCCEEDED(hr) && eject) cdr_Eject(s->recorder, 1);
  }
  static const LPCWSTR kTaoOperations[] = {nullptr, nullptr, u"Erase", u"Close disc", u"Burn", u"Prerender"};
  // Has to run before the phase is reset, because the phase picks the name of the step that
  // failed. A failure before the first step, such as too little room, has no name.
  KvCDUI_CD_ShowErrorBox(dialog, hr, s->recorder, s->phase < 6 ? kTaoOperations[s->phase] : nullptr);
  s->phase = kTaoIdle;
  // An empty disc keeps Start off until the caller has queried the drive again with
  // TaoDlg_UpdateStatus.
  TaoDlg_SetControlStates(dialog, kTaoIdle, action, FALSE, FALSE, TaoDisc{}, s->record->features);
}

void TaoDlg_ConfirmCancel(TaoDlgState* s) {
  WCHAR text[256];
  // Erasing and closing cannot be cancelled: the user gets a message and the flag stays unset.
  if (s->phase == kTaoErasing || s->phase == kTaoClosing) {
    TaoText(406, text, 256);
    KvMessageBox(nullptr, text, KvCdx_Caption(), 0x110);
    return;
  }
  TaoText(cdr_GetTestMode(s->recorder) ? 407 : 408, text, 256);
  // The box is opened from a message dispatched by the polling loop, so polling stands still until
  // it is answered. Yes only sets the flag; the Abort follows on a later round.
  if (KvMessageBox(nullptr, text, KvCdx_Caption(), 0x114) == IDYES) s->cancelRequested = 1;
}

void TaoDlg_Init(HWND dialog, TaoDlgState* s) {
  _kvtaoxburntag* r = s->record;
  if (r->audio) {
    // Must come before the count, which depends on how much the source delivers.
    r->audio->SetSelectionOnly((r->options & KVTAOX_OPT_SELECTION) ? 1 : 0);
    s->sectorsNeeded = TaoDlg_SourceSectors(s);
  }
  WCHAR text[64];
  TaoText(284, text, 64);
  RecorderList_Fill(dialog, kTaoDrive, r->recorders, &r->recorder, KVCDDEV_CAN_AUDIOTAO, text);
  TaoDlg_OpenChosenDrive(dialog, s);
  const int checks[] = {kTaoErase, kTaoClose, kTaoEject, kTaoSelection, kTaoImage};
  // Bit i of the options belongs to the i-th box in this array: a value of 5 ticks erase and
  // eject. WM_DESTROY packs the bits in the same order, so both arrays must change together.
  for (int i = 0; i < 5; ++i) CheckDlgButton(dialog, checks[i], (r->options >> i) & 1 ? BST_CHECKED : BST_UNCHECKED);
  HWND actions = GetDlgItem(dialog, kTaoAction);
  LRESULT select = 0;
  for (DWORD a = 0; a < 5; ++a) {
    TaoText(a + 1, text, 64);
    LRESULT row = SendMessageW(actions, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // The action number travels with the row, so later code asks for the item data and does not
    // depend on the row's position.
    SendMessageW(actions, CB_SETITEMDATA, static_cast<WPARAM>(row), a);
    if (a == r->action) select = row;
  }
  SendMessageW(actions, CB_SETCURSEL, static_cast<WPARAM>(select), 0);
  // Written back because a stored action that matches no row falls back to row 0, and the record
  // must agree with what the list shows.
  r->action = static_cast<DWORD>(SendMessageW(actions, CB_GETITEMDATA, static_cast<WPARAM>(select), 0));
  TaoDlg_RefillSpeeds(dialog, s);
  if (!(r->features & KVTAOX_FEATURE_SELECTION)) ShowWindow(GetDlgItem(dialog, kTaoSelection), SW_HIDE);
  if (!(r->features & KVTAOX_FEATURE_TEMPIMAGE)) ShowWindow(GetDlgItem(dialog, kTaoImage), SW_HIDE);
  TaoDlg_ImageText(dialog, s);
  TaoDlg_UpdateStatus(dialog, s);
  s->timer = SetTimer(dialog, kTaoTimer, s->refreshMs, nullptr);
}

// A choice that reaches the dialog while an action runs (a notice sent
// before its controls were turned off) would close the recorder under the
// burn, eject its disc or change what the source delivers: the lists show
// the choices in force again, and the selection box is read after the action.
BOOL TaoDlg_RefuseBusyChoice(HWND dialog, TaoDlgState* s, int id, int note) {
  // Other notices, such as Cancel, are let through even during an action. Setting a combo box by
  // message sends no CBN_SELCHANGE, so putting a row back does not lead here again.
  if (s->phase == kTaoIdle) return FALSE;
  const BOOL list = (id == kTaoDrive || id == kTaoSpeed || id == kTaoAction) && note == CBN_SELCHANGE;
  if (!list && id != kTaoEjectNow && id != kTaoSelection) return FALSE;
  if (id == kTaoDrive) SendDlgItemMessageW(dialog, kTaoDrive, CB_SETCURSEL, static_cast<WPARAM>(s->driveRow), 0);
  if (id == kTaoSpeed) TaoDlg_RefillSpeeds(dialog, s);
  if (id == kTaoAction) {
    HWND actions = GetDlgItem(dialog, kTaoAction);
    const LRESULT rows = SendMessageW(actions, CB_GETCOUNT, 0, 0);
    for (LRESULT row = 0; row < rows; ++row)
      if (static_cast<DWORD>(SendMessageW(actions, CB_GETITEMDATA, static_cast<WPARAM>(row), 0)) == s->record->action)
        SendMessageW(actions, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
  }
  return TRUE;
}

INT_PTR CALLBACK TaoDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  TaoDlgState* s = TaoDlgOf(dialog);
  switch (message) {
    case WM_INITDIALOG:
      KvWndCenter(dialog, GetParent(dialog), nullptr, 0x8001);
      s = static_cast<TaoDlgState*>(calloc(1, sizeof(TaoDlgState)));
      if (!s) {
        EndDialog(dialog, IDCANCEL);
        return 1;
      }
      s->record = reinterpret_cast<_kvtaoxburntag*>(lParam);
      s->refreshMs = 8000;
      s->dialog = dialog;
      // Stored before the controls are filled, so that messages sent meanwhile already find the
      // state.
      SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(s));
      TaoDlg_Init(dialog, s);
      return 1;
    case WM_TIMER:
      if (s && wParam == kTaoTimer) TaoDlg_UpdateStatus(dialog, s);
      return 1;
    case WM_DEVICECHANGE:
      if (s && (wParam == kTaoDeviceArrival || wParam == kTaoDeviceRemoved)) {
        // A new disc may bring other speeds, so the list is filled again along with the status.
        TaoDlg_UpdateStatus(dialog, s);
        TaoDlg_RefillSpeeds(dialog, s);
      }
      return 1;
    case WM_COMMAND: {
      if (!s) return 0;
      const int id = LOWORD(wParam), note = HIWORD(wParam);
      if (TaoDlg_RefuseBusyChoice(dialog, s, id, note)) return 1;
      if (id == IDOK) {
        // TaoDlg_Start dispatches messages while it works, so a second OK can arrive before the
        // first has returned; it is dropped.
        if (s->phase != kTaoIdle) return 1;
        // The timer is off for the length of the action and set again once the status is fresh.
        if (s->timer) KillTimer(dialog, kTaoTimer);
        TaoDlg_Start(dialog, s);
        // A click on the selection box during the action was refused but still changed its tick,
        // so the source is brought in line with the box now.
        TaoDlg_SyncSelection(dialog, s);
        TaoDlg_UpdateStatus(dialog, s);
        s->timer = SetTimer(dialog, kTaoTimer, s->refreshMs, nullptr);
      } else if (id == IDCANCEL) {
        // Closes the dialog only when idle; during an action the same button asks whether to stop
        // it.
        if (s->phase == kTaoIdle) EndDialog(dialog, IDCANCEL);
        else TaoDlg_ConfirmCancel(s);
      } else if (id == kTaoAction && note == CBN_SELCHANGE) {
        HWND actions = GetDlgItem(dialog, kTaoAction);
        s->record->action = static_cast<DWORD>(
            SendMessageW(actions, CB_GETITEMDATA, static_cast<WPARAM>(SendMessageW(actions, CB_GETCURSEL, 0, 0)), 0));
        TaoDlg_UpdateStatus(dialog, s);
      } else if (id == kTaoSelection) {
        TaoDlg_SyncSelection(dialog, s);
        TaoDlg_UpdateStatus(dialog, s);
      } else if (id == kTaoErase) {
        // The tick decides whether Start is allowed for a rewritable disc that is closed.
        TaoDlg_UpdateStatus(dialog, s);
      } else if (id == kTaoDrive && note == CBN_SELCHANGE) {
        // The new recorder must be open first, as the speeds and the disc status are both asked of
        // it.
        TaoDlg_OpenChosenDrive(dialog, s);
        TaoDlg_RefillSpeeds(dialog, s);
        TaoDlg_UpdateStatus(dialog, s);
      } else if (id == kTaoSpeed && note == CBN_SELCHANGE) {
        s->record->writeSpeed = SpeedList_Selected(dialog, kTaoSpeed);
      } else if (id == kTaoEjectNow) {
        if (s->recorder) cdr_Eject(s->recorder, 1);
        TaoDlg_UpdateStatus(dialog, s);
      }
      return 1;
    }
    case WM_HELP: {
      static constexpr tKVHELPMAP kTaoHelp[] = {
          {210, 1000},  {204, 1000},  {1004, 1010}, {1002, 1020}, {1003, 1030}, {215, 1035}, {202, 1040},
          {1000, 1040}, {203, 1050},  {1001, 1050}, {218, 1055},  {1141, 1060}, {1142, 1060}, {1139, 1070},
          {1140, 1070}, {206, 1080},  {1147, 1080}, {1146, 1090}, {1161, 2000}, {1162, 2000}, {207, 2010},
          {1148, 2010}, {1, 2020},    {2, 2030},    {0, 0}};
      const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
      if (info) KvHelp_ContextPopupHelp(KVHELP_HTMLHELP, dialog, 0, info->iCtrlId, kTaoHelp, nullptr);
      return 1;
    }
    case WM_DESTROY:
      if (s) {
        if (s->timer) KillTimer(dialog, kTaoTimer);
        if (s->recorder) cdr_Close(s->recorder);
        const int checks[] = {kTaoErase, kTaoClose, kTaoEject, kTaoSelection, kTaoImage};
        DWORD options = 0;
        // The child controls still exist during WM_DESTROY, so their ticks can be read here. Erase
        // and selection together give 1 + 8 = 9.
        for (int i = 0; i < 5; ++i) options |= TaoChecked(dialog, checks[i]) ? 1u << i : 0u;
        s->record->options = options;
        SetWindowLongPtrW(dialog, DWLP_USER, 0);
        free(s);
      }
      return 0;
    default:
      return 0;
  }
}

}  // namespace

// The return value is 0 in every case, so the outcome of a burn is not reported through it. The
// caller finds the last choices in the record.
extern "C" LONG KvTAOX_Dialog(HWND owner, _kvtaoxburntag* record) {
  if (!record) return 0;
  CdxDialogScope scope;
  if (KvCdx_Lang())
    KvDialogBoxParam(KvCdx_Lang(), MAKEINTRESOURCEW(KVCDX_DLG_TAOBURN), owner, TaoDlgProc, reinterpret_cast<LPARAM>(record));
  else
    DialogBoxParamW(KvCdx_Instance(), MAKEINTRESOURCEW(KVCDX_DLG_TAOBURN), owner, TaoDlgProc, reinterpret_cast<LPARAM>(record));
  return 0;
}
