// The MIDI input callback and recording: messages 35..52 of the mixer's
// MIDI input ports, the engine's input queue and the recording stream.
#include "midi4/midirecord.h"

#include <cstring>
#include <new>
#include <vector>

#include "host/services.h"
#include "midi4/midiengine.h"
#include "midi4/midienginelink.h"
#include "midi4/midifile.h"
#include "midi4/midistream.h"
#include "midi4/miditrack.h"
#include "tarnk/engine/midiinbuffer.h"
#include "tracks/tempomap.h"

namespace {

// Takes the input messages of the mixer's MIDI ports and sends each arrived event down one or two
// roads. On the live road events are stamped in project ticks, put into the engine's input queue
// and, after a port buffer, shown to the tracks' plug-ins. On the recording road a start message
// creates an empty stream for one port, play buffers add events to it at times relative to the
// record start, and the finish message saves it. The queue, the recording stream, its port and the
// take path are touched here only under the engine's inputLock.
constexpr LONG kMidiRecordNotHandled = 1;
constexpr BYTE kMidiRecordSysexStart = 0xF0;
constexpr LONG kMidiRecordTrackBlock = 1;
constexpr size_t kMidiRecordPathChars = 260;

// Both halves are masked to 32 bits first, so a sign-extended low word cannot spill into the high
// half. High 1 and low 0x80000000 give 0x180000000; two words of 0xFFFFFFFF give -1.
LONGLONG MidiRecordJoin(DWORD_PTR low, DWORD_PTR high) {
  return static_cast<LONGLONG>((static_cast<ULONGLONG>(high & 0xFFFFFFFFu) << 32) |
                               (static_cast<ULONGLONG>(low) & 0xFFFFFFFFu));
}

// A system-exclusive message as a stored long record: the head, the length
// word with the long flag, the bytes behind from offset 28.
bool MidiRecordBuildLong(const BYTE* bytes, DWORD count, LONGLONG ticks, DWORD port, std::vector<BYTE>* out) {
  tKVMIDIEVENT head{};
  head.message = KVMIDIMSG_LONG | (count & KVMIDIMSG_LONGLENGTH);
  try {
    // The head's message must be set before this call, since the stored size is worked out from
    // its length bits. The zero fill leaves fields not written below at 0.
    out->assign(MidiEvent_StoredSize(head), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  auto* e = reinterpret_cast<tKVMIDIEVENT*>(out->data());
  e->block = port;
  e->time = static_cast<DWORD>(ticks);
  e->reserved1 = port;
  e->message = head.message;
  std::memcpy(out->data() + kKvMidiLongHeadBytes, bytes, count);
  return true;
}

tKVMIDIEVENT MidiRecordShortEvent(DWORD message, LONGLONG ticks, DWORD port) {
  tKVMIDIEVENT e{};
  e.block = port;
  e.time = static_cast<DWORD>(ticks);
  e.reserved1 = port;
  e.message = message;
  return e;
}

// Clamped at 0 because callers store the result in an unsigned 32-bit event time, where -1 would
// become 4294967295.
LONGLONG MidiRecordTicks(LONGLONG time) {
  const LONGLONG ticks = Project_TimeToTicks(time);
  return ticks < 0 ? 0 : ticks;
}

HRESULT MidiRecordQueueShort(CKvMidiEngine* engine, DWORD message, LONGLONG time, DWORD port) {
  // 0 is what MidiRecord_PackShort answers for a length it cannot pack, so such an event is
  // skipped here with S_FALSE.
  if (!message) return S_FALSE;
  const tKVMIDIEVENT e = MidiRecordShortEvent(message, MidiRecordTicks(time), port);
  PlatCriticalSectionLock hold(&engine->inputLock);
  return MidiEngineLink_PushInput(engine->inputQueue, &e, port);
}

HRESULT MidiRecordQueueSysex(CKvMidiEngine* engine, const BYTE* bytes, DWORD count, LONGLONG time, DWORD port) {
  // A larger count would lose bits in the head's length field, and the record would be sized for
  // fewer bytes than are copied.
  if (!bytes || !count || count > KVMIDIMSG_LONGLENGTH) return E_INVALIDARG;
  std::vector<BYTE> record;
  if (!MidiRecordBuildLong(bytes, count, MidiRecordTicks(time), port, &record)) return E_OUTOFMEMORY;
  PlatCriticalSectionLock hold(&engine->inputLock);
  return MidiEngineLink_PushInput(engine->inputQueue, record.data(), port);
}

// Every track's plug-ins see what arrived, then the queue lets it go. The
// tracks are held while their hosts run, so none goes under them.
void MidiRecordHandToTracks(CKvMidiEngine* engine, LONGLONG time) {
  std::vector<PlatComPtr<IKVMidiTrack>> held;
  {
    // The track list is read under the engine lock and the queue is used under inputLock, one
    // after the other and never nested here. Keep it so, or the lock order starts to matter.
    PlatCriticalSectionLock hold(&engine->lock);
    try {
      held.reserve(static_cast<size_t>(engine->TrackCount()));
    } catch (const std::bad_alloc&) {
      return;
    }
    for (LONG i = 0; i < engine->TrackCount(); ++i)
      if (IKVMidiTrack* t = engine->TrackAt(i)) held.emplace_back(t);
  }
  {
    PlatCriticalSectionLock hold(&engine->inputLock);
    for (const PlatComPtr<IKVMidiTrack>& t : held) MidiEngineLink_HandInput(t.get(), engine->inputQueue, time);
    // Comes after the loop and under the same lock, so every held track has been offered the same
    // queue contents before they are let go.
    MidiEngineLink_ReleaseHeld(engine->inputQueue);
  }
  // Dropped outside both locks, so a track whose last reference this is does not get torn down
  // while either is held.
  held.clear();
}

// Queues a whole port buffer, then runs the tracks once with the time of its first event. An empty
// buffer runs nothing. One event that cannot be queued does not stop the rest, so the only failure
// returned is for a null buffer.
HRESULT MidiRecordFromBuffer(CKvMidiEngine* engine, const kvengine::KvMidiInBuffer* buffer, DWORD port) {
  if (!buffer) return E_POINTER;
  DWORD offset = 0;  // a walk from the start is the buffer's reset
  kvengine::KvMidiInBuffer::Event item{};
  bool first = true;
  LONGLONG firstTime = 0;
  while (buffer->Read(offset, item)) {
    if (first) firstTime = item.time;
    first = false;
    if (item.count && item.bytes[0] == kMidiRecordSysexStart)
      MidiRecordQueueSysex(engine, item.bytes, item.count, item.time, port);
    else
      MidiRecordQueueShort(engine, MidiRecord_PackShort(item.bytes, item.count), item.time, port);
  }
  if (!first) MidiRecordHandToTracks(engine, firstTime);
  return S_OK;
}

}  // namespace

// The bytes 0x90, 0x3C, 0x64 pack to 0x643C90, the status lowest. Callers take 0 as nothing to
// send.
DWORD MidiRecord_PackShort(const BYTE* bytes, DWORD count) {
  if (!bytes) return 0;
  switch (count) {
    case 1:
      return bytes[0];
    case 2:
      return bytes[0] | static_cast<DWORD>(bytes[1]) << 8;
    case 3:
      return bytes[0] | static_cast<DWORD>(bytes[1]) << 8 | static_cast<DWORD>(bytes[2]) << 16;
    default:
      return 0;
  }
}

LONG MidiEngine_HandleInput(CKvMidiEngine* engine, DWORD message, DWORD_PTR data, DWORD_PTR length, DWORD port,
                            DWORD_PTR a9, DWORD_PTR a10, DWORD_PTR a11, DWORD_PTR a12) {
  // Tested before the engine, so an unknown message is reported as not handled even when there is
  // no engine.
  if (message < kMidiInPrepare || message > 52) return kMidiRecordNotHandled;
  if (!engine) return S_OK;
  const LONG portIndex = static_cast<LONG>(port);
  switch (message) {
    case kMidiInPrepare:
    case kMidiInArmed:
      engine->inputState = kMidiInStatePrepared;
      return S_OK;
    case kMidiInFinish:
      return engine->SaveRecordStream(portIndex, reinterpret_cast<LPCWSTR>(a12));
    case kMidiInStart:
      // Any answer but 0 leaves the current recording stream and port as they are; the message
      // still counts as handled.
      if (Host_RecordCheckMidiPort(nullptr, portIndex) != 0) return S_OK;
      return engine->BeginRecordStream(portIndex, MidiRecordJoin(a9, a10));
    case kMidiInSetStart: {
      PlatCriticalSectionLock hold(&engine->inputLock);
      // Unarmed, the start is set to -1 and the words in a9 to a11 are ignored.
      if (Host_RecordIsArmed()) {
        engine->recordStart = MidiRecordJoin(a9, a10);
        engine->recordWord3 = static_cast<DWORD>(a11);
      } else {
        engine->recordStart = -1;
        engine->recordWord3 = 1;
      }
      return S_OK;
    }
    case kMidiInListenReader:
      return MidiRecordFromBuffer(engine, reinterpret_cast<const kvengine::KvMidiInBuffer*>(data), port);
    case kMidiInPlayReader: {
      const auto* buffer = reinterpret_cast<const kvengine::KvMidiInBuffer*>(data);
      // The buffer is walked twice: first for the live queue, then for the recording, each walk
      // with its own offset from 0.
      const HRESULT hr = MidiRecordFromBuffer(engine, buffer, port);
      if (FAILED(hr)) return hr;
      return engine->RecordFromReader(portIndex, buffer);
    }
    case kMidiInShort:
      return MidiRecordQueueShort(engine, MidiRecord_PackShort(reinterpret_cast<const BYTE*>(data),
                                                               static_cast<DWORD>(length)),
                                  MidiRecordJoin(a9, a10), port);
    case kMidiInSysex:
      return MidiRecordQueueSysex(engine, reinterpret_cast<const BYTE*>(data), static_cast<DWORD>(length),
                                  MidiRecordJoin(a9, a10), port);
    // Messages inside the range without a case, such as 36 or 52, are accepted and do nothing.
    default:
      return S_OK;
  }
}

LONG CALLBACK MidiEngine_InputCallback(IKVMixer*, DWORD message, void*, DWORD_PTR data, DWORD_PTR length,
                                       DWORD port, const GUID*, DWORD_PTR, DWORD_PTR a9, DWORD_PTR a10,
                                       DWORD_PTR a11, DWORD_PTR a12) {
  return MidiEngine_HandleInput(MidiEngine_Get(), message, data, length, port, a9, a10, a11, a12);
}

// The new stream is built before the lock is taken, so input is not held up meanwhile. A stream
// still unsaved from an earlier start is dropped.
HRESULT CKvMidiEngine::BeginRecordStream(LONG port, LONGLONG start) {
  PlatComPtr<CKvMidiStream> stream;
  HRESULT hr = CKvMidiStream::CreateEmpty(stream.put());
  if (SUCCEEDED(hr)) hr = MidiFile_NameNewTracks(stream.get());
  PlatCriticalSectionLock hold(&inputLock);
  // Cleared on failure too; with the port at -1, later buffers cannot land in the previous take.
  recordStream = nullptr;
  if (FAILED(hr)) {
    recordPort = -1;
    return hr;
  }
  // Detach and Adopt move the one reference across, so the count stays balanced.
  recordStream = PlatComPtr<IKVMidiStream>::Adopt(stream.Detach());
  recordPort = port;
  recordStart = start;
  return S_OK;
}

HRESULT CKvMidiEngine::RecordFromReader(LONG port, const void* reader) {
  const auto* buffer = static_cast<const kvengine::KvMidiInBuffer*>(reader);
  if (!buffer) return E_POINTER;
  PlatCriticalSectionLock hold(&inputLock);
  CKvMidiStream* stream = CKvMidiStream::From(recordStream.get());
  // Buffers of other ports, or with no recording running, are left alone with S_FALSE.
  if (port != recordPort || !stream) return S_FALSE;
  tKVMIDIBLOCK* block = nullptr;
  KV_RETURN_IF_FAILED(stream->GetBlock(kMidiRecordTrackBlock, &block));
  HRESULT hr = S_OK;
  DWORD offset = 0;
  kvengine::KvMidiInBuffer::Event item{};
  std::vector<BYTE> longRecord;
  while (buffer->Read(offset, item)) {
    // Times count from the record start: with a start of 5000, an event at 7000 is placed at 2000,
    // and one at 4500 is moved up to 0.
    const LONGLONG since = item.time - recordStart;
    const LONGLONG ticks = MidiRecordTicks(since < 0 ? 0 : since);
    LONG at = -1;
    if (item.count && item.bytes[0] == kMidiRecordSysexStart) {
      if (!MidiRecordBuildLong(item.bytes, item.count, ticks, static_cast<DWORD>(port), &longRecord)) {
        hr = E_OUTOFMEMORY;
        continue;
      }
      hr = stream->InsertEvent(&at, block, reinterpret_cast<const tKVMIDIEVENT*>(longRecord.data()));
      continue;
    }
    const DWORD message = MidiRecord_PackShort(item.bytes, item.count);
    if (!message) continue;
    const tKVMIDIEVENT e = MidiRecordShortEvent(message, ticks, static_cast<DWORD>(port));
    hr = stream->InsertEvent(&at, block, &e);
  }
  return hr;
}

// A null path copies just the terminator and so clears the stored one. The lock is needed because
// SaveRecordStream reads and clears the same buffer.
HRESULT MidiEngine_SetTakePath(LPCWSTR path) {
  CKvMidiEngine* engine = MidiEngine_Get();
  if (!engine) return S_FALSE;
  size_t chars = 0;
  while (path && path[chars]) ++chars;
  // The terminator needs a place too, so 259 characters is the longest path accepted.
  if (chars >= kMidiRecordPathChars) return E_INVALIDARG;
  PlatCriticalSectionLock hold(&engine->inputLock);
  std::memcpy(engine->takePath, path ? path : u"", (chars + 1) * sizeof(WCHAR));
  return S_OK;
}

// Every early return leaves the stream, the port and the take path in place, so after a failed
// save the take is still there for another finish message. The lock is held while the file is
// written.
HRESULT CKvMidiEngine::SaveRecordStream(LONG port, LPCWSTR path) {
  PlatCriticalSectionLock hold(&inputLock);
  if (port != recordPort || !recordStream) return S_FALSE;
  const bool ownPath = !path;
  // From here path points into takePath itself, so that may be cleared only once the save is done.
  if (ownPath) path = takePath;
  size_t chars = 0;
  while (path[chars]) ++chars;
  if (chars >= kMidiRecordPathChars) return E_INVALIDARG;
  // A run that was no record start's (a play while the dialog waits) has
  // nowhere to go: its events are dropped, never written over the last take.
  if (chars)
    KV_RETURN_IF_FAILED(MidiFile_SaveStream(recordStream.get(), path, KVMIDIWRITE_PLAIN, kMidiRecordSaveFlags, -1, 0));
  recordStream = nullptr;
  recordPort = -1;
  if (ownPath) takePath[0] = 0;
  // S_FALSE tells the caller that the take was dropped for want of a path.
  return chars ? S_OK : S_FALSE;
}
