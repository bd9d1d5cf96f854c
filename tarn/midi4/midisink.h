// A MIDI track's stream sink: a small reader the track hands to whoever
// pulls its events (one per placed clip during playback). It reads its own
// clone of the track's stream, keeps its own filter and per-channel
// transpose, the chase list that brings a receiver up to a position inside
// the clip, and what must be reset when the clip ends.
#pragma once

#include <atomic>

#include "midi4/midichase.h"
#include "midi4/midievent.h"
#include "midi4/midireset.h"
#include "midi4/midistream.h"
#include "platform/com/unknown.h"

inline constexpr IID IID_IKVMidiStreamSink = {0x320255AF, 0xE87B, 0x4DB0, {0x96, 0xEF, 0x54, 0xB5, 0x8D, 0xB7, 0x3B, 0x44}};

// The kinds a sink reads: channel messages and system exclusive.
#define KVMIDISINK_READMASK (KVMIDIREAD_CHANNEL | KVMIDIREAD_SYSEX)

// Operations in the order of the interface table.
struct IKVMidiStreamSink : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Reserved4() = 0;  // E_NOINTERFACE
  virtual HRESULT STDMETHODCALLTYPE Reserved5() = 0;  // E_NOTIMPL
  // With clone set a further clone of the sink's clone; else the clone's reading interface.
  virtual HRESULT STDMETHODCALLTYPE GetStream(IKVMidiStream** out, BOOL clone) = 0;
  virtual LONGLONG STDMETHODCALLTYPE GetChasePosition() = 0;
  virtual HRESULT STDMETHODCALLTYPE Seek(LONGLONG position) = 0;
  // S_OK with the next event (due at its time + *delta, in clip ticks), S_FALSE at the end.
  virtual HRESULT STDMETHODCALLTYPE ReadEvent(const tKVMIDIEVENT** event, LONGLONG* delta) = 0;
  // The time + delta of the next event without reading it; -1 when there is none.
  virtual LONGLONG STDMETHODCALLTYPE GetNextEventTime() = 0;
  // A channel of 16 or more sets every channel but index 9 (drums are never transposed).
  virtual HRESULT STDMETHODCALLTYPE SetTranspose(LONG channel, LONG semitones) = 0;
  virtual LONG STDMETHODCALLTYPE GetTranspose(LONG channel) = 0;
  // S_OK with the next message of the sink's reset sequence, S_FALSE when done.
  virtual HRESULT STDMETHODCALLTYPE GetResetEvent(tKVMIDIEVENT* event) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFilter(tKVMIDIFILTER* filter) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFilter(const tKVMIDIFILTER* filter) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResetChaseRead() = 0;
  virtual HRESULT STDMETHODCALLTYPE PrepareChase(LONGLONG position, BOOL reset) = 0;
  // S_OK with the next chase event (its delta is the chase position), S_FALSE when none is left.
  virtual HRESULT STDMETHODCALLTYPE ReadChaseEvent(const tKVMIDIEVENT** event, LONGLONG* delta) = 0;
  virtual BOOL STDMETHODCALLTYPE IsChaseDone() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved20() = 0;  // 0
  virtual HRESULT STDMETHODCALLTYPE Reserved21() = 0;  // 0
};
PLAT_INTERFACE(IKVMidiStreamSink, IID_IKVMidiStreamSink, IUnknown);

// What the sink's owner does to an outgoing copy of a read event before
// sending it: the sink's transpose on note-ons and polyphonic pressure
// (note clamped to 0-127), and the sink's reset recorder notes it. Nothing
// for a sink not of ours.
void MidiStreamSink_PrepareOutgoing(IKVMidiStreamSink* sink, tKVMIDIEVENT* event);

class CKvMidiTrack;

// The sink object a track's CreateSink makes.
class CKvMidiStreamSink final : public PlatComObject<IKVMidiStreamSink> {
 public:
  // A sink of `track` with its first reference and a clone of the track's
  // stream; it joins the track's sink list.
  static HRESULT Create(CKvMidiTrack* track, IKVMidiStreamSink** out);
  // The sink behind an interface of ours; null for any other object.
  static CKvMidiStreamSink* From(IUnknown* object);

  HRESULT STDMETHODCALLTYPE Reserved4() override { return E_NOINTERFACE; }
  HRESULT STDMETHODCALLTYPE Reserved5() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStream(IKVMidiStream** out, BOOL clone) override;
  LONGLONG STDMETHODCALLTYPE GetChasePosition() override { return chase_.position; }
  HRESULT STDMETHODCALLTYPE Seek(LONGLONG position) override;
  HRESULT STDMETHODCALLTYPE ReadEvent(const tKVMIDIEVENT** event, LONGLONG* delta) override;
  LONGLONG STDMETHODCALLTYPE GetNextEventTime() override;
  HRESULT STDMETHODCALLTYPE SetTranspose(LONG channel, LONG semitones) override;
  LONG STDMETHODCALLTYPE GetTranspose(LONG channel) override;
  HRESULT STDMETHODCALLTYPE GetResetEvent(tKVMIDIEVENT* event) override { return reset_.Next(event); }
  HRESULT STDMETHODCALLTYPE GetFilter(tKVMIDIFILTER* filter) override;
  HRESULT STDMETHODCALLTYPE SetFilter(const tKVMIDIFILTER* filter) override;
  HRESULT STDMETHODCALLTYPE ResetChaseRead() override;
  HRESULT STDMETHODCALLTYPE PrepareChase(LONGLONG position, BOOL reset) override;
  HRESULT STDMETHODCALLTYPE ReadChaseEvent(const tKVMIDIEVENT** event, LONGLONG* delta) override;
  BOOL STDMETHODCALLTYPE IsChaseDone() override { return MidiChase_IsDone(&chase_); }
  HRESULT STDMETHODCALLTYPE Reserved20() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reserved21() override { return S_OK; }

  // Drops the chase and the clone and takes a fresh clone of the track's
  // stream, with the sink's filter cleared. The track calls it with its lock held.
  HRESULT Refresh();
  // The track calls these with its lock held.
  void SetLoop(BOOL on, const LONGLONG* start, const LONGLONG* length);
  // The track is going: its acceptance test goes with it.
  void DetachTrack() {
    track_ = nullptr;
    trackCallback_ = nullptr;
    trackContext_ = nullptr;
  }
  void PrepareOutgoing(tKVMIDIEVENT* event);

 private:
  explicit CKvMidiStreamSink(CKvMidiTrack* track) : track_(track) {}
  ~CKvMidiStreamSink() override;
  HRESULT QueryOther(REFIID iid, void** out) override;
  // The last reference leaves the track's list of sinks too.
  void OnLastRelease() override;
  void DropClone();
  static LONG STDMETHODCALLTYPE AcceptEvent(void* context, const tKVMIDIEVENT* event, DWORD* more);

  CKvMidiTrack* track_;  // not referenced: the track detaches its sinks when it goes
  PlatComPtr<IKVMidiStream> clone_;
  tKVMIDICHASE chase_{};
  // The clone's callback from before the sink took it over; asked last.
  IKVMidiStream::FilterProc trackCallback_ = nullptr;
  void* trackContext_ = nullptr;
  tKVMIDIFILTER filter_{};
  LONG transpose_[16] = {};
  KvMidiResetRecorder reset_;
};
