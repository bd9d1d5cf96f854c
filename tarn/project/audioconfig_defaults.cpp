// The defaults of a new audio configuration.
#include <cstring>

#include "platform/unicode.h"
#include "project/buses.h"
#include "project/projprefs.h"

namespace {

// Fills a tKVAUDIOCONFIG with the settings a new project starts from. The record is zeroed first,
// then the mixer type, drivers, wave format and ports come from the preferences, with fallbacks
// for some values that read as zero. The order matters: the channel count and the final driver
// model depend on the mixer type settled before them.
constexpr DWORD kConfigRewireModel = 13;
constexpr DWORD kConfigModel11 = 11;
constexpr DWORD kConfigCreationFlag = 0x100;
BOOL g_configRewireDevice;

}  // namespace

void AudioConfig_SetRewireDevice(BOOL on) { g_configRewireDevice = on; }

void Project_InitAudioConfig(tKVAUDIOCONFIG* config) {
  if (!config) return;
  std::memset(static_cast<void*>(config), 0, sizeof *config);
  _tmixerprops& p = config->props;
  p.mixerType = ProjPrefs_GetDword(kPrefDefaultMixerType);
  if (p.mixerType == 0) p.mixerType = KVMIXER_STEREO;
  p.channelCount = p.mixerType == KVMIXER_SURROUND ? 6 : 2;
  const DWORD settingModel = ProjPrefs_GetDword(kPrefMixerDriverModel);
  p.driverModel = (g_configRewireDevice || settingModel == kConfigRewireModel) ? kConfigRewireModel : settingModel;
  // The name is read only while the preference's own model is in use. When the flag forces 13 over
  // another setting, the name stays empty from the memset.
  if (p.driverModel == settingModel) ProjPrefs_GetString(kPrefMixerDriverModelName, p.driverModelName, 260);
  const DWORD flags = ProjPrefs_GetDword(kPrefMixerAudioCreationFlags);
  if (flags & kConfigCreationFlag) {
    if (p.mixerType == KVMIXER_SURROUND && p.driverModel == 0) {
      p.driverModel = kConfigModel11;
    } else if (p.mixerType != KVMIXER_SURROUND && p.driverModel == kConfigModel11) {
      // A stereo configuration does not keep the surround-only model.
      p.driverModel = 0;
    }
  }
  p.midiDriverModel = ProjPrefs_GetDword(kPrefMidiDriverType);
  if (p.midiDriverModel == 0) p.midiDriverModel = 1;
  p.flags = 1;
  p.busCounts[0] = ProjPrefs_GetDword(kPrefDefaultExtraStereoBuses);
  p.formatTag = 1;
  p.sampleRate = ProjPrefs_GetDword(kPrefDefaultSampleRate);
  p.bitsPerSample = ProjPrefs_GetDword(kPrefDefaultBitsPerSample);
  if (p.bitsPerSample == 0) p.bitsPerSample = 16;
  p.mainBusPorts[0] = static_cast<LONG>(ProjPrefs_GetDword(kPrefDefaultMasterPort));
  p.mainBusPorts[1] = static_cast<LONG>(ProjPrefs_GetDword(kPrefDefaultCenterLfePort));
  p.mainBusPorts[2] = static_cast<LONG>(ProjPrefs_GetDword(kPrefDefaultRearPort));
  // The memset left 0 here, which differs from the no-port value, so each slot is marked
  // explicitly.
  for (LONG& slot : p.busPorts) slot = KVAUDIOCONFIG_NOPORT;
  // Has to follow the port reads above, since the preview starts on the first main pair's port.
  config->previewPort = p.mainBusPorts[0];
}

void AudioConfig_SetDefaults(tKVAUDIOCONFIG* config) { Project_InitAudioConfig(config); }
