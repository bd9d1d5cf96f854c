// The software synthesizer port on FluidSynth. The port is its own
// synthesizer: it renders only when its owner asks (through the sink the
// owner sets with the synth-sink property), at sample positions the sink
// converts from reference times. Downloaded instruments decide what a
// channel's bank select and program change pick: the first download of a
// patch wins, so a merged collection's own instruments go before the
// fill-ins.
#include <fluidsynth.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/sound/dmsynth_internal.h"

namespace {

// Channel groups are numbered from 1 and hold 16 channels each, so two groups give 32 channels.
// The arrays program_, bankMsb_ and bankLsb_ are sized 32 by hand and must grow along with this
// constant.
constexpr DWORD kDmsynthMaxGroups = 2;
// Upper bound on waiting events. Setup reserves this many, and PlayBuffer drops what comes in
// beyond it.
constexpr size_t kDmsynthQueueCapacity = 4096;
constexpr size_t kDmsynthLongBytes = 32;

// One loaded sound file. users counts the entries in patches_ that play from it; when the count
// falls to zero the file is unloaded.
struct DmsynthFont {
  std::string path;
  int id;
  int users;
};

// Maps a patch word to a preset of a loaded file. Entries stay in download order because Find
// returns the first match. serial ties the entry to the handle given to the caller, so
// UnloadInstrument can find it even when two entries share a patch.
struct DmsynthPatch {
  DWORD patch;
  int font;
  int bank;
  int program;
  ULONG serial;
};

// An event copied out of the caller's buffer, with its time already turned into a sample position.
// The bytes are held inline, so queueing one needs no allocation of its own.
struct DmsynthEvent {
  LONGLONG sample;
  DWORD group;
  DWORD size;
  BYTE bytes[kDmsynthLongBytes];
};

// The caller's handle for one download. It carries just the serial; the font and preset stay in
// the port's patches_ list.
class DmsynthDownloaded final : public PlatComObject<IDirectMusicDownloadedInstrument> {
 public:
  explicit DmsynthDownloaded(ULONG serial) : serial_(serial) {}
  ULONG Serial() const { return serial_; }

 private:
  ULONG serial_;
};

class DmsynthPort final : public PlatComObject<IDirectMusicPort, IKsControl, IDirectMusicSynth> {
 public:
  // The synth was built from the settings, so it has to go first. The null checks also cover a
  // port whose Setup stopped halfway.
  ~DmsynthPort() override {
    if (synth_) delete_fluid_synth(synth_);
    if (settings_) delete_fluid_settings(settings_);
    if (sink_) sink_->Release();
  }

  // A parameter counts only if its valid bit is set; otherwise, or when it is zero, the default
  // applies. A request for 5000 voices gives 1024, a request for 0 gives 64, and a rate of 4000 is
  // raised to 8000. On failure the destructor frees whatever was made.
  HRESULT Setup(const DMUS_PORTPARAMS8* params) {
    platdm::QuietFluidLog();
    DWORD valid = params ? params->dwValidParams : 0;
    voices_ = (valid & DMUS_PORTPARAMS_VOICES) && params->dwVoices ? std::min<DWORD>(params->dwVoices, 1024) : 64;
    groups_ = (valid & DMUS_PORTPARAMS_CHANNELGROUPS) && params->dwChannelGroups
                  ? std::min(params->dwChannelGroups, kDmsynthMaxGroups)
                  : 1;
    // Mono needs an explicit request for one channel; a request for 4 gives stereo.
    channels_ = (valid & DMUS_PORTPARAMS_AUDIOCHANNELS) && params->dwAudioChannels == 1 ? 1 : 2;
    rate_ = (valid & DMUS_PORTPARAMS_SAMPLERATE) && params->dwSampleRate ? params->dwSampleRate : 22050;
    rate_ = std::clamp<DWORD>(rate_, 8000, 96000);
    settings_ = new_fluid_settings();
    if (!settings_) return E_OUTOFMEMORY;
    fluid_settings_setnum(settings_, "synth.sample-rate", rate_);
    fluid_settings_setint(settings_, "synth.polyphony", static_cast<int>(voices_));
    // Made for the largest group count, not for groups_, so SetNumChannelGroups can raise the
    // count later without rebuilding the synth.
    fluid_settings_setint(settings_, "synth.midi-channels", 16 * static_cast<int>(kDmsynthMaxGroups));
    // FluidSynth counts stereo pairs here, so 1 means one left and right pair, also when the port
    // delivers mono.
    fluid_settings_setint(settings_, "synth.audio-channels", 1);
    fluid_settings_setint(settings_, "synth.cpu-cores", 1);
    const bool effects = (valid & DMUS_PORTPARAMS_EFFECTS) && params->dwEffectFlags;
    fluid_settings_setint(settings_, "synth.reverb.active", effects ? 1 : 0);
    fluid_settings_setint(settings_, "synth.chorus.active", effects ? 1 : 0);
    synth_ = new_fluid_synth(settings_);
    if (!synth_) return E_OUTOFMEMORY;
    // The queue never grows past this size, and clearing or erasing keeps the storage, so later
    // insertions do not reallocate.
    queue_.reserve(kDmsynthQueueCapacity);
    return S_OK;
  }

  // --- port ---
  HRESULT STDMETHODCALLTYPE PlayBuffer(LPDIRECTMUSICBUFFER buffer) override {
    if (!buffer) return E_POINTER;
    REFERENCE_TIME start = 0;
    DWORD used = 0;
    LPBYTE raw = nullptr;
    buffer->GetUsedBytes(&used);
    // An empty buffer succeeds here, before the other overload checks for a sink.
    if (used == 0) return S_OK;
    buffer->GetStartTime(&start);
    buffer->GetRawBufferPtr(&raw);
    return PlayBuffer(start, raw, used);
  }
  HRESULT STDMETHODCALLTYPE SetReadNotificationHandle(HANDLE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Read(LPDIRECTMUSICBUFFER) override { return E_NOTIMPL; }
  // Loads the instrument's file unless it is already loaded, counts one more user for it and
  // appends a patch entry. Channels are not touched here; the dirty flag makes the next Render
  // choose presets again.
  HRESULT STDMETHODCALLTYPE DownloadInstrument(IDirectMusicInstrument* instrument,
                                               IDirectMusicDownloadedInstrument** out, DMUS_NOTERANGE*,
                                               DWORD) override {
    if (!instrument || !out) return E_POINTER;
    *out = nullptr;
    PlatComPtr<IPlatDMInstrumentSource> source;
    if (FAILED(instrument->QueryInterface(IID_IPlatDMInstrumentSource, source.putVoid()))) return E_INVALIDARG;
    DWORD patch = 0;
    instrument->GetPatch(&patch);
    // Made before the lists are touched, so running out of memory leaves them as they were.
    auto* made = new (std::nothrow) DmsynthDownloaded(++serial_);
    if (!made) return E_OUTOFMEMORY;
    std::lock_guard<std::mutex> guard(lock_);
    int font = -1;
    // Instruments from the same path share one loaded font, so its samples are held once.
    for (DmsynthFont& f : fonts_)
      if (f.path == source->SourcePath()) font = f.id;
    if (font < 0) {
      // The whole file's samples load here, off the render thread.
      font = fluid_synth_sfload(synth_, source->SourcePath().c_str(), 0);
      if (font < 0) {
        made->Release();
        return DMUS_E_LOADER_FORMATNOTSUPPORTED;
      }
      fonts_.push_back({source->SourcePath(), font, 0});
    }
    // Covers both cases: a font just added with zero users goes to 1, a shared one goes up by one.
    for (DmsynthFont& f : fonts_)
      if (f.id == font) ++f.users;
    patches_.push_back({patch, font, source->SourceBank(), source->SourceProgram(), made->Serial()});
    programsDirty_ = true;
    *out = made;
    return S_OK;
  }
  // Removes the handle's patch entry and, if it was the font's last user, the font. If a later
  // download has the same patch number, it now becomes the one Find returns. Unloading the same
  // handle twice gives S_FALSE. The caller's reference to the handle is not released here.
  HRESULT STDMETHODCALLTYPE UnloadInstrument(IDirectMusicDownloadedInstrument* instrument) override {
    if (!instrument) return E_POINTER;
    auto* mine = static_cast<DmsynthDownloaded*>(instrument);
    std::lock_guard<std::mutex> guard(lock_);
    auto it = std::find_if(patches_.begin(), patches_.end(),
                           [&](const DmsynthPatch& p) { return p.serial == mine->Serial(); });
    if (it == patches_.end()) return S_FALSE;
    const int font = it->font;
    patches_.erase(it);
    for (auto f = fonts_.begin(); f != fonts_.end(); ++f)
      if (f->id == font && --f->users == 0) {
        // Channel -1 means all channels, so notes of other fonts are cut too. Voices must stop
        // reading the samples before the font goes.
        fluid_synth_all_sounds_off(synth_, -1);
        fluid_synth_sfunload(synth_, font, 0);
        // Erasing invalidates the iterator, so the loop has to end here.
        fonts_.erase(f);
        break;
      }
    programsDirty_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetLatencyClock(IUnknown** clock) override {
    if (clock) *clock = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetRunningStats(void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Compact() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetCaps(DMUS_PORTCAPS* caps) override { return GetPortCaps(caps); }
  HRESULT STDMETHODCALLTYPE DeviceIoControl(DWORD, void*, DWORD, void*, DWORD, LPDWORD, void*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetNumChannelGroups(DWORD groups) override {
    if (groups == 0 || groups > kDmsynthMaxGroups) return E_INVALIDARG;
    groups_ = groups;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetNumChannelGroups(LPDWORD groups) override {
    if (!groups) return E_POINTER;
    *groups = groups_;
    return S_OK;
  }
  // Either way every voice stops and nothing queued is kept.
  HRESULT STDMETHODCALLTYPE Activate(BOOL enable) override {
    std::lock_guard<std::mutex> guard(lock_);
    active_ = enable != FALSE;
    queue_.clear();
    fluid_synth_all_sounds_off(synth_, -1);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetChannelPriority(DWORD, DWORD, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetChannelPriority(DWORD, DWORD, LPDWORD priority) override {
    if (!priority) return E_POINTER;
    *priority = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetDirectSound(IUnknown*, IUnknown*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetFormat(WAVEFORMATEX* format, LPDWORD formatSize, LPDWORD bufferSize) override {
    if (bufferSize) *bufferSize = 0;
    return GetFormat(format, formatSize);
  }

  // --- property set: the synth sink ---
  HRESULT STDMETHODCALLTYPE KsProperty(KSPROPERTY* property, ULONG length, void* data, ULONG dataLength,
                                       ULONG* returned) override {
    if (returned) *returned = 0;
    if (!property || length < sizeof(KSPROPERTY)) return E_INVALIDARG;
    if (!(property->Set == GUID_DMUS_PROP_SetSynthSink) || property->Id != 0) return E_NOTIMPL;
    if (!(property->Flags & KSPROPERTY_TYPE_SET)) return E_NOTIMPL;
    if (!data || dataLength < sizeof(IDirectMusicSynthSink*)) return E_INVALIDARG;
    IDirectMusicSynthSink* sink = nullptr;
    // The data block holds the interface pointer itself, copied bytewise because the block need
    // not be aligned. A null pointer in it removes the current sink.
    std::memcpy(&sink, data, sizeof sink);
    return SetSynthSink(sink);
  }
  HRESULT STDMETHODCALLTYPE KsMethod(KSPROPERTY*, ULONG, void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE KsEvent(KSPROPERTY*, ULONG, void*, ULONG, ULONG*) override { return E_NOTIMPL; }

  // --- synthesizer ---
  HRESULT STDMETHODCALLTYPE Open(DMUS_PORTPARAMS*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Download(HANDLE*, void*, LPBOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unload(HANDLE, HRESULT (*)(HANDLE, HANDLE), HANDLE) override { return E_NOTIMPL; }
  // Walks the packed events, converts each time through the sink and inserts the event into the
  // queue sorted by sample. An event over 32 bytes, or one that finds the queue full, is skipped
  // while the rest go on, and the result is still S_OK.
  HRESULT STDMETHODCALLTYPE PlayBuffer(REFERENCE_TIME start, LPBYTE buffer, DWORD used) override {
    if (!buffer && used) return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    if (!sink_) return DMUS_E_NOSYNTHSINK;
    size_t at = 0;
    while (at + sizeof(DMUS_EVENTHEADER) <= used) {
      DMUS_EVENTHEADER header;
      std::memcpy(&header, buffer + at, sizeof header);
      // The loop condition ensures that the header fits, so this subtraction cannot wrap. Data
      // said to reach past the buffer ends the walk, and events queued before it stay queued.
      if (header.cbEvent > used - at - sizeof header) break;
      DmsynthEvent event{};
      LONGLONG sample = 0;
      sink_->RefTimeToSample(start + header.rtDelta, &sample);
      event.sample = sample;
      event.group = header.dwChannelGroup;
      event.size = header.cbEvent;
      if (event.size <= kDmsynthLongBytes && queue_.size() < kDmsynthQueueCapacity) {
        std::memcpy(event.bytes, buffer + at + sizeof header, event.size);
        // Events keep their order; equal times stay as packed.
        auto pos = std::upper_bound(queue_.begin(), queue_.end(), event.sample,
                                    [](LONGLONG s, const DmsynthEvent& e) { return s < e.sample; });
        queue_.insert(pos, event);
      }
      // Events are padded to a multiple of eight bytes, so the step is larger than header plus
      // data whenever those do not fill it. Skipped events are stepped over the same way.
      at += DMUS_EVENT_SIZE(static_cast<size_t>(header.cbEvent));
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPortCaps(DMUS_PORTCAPS* caps) override {
    if (!caps) return E_POINTER;
    Plat_DirectMusicSynthCaps(caps);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetMasterClock(IUnknown*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetSynthSink(IDirectMusicSynthSink* sink) override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (sink_) sink_->Release();
      sink_ = sink;
      if (sink_) sink_->AddRef();
    }
    // Called after the lock is released: the sink gets this port and may call back into it, and a
    // locking method would then deadlock on the non-recursive mutex.
    return sink ? sink->Init(this) : S_OK;
  }
  // Splits the block at each due event so that changes land on their exact frame. With position
  // 1000 and 480 frames, an event at 990 is late and applies at frame 0, one at 1100 applies after
  // 100 frames, and one at 1480 waits for the next block; the last 380 frames follow the loop.
  HRESULT STDMETHODCALLTYPE Render(void* buffer, DWORD frames, LONGLONG position) override {
    if (!buffer) return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    float* out = static_cast<float*>(buffer);
    if (programsDirty_) ApplyPrograms();
    DWORD done = 0;
    size_t taken = 0;
    const LONGLONG end = position + frames;
    while (taken < queue_.size() && queue_[taken].sample < end) {
      // Late events move up to the first frame not yet rendered, which keeps the count below from
      // going negative.
      const LONGLONG due = std::max(queue_[taken].sample, position + done);
      Synthesize(out, done, static_cast<DWORD>(due - position - done));
      done = static_cast<DWORD>(due - position);
      Apply(queue_[taken]);
      ++taken;
    }
    // Removed in one go after the loop, since erasing one by one would shift the remaining queue
    // each time.
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(taken));
    // A system-exclusive message applied in the loop may have reset the programs, so they are
    // selected again before the rest of the block.
    if (programsDirty_) ApplyPrograms();
    Synthesize(out, done, frames - done);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFormat(WAVEFORMATEX* format, LPDWORD size) override {
    if (!format && !size) return E_POINTER;
    if (format) {
      // 18 is the byte size of WAVEFORMATEX without trailing padding, which sizeof may include.
      if (size && *size < 18) return E_INVALIDARG;
      format->wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
      format->nChannels = static_cast<WORD>(channels_);
      format->nSamplesPerSec = rate_;
      format->wBitsPerSample = 32;
      // Four bytes per float sample: stereo gives 8 bytes a frame, or 176400 bytes a second at
      // 22050 Hz.
      format->nBlockAlign = static_cast<WORD>(4 * channels_);
      format->nAvgBytesPerSec = rate_ * format->nBlockAlign;
      format->cbSize = 0;
    }
    if (size) *size = 18;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAppend(DWORD* append) override {
    if (!append) return E_POINTER;
    *append = 0;
    return S_OK;
  }

 private:
  // Renders count frames starting at frame at; the caller holds the lock. Stereo is interleaved,
  // left at even and right at odd floats, hence the doubled offset.
  void Synthesize(float* out, DWORD at, DWORD count) {
    if (count == 0) return;
    if (channels_ == 2) {
      fluid_synth_write_float(synth_, static_cast<int>(count), out + 2 * at, 0, 2, out + 2 * at, 1, 2);
      return;
    }
    // Mono: both sides summed at half gain.
    std::fill(out + at, out + at + count, 0.0f);
    float* sides[2] = {out + at, out + at};
    fluid_synth_process(synth_, static_cast<int>(count), 0, nullptr, 2, sides);
    for (DWORD i = 0; i < count; ++i) out[at + i] *= 0.5f;
  }

  // The first match wins, which gives earlier downloads priority. The pointer goes into patches_,
  // so it holds only until that list changes.
  const DmsynthPatch* Find(DWORD patch) const {
    for (const DmsynthPatch& p : patches_)
      if (p.patch == patch) return &p;
    return nullptr;
  }

  // A channel's bank and program become a downloaded preset: the exact
  // patch, else the same program in bank 0; a channel with neither keeps
  // what it had.
  void SelectProgram(int channel) {
    const bool drums = channel % 16 == 9;
    const DWORD prog = program_[channel];
    // The same layout as PatchOfPreset. MSB 1, LSB 0 and program 5 give 0x00010005; failing that,
    // patch 5 is tried, then patch 0. Channels 9 and 25 are drums: they ignore the bank and fall
    // back to kit 0.
    const DWORD patch = drums ? (0x80000000u | prog) : (bankMsb_[channel] << 16 | bankLsb_[channel] << 8 | prog);
    const DmsynthPatch* p = Find(patch);
    if (!p) p = Find(drums ? 0x80000000u : prog);
    if (!p && !drums) p = Find(0);
    if (p) fluid_synth_program_select(synth_, channel, p->font, p->bank, p->program);
  }
  void ApplyPrograms() {
    programsDirty_ = false;
    for (int c = 0; c < 16 * static_cast<int>(kDmsynthMaxGroups); ++c) SelectProgram(c);
  }

  // Applies one event at the current render position. While the port is inactive, events are still
  // taken from the queue but have no effect.
  void Apply(const DmsynthEvent& e) {
    if (!active_ || e.size == 0) return;
    if (e.bytes[0] == 0xF0) {
      // System exclusive without its framing bytes.
      if (e.size >= 3 && e.bytes[e.size - 1] == 0xF7) {
        // F0 and F7 are left out, so a six-byte message passes four bytes. This comes before the
        // group check, so system-exclusive data acts whatever its group.
        fluid_synth_sysex(synth_, reinterpret_cast<const char*>(e.bytes + 1), static_cast<int>(e.size - 2), nullptr,
                          nullptr, nullptr, 0);
        // A General MIDI mode message, F0 7E, device, 09, mode, F7. Device and mode are not looked
        // at. Every channel returns to bank 0, program 0.
        if (e.size == 6 && e.bytes[1] == 0x7E && e.bytes[3] == 0x09) {
          std::fill(std::begin(program_), std::end(program_), 0u);
          std::fill(std::begin(bankMsb_), std::end(bankMsb_), 0u);
          std::fill(std::begin(bankLsb_), std::end(bankLsb_), 0u);
          programsDirty_ = true;
        }
      }
      return;
    }
    if (e.group == 0 || e.group > groups_) return;
    // Group 2 with status 0x93 gives channel 16 + 3 = 19.
    const int channel = static_cast<int>((e.group - 1) * 16 + (e.bytes[0] & 0x0F));
    // A missing data byte reads as 0, and the mask keeps values within 0 to 127.
    const BYTE d1 = e.size > 1 ? e.bytes[1] & 0x7F : 0;
    const BYTE d2 = e.size > 2 ? e.bytes[2] & 0x7F : 0;
    switch (e.bytes[0] & 0xF0) {
      case 0x80: fluid_synth_noteoff(synth_, channel, d1); break;
      case 0x90: fluid_synth_noteon(synth_, channel, d1, d2); break;
      case 0xA0: fluid_synth_key_pressure(synth_, channel, d1, d2); break;
      case 0xB0:
        // Bank selects are only remembered, not passed on, because the downloads decide what a
        // bank means. They take effect with the next program change or the next ApplyPrograms.
        if (d1 == 0) bankMsb_[channel] = d2;
        else if (d1 == 32) bankLsb_[channel] = d2;
        else fluid_synth_cc(synth_, channel, d1, d2);
        break;
      case 0xC0:
        program_[channel] = d1;
        SelectProgram(channel);
        break;
      case 0xD0: fluid_synth_channel_pressure(synth_, channel, d1); break;
      // Joins two 7-bit halves into 14 bits, low half first: 0 and 64 give 8192, the centre.
      case 0xE0: fluid_synth_pitch_bend(synth_, channel, d1 | (d2 << 7)); break;
      default: break;
    }
  }

  // Held while events are queued, instruments are loaded or unloaded, and blocks are rendered, so
  // a long file load makes Render wait.
  std::mutex lock_;
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  IDirectMusicSynthSink* sink_ = nullptr;
  DWORD voices_ = 64, groups_ = 1, channels_ = 2, rate_ = 22050;
  // Starts off: until Activate turns it on, events that come due are discarded.
  bool active_ = false;
  // Set when downloads change or a reset arrives; it starts true so that the first Render selects
  // programs.
  bool programsDirty_ = true;
  ULONG serial_ = 0;
  std::vector<DmsynthFont> fonts_;
  std::vector<DmsynthPatch> patches_;
  std::vector<DmsynthEvent> queue_;
  // Last program and bank halves received per channel, indexed by (group - 1) * 16 + channel. They
  // are kept even if no download matches, so a later download can still satisfy them.
  DWORD program_[32] = {};
  DWORD bankMsb_[32] = {};
  DWORD bankLsb_[32] = {};
};

}  // namespace

// Describes the port without needing an instance. The group, voice and channel maximums match the
// limits that Setup enforces.
void Plat_DirectMusicSynthCaps(DMUS_PORTCAPS* caps) {
  if (!caps) return;
  std::memset(caps, 0, sizeof *caps);
  caps->dwSize = sizeof *caps;
  caps->dwFlags = DMUS_PC_DLS | DMUS_PC_SOFTWARESYNTH | DMUS_PC_GMINHARDWARE;
  caps->guidPort = GUID_PlatSoftwareSynthPort;
  caps->dwClass = DMUS_PC_OUTPUTCLASS;
  caps->dwType = DMUS_PORT_USER_MODE_SYNTH;
  caps->dwMaxChannelGroups = kDmsynthMaxGroups;
  caps->dwMaxVoices = 1024;
  caps->dwMaxAudioChannels = 2;
  static constexpr char16_t kDescription[] = u"Software Synthesizer";
  // sizeof includes the terminating zero, so the copied name is terminated.
  std::memcpy(caps->wszDescription, kDescription, sizeof kDescription);
}

HRESULT Plat_CreateDirectMusicSynthPort(const DMUS_PORTPARAMS8* params, IDirectMusicPort** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto made = PlatComPtr<DmsynthPort>::Adopt(new (std::nothrow) DmsynthPort);
  if (!made) return E_OUTOFMEMORY;
  // On failure the smart pointer drops the port, and the caller's pointer stays null. On success
  // the caller gets a reference of its own, since the smart pointer gives up its one on return.
  const HRESULT hr = made->Setup(params);
  if (FAILED(hr)) return hr;
  *out = made.get();
  (*out)->AddRef();
  return S_OK;
}
