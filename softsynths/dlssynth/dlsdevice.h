// The DLS synthesizer device: plays MIDI through the music object's
// software synthesizer with the instruments of one voice set downloaded,
// and renders it block by block into the mixer through a synth sink of
// its own, fetching each block's MIDI from the engine just before.
#pragma once

#include <vector>

#include "platform/sound/dmsynth.h"
#include "softsynths/common/dlseventbuffer.h"
#include "softsynths/common/keyschedule.h"
#include "softsynths/common/synthdevice.h"
#include "softsynths/dlssynth/voicesetinfo.h"

namespace kvdls {

class CKvDLSDriver;
class CKvVoiceSetManager;

// What the device posts to its open page's window.
inline constexpr UINT kDlsPagePatch = 0x8001;  // a program change was taken over
inline constexpr UINT kDlsPageKeys = 0x8002;   // wParam 1 when play stopped: redraw the lit keys

// Device flags.
inline constexpr DWORD kDlsOpen = 0x001;
inline constexpr DWORD kDlsSequencing = 0x002;
inline constexpr DWORD kDlsLive = 0x004;
inline constexpr DWORD kDlsStreaming = 0x008;
inline constexpr DWORD kDlsSinkActive = 0x010;
inline constexpr DWORD kDlsDownloaded = 0x020;
inline constexpr DWORD kDlsGmReset = 0x200;

// The state record: version, byte count, then the fields.
inline constexpr DWORD kDlsStateVersion = 3;
inline constexpr DWORD kDlsStateBytesV1 = 1044;
inline constexpr DWORD kDlsStateBytesV2 = 1176;
inline constexpr DWORD kDlsStateBytesV3 = 1192;

class CKvDLSDevice final : public kvsynth::CKvSoftSynthDeviceBase {
 public:
  CKvDLSDevice(CKvDLSDriver* driver, IDirectMusic8* music);
  ~CKvDLSDevice() override;
  HRESULT Initialize();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE QueryService(REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE GetOwner(IUnknown** out) override;
  HRESULT STDMETHODCALLTYPE Open(DWORD, int64_t, KVMIDIOUTCALLBACK callback, DWORD_PTR context, DWORD) override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE Start(int64_t) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE StartAt(int64_t position) override;
  HRESULT STDMETHODCALLTYPE BeginStream() override;
  HRESULT STDMETHODCALLTYPE EndStream() override;
  HRESULT STDMETHODCALLTYPE SendLongMessage(const BYTE* data, DWORD length) override;
  HRESULT STDMETHODCALLTYPE SendShortMessage(DWORD message, DWORD) override;
  HRESULT STDMETHODCALLTYPE PlayNote(DWORD message, int64_t duration) override;
  HRESULT STDMETHODCALLTYPE PrepareAudio(const WAVEFORMATEX* format, DWORD maxFrames) override;
  HRESULT STDMETHODCALLTYPE UnprepareAudio() override;
  HRESULT STDMETHODCALLTYPE StopAudio() override;
  LONG STDMETHODCALLTYPE Render(void* destination, int64_t position, DWORD frames, const void* transport) override;
  HRESULT STDMETHODCALLTYPE SaveState(IStream* stream) override;
  HRESULT STDMETHODCALLTYPE LoadState(IStream* stream) override;
  HRESULT STDMETHODCALLTYPE RefreshPage(DWORD) override;
  // The "Voices" page.
  HRESULT STDMETHODCALLTYPE CreatePropertyPage(REFIID iid, void** out) override;

  // What the owner object, the manager and the page use.
  HRESULT GetVoiceSet(tKVVOICESETINFO* out);
  HRESULT SelectVoiceSet(const tKVVOICESETINFO* info);
  HRESULT SetChannelPatch(DWORD channel, DWORD patch);
  DWORD ChannelPatch(DWORD channel) const { return channel < 16 ? patches_[channel] : 0; }
  HRESULT SetGmReset(bool on);
  bool GmReset() const { return (flags_ & kDlsGmReset) != 0; }
  DWORD Flags() const { return flags_; }
  DWORD PageChannel() const { return pageChannel_; }
  void SetPageChannel(DWORD channel) { pageChannel_ = channel > 15 ? 15 : channel; }
  // The open page: its key schedule, which every block's notes of the page
  // channel reach, and its window, which the device posts to (either may
  // be null; a null schedule closes the page).
  void SetPage(kvsynth::CKvKeySchedule* keys, HWND window);
  HRESULT Save(IStream* stream);
  HRESULT Load(IStream* stream);
  CKvDLSDriver* Driver() const { return driver_; }
  // The driver is going: its voice sets go with it.
  void ForgetDriver();
  void SetSynth(IDirectMusicSynth* synth) { synth_ = synth; }
  void SetSinkActive(bool on);
  DWORD SampleRate() const { return synthFormat_.nSamplesPerSec; }

 protected:
  HRESULT Describe(kvsynth::KvSynthDescription* out) override;
  HRESULT PlayShort(DWORD) override { return S_OK; }
  LONG RenderBlock(void*, DWORD, IKvMIDIEventBuffer*, int64_t) override { return KVSYNTH_RENDER_SILENT; }

 private:
  struct Downloaded {
    DWORD patch;
    IDirectMusicDownloadedInstrument* instrument;
  };
  HRESULT DownloadAll();
  void UnloadAll();
  void SetAllPatches();
  void Restart();
  bool Hand(kvsynth::CKvDLSEventBuffer* buffer);
  void ScheduleKeys(IDirectMusicBuffer8* music);
  void PostToPage(UINT message, WPARAM wParam);
  bool LiveAllowed() const;
  kvsynth::CKvDLSEventBuffer* LiveBuffer() const;
  void DropParked();
  bool TakeParked(DWORD rate, DWORD channels);
  CKvVoiceSetManager* Manager() const;

  CKvDLSDriver* driver_;
  IDirectMusic8* music_;
  IUnknown* owner_ = nullptr;
  DMUS_PORTCAPS caps_{};
  IDirectMusicSynthSink* sink_ = nullptr;
  IDirectMusicPort* port_ = nullptr;
  IDirectMusicSynth* synth_ = nullptr;
  // The last port, kept with its downloads after the audio side is
  // unprepared: loading a collection's samples takes seconds, and the
  // engine unprepares and prepares again on every reconnection.
  IDirectMusicPort* parkedPort_ = nullptr;
  IDirectMusicSynth* parkedSynth_ = nullptr;
  DWORD parkedRate_ = 0;
  DWORD parkedChannels_ = 0;
  kvsynth::CKvDLSEventBuffer* sequencer_ = nullptr;
  kvsynth::CKvDLSEventBuffer* stream_ = nullptr;
  IDirectMusicCollection* collection_ = nullptr;
  std::vector<Downloaded> downloaded_;
  std::vector<float> renderBuffer_;
  DWORD maxFrames_ = 0;
  int64_t startPosition_ = 0;
  int64_t sequencerTime_ = 0;
  int64_t synthSample_ = 0;
  DWORD lastRender_ = 0;
  DWORD framesLeft_ = 0;
  int64_t blockEnd_ = 0;
  int64_t streamSample_ = 0;
  DWORD flags_ = 0;
  KVMIDIOUTCALLBACK callback_ = nullptr;
  DWORD_PTR context_ = 0;
  WAVEFORMATEX format_{};
  WAVEFORMATEX synthFormat_{};
  tKVVOICESETINFO voiceSet_{};
  DWORD patches_[16] = {};
  DWORD second_[16] = {};
  DWORD pageChannel_ = 0;
  kvsynth::CKvKeySchedule* pageKeys_ = nullptr;
  HWND pageWindow_ = nullptr;
};

}  // namespace kvdls
