// Prefs_Apply: the working copy replaces the live record, and each subsystem
// whose settings changed is told, in a fixed order (reader, skin, track
// view, editors, monitor, project length, recent files, tempo slider,
// explorer, tracks, colours).
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <shared_mutex>

#include "dialogs/prefsheet.h"
#include "platform/unicode.h"
#include "prefs/editorapps.h"
#include "prefs/prefids.h"
#include "tracks/trackfx_guard.h"

namespace {

// Moves an edited settings record into the live one and tells the subsystems affected by the
// difference. The differences have to be collected before the copy, since afterwards the two
// records are equal; they travel as a set of flags through the notices and then the restart
// questions. The calls go through one shared table of function pointers, in which a null entry
// means that step is skipped. A reader/writer lock covers the copy itself, while the notices run
// after it is released.
constexpr UINT kPrefsApplyRestartAdvised = 2366;
constexpr UINT kPrefsApplyRestartNow = 1326;
constexpr int kPrefsApplyEnvelopeTypes = 20;
constexpr int kPrefsApplyTrackColours = 8;

// Zeroed at start, so until a table is installed Prefs_Apply still copies the record but has no
// service to call.
tKVPREFSAPPLYSERVICES g_prefsApplyServices{};
// Readers share it through Prefs_ReadLock and the copy in Prefs_Apply takes it exclusively. It is
// not recursive: a thread that still holds the read lock must not call Prefs_Apply.
std::shared_mutex g_prefsApplyLiveLock;

// The cast is unchecked, so T has to match how the row is stored. An id without a row gives null.
template <class T>
const T* PrefsApply_Field(const tKVPREFS* prefs, LONG id) {
  const _kvviewfield* row = Prefs_FindRow(id);
  return row ? static_cast<const T*>(Prefs_FieldOf(prefs, row)) : nullptr;
}

// Whether a setting differs between the two records: texts compared with or
// without regard to case, everything else byte for byte.
bool PrefsApply_Differs(const tKVPREFS* a, const tKVPREFS* b, LONG id, bool ignoreCase = false) {
  const _kvviewfield* row = Prefs_FindRow(id);
  // An id without a row counts as unchanged, so it can never trigger a notice.
  if (!row) return false;
  const void* fa = Prefs_FieldOf(a, row);
  const void* fb = Prefs_FieldOf(b, row);
  // Texts are compared up to their terminator, because the bytes behind it may be left over from a
  // longer text and would make memcmp report a change.
  if ((row->typeFlags & KVPF_TYPEMASK) == KVPT_TEXT) {
    auto ta = static_cast<LPCWSTR>(fa);
    auto tb = static_cast<LPCWSTR>(fb);
    return (ignoreCase ? lstrcmpiW(ta, tb) : lstrcmpW(ta, tb)) != 0;
  }
  return memcmp(fa, fb, row->size) != 0;
}

bool PrefsApply_AnyDiffers(const tKVPREFS* a, const tKVPREFS* b, std::initializer_list<LONG> ids,
                           bool ignoreCase = false) {
  for (LONG id : ids)
    if (PrefsApply_Differs(a, b, id, ignoreCase)) return true;
  return false;
}

// Whether word i of a colour array differs.
bool PrefsApply_WordDiffers(const tKVPREFS* a, const tKVPREFS* b, LONG id, int i) {
  const DWORD* wa = PrefsApply_Field<DWORD>(a, id);
  const DWORD* wb = PrefsApply_Field<DWORD>(b, id);
  // The index is not checked against the row's size; callers keep i below the array's word count.
  // A missing row counts as no difference.
  return wa && wb && wa[i] != wb[i];
}

struct tKVPREFSCHANGES {
  bool restartAdvised;  // settings the file-format plug-ins read at start
  bool skin;
  bool editors;
  bool reader;
  bool recentFiles;
  bool tempoRange;
  bool externalMonitor;
  bool projectLength;
  bool newMenus;
  bool preview;
  bool relatedFiles;
  bool tracksOption;
  bool envelopeColours;
  bool trackColours;
  bool restartNow;
  bool portsOpen;
};

bool PrefsApply_TrackColoursDiffer(const tKVPREFS* w, const tKVPREFS* l) {
  for (int i = 0; i < kPrefsApplyTrackColours; ++i)
    if (PrefsApply_WordDiffers(w, l, kPrefTrackColours, i)) return true;
  return false;
}

// Expects the working record first and the live one second, before the copy. It leaves
// restartAdvised false, which is why Prefs_Apply carries that flag across itself.
tKVPREFSCHANGES PrefsApply_Compare(const tKVPREFS* w, const tKVPREFS* l) {
  tKVPREFSCHANGES c{};
  c.trackColours = PrefsApply_TrackColoursDiffer(w, l);
  // Track colours count as part of the skin: changing one of the 8 words sets both flags, so the
  // skin is reloaded first and the colours are sent again later in PrefsApply_Notify.
  c.skin = PrefsApply_AnyDiffers(w, l, {kPrefSkinId, kPrefSkinTintB, kPrefSkinTintA}) || c.trackColours;
  // Names and paths are compared without case, so retyping "Edit.exe" as "EDIT.EXE" starts no new
  // detection. The autodetect switch is compared exactly.
  c.editors = PrefsApply_AnyDiffers(w, l,
                                    {kPrefEditor1Name, kPrefEditor2Name, kPrefEditor3Name, kPrefEditor4Name,
                                     kPrefExternalEditor1, kPrefExternalEditor2, kPrefEditor3Exe, kPrefEditor4Exe},
                                    true) ||
              PrefsApply_Differs(w, l, kPrefAutodetectKVEditors);
  c.reader = PrefsApply_Differs(w, l, kPrefReaderPoolMin);
  c.recentFiles =
      PrefsApply_AnyDiffers(w, l, {kPrefMaxRecentFiles, kPrefEnableRecentFilesMenu, kPrefShowFullPathsForRecentFiles});
  c.tempoRange = PrefsApply_AnyDiffers(w, l, {kPrefTempoRangeLow, kPrefTempoRangeHigh, kPrefDefaultTempo});
  c.externalMonitor = PrefsApply_AnyDiffers(w, l, {kPrefExternalMonitorDeviceGUID, kPrefEnableExternalMonitor});
  c.projectLength = PrefsApply_Differs(w, l, kPrefEdgeFadeTime);
  c.newMenus = PrefsApply_Differs(w, l, kPrefUseNewMenus);
  c.preview = PrefsApply_Differs(w, l, kPrefPreviewNotify);
  c.relatedFiles = PrefsApply_Differs(w, l, kPrefExplorerHandlesRelatedFiles);
  c.tracksOption = PrefsApply_Differs(w, l, kPrefKeepBypassedFxRunning);
  // Stops at the first differing word; the flag says that some colour changed, not which one.
  for (int i = 0; i < kPrefsApplyEnvelopeTypes && !c.envelopeColours; ++i)
    c.envelopeColours = PrefsApply_WordDiffers(w, l, kPrefEnvelopeColours, i);
  c.restartNow = PrefsApply_Differs(w, l, kPrefThemeSupport);
  c.portsOpen = PrefsApply_Differs(w, l, kPrefKeepAudioPortsOpen);
  return c;
}

bool PrefsApply_NoWindow() {
  const tKVPREFSAPPLYSERVICES& s = g_prefsApplyServices;
  return s.noWindow && s.noWindow();
}

// Step by step after the copy, in the order the views expect.
void PrefsApply_Notify(const tKVPREFSCHANGES& c, const tKVPREFS* live) {
  const tKVPREFSAPPLYSERVICES& s = g_prefsApplyServices;
  // These two calls, like invalidateTrackView below, depend on no flag and go out on every apply,
  // even one that changed nothing.
  if (s.updateMonitorApi) s.updateMonitorApi();
  if (s.applySyncSettings) s.applySyncSettings();
  if (c.reader && s.applyReaderPrefs) s.applyReaderPrefs();
  if (c.skin && s.reloadSkin) s.reloadSkin();
  if (s.invalidateTrackView) s.invalidateTrackView();
  // The const comes from this function's own parameter; the record Prefs_Apply passes in is
  // writable, so the cast is allowed.
  if (c.editors) EditorApps_DetectAll(const_cast<tKVPREFS*>(live));
  if (c.externalMonitor && s.externalMonitor)
    s.externalMonitor(PrefsApply_Field<WCHAR>(live, kPrefExternalMonitorDeviceGUID),
                      *PrefsApply_Field<BOOL>(live, kPrefEnableExternalMonitor));
  if (c.projectLength && s.updateProjectLength) s.updateProjectLength();
  if (c.recentFiles && !PrefsApply_NoWindow() && s.loadRecentList) s.loadRecentList();
  if (c.tempoRange && s.updateTempoSlider) s.updateTempoSlider();
  if (c.preview && s.applyPreviewPref) s.applyPreviewPref();
  if (c.relatedFiles && s.applyRelatedFilesPref) s.applyRelatedFilesPref();
  if (c.tracksOption && s.setTracksOption) s.setTracksOption();
  if (c.envelopeColours && s.setEnvelopeColor) {
    // The flag does not tell which colour changed, so all 20 are sent.
    const DWORD* colours = PrefsApply_Field<DWORD>(live, kPrefEnvelopeColours);
    for (int i = 0; colours && i < kPrefsApplyEnvelopeTypes; ++i) s.setEnvelopeColor(i, colours[i]);
  }
  // portsOpen can only be set when the row was found, so the pointer dereferenced here is not
  // null.
  if (c.portsOpen && s.keepPortsOpen) s.keepPortsOpen(*PrefsApply_Field<BOOL>(live, kPrefKeepAudioPortsOpen));
  if (c.trackColours && s.setTrackColor) {
    const DWORD* colours = PrefsApply_Field<DWORD>(live, kPrefTrackColours);
    for (int i = 0; colours && i < kPrefsApplyTrackColours; ++i) s.setTrackColor(i, colours[i]);
  }
}

// Advice comes before the question, and both can appear in one apply. The restart itself needs an
// explicit Yes.
void PrefsApply_AskRestart(const tKVPREFSCHANGES& c) {
  const tKVPREFSAPPLYSERVICES& s = g_prefsApplyServices;
  if (c.restartAdvised && s.message) s.message(kPrefsApplyRestartAdvised, MB_OK | MB_ICONINFORMATION);
  if (c.restartNow && s.message && s.message(kPrefsApplyRestartNow, MB_YESNO | MB_ICONSTOP) == IDYES && s.restartNow)
    s.restartNow();
}

}  // namespace

// The table is copied, so the caller's own may go away afterwards. Passing null empties it, which
// turns all the services off.
void Prefs_SetApplyServices(const tKVPREFSAPPLYSERVICES* services) {
  g_prefsApplyServices = services ? *services : tKVPREFSAPPLYSERVICES{};
}
const tKVPREFSAPPLYSERVICES* Prefs_ApplyServices() { return &g_prefsApplyServices; }

// Several readers may hold the lock together. Each call needs its Prefs_ReadUnlock on the same
// thread, and a reader that keeps it long holds up the copy in Prefs_Apply.
void Prefs_ReadLock() { g_prefsApplyLiveLock.lock_shared(); }
void Prefs_ReadUnlock() { g_prefsApplyLiveLock.unlock_shared(); }

void Prefs_Apply(tKVPREFS* working, tKVPREFS* live) {
  if (!working || !live) return;
  tKVPREFSCHANGES changes{};
  // Compared while the working copy still holds what the pages left in it, before Prefs_Validate
  // gets to change it.
  changes.restartAdvised =
      PrefsApply_AnyDiffers(working, live,
                            {kPrefIgnoreThirdPartyDVCodecs, kPrefLoadFFPluginsFromAllHives, kPrefUseMicrosoftDVCodec,
                             kPrefRefreshFileioPluginCacheOnAppRestart, kPrefUseWMF9ReaderInPreferenceToWMF8,
                             kPrefCratelog});
  Prefs_Validate(working);
  const bool advised = changes.restartAdvised;
  // Compared after validation, so these flags describe exactly what is about to be copied. The
  // assignment replaces the whole struct, hence the saved restartAdvised put back below.
  changes = PrefsApply_Compare(working, live);
  changes.restartAdvised = advised;
  const tKVPREFSAPPLYSERVICES& s = g_prefsApplyServices;
  // Has to come before the copy: the list is saved while the live record still holds the old
  // recent-file settings.
  if (changes.recentFiles && !PrefsApply_NoWindow() && s.saveRecentList) s.saveRecentList();
  {
    // A background job reading a text of the live record never sees it half copied.
    std::unique_lock<std::shared_mutex> hold(g_prefsApplyLiveLock);
    // With one record passed as both, memcpy would get overlapping ranges. The comparison then
    // finds no difference either, and just the unconditional notices go out.
    if (working != live) memcpy(static_cast<void*>(live), working, sizeof(tKVPREFS));
  }
  // The effect settings the audio thread reads from its own copy.
  TrackFx_RefreshSettings();
  // Called once the exclusive lock is gone; a service that takes Prefs_ReadLock on this thread
  // would otherwise deadlock.
  PrefsApply_Notify(changes, live);
  // The program's restart service posts its close message instead of sending it, so the steps
  // below still run before the frame handles it.
  PrefsApply_AskRestart(changes);
  if (s.redrawFrame) s.redrawFrame();
  if (s.updateWheel) s.updateWheel(*PrefsApply_Field<BOOL>(live, kPrefEnableAdvancedMouseWheelSupport));
  if (changes.newMenus && s.updateLook) s.updateLook();
  if (s.writeFileIoSettings) s.writeFileIoSettings(live);
}
