/*
 * Carries the settings record between memory and the registry and keeps its values within their
 * ranges. Loading starts from the factory record, lays the stored rows over it, resets rows if
 * asked or if the version differs, and then validates. Saving writes the rows that differ from the
 * factory record and deletes the others. Both directions walk the same row table, whose offset,
 * size and flags decide how a field is stored. A marker set to 1 at load and cleared at save tells
 * the next load whether the last run got as far as saving.
 */
#include "prefs/prefs.h"

#include <cstring>
#include <vector>

#include "platform/files/shellfolder.h"
#include "platform/registry/registry.h"
#include "platform/sysinfo.h"
#include "prefs/editorapps.h"
#include "prefs/prefs_folders.h"
#include "prefs/prefs_lowdisk.h"
#include "prefs/prefs_temp.h"

namespace {

DWORD PrefsIo_Type(const _kvviewfield& row) { return row.typeFlags & KVPF_TYPEMASK; }

// Both load and save filter with this, so a row it refuses keeps its factory value at load. The
// separator id lies just past the last id and is refused too.
bool PrefsIo_Stored(const _kvviewfield& row) {
  return row.id >= KVPREFS_FIRSTID && row.id <= KVPREFS_LASTID && !(row.typeFlags & KVPF_FILEIO);
}

// Registry kind of a row: text as string, exactly 4 bytes as DWORD, the rest binary.
DWORD PrefsIo_RegType(const _kvviewfield& row) {
  if (PrefsIo_Type(row) == KVPT_TEXT) return REG_SZ;
  // Floats have 4 bytes and travel as the bit pattern in a DWORD; 8-byte integers and doubles
  // become binary. Changing a field's size can change its registry kind, and a value stored under
  // the old kind is then not found.
  return row.size == 4 ? REG_DWORD : REG_BINARY;
}

// A stored text of any length, cut to the field's capacity and terminated.
void PrefsIo_ReadText(HKVMETRIC root, const _kvviewfield& row, WCHAR* field) {
  // The string value's name: "S" and the decimal id.
  WCHAR name[24];
  // The digits come out last first and are reversed below: 10006 is collected as 6, 0, 0, 0, 1 and
  // becomes "S10006".
  DWORD n = static_cast<DWORD>(row.id), len = 0;
  WCHAR digits[12];
  do {
    digits[len++] = static_cast<WCHAR>(u'0' + n % 10);
    n /= 10;
  } while (n);
  name[0] = u'S';
  for (DWORD i = 0; i < len; ++i) name[1 + i] = digits[len - 1 - i];
  name[1 + len] = 0;
  DWORD type = 0, bytes = 0;
  // The first query only asks for type and size. Any early return leaves the default that
  // Prefs_Load put in the field.
  if (RegQueryValueExW(root->user, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ) return;
  std::vector<BYTE> data(bytes + sizeof(WCHAR));
  DWORD got = bytes;
  if (RegQueryValueExW(root->user, name, nullptr, &type, data.data(), &got) != ERROR_SUCCESS || type != REG_SZ) return;
  const DWORD capacity = row.size / sizeof(WCHAR);
  // An odd trailing byte is dropped by the division.
  DWORD chars = got / sizeof(WCHAR);
  if (chars > capacity - 1) chars = capacity - 1;
  // Text ends at its first terminator; nothing after it reaches the field.
  std::memset(field, 0, row.size);
  for (DWORD i = 0; i < chars; ++i) {
    WCHAR c;
    std::memcpy(&c, data.data() + i * sizeof(WCHAR), sizeof c);
    if (!c) break;
    field[i] = c;
  }
}

void PrefsIo_LoadRow(HKVMETRIC root, const _kvviewfield& row, tKVPREFS* prefs) {
  void* field = Prefs_FieldOf(prefs, &row);
  const DWORD regType = PrefsIo_RegType(row);
  // Checked first because KvGetMetric returns just a value, with which absence could not be told
  // from a stored number.
  if (KvDoesMetricExist(root, row.id, regType) != S_OK) return;
  if (regType == REG_SZ) {
    PrefsIo_ReadText(root, row, static_cast<WCHAR*>(field));
  } else if (regType == REG_DWORD) {
    const DWORD v = KvGetMetric(root, row.id);
    std::memcpy(field, &v, 4);
  } else {
    std::vector<BYTE> bytes(row.size);
    DWORD got = 0;
    const HRESULT hr = KvGetMetricBinaryEx(root, row.id, bytes.data(), row.size, &got);
    // Little-endian on the way in as on the way out: the field's bytes as stored.
    if (hr == S_OK && got == row.size) std::memcpy(field, bytes.data(), row.size);
    else std::memcpy(field, Prefs_FieldOf(&g_kvPrefsDefaults, &row), row.size);
  }
}

bool PrefsIo_EqualsDefault(const tKVPREFS* prefs, const _kvviewfield& row) {
  const void* field = Prefs_FieldOf(prefs, &row);
  const void* def = Prefs_FieldOf(&g_kvPrefsDefaults, &row);
  // Non-text fields are compared by their bytes, so a float of -0.0 counts as different from 0.0.
  if (PrefsIo_Type(row) != KVPT_TEXT) return std::memcmp(field, def, row.size) == 0;
  const WCHAR* a = static_cast<const WCHAR*>(field);
  const WCHAR* b = static_cast<const WCHAR*>(def);
  const DWORD capacity = row.size / sizeof(WCHAR);
  for (DWORD i = 0; i < capacity; ++i) {
    if (a[i] != b[i]) return false;
    // Text is equal once both sides end together; leftovers behind the terminator do not count.
    if (!a[i]) return true;
  }
  return true;
}

void PrefsIo_SaveRow(HKVMETRIC root, const _kvviewfield& row, const tKVPREFS* prefs) {
  const DWORD regType = PrefsIo_RegType(row);
  // A deleted value reads as the factory value at the next load, so a later change of that default
  // reaches it. KVPF_KEEP rows are written even when equal.
  if (!(row.typeFlags & KVPF_KEEP) && PrefsIo_EqualsDefault(prefs, row)) {
    KvDeleteMetric(root, row.id, regType);
    return;
  }
  const void* field = Prefs_FieldOf(prefs, &row);
  if (regType == REG_SZ) {
    // A full field need not be terminated: write a terminated copy.
    const DWORD capacity = row.size / sizeof(WCHAR);
    std::vector<WCHAR> text(capacity + 1, 0);
    std::memcpy(text.data(), field, row.size);
    KvSetMetricString(root, row.id, text.data());
  } else if (regType == REG_DWORD) {
    DWORD v = 0;
    std::memcpy(&v, field, 4);
    KvSetMetric(root, row.id, v);
  } else {
    KvSetMetricBinary(root, row.id, field, row.size);
  }
}

// The upper limit is applied last and would win if the limits crossed. A NaN passes through
// unchanged.
template <class T>
void PrefsClamp(T& v, T low, T high) {
  if (v < low) v = low;
  if (v > high) v = high;
}

// Sets no lower limit: a negative signed value stays as it is.
template <class T>
void PrefsAtMost(T& v, T high) {
  if (v > high) v = high;
}

void PrefsBool(BOOL& v) {
  if (v < 0) v = 0;
  if (v > 1) v = 1;
}

}  // namespace

DWORD Prefs_ReaderPoolLimit(ULONGLONG physicalBytes) {
  constexpr ULONGLONG kMB = 1024 * 1024, kFloor = 4 * kMB;
  // In 64 bits: the 32-bit form wraps above a few GB of memory.
  const ULONGLONG mb = physicalBytes / kMB;
  // The test against 16 keeps the unsigned subtraction from wrapping. With 256 MB the limit is
  // (256 - 16) / 2 = 120 MB; with 20 MB it would be 2 MB and is raised to 4.
  ULONGLONG limit = mb > 16 ? (mb - 16) / 2 * kMB : 0;
  if (limit < kFloor) limit = kFloor;
  // Reached from 8208 MB upward, where half the remainder is 4096 MB and no longer fits a DWORD.
  if (limit > 0xFFFFFFFFull) limit = 0xFFFFFFFFull;
  return static_cast<DWORD>(limit);
}

void Prefs_DeleteResetRanges(HKVMETRIC root) {
  if (!root) return;
  for (LONG id = 100; id <= 101; ++id) KvDeleteMetric(root, id, REG_BINARY);
  for (LONG id = 200; id <= 201; ++id) KvDeleteMetric(root, id, REG_SZ);
  for (LONG id = 300; id <= 399; ++id) KvDeleteMetric(root, id, REG_BINARY);
  // These ids are deleted under both kinds. All the ranges here lie outside the record's own ids.
  for (LONG id = 1000; id <= 1039; ++id) {
    KvDeleteMetric(root, id, REG_SZ);
    KvDeleteMetric(root, id, REG_BINARY);
  }
  for (LONG id = 20100; id <= 20199; ++id) KvDeleteMetric(root, id, REG_BINARY);
}

// The order matters where one setting bounds another: the low tempo comes before the high one,
// mixerBuffer and its multiplier before mixerCircbuf, and trackBuffer before trackBufferInitial.
void Prefs_Validate(tKVPREFS* p) {
  if (!p) return;
  Prefs_EnsureUserFolder(p->tempFilesRoot, KVPREFS_PATHCHARS, CSIDL_APPDATA);
  for (WCHAR* folder : {p->folder392, p->lastDialogFolder, p->lastOpenFolder, p->exportFolder})
    Prefs_EnsureUserFolder(folder, KVPREFS_PATHCHARS, CSIDL_PERSONAL);
  Prefs_EnsureGrooveFolder(p->groovePath, KVPREFS_PATHCHARS);
  Prefs_EnsureProjectFolders(p);
  EditorApps_DetectAll(p);
  p->shellChangeRefresh = 0;
  p->version = KVPREFS_VERSION;
  PrefsClamp<LONG>(p->tempoRangeLow, 40, 300);
  // With a low end of 120, a high end of 90 becomes 120.
  PrefsClamp<LONG>(p->tempoRangeHigh, p->tempoRangeLow, 300);
  PrefsClamp<DWORD>(p->maxRecentFiles, 1, 9);
  PrefsClamp<LONGLONG>(p->edgeFadeTime, 0, 20000000);
  if (p->envelopeFollowSnapMin < 0) p->envelopeFollowSnapMin = 0;
  PrefsAtMost<DWORD>(p->hexWord10001, 0xFFFF);
  if (p->snapGrid < -65) p->snapGrid = -65;
  if (p->chopperGrid < -65) p->chopperGrid = -65;
  PrefsAtMost<LONG>(p->ramOnlyPeaksThresholdSeconds, 300);
  PrefsClamp<DWORD>(p->maxFxPerGraph, 2, 199);
  for (LONG* v : {&p->trackListWidth, &p->layoutWord60, &p->layoutWord61, &p->layoutWord62, &p->layoutWord63})
    PrefsClamp<LONG>(*v, 0, 16384);
  PrefsClamp<LONG>(p->layoutWord64, 0, 1);
  // NaN compares false both ways; it becomes the factory value.
  for (float* v : {&p->defaultTrackVolume, &p->previewVolume}) {
    if (!(*v == *v)) *v = 1.0f;
    PrefsClamp(*v, 0.0f, 2.0f);
  }
  PrefsClamp<DWORD>(p->defaultMixerType, 1, 2);
  if (p->defaultMixerType == 1) p->defaultChannels = 2;
  else PrefsClamp<DWORD>(p->defaultChannels, 3, 6);
  PrefsAtMost<DWORD>(p->maxExtraBuses, 256);
  // Keeps the tens digit of a larger id: 1234 gives 34, then 3.
  if (p->skinId >= 100) p->skinId = (p->skinId % 100) / 10;
  PrefsAtMost<DWORD>(p->skinId, 9);
  PrefsClamp<LONGLONG>(p->mixerBuffer, 100000, 5000000);
  PrefsClamp<DWORD>(p->mixerCircbufMultiplier, 2, 10);
  // With a multiplier of 3 and a buffer of 1000000 the ceiling is 1500000. The ceiling cannot fall
  // below 100000, since both factors are already at their minimum or above.
  if (p->mixerCircbuf < 100000) p->mixerCircbuf = 100000;
  else PrefsAtMost<LONGLONG>(p->mixerCircbuf, static_cast<LONGLONG>(p->mixerCircbufMultiplier) * p->mixerBuffer / 2);
  PrefsClamp<LONGLONG>(p->trackBuffer, 100000, 20000000);
  if (p->trackBufferInitial < 100000) p->trackBufferInitial = 100000;
  else PrefsAtMost<LONGLONG>(p->trackBufferInitial, p->trackBuffer);
  PrefsClamp<LONGLONG>(p->recordLatency, -10000000, 10000000);
  // Below 4 MB memory need not be queried, because the limit is never lower than that.
  if (p->readerPoolMin < 4194304u) {
    p->readerPoolMin = 4194304u;
  } else {
    MEMORYSTATUS memory{};
    memory.dwLength = sizeof memory;
    GlobalMemoryStatus(&memory);
    PrefsAtMost<DWORD>(p->readerPoolMin, Prefs_ReaderPoolLimit(memory.dwTotalPhys));
  }
  PrefsClamp<LONG>(p->recordWord254, 0, 2);
  PrefsAtMost<LONG>(p->maxAlerts, 1);
  PrefsClamp<LONG>(p->videoFrameNumFormat, 0, 2);
  PrefsClamp<LONG>(p->zipLevel, 0, 3);
  // Compared as unsigned: a negative value counts as very large.
  if (static_cast<DWORD>(p->oneShotLengthLimit) > 299900u) p->oneShotLengthLimit = 299900;
  DWORD loop = static_cast<DWORD>(p->loopLengthLimit);
  PrefsClamp<DWORD>(loop, 100, 300000);
  p->loopLengthLimit = static_cast<LONG>(loop);
  PrefsClamp<LONG>(p->envVolumeCurve, -4, 4);
  PrefsClamp<LONG>(p->envPanCurve, -4, 4);
  PrefsClamp<LONG>(p->envFxCurve, -2, 2);
  // Too large a value falls back to 0 instead of the nearest limit.
  if (p->saveProjectDataInRenders > 2) p->saveProjectDataInRenders = 0;
  PrefsClamp<BOOL>(p->grooveFillLogic, 0, 1);
  for (BOOL* b : {&p->enableRecentFilesMenu, &p->showFullPathsForRecentFiles, &p->waveformShadow,
                  &p->paintWholeOneshot, &p->reopenLastProject, &p->workingFlag1, &p->workingFlag2,
                  &p->trackListCollapsed, &p->recordMonitor, &p->recordFollowTempo, &p->recordFlag257,
                  &p->renderLoopOnly, &p->renderFlag259, &p->eventKeepRate, &p->generalFlag268, &p->newsbell,
                  &p->keepPitchForNewTracks, &p->autoMeterloomWizard, &p->chopperLoopPlay, &p->generalFlag389,
                  &p->generalFlag395, &p->previewNotify, &p->explorerHandlesRelatedFiles, &p->autosaveEnabled,
                  &p->generalFlag469, &p->showLaunchDialogForEditSourceProject, &p->mediaLibraryUsage,
                  &p->cratelog, &p->showGrooveStrips, &p->postGrooveSnapping})
    PrefsBool(*b);
  // The previous run never saved cleanly: do not reopen what it had open.
  if (p->runningMarker) p->lastOpenProject[0] = 0;
  p->runningMarker = 0;
}

int Prefs_Load(tKVPREFS* prefs, HKVMETRIC root, BOOL resetKeys) {
  if (!prefs) return 1;
  *prefs = g_kvPrefsDefaults;
  // Cleared so that a missing stored version cannot pass for the current one: an empty registry
  // also takes the reset below.
  prefs->version = 0;
  int count = 0;
  const _kvviewfield* rows = Prefs_Rows(&count);
  if (root) {
    for (int i = 0; i < count; ++i)
      if (PrefsIo_Stored(rows[i])) PrefsIo_LoadRow(root, rows[i], prefs);
  }
  if (prefs->resetOnStartup || resetKeys || prefs->version != KVPREFS_VERSION) {
    // Cleared by hand so that the request is served once, whatever flags its row has.
    prefs->resetOnStartup = 0;
    for (int i = 0; i < count; ++i) {
      const _kvviewfield& row = rows[i];
      if (row.id == KVPREFS_SEPARATORID || (row.typeFlags & KVPF_KEEP)) continue;
      std::memcpy(Prefs_FieldOf(prefs, &row), Prefs_FieldOf(&g_kvPrefsDefaults, &row), row.size);
    }
    Prefs_DeleteResetRanges(root);
  }
  Prefs_Validate(prefs);
  // Written only after the old marker was loaded and judged by Prefs_Validate. The record itself
  // keeps 0.
  if (root) KvSetMetric(root, kPrefRunningMarker, 1);
  // The temporary root must have been through Prefs_Validate before these two calls use it.
  Prefs_WarnIfTempDriveLow(prefs->tempFilesRoot, 0);
  Prefs_CreateRunFolder(prefs->tempFilesRoot);
  return 1;
}

int Prefs_Save(tKVPREFS* prefs, HKVMETRIC root) {
  if (!prefs) return 1;
  // The temporary folders are cleaned up even when there is no registry root to save to.
  Prefs_DeleteRunFolder();
  Prefs_CleanTempFolders(prefs->tempFilesRoot);
  // Must come before the rows are saved, or the next load would take this run for one that never
  // saved.
  prefs->runningMarker = 0;
  if (!root) return 1;
  int count = 0;
  const _kvviewfield* rows = Prefs_Rows(&count);
  for (int i = 0; i < count; ++i)
    if (PrefsIo_Stored(rows[i])) PrefsIo_SaveRow(root, rows[i], prefs);
  return 1;
}
