// What the MIDI track code offers the project model: the MIDI object a MIDI
// track plays through and the MIDI stream of each of its events. The MIDI
// code (midi4/) implements both; the project model holds them, persists them
// through their own payloads and forwards track settings.
#pragma once

#include "platform/com/stream.h"
#include "platform/com/unknown.h"
#include "platform/types.h"

// An event's MIDI data (payload kind 37): the interface of the stream
// object a MIDI event holds as its source object.
inline constexpr IID IID_IKvMidiEventStream = {0x2071AAEB, 0x1DB0, 0x4435, {0x80, 0xEC, 0x83, 0xBA, 0xD8, 0xC5, 0xDC, 0xBE}};
struct IKvMidiEventStream : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Persist(IStream* stream, BOOL withContents) = 0;
  virtual HRESULT STDMETHODCALLTYPE Load(IStream* stream, BOOL withContents) = 0;
};
PLAT_INTERFACE(IKvMidiEventStream, IID_IKvMidiEventStream, IUnknown);

// A MIDI track's object (payload kind 34, file chunks of the MIDI track
// lists): the interface the project model, the engine's player and MIDI
// plug-ins use; its object is midi4/miditrack.h.
struct tKVTRACK;
struct tKVEVENT;
struct tKVMIDIEVENT;
struct tKVMIDIWALK;
struct tKVMIDIITEMREF;
struct tKVMIDIPLUGINTIME;
struct tKVMIDIBARSBEATS;
struct tKVMIDIPORTLIST;
struct tKVMIDIPLUGINEVENT;
struct tKVMIDIFILTER;
struct IKVMidiStream;
struct _zuvareginfo;

// The track record flag of a track that does not play (no output, no solo).
inline constexpr DWORD kKvTrackMidiDisabled = 0x100000;

inline constexpr IID IID_IKVMidiTrack = {0x638F1F20, 0x046E, 0x4B7A, {0xAD, 0x84, 0x22, 0x47, 0x24, 0x98, 0xED, 0x71}};
inline constexpr IID IID_IKvMidiPluginApp = {0xC0F3C22F, 0xD7C0, 0x486F, {0xA9, 0x11, 0xAC, 0x5D, 0x08, 0x14, 0x6A, 0x73}};
inline constexpr IID IID_IKvMidiPluginHostSide = {0x1A9C00D8, 0xC850, 0x4861, {0x91, 0xAB, 0x0C, 0x15, 0x34, 0xF8, 0x40, 0x3E}};
inline constexpr IID IID_IKvSoftSynthDeviceOfTrack = {0x69586CC8, 0x9E85, 0x47D8, {0x93, 0xB3, 0x4E, 0xAD, 0x90, 0x66, 0x0A, 0xAE}};

// A media flag: the media is hidden, and its track's data not taken.
inline constexpr DWORD kKvMidiMediaHidden = 0x20;

// Output kinds.
#define KVMIDIOUT_NONE (-1)
#define KVMIDIOUT_SOFTSYNTH 3

// Output mask bits the player reads.
#define KVMIDIOUTMASK_RESTART1 0x001u
#define KVMIDIOUTMASK_RESTART2 0x002u
#define KVMIDIOUTMASK_MOVED 0x100u
#define KVMIDIOUTMASK_RESTART3 0x200u
#define KVMIDIOUTMASK_SINKS 0x400u

// Operations in the order of the interface table.
struct IKVMidiTrack : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTrackName(LPWSTR buffer, LONG length) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved5() = 0;
  // Access for MIDI plug-ins: their records, the track's data by level, edits.
  virtual HRESULT STDMETHODCALLTYPE AddPlugin(const _zuvareginfo* record) = 0;
  // S_OK and the record (not a copy), S_FALSE past the last one.
  virtual HRESULT STDMETHODCALLTYPE GetPlugin(LONG index, _zuvareginfo** record) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemovePlugin(LONG index) = 0;
  virtual LONG STDMETHODCALLTYPE FindPlugin(const _zuvareginfo* record) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved10() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved11() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved12(DWORD_PTR* out) = 0;
  // Items by level (1 blocks, 2 regions, 3 events; midiplugin.h).
  virtual HRESULT STDMETHODCALLTYPE First(tKVMIDIWALK* walk, LONG level, void* item, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Next(tKVMIDIWALK* walk, LONG level, void* item, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Previous(tKVMIDIWALK* walk, LONG level, void* item, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Get(tKVMIDIWALK* walk, LONG level, void* item, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Set(const tKVMIDIITEMREF* at, LONG level, const void* info, DWORD flags) = 0;
  // at: in the block (level 3), out the new item.
  virtual HRESULT STDMETHODCALLTYPE Insert(tKVMIDIITEMREF* at, LONG level, const void* item) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved19(LONG level, void* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved20(LONG level, void* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE Delete(const tKVMIDIITEMREF* at, LONG level) = 0;
  virtual HRESULT STDMETHODCALLTYPE BeginEdit(DWORD kind, LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE EndEdit(BOOL cancel) = 0;
  virtual HRESULT STDMETHODCALLTYPE Select(LONG level, const tKVMIDIITEMREF* at, DWORD flags, const LONGLONG* range) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved25() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved26() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHostName(LPWSTR buffer, LONG length, LONG* trackNumber) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTrackTitle(LPWSTR buffer, LONG length) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMediaName(LPWSTR buffer, LONG length) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTempoAt(LONGLONG time, double* tempo, LONGLONG* nextChange) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved31() = 0;
  // {1, numerator, denominator code (0-5 for 1-32)}.
  virtual HRESULT STDMETHODCALLTYPE GetMeterAt(LONGLONG time, LONG* meter) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved33() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved34() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved35() = 0;
  // The transport of the track's preview.
  virtual HRESULT STDMETHODCALLTYPE GetPlayRange(tKVMIDIPLUGINTIME* range) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPlayRange(const tKVMIDIPLUGINTIME* range) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPosition(tKVMIDIPLUGINTIME* position) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPosition(const tKVMIDIPLUGINTIME* position) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPlayState(DWORD* state) = 0;
  virtual HRESULT STDMETHODCALLTYPE Play(DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProperty(REFGUID id, DWORD bytes, void* data) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetProperty(REFGUID id, DWORD bytes, const void* data) = 0;
  virtual HRESULT STDMETHODCALLTYPE ConvertTime(LONGLONG value, DWORD source, LONGLONG* out, DWORD target) = 0;
  virtual HRESULT STDMETHODCALLTYPE ToBarsBeats(LONGLONG ticks, DWORD format, tKVMIDIBARSBEATS* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE FromBarsBeats(const tKVMIDIBARSBEATS* in, LONGLONG* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTimeBase(DWORD format, LONG* base) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPortList(BOOL outputs, tKVMIDIPORTLIST* list) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved49() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved50() = 0;
  virtual HRESULT STDMETHODCALLTYPE SendPluginEvent(const tKVMIDIPLUGINEVENT* event, BOOL live) = 0;
  // The track's data.
  virtual HRESULT STDMETHODCALLTYPE SetStream(IKVMidiStream* stream, BOOL resetSettings) = 0;
  // S_FALSE without a stream.
  virtual HRESULT STDMETHODCALLTYPE GetStream(IKVMidiStream** out, BOOL clone) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTrack(tKVTRACK* track) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReleasePluginHost() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTrackEvent(tKVEVENT** event) = 0;
  virtual BOOL STDMETHODCALLTYPE IsShown() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOutputMask(DWORD bits, BOOL on, const GUID* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetOutputMask(DWORD* mask, GUID* value) = 0;
  virtual BOOL STDMETHODCALLTYPE IsLooping() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLoop(BOOL on, const LONGLONG* start, const LONGLONG* length) = 0;
  virtual HRESULT STDMETHODCALLTYPE CallStreamCallback() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved63() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFilter(tKVMIDIFILTER* filter) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved65() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFilter(const tKVMIDIFILTER* filter) = 0;
  // The output.
  virtual HRESULT STDMETHODCALLTYPE SetOutputPort(const GUID* id) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetOutputPort(LPWSTR name, LONG length, LONG* kind) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearOutputName() = 0;
  virtual LONGLONG STDMETHODCALLTYPE GetLoopStart() = 0;
  virtual double STDMETHODCALLTYPE GetTempo() = 0;
  // Channel settings; a channel outside 0-15 means the track.
  virtual float STDMETHODCALLTYPE GetVolumeTrim(LONG channel) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetVolumeTrim(float value, LONG channel) = 0;
  virtual float STDMETHODCALLTYPE GetPanTrim(LONG channel) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPanTrim(float value, LONG channel) = 0;
  virtual float STDMETHODCALLTYPE GetSendLevel(LONG channel) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSendLevel(float value, LONG channel) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved78() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved79() = 0;
  virtual float STDMETHODCALLTYPE GetEffectSendLevel(LONG channel) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetEffectSendLevel(float value, LONG channel) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved82() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved83() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetWord1(DWORD value) = 0;
  virtual DWORD STDMETHODCALLTYPE GetWord1() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetWord2(DWORD value) = 0;
  virtual DWORD STDMETHODCALLTYPE GetWord2() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSolo(LONG channel, BOOL on) = 0;
  virtual BOOL STDMETHODCALLTYPE IsNotSoloed(LONG channel) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMute(LONG channel, BOOL on) = 0;
  virtual BOOL STDMETHODCALLTYPE IsNotMuted(LONG channel) = 0;
  // Told the track record's option flag; nothing depends on it here.
  virtual HRESULT STDMETHODCALLTYPE OnTrackOption(BOOL on) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTranspose(LONG channel, LONG semitones) = 0;
  virtual LONG STDMETHODCALLTYPE GetTranspose(LONG channel) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetKey(LONG key) = 0;
  virtual LONG STDMETHODCALLTYPE GetKey() = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateSink(IUnknown** sink) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved98() = 0;
  // Playing.
  virtual HRESULT STDMETHODCALLTYPE StartPlay() = 0;
  virtual HRESULT STDMETHODCALLTYPE StopPlay() = 0;
  virtual HRESULT STDMETHODCALLTYPE SendVolumePan(IUnknown* output, LONGLONG time) = 0;
  virtual HRESULT STDMETHODCALLTYPE ProcessOutputEvent(tKVMIDIEVENT* event, BOOL force) = 0;
  // Persistence.
  virtual HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL withPlugins, BOOL withoutEvents) = 0;
  virtual HRESULT STDMETHODCALLTYPE LoadBlob(IStream* stream) = 0;
  virtual HRESULT STDMETHODCALLTYPE ApplyBlob() = 0;
  virtual HRESULT STDMETHODCALLTYPE SavePluginStates() = 0;
  virtual HRESULT STDMETHODCALLTYPE RestorePluginStates() = 0;
  virtual HRESULT STDMETHODCALLTYPE SavePlugins(IStream* stream, DWORD kind, DWORD* bytes) = 0;
  virtual HRESULT STDMETHODCALLTYPE LoadPlugins(IStream* stream, DWORD kind) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved110() = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearPreviewFlag() = 0;
  virtual HRESULT STDMETHODCALLTYPE SaveToFile(LPCWSTR path, DWORD flag, LONGLONG start, LONGLONG length) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPositionTime(LONGLONG time, double bpm) = 0;
};
PLAT_INTERFACE(IKVMidiTrack, IID_IKVMidiTrack, IUnknown);
