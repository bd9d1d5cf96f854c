// The Record dialog's window: device lists, take naming, monitoring, the
// metronome level and the start and stop of one take. Everything here runs
// on the GUI thread; what the record thread may ask lives in
// recorddlg_state.cpp.
#include <algorithm>
#include <string>
#include <vector>

#include "dialogs/recorddlg.h"
#include "dialogs/projprops.h"
#include "dialogs/recorddlg_state.h"
#include "dialogs/recorddlg_thru.h"
#include "platform/com/unknown.h"
#include "platform/files/file.h"
#include "platform/files/fileattr.h"
#include "platform/window/dialog.h"
#include "platform/window/edit.h"
#include "platform/window/combobox.h"
#include "host/services.h"
#include "midi4/midiengine.h"
#include "mixer/mixstate.h"
#include "playback/enginehost.h"
#include "project/undo/undo.h"
#include "tarnk/controls/trackbar.h"
#include "tarnk/controls/valuecontrol.h"
#include "playback/playctl.h"
#include "prefs/prefs.h"
#include "project/buses.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "shell/appstate.h"
#include "shell/frame.h"
#include "shell/strings.h"
#include "tarnk/controls/meter.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/fileops.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/language/langdialogs.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/core/text/timetext.h"
#include "tarnk/core/ui/wndcenter.h"
#include "tarnk/engine/engine.h"
#include "tarnk/engine/enginetypes.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/engine/midiinport.h"
#include "tarnk/engine/midiportenum.h"
#include "tarnk/browse/folderdlg.h"
#include "platform/unicode.h"
#include "platform/files/filemove.h"
#include "tracks/tempomap.h"
#include "trackview/trackview.h"

namespace {

// Controls of dialog 332.
constexpr int kRecAudio = 1134, kRecMidi = 1135, kRecDevice = 1070, kRecThru = 1073, kRecAttributes = 1072;
constexpr int kRecAttrLabel = 1639, kRecChange = 1087, kRecName = 1080, kRecFolder = 1083, kRecBrowse = 1082;
constexpr int kRecFree = 1071, kRecFromLabel = 2738, kRecFromStart = 1084, kRecFromPosition = 1085;
constexpr int kRecPosition = 1086, kRecFollowTempo = 1186, kRecMonitor = 1063, kRecMeter = 1632;
constexpr int kRecMetronome = 1188, kRecMetronomeLevel = 1077, kRecMetronomeText = 1074, kRecTime = 1068;
constexpr int kRecFromUnion = 2739;
// Strings.
constexpr UINT kRecTakePattern = 2152, kRecNameExists = 2153, kRecDeleteTake = 2154, kRecStop = 2155;
constexpr UINT kRecNone = 2156, kRecAttrFormat = 2159, kRecAttrText = 2399, kRecThruText = 2400;
constexpr UINT kRecFolderTitle = 1345, kRecFolderRefused = 1555;
// Tenths of a decibel: the slider runs from -72.0 dB to +12.0 dB.
constexpr LONG kRecMetronomeFloor = -720, kRecMetronomeTop = 120;
constexpr LONGLONG kRecMidiPlaceholder = 600000000;  // 60 s until the MIDI data tells
// Disabled while a take is being recorded, because RecordDlg_Start has already read their values;
// RecordDlg_EnableLocked switches them together.
constexpr int kRecLockedControls[] = {kRecName, kRecFollowTempo, kRecFromStart, kRecFromPosition, kRecPosition,
                                      kRecDevice, kRecChange, kRecBrowse, kRecAudio, kRecMidi};

struct RecordEntry {
  LONG kind = 0;  // kRecordAudioEntry or kRecordMidiEntry
  LONG deviceId = -1;
  std::u16string name;
  // 0 records both channels, 1 the left only, 2 the right only.
  int channelMode = 0;
};

// The dialog's own state, on the GUI thread only.
struct RecordDlg {
  HWND window = nullptr;
  std::vector<RecordEntry> audio, midi;
  int entry = -1;  // in the list of the record type, -1 for none
  std::vector<RecordThruEntry> thru;
  int thruChoice = -1;  // in `thru`, -1 for "(None)"
  int type = 0;
  WCHAR takePath[KVRECORD_PATHCHARS] = {};
  // The first two are times, the last two positions in ticks; RecordDlg_Start converts between
  // them with the project's tempo map.
  LONGLONG takeStart = 0, takeLength = 0, startPosition = 0, projectLength = 0;
  BOOL monitoring = FALSE;
  // Set while the device is being switched, so that RecordDlg_UpdateLevels asks no peaks of an
  // entry in transition.
  BOOL guard = FALSE;
  // Raw storage for the meter object, whose size is known only at run time. Empty means there is
  // no meter.
  std::vector<BYTE> meterBlock;
  // In the dialog's client coordinates.
  RECT meterRect{};
  // Whether the last hit test, made with no mouse capture, fell on the meter.
  BOOL meterHit = FALSE;
};
RecordDlg g_recordDlg;
// The last accepted take name, without folder or extension. RecordDlg_CheckName compares the name
// box with it to tell whether the user has typed something new.
WCHAR g_recordTakeName[KVRECORD_PATHCHARS];
// The next number to try. It outlives the dialog, so a second opening goes on counting from the
// first.
DWORD g_recordTakeCounter = 1;

tKVPROJECT* RecordDlg_Project() { return Project_GetCurrent(); }

const std::vector<RecordEntry>& RecordDlg_List(const RecordDlg& d) { return d.type == 1 ? d.midi : d.audio; }
// The pointer leads into one of the device lists, so it is good only until those are rebuilt or
// the dialog state is reset. Null when nothing is selected.
const RecordEntry* RecordDlg_Entry(const RecordDlg& d) {
  const auto& list = RecordDlg_List(d);
  return d.entry >= 0 && d.entry < static_cast<int>(list.size()) ? &list[d.entry] : nullptr;
}

// Copies the selection into the shared atomics, so other threads need not touch g_recordDlg. Call
// it after the type or the entry changes, or they go on seeing the old device.
void RecordDlg_Publish(const RecordDlg& d) {
  const RecordEntry* e = RecordDlg_Entry(d);
  g_recordShared.recordType.store(d.type);
  g_recordShared.entryKind.store(e ? e->kind : kRecordNoEntry);
  g_recordShared.deviceId.store(e ? e->deviceId : -1);
}

tKVMETER* RecordDlg_Meter(RecordDlg& d) {
  return d.meterBlock.empty() ? nullptr : reinterpret_cast<tKVMETER*>(d.meterBlock.data());
}

std::u16string RecordDlg_Folder() {
  WCHAR folder[KVRECORD_PATHCHARS] = {};
  if (tKVPROJECT* p = RecordDlg_Project()) Project_GetRecordFolder(p, folder, KVRECORD_PATHCHARS);
  return folder;
}

// "C:\Takes" becomes "C:\Takes\". An empty folder stays empty: a lone separator would turn a bare
// name into a path at the root.
std::u16string RecordDlg_WithSlash(std::u16string folder) {
  if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
  return folder;
}

// True for a folder of that name as well, since only the presence of attributes is tested.
bool RecordDlg_FileExists(const std::u16string& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

LPCWSTR RecordDlg_Extension(int type) { return type == 1 ? u".mid" : u".wav"; }

// --- Devices ---

void RecordDlg_BuildLists(RecordDlg& d) {
  d.audio.clear();
  d.midi.clear();
  CEngineHost* host = EngineHost_Get();
  IKVMixer* mixer = host ? host->Mixer() : nullptr;
  if (!mixer) return;
  const LONG inputs = mixer->GetPortCount(KVBUS_RECORDINPUT);
  for (LONG i = 0; i < inputs; ++i) {
    // An input's device id is its place in the mixer's input list.
    WCHAR name[128] = {};
    // An input without a usable name is shown by its number counted from 1, so the first becomes
    // "Input 1".
    if (mixer->GetInputName(name, 128, 0, i) != S_OK || !name[0]) KvPrintF(name, 128, u"Input %d", static_cast<int>(i + 1));
    const std::u16string base(name);
    d.audio.push_back({kRecordAudioEntry, i, base, 0});
    d.audio.push_back({kRecordAudioEntry, i, base + u" (Mono, Left Channel)", 1});
    d.audio.push_back({kRecordAudioEntry, i, base + u" (Mono, Right Channel)", 2});
  }
  PlatComPtr<IEnumMIDIMixerOut> walk;
  if (FAILED(mixer->EnumMixerMIDIOut(walk.put())) || !walk) return;
  // A MIDI port is known by its place in this enumeration. RecordDlg_ActivateMidi and
  // RecordDlg_MidiInput walk the same enumeration to find it again, so no port may be skipped in
  // the count.
  for (LONG port = 0;; ++port) {
    PlatComPtr<IKVMixerMIDIOut> input;
    if (walk->Next(1, input.put(), nullptr) != S_OK || !input) break;
    WCHAR name[128] = {};
    input->GetName(name, 128);
    d.midi.push_back({kRecordMidiEntry, port, name, 0});
  }
}

// The MIDI input of a port index, switched on or off with the dialog.
void RecordDlg_ActivateMidi(LONG port, BOOL on) {
  CEngineHost* host = EngineHost_Get();
  IKVMixer* mixer = host ? host->Mixer() : nullptr;
  PlatComPtr<IEnumMIDIMixerOut> walk;
  if (!mixer || FAILED(mixer->EnumMixerMIDIOut(walk.put())) || !walk) return;
  for (LONG i = 0;; ++i) {
    PlatComPtr<IKVMixerMIDIOut> input;
    if (walk->Next(1, input.put(), nullptr) != S_OK || !input) return;
    // The enumerator is walked one by one, and inputs before the wanted one are simply released by
    // their smart pointer.
    if (i != port) continue;
    if (on) input->SetPortNumber(port);
    input->SetActive(on);
    return;
  }
}

// The MIDI input of a port index, referenced; null when there is none.
PlatComPtr<IKVMixerMIDIOut> RecordDlg_MidiInput(LONG port) {
  CEngineHost* host = EngineHost_Get();
  IKVMixer* mixer = host ? host->Mixer() : nullptr;
  PlatComPtr<IEnumMIDIMixerOut> walk;
  if (!mixer || FAILED(mixer->EnumMixerMIDIOut(walk.put())) || !walk) return nullptr;
  for (LONG i = 0;; ++i) {
    PlatComPtr<IKVMixerMIDIOut> input;
    if (walk->Next(1, input.put(), nullptr) != S_OK || !input) return nullptr;
    if (i == port) return input;
  }
}

// The thru list for the selected MIDI port, "(None)" first.
void RecordDlg_FillThru(RecordDlg& d) {
  const RecordEntry* e = d.type == 1 ? RecordDlg_Entry(d) : nullptr;
  const BOOL automatic = g_kvPrefs.routeMIDIInputAutomatically;
  PlatComPtr<IKVMixerMIDIOut> input = e ? RecordDlg_MidiInput(e->deviceId) : nullptr;
  d.thru = Record_ListThruOutputs(input.get(), automatic);
  d.thruChoice = Record_ThruPreselect(d.thru, automatic);
  HWND box = GetDlgItem(d.window, kRecThru);
  SendMessageW(box, CB_RESETCONTENT, 0, 0);
  SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(App_String(kRecNone)));
  for (const RecordThruEntry& t : d.thru) SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.name.c_str()));
  // "(None)" fills row 0, so entry n of `thru` is row n + 1, and a choice of -1 selects row 0.
  SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(d.thruChoice + 1), 0);
  EnableWindow(box, !d.thru.empty());
}

void RecordDlg_OnThruChosen(RecordDlg& d) {
  // The reverse of the shift in RecordDlg_FillThru: row 0 becomes -1 for "(None)". No selection at
  // all comes back as -1, becomes -2 and is refused below.
  const LRESULT chosen = SendDlgItemMessageW(d.window, kRecThru, CB_GETCURSEL, 0, 0) - 1;
  if (chosen < -1 || chosen >= static_cast<LRESULT>(d.thru.size()) || chosen == d.thruChoice) return;
  d.thruChoice = static_cast<int>(chosen);
  Record_ApplyThruChoice(chosen < 0 ? nullptr : &d.thru[static_cast<size_t>(chosen)],
                         g_kvPrefs.routeMIDIInputAutomatically, g_kvPrefs.allowMultipleAutoRoutes);
}

// --- Meter ---

void RecordDlg_MakeMeter(RecordDlg& d) {
  // The old meter is shut down before its storage is overwritten by the assignment below.
  if (tKVMETER* old = RecordDlg_Meter(d)) MeterInst_Deinit(old);
  d.meterBlock.assign(MeterInst_GetSize(), 0);
  tKVMETER* m = RecordDlg_Meter(d);
  if (!MeterInst_Init(m, static_cast<DWORD>(g_kvPrefs.mixerMeterStyle) | 0x400030BDu, &d.meterRect, d.window, 0)) {
    // An empty block makes RecordDlg_Meter return null, so the other functions never touch a meter
    // that failed to start.
    d.meterBlock.clear();
    return;
  }
  MeterInst_Message(m, KVMM_SETCHANNELS, 0x10000, 2);
  MeterInst_Message(m, KVMM_SETRANGE, 0x10000, 0x100000);
  MeterInst_Message(m, KVMM_SETDISPLAYRANGE, 0, g_kvPrefs.mixerMeterFloor);
  if (d.type == 0) MeterInst_Message(m, KVMM_SETOVERRANGETEXT, 0, 0);
  MeterInst_Move(m, &d.meterRect);
  float levels[2] = {-1.0f, -1.0f};
  MeterInst_Message(m, KVMM_SETLEVELS, 0x20000, reinterpret_cast<LPARAM>(levels));
  InvalidateRect(d.window, &d.meterRect, FALSE);
}

void RecordDlg_SetLevels(RecordDlg& d, const float levels[2]) {
  tKVMETER* m = RecordDlg_Meter(d);
  if (!m) return;
  // The message carries a plain pointer, so the caller's const values are copied rather than
  // handed over.
  float shown[2] = {levels[0], levels[1]};
  MeterInst_Message(m, KVMM_SETLEVELS, 0x20000, reinterpret_cast<LPARAM>(shown));
  // The meter has no window of its own; the dialog must repaint its rectangle.
  if (!IsRectEmpty(&d.meterRect)) InvalidateRect(d.window, &d.meterRect, FALSE);
}

void RecordDlg_UpdateLevels(RecordDlg& d) {
  const RecordEntry* e = RecordDlg_Entry(d);
  // Nothing to show during a device switch, without a device or without a meter.
  if (d.guard || !e || !RecordDlg_Meter(d)) return;
  if (e->kind != kRecordAudioEntry) return;  // the MIDI port object has no level to ask here
  float peaks[2] = {0, 0};
  int clip[2] = {0, 0};
  if (FAILED(Mixer_GetOutputDevicePeak(static_cast<DWORD>(e->deviceId), peaks, clip))) return;
  float levels[2];
  Record_MeterLevels(peaks, clip, e->channelMode, levels);
  RecordDlg_SetLevels(d, levels);
}

// --- Texts ---

void RecordDlg_SetTextIfChanged(HWND dialog, int id, LPCWSTR text) {
  WCHAR shown[128] = {};
  GetDlgItemTextW(dialog, id, shown, 128);
  if (lstrcmpW(shown, text) != 0) SetDlgItemTextW(dialog, id, text);
}

void RecordDlg_ShowFreeSpace(RecordDlg& d) {
  WCHAR text[128] = {};
  KvFormatDiskFreeSpace(RecordDlg_Folder().c_str(), text);
  RecordDlg_SetTextIfChanged(d.window, kRecFree, text);
}

void RecordDlg_ShowTime(RecordDlg& d, LONGLONG time) {
  _kvposfmt format{};
  format.format = 1;
  WCHAR text[64] = {};
  KvNanoTimeToText(text, 64, &format, time, FALSE);
  RecordDlg_SetTextIfChanged(d.window, kRecTime, text);
}

void RecordDlg_ShowFolder(RecordDlg& d) {
  std::u16string folder = RecordDlg_Folder();
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // The project's own folder stands in for a record folder that is gone.
    tKVPROJECT* p = RecordDlg_Project();
    std::u16string file(p && Project_GetFilePath(p) ? Project_GetFilePath(p) : u"");
    const size_t slash = file.find_last_of(u"\\/");
    // "C:\Songs\a.trn" gives "C:\Songs\", with the separator kept. A project without a path gives
    // an empty folder, and then the setting is left alone.
    folder = slash == std::u16string::npos ? std::u16string() : file.substr(0, slash + 1);
    if (!folder.empty()) Folders_SetRecord(folder.c_str());
  }
  SetDlgItemTextW(d.window, kRecFolder, folder.c_str());
}

void RecordDlg_ShowMetronomeLevel(RecordDlg& d, LONG position) {
  SetDlgItemTextW(d.window, kRecMetronomeText, KvGetLabeledStringFixed(position, 1, kRecMetronomeFloor, u" dB"));
}

// --- Take name ---

void RecordDlg_DefaultName(RecordDlg& d) {
  WCHAR pattern[64] = {};
  KvFormatWithText(pattern, 64, App_String(kRecTakePattern), d.type == 1 ? u"$d.mid" : u"$d.wav");
  WCHAR name[KVRECORD_PATHCHARS] = {};
  if (FAILED(File_MakeNumberedName(RecordDlg_Folder().c_str(), pattern, name, KVRECORD_PATHCHARS))) return;
  std::u16string shown(name);
  const size_t dot = shown.find_last_of(u'.');
  if (dot != std::u16string::npos) shown.erase(dot);
  KvStrCopyN(g_recordTakeName, shown.c_str(), KVRECORD_PATHCHARS);
  SetDlgItemTextW(d.window, kRecName, g_recordTakeName);
}

// FALSE when the typed name names a take file that exists.
BOOL RecordDlg_CheckName(RecordDlg& d) {
  WCHAR typed[257] = {};
  GetDlgItemTextW(d.window, kRecName, typed, 257);
  // The accepted name is not tested again. RecordDlg_DefaultName found it free, or an earlier pass
  // through this function did.
  if (lstrcmpW(typed, g_recordTakeName) == 0 && typed[0]) return TRUE;
  if (!typed[0]) {
    RecordDlg_DefaultName(d);
    return TRUE;
  }
  // Comes before the path is built, so the file test below uses the buffer as this call leaves it.
  KvValidateFileName(typed, TRUE);
  const std::u16string path = RecordDlg_WithSlash(RecordDlg_Folder()) + typed + RecordDlg_Extension(d.type);
  if (RecordDlg_FileExists(path)) {
    // The name is the sentence's argument, never its format.
    WCHAR text[600] = {};
    KvFormatWithText(text, 600, App_String(kRecNameExists), path.c_str());
    KvMsgBox(d.window, MB_ICONEXCLAMATION | MB_OK, u"%s", text);
    // Puts the user back in the box with the whole name selected, ready to be typed over.
    SetFocus(GetDlgItem(d.window, kRecName));
    SendDlgItemMessageW(d.window, kRecName, EM_SETSEL, 0, -1);
    return FALSE;
  }
  KvStrCopyN(g_recordTakeName, typed, KVRECORD_PATHCHARS);
  SetDlgItemTextW(d.window, kRecName, g_recordTakeName);
  return TRUE;
}

// --- Monitoring ---

HRESULT RecordDlg_OpenMonitor(RecordDlg& d) {
  if (g_recordShared.recording.load() && !RecordDlg_Meter(d)) RecordDlg_MakeMeter(d);
  if (!g_kvPrefs.recordMonitor) return S_FALSE;
  if (d.monitoring) return E_UNEXPECTED;
  const RecordEntry* e = RecordDlg_Entry(d);
  if (!e) return S_FALSE;
  if (e->kind == kRecordAudioEntry) {
    // The input is enabled before the monitor starts; if enabling fails, the start is not
    // attempted.
    if (FAILED(Mixer_EnableRecordInput(static_cast<DWORD>(e->deviceId), TRUE)) || FAILED(PlayCtl_StartRecordMonitor()))
      return E_FAIL;
  } else {
    RecordDlg_ActivateMidi(e->deviceId, TRUE);
  }
  d.monitoring = TRUE;
  return S_OK;
}

// Works on the device selected now, so callers must close before they change the type or the
// entry. Otherwise the wrong input would be switched off.
HRESULT RecordDlg_CloseMonitor(RecordDlg& d) {
  // During a take the input must keep running, so only the meter falls to zero and `monitoring`
  // stays as it is. RecordDlg_Stop clears the recording flag first for this reason.
  if (g_recordShared.recording.load()) {
    const float zero[2] = {0, 0};
    if (!RecordDlg_Meter(d)) RecordDlg_MakeMeter(d);
    RecordDlg_SetLevels(d, zero);
    return S_OK;
  }
  if (!d.monitoring) return E_UNEXPECTED;
  const RecordEntry* e = RecordDlg_Entry(d);
  if (e && e->kind == kRecordAudioEntry) {
    PlayCtl_StopRecordMonitor();
    Mixer_EnableRecordInput(static_cast<DWORD>(e->deviceId), FALSE);
  }
  RecordDlg_MakeMeter(d);
  d.monitoring = FALSE;
  return S_OK;
}

// --- Record type and devices ---

void RecordDlg_FillDevices(RecordDlg& d) {
  HWND box = GetDlgItem(d.window, kRecDevice);
  SendMessageW(box, CB_RESETCONTENT, 0, 0);
  const auto& list = RecordDlg_List(d);
  // The device is remembered by its name, not its index. With no match the first entry is taken;
  // if names repeat, the last match wins.
  LPCWSTR wanted = d.type == 1 ? g_kvPrefs.defaultRecordMIDIPortLabel : g_kvPrefs.defaultRecordPortLabel;
  d.entry = list.empty() ? -1 : 0;
  for (size_t i = 0; i < list.size(); ++i) {
    SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(list[i].name.c_str()));
    if (list[i].name == wanted) d.entry = static_cast<int>(i);
  }
  if (list.empty()) SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(App_String(kRecNone)));
  // With an empty list the "none" text is the only row, so row 0 is shown although `entry` is -1.
  SendMessageW(box, CB_SETCURSEL, d.entry < 0 ? 0 : static_cast<WPARAM>(d.entry), 0);
  EnableWindow(box, !list.empty());
  // No device, no recording: the start button is off as well.
  EnableWindow(GetDlgItem(d.window, IDOK), !list.empty());
}

// Does the whole refresh for a type, and is also called with the type unchanged to read devices
// and format again. Monitoring is reopened near the end, once the entry, the meter and the
// published state belong to the new type.
void RecordDlg_SetType(RecordDlg& d, int type) {
  type = type > 0 ? 1 : 0;
  const bool changed = type != d.type;
  // Must run while d.type still names the old list, because closing looks up the device through
  // it.
  if (changed) RecordDlg_CloseMonitor(d);
  d.type = type;
  RecordDlg_FillDevices(d);
  if (type == 1) RecordDlg_FillThru(d);
  CheckRadioButton(d.window, kRecAudio, kRecMidi, type == 1 ? kRecMidi : kRecAudio);
  EnableWindow(GetDlgItem(d.window, kRecFollowTempo), type == 0);
  ShowWindow(GetDlgItem(d.window, kRecAttributes), type == 0 ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(d.window, kRecChange), type == 0 ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(d.window, kRecThru), type == 1 ? SW_SHOW : SW_HIDE);
  SetDlgItemTextW(d.window, kRecAttrLabel, App_String(type == 1 ? kRecThruText : kRecAttrText));
  if (type == 0) {
    tKVAUDIOCONFIG config{};
    if (tKVPROJECT* p = RecordDlg_Project()) Project_GetAudioConfig(p, &config);
    WCHAR text[64] = {};
    KvPrintF(text, 64, App_String(kRecAttrFormat), static_cast<int>(config.props.sampleRate),
             static_cast<int>(config.props.bitsPerSample));
    SetDlgItemTextW(d.window, kRecAttributes, text);
  }
  RecordDlg_MakeMeter(d);
  RecordDlg_ShowFreeSpace(d);
  // After RecordDlg_FillDevices has settled the entry, and before monitoring can start on it.
  RecordDlg_Publish(d);
  d.guard = FALSE;
  RecordDlg_OpenMonitor(d);
  // Forgetting the accepted name makes the check below test the box's text again, now with the
  // other extension: "Take 1.wav" may be free while "Take 1.mid" exists.
  if (changed) g_recordTakeName[0] = 0;
  RecordDlg_CheckName(d);
}

void RecordDlg_OnDeviceChosen(RecordDlg& d) {
  const LRESULT chosen = SendDlgItemMessageW(d.window, kRecDevice, CB_GETCURSEL, 0, 0);
  const auto& list = RecordDlg_List(d);
  // Also turns away the "none" row: it is row 0 of a list whose size is 0.
  if (chosen < 0 || chosen >= static_cast<LRESULT>(list.size())) return;
  d.guard = TRUE;
  const RecordEntry& next = list[static_cast<size_t>(chosen)];
  const RecordEntry* old = RecordDlg_Entry(d);
  // The stereo, left and right entries of one input share its device id. Moving between them
  // leaves monitoring running and changes only which channels are shown and recorded.
  const bool sameDevice = old && old->deviceId == next.deviceId;
  // Closing needs the old entry and opening needs the new one, so the entry changes between the
  // two calls.
  if (!sameDevice) RecordDlg_CloseMonitor(d);
  d.entry = static_cast<int>(chosen);
  RecordDlg_Publish(d);
  if (!sameDevice) RecordDlg_OpenMonitor(d);
  // RecordDlg_FillDevices looks for this name the next time the list is filled.
  KvStrCopyN(d.type == 1 ? g_kvPrefs.defaultRecordMIDIPortLabel : g_kvPrefs.defaultRecordPortLabel,
             next.name.c_str(), KVPREFS_PATHCHARS);
  // The thru outputs are listed for one particular MIDI input, so another port needs a new list.
  if (d.type == 1) RecordDlg_FillThru(d);
  d.guard = FALSE;
}

// Asks again after each refused folder until one is accepted or the user cancels. The folder
// refused last is still in the buffer and is passed to the next round.
void RecordDlg_Browse(RecordDlg& d) {
  WCHAR folder[KVRECORD_PATHCHARS] = {};
  KvStrCopyN(folder, RecordDlg_Folder().c_str(), KVRECORD_PATHCHARS);
  for (;;) {
    if (KvSelectDirectoryDlgEx(d.window, App_String(kRecFolderTitle), folder, KVRECORD_PATHCHARS, 0, 0) != S_OK) break;
    // Takes may not go into the temporary folder, nor into one that cannot be written to.
    if (!Path_IsInTempFolder(folder) && Folder_IsWritable(folder)) {
      Folders_SetRecord(folder);
      SetDlgItemTextW(d.window, kRecFolder, folder);
      if (tKVPROJECT* p = RecordDlg_Project()) Undo_NoteSaved(p, 1);
      break;
    }
    KvMsgBox(Host_FrameWindow(), MB_ICONEXCLAMATION | MB_OK, u"%s", App_String(kRecFolderRefused));
  }
  RecordDlg_ShowFreeSpace(d);
}

void RecordDlg_EnableLocked(RecordDlg& d, BOOL on) {
  for (int id : kRecLockedControls) EnableWindow(GetDlgItem(d.window, id), on);
}

// --- Start and stop ---

HRESULT RecordDlg_Start(RecordDlg& d) {
  if (!RecordDlg_CheckName(d)) return E_FAIL;
  tKVPROJECT* project = RecordDlg_Project();
  tKVTRACKVIEW* view = TrackView_Main();
  if (!project) return E_FAIL;
  d.startPosition = 0;
  if (IsDlgButtonChecked(d.window, kRecFromPosition) == BST_CHECKED && view) {
    WCHAR text[64] = {};
    GetDlgItemTextW(d.window, kRecPosition, text, 64);
    // The text is read in the same format that RecordDlg_OnInit wrote it in. Anything before the
    // project's start is raised to 0.
    d.startPosition = std::max<LONGLONG>(0, TrackView_TextToTicks(view, text, 1));
  }
  if (view) TrackView_SetCursor(view, d.startPosition, 0);
  d.projectLength = Project_GetLengthTicks(project);
  const RecordEntry* e = RecordDlg_Entry(d);
  if (!e) return E_FAIL;
  // A path too long for a file is refused, never cut to another file's name.
  if (FAILED(Record_MakeTakePath(RecordDlg_Folder().c_str(), g_recordTakeName, d.type, d.takePath))) {
    KvErrorHandler_MsgBox(d.window, MB_ICONSTOP, 0, KVERR_BADFILENAME, nullptr, FALSE);
    return KVERR_BADFILENAME;
  }
  // Both stay at -1 when the loop is off or there is no track view.
  LONGLONG loopStart = -1, loopLength = -1;
  const BOOL loop = view && TrackView_IsLoopOn(view);
  if (loop) TrackView_GetLoopRegion(view, &loopStart, &loopLength);
  const KvTarn_TempoMap* map = Project_GetTempoMap(project);
  d.takeStart = TempoMapTicksToTime(map, d.startPosition);
  // A stand-by value made from the project's length; RecordDlg_Stop replaces it with the recorded
  // length if the engine reports one for this path.
  d.takeLength = TempoMapTicksToTime(map, d.projectLength);
  // The input records whether or not it is monitored.
  if (e->kind == kRecordAudioEntry) Mixer_EnableRecordInput(static_cast<DWORD>(e->deviceId), TRUE);
  // Marks the time inside the call below, when the take may already be under way but `recording`
  // is not yet set.
  g_recordShared.starting.store(TRUE);
  const HRESULT hr = PlayCtl_StartRecord(project, d.takePath, static_cast<DWORD>(e->channelMode), d.startPosition,
                                         d.projectLength, loopStart, loopLength, 2, loop,
                                         g_kvPrefs.recordFollowTempo ? 1 : 0, d.type == 1,
                                         static_cast<DWORD_PTR>(e->deviceId));
  if (hr == S_OK) {
    // The same button now ends the take: RecordDlg_OnCommand decides by the recording flag.
    SetDlgItemTextW(d.window, IDOK, App_String(kRecStop));
    // Focus moves to the stop button before the other controls are disabled, so it is never left
    // on a disabled one.
    SendMessageW(d.window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(d.window, IDOK)), TRUE);
    RecordDlg_EnableLocked(d, FALSE);
  }
  // Set before `starting` is cleared, so a successful start has no moment at which both flags are
  // off.
  g_recordShared.recording.store(hr == S_OK);
  g_recordShared.starting.store(FALSE);
  return hr;
}

// Returns 1 when no take was running and 0 once a take has been dealt with. `cancel` asks whether
// to delete the take; `closing` leaves the controls locked because the window is about to go.
HRESULT RecordDlg_Stop(RecordDlg& d, BOOL cancel, BOOL closing) {
  if (!g_recordShared.recording.load()) {
    if (d.monitoring) RecordDlg_CloseMonitor(d);
    return 1;
  }
  tKVPROJECT* project = RecordDlg_Project();
  // Read before the stop, so that a report made while the engine stops shows up as a changed
  // number.
  const DWORD before = RecordShared_TakeSequence();
  // Cleared before RecordDlg_CloseMonitor runs, which would otherwise only zero the meter and
  // leave the input open.
  g_recordShared.recording.store(FALSE);
  PlayCtl_StopRecord(project, TRUE, 0, TRUE);
  if (d.monitoring) RecordDlg_CloseMonitor(d);
  // The engine's own account of the take, when it gave one.
  if (RecordShared_TakeSequence() != before) {
    WCHAR path[KVRECORD_PATHCHARS];
    LONGLONG start = 0, length = 0;
    // A report counts only if it names this take's file; otherwise the length worked out at the
    // start is kept.
    if (RecordShared_ReadTake(path, &start, &length) && lstrcmpW(path, d.takePath) == 0) d.takeLength = length;
  }
  if (cancel) {
    WCHAR text[256] = {};
    KvStrCopyN(text, App_String(kRecDeleteTake), 256);
    // "No" is the default button, so a hasty Enter keeps the take. Any answer but yes goes on to
    // make a track of it.
    if (KvMsgBox(d.window, MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2, u"%s", text) == IDYES) {
      DeleteFileW(d.takePath);
      return 0;
    }
  }
  // The thru target applies to MIDI takes only and is 0 when "(None)" is chosen. Following the
  // tempo applies to audio only.
  Record_MakeTrackFromTake(project, d.takePath, d.takeStart, d.type == 1 ? kRecMidiPlaceholder : d.takeLength,
                           d.type == 1 ? FALSE : g_kvPrefs.recordFollowTempo,
                           d.type == 1 && d.thruChoice >= 0 ? Record_ThruTarget(&d.thru[static_cast<size_t>(d.thruChoice)])
                                                            : 0);
  if (!closing) RecordDlg_EnableLocked(d, TRUE);
  return 0;
}

// --- Window ---

void RecordDlg_OnInit(HWND dialog, LPARAM param) {
  RecordDlg& d = g_recordDlg;
  SetWindowLongPtrW(dialog, GWLP_USERDATA, param);
  // The state is one global object, so whatever an earlier opening left is cleared before anything
  // below fills it.
  d = RecordDlg{};
  RecordShared_Reset();
  d.window = dialog;
  g_recordShared.window.store(dialog);
  KvWndCenter(dialog, GetWindow(dialog, GW_OWNER), nullptr, 32769);
  if (g_kvPrefs.dialogCoversFrame) Frame_ShowBusyOverlay(Frame_Context(), TRUE);
  RecordDlg_BuildLists(d);
  int type = 0;
  if (!d.midi.empty()) {
    // The remembered type counts only if there is a MIDI port; without one the dialog opens for
    // audio and the MIDI button is disabled.
    type = static_cast<int>(g_kvPrefs.defaultRecordType);
  } else {
    EnableWindow(GetDlgItem(dialog, kRecMidi), FALSE);
  }
  CheckDlgButton(dialog, kRecFollowTempo, g_kvPrefs.recordFollowTempo ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, kRecMonitor, g_kvPrefs.recordMonitor ? BST_CHECKED : BST_UNCHECKED);
  tKVTRACKVIEW* view = TrackView_Main();
  const LONGLONG cursor = view ? TrackView_GetCursorPos(view) : 0;
  WCHAR text[64] = {};
  if (view) TrackView_TicksToText(view, text, cursor, 1, 0);
  SetDlgItemTextW(dialog, kRecPosition, text);
  // A cursor away from the start suggests recording from there; at 0 the start is preselected and
  // the position box disabled.
  CheckRadioButton(dialog, kRecFromStart, kRecFromPosition, cursor != 0 ? kRecFromPosition : kRecFromStart);
  EnableWindow(GetDlgItem(dialog, kRecPosition), cursor != 0);
  if (HWND placeholder = GetDlgItem(dialog, kRecMeter)) {
    GetWindowRect(placeholder, &d.meterRect);
    // From screen to client coordinates; the rectangle is converted as its two corner points.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&d.meterRect), 2);
  }
  d.type = type;  // no change to close monitoring for
  RecordDlg_DefaultName(d);
  RecordDlg_ShowFolder(d);
  RecordDlg_ShowTime(d, 0);
  const BOOL metronome = Record_GetMetronomeState();
  CheckDlgButton(dialog, kRecMetronome, metronome ? BST_CHECKED : BST_UNCHECKED);
  HWND level = GetDlgItem(dialog, kRecMetronomeLevel);
  SendMessageW(level, KVVM_SETMIN, FALSE, kRecMetronomeFloor);
  SendMessageW(level, KVVM_SETMAX, FALSE, kRecMetronomeTop);
  SendMessageW(level, KVVM_SETDEFAULT, FALSE, 0);
  double gain = 1.0;
  // `gain` keeps 1.0 if the mixer does not fill it in, so the slider has a value to show either
  // way.
  Mixer_GetMetronomeGain(&gain);
  const LONG position = Gain_ToDbTenths(gain, kRecMetronomeFloor);
  SendMessageW(level, KVVM_SETPOS, TRUE, position);
  RecordDlg_ShowMetronomeLevel(d, position);
  EnableWindow(level, metronome);
  EnableWindow(GetDlgItem(dialog, kRecMetronomeText), metronome);
  // Last, as it builds the meter and may start monitoring: the lists, the meter's rectangle and
  // the take name must be ready. The name was accepted above and the type is unchanged, so its
  // check passes without a message.
  RecordDlg_SetType(d, type);
}

void RecordDlg_OnDestroy(RecordDlg& d) {
  if (d.monitoring) RecordDlg_CloseMonitor(d);
  // Every input is switched off again: none records without the dialog.
  for (const RecordEntry& e : d.audio) Mixer_EnableRecordInput(static_cast<DWORD>(e.deviceId), FALSE);
  // Before the state is reset below, which frees the meter's storage.
  if (tKVMETER* m = RecordDlg_Meter(d)) MeterInst_Deinit(m);
  g_kvPrefs.defaultRecordType = static_cast<DWORD>(d.type);
  RecordShared_Reset();
  if (g_kvPrefs.dialogCoversFrame) Frame_HideBusyOverlay(Frame_Context());
  // Clears the window handle too, so later messages for this dialog no longer match it and are not
  // acted on.
  d = RecordDlg{};
}

// Handles the buttons and boxes. The choices to follow the tempo and to monitor are written to the
// preferences at once, without waiting for a take.
void RecordDlg_OnCommand(RecordDlg& d, int id, int code) {
  switch (id) {
    case IDOK:
      // One button for both: the first press starts the take and leaves the dialog open, the next
      // stops it, keeps it and closes.
      if (g_recordShared.recording.load()) {
        RecordDlg_Stop(d, FALSE, TRUE);
        DestroyWindow(d.window);
      } else {
        RecordDlg_Start(d);
      }
      return;
    case IDCANCEL:
      RecordDlg_Stop(d, TRUE, TRUE);
      DestroyWindow(d.window);
      return;
    case kRecAudio:
    case kRecMidi:
      if (code == BN_CLICKED) RecordDlg_SetType(d, id == kRecMidi ? 1 : 0);
      return;
    case kRecDevice:
      if (code == CBN_SELCHANGE) RecordDlg_OnDeviceChosen(d);
      return;
    case kRecThru:
      if (code == CBN_SELCHANGE) RecordDlg_OnThruChosen(d);
      return;
    case kRecBrowse:
      RecordDlg_Browse(d);
      return;
    case kRecChange:
      // The project's audio page, then the attributes and the devices again
      // for the format it may have changed.
      if (g_recordShared.recording.load()) return;
      // Released before the properties open, since the format may change there; RecordDlg_SetType
      // opens monitoring again.
      RecordDlg_CloseMonitor(d);
      ProjProps_ShowForProject(d.window, RecordDlg_Project(), 2);
      RecordDlg_SetType(d, d.type);
      return;
    case kRecFollowTempo:
      g_kvPrefs.recordFollowTempo = IsDlgButtonChecked(d.window, id) == BST_CHECKED;
      return;
    case kRecMonitor:
      g_kvPrefs.recordMonitor = IsDlgButtonChecked(d.window, id) == BST_CHECKED;
      if (g_kvPrefs.recordMonitor) RecordDlg_OpenMonitor(d);
      else RecordDlg_CloseMonitor(d);
      return;
    case kRecFromStart:
    case kRecFromPosition:
      EnableWindow(GetDlgItem(d.window, kRecPosition), id == kRecFromPosition);
      return;
    case kRecPosition:
      // Entering the position box selects its radio button, so what is typed there is what counts.
      if (code == EN_SETFOCUS) CheckRadioButton(d.window, kRecFromStart, kRecFromPosition, kRecFromPosition);
      if (code == EN_KILLFOCUS) {
        if (tKVTRACKVIEW* view = TrackView_Main()) {
          WCHAR text[64] = {};
          GetDlgItemTextW(d.window, kRecPosition, text, 64);
          // Leaving the box turns the text into ticks and back, so the user sees the position as
          // it was understood.
          const LONGLONG ticks = TrackView_TextToTicks(view, text, 1);
          TrackView_TicksToText(view, text, ticks, 1, 0);
          SetDlgItemTextW(d.window, kRecPosition, text);
        }
      }
      return;
    case kRecMetronome: {
      // The state is toggled and then read back from the engine. Without an engine the box
      // therefore ends up unticked, whatever the click did to it.
      if (CKvMidiEngine* engine = MidiEngine_Get()) engine->SetMetronome(engine->GetMetronome() ? 0 : 1);
      const BOOL on = Record_GetMetronomeState();
      CheckDlgButton(d.window, id, on ? BST_CHECKED : BST_UNCHECKED);
      EnableWindow(GetDlgItem(d.window, kRecMetronomeLevel), on);
      EnableWindow(GetDlgItem(d.window, kRecMetronomeText), on);
      return;
    }
    default:
      return;
  }
}

INT_PTR CALLBACK RecordDlg_Proc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  RecordDlg& d = g_recordDlg;
  // The meter has no window and receives no mouse messages, so those that fall on its rectangle
  // are passed on by hand.
  if (msg >= WM_MOUSEMOVE && msg <= WM_XBUTTONDBLCLK && d.window == dialog) {
    // The macros keep the sign, as coordinates can be negative during capture or on a monitor to
    // the left.
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (tKVMETER* m = RecordDlg_Meter(d); m && PtInRect(&d.meterRect, p)) {
      MeterInst_Message(m, msg, wParam, lParam);
      return TRUE;
    }
  }
  switch (msg) {
    case WM_INITDIALOG:
      RecordDlg_OnInit(dialog, lParam);
      return TRUE;
    case WM_COMMAND:
      if (d.window == dialog) RecordDlg_OnCommand(d, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_CLOSE:
      RecordDlg_Stop(d, TRUE, TRUE);
      DestroyWindow(dialog);
      return TRUE;
    case WM_DESTROY:
      if (d.window == dialog) RecordDlg_OnDestroy(d);
      return FALSE;
    case WM_ACTIVATE:
      App_SetModalHookWindow(LOWORD(wParam) != WA_INACTIVE ? dialog : nullptr);
      return FALSE;
    case WM_HSCROLL: {
      HWND control = reinterpret_cast<HWND>(lParam);
      if (GetDlgCtrlID(control) != kRecMetronomeLevel) return FALSE;
      const LONG position = Trackbar_DefScrollProc(msg, wParam, control, 1, 10);
      double gain = Gain_FromDbTenths(position, kRecMetronomeFloor);
      Mixer_SetMetronomeGain(&gain);
      // Kept as a gain factor rather than as the slider's tenths of a decibel.
      g_kvPrefs.previewVolume = static_cast<float>(gain);
      RecordDlg_ShowMetronomeLevel(d, position);
      return TRUE;
    }
    case WM_RECORD_TIME:
      // The 64-bit time travels in two halves, the low 32 bits in wParam and the high ones in
      // lParam. In units of 100 ns the low half alone lasts about 429 seconds, so longer takes
      // need both. A message that arrives after the stop is ignored.
      if (g_recordShared.recording.load())
        RecordDlg_ShowTime(d, static_cast<LONGLONG>((static_cast<ULONGLONG>(lParam) << 32) |
                                                    (static_cast<ULONGLONG>(wParam) & 0xFFFFFFFFu)));
      return TRUE;
    case WM_RECORD_REFRESH:
      Record_RefreshMeters();
      return TRUE;
    case WM_NCHITTEST:
      // Remembered for the context menu, which names no point of its own
      // when it comes from the keyboard.
      if (!GetCapture()) {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ScreenToClient(dialog, &p);
        d.meterHit = PtInRect(&d.meterRect, p);
      }
      return FALSE;
    case WM_CONTEXTMENU:
      // Uses the hit remembered by WM_NCHITTEST; off the meter the message gets the default
      // treatment.
      if (!d.meterHit || !RecordDlg_Meter(d)) return FALSE;
      Record_MeterMenu(RecordDlg_Meter(d), dialog, lParam);
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(dialog, &ps);
      if (tKVMETER* m = RecordDlg_Meter(d); m && !IsRectEmpty(&d.meterRect)) MeterInst_Draw(m, dc, nullptr, nullptr);
      EndPaint(dialog, &ps);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

// Only one dialog exists at a time, as its state is global; a second call returns 0 and leaves the
// first alone. The dialog is modeless, so this returns while it is still open.
BOOL Record_Show(HWND owner) {
  if (Record_IsOpen()) return 0;
  g_recordTakeName[0] = 0;
  HWND window = KvCreateDialogParam(Host_Language(), MAKEINTRESOURCEW(KVRECORDDLG_ID), owner, RecordDlg_Proc,
                                    reinterpret_cast<LPARAM>(g_recordTakeName));
  if (window) ShowWindow(window, SW_SHOW);
  return window != nullptr;
}

// Does nothing when the dialog is closed. The pending time is delivered even without monitoring,
// levels need monitoring to be on, and free space is looked up only during a take.
void Record_RefreshMeters() {
  RecordDlg& d = g_recordDlg;
  if (!Record_IsOpen() || !d.window) return;
  RecordShared_DeliverTime();
  if (g_kvPrefs.recordMonitor) RecordDlg_UpdateLevels(d);
  if (g_recordShared.recording.load()) RecordDlg_ShowFreeSpace(d);
}

// Gives a control's rectangle in screen coordinates. `out` is emptied first, and `dialog` receives
// the window even when the control is not found.
HRESULT Record_GetControlRect(int id, RECT* out, HWND* dialog) {
  if (out) SetRectEmpty(out);
  HWND window = Record_Window();
  if (dialog) *dialog = window;
  if (!window || !out) return KVERR_RESOURCESLOW;
  auto rectOf = [&](int control, RECT* r) {
    HWND child = GetDlgItem(window, control);
    return child && GetWindowRect(child, r);
  };
  // This id stands for a group: the area from the "from" label to the position box, joined into
  // one rectangle.
  if (id == kRecFromUnion) {
    RECT a, b;
    if (!rectOf(kRecFromLabel, &a) || !rectOf(kRecPosition, &b)) return KVERR_RESOURCESLOW;
    UnionRect(out, &a, &b);
    return S_OK;
  }
  return rectOf(id, out) ? S_OK : KVERR_RESOURCESLOW;
}

// FALSE as well when there is no MIDI engine.
BOOL Record_GetMetronomeState() {
  CKvMidiEngine* engine = MidiEngine_Get();
  return engine && engine->GetMetronome() ? TRUE : FALSE;
}

// Turns raw peaks into what the meter shows. Peaks {0.4, 0.9} with clipping on the right give
// {0.4, 1.00001}; for the right channel only they give {0, 1.00001}.
void Record_MeterLevels(const float peaks[2], const int clip[2], int channelMode, float out[2]) {
  for (int c = 0; c < 2; ++c) {
    out[c] = peaks[c];
    // A clipped channel is raised just above full scale even if its present peak is lower; a
    // higher peak is kept.
    if (clip[c] && out[c] < 1.00001f) out[c] = 1.00001f;
  }
  if (channelMode == 1) out[1] = 0;
  if (channelMode == 2) out[0] = 0;
}

BOOL Record_MeterMenu(tKVMETER* meter, HWND host, LPARAM screenPoint) {
  if (!meter || !host) return FALSE;
  // A windowless meter takes its point in the host's client coordinates.
  POINT p{(meter->rect.left + meter->rect.right) / 2, (meter->rect.top + meter->rect.bottom) / 2};
  // -1 means the menu was called from the keyboard, which has no point; the middle of the meter is
  // used then.
  if (screenPoint != -1) {
    p = POINT{GET_X_LPARAM(screenPoint), GET_Y_LPARAM(screenPoint)};
    ScreenToClient(host, &p);
  }
  // The menu does not say what was chosen, so the display range is compared before and after.
  // Returns TRUE only if it changed.
  const LRESULT before = MeterInst_Message(meter, KVMM_GETDISPLAYRANGE, 0, 0);
  MeterInst_Message(meter, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(host), MAKELPARAM(p.x, p.y));
  const LRESULT after = MeterInst_Message(meter, KVMM_GETDISPLAYRANGE, 0, 0);
  if (after == before) return FALSE;
  // Saved so that RecordDlg_MakeMeter gives later meters the same range.
  g_kvPrefs.mixerMeterFloor = static_cast<LONG>(after);
  MeterInst_Message(meter, KVMM_SETDISPLAYRANGE, 0, after);
  if (!IsRectEmpty(&meter->rect)) InvalidateRect(host, &meter->rect, FALSE);
  return TRUE;
}

// Tries successive numbers until the name is free in `folder`. With numbers 1 and 2 taken and the
// counter at 1, it returns the third name and leaves the counter at 4. `out` gets the name only,
// without the folder.
HRESULT File_MakeNumberedName(LPCWSTR folder, LPCWSTR pattern, LPWSTR out, int size) {
  if (!pattern || !out || size <= 0) return E_INVALIDARG;
  const std::u16string base = RecordDlg_WithSlash(folder ? folder : u"");
  // An upper bound, so a pattern that yields the same existing name each time still ends, with
  // E_FAIL and an empty `out`.
  for (int tries = 0; tries < 100000; ++tries) {
    // A number is used up even if its name is taken or never recorded, so it is not offered again
    // until File_ResetNumberedName.
    const DWORD number = g_recordTakeCounter++;
    KvPrintF(out, size, pattern, static_cast<int>(number));
    if (!RecordDlg_FileExists(base + out)) return S_OK;
  }
  out[0] = 0;
  return E_FAIL;
}

void File_ResetNumberedName() { g_recordTakeCounter = 1; }

// Joins folder, name and the type's extension: "C:\Takes", "Take 1" and type 1 give "C:\Takes\Take
// 1.mid". `out` must hold KVRECORD_PATHCHARS characters and is empty after a refusal.
HRESULT Record_MakeTakePath(LPCWSTR folder, LPCWSTR name, int type, LPWSTR out) {
  if (!out) return E_POINTER;
  out[0] = 0;
  const std::u16string path = RecordDlg_WithSlash(folder ? folder : u"") + (name ? name : u"") + RecordDlg_Extension(type);
  // One place is kept for the closing null. The full length is tested before copying, so the copy
  // below never shortens the path.
  if (path.size() > KVRECORD_PATHCHARS - 1) return KVERR_BADFILENAME;
  KvStrCopyN(out, path.c_str(), KVRECORD_PATHCHARS);
  return S_OK;
}
