// The Audio page of Project Properties: master bus mode, extra stereo
// buses, sample rate and bit depth, the surround LFE filter; and
// ProjProps_ApplyAudio, which makes the page's values the project's as
// steps of the sheet's one undo step.
#include <algorithm>
#include <cstdlib>

#include "dialogs/projprops.h"
#include "host/services.h"
#include "platform/com/unknown.h"
#include "platform/unicode.h"
#include "platform/window/combobox.h"
#include "platform/window/propsheet.h"
#include "playback/audioconfigapply.h"
#include "playback/enginehost.h"
#include "playback/rewiremode.h"
#include "prefs/prefs.h"
#include "project/appupdate.h"
#include "project/projprefs.h"
#include "project/render.h"
#include "project/undo/undo.h"
#include "shell/appstate.h"
#include "shell/strings.h"
#include "tarnk/controls/spinner.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/dlgfont.h"
#include "tarnk/core/ui/wndcenter.h"
#include "tarnk/engine/imixer.h"

namespace {

constexpr int kAudioIdcStartAll = 1000, kAudioIdcLfeOn = 1001, kAudioIdcLfeQuality = 1078, kAudioIdcRate = 1109, kAudioIdcDepth = 1110;
constexpr int kAudioIdcResample = 1111, kAudioIdcMode = 1112, kAudioIdcBuses = 1115, kAudioIdcBusSpin = 1116, kAudioIdcCutoff = 1117;
constexpr int kAudioLfeControls[] = {1654, kAudioIdcCutoff, 1690, kAudioIdcLfeQuality};
constexpr DWORD kAudioCentreFlags = KVWNDCENTER_PARENT | 1;
constexpr UINT kAudioErrorOperationAudio = 21;
constexpr DWORD kAudioUpdateAudioFormat = 2;

// 200000 lies above kAudioRateHighest, so the list offers it only when it is the edited rate.
constexpr DWORD kAudioRateTable[] = {8000, 11025, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 200000};
constexpr DWORD kAudioRateHighest = 192000;
constexpr DWORD kAudioRateLowest = 2000;
// Must stay ascending: Audio_FillDepths stops at the first depth above kAudioDepthHighest, which
// leaves 8, 16 and 24.
constexpr DWORD kAudioDepthTable[] = {8, 16, 24, 32, 64};
constexpr DWORD kAudioDepthHighest = 24;
constexpr DWORD kAudioCutoffLowest = 20, kAudioCutoffHighest = 240;
struct CutoffPreset {
  DWORD hz;
  UINT nameId;  // 0: shown without a name
};
constexpr CutoffPreset kAudioCutoffPresets[] = {{80, 2853}, {116, 2854}, {120, 2855}, {180, 0}};
constexpr UINT kAudioCutoffCustom = 2856;
constexpr UINT kAudioQualityNames[] = {1515, 1516, 1517};
constexpr UINT kAudioModeStereo = 1518, kAudioModeSurround = 1520;

tKVPROJPROPS* Audio_Record(HWND page) { return reinterpret_cast<tKVPROJPROPS*>(GetWindowLongPtrW(page, DWLP_USER)); }

// Sets the record's flag and tells the sheet, which enables its Apply button. A new project's
// sheet has no such button, so there the message is sent only with `tellAlways`.
void Audio_MarkChanged(HWND page, tKVPROJPROPS* r, BOOL tellAlways = FALSE) {
  r->changed = TRUE;
  if (!r->newProjectMode || tellAlways) SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
}

HWND Audio_Item(HWND page, int id) { return GetDlgItem(page, id); }

// Stores the number as item data, so that a selection can be read back without parsing its text. A
// negative result is the combo box's error code, and no data is set then.
int Audio_AddEntry(HWND combo, LPCWSTR text, DWORD data) {
  const int at = static_cast<int>(SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
  if (at >= 0) SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(data));
  return at;
}

DWORD Audio_SelectedData(HWND page, int id, DWORD fallback) {
  HWND combo = Audio_Item(page, id);
  const LRESULT at = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  return at < 0 ? fallback : static_cast<DWORD>(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
}

// Reads the number at the start of a box's text. Separators are skipped and another non-digit ends
// it: "44,100" gives 44100 and "116 (name)" gives 116. Empty text gives 0, which the callers clamp
// into range. At most 14 characters are read, so the value cannot overflow.
LONGLONG Audio_ReadNumber(HWND page, int id) {
  WCHAR text[15];
  GetDlgItemTextW(page, id, text, 15);
  LONGLONG value = 0;
  for (const WCHAR* c = text; *c; ++c) {
    if (*c < u'0' || *c > u'9') {
      if (*c == u',' || *c == u'.' || *c == u' ') continue;  // digit grouping
      break;
    }
    value = value * 10 + (*c - u'0');
  }
  return value;
}

// Rebuilds the list from the record. In ReWire device mode the device dictates the format, so its
// rate becomes the one entry and the box is disabled.
void Audio_FillRates(HWND page, const tKVPROJPROPS* r) {
  HWND combo = Audio_Item(page, kAudioIdcRate);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  WCHAR text[32];
  if (Engine_IsReWireDeviceMode()) {
    DWORD rate = 0, bits = 0;
    Engine_GetDeviceFormat(&rate, &bits);
    KvPrintF(text, 32, u"$u", rate);
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(Audio_AddEntry(combo, text, rate)), 0);
    EnableWindow(combo, FALSE);
    return;
  }
  DWORD rates[16];
  int selected = 0;
  const int count = ProjProps_SampleRates(r->audio.props.sampleRate, r->original.props.sampleRate, rates, 16, &selected);
  for (int i = 0; i < count; ++i) {
    KvPrintF(text, 32, u"$u", rates[i]);
    // CB_ADDSTRING keeps the order given: the list is not sorted.
    Audio_AddEntry(combo, text, rates[i]);
  }
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

void Audio_FillDepths(HWND page, const tKVPROJPROPS* r) {
  HWND combo = Audio_Item(page, kAudioIdcDepth);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  WCHAR text[16];
  if (Engine_IsReWireDeviceMode()) {
    DWORD rate = 0, bits = 0;
    Engine_GetDeviceFormat(&rate, &bits);
    KvPrintF(text, 16, u"%d", static_cast<int>(bits));
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(Audio_AddEntry(combo, text, bits)), 0);
    EnableWindow(combo, FALSE);
    return;
  }
  int selected = 0, at = 0;
  for (DWORD depth : kAudioDepthTable) {
    if (depth > kAudioDepthHighest) break;
    KvPrintF(text, 16, u"%d", static_cast<int>(depth));
    Audio_AddEntry(combo, text, depth);
    if (depth == r->audio.props.bitsPerSample) selected = at;
    ++at;
  }
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

// The entry index, the item data and the quality value are the same number, 0 to 2, which is why
// the value can be selected directly.
void Audio_FillQuality(HWND page, int id, DWORD value) {
  HWND combo = Audio_Item(page, id);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (DWORD q = 0; q < 3; ++q) Audio_AddEntry(combo, App_String(kAudioQualityNames[q]), q);
  SendMessageW(combo, CB_SETCURSEL, std::min<DWORD>(value, 2), 0);
}

void Audio_FillCutoffs(HWND page, const tKVPROJPROPS* r) {
  HWND combo = Audio_Item(page, kAudioIdcCutoff);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  WCHAR text[64];
  int selected = -1;
  for (const CutoffPreset& p : kAudioCutoffPresets) {
    if (p.nameId)
      KvPrintF(text, 64, u"$u (%s)", p.hz, App_String(p.nameId));
    else
      KvPrintF(text, 64, u"$u", p.hz);
    const int at = Audio_AddEntry(combo, text, p.hz);
    if (p.hz == r->lfeCutoff) selected = at;
  }
  // A cutoff that matches no preset gets its own entry at the end: 100 becomes the fifth, at index
  // 4. The number must lead the text, because Audio_ReadNumber parses it from there.
  if (selected < 0) {
    KvPrintF(text, 64, u"$u (%s)", r->lfeCutoff, App_String(kAudioCutoffCustom));
    selected = Audio_AddEntry(combo, text, r->lfeCutoff);
  }
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

// The check box follows the bus mode, while the other filter controls also need it ticked. Going
// to stereo greys the box but keeps lfeOn, so the tick returns with surround.
void Audio_EnableLfe(HWND page, const tKVPROJPROPS* r) {
  const BOOL surround = r->audio.props.mixerType == KVMIXER_SURROUND;
  EnableWindow(Audio_Item(page, kAudioIdcLfeOn), surround);
  CheckDlgButton(page, kAudioIdcLfeOn, r->lfeOn ? BST_CHECKED : BST_UNCHECKED);
  for (int id : kAudioLfeControls) EnableWindow(Audio_Item(page, id), surround && r->lfeOn);
}

// The limit comes from the preferences for stereo and surround; another mixer type allows no extra
// buses.
DWORD Audio_MaxBuses(const tKVPROJPROPS* r) {
  const EMIXERTYPE type = r->audio.props.mixerType;
  return type == KVMIXER_STEREO || type == KVMIXER_SURROUND ? g_kvPrefs.maxExtraBuses : 0;
}

// Clamps the count in the record before showing it, so box and record agree afterwards.
void Audio_ShowBuses(HWND page, tKVPROJPROPS* r) {
  r->audio.props.busCounts[0] = std::min(r->audio.props.busCounts[0], Audio_MaxBuses(r));
  WCHAR text[16];
  KvPrintF(text, 16, u"%d", static_cast<int>(r->audio.props.busCounts[0]));
  // Put back rather than cleared, since Audio_Init calls this while its own initialising is still
  // TRUE.
  const BOOL was = r->initialising;
  r->initialising = TRUE;  // the box's own change notice is not an edit
  SetDlgItemTextW(page, kAudioIdcBuses, text);
  r->initialising = was;
}

void Audio_Init(HWND page, tKVPROJPROPS* r) {
  // The other messages find the record through this slot and are ignored while it is null.
  SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(r));
  KvDlgInitFont(page, nullptr);
  // Done once per run: a page first opened later must not move a sheet the user has already
  // placed.
  if (r->centreOnce) {
    HWND sheet = GetParent(page);
    KvWndCenter(sheet, GetParent(sheet), nullptr, kAudioCentreFlags);
    r->centreOnce = FALSE;
  }
  // Filling the controls sends notices that Audio_OnCommand would otherwise take for edits.
  r->initialising = TRUE;
  Audio_FillRates(page, r);
  Audio_FillDepths(page, r);
  Audio_FillQuality(page, kAudioIdcResample, r->resampleQuality);
  HWND mode = Audio_Item(page, kAudioIdcMode);
  Audio_AddEntry(mode, App_String(kAudioModeStereo), KVMIXER_STEREO);
  Audio_AddEntry(mode, App_String(kAudioModeSurround), KVMIXER_SURROUND);
  // The indexes rest on the order of the two lines above: stereo is 0, surround 1.
  SendMessageW(mode, CB_SETCURSEL, r->audio.props.mixerType == KVMIXER_SURROUND ? 1 : 0, 0);
  Audio_FillCutoffs(page, r);
  Audio_FillQuality(page, kAudioIdcLfeQuality, r->lfeQuality);
  Audio_EnableLfe(page, r);
  Audio_ShowBuses(page, r);
  r->initialising = FALSE;
}

// Takes the rate over from the box's text, whether typed or picked. An unchanged rate returns
// early, so merely leaving the box does not mark the sheet as changed.
void Audio_CommitRate(HWND page, tKVPROJPROPS* r) {
  const DWORD typed = ProjProps_ClampRate(Audio_ReadNumber(page, kAudioIdcRate));
  if (typed == r->audio.props.sampleRate) return;
  r->audio.props.sampleRate = typed;
  Audio_FillRates(page, r);
  // Read back because the refilled box may show another rate: in ReWire device mode it holds the
  // device's, and that is what the record must keep.
  r->audio.props.sampleRate = static_cast<DWORD>(Audio_ReadNumber(page, kAudioIdcRate));
  Audio_MarkChanged(page, r);
}

// Typing 300 stores 240 and rebuilds the list, so the box then shows the clamped value as its
// custom entry.
void Audio_CommitCutoff(HWND page, tKVPROJPROPS* r) {
  const DWORD typed = ProjProps_ClampCutoff(Audio_ReadNumber(page, kAudioIdcCutoff));
  if (typed == r->lfeCutoff) return;
  r->lfeCutoff = typed;
  Audio_FillCutoffs(page, r);
  Audio_MarkChanged(page, r);
}

// With a limit of 4, typing "12" stores 1 and then 4, while the box still reads 12. `show` is
// FALSE during typing so that the text is not rewritten under the caret; leaving the box or
// applying shows the clamped count.
void Audio_CommitBuses(HWND page, tKVPROJPROPS* r, BOOL show) {
  const LONGLONG typed = Audio_ReadNumber(page, kAudioIdcBuses);
  const DWORD value = static_cast<DWORD>(std::clamp<LONGLONG>(typed, 0, Audio_MaxBuses(r)));
  if (value != r->audio.props.busCounts[0]) {
    r->audio.props.busCounts[0] = value;
    Audio_MarkChanged(page, r);
  }
  if (show) Audio_ShowBuses(page, r);
}

void Audio_OnMode(HWND page, tKVPROJPROPS* r) {
  const DWORD mode = Audio_SelectedData(page, kAudioIdcMode, KVMIXER_STEREO);
  if (mode == static_cast<DWORD>(r->audio.props.mixerType)) return;
  r->audio.props.mixerType = mode == KVMIXER_SURROUND ? KVMIXER_SURROUND : KVMIXER_STEREO;
  // The channel count must go with the mixer type: 6 for surround, 2 for stereo.
  r->audio.props.channelCount = mode == KVMIXER_SURROUND ? 6 : 2;
  Audio_MarkChanged(page, r, TRUE);
  Audio_EnableLfe(page, r);
}

// Depth, qualities and the LFE switch are stored as soon as they change. The rate and cutoff boxes
// also accept typing, so a change there just marks the sheet and the value is taken when the focus
// leaves or on apply.
void Audio_OnCommand(HWND page, tKVPROJPROPS* r, int id, UINT code) {
  if (r->initialising) return;
  switch (id) {
    case kAudioIdcMode:
      if (code == CBN_SELCHANGE) Audio_OnMode(page, r);
      return;
    case kAudioIdcRate:
      // The edit part still holds the old text during CBN_SELCHANGE, so reading the number here
      // would be too early.
      if (code == CBN_SELCHANGE || code == CBN_EDITCHANGE) Audio_MarkChanged(page, r);
      if (code == CBN_KILLFOCUS) Audio_CommitRate(page, r);
      return;
    case kAudioIdcCutoff:
      if (code == CBN_SELCHANGE || code == CBN_EDITCHANGE) Audio_MarkChanged(page, r);
      if (code == CBN_KILLFOCUS) Audio_CommitCutoff(page, r);
      return;
    case kAudioIdcBuses:
      if (code == EN_CHANGE) Audio_CommitBuses(page, r, FALSE);
      if (code == EN_KILLFOCUS) Audio_CommitBuses(page, r, TRUE);
      return;
    case kAudioIdcDepth:
      if (code == CBN_SELCHANGE) {
        r->audio.props.bitsPerSample = Audio_SelectedData(page, kAudioIdcDepth, r->audio.props.bitsPerSample);
        Audio_MarkChanged(page, r);
      }
      return;
    case kAudioIdcLfeQuality:
      if (code == CBN_SELCHANGE) {
        r->lfeQuality = Audio_SelectedData(page, kAudioIdcLfeQuality, r->lfeQuality);
        Audio_MarkChanged(page, r);
      }
      return;
    case kAudioIdcResample:
      if (code == CBN_SELCHANGE) {
        r->resampleQuality = Audio_SelectedData(page, kAudioIdcResample, r->resampleQuality);
        Audio_MarkChanged(page, r);
      }
      return;
    case kAudioIdcLfeOn:
      r->lfeOn = IsDlgButtonChecked(page, kAudioIdcLfeOn) == BST_CHECKED;
      Audio_EnableLfe(page, r);
      Audio_MarkChanged(page, r);
      return;
    // Not an edit of the project, so the sheet is not marked as changed; ProjProps_Show looks at
    // this flag after the sheet has closed.
    case kAudioIdcStartAll: r->startAllNew = IsDlgButtonChecked(page, kAudioIdcStartAll) == BST_CHECKED; return;
    default: return;
  }
}

// Steps the bus count from the value in the record, not from the box's text. At either end of the
// range the clamp gives the old value back and nothing is marked as changed.
void Audio_OnSpin(HWND page, tKVPROJPROPS* r, UINT message, WPARAM wparam, HWND spinner) {
  if (GetDlgCtrlID(spinner) != kAudioIdcBusSpin) return;
  const int now = static_cast<int>(r->audio.props.busCounts[0]);
  const int value = std::clamp(Spinner_DefScrollProc(message, wparam, spinner, 1, 1, now), 0,
                               static_cast<int>(Audio_MaxBuses(r)));
  if (value == now) return;
  r->audio.props.busCounts[0] = static_cast<DWORD>(value);
  Audio_ShowBuses(page, r);
  Audio_MarkChanged(page, r);
}

LRESULT Audio_OnNotify(HWND page, tKVPROJPROPS* r, const NMHDR* hdr) {
  switch (hdr->code) {
    // The tick is taken from the record whenever the page comes to the front, since the record
    // holds the one state for the whole sheet.
    case PSN_SETACTIVE: CheckDlgButton(page, kAudioIdcStartAll, r->startAllNew ? BST_CHECKED : BST_UNCHECKED); return 0;
    case PSN_RESET: r->changed = FALSE; return 0;
    case PSN_APPLY:
      // Set before the callback runs, because ProjProps_Apply and NewProjProps_Apply choose their
      // audio branch by this flag.
      r->audioApplied = TRUE;
      // Enter can apply the sheet while the caret is still in a box, before any loss of focus, so
      // the typed values are taken over here first.
      Audio_CommitRate(page, r);
      Audio_CommitCutoff(page, r);
      r->lfeQuality = Audio_SelectedData(page, kAudioIdcLfeQuality, r->lfeQuality);
      Audio_CommitBuses(page, r, TRUE);
      if (r->apply) r->apply(r);
      // A dialog procedure hands its notification result back through DWLP_MSGRESULT, and the
      // sheet reads it there because TRUE is returned.
      SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
      return TRUE;
    default: return 0;
  }
}

// Compares the fields that the page edits. A field added here must also be copied in
// ProjProps_ApplyAudio and NewProjProps_Apply.
bool Audio_SameConfig(const _tmixerprops& a, const _tmixerprops& b) {
  return a.mixerType == b.mixerType && a.channelCount == b.channelCount && a.busCounts[0] == b.busCounts[0] &&
         a.sampleRate == b.sampleRate && a.bitsPerSample == b.bitsPerSample;
}

// The step keeps the configuration as it was before the sheet's first
// change: a bus change after a mode change records the kept original.
void Audio_RecordOriginal(tKVPROJECT* p, tKVPROJPROPS* r, bool sameBuses) {
  if (sameBuses) {
    if (r->recordedConfig) return;
    Undo_RecordProject(p, kUndoKindAudioConfigShort, 0);
    // Copied before the caller changes the configuration, for the case that a later Apply alters
    // the bus count.
    r->kept = p->audioConfig;
    r->recordedConfig = TRUE;
    return;
  }
  if (r->recordedBuses) return;
  if (r->recordedConfig) {
    // Example: one Apply changes the rate from 44100 to 48000 and the next adds a bus. The kept
    // 44100 properties are put in place while the full record is made, then the current ones
    // return, so undo leads back to 44100.
    const _tmixerprops now = p->audioConfig.props;
    p->audioConfig.props = r->kept.props;
    Undo_RecordProject(p, kUndoKindAudioConfig, 0);
    p->audioConfig.props = now;
  } else {
    Undo_RecordProject(p, kUndoKindAudioConfig, 0);
  }
  r->recordedBuses = TRUE;
}

// Asks the mixer whether the device plays the edited rate and depth. A
// refusal is shown, and the ports stay open from then on so that the device
// is not reopened in a format it refused; the configuration still applies.
void Audio_CheckDeviceFormat(const tKVPROJPROPS* r) {
  PlatComPtr<IKVMixer> mixer;
  // Without a mixer there is no device to ask, and the check is skipped.
  if (FAILED(Engine_QueryInterface(IID_IKVMixer, reinterpret_cast<void**>(mixer.put()))) || !mixer) return;
  WAVEFORMATEX format{};
  format.wFormatTag = static_cast<WORD>(r->audio.props.formatTag);
  // The device is asked for a stereo format even when the project is surround. At 24 bits and
  // 48000 Hz this gives a block of 2 * 24 / 8 = 6 bytes and 288000 bytes per second.
  format.nChannels = 2;
  format.nSamplesPerSec = r->audio.props.sampleRate;
  format.wBitsPerSample = static_cast<WORD>(r->audio.props.bitsPerSample);
  format.nBlockAlign = static_cast<WORD>(format.nChannels * format.wBitsPerSample / 8);
  format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
  const HRESULT hr = mixer->SetDeviceFormat(&format, 0, 1);
  // A mixer whose ports cannot ask their devices has not refused anything.
  if (SUCCEEDED(hr) || hr == E_NOTIMPL) return;
  KvErrorHandler_MsgBox(Host_FrameWindow(), MB_OK, kAudioErrorOperationAudio, hr, nullptr, FALSE);
  ProjPrefs_SetDword(kPrefKeepAudioPortsOpen, 1);
}

// Writes one header word if it differs. The undo record must precede the write to hold the old
// value, and `applied` is left alone when nothing changes, so several calls can share it.
void Audio_StoreWord(tKVPROJECT* p, DWORD* word, DWORD value, BOOL* applied) {
  if (*word == value) return;
  Undo_RecordProject(p, kUndoKindProjectHeader, 0);
  *word = value;
  Project_SetDirty(p, KVDIRTY_AUDIOPROPS);
  *applied = TRUE;
}

}  // namespace

// For an edited rate of 50000 and an original of 44100, the ten table rates up to 192000 are
// joined by 50000, which sorts in after 48000 at index 6. At most twelve rates result, so the
// caller's room of 16 suffices.
int ProjProps_SampleRates(DWORD edited, DWORD original, DWORD* out, int room, int* selected) {
  auto inTable = [](DWORD rate) { return std::find(std::begin(kAudioRateTable), std::end(kAudioRateTable), rate) != std::end(kAudioRateTable); };
  int count = 0;
  auto put = [&](DWORD rate) {
    if (count < room) out[count++] = rate;
  };
  for (DWORD rate : kAudioRateTable)
    if (rate <= kAudioRateHighest) put(rate);
  // Rates off the table go before the first larger table rate.
  if (!inTable(edited) && edited < kAudioRateHighest) put(edited);
  if (original != edited && !inTable(original) && original < kAudioRateHighest) put(original);
  std::sort(out, out + count);
  // Added after the sort: it is larger than the rates already there, so the order still holds.
  if (edited > kAudioRateHighest) put(edited);
  *selected = 0;
  for (int i = 0; i < count; ++i)
    if (out[i] == edited) *selected = i;
  return count;
}

// Clamped while still 64 bits wide, so that a very long number ends at the maximum instead of
// wrapping in the cast.
DWORD ProjProps_ClampRate(LONGLONG typed) {
  return static_cast<DWORD>(std::clamp<LONGLONG>(typed, kAudioRateLowest, KVRENDER_MAXRATE));
}

DWORD ProjProps_ClampCutoff(LONGLONG typed) {
  return static_cast<DWORD>(std::clamp<LONGLONG>(typed, kAudioCutoffLowest, kAudioCutoffHighest));
}

// Makes the record's audio values the project's, touching just what differs. Its result for
// ProjProps_Apply is appliedThisCall, which is set to 1 on a change and otherwise left as it was.
int ProjProps_ApplyAudio(tKVPROJECT* p, tKVPROJPROPS* r) {
  r->audioApplied = FALSE;
  Audio_CheckDeviceFormat(r);
  BOOL applied = FALSE;
  if (!Audio_SameConfig(r->audio.props, p->audioConfig.props)) {
    // Must run before anything below alters the configuration. An equal bus count takes the short
    // undo record, a different one the full record.
    Audio_RecordOriginal(p, r, r->audio.props.busCounts[0] == p->audioConfig.props.busCounts[0]);
    // Starts from the project's own configuration so that fields the page does not edit survive.
    // The pending states are dropped from the copy because they belong to the project.
    tKVAUDIOCONFIG wanted = p->audioConfig;
    wanted.pendingState = nullptr;
    wanted.pendingStateList = nullptr;
    wanted.props.mixerType = r->audio.props.mixerType;
    wanted.props.channelCount = r->audio.props.channelCount;
    wanted.props.busCounts[0] = r->audio.props.busCounts[0];
    wanted.props.sampleRate = r->audio.props.sampleRate;
    wanted.props.bitsPerSample = r->audio.props.bitsPerSample;
    p->timeSettings.sampleRate = r->audio.props.sampleRate;
    App_PostAppUpdate(kAudioUpdateAudioFormat);
    const HRESULT hr = Project_ChangeAudioConfig(p, &wanted, FALSE);
    if (FAILED(hr)) KvErrorHandler_MsgBox(Host_FrameWindow(), MB_OK, kAudioErrorOperationAudio, hr, nullptr, FALSE);
    r->changed = FALSE;
    applied = TRUE;
  }
  // Unlike the header words below, the resample quality is set without an undo record being made
  // here.
  if (r->resampleQuality != Project_GetMixOption(p)) {
    Project_SetMixOption(p, r->resampleQuality);
    applied = TRUE;
  }
  Audio_StoreWord(p, &p->projectWords[0], r->lfeOn, &applied);
  Audio_StoreWord(p, &p->projectWords[1], r->lfeCutoff, &applied);
  Audio_StoreWord(p, &p->projectWords[2], r->lfeQuality, &applied);
  if (applied) r->appliedThisCall = 1;
  return 1;
}

INT_PTR CALLBACK ProjProps_AudioPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      // For a property page, lparam points to the PROPSHEETPAGEW, whose own lParam carries the
      // record that ProjProps_Show put there.
      Audio_Init(page, reinterpret_cast<tKVPROJPROPS*>(reinterpret_cast<const PROPSHEETPAGEW*>(lparam)->lParam));
      return TRUE;
    case WM_COMMAND:
      if (tKVPROJPROPS* r = Audio_Record(page)) Audio_OnCommand(page, r, LOWORD(wparam), HIWORD(wparam));
      return TRUE;
    case WM_VSCROLL:
      if (tKVPROJPROPS* r = Audio_Record(page)) Audio_OnSpin(page, r, message, wparam, reinterpret_cast<HWND>(lparam));
      return TRUE;
    case WM_NOTIFY:
      if (tKVPROJPROPS* r = Audio_Record(page)) return Audio_OnNotify(page, r, reinterpret_cast<const NMHDR*>(lparam));
      return 0;
    default: return FALSE;
  }
}
