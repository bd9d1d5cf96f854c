/*
 * One table ties each setting number to a field of the preferences record, and the read and write
 * functions both loop over it, so the two directions cannot drift apart. The plain entry points
 * fetch the media layer's manager and hand it to the "From" variants, which ask it for the
 * settings interface before touching anything.
 */
#include "prefs/prefs_fileio.h"

#include "platform/com/unknown.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tracks/media_open.h"

namespace {

struct PrefsFileIoSetting {
  LONG managerId;  // the manager's own number
  BOOL asked;      // the default it is asked with
  // A pointer to member, so that one loop can reach a different field of the record for each row.
  BOOL tKVPREFS::*field;
};

constexpr PrefsFileIoSetting kPrefsFileIo[] = {
    {10002, 0, &tKVPREFS::renderLargeWaveAsW64},
    {10003, 1, &tKVPREFS::ignoreThirdPartyDVCodecs},
    {10004, 0, &tKVPREFS::strictlyConformToAVI2Format},
    {10013, 0, &tKVPREFS::disableMultiProcessorAVIRendering},
    {10010, 0, &tKVPREFS::loadFFPluginsFromAllHives},
    {10011, 0, &tKVPREFS::writeEncodeStatisticsToTextFile},
    {10026, 0, &tKVPREFS::saveWMF9RenderProfileToPRXFile},
    {10012, 0, &tKVPREFS::useMicrosoftDVCodec},
    {10015, 0, &tKVPREFS::refreshFileioPluginCacheOnAppRestart},
    {10016, 1, &tKVPREFS::useWMF9ReaderInPreferenceToWMF8},
    {10022, 1, &tKVPREFS::ignoreFactChunkInCompressedWav},
    {10028, 0, &tKVPREFS::mp3MarkersInExternalKvl},
};

// The manager's own running marker: cleared whenever the settings go back.
constexpr LONG kPrefsFileIoRunning = 10005;

// A null manager and a refused QueryInterface both end as an empty pointer, which is the one case
// callers must test.
PlatComPtr<IKvFioPrefs> PrefsFileIo_Settings(IUnknown* manager) {
  PlatComPtr<IKvFioPrefs> settings;
  if (manager) manager->QueryInterface(IID_IKvFioPrefs, settings.putVoid());
  return settings;
}

}  // namespace

void Prefs_ReadFileIoSettingsFrom(tKVPREFS* prefs, IUnknown* manager) {
  if (!prefs) return;
  PlatComPtr<IKvFioPrefs> settings = PrefsFileIo_Settings(manager);
  if (!settings) return;
  // Any nonzero word the manager keeps counts as on: the field stays 0 or 1.
  for (const PrefsFileIoSetting& s : kPrefsFileIo)
    prefs->*s.field = settings->GetMetricBool(s.managerId, s.asked) ? 1 : 0;
}

void Prefs_WriteFileIoSettingsFrom(const tKVPREFS* prefs, IUnknown* manager) {
  if (!prefs) return;
  PlatComPtr<IKvFioPrefs> settings = PrefsFileIo_Settings(manager);
  if (!settings) return;
  // Fields go out unnormalised: a field holding 2 is stored as 2 and comes back as 1 on the next
  // read.
  for (const PrefsFileIoSetting& s : kPrefsFileIo)
    settings->SetMetric(s.managerId, static_cast<DWORD>(prefs->*s.field));
  settings->SetMetric(kPrefsFileIoRunning, 0);
}

void Prefs_ReadFileIoSettings(tKVPREFS* prefs) {
  // A null manager needs no check here, since it ends as an empty settings pointer further down.
  Prefs_ReadFileIoSettingsFrom(prefs, static_cast<IUnknown*>(Media_GetFileIOManager()));
}

void Prefs_WriteFileIoSettings(const tKVPREFS* prefs) {
  Prefs_WriteFileIoSettingsFrom(prefs, static_cast<IUnknown*>(Media_GetFileIOManager()));
}
