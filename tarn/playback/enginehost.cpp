/*
 * Connects the program to the engine's mixer: it turns stored preferences into the values, formats
 * and callback table the mixer takes, and wraps starting, stopping and suspending it. One global
 * host object holds the mixer pointer, and the control functions reach the mixer through it, so
 * the host must be created and given a mixer before they have an effect. Preparing play sizes the
 * callbacks' scratch before the callbacks are handed over. Activation and suspension are counted,
 * so nested requests reach the mixer once. Events come back through Notify, which raises update
 * flags or asks the main window to close.
 */
#include "playback/enginehost.h"

#include <algorithm>
#include <cstring>

#include "host/services.h"
#include "midi4/midiplaycb.h"
#include "midi4/midirecord.h"
#include "platform/window/message.h"
#include "playback/enginecallbacks.h"
#include "playback/enginerender_record.h"
#include "playback/midiports.h"
#include "playback/rewiremode.h"
#include "playback/syncctl.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "tarnk/engine/mixerprefs.h"
#include "tarnk/engine/transport_flat.h"
#include "video/fxautomation_bus.h"

namespace {

CEngineHost* g_engineHost = nullptr;

LONGLONG EnginePref(int id) { return ProjPrefs_GetInt64(id); }

// Id 7: the circular buffer time, stored back before it is handed out.
LONGLONG EngineHost_CircbufTime() {
  // The multiplier counts half buffers: a buffer time of 1,000,000 with a multiplier of 3 gives
  // 1,500,000. Multiplying before halving keeps the odd half.
  LONGLONG value = EnginePref(kPrefMixerBuffer) * EnginePref(kPrefMixerCircbufMultiplier) / 2;
  ProjPrefs_SetInt64(kPrefMixerCircbuf, value);
  return value;
}

struct EnginePrefRow {
  DWORD id;
  int pref;   // 0: computed below
  bool wide;  // 64-bit: two words, low first
};

// A row with preference 0 (ids 7, 18 and 130) needs its own branch in EngineHost_PrefValue, or the
// lookup would ask for preference 0. The wide flag decides whether one or two words are written to
// the caller.
constexpr EnginePrefRow kEnginePrefRows[] = {
    {6, kPrefMixerBuffer, true},       {7, 0, true},
    {10, kPrefTrackBuffer, true},        {11, kPrefTrackBufferInitial, true},
    {16, kPrefMixFormatTag, false},   {17, kPrefMixSampleBits, false},
    {18, 0, false},                   {64, kPrefMaxFxPerGraph, false},
    {96, kPrefEngineWord96, false},       {97, kPrefMeterPeakSampleSize, false},
    {112, kPrefEngineWord112, false},     {113, kPrefEngineWord113, false},
    {114, kPrefTry24PackedPlay, false}, {115, kPrefEngineFlag115, false},
    {116, kPrefTry24PackedRec, false}, {128, kPrefEngineFlag128, false},
    {129, kPrefEngineFlag129, false},     {130, 0, false},
    {131, kPrefGroupFxWithBuses, false}, {144, kPrefAutoRecordLatency, false},
    {145, kPrefRecordLatency, true},
};

const EnginePrefRow* EngineHost_FindPref(DWORD id) {
  for (const EnginePrefRow& row : kEnginePrefRows)
    if (row.id == id) return &row;
  return nullptr;
}

// The value of an engine id; false for an unknown id.
bool EngineHost_PrefValue(DWORD id, LONGLONG* value, bool* wide) {
  const EnginePrefRow* row = EngineHost_FindPref(id);
  if (!row) return false;
  *wide = row->wide;
  // Id 7 writes a preference as a side effect of being read. Id 130 is the inverse of its
  // preference: keeping the ports open answers 0, and a preference of zero answers 1.
  if (id == 7) {
    *value = EngineHost_CircbufTime();
  } else if (id == 18) {
    // The project's own rate arrives with the project's audio configuration;
    // until then the device rate stands in for it.
    *value = EnginePref(kPrefDefaultSampleRate);
  } else if (id == 130) {
    *value = EnginePref(kPrefKeepAudioPortsOpen) ? 0 : 1;
  } else {
    *value = EnginePref(row->pref);
  }
  return true;
}

// A wide value needs room for two words: 0x100000002 gives out[0] = 2 and out[1] = 1. A narrow one
// keeps its low 32 bits and leaves out[1] untouched.
void EngineHost_WriteValue(LONGLONG value, bool wide, DWORD* out) {
  out[0] = static_cast<DWORD>(static_cast<uint64_t>(value));
  if (wide) out[1] = static_cast<DWORD>(static_cast<uint64_t>(value) >> 32);
}

// The format is stereo throughout, so the block is two samples: 24 bits at 48,000 Hz gives a block
// of 6 bytes and 288,000 bytes a second.
void EngineHost_FillFormat(WAVEFORMATEX* f, WORD tag, DWORD rate, WORD bits) {
  f->wFormatTag = tag;
  f->nChannels = 2;
  f->nSamplesPerSec = rate;
  f->wBitsPerSample = bits;
  f->nBlockAlign = static_cast<WORD>(bits / 8 * 2);
  f->nAvgBytesPerSec = f->nBlockAlign * rate;
  f->cbSize = 0;
}

constexpr GUID kEngineEventClose = {0x24873C64, 0x6646, 0x44DA, {0xAB, 0x67, 0xFD, 0x02, 0x89, 0x43, 0xAC, 0x1C}};

}  // namespace

// The mixer's pull side of the preferences, with the push side in Engine_PushPreferences. An
// answer of 1 means that no value was written to out.
HRESULT CALLBACK Engine_PrefCallback(IKVMixer*, void*, DWORD id, DWORD* out) {
  // 16 and 17 are pushed only.
  if (id == 16 || id == 17 || !out) return 1;
  LONGLONG value = 0;
  bool wide = false;
  if (!EngineHost_PrefValue(id, &value, &wide)) return 1;
  EngineHost_WriteValue(value, wide, out);
  return S_OK;
}

void EngineHost_FillPlayConfig(tMIXERPLAYCONFIG* config, HWND notifyWindow, void* context) {
  // Clearing the whole record first means that the fields not set below reach the mixer as zero or
  // null.
  std::memset(config, 0, sizeof *config);
  config->size = sizeof *config;
  config->notifyWindow = reinterpret_cast<DWORD_PTR>(notifyWindow);
  // Both formats share this rate, so they differ in tag and sample size but not in speed. The
  // output side is fixed to tag 1, which is integer PCM.
  DWORD rate = static_cast<DWORD>(EnginePref(kPrefDefaultSampleRate));
  EngineHost_FillFormat(&config->mixingFormat, static_cast<WORD>(EnginePref(kPrefMixFormatTag)), rate,
                        static_cast<WORD>(EnginePref(kPrefMixSampleBits)));
  EngineHost_FillFormat(&config->outputFormat, 1, rate, static_cast<WORD>(EnginePref(kPrefDefaultBitsPerSample)));
  config->source = &Engine_SourceCallback;
  config->sourceContext = context;
  config->mix = &Engine_MixCallback;
  config->conversion = &Engine_DownmixCallback;
  config->busAutomation = &FxAutomation_BusCallback;
  config->recordData = reinterpret_cast<void*>(&Engine_RecordDataCallback);
  config->recordDataContext = context;
  config->midiPlayer = reinterpret_cast<void*>(&MidiEngine_PlayCallback);
  config->midiPlayerContext = context;
  config->midiEvent = reinterpret_cast<void*>(&MidiEngine_InputCallback);
  config->midiEventContext = context;
  config->keepAudioStreams = static_cast<DWORD>(EnginePref(kPrefMixerStreaming));
  config->keepMidiStreams = static_cast<DWORD>(EnginePref(kPrefMidiAlwaysActive));
  config->option108 = static_cast<DWORD>(EnginePref(kPrefHogMidiInputs));
  config->option112 = static_cast<DWORD>(EnginePref(kPrefHogMidiOutputs));
  config->bufferTime = EnginePref(kPrefMixerBuffer);
}

CEngineHost::~CEngineHost() = default;

HRESULT EngineHost_Notify(const KvMixerEvent* event) {
  CEngineHost* host = EngineHost_Get();
  return host ? host->Notify(event) : 1;
}

HRESULT STDMETHODCALLTYPE CEngineHost::Notify(const KvMixerEvent* event) {
  if (!event) return 1;
  if (event->set == KVEVENTSET_ENGINE) {
    // Engine events count only while the device is marked active. The flags are atomic and bits
    // are added with fetch_or, so raising one does not lose another that is still waiting to be
    // handled.
    if (!deviceActive.load()) return 1;
    if (event->event & 0x01) updateFlags.fetch_or(0x02);
    if (event->event & 0x10) projectUpdateFlags.fetch_or(0x200000);
    projectUpdateFlags.fetch_or(KVDIRTY_AUDIOPROPS);
    return S_OK;
  }
  if (event->set == KVEVENTSET_BUS) return EngineHost_OnPortChange(event);
  if (event->set == kEngineEventClose) {
    if (!deviceActive.load() || !mainFrame) return 1;
    // Posted rather than sent, so the notifying thread does not wait for the window to close.
    PostMessageW(mainFrame, 0x0010 /* WM_CLOSE */, 0, 0);
    return S_OK;
  }
  return 1;
}

// The host program's requests and queries in ReWire device mode.
HRESULT STDMETHODCALLTYPE CEngineHost::SetProperty(REFGUID set, DWORD id, DWORD index, DWORD size,
                                                   const void* data) {
  return EngineHost_SetProperty(set, id, index, size, data);
}
HRESULT STDMETHODCALLTYPE CEngineHost::GetProperty(REFGUID set, DWORD id, DWORD index, DWORD size, void* data) {
  return EngineHost_GetProperty(set, id, index, size, data);
}

void CEngineHost::SetMixer(IKVMixer* mixer) {
  mixer_ = PlatComPtr<IKVMixer>(mixer);
}

void Engine_PushPreferences(IKVMixer* mixer) {
  if (!mixer) return;
  for (DWORD id : kEnginePushOrder) {
    LONGLONG value = 0;
    bool wide = false;
    if (!EngineHost_PrefValue(id, &value, &wide)) continue;
    // Both words start at zero, so a narrow value goes out with a clean second word.
    DWORD words[2] = {};
    EngineHost_WriteValue(value, wide, words);
    mixer->SetPref(id, words);
  }
  // The engine's own record is pulled once the mixer has its values.
  Mixer_SetMixerPrefs(&Engine_PrefCallback, nullptr);
}

// Does nothing when play is already prepared, so changed preferences reach the configuration only
// after EngineHost_Unprepare. A failed preparation is undone before its error is returned.
HRESULT EngineHost_PreparePlay(CEngineHost* host, HWND notifyWindow, void* context) {
  IKVMixer* mixer = host ? host->Mixer() : nullptr;
  if (!mixer) return E_UNEXPECTED;
  if (mixer->IsPlayPrepared() == S_OK) return S_OK;
  tMIXERPLAYCONFIG config;
  EngineHost_FillPlayConfig(&config, notifyWindow, context);
  // The callbacks' scratch is sized here, before any device thread mixes:
  // a buffer's worth of frames, at least 8,192, of up to eight channels.
  const LONGLONG bufferFrames = config.bufferTime * static_cast<LONGLONG>(config.mixingFormat.nSamplesPerSec) / 10000000;
  // Buffer time counts 100-nanosecond units, hence the division by 10,000,000: 1,000,000 at 48,000
  // Hz is 4,800 frames, raised here to 8,192. The upper bound is 1,048,576 frames.
  const HRESULT scratch = Engine_PrepareMixScratch(
      static_cast<LONG>(std::clamp<LONGLONG>(bufferFrames, 8192, 1 << 20)),
      std::max<WORD>(8, config.mixingFormat.nChannels));
  if (FAILED(scratch)) return scratch;
  HRESULT hr = mixer->PreparePlay(static_cast<IMixerClient*>(host), &config);
  if (FAILED(hr)) mixer->UnpreparePlay();
  return hr;
}

// With force set, the mixer is torn down even if it does not report play as prepared. Generators
// and ports stop first, so that nothing is still running when play is unprepared.
HRESULT EngineHost_Unprepare(CEngineHost* host, BOOL force) {
  IKVMixer* mixer = host ? host->Mixer() : nullptr;
  if (!mixer) return 1;
  if (!force && mixer->IsPlayPrepared() != S_OK) return 1;
  Sync_StopGenerators();
  mixer->StopPorts();
  mixer->UnpreparePlay();
  return S_OK;
}

CEngineHost* EngineHost_Get() { return g_engineHost; }

// The global keeps one reference of its own, taken here on the first call; later calls return the
// same object without adding another.
CEngineHost* EngineHost_Create() {
  if (!g_engineHost) {
    g_engineHost = new CEngineHost;
    g_engineHost->AddRef();
  }
  return g_engineHost;
}

void EngineHost_Destroy() {
  // Adopt takes over the global's reference without adding one, and it is released when the
  // function ends, by which time the global is already null.
  auto host = PlatComPtr<CEngineHost>::Adopt(g_engineHost);
  g_engineHost = nullptr;
}

namespace {
IKVMixer* EngineHost_Mixer() { return g_engineHost ? g_engineHost->Mixer() : nullptr; }
}  // namespace

HRESULT Engine_StartMixer() {
  IKVMixer* m = EngineHost_Mixer();
  if (!m) return E_UNEXPECTED;
  m->StartEngineStreams();
  return S_OK;
}

HRESULT Engine_StopMixer() {
  IKVMixer* m = EngineHost_Mixer();
  if (!m) return E_UNEXPECTED;
  m->StopEngineStreams();
  return S_OK;
}

HRESULT Engine_StartPorts() {
  IKVMixer* m = EngineHost_Mixer();
  if (!m) return E_UNEXPECTED;
  m->StartPorts(-1, 0);
  return S_OK;
}

// The ports stop; the mixer view is told so that its meters let go of the
// levels they hold.
HRESULT Engine_ResetPlayback() {
  IKVMixer* m = EngineHost_Mixer();
  if (!m) return E_UNEXPECTED;
  m->StopPorts();
  Host_ResetMixerView();
  return S_OK;
}

void Engine_ActivateDevice(BOOL on) {
  CEngineHost* host = g_engineHost;
  if (!host || !host->Mixer()) return;
  if (on) {
    if (++host->activationCount != 1) return;
  } else {
    if (--host->activationCount != 0) return;
  }
  DWORD want = on ? 1 : 0;
  // Set before the mixer is called, so that events raised during activation already pass the test
  // in Notify. If the mixer does not answer S_OK, the flag goes back to its previous value.
  host->deviceActive = want;
  if (host->Mixer()->ActivateDevice(want) != S_OK) host->deviceActive = want ^ 1;
}

// The transport is suspended on each call, but the mixer stops only on the first. After two
// suspensions, the second Engine_ResumeAll is the one that restarts it.
HRESULT Engine_SuspendAll() {
  HRESULT hr = Transport_SuspendEx();
  CEngineHost* host = g_engineHost;
  if (host && host->Mixer() && ++host->suspensionCount == 1) {
    host->Mixer()->StopPorts();
    host->Mixer()->StopEngineStreams();
  }
  return hr;
}

HRESULT Engine_ResumeAll(int flag) {
  CEngineHost* host = g_engineHost;
  // The test for a positive count keeps a surplus resume from going below zero. The mixer restarts
  // before the transport resumes, the reverse of the order used to suspend.
  if (host && host->Mixer() && host->suspensionCount > 0 && --host->suspensionCount == 0) {
    host->Mixer()->StartEngineStreams();
    host->Mixer()->StartPorts(-1, 0);
  }
  return Transport_ResumeEx(flag);
}

// Despite the name, the caller gets the output format and not the mixing format. On an error the
// caller's record stays as it was.
HRESULT Engine_GetMixerFormat(WAVEFORMATEX* format) {
  if (!format) return E_POINTER;
  if (!g_engineHost) return 1;
  IKVMixer* m = g_engineHost->Mixer();
  if (!m) return E_UNEXPECTED;
  WAVEFORMATEX mix = {}, output = {};
  const HRESULT hr = m->GetFormats(&mix, &output);
  if (FAILED(hr)) return hr;
  *format = output;
  return S_OK;
}

BOOL Engine_HasRecordInputs() {
  IKVMixer* m = g_engineHost ? g_engineHost->Mixer() : nullptr;
  return m && m->GetPortCount(KVBUS_RECORDINPUT) > 0;
}

// Both pointers must be valid, because defaults are stored before any test. Without a host they
// stay at 44,100 and 32; with a host but no mixer, or when the formats cannot be read, at 44,100
// and 16.
HRESULT Engine_GetDeviceFormat(DWORD* rate, DWORD* bits) {
  *rate = 44100;
  *bits = 32;
  if (!g_engineHost) return 1;
  *bits = 16;
  IKVMixer* m = g_engineHost->Mixer();
  if (!m) return E_UNEXPECTED;
  WAVEFORMATEX mix = {}, device = {};
  HRESULT hr = m->GetFormats(&mix, &device);
  if (FAILED(hr)) return hr;
  *rate = device.nSamplesPerSec;
  *bits = device.wBitsPerSample;
  return S_OK;
}

