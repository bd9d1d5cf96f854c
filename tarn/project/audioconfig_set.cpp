// Setting and reading the audio configuration as a whole, the project's
// wave formats, the input and output lists and the teardown of the buses.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "host/engine.h"
#include "platform/com/unknown.h"
#include "project/buses.h"
#include "host/services.h"

namespace {

// Compares a proposed audio configuration with the project's, copies it in, and answers for the
// project's bus counts, wave formats, inputs and outputs. Project_SetAudioConfig takes the
// difference from AudioConfig_Compare before it copies and leaves it in changeMask beside the new
// values. The engine's formats and the recording query are kept here once for all projects, and
// they can override a project's own format in the answers. The bus, input and output lists hold
// references, which are released here together with the lists.
std::atomic<DWORD> g_configDeviceRate{0}, g_configDeviceBits{0}, g_configMixTag{0}, g_configMixBits{0};
std::atomic<BOOL (*)()> g_configRecording{nullptr};
BOOL g_configRewireMode;

// Stereo pairs that cover a channel count, rounded up: 6 channels give 3 pairs, and so do 5. The
// cap limits how many mainBusPorts entries are compared and copied.
DWORD ConfigSet_Pairs(DWORD channels) { return std::min<DWORD>((channels + 1) / 2, 10); }

bool ConfigSet_SameSlots(const LONG* a, const LONG* b, DWORD n) { return std::equal(a, a + n, b); }

bool ConfigSet_Recording() {
  // Loaded once, so the pointer tested is the pointer called even if another one is installed in
  // between. With no query installed the answer is "not recording".
  BOOL (*query)() = g_configRecording.load();
  return query && query();
}

// Two channels whatever the project's channel count. At 44100 Hz and 16 bits the block is 16 / 8 *
// 2 = 4 bytes and the rate 176400 bytes per second. The memset also leaves cbSize at 0.
void ConfigSet_FillPcm(WAVEFORMATEX* out, DWORD tag, DWORD rate, DWORD bits) {
  std::memset(out, 0, sizeof *out);
  out->wFormatTag = static_cast<WORD>(tag);
  out->nChannels = 2;
  out->nSamplesPerSec = rate;
  out->wBitsPerSample = static_cast<WORD>(bits);
  out->nBlockAlign = static_cast<WORD>(bits / 8 * 2);
  out->nAvgBytesPerSec = out->nBlockAlign * rate;
}

// Takes the caller's pointer by reference and clears it, so a second call on the same field does
// nothing. Empty entries are skipped.
void ConfigSet_ReleaseList(tKVLIST*& list) {
  if (!list) return;
  for (LONG i = 0; i < list->count; ++i)
    if (auto* item = static_cast<IUnknown**>(list->items)[i]) item->Release();
  KvList_Destroy(list);
  list = nullptr;
}

}  // namespace

void AudioConfig_SetEngineFormats(DWORD deviceRate, DWORD deviceBits, DWORD mixTag, DWORD mixBits) {
  g_configDeviceRate = deviceRate;
  g_configDeviceBits = deviceBits;
  g_configMixTag = mixTag;
  g_configMixBits = mixBits;
  // A device rate of 0 turns device mode off again, and Project_GetWaveFormat goes back to the
  // project's own values.
  g_configRewireMode = deviceRate != 0;
}

void AudioConfig_SetRecordingQuery(BOOL (*isRecording)()) { g_configRecording = isRecording; }

// Changes nothing in the project. Port slots are compared only up to the new configuration's
// counts, as later entries are not in use. A changed count sets the slot bit too: going from 2 to
// 3 audio buses reports both the count and the slots, even if the tables agree.
DWORD AudioConfig_Compare(tKVPROJECT* project, const tKVAUDIOCONFIG* config) {
  const tKVAUDIOCONFIG& o = project->audioConfig;
  const _tmixerprops& a = o.props;
  const _tmixerprops& b = config->props;
  DWORD mask = 0;
  if (a.mixerType != b.mixerType) mask |= KVCONFIG_MIXERTYPE;
  if (a.channelCount != b.channelCount) mask |= KVCONFIG_CHANNELS | KVCONFIG_MAINSLOTS;
  // The model and its name both count, so the same model under another name still sets the driver
  // bit.
  if (a.driverModel != b.driverModel || std::memcmp(a.driverModelName, b.driverModelName, sizeof a.driverModelName))
    mask |= KVCONFIG_DRIVER;
  if (a.midiDriverModel != b.midiDriverModel || a.flags != b.flags) mask |= KVCONFIG_MIDIDRIVER;
  if (a.formatTag != b.formatTag || a.sampleRate != b.sampleRate || a.bitsPerSample != b.bitsPerSample)
    mask |= KVCONFIG_FORMAT;
  if (a.busCounts[0] != b.busCounts[0]) mask |= KVCONFIG_AUDIOCOUNT | KVCONFIG_AUDIOSLOTS;
  if (a.busCounts[1] != b.busCounts[1]) mask |= KVCONFIG_FXCOUNT | KVCONFIG_FXSLOTS;
  if (a.busCounts[2] != b.busCounts[2] ||
      !ConfigSet_SameSlots(o.synthPorts, config->synthPorts, std::min<DWORD>(b.busCounts[2], KVAUDIOCONFIG_SYNTHSLOTS)))
    mask |= KVCONFIG_SYNTHS;
  if (!ConfigSet_SameSlots(a.mainBusPorts, b.mainBusPorts, ConfigSet_Pairs(b.channelCount))) mask |= KVCONFIG_MAINSLOTS;
  if (!ConfigSet_SameSlots(a.busPorts, b.busPorts, std::min<DWORD>(b.busCounts[0], KVMIXERPROPS_PORTSLOTS)))
    mask |= KVCONFIG_AUDIOSLOTS;
  if (!ConfigSet_SameSlots(o.fxBusPorts, config->fxBusPorts, std::min<DWORD>(b.busCounts[1], KVAUDIOCONFIG_FXBUSSLOTS)))
    mask |= KVCONFIG_FXSLOTS;
  if (o.previewPort != config->previewPort) mask |= KVCONFIG_PREVIEWSLOT;
  // The stream is not compared with the project's; having one at all means there are records to
  // read.
  if (config->pendingState) mask |= KVCONFIG_PENDINGSTATE;
  // The mixer posts to the window it was made for; another frame needs it
  // made again.
  HWND mixerWindow = nullptr;
  if (HostEngine_MixerWindow(&mixerWindow) && mixerWindow != Host_FrameWindow()) mask |= KVCONFIG_OWNERWINDOW;
  return mask;
}

// Copies field by field instead of assigning the whole record, because the project's live bus,
// input and output lists must survive. Port slots beyond the new counts keep their old values:
// with 2 audio buses only busPorts[0] and busPorts[1] are written.
HRESULT Project_SetAudioConfig(tKVPROJECT* project, tKVAUDIOCONFIG* config) {
  if (!project || !config) return E_INVALIDARG;
  // Must come before the first copy; afterwards the two configurations would agree and the mask
  // would miss the changes.
  const DWORD mask = AudioConfig_Compare(project, config);
  tKVAUDIOCONFIG& o = project->audioConfig;
  _tmixerprops& a = o.props;
  const _tmixerprops& b = config->props;
  a.mixerType = b.mixerType;
  a.channelCount = b.channelCount;
  a.driverModel = b.driverModel;
  std::memcpy(a.driverModelName, b.driverModelName, sizeof a.driverModelName);
  a.midiDriverModel = b.midiDriverModel;
  a.flags = b.flags;
  std::memcpy(a.busCounts, b.busCounts, sizeof a.busCounts);
  std::copy_n(b.mainBusPorts, ConfigSet_Pairs(b.channelCount), a.mainBusPorts);
  std::copy_n(b.busPorts, std::min<DWORD>(b.busCounts[0], KVMIXERPROPS_PORTSLOTS), a.busPorts);
  std::copy_n(config->fxBusPorts, std::min<DWORD>(b.busCounts[1], KVAUDIOCONFIG_FXBUSSLOTS), o.fxBusPorts);
  std::copy_n(config->synthPorts, std::min<DWORD>(b.busCounts[2], KVAUDIOCONFIG_SYNTHSLOTS), o.synthPorts);
  o.previewPort = config->previewPort;
  a.formatTag = b.formatTag;
  a.sampleRate = b.sampleRate;
  a.bitsPerSample = b.bitsPerSample;
  std::copy_n(config->playCallbacks, 4, o.playCallbacks);
  o.mixCallback = config->mixCallback;
  // The project owns the stream now; an older one not yet read goes.
  if (o.pendingState != config->pendingState) PlatComClear(o.pendingState);
  o.pendingState = config->pendingState;
  config->pendingState = nullptr;
  o.changeMask = mask;
  return S_OK;
}

// A plain copy that adds no references: the lists and the pending stream in `out` still belong to
// the project. When such a copy is passed to Project_SetAudioConfig, both sides hold the same
// stream pointer, and the inequality test there keeps that stream from being released.
void Project_GetAudioConfig(tKVPROJECT* project, tKVAUDIOCONFIG* out) {
  if (project && out) *out = project->audioConfig;
}

DWORD Project_GetChannelCount(tKVPROJECT* p) { return p->audioConfig.props.channelCount; }
DWORD Project_GetAudioBusCount(tKVPROJECT* p) { return p->audioConfig.props.busCounts[0]; }
DWORD Project_GetFxBusCount(tKVPROJECT* p) { return p->audioConfig.props.busCounts[1]; }
DWORD Project_GetSoftSynthCount(tKVPROJECT* p) { return p->audioConfig.props.busCounts[2]; }

void Project_GetWaveFormat(tKVPROJECT* project, WAVEFORMATEX* out) {
  const _tmixerprops& p = project->audioConfig.props;
  // Device mode needs both a rate and a bit depth, so the two are replaced together or not at all.
  // The format tag stays the project's.
  const bool device = g_configRewireMode && g_configDeviceRate.load() && g_configDeviceBits.load();
  ConfigSet_FillPcm(out, p.formatTag, device ? g_configDeviceRate.load() : p.sampleRate,
                    device ? g_configDeviceBits.load() : p.bitsPerSample);
}

void Project_GetWaveFormats(tKVPROJECT* project, WAVEFORMATEX* mix, WAVEFORMATEX* projectFormat) {
  WAVEFORMATEX own;
  Project_GetWaveFormat(project, &own);
  if (mix) {
    // Tag and bits fall back to the project's separately, each when it is 0. With a project at
    // 48000 Hz and 16 bits and 32 engine mix bits, `mix` gets 48000 Hz, 32 bits and 8-byte blocks,
    // while `projectFormat` keeps 16 bits.
    const DWORD tag = g_configMixTag.load(), bits = g_configMixBits.load();
    ConfigSet_FillPcm(mix, tag ? tag : own.wFormatTag, own.nSamplesPerSec, bits ? bits : own.wBitsPerSample);
  }
  if (projectFormat) *projectFormat = own;
}

BOOL Project_CanAddAudioBus(tKVPROJECT* project) {
  return !ConfigSet_Recording() && Project_GetAudioBusCount(project) < KVBUS_MAXAUDIO;
}

BOOL Project_CanAddFxBus(tKVPROJECT* project) {
  return !ConfigSet_Recording() && Project_GetFxBusCount(project) < KVBUS_MAXEFFECT;
}

LONG Project_GetInputCount(tKVPROJECT* p) { return p->audioConfig.inputs ? p->audioConfig.inputs->count : 0; }
IUnknown* Project_GetInput(tKVPROJECT* p, LONG n) {
  if (n < 0 || n >= Project_GetInputCount(p)) return nullptr;
  // The pointer is borrowed from the list; no reference is added for the caller.
  return static_cast<IUnknown**>(p->audioConfig.inputs->items)[n];
}
LONG Project_GetOutputCount(tKVPROJECT* p) { return p->audioConfig.outputs ? p->audioConfig.outputs->count : 0; }
IKVMixerIn* Project_GetOutput(tKVPROJECT* p, LONG n) {
  if (n < 0 || n >= Project_GetOutputCount(p)) return nullptr;
  return static_cast<IKVMixerIn**>(p->audioConfig.outputs->items)[n];
}

void Project_ReleaseBusLists(tKVPROJECT* project) {
  ConfigSet_ReleaseList(project->audioConfig.buses);
  ConfigSet_ReleaseList(project->audioConfig.inputs);
  ConfigSet_ReleaseList(project->audioConfig.outputs);
}

void Project_FreeBuses(tKVPROJECT* project, DWORD flag, BOOL all) {
  (void)flag;
  (void)all;
  // Every bus is released below, so no attachment may outlive its list.
  Project_FreeBusAttachments(project);
  // The attachment sweep above walks this list, so releasing it any earlier would leave the sweep
  // nothing to visit.
  ConfigSet_ReleaseList(project->audioConfig.buses);
  ConfigSet_ReleaseList(project->audioConfig.inputs);
  ConfigSet_ReleaseList(project->audioConfig.outputs);
}
