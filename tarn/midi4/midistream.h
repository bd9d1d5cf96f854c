// A MIDI event stream: a reference-counted set of blocks of time-ordered
// events, all carved from one MIDI heap of the stream, with a loop region,
// a merged time-ordered reading over every block, an event filter and
// clones (readers with cursors of their own over the same data).
//
// midistream.cpp holds creation, destruction and the block operations,
// midistream_events.cpp the event edits and the length rule,
// midistream_read.cpp the loop, cursors, filter, reading and clones,
// midistream_io.cpp the serialised form.
#pragma once

#include <vector>

#include "midi4/midievent.h"
#include "tracks/midiobject.h"
#include "platform/com/stream.h"
#include "tarnk/media/fileio/mediaread.h"

// The stream's reading interface; a stream answers it for IID_IKvMediaStream
// and IID_IKvReadMidiStream too. Slots 4 to 11 are the media stream's.
struct IKVMidiStream : IKvMediaStream {
  virtual LONGLONG STDMETHODCALLTYPE GetLengthTicks() = 0;
  // The smallest block start; S_FALSE without blocks.
  virtual HRESULT STDMETHODCALLTYPE GetStartTick(LONGLONG* tick) = 0;
  // The MIDI file format of the data read, 2 for a stream of its own.
  virtual LONG STDMETHODCALLTYPE GetKind() = 0;
  virtual LONG STDMETHODCALLTYPE GetBlockCount() = 0;
  // start and length may be null; a negative start or a length of 1 or less keeps the old one.
  virtual HRESULT STDMETHODCALLTYPE SetLoop(BOOL on, const LONGLONG* start, const LONGLONG* length) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLoop(LONGLONG* start, LONGLONG* length) = 0;
  virtual BOOL STDMETHODCALLTYPE IsLoopOff() = 0;
  virtual BOOL STDMETHODCALLTYPE IsNotFromFileData() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IKVMidiStream** out) = 0;
  // The callback decides on events the filter lets through: 1 accepts.
  typedef LONG(STDMETHODCALLTYPE* FilterProc)(void* context, const tKVMIDIEVENT* event, DWORD* more);
  virtual HRESULT STDMETHODCALLTYPE SetCallback(FilterProc proc, void* context) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved22() = 0;
  virtual HRESULT STDMETHODCALLTYPE Seek(LONGLONG position, DWORD kindMask) = 0;
  // S_OK with the next accepted event (read at its time + *offset), S_FALSE at the end.
  virtual HRESULT STDMETHODCALLTYPE ReadEvent(const tKVMIDIEVENT** event, LONGLONG* offset, BOOL advance,
                                              DWORD kindMask) = 0;
  virtual HRESULT STDMETHODCALLTYPE Drain() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved26() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved27() = 0;
};

// The kinds a read accepts: channel messages, system exclusive, meta events;
// any other message is always accepted.
#define KVMIDIREAD_CHANNEL 0x00000001u
#define KVMIDIREAD_SYSEX 0x00010000u
#define KVMIDIREAD_META 0x00020000u
#define KVMIDIREAD_ALL (KVMIDIREAD_CHANNEL | KVMIDIREAD_SYSEX | KVMIDIREAD_META)

// Event filter kinds.
#define KVMIDIFILTER_NOTEON 0x0001u
#define KVMIDIFILTER_POLYPRESSURE 0x0002u
#define KVMIDIFILTER_CONTROLLER 0x0004u
#define KVMIDIFILTER_PROGRAM 0x0008u
#define KVMIDIFILTER_CHANNELPRESSURE 0x0010u
#define KVMIDIFILTER_PITCHBEND 0x0020u
#define KVMIDIFILTER_CHANNELMODE 0x0040u
#define KVMIDIFILTER_SYSEX 0x0080u
#define KVMIDIFILTER_SYSTEMCOMMON 0x0100u
#define KVMIDIFILTER_REALTIME 0x0200u

struct tKVMIDIFILTER {
  WORD kinds;     // KVMIDIFILTER_* kinds dropped
  WORD channels;  // bit c: channel messages of channel c dropped
  DWORD reserved1;
  ULONGLONG sources[4];  // source identifiers 0-255 whose events are dropped
  LONG sourcesInUse;
  DWORD reserved2;
};
static_assert(sizeof(tKVMIDIFILTER) == 48);
bool MidiFilter_HasSource(const tKVMIDIFILTER& f, DWORD source);
// Whether the filter lets the event through (sources, channels, kinds).
bool MidiFilter_Accepts(const tKVMIDIFILTER& f, const tKVMIDIEVENT& e);

// One block's reading place.
struct tKVMIDICURSOR {
  LONG loop;
  LONG reserved;
  LONGLONG windowStart;
  LONGLONG windowEnd;
  LONG count;  // in the first cursor: the number of cursors
  LONG index;  // next event to consider
  LONGLONG offset;  // added to the block's event times
};

// Header sizes of a block's serialised form: the current one and an older one.
inline constexpr DWORD kKvMidiBlockHeaderBytes = 576;
inline constexpr DWORD kKvMidiBlockHeaderOldBytes = 560;

class CKvMidiStream final : public PlatComObject<IKVMidiStream, IKvMidiEventStream> {
 public:
  // An empty stream: a conductor block (no channel) and "Track 1" on channel 0.
  static HRESULT CreateEmpty(CKvMidiStream** out);
  // The stream behind an interface of ours; null for any other object.
  static CKvMidiStream* From(IUnknown* object);

  // IUnknown
  // IKvMediaStream
  HRESULT STDMETHODCALLTYPE Reserved1(DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved2() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetProxyLevel(DWORD* flags) override;
  HRESULT STDMETHODCALLTYPE GetStreamInfo(DWORD*, DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLength(LONGLONG* time) override;
  HRESULT STDMETHODCALLTYPE GetStreamValue(LONGLONG* time) override;
  HRESULT STDMETHODCALLTYPE SetOwnerThread(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reserved5() override { return S_OK; }
  // IKVMidiStream
  LONGLONG STDMETHODCALLTYPE GetLengthTicks() override;
  HRESULT STDMETHODCALLTYPE GetStartTick(LONGLONG* tick) override;
  LONG STDMETHODCALLTYPE GetKind() override { return 2; }
  LONG STDMETHODCALLTYPE GetBlockCount() override;
  HRESULT STDMETHODCALLTYPE SetLoop(BOOL on, const LONGLONG* start, const LONGLONG* length) override;
  HRESULT STDMETHODCALLTYPE GetLoop(LONGLONG* start, LONGLONG* length) override;
  BOOL STDMETHODCALLTYPE IsLoopOff() override;
  BOOL STDMETHODCALLTYPE IsNotFromFileData() override;
  HRESULT STDMETHODCALLTYPE Clone(IKVMidiStream** out) override;
  HRESULT STDMETHODCALLTYPE SetCallback(FilterProc proc, void* context) override;
  HRESULT STDMETHODCALLTYPE Reserved22() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Seek(LONGLONG position, DWORD kindMask) override;
  HRESULT STDMETHODCALLTYPE ReadEvent(const tKVMIDIEVENT** event, LONGLONG* offset, BOOL advance,
                                      DWORD kindMask) override;
  HRESULT STDMETHODCALLTYPE Drain() override;
  HRESULT STDMETHODCALLTYPE Reserved26() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Reserved27() override { return S_FALSE; }
  // IKvMidiEventStream: the serialised blocks (a clone saves its parent's).
  HRESULT STDMETHODCALLTYPE Persist(IStream* stream, BOOL withContents) override;
  HRESULT STDMETHODCALLTYPE Load(IStream* stream, BOOL withContents) override;

  // A MIDI file's data: a stream without blocks, marked as file data, which
  // the file reader fills and whose length the file gives.
  static HRESULT CreateFileData(CKvMidiStream** out);
  void SetFileLength(LONGLONG ticks);
  // A reader of a file's data with cursors of its own that reads one block
  // only (all for a negative index). Cloning it gives an editable copy, so
  // whoever takes the reader's stream to work on never edits the file's data.
  HRESULT CloneBlock(LONG block, IKVMidiStream** out);
  // An editable copy of every block and event, marked as made from file data;
  // it holds the owner as long as it lives.
  HRESULT CopyData(IUnknown* owner, CKvMidiStream** out);

  // Blocks. Bad indices give S_FALSE and change nothing.
  HRESULT GetBlock(LONG index, tKVMIDIBLOCK** block);
  HRESULT IsOwnBlock(const tKVMIDIBLOCK* block);
  // *position -1 appends and receives the new index; the template receives the stored block.
  HRESULT InsertBlock(LONG* position, tKVMIDIBLOCK* templ);
  HRESULT DeleteBlock(LONG index);
  WORD GetChannelMask();

  // Events of a block of this stream.
  HRESULT InsertEvent(LONG* position, tKVMIDIBLOCK* block, const tKVMIDIEVENT* event);
  HRESULT DeleteEvent(LONG index, tKVMIDIBLOCK* block);
  HRESULT ReplaceEvent(LONG* position, tKVMIDIBLOCK* block, const tKVMIDIEVENT* event);
  HRESULT LocateTime(LONG* position, tKVMIDIBLOCK* block, const tKVMIDIEVENT* event);
  HRESULT GetNode(LONG index, tKVMIDIBLOCK* block, tKVMIDINODE** node);

  void GetFilter(tKVMIDIFILTER* filter) const { *filter = filter_; }
  void GetCallback(FilterProc* proc, void** context) const {
    *proc = callback_;
    *context = callbackContext_;
  }
  // A reader's place (cursors and positions), kept across a detour such as
  // a chase. A place reused for the same stream keeps its memory.
  struct ReadPlace {
    std::vector<tKVMIDICURSOR> cursors;
    LONGLONG position = 0;
    LONGLONG lastRead = 0;
    LONG pending = 0;
  };
  HRESULT SaveReadPlace(ReadPlace* place) const;
  void RestoreReadPlace(const ReadPlace& place);
  void SetFilter(const tKVMIDIFILTER& filter) { filter_ = filter; }
  // Calls the filter callback once with nothing (S_FALSE without one).
  HRESULT CallCallback();

  // The serialised form of every block; loading is refused on a clone.
  HRESULT SaveBlocks(IStream* stream);
  HRESULT LoadBlocks(IStream* stream);
  // One block alone, for undo of a single block.
  HRESULT SaveBlock(IStream* stream, LONG index, BOOL withEvents);
  HRESULT LoadBlock(IStream* stream, LONG index);
  // The settings of one block's saved form (events, if any, left unread); E_UNEXPECTED for another index.
  HRESULT ReadBlockSettings(IStream* stream, LONG index, tKVMIDIBLOCK* settings);

 private:
  CKvMidiStream() : PlatComObject(0) {}  // its maker takes the first reference
  ~CKvMidiStream() override;
  HRESULT QueryOther(REFIID iid, void** out) override;
  CKvMidiStream* Root() { return parent_ ? parent_.get() : this; }
  static HRESULT Make(HRESULT (CKvMidiStream::*init)(), CKvMidiStream** out);
  HRESULT InitEmpty();
  HRESULT InitFileData();
  HRESULT MakeStorage();
  void FreeBlocks();
  void Renumber(LONG fromBlock);
  void RenumberNodes(tKVMIDIBLOCK* block, LONG from);
  void FindLastEnding();
  void RecomputeLength();
  void ResetLoopToLength();
  void NoteEventEnd(tKVMIDINODE* node);
  HRESULT NewNode(const tKVMIDIEVENT* event, DWORD storedBytes, tKVMIDINODE** node);
  HRESULT ReadEventsInto(IStream* stream, tKVMIDIBLOCK* block, DWORD count);
  std::vector<tKVMIDICURSOR> FreshCursors(size_t count) const;
  void StoreCursorCount();
  // Reading.
  void WrapCursor(tKVMIDICURSOR& c, const tKVMIDIBLOCK* b) const;
  void StepCursor(tKVMIDICURSOR& c, const tKVMIDIBLOCK* b) const;
  const tKVMIDIEVENT* NextEvent(DWORD mask, LONGLONG* offset, BOOL advance);
  bool Accept(const tKVMIDIEVENT& e);
  LONG ReadableBlocks();
  // The blocks a read looks at: one with a block restriction, else all.
  void ReadRange(LONG* first, LONG* end);

  PlatComPtr<IUnknown> owner_;
  PlatComPtr<CKvMidiStream> parent_;
  tKVLIST* blocks_ = nullptr;  // tKVMIDIBLOCK pointers
  HKVMIDIHEAP heap_ = nullptr;
  tKVMIDIFILTER filter_{};
  LONG fromFileData_ = 0;
  LONGLONG length_ = 0;
  LONG loop_ = 1;
  LONGLONG loopStart_ = 0;
  LONGLONG loopEnd_ = 0;
  LONGLONG position_ = 0;
  LONGLONG lastRead_ = 0;
  LONG pending_ = 1;  // 0 once a seek found nothing to read
  FilterProc callback_ = nullptr;
  void* callbackContext_ = nullptr;
  std::vector<tKVMIDICURSOR> cursors_;
  std::vector<CKvMidiStream*> clones_;  // not referenced: a clone leaves the list when it goes
  tKVMIDINODE* lastEnding_ = nullptr;
  LONG onlyBlock_ = -1;  // a reader of one block
  LONG copiesOnClone_ = 0;  // a reader of file data: its clones are copies
};

// Asked of a stream (or of a reader built on one) to reach the stream object
// behind an interface; never answered by other objects.
inline constexpr IID kIidKvMidiStreamObject = {0x5B0E7D21, 0x3A64, 0x4F0B, {0x9E, 0x12, 0x7C, 0x44, 0xA1, 0x0D, 0x6E, 0x33}};

// The MIDI engine's new stream for an event or a track.
HRESULT MidiStreamCreateEmpty(IKVMidiStream** out);
PLAT_INTERFACE(IKVMidiStream, IID_IKvMediaStream, IKvMediaStream);
