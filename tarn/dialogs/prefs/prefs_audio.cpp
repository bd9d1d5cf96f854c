// The Audio page: filling its controls from the working copy, the edits,
// Default All and the apply that hands a changed device, buffering or
// latency to the engine.
#include "dialogs/prefs/prefs_audio.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>

#include "dialogs/prefs/driverpage.h"
#include "dialogs/prefs/prefs_audio_internal.h"
#include "platform/unicode.h"
#include "platform/window/dialog.h"
#include "platform/window/combobox.h"
#include "platform/window/edit.h"
#include "playback/audioconfigapply.h"
#include "playback/rewiremode.h"
#include "prefs/prefids.h"
#include "project/project.h"
#include "shell/strings.h"
#include "tarnk/controls/spinner.h"
#include "tarnk/controls/trackbar.h"
#include "tarnk/core/text/format.h"
#include "tarnk/engine/engine.h"

namespace {

// Runs the Audio settings page: it fills the controls from the sheet's working copy, turns control
// messages into edits of that copy, and on apply copies it over the live record and hands device
// changes to the engine. The dialog procedure routes messages to handlers, which write fields and
// raise sheet flags saying what kind of change is waiting; apply reads those flags and clears
// them. AudioPageQuiet holds fInitializing up while controls are rewritten, so the messages this
// causes are not taken for edits. The selected model's class is closed before the advanced dialog
// or the engine call and opened again afterwards.
constexpr UINT kAudioBufferFormat10 = 2274;  // "$.2z"
constexpr UINT kAudioBufferFormat1 = 2275;   // "$.3z"
// Buffer, latency and fade times are stored in units of 100 ns, 10000 to the millisecond, while
// the loop limits are stored in plain milliseconds. Mixing the two is off by a factor of 10000.
constexpr LONGLONG kAudioUnitsPerMs = 10000;
constexpr LONG kAudioBufferLowMs = 10, kAudioBufferHighMs = 500;
constexpr LONG kAudioLatencyMs = 1000;
constexpr LONG kAudioFadeHighMs = 2000;
// The ranges leave room for kAudioLoopGap at both ends: the highest lower bound, 299900, plus 100
// is the highest upper bound, and the lowest upper bound, 100, still lets the lower one be 0.
constexpr LONG kAudioLoopLowMax = 299900, kAudioLoopHighMin = 100, kAudioLoopHighMax = 300000;
constexpr LONG kAudioLoopGap = 100;
constexpr DWORD kAudioLatencyFlag = 0x8000, kAudioMidiFlags = 3;
constexpr DWORD kAudioBufferedModel = 3;
constexpr WORD kAudioScrollEnd = 8, kAudioScrollThumb = 9;

// With no current project there is nothing to set, and S_FALSE, a success code, is the answer.
HRESULT AudioPage_ProgramSetDevice(DWORD model, LPCWSTR name, DWORD midi, DWORD flags) {
  tKVPROJECT* project = Project_GetCurrent();
  return project ? Project_SetAudioDevice(project, model, name, midi, flags) : S_FALSE;
}

const tKVAUDIOPAGEENGINE kAudioProgramEngine = {Mixer_EnumDriverModels, AudioPage_ProgramSetDevice,
                                                DriverPage_ShowDialog};
// The page reaches the engine and the advanced dialog through this copy, so AudioPage_SetEngine
// can replace them without a change to the handlers.
tKVAUDIOPAGEENGINE g_audioEngine = kAudioProgramEngine;

LONG AudioPage_Clamp(LONG v, LONG low, LONG high) { return v < low ? low : v > high ? high : v; }

// Our own rewrites of the controls are no edits.
struct AudioPageQuiet {
  // The earlier value is saved and put back instead of being cleared, so guards may nest: an inner
  // one that ends leaves the flag TRUE for the outer one.
  explicit AudioPageQuiet(tKVPREFSHEET* s) : sheet(s), was(s->fInitializing) { s->fInitializing = TRUE; }
  ~AudioPageQuiet() { sheet->fInitializing = was; }
  tKVPREFSHEET* sheet;
  BOOL was;
};

void AudioPage_Changed(HWND page, tKVPREFSHEET* sheet) { PrefsPage_MarkChanged(page, sheet); }

// The text is seconds with one decimal, so 2500 ms reads 2.5.
void AudioPage_ShowSeconds(HWND page, UINT id, LONG ms) {
  WCHAR text[32];
  KvPrintF(text, 32, u"%.1f", static_cast<double>(ms) / 1000.0);
  SetDlgItemTextW(page, id, text);
}

// A formatId of 0 skips the string table and prints with the plain "$z" format.
void AudioPage_ShowValue(HWND page, UINT id, UINT formatId, LONG value) {
  WCHAR text[32];
  LPCWSTR format = formatId ? App_String(formatId) : nullptr;
  // Without the string table (a bare module) the format is the table's own.
  if (!format || !*format)
    format = formatId == kAudioBufferFormat10 ? u"$.2z" : formatId == kAudioBufferFormat1 ? u"$.3z" : u"$z";
  KvPrintF(text, 32, format, value);
  SetDlgItemTextW(page, id, text);
}

void AudioPage_Range(HWND control, LONG low, LONG high, LONG defaultValue, LONG position) {
  SendMessageW(control, KVVM_SETMIN, FALSE, low);
  SendMessageW(control, KVVM_SETMAX, FALSE, high);
  SendMessageW(control, KVVM_SETDEFAULT, FALSE, defaultValue);
  SendMessageW(control, KVVM_SETPOS, TRUE, position);
}

void AudioPage_Show(HWND page, std::initializer_list<UINT> ids, bool shown, bool enabled) {
  for (UINT id : ids) {
    HWND control = GetDlgItem(page, id);
    ShowWindow(control, shown ? SW_SHOW : SW_HIDE);
    EnableWindow(control, enabled ? TRUE : FALSE);
  }
}

// The buffering trackbar: 10 ms steps from 10 to 500 ms, or the driver's
// fixed value in 1 ms steps; hidden for the host link's device.
void AudioPage_InitBuffering(HWND page, tKVAUDIOPAGE* state, const tKVPREFS* prefs) {
  IMixerDriverModel* model = AudioPage_SelectedModel(page);
  const DWORD id = AudioPage_ModelId(model);
  int step = 10;
  UINT format = kAudioBufferFormat10;
  bool enabled = true;
  LONGLONG value = -1;
  // These two models are not adjusted from here: the trackbar is disabled and the driver is asked
  // for its own buffer time. If the interface is missing, the call fails or the time is negative,
  // value stays -1 and the stored setting is shown instead, in 10 ms steps.
  if (model && (id == kAudioBufferedModel || id == kReWireDriverModel)) {
    enabled = false;
    PlatComPtr<IKvMultiPortDevice> builtin;
    if (SUCCEEDED(model->QueryInternalInterface(IID_IKvMultiPortDevice, builtin.putVoid())) && builtin) {
      int64_t fixed = -1;
      DWORD unused = 0;
      if (SUCCEEDED(builtin->GetBufferTime(&fixed, &unused)) && fixed >= 0) {
        value = fixed;
        step = 1;
        format = kAudioBufferFormat1;
      }
    }
  }
  if (value < 0) value = prefs->mixerBuffer;
  state->bufferStepMs = step;
  const bool shown = id != kReWireDriverModel;
  AudioPage_Show(page, {IDC_AUDIO_BUFFER_LABEL, IDC_AUDIO_BUFFER, IDC_AUDIO_BUFFER_TEXT}, shown, enabled);
  // The position counts steps, not milliseconds. A stored 500000 is 50 ms, or position 5 in a
  // range of 1 to 50; a driver's fixed 120000 is 12 ms, or position 12 in a range of 10 to 500.
  // Range, default and position must all be divided by the same step.
  const LONG position = static_cast<LONG>(value / kAudioUnitsPerMs / step);
  AudioPage_Range(GetDlgItem(page, IDC_AUDIO_BUFFER), kAudioBufferLowMs / step, kAudioBufferHighMs / step,
                  static_cast<LONG>(g_kvPrefsDefaults.mixerBuffer / kAudioUnitsPerMs / step), position);
  AudioPage_ShowValue(page, IDC_AUDIO_BUFFER_TEXT, format, position);
}

void AudioPage_InitLatency(HWND page, const tKVPREFS* prefs) {
  const bool device = AudioPage_ModelId(AudioPage_SelectedModel(page)) == kReWireDriverModel;
  const bool automatic = prefs->autoRecordLatency != 0;
  AudioPage_Show(page, {IDC_AUDIO_AUTOLATENCY}, !device, true);
  AudioPage_Show(page, {IDC_AUDIO_LATENCY_LABEL, IDC_AUDIO_LATENCY, IDC_AUDIO_LATENCY_TEXT}, !device, !automatic);
  CheckDlgButton(page, IDC_AUDIO_AUTOLATENCY, automatic ? BST_CHECKED : BST_UNCHECKED);
  // Automatic latency and the host link's device show 0, but the stored latency is not changed
  // here.
  const LONG offset = device || automatic ? 0 : static_cast<LONG>(prefs->recordLatency / kAudioUnitsPerMs);
  AudioPage_Range(GetDlgItem(page, IDC_AUDIO_LATENCY), -kAudioLatencyMs, kAudioLatencyMs, 0, offset);
  AudioPage_ShowValue(page, IDC_AUDIO_LATENCY_TEXT, 0, offset);
}

void AudioPage_InitSpinner(HWND page, UINT editId, UINT spinId, LONG low, LONG high, LONG defaultValue, LONG value) {
  HWND spin = GetDlgItem(page, spinId);
  // The spinner is tied to its edit before it gets its range and position.
  SendMessageW(spin, KVSPM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(page, editId)), 0);
  AudioPage_Range(spin, low, high, defaultValue, value);
}

void AudioPage_InitFadesAndLoops(HWND page, const tKVPREFS* prefs) {
  CheckDlgButton(page, IDC_AUDIO_QUICKFADE, prefs->autoEdgeFades ? BST_CHECKED : BST_UNCHECKED);
  const LONG fade = static_cast<LONG>(prefs->edgeFadeTime / kAudioUnitsPerMs);
  AudioPage_InitSpinner(page, IDC_AUDIO_FADE_TIME, IDC_AUDIO_FADE_SPIN, 1, kAudioFadeHighMs,
                        static_cast<LONG>(g_kvPrefsDefaults.edgeFadeTime / kAudioUnitsPerMs), fade);
  SetDlgItemInt(page, IDC_AUDIO_FADE_TIME, static_cast<UINT>(fade), TRUE);
  AudioPage_InitSpinner(page, IDC_AUDIO_LOOP_LOW, IDC_AUDIO_LOOP_LOW_SPIN, 0, kAudioLoopLowMax,
                        g_kvPrefsDefaults.oneShotLengthLimit, prefs->oneShotLengthLimit);
  AudioPage_InitSpinner(page, IDC_AUDIO_LOOP_HIGH, IDC_AUDIO_LOOP_HIGH_SPIN, kAudioLoopHighMin, kAudioLoopHighMax,
                        g_kvPrefsDefaults.loopLengthLimit, prefs->loopLengthLimit);
  // The loop spinners count milliseconds while their edits show seconds, so the edit text is
  // written separately: 30000 on the spinner reads 30.0.
  AudioPage_ShowSeconds(page, IDC_AUDIO_LOOP_LOW, prefs->oneShotLengthLimit);
  AudioPage_ShowSeconds(page, IDC_AUDIO_LOOP_HIGH, prefs->loopLengthLimit);
}

void AudioPage_EnableAdvanced(HWND page, tKVPREFSHEET* sheet) {
  IMixerDriverModel* model = AudioPage_SelectedModel(page);
  // While a device change is waiting the button stays off, since the engine has not been given the
  // chosen model yet. Apply clears fDeviceChanged and refills the page, which can turn it on
  // again.
  const BOOL on = !sheet->fDeviceChanged && model && DriverPage_HasPage(nullptr, sheet, model);
  EnableWindow(GetDlgItem(page, IDC_AUDIO_ADVANCED), on);
}

// Everything the page shows, from the working copy.
void AudioPage_Fill(HWND page, tKVPREFSHEET* sheet) {
  tKVAUDIOPAGE* state = AudioPage_State(page);
  AudioPageQuiet quiet(sheet);
  // The models go in first, because the buffering, latency and advanced steps below read the model
  // selected in that combo.
  AudioPage_FillModels(page, sheet->pPrefs);
  AudioPage_InitBuffering(page, state, sheet->pPrefs);
  AudioPage_FillPorts(page, state, sheet->pPrefs);
  AudioPage_InitLatency(page, sheet->pPrefs);
  AudioPage_InitFadesAndLoops(page, sheet->pPrefs);
  AudioPage_EnableAdvanced(page, sheet);
}

// Marks the sheet as changed and not yet applied. fDirty alone is enough to make Apply copy the
// record; callers raise the flags that reach the engine themselves.
void AudioPage_DeviceEdited(HWND page, tKVPREFSHEET* sheet) {
  AudioPage_Changed(page, sheet);
  sheet->fDirty = TRUE;
  sheet->fApplied = FALSE;
}

// A default-device combo: its port becomes the stored one; a port of
// another model switches the model.
void AudioPage_OnPort(HWND page, tKVPREFSHEET* sheet, UINT comboId) {
  const tKVAUDIOPORT* port = AudioPage_SelectedPort(page, comboId);
  // A combo without a selected port leaves the settings as they are, which lets OnModel call this
  // for all three combos without checking them.
  if (!port) return;
  tKVPREFS* prefs = sheet->pPrefs;
  // Only the front port also stores its label; the rear and center ports are kept by index alone.
  if (comboId == IDC_AUDIO_FRONT) {
    prefs->defaultMasterPort = port->index;
    lstrcpynW(prefs->defaultMasterPortLabel, port->name, KVPREFS_PATHCHARS);
  } else if (comboId == IDC_AUDIO_REAR) {
    prefs->defaultRearPort = port->index;
  } else {
    prefs->defaultCenterLfePort = port->index;
  }
  sheet->dwEngineChange |= KVPREFS_ENGINE_DEVICE;
  if (port->modelId != static_cast<DWORD>(prefs->mixerDriverModel)) {
    prefs->mixerDriverModel = static_cast<LONG>(port->modelId);
    WCHAR name[KVPREFS_PATHCHARS] = {};
    port->model->GetName(name, KVPREFS_PATHCHARS);
    // Zeroing the last character ends the name even if GetName filled the whole buffer.
    name[KVPREFS_PATHCHARS - 1] = 0;
    lstrcpynW(prefs->mixerDriverModelName, name, KVPREFS_PATHCHARS);
    sheet->fDeviceChanged = TRUE;
    // The device-type combo follows the port's model.
    AudioPageQuiet quiet(sheet);
    // The port combos are not refilled here, so the user's choice stays selected. The guard ends
    // with this block, before the edit is recorded below.
    AudioPage_FillModels(page, prefs);
    AudioPage_InitBuffering(page, AudioPage_State(page), prefs);
    AudioPage_InitLatency(page, prefs);
    EnableWindow(GetDlgItem(page, IDC_AUDIO_ADVANCED), FALSE);
  }
  AudioPage_DeviceEdited(page, sheet);
}

// The device-type combo: the page opens the new model's class first and
// goes back to the old one when the driver refuses.
void AudioPage_OnModel(HWND page, tKVPREFSHEET* sheet) {
  tKVAUDIOPAGE* state = AudioPage_State(page);
  IMixerDriverModel* model = AudioPage_SelectedModel(page);
  if (!model) return;
  tKVPREFS* prefs = sheet->pPrefs;
  if (!AudioPage_OpenClass(state, model)) {
    // prefs still holds the old model at this point, so refilling the combo from it selects that
    // model again, and its class is the one reopened. Writing prefs before the OpenClass test
    // would lose the way back.
    AudioPageQuiet quiet(sheet);
    AudioPage_FillModels(page, prefs);
    AudioPage_OpenClass(state, AudioPage_SelectedModel(page));
    return;
  }
  prefs->mixerDriverModel = static_cast<LONG>(AudioPage_ModelId(model));
  WCHAR name[KVPREFS_PATHCHARS] = {};
  model->GetName(name, KVPREFS_PATHCHARS);
  name[KVPREFS_PATHCHARS - 1] = 0;
  lstrcpynW(prefs->mixerDriverModelName, name, KVPREFS_PATHCHARS);
  const tKVPREFS* live = sheet->pPrefsLive;
  // Choosing the live model again, by both id and name, brings back its live ports. Another model
  // starts at port 0, since an index stored for one model says nothing about another's devices.
  const bool same = prefs->mixerDriverModel == live->mixerDriverModel &&
                    lstrcmpW(prefs->mixerDriverModelName, live->mixerDriverModelName) == 0;
  prefs->defaultMasterPort = same ? live->defaultMasterPort : 0;
  prefs->defaultRearPort = same ? live->defaultRearPort : 0;
  prefs->defaultCenterLfePort = same ? live->defaultCenterLfePort : 0;
  prefs->defaultRecordPort = same ? live->defaultRecordPort : 0;
  // The old label belonged to the previous model's port, so it is asked anew from the chosen model
  // for the index just set.
  model->GetDeviceName(prefs->defaultMasterPort, FALSE, prefs->defaultMasterPortLabel, KVPREFS_PATHCHARS);
  prefs->defaultMasterPortLabel[KVPREFS_PATHCHARS - 1] = 0;
  {
    AudioPageQuiet quiet(sheet);
    AudioPage_FillPorts(page, state, prefs);
    AudioPage_InitBuffering(page, state, prefs);
  }
  sheet->fCommitPending = TRUE;
  sheet->fDeviceChanged = TRUE;
  AudioPage_DeviceEdited(page, sheet);
  EnableWindow(GetDlgItem(page, IDC_AUDIO_ADVANCED), FALSE);
  // The refill ran under the guard, so its selections were not stored. Each combo's port is now
  // stored as if the user had picked it. OnPort also raises KVPREFS_ENGINE_DEVICE; if no combo has
  // a port, fDeviceChanged alone still takes the change to the engine.
  for (UINT combo : {IDC_AUDIO_FRONT, IDC_AUDIO_REAR, IDC_AUDIO_CENTER}) AudioPage_OnPort(page, sheet, combo);
  AudioPageQuiet quiet(sheet);
  AudioPage_InitLatency(page, prefs);
}

void AudioPage_OnAutoLatency(HWND page, tKVPREFSHEET* sheet) {
  tKVPREFS* prefs = sheet->pPrefs;
  prefs->autoRecordLatency = IsDlgButtonChecked(page, IDC_AUDIO_AUTOLATENCY) == BST_CHECKED;
  // Turning automatic off takes the latency from the live record, because turning it on has
  // overwritten the working copy's value with 0.
  prefs->recordLatency = prefs->autoRecordLatency ? 0 : sheet->pPrefsLive->recordLatency;
  {
    AudioPageQuiet quiet(sheet);
    AudioPage_InitLatency(page, prefs);
  }
  sheet->fLatencyChanged = TRUE;
  AudioPage_DeviceEdited(page, sheet);
}

void AudioPage_StoreFade(HWND page, tKVPREFSHEET* sheet, LONG ms) {
  // The comparison is in whole milliseconds, as the edit shows them. A stored 105000 reads as 10,
  // so leaving the field at 10 neither marks the sheet nor cuts the value to 100000.
  if (ms == static_cast<LONG>(sheet->pPrefs->edgeFadeTime / kAudioUnitsPerMs)) return;
  sheet->pPrefs->edgeFadeTime = ms * kAudioUnitsPerMs;
  sheet->fDirty = TRUE;
  sheet->fCommitPending = TRUE;
  AudioPage_Changed(page, sheet);
}

void AudioPage_OnFadeEdit(HWND page, tKVPREFSHEET* sheet, bool leaving) {
  BOOL ok = FALSE;
  const LONG typed = static_cast<LONG>(GetDlgItemInt(page, IDC_AUDIO_FADE_TIME, &ok, TRUE));
  // An empty or unreadable field keeps the stored fade. The number is read as signed, so a
  // negative one arrives here and is held to 0.
  if (!ok) return;
  const LONG ms = AudioPage_Clamp(typed, 0, kAudioFadeHighMs);
  AudioPage_StoreFade(page, sheet, ms);
  // The clamped value is stored at once, but the text is left alone while the user types: 5000
  // stores 2000 and still reads 5000 until the field is left.
  if (!leaving) return;
  AudioPageQuiet quiet(sheet);
  SetDlgItemInt(page, IDC_AUDIO_FADE_TIME, static_cast<UINT>(ms), TRUE);
  SendDlgItemMessageW(page, IDC_AUDIO_FADE_SPIN, KVVM_SETPOS, TRUE, ms);
}

double AudioPage_TypedSeconds(HWND page, UINT id, bool* ok) {
  WCHAR text[64] = {};
  GetDlgItemTextW(page, id, text, 64);
  const std::string utf8 = Plat_ToUtf8(text);
  char* end = nullptr;
  // Only the leading number counts, so "2.5 s" gives 2.5. If end has not moved there was no
  // number, and the caller is told so, as it is for an infinity or a NaN.
  const double v = std::strtod(utf8.c_str(), &end);
  *ok = end != utf8.c_str() && std::isfinite(v);
  return v;
}

void AudioPage_StoreLoops(HWND page, tKVPREFSHEET* sheet, tKVLOOPBOUNDS b) {
  tKVPREFS* prefs = sheet->pPrefs;
  // Unchanged bounds return before any flag is raised, so the handlers can call this on every
  // focus loss or spinner message.
  if (b.lower == prefs->oneShotLengthLimit && b.upper == prefs->loopLengthLimit) return;
  prefs->oneShotLengthLimit = b.lower;
  prefs->loopLengthLimit = b.upper;
  sheet->fDirty = TRUE;
  sheet->fCommitPending = TRUE;
  AudioPage_Changed(page, sheet);
}

// While typing only the typed bound is stored; leaving it moves the other.
void AudioPage_OnLoopEdit(HWND page, tKVPREFSHEET* sheet, UINT id, bool leaving) {
  bool ok = false;
  const double seconds = AudioPage_TypedSeconds(page, id, &ok);
  if (!ok) return;
  const bool lower = id == IDC_AUDIO_LOOP_LOW;
  tKVPREFS* prefs = sheet->pPrefs;
  tKVLOOPBOUNDS b = AudioPage_TypedLoopBound({prefs->oneShotLengthLimit, prefs->loopLengthLimit}, lower, seconds);
  // Puts back the other bound, which AudioPage_TypedLoopBound may have moved. With 100 and 500
  // stored, typing 2 in the lower edit gives 2000 and 2100, but only 2000 is stored, so the pair
  // may be out of order for a while. Leaving the field runs the same text again and then moves the
  // upper bound to 2100.
  if (!leaving) (lower ? b.upper : b.lower) = lower ? prefs->loopLengthLimit : prefs->oneShotLengthLimit;
  AudioPage_StoreLoops(page, sheet, b);
  if (!leaving) return;
  AudioPageQuiet quiet(sheet);
  AudioPage_ShowSeconds(page, IDC_AUDIO_LOOP_LOW, prefs->oneShotLengthLimit);
  AudioPage_ShowSeconds(page, IDC_AUDIO_LOOP_HIGH, prefs->loopLengthLimit);
  SendDlgItemMessageW(page, IDC_AUDIO_LOOP_LOW_SPIN, KVVM_SETPOS, TRUE, prefs->oneShotLengthLimit);
  SendDlgItemMessageW(page, IDC_AUDIO_LOOP_HIGH_SPIN, KVVM_SETPOS, TRUE, prefs->loopLengthLimit);
}

void AudioPage_OnAdvanced(HWND page, tKVPREFSHEET* sheet) {
  tKVAUDIOPAGE* state = AudioPage_State(page);
  IMixerDriverModel* model = AudioPage_SelectedModel(page);
  if (!model) return;
  // This page lets go of the class while the driver's own settings page runs, and takes it back
  // whatever the dialog answers.
  AudioPage_CloseClass(state);
  const BOOL changed = g_audioEngine.showAdvanced(GetParent(page), sheet, model);
  AudioPage_OpenClass(state, model);
  if (changed) {
    AudioPage_Changed(page, sheet);
    sheet->fDirty = TRUE;
    sheet->fCommitPending = TRUE;
    sheet->fDeviceChanged = TRUE;
    sheet->fApplied = FALSE;
    sheet->dwEngineChange |= KVPREFS_ENGINE_BUFFERING;
  }
  AudioPageQuiet quiet(sheet);
  // Ports and buffering are read again even when nothing was reported as changed, so the page
  // shows what the driver offers now.
  AudioPage_FillPorts(page, state, sheet->pPrefs);
  AudioPage_InitBuffering(page, state, sheet->pPrefs);
}

void AudioPage_CopyDefault(tKVPREFS* prefs, LONG id) {
  // The row gives the field's place and size, so the same bytes are copied between two records of
  // one layout. An id without a row is skipped.
  if (const _kvviewfield* row = Prefs_FindRow(id))
    memcpy(Prefs_FieldOf(prefs, row), Prefs_FieldOf(&g_kvPrefsDefaults, row), row->size);
}

// The page's own settings back to their defaults; the driver model's name
// and the recording latency stay.
void AudioPage_DefaultAll(HWND page, tKVPREFSHEET* sheet) {
  tKVPREFS* prefs = sheet->pPrefs;
  for (LONG id : {kPrefMixerBuffer, kPrefMixerCircbufMultiplier, kPrefKeepAudioPortsOpen, kPrefRecordWord254,
                  kPrefRecordPath, kPrefMixerDriverModel, kPrefDefaultRecordPort, kPrefDefaultRecordPortLabel,
                  kPrefDefaultMasterPort, kPrefDefaultMasterPortLabel, kPrefDefaultRearPort, kPrefDefaultRearSurround,
                  kPrefDefaultCenterLfePort, kPrefDefaultCenterLFE, kPrefAutoEdgeFades, kPrefEdgeFadeTime,
                  kPrefOneShotLengthLimit, kPrefLoopLengthLimit})
    AudioPage_CopyDefault(prefs, id);
  // mixerCircbuf is derived and not among the rows above, so it has to be worked out again after
  // the copy. Multiplying before halving keeps odd multipliers exact: 500000 with a multiplier of
  // 3 gives 750000.
  prefs->mixerCircbuf = prefs->mixerBuffer * prefs->mixerCircbufMultiplier / 2;
  Prefs_Validate(prefs);
  AudioPage_Fill(page, sheet);
  AudioPage_Changed(page, sheet);
  sheet->fDirty = TRUE;
  sheet->fCommitPending = TRUE;
  sheet->fDeviceChanged = TRUE;
  sheet->fApplied = FALSE;
}

// The sheet applies its pages in order; this one copies the working copy
// over the live record when anything is pending and hands the engine what
// changed.
void AudioPage_Apply(HWND page, tKVPREFSHEET* sheet) {
  tKVAUDIOPAGE* state = AudioPage_State(page);
  // A change the page marked only as dirty (a default device) is applied too.
  if (sheet->fCommitPending || sheet->fLatencyChanged || sheet->fDirty) {
    // The working copy is validated before it replaces the live record. This must come before the
    // engine call below, which reads the model, its name and the MIDI driver type from the live
    // record.
    Prefs_Validate(sheet->pPrefs);
    Prefs_Apply(sheet->pPrefs, sheet->pPrefsLive);
    sheet->fApplied = TRUE;
    sheet->fDirty = FALSE;
    sheet->fCommitPending = FALSE;
  }
  if (sheet->fDeviceChanged || sheet->dwEngineChange || sheet->fMidiPortsChanged || sheet->fLatencyChanged) {
    const tKVPREFS* live = sheet->pPrefsLive;
    // Latency and MIDI changes have their own sheet flags and become engine bits only here. A
    // device change adds no bit for itself, so the call may be made with flags of 0.
    DWORD flags = sheet->dwEngineChange;
    if (sheet->fLatencyChanged) flags |= kAudioLatencyFlag;
    if (sheet->fMidiPortsChanged) flags |= kAudioMidiFlags;
    // The class is closed before the engine is given the device. It is opened again only after the
    // refill below, which settles the selected model.
    AudioPage_CloseClass(state);
    g_audioEngine.setAudioDevice(static_cast<DWORD>(live->mixerDriverModel), live->mixerDriverModelName,
                                 live->midiDriverType, flags);
  }
  // These are cleared before the refill, because AudioPage_EnableAdvanced keeps the button off
  // while fDeviceChanged is set.
  sheet->fDeviceChanged = FALSE;
  sheet->dwEngineChange = 0;
  sheet->fLatencyChanged = FALSE;
  sheet->fMidiPortsChanged = FALSE;
  AudioPage_Fill(page, sheet);
  AudioPage_OpenClass(state, AudioPage_SelectedModel(page));
  AudioPage_EnableAdvanced(page, sheet);
}

void AudioPage_OnCommand(HWND page, tKVPREFSHEET* sheet, UINT id, UINT code) {
  if (id == IDC_AUDIO_DEFAULT_ALL && code == BN_CLICKED) {
    AudioPage_DefaultAll(page, sheet);
    return;
  }
  if (id == IDC_AUDIO_ADVANCED && code == BN_CLICKED) {
    AudioPage_OnAdvanced(page, sheet);
    return;
  }
  // The edits below send EN_CHANGE when the page itself rewrites them, so whatever arrives under
  // the guard is dropped. The two buttons above are acted on regardless.
  if (sheet->fInitializing) return;
  switch (id) {
    case IDC_AUDIO_MODEL:
      if (code == CBN_SELCHANGE) AudioPage_OnModel(page, sheet);
      break;
    case IDC_AUDIO_FRONT:
    case IDC_AUDIO_REAR:
    case IDC_AUDIO_CENTER:
      if (code == CBN_SELCHANGE) AudioPage_OnPort(page, sheet, id);
      break;
    case IDC_AUDIO_AUTOLATENCY:
      if (code == BN_CLICKED) AudioPage_OnAutoLatency(page, sheet);
      break;
    case IDC_AUDIO_QUICKFADE:
      if (code == BN_CLICKED) {
        sheet->pPrefs->autoEdgeFades = IsDlgButtonChecked(page, id) == BST_CHECKED;
        sheet->fDirty = TRUE;
        sheet->fCommitPending = TRUE;
        AudioPage_Changed(page, sheet);
      }
      break;
    case IDC_AUDIO_FADE_TIME:
      // Each change stores the number as it is typed; losing focus also writes the clamped value
      // back to the edit and its spinner.
      if (code == EN_CHANGE || code == EN_KILLFOCUS) AudioPage_OnFadeEdit(page, sheet, code == EN_KILLFOCUS);
      break;
    case IDC_AUDIO_LOOP_LOW:
    case IDC_AUDIO_LOOP_HIGH:
      if (code == EN_CHANGE || code == EN_KILLFOCUS) AudioPage_OnLoopEdit(page, sheet, id, code == EN_KILLFOCUS);
      break;
    default:
      break;
  }
}

void AudioPage_OnTrackbar(HWND page, tKVPREFSHEET* sheet, UINT msg, WPARAM wParam, HWND control) {
  const UINT id = static_cast<UINT>(GetDlgCtrlID(control));
  tKVPREFS* prefs = sheet->pPrefs;
  if (id == IDC_AUDIO_BUFFER) {
    const int position = Trackbar_DefScrollProc(msg, wParam, control, 1, 5);
    AudioPage_ShowValue(page, IDC_AUDIO_BUFFER_TEXT, kAudioBufferFormat10, position);
    // The position counts 10 ms steps here, as the trackbar is only movable then.
    const LONGLONG buffer = static_cast<LONGLONG>(position) * 10 * kAudioUnitsPerMs;
    if (buffer == prefs->mixerBuffer) return;  // a press or release that moved nothing
    prefs->mixerBuffer = buffer;
    // The derived size has to follow each change of the buffer: position 8 is 80 ms, or 800000,
    // which with a multiplier of 4 gives 1600000.
    prefs->mixerCircbuf = prefs->mixerBuffer * prefs->mixerCircbufMultiplier / 2;
    sheet->fCommitPending = TRUE;
    sheet->dwEngineChange |= KVPREFS_ENGINE_BUFFERING;
    AudioPage_DeviceEdited(page, sheet);
  } else if (id == IDC_AUDIO_LATENCY) {
    const int position = Trackbar_DefScrollProc(msg, wParam, control, 1, 10);
    AudioPage_ShowValue(page, IDC_AUDIO_LATENCY_TEXT, 0, position);
    const LONGLONG latency = static_cast<LONGLONG>(position) * kAudioUnitsPerMs;
    if (latency == prefs->recordLatency) return;
    prefs->recordLatency = latency;
    // This flag is enough for Apply both to copy the record and to call the engine, so
    // fCommitPending is not needed here.
    sheet->fLatencyChanged = TRUE;
    AudioPage_DeviceEdited(page, sheet);
  }
}

void AudioPage_OnSpinner(HWND page, tKVPREFSHEET* sheet, UINT msg, WPARAM wParam, HWND spinner) {
  const UINT id = static_cast<UINT>(GetDlgCtrlID(spinner));
  tKVPREFS* prefs = sheet->pPrefs;
  const WORD code = LOWORD(wParam);
  if (id == IDC_AUDIO_FADE_SPIN) {
    const LONG now = static_cast<LONG>(prefs->edgeFadeTime / kAudioUnitsPerMs);
    // Stepping starts from the stored fade, not from the edit's text, and stops at 1 ms, while a
    // typed 0 is accepted.
    const LONG ms = AudioPage_Clamp(Spinner_DefScrollProc(msg, wParam, spinner, 1, 2, now), 1, kAudioFadeHighMs);
    AudioPageQuiet quiet(sheet);
    SetDlgItemInt(page, IDC_AUDIO_FADE_TIME, static_cast<UINT>(ms), TRUE);
    SendMessageW(spinner, KVVM_SETPOS, TRUE, ms);
    AudioPage_StoreFade(page, sheet, ms);
    return;
  }
  if (id != IDC_AUDIO_LOOP_LOW_SPIN && id != IDC_AUDIO_LOOP_HIGH_SPIN) return;
  const bool lower = id == IDC_AUDIO_LOOP_LOW_SPIN;
  const UINT editId = lower ? IDC_AUDIO_LOOP_LOW : IDC_AUDIO_LOOP_HIGH;
  // For these two codes the edit's text is stored first and `now` is read only afterwards, so the
  // step starts from what was typed.
  if (code == kAudioScrollEnd || code == kAudioScrollThumb) AudioPage_OnLoopEdit(page, sheet, editId, true);
  const LONG now = lower ? prefs->oneShotLengthLimit : prefs->loopLengthLimit;
  const LONG stepped = Spinner_DefScrollProc(msg, wParam, spinner, 100, 1000, now);
  // The step goes through the same rule as typed seconds, so the gap is kept: raising the lower
  // bound from 400 to 500 while the upper one is 500 moves the upper one to 600.
  const tKVLOOPBOUNDS b =
      AudioPage_TypedLoopBound({prefs->oneShotLengthLimit, prefs->loopLengthLimit}, lower, stepped / 1000.0);
  AudioPage_StoreLoops(page, sheet, b);
  AudioPageQuiet quiet(sheet);
  // Both edits and both spinners are rewritten, since a step on one bound may have moved the
  // other.
  AudioPage_ShowSeconds(page, IDC_AUDIO_LOOP_LOW, prefs->oneShotLengthLimit);
  AudioPage_ShowSeconds(page, IDC_AUDIO_LOOP_HIGH, prefs->loopLengthLimit);
  SendDlgItemMessageW(page, IDC_AUDIO_LOOP_LOW_SPIN, KVVM_SETPOS, TRUE, prefs->oneShotLengthLimit);
  SendDlgItemMessageW(page, IDC_AUDIO_LOOP_HIGH_SPIN, KVVM_SETPOS, TRUE, prefs->loopLengthLimit);
}

LRESULT AudioPage_OnNotify(HWND page, tKVPREFSHEET* sheet, const NMHDR* hdr) {
  switch (hdr->code) {
    case PSN_APPLY:
      AudioPage_Apply(page, sheet);
      return PSNRET_NOERROR;
    case PSN_KILLACTIVE:
      // A number typed but not yet left counts.
      AudioPage_OnFadeEdit(page, sheet, true);
      // The lower bound goes first and rewrites both edits, so it wins a conflict: texts of 5.0
      // and 3.0 become 5.0 and 5.1, and the upper pass then reads the 5.1.
      AudioPage_OnLoopEdit(page, sheet, IDC_AUDIO_LOOP_LOW, true);
      AudioPage_OnLoopEdit(page, sheet, IDC_AUDIO_LOOP_HIGH, true);
      return 0;
    case PSN_RESET:
      // Cancelling puts the whole live record back over the working copy, not just this page's
      // fields.
      memcpy(static_cast<void*>(sheet->pPrefs), sheet->pPrefsLive, sizeof(tKVPREFS));
      Prefs_Validate(sheet->pPrefs);
      sheet->fDirty = FALSE;
      return 0;
    case PSN_SETACTIVE:
      Prefs_SetLastPage(KVPREFPAGE_AUDIO);
      return 0;
    default:
      return 0;
  }
}

void AudioPage_OnInit(HWND page, const PROPSHEETPAGEW* sheetPage) {
  tKVPREFSHEET* sheet = PrefsPage_Init(page, sheetPage);
  auto* state = new (std::nothrow) tKVAUDIOPAGE;
  SetWindowLongPtrW(page, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
  // Without state the slot holds null, and the dialog procedure then ignores every later message
  // for this page.
  if (!state) return;
  AudioPage_Fill(page, sheet);
  // The class can be opened only once Fill has put a model into the combo.
  AudioPage_OpenClass(state, AudioPage_SelectedModel(page));
}

void AudioPage_OnDestroy(HWND page) {
  tKVAUDIOPAGE* state = AudioPage_State(page);
  // The class is closed while the page still holds its models, then the models are released and
  // the state is freed. Clearing both slots makes any later message fall out at the dialog
  // procedure's check instead of reaching freed state.
  if (state) AudioPage_CloseClass(state);
  AudioPage_ReleaseModels(page);
  delete state;
  SetWindowLongPtrW(page, GWLP_USERDATA, 0);
  SetWindowLongPtrW(page, DWLP_USER, 0);
}

}  // namespace

const tKVAUDIOPAGEENGINE& AudioPage_Engine() { return g_audioEngine; }

// The table is copied, so the caller's may go away afterwards; null brings back the program's own.
void AudioPage_SetEngine(const tKVAUDIOPAGEENGINE* engine) { g_audioEngine = engine ? *engine : kAudioProgramEngine; }

tKVLOOPBOUNDS AudioPage_TypedLoopBound(tKVLOOPBOUNDS b, bool lower, double seconds) {
  // Adding a half makes the cast below round to the nearest millisecond: 0.2506 s becomes 251.1
  // and then 251.
  const double ms = seconds * 1000.0 + 0.5;
  // Out-of-range text (negative, huge) is held to the bounds before the cast.
  const LONG typed = ms < 0 ? 0 : ms > kAudioLoopHighMax ? kAudioLoopHighMax : static_cast<LONG>(ms);
  if (lower) {
    b.lower = AudioPage_Clamp(typed, 0, kAudioLoopLowMax);
    // The typed bound wins and pushes the other one away: a lower bound of 5 s with the upper at
    // 3000 gives 5000 and 5100. The largest lower bound gives exactly 300000, so the gap survives
    // the cap below.
    const LONG least = b.lower + kAudioLoopGap;
    b.upper = b.upper < least ? least : b.upper;
    if (b.upper > kAudioLoopHighMax) b.upper = kAudioLoopHighMax;
  } else {
    b.upper = AudioPage_Clamp(typed, kAudioLoopHighMin, kAudioLoopHighMax);
    // The upper bound is at least 100 here, so the lower one cannot drop below 0: typing 0 gives
    // 100 for the upper bound and 0 for the lower.
    if (b.lower > b.upper - kAudioLoopGap) b.lower = b.upper - kAudioLoopGap;
  }
  return b;
}

INT_PTR CALLBACK AudioPage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  // This comes before the check below because it is what sets up the sheet and the state. Messages
  // that arrive earlier, or after destruction, are left to the default handling.
  if (msg == WM_INITDIALOG) {
    AudioPage_OnInit(page, reinterpret_cast<const PROPSHEETPAGEW*>(lParam));
    return TRUE;
  }
  tKVPREFSHEET* sheet = PrefsPage_Sheet(page);
  if (!sheet || !AudioPage_State(page)) return FALSE;
  switch (msg) {
    case WM_COMMAND:
      AudioPage_OnCommand(page, sheet, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_HSCROLL:
      AudioPage_OnTrackbar(page, sheet, msg, wParam, reinterpret_cast<HWND>(lParam));
      return TRUE;
    case WM_VSCROLL:
      AudioPage_OnSpinner(page, sheet, msg, wParam, reinterpret_cast<HWND>(lParam));
      return TRUE;
    case WM_NOTIFY:
      // A dialog procedure's return value only says that the message was handled; the property
      // sheet reads the real answer, such as PSNRET_NOERROR, from DWLP_MSGRESULT.
      SetWindowLongPtrW(page, DWLP_MSGRESULT, AudioPage_OnNotify(page, sheet, reinterpret_cast<const NMHDR*>(lParam)));
      return TRUE;
    case WM_DESTROY:
      AudioPage_OnDestroy(page);
      return FALSE;
    default:
      return FALSE;
  }
}
