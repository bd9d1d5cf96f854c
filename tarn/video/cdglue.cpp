// The CD layer's start and end, the remembered recorder, the CD commands,
// and the small CD services of the track view and the burns.
#include "video/cdglue.h"
#include "video/cdextract.h"

#include <cmath>

#include "cddrvs/kvcdx/kvcdx.h"
#include "dialogs/cdprefs.h"
#include "host/services.h"
#include "platform/cd/cdrecorder.h"
#include "platform/com/unknown.h"
#include "platform/files/fileattr.h"
#include "platform/files/filemove.h"
#include "platform/modules/module.h"
#include "platform/unicode.h"
#include "platform/window/devicechange.h"
#include "platform/window/input.h"
#include "platform/window/winuser.h"
#include "playback/playctl.h"
#include "prefs/prefs.h"
#include "project/cdburn.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "res/commandids.h"
#include "shell/appstate.h"
#include "shell/strings.h"
#include "shell/tutorial.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/core/text/smpte.h"
#include "tarnk/core/text/timetext.h"
#include "tarnk/core/ui/uicursor.h"
#include "tracks/marker.h"
#include "tracks/tempomap.h"
#include "trackview/trackview.h"

namespace {

// Runs the CD side of the program around one shared recorder list. CdGlue_Start brings up both CD
// libraries and fills the list, the commands and dialogs borrow it under a CdGlueListHold, and a
// rescan replaces it when no hold is alive. CdGlue_Command is the way in from the shell: it stops
// playback, starts the layer, takes a hold and then passes control to the extraction or a burn.
// The rest rounds times to CD frames, looks after the temporary burn image and writes the track
// position text.
constexpr UINT kCdGlueNoAdminText = 1077;
constexpr UINT kCdGlueNoAdminCheck = 1078;
constexpr LONG kCdGlueWaitCursor = 32514;
constexpr WCHAR kCdGlueImageName[] = u"taotemp.dat";
constexpr UINT kCdGlueDaoTutorialEvent = 65676;

// Doubles as the started mark: null means not started, and a search that finds nothing still
// leaves an empty list here.
tKVLIST* g_cdGlueRecorders = nullptr;
// Holds on the list (GUI thread only) and a search waiting for them to end.
int g_cdGlueListHolds = 0;
bool g_cdGlueRescanPending = false;
// Empty means no path is held. The burn record points at this buffer itself, not at a copy.
WCHAR g_cdGlueImage[MAX_PATH];
KVTAODIALOGPROC g_cdGlueTaoDialog = KvTAOX_Dialog;

// Bit 4 works the other way round from the others and is set while its preference is clear. Wide
// devices allowed with the other two preferences clear gives 32 | 4 = 36.
DWORD CdGlue_LayerFlags() {
  DWORD flags = 0;
  if (g_kvPrefs.allowWideSCSICDDevices) flags |= 32;
  if (g_kvPrefs.cdUseAspi) flags |= 8;
  if (!g_kvPrefs.cdLayerSwitch1) flags |= 4;
  return flags;
}

// The recorders into the list. A failed search still marks the layer as
// started, with no recorder.
HRESULT CdGlue_FindRecorders() {
  tKVLIST* list = nullptr;
  const HRESULT found = cdr_AutoFindDevices(&list, 2);
  g_cdGlueRecorders = list;
  if (SUCCEEDED(found)) CdPrefs_DefaultBurnDrive(&g_kvPrefs, list);
  if (!g_cdGlueRecorders) KvList_CreateExZ(&g_cdGlueRecorders, sizeof(void*), 0, 0, KVLIST_OWNSITEMS, 0, 0, 0);
  return found;
}

// A marker's position is either a time already or ticks, which need the project's tempo map.
LONGLONG CdGlue_MarkerTime(tKVPROJECT* project, const _kvtarnmarker* m) {
  if (m->flags & KVMARKER_ABSOLUTETIME) return m->position;
  return TempoMapTicksToTime(Project_GetTempoMap(project), m->position);
}

}  // namespace

// Answers 0 even when a library reports trouble or no recorder is found, so callers must be ready
// for an empty list.
LONG CdGlue_Start(HWND owner, BOOL dontWarn) {
  if (g_cdGlueRecorders) return 1;
  HCURSOR previous = SetCursor(KvGetUICursor(kCdGlueWaitCursor));
  const DWORD flags = CdGlue_LayerFlags();
  const HKVLANG lang = Host_Language();
  const DWORD lcid = lang ? KvLang_GetLCID(lang) : 0;
  WCHAR name[128] = {};
  KvPrintF(name, 128, u"$(AppName.Full)");
  // The call stands first in the condition so that it runs whatever `dontWarn` says. Lack of drive
  // access only brings up the warning; the start goes on.
  if (KvCdi_Initialize(Host_Instance(), flags, name, lcid) == KVS_NODRIVEACCESS && !dontWarn) {
    int check = 0;
    KvMsgBox_CustomEx(Host_FrameWindow() ? Host_FrameWindow() : owner, 4096, nullptr, App_String(kCdGlueNoAdminCheck),
                      &check, u"%s", App_String(kCdGlueNoAdminText));
    if (check) g_kvPrefs.dontWarnIfNotAdminstrator = TRUE;
  }
  KvCdx_Initialize(Host_Instance(), flags, name, lcid);
  CdGlue_FindRecorders();
  SetCursor(previous);
  return 0;
}

HRESULT CdGlue_Rescan() {
  if (!g_cdGlueRecorders) return S_FALSE;
  // Requests made during a hold collapse into one flag, so they cost a single search when the last
  // hold ends.
  if (g_cdGlueListHolds > 0) {
    g_cdGlueRescanPending = true;
    return S_FALSE;
  }
  g_cdGlueRescanPending = false;
  // The old list is set aside and freed only after the new search, so the shared pointer never
  // names a freed list.
  tKVLIST* old = g_cdGlueRecorders;
  g_cdGlueRecorders = nullptr;
  const HRESULT found = CdGlue_FindRecorders();
  cdr_KillAutoFindDevices(old);
  return found;
}

// Only a completed removal of a volume counts. The device type is read from the header that every
// such notice begins with, once the pointer is known not to be null.
void CdGlue_OnDeviceChange(WPARAM event, const void* header) {
  if (event != DBT_DEVICEREMOVECOMPLETE || !header) return;
  if (static_cast<const DEV_BROADCAST_HDR*>(header)->dbch_devicetype != DBT_DEVTYP_VOLUME) return;
  CdGlue_Rescan();
}

CdGlueListHold::CdGlueListHold() { ++g_cdGlueListHolds; }

// Holds nest, and only the last one to end runs a waiting search. That search frees the old list,
// so pointers taken from it must not be used after the hold.
CdGlueListHold::~CdGlueListHold() {
  if (--g_cdGlueListHolds == 0 && g_cdGlueRescanPending) CdGlue_Rescan();
}

// Frees the list at once without looking at the holds, so none should still be in use. The null
// pointer lets a later CdGlue_Start begin afresh.
HRESULT CdGlue_Stop() {
  if (!g_cdGlueRecorders) return S_OK;
  KvCdi_Terminate();
  KvCdx_Terminate(Host_Instance());
  cdr_KillAutoFindDevices(g_cdGlueRecorders);
  g_cdGlueRecorders = nullptr;
  return S_OK;
}

tKVLIST* CdGlue_Recorders() { return g_cdGlueRecorders; }

// Frames are counted in floating point as the burn dialogs count them; the
// product goes back to 100 ns exactly.
LONGLONG CdTime_FloorToFrame(LONGLONG time) {
  // The cast drops the fraction, which rounds down for times from 0 up: 200000 is 1.5 frames, so
  // frame 1, which is 133333.
  const auto frames = static_cast<LONGLONG>(static_cast<double>(time) * 75 * 1e-7);
  return frames * 10000000 / 75;
}

LONGLONG CdTime_CeilToFrame(LONGLONG time) {
  // Adding slightly less than 1 keeps a time already on a boundary where it is: 10000000 gives
  // 75.999999 and stays at frame 75. 200000 gives 2.499999, so frame 2, which is 266666.
  const auto frames = static_cast<LONGLONG>(static_cast<double>(time) * 75 * 1e-7 + 0.999999);
  return frames * 10000000 / 75;
}

LONGLONG CdTime_NearestFrame(LONGLONG time) {
  // 180000 is 1.35 frames and goes to frame 1, 220000 is 1.65 and goes to frame 2.
  const auto frames = static_cast<LONGLONG>(static_cast<double>(time) * 75 * 1e-7 + 0.5);
  return frames * 10000000 / 75;
}

BOOL CdGlue_HasTrackMarkers() {
  tKVPROJECT* project = Project_GetCurrent();
  tKVLIST* markers = project ? Project_GetCdTrackMarkerList(project) : nullptr;
  return markers && markers->count > 0;
}

// Also answers 1 when the file exists but cannot be deleted. With the path cleared, the next burn
// works out a new one.
HRESULT CdBurn_DeleteTempImage() {
  const bool deleted =
      g_cdGlueImage[0] && GetFileAttributesW(g_cdGlueImage) != INVALID_FILE_ATTRIBUTES && DeleteFileW(g_cdGlueImage);
  g_cdGlueImage[0] = 0;
  return deleted ? S_OK : 1;
}

void CdBurn_GetTempImagePath(LPCWSTR folder, LPWSTR out) {
  WCHAR base[MAX_PATH] = {};
  const DWORD attributes = folder && folder[0] ? GetFileAttributesW(folder) : INVALID_FILE_ATTRIBUTES;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    lstrcpynW(base, folder, MAX_PATH);
  } else {
    // The program's own path is cut just after its last separator, so "C:\App\tarn.exe" leaves
    // "C:\App\" and no second separator is added below.
    GetModuleFileNameW(nullptr, base, MAX_PATH);
    LPWSTR cut = base;
    for (LPWSTR p = base; *p; ++p)
      if (*p == u'\\' || *p == u'/') cut = p + 1;
    *cut = 0;
  }
  const int n = lstrlenW(base);
  const bool slash = n > 0 && (base[n - 1] == u'\\' || base[n - 1] == u'/');
  // A folder too long for the name leaves no path rather than a cut one.
  if (KvPrintF(out, MAX_PATH, slash ? u"%s%s" : u"%s\\%s", base, kCdGlueImageName) >= MAX_PATH - 1) out[0] = 0;
}

LPCWSTR CdBurn_TempImage() { return g_cdGlueImage; }

// With markers at 0 s and 10 s, position 12 s gives "02+00:02:00". With no marker at or before the
// position, the count is 0 and the offset runs from time 0.
LPWSTR CdTrack_PositionText(LONGLONG position, LPWSTR out, int size) {
  if (!out || size <= 0) return out;
  tKVPROJECT* project = Project_GetCurrent();
  tKVLIST* markers = project ? Project_GetCdTrackMarkerList(project) : nullptr;
  int count = 0;
  LONGLONG last = 0;
  for (LONG i = 0; markers && i < markers->count; ++i) {
    const auto* m = static_cast<const _kvtarnmarker* const*>(markers->items)[i];
    const LONGLONG at = CdGlue_MarkerTime(project, m);
    // The last match in list order wins, so the offset is from the nearest marker as long as the
    // list is in time order.
    if (at <= position) {
      ++count;
      last = at;
    }
  }
  const bool before = position < last;
  _smpteval split{};
  KvNanoTimeToHMSF(before ? last - position : position - last, &split, 75.0);
  // Hours are folded into the minutes: 1 hour 2 minutes shows as 62.
  KvPrintF(out, size, before ? u"%02d-%02d:%02d:%02d" : u"%02d+%02d:%02d:%02d", count,
           split.hours * 60 + split.minutes, split.seconds, split.frames);
  return out;
}

void CdBurn_SetTaoDialog(KVTAODIALOGPROC dialog) { g_cdGlueTaoDialog = dialog ? dialog : KvTAOX_Dialog; }

// `source` keeps the audio alive until the function returns, because the record carries only a
// plain pointer to it. The caller holds the recorder list for the same time.
HRESULT CdBurn_TrackAtOnceDialog(HWND owner, tKVPROJECT* project, LONGLONG length, LONGLONG selectionStart,
                                 LONGLONG selectionLength) {
  // An empty project still opens the dialog, whose burn then has nothing to write.
  PlatComPtr<IKvCDTrackAudioSource> source;
  if (length && FAILED(CProjectCdSource_Create(project, length, selectionStart, selectionLength, source.put())))
    return E_OUTOFMEMORY;
  // A path whose image still exists is kept, even if the temporary folder preference has changed
  // since. Otherwise the path is worked out again.
  if (!g_cdGlueImage[0] || GetFileAttributesW(g_cdGlueImage) == INVALID_FILE_ATTRIBUTES) {
    WCHAR temp[MAX_PATH] = {};
    ProjPrefs_GetString(kPrefTempFilesRoot, temp, MAX_PATH);
    CdBurn_GetTempImagePath(temp, g_cdGlueImage);
  }
  _kvtaoxburntag record{};
  record.recorders = g_cdGlueRecorders;
  record.recorder = CdPrefs_StoredDrive(&g_kvPrefs);
  record.writeSpeed = static_cast<DWORD>(g_kvPrefs.burnWriteSpeed);
  record.audio = source.get();
  record.features = KVTAOX_FEATURE_SELECTION | KVTAOX_FEATURE_TEMPIMAGE;
  record.imagePath = g_cdGlueImage;
  record.action = static_cast<DWORD>(g_kvPrefs.burnAction);
  record.options = g_kvPrefs.burnOptions;
  g_cdGlueTaoDialog(owner, &record);
  // The dialog's answer is not looked at, so the choices are stored however it ended.
  CdPrefs_StoreDrive(&g_kvPrefs, &record.recorder);
  g_kvPrefs.burnWriteSpeed = static_cast<LONG>(record.writeSpeed);
  g_kvPrefs.burnAction = static_cast<LONG>(record.action);
  g_kvPrefs.burnOptions = record.options;
  return S_OK;
}

HRESULT CdBurn_TrackAtOnceCommand(HWND owner) {
  tKVPROJECT* project = Project_GetCurrent();
  if (!project) return S_OK;
  LONGLONG loopStart = 0, loopLength = 0;
  if (const tKVTRACKVIEW* view = TrackView_Main()) TrackView_GetLoopRegion(view, &loopStart, &loopLength);
  const LONGLONG selectionStart = Project_TicksToTime(loopStart);
  // Both ends are converted and then subtracted, because ticks do not last equally long when the
  // tempo changes. Converting the length alone would measure it from the project's start.
  const LONGLONG selectionLength = Project_TicksToTime(loopStart + loopLength) - selectionStart;
  return CdBurn_TrackAtOnceDialog(owner, project, Project_GetLengthTime(project), selectionStart, selectionLength);
}

HRESULT CdGlue_Command(HWND owner, UINT id) {
  // Other ids leave here, before playback is stopped or the CD layer started.
  if (id != KVCMD_TOOLS_BURN_TRACK_AT_ONCE && id != KVCMD_TOOLS_BURN_DISC_AT_ONCE && id != KVCMD_FILE_EXTRACT_AUDIO_FROM_CD)
    return S_OK;
  if (const int stopped = PlayCtl_StopAll(0)) return stopped;
  CdGlue_Start(owner, g_kvPrefs.dontWarnIfNotAdminstrator);
  // The dialogs and the extraction keep the list they were handed.
  CdGlueListHold hold;
  if (id == KVCMD_FILE_EXTRACT_AUDIO_FROM_CD) return CdExtract_Command(owner);
  if (id == KVCMD_TOOLS_BURN_DISC_AT_ONCE) {
    const HRESULT hr = CdBurn_DiscAtOnce(owner);
    Tutorial_SendEvent(kCdGlueDaoTutorialEvent);
    return hr;
  }
  HWND frame = Host_FrameWindow();
  return CdBurn_TrackAtOnceCommand(frame ? frame : owner);
}

// Windows uses this value only if the dialog procedure then returns TRUE for the message.
void Dlg_SetResult(HWND window, LONG_PTR value) { SetWindowLongPtrW(window, DWLP_MSGRESULT, value); }
