// The MIDI object of a MIDI track: binds the track record to its event
// stream, its MIDI output and its per-channel playback settings, and is the
// interface the project model, the engine's player and MIDI plug-ins use.
//
// miditrack.cpp holds creation, the interfaces and the stream binding,
// miditrack_channels.cpp the trims, masks, transpose and key,
// miditrack_persist.cpp the track record, miditrack_plugins.cpp the plug-in
// host, its records, walk and notices, miditrack_pluginedit.cpp the plug-ins'
// edits, selections and edit brackets, miditrack_plugintime.cpp tempo, time,
// properties, ports, live events and the preview.
#pragma once

#include <atomic>
#include <vector>

#include "host/engine.h"
#include "midi4/midievent.h"
#include "midi4/midiplugin.h"
#include "midi4/midiplugitem.h"
#include "midi4/midistream.h"
#include "midi4/midireset.h"
#include "platform/com/stream.h"
#include "platform/com/unknown.h"
#include "platform/threads/critical_section.h"
#include "tarnk/fxhost/midi/zuvareg.h"
#include "tracks/midiobject.h"

struct tKVTRACK;
struct tKVEVENT;
struct tKVMEDIA;
struct IZUVAHost;

class CKvMidiStreamSink;

inline constexpr size_t kKvMidiChannelSettingsBytes = 8592;

class CKvMidiTrack : public PlatComObject<IKVMidiTrack> {
 public:
  CKvMidiTrack();
  // The object behind a track interface of ours; null for any other object.
  static CKvMidiTrack* From(IUnknown* object);
  // With addDefaultPlugins the MIDI plug-ins the track defaults name join
  // the new track's chain.
  HRESULT Init(bool addDefaultPlugins);

  HRESULT STDMETHODCALLTYPE GetTrackName(LPWSTR buffer, LONG length) override;
  HRESULT STDMETHODCALLTYPE Reserved5() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddPlugin(const _zuvareginfo* record) override;
  HRESULT STDMETHODCALLTYPE GetPlugin(LONG index, _zuvareginfo** record) override;
  HRESULT STDMETHODCALLTYPE RemovePlugin(LONG index) override;
  LONG STDMETHODCALLTYPE FindPlugin(const _zuvareginfo* record) override;
  HRESULT STDMETHODCALLTYPE Reserved10() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reserved11() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reserved12(DWORD_PTR* out) override;
  HRESULT STDMETHODCALLTYPE First(tKVMIDIWALK* walk, LONG level, void* item, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Next(tKVMIDIWALK* walk, LONG level, void* item, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Previous(tKVMIDIWALK* walk, LONG level, void* item, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Get(tKVMIDIWALK* walk, LONG level, void* item, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Set(const tKVMIDIITEMREF* at, LONG level, const void* info, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Insert(tKVMIDIITEMREF* at, LONG level, const void* item) override;
  HRESULT STDMETHODCALLTYPE Reserved19(LONG level, void* out) override { return LevelNotImplemented(level, out); }
  HRESULT STDMETHODCALLTYPE Reserved20(LONG level, void* out) override { return LevelNotImplemented(level, out); }
  HRESULT STDMETHODCALLTYPE Delete(const tKVMIDIITEMREF* at, LONG level) override;
  HRESULT STDMETHODCALLTYPE BeginEdit(DWORD kind, LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE EndEdit(BOOL cancel) override;
  HRESULT STDMETHODCALLTYPE Select(LONG level, const tKVMIDIITEMREF* at, DWORD flags, const LONGLONG* range) override;
  HRESULT STDMETHODCALLTYPE Reserved25() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reserved26() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetHostName(LPWSTR buffer, LONG length, LONG* trackNumber) override;
  HRESULT STDMETHODCALLTYPE GetTrackTitle(LPWSTR buffer, LONG length) override;
  HRESULT STDMETHODCALLTYPE GetMediaName(LPWSTR, LONG) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE GetTempoAt(LONGLONG time, double* tempo, LONGLONG* nextChange) override;
  HRESULT STDMETHODCALLTYPE Reserved31() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetMeterAt(LONGLONG time, LONG* meter) override;
  HRESULT STDMETHODCALLTYPE Reserved33() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reserved34() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reserved35() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetPlayRange(tKVMIDIPLUGINTIME* range) override;
  HRESULT STDMETHODCALLTYPE SetPlayRange(const tKVMIDIPLUGINTIME* range) override;
  HRESULT STDMETHODCALLTYPE GetPosition(tKVMIDIPLUGINTIME* position) override;
  HRESULT STDMETHODCALLTYPE SetPosition(const tKVMIDIPLUGINTIME* position) override;
  HRESULT STDMETHODCALLTYPE GetPlayState(DWORD* state) override;
  HRESULT STDMETHODCALLTYPE Play(DWORD flags) override;
  HRESULT STDMETHODCALLTYPE GetProperty(REFGUID id, DWORD bytes, void* data) override;
  HRESULT STDMETHODCALLTYPE SetProperty(REFGUID id, DWORD bytes, const void* data) override;
  HRESULT STDMETHODCALLTYPE ConvertTime(LONGLONG value, DWORD source, LONGLONG* out, DWORD target) override;
  HRESULT STDMETHODCALLTYPE ToBarsBeats(LONGLONG ticks, DWORD format, tKVMIDIBARSBEATS* out) override;
  HRESULT STDMETHODCALLTYPE FromBarsBeats(const tKVMIDIBARSBEATS* in, LONGLONG* out) override;
  HRESULT STDMETHODCALLTYPE GetTimeBase(DWORD format, LONG* base) override;
  HRESULT STDMETHODCALLTYPE GetPortList(BOOL outputs, tKVMIDIPORTLIST* list) override;
  HRESULT STDMETHODCALLTYPE Reserved49() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved50() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SendPluginEvent(const tKVMIDIPLUGINEVENT* event, BOOL live) override;
  HRESULT STDMETHODCALLTYPE SetStream(IKVMidiStream* stream, BOOL resetSettings) override;
  HRESULT STDMETHODCALLTYPE GetStream(IKVMidiStream** out, BOOL clone) override;
  HRESULT STDMETHODCALLTYPE SetTrack(tKVTRACK* track) override;
  HRESULT STDMETHODCALLTYPE ReleasePluginHost() override;
  HRESULT STDMETHODCALLTYPE GetTrackEvent(tKVEVENT** event) override;
  BOOL STDMETHODCALLTYPE IsShown() override;
  HRESULT STDMETHODCALLTYPE SetOutputMask(DWORD bits, BOOL on, const GUID* value) override;
  HRESULT STDMETHODCALLTYPE GetOutputMask(DWORD* mask, GUID* value) override;
  BOOL STDMETHODCALLTYPE IsLooping() override { return loopOn_ ? FALSE : TRUE; }
  HRESULT STDMETHODCALLTYPE SetLoop(BOOL on, const LONGLONG* start, const LONGLONG* length) override;
  HRESULT STDMETHODCALLTYPE CallStreamCallback() override;
  HRESULT STDMETHODCALLTYPE Reserved63() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetFilter(tKVMIDIFILTER* filter) override;
  HRESULT STDMETHODCALLTYPE Reserved65() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetFilter(const tKVMIDIFILTER* filter) override;
  HRESULT STDMETHODCALLTYPE SetOutputPort(const GUID* id) override;
  HRESULT STDMETHODCALLTYPE GetOutputPort(LPWSTR name, LONG length, LONG* kind) override;
  HRESULT STDMETHODCALLTYPE ClearOutputName() override;
  LONGLONG STDMETHODCALLTYPE GetLoopStart() override;
  double STDMETHODCALLTYPE GetTempo() override;
  float STDMETHODCALLTYPE GetVolumeTrim(LONG channel) override;
  HRESULT STDMETHODCALLTYPE SetVolumeTrim(float value, LONG channel) override;
  float STDMETHODCALLTYPE GetPanTrim(LONG channel) override;
  HRESULT STDMETHODCALLTYPE SetPanTrim(float value, LONG channel) override;
  float STDMETHODCALLTYPE GetSendLevel(LONG) override { return 0.0f; }
  HRESULT STDMETHODCALLTYPE SetSendLevel(float, LONG) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Reserved78() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reserved79() override { return S_FALSE; }
  float STDMETHODCALLTYPE GetEffectSendLevel(LONG) override { return 0.0f; }
  HRESULT STDMETHODCALLTYPE SetEffectSendLevel(float, LONG) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Reserved82() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reserved83() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetWord1(DWORD value) override;
  DWORD STDMETHODCALLTYPE GetWord1() override { return word1_; }
  HRESULT STDMETHODCALLTYPE SetWord2(DWORD value) override;
  DWORD STDMETHODCALLTYPE GetWord2() override { return word2_; }
  HRESULT STDMETHODCALLTYPE SetSolo(LONG channel, BOOL on) override;
  BOOL STDMETHODCALLTYPE IsNotSoloed(LONG channel) override;
  HRESULT STDMETHODCALLTYPE SetMute(LONG channel, BOOL on) override;
  BOOL STDMETHODCALLTYPE IsNotMuted(LONG channel) override;
  HRESULT STDMETHODCALLTYPE OnTrackOption(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTranspose(LONG channel, LONG semitones) override;
  LONG STDMETHODCALLTYPE GetTranspose(LONG channel) override;
  HRESULT STDMETHODCALLTYPE SetKey(LONG key) override;
  LONG STDMETHODCALLTYPE GetKey() override { return key_; }
  HRESULT STDMETHODCALLTYPE CreateSink(IUnknown** sink) override;
  HRESULT STDMETHODCALLTYPE Reserved98() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE StartPlay() override;
  HRESULT STDMETHODCALLTYPE StopPlay() override;
  HRESULT STDMETHODCALLTYPE SendVolumePan(IUnknown* output, LONGLONG time) override;
  HRESULT STDMETHODCALLTYPE ProcessOutputEvent(tKVMIDIEVENT* event, BOOL force) override;
  HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL withPlugins, BOOL withoutEvents) override;
  HRESULT STDMETHODCALLTYPE LoadBlob(IStream* stream) override;
  HRESULT STDMETHODCALLTYPE ApplyBlob() override;
  HRESULT STDMETHODCALLTYPE SavePluginStates() override;
  HRESULT STDMETHODCALLTYPE RestorePluginStates() override;
  HRESULT STDMETHODCALLTYPE SavePlugins(IStream* stream, DWORD kind, DWORD* bytes) override;
  HRESULT STDMETHODCALLTYPE LoadPlugins(IStream* stream, DWORD kind) override;
  HRESULT STDMETHODCALLTYPE Reserved110() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE ClearPreviewFlag() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE SaveToFile(LPCWSTR path, DWORD flag, LONGLONG start, LONGLONG length) override;
  HRESULT STDMETHODCALLTYPE SetPositionTime(LONGLONG time, double bpm) override;

  // What the project model asks beyond the table: whether the track has its
  // data, the media's MIDI data handed over, the whole record read and
  // applied, the engine port index the track plays to (-1 for none) and
  // choosing it.
  virtual BOOL HasData();
  virtual HRESULT SetMediaData(tKVMEDIA* media);
  virtual HRESULT LoadRecord(IStream* stream);
  virtual LONG PortIndex() const { return portIndex_; }
  const GUID& PortId() const { return outputId_; }
  virtual HRESULT LookupPort(LONG index);
  // The track takes the engine output at `index` (its kind, name and
  // identifier), or no output for a negative index; a change of port is
  // announced to the player and the sinks. S_FALSE when the engine has no
  // output there.
  virtual HRESULT SelectPort(LONG index);
  // The engine's outputs were renumbered around the track's port: the track
  // keeps its port under the new number. A track that knows its port only by
  // number now plays through the port of the new number, which is announced.
  // S_FALSE when the number is already the track's.
  virtual HRESULT RenumberPort(LONG index);

  // The plug-in host side as the undo records and the engine reach it: the
  // track's stream, its lock, notices queued for the host, the refresh after
  // an undo or redo, and the end of a plug-in edit the engine closes.
  CKvMidiStream* EditStream() const;
  // Held around every read of the track's sinks and every edit of its data.
  CRITICAL_SECTION* TrackLock() { return &lock_; }
  bool BankGrouping() const { return bankGrouping_ != 0; }
  void QueueNotice(const tKVMIDINOTICE& notice);
  // The notices waiting for delivery, oldest first.
  const std::vector<tKVMIDINOTICE>& QueuedNotices() const { return notices_; }
  void RefreshAfterUndo();
  void EndPluginEdit();
  LONG PluginCount() const { return static_cast<LONG>(plugins_.size()); }
  // A host's call of one of this track's slots, by its place in the table.
  HRESULT CallSlot(int slot, const DWORD_PTR* args);

  // Read by the engine's player.
  tKVTRACK* TrackRecord() const { return track_; }
  WORD SoloMask() const { return soloMask_; }
  WORD MuteMask() const { return muteMask_; }
  WORD SilencedMask() const { return silencedMask_; }
  WORD StreamChannelMask() const { return streamChannels_; }
  BYTE LastVolume(int channel) const { return lastVolume_[channel & 15]; }
  BYTE LastPan(int channel) const { return lastPan_[channel & 15]; }
  const BYTE* ChannelSettings() const { return settings_; }

  // Output processing the engine's player asks for (miditrack_output.cpp).
  // Key following and transposition of a note-on or polyphonic pressure;
  // projectKey is the project's key (0-127, 127 none) where the event plays.
  void ApplyKeyAndTranspose(tKVMIDIEVENT* event, LONG projectKey);
  // The project's key at a project tick, 127 when there is none.
  static LONG ProjectKeyAt(LONGLONG projectTick);
  // Notes what StopPlay must reset (pitch bends, held controllers).
  KvMidiResetRecorder& ResetRecorder() { return reset_; }
  // While playing marks the sinks for a refresh by the player; otherwise
  // every sink re-reads the stream and rebuilds its chase from 0.
  HRESULT NotifySinks(BOOL playing, BOOL reset);
  // Solo/mute as the engine silences channels; sets the pending flag.
  HRESULT SetSilenced(LONG channel, BOOL on);
  BOOL IsNotSilenced(LONG channel);
  // The output the track plays through now (its port, else the port of its
  // index), not referenced; null without one.
  IUnknown* FindOutput() const;

 protected:
  ~CKvMidiTrack() override;
  HRESULT QueryOther(REFIID iid, void** out) override;

 private:
  friend class CKvMidiStreamSink;
  HRESULT AddSink(CKvMidiStreamSink* sink);
  void RemoveSink(CKvMidiStreamSink* sink);
  void GetStreamCallback(IKVMidiStream::FilterProc* proc, void** context);
  void RefreshOutputName();
  void AnnounceOutputChange();
  static HRESULT LevelNotImplemented(LONG level, void* out);
  void ResetChannelSettings();
  float TrimAt(size_t at) const;
  void SetTrimAt(size_t at, float value);
  HRESULT SetTrim(size_t at, bool channel, float value);
  static LONG STDMETHODCALLTYPE FilterEvent(void* context, const tKVMIDIEVENT* event, DWORD* more);
  HRESULT ApplyRecord(const BYTE* record, size_t size, DWORD version);
  // The plug-in host side (miditrack_plugins.cpp, miditrack_pluginedit.cpp, miditrack_plugintime.cpp).
  HRESULT CreatePluginHost();
  void AddDefaultPlugins();
  void FreePlugins();
  HRESULT CheckBlock(const tKVMIDIBLOCK* block) const;
  HRESULT CheckNode(const tKVMIDIBLOCK* block, const tKVMIDINODE* node, LONG* index) const;
  HRESULT Walk(int step, tKVMIDIWALK* walk, LONG level, void* item, DWORD flags);
  HRESULT WalkEvents(int step, tKVMIDIWALK* walk, tKVMIDIPLUGINEVENT* item, DWORD flags);
  bool Passes(const tKVMIDIBLOCK* block, const tKVMIDIITEMSPAN& span, DWORD flags) const;
  void FillTrackItem(tKVMIDIBLOCK* block, tKVMIDIPLUGINTRACK* item, bool names);
  void RaiseNotice(const tKVMIDINOTICE& notice);
  // A notice of a changed setting (transpose, key, output port): no range, no items.
  void RaiseSettingNotice(const GUID& id, DWORD state);
  void AnnounceStream(IKVMidiStream* old, IKVMidiStream* now);
  void RaiseData(LONG level, DWORD change, LONGLONG a, LONGLONG b, const tKVMIDIITEMREF& first,
                 const tKVMIDIITEMREF& second);
  void DeliverNotices();
  void AfterEdit();
  void RecomputeMutes();
  HRESULT RecordEvents(const tKVMIDIBLOCK* block, LONG first, LONG last, LONG newFirst, LONG newLast, DWORD kind);
  HRESULT RecordBlock(LONG block, DWORD word, DWORD kind);
  HRESULT SetBlockItem(tKVMIDIBLOCK* block, const tKVMIDIPLUGINTRACK* info, DWORD flags);
  HRESULT InsertBlockItem(tKVMIDIITEMREF* at, const tKVMIDIPLUGINTRACK* item);
  HRESULT DeleteBlockItem(tKVMIDIBLOCK* block);
  HRESULT InsertEventItem(tKVMIDIITEMREF* at, const tKVMIDIPLUGINEVENT* item);
  HRESULT SetEventItem(const tKVMIDIITEMREF* at, const tKVMIDIPLUGINEVENT* info, DWORD flags);
  HRESULT DeleteEventItem(const tKVMIDIITEMREF* at);
  void RenameFromMeta(tKVMIDIBLOCK* block, const tKVMIDIPLUGINEVENT& item);
  void RenameTrackNameMeta(tKVMIDIBLOCK* block);
  double PreviewBpm();
  bool IsPreviewing();
  bool HasOutput() const { return !(outputKind_ == KVMIDIOUT_NONE && portIndex_ < 0); }
  void RaisePlayState();
  void RaiseRange();
  void SeekPreview();
  void ClampPlayRange();

  PlatComPtr<IKVMidiStream> stream_;
  tKVTRACK* track_ = nullptr;
  LONG sinksEnabled_ = 0;
  BYTE* blob_ = nullptr;
  DWORD blobBytes_ = 0;
  DWORD blobVersion_ = 0;
  WCHAR outputName_[260] = {};
  LONG outputKind_ = KVMIDIOUT_NONE;
  GUID outputId_{};
  GUID previousOutputId_{};
  LONG portIndex_ = -1;
  DWORD outputMask_ = 0;
  GUID outputValue_{};
  LONG pending_ = 0;
  LONG playing_ = 0;
  LONG loopOn_ = 0;
  DWORD playCounters_[4] = {};
  DWORD word1_ = 0;
  DWORD word2_ = 0;
  BYTE lastVolume_[16] = {};
  BYTE lastPan_[16] = {};
  BYTE settings_[kKvMidiChannelSettingsBytes] = {};
  WORD soloMask_ = 0;
  WORD muteMask_ = 0;
  WORD silencedMask_ = 0;
  WORD streamChannels_ = 0;
  LONG transpose_[16] = {};
  LONG key_ = 127;
  IZUVAHost* host_ = nullptr;
  PlatComPtr<IUnknown> hostClient_;  // what the host calls this track through
  bool hostServes_ = false;  // the host holds the client
  std::vector<_zuvareginfo*> plugins_;
  std::vector<tKVMIDINOTICE> notices_;
  LONG bankGrouping_ = 1;
  LONG brackets_ = 0;
  DWORD editKind_ = 0;
  std::vector<DWORD> bracketEntries_;  // per open bracket: lock taken, undo step opened
  tKVMIDIPLUGINTIME position_{0, 0, KVPLUG_TIMEFORMAT_TICKS, 0};
  LONGLONG rangeStart_ = 0;
  LONGLONG rangeLength_ = 0;
  LONG previewLoop_ = 0;
  LONGLONG previewStart_ = 0;
  // Plug-in states (miditrack_pluginstate.cpp): the state kept for a
  // plug-in record (SavePluginStates, or loaded with the record), and the
  // records read from a project's sections until the track applies them.
  struct KeptPluginState {
    const _zuvareginfo* record;
    std::vector<BYTE> state;
  };
  struct LoadedPlugin {
    _zuvareginfo info;
    std::vector<BYTE> state;
  };
  std::vector<KeptPluginState> keptStates_;
  std::vector<LoadedPlugin> loadedPlugins_;
  std::vector<BYTE>* KeptStateOf(const _zuvareginfo* record);
  void ForgetKeptState(const _zuvareginfo* record);
  // The instance's state through IPersistStream (S_FALSE: no instance or no
  // such interface), and a state loaded into it.
  HRESULT SaveInstanceState(const _zuvareginfo* record, std::vector<BYTE>* state);
  HRESULT LoadInstanceState(const _zuvareginfo* record, const std::vector<BYTE>& state);
  // Adds the loaded plug-ins the track does not have yet, with their states.
  HRESULT ApplyLoadedPlugins();
  // The engine host's output whose shown name is `name`; 0 (the first) when none.
  LONG PortIndexByName(LPCWSTR name) const;
  CRITICAL_SECTION lock_;
  // Output side: the sinks made for readers (not referenced: a sink leaves
  // the list when it goes) and what StopPlay resets.
  std::vector<CKvMidiStreamSink*> sinks_;
  KvMidiResetRecorder reset_;
};

// Makes a MIDI track object with its first reference.
HRESULT MidiTrackCreate(IKVMidiTrack** out);

// The project model's calls beyond the table (MidiTrack_HasData...) are
// declared in host/engine.h and answered by media/enginecalls.cpp.
