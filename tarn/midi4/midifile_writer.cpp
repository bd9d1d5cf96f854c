// The Standard MIDI File writer: a stream's tracks (or a range of them) as a
// format 0, 1 or 2 file, plain or wrapped as RIFF "RMID", with running
// status and note-offs made from the note lengths. The file is built in
// memory, written beside its path and renamed over it only when complete,
// so a failed save never leaves a damaged file where the old one was.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "midi4/midifile.h"
#include "midi4/midistream.h"
#include "midi4/miditrack.h"
#include "platform/files/file.h"
#include "platform/files/filemove.h"
#include "platform/threads/handle.h"
#include "platform/unicode.h"
#include "host/services.h"
#include "tarnk/core/errors/errortable.h"

namespace {

// Turns a stream's event blocks into file bytes and puts them on disk. MidiFile_SaveStream drives
// the work: it binds the stream to a writer, sets the range, has Build fill a byte vector and
// hands that to WriteBeside. Build runs WriteTrack per file track, which walks the events Take
// accepts and sends their times through WriteDelta and short messages through WriteShort. These
// share the last time, the running status and the heap of owed note-offs, so bytes must be
// produced strictly in file order. The other functions save a track's stream, or a new stream
// whose first blocks get a name.
constexpr UINT kStringNewTrack = 2293;
constexpr size_t kPathUnits = 260;

// Overwrites four bytes that must already exist in the buffer. The header and track chunk lengths
// are stored high byte first.
void PutBe32(std::vector<BYTE>& out, size_t at, DWORD v) {
  out[at] = static_cast<BYTE>(v >> 24);
  out[at + 1] = static_cast<BYTE>(v >> 16);
  out[at + 2] = static_cast<BYTE>(v >> 8);
  out[at + 3] = static_cast<BYTE>(v);
}

// The RIFF sizes are low byte first, unlike the lengths of the MIDI chunks inside.
void PutLe32(std::vector<BYTE>& out, size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<BYTE>(v >> (8 * i));
}

void Append(std::vector<BYTE>& out, const char* text) { out.insert(out.end(), text, text + std::strlen(text)); }

// 7 bits per byte, most significant group first, bit 7 on all but the last.
void AppendVarLen(std::vector<BYTE>& out, ULONGLONG v) {
  // A 64-bit value has at most ten groups of seven bits. They are collected lowest first and
  // pushed in reverse: 200 gives 0x48 and 0x01 and is written 0x81 0x48. Zero still yields one
  // byte, as the loop body runs before its test.
  BYTE groups[10];
  int n = 0;
  do {
    groups[n++] = static_cast<BYTE>(v & 0x7F);
    v >>= 7;
  } while (v);
  while (n > 1) out.push_back(static_cast<BYTE>(groups[--n] | 0x80));
  out.push_back(groups[0]);
}

// A note-off owed for a note already written. Its time is on the same clock as lastTime_, so it
// counts from the range start when there is a range.
struct NoteOff {
  LONGLONG time;
  ULONGLONG order;  // keeps note-offs of one tick in the order they were queued
  BYTE status;
  BYTE note;
  BYTE velocity;
};
// The standard heap functions keep the greatest element in front, so ordering by "later" puts the
// earliest note-off there.
bool Later(const NoteOff& a, const NoteOff& b) { return a.time != b.time ? a.time > b.time : a.order > b.order; }

// BindStream must succeed before Build, which otherwise returns E_UNEXPECTED. The range defaults
// stand for the whole stream.
class CKvMidiFileWriter {
 public:
  CKvMidiFileWriter(DWORD mode, WORD format, LONG tickScale, bool explicitNoteOffs)
      : mode_(mode), format_(format), tickScale_(tickScale), explicitNoteOffs_(explicitNoteOffs) {}

  HRESULT BindStream(IKVMidiStream* stream) {
    stream_ = CKvMidiStream::From(stream);
    if (!stream_) return E_NOINTERFACE;
    return S_OK;
  }
  void SetRange(LONGLONG start, LONGLONG length) {
    rangeStart_ = start;
    rangeLength_ = length;
  }

  // The whole file's bytes.
  HRESULT Build(std::vector<BYTE>* out) {
    if (!stream_) return E_UNEXPECTED;
    // The two plain modes give the same bytes here; the number of tracks follows format_, not the
    // mode.
    if (mode_ != KVMIDIWRITE_PLAIN0 && mode_ != KVMIDIWRITE_PLAIN && mode_ != KVMIDIWRITE_RMID) return E_UNEXPECTED;
    std::vector<BYTE>& f = *out;
    f.clear();
    try {
      // Offsets into the MIDI header are counted from here, since the RIFF wrapper moves it by 20
      // bytes.
      size_t smfStart = 0;
      if (mode_ == KVMIDIWRITE_RMID) {
        static constexpr BYTE kRiff[20] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a'};
        f.assign(kRiff, kRiff + sizeof kRiff);  // the sizes are set once the file is complete
        smfStart = 20;
      }
      // A format 0 file holds one track: every block merged in time order.
      const LONG blocks = stream_->GetBlockCount();
      const LONG tracks = format_ == 0 ? std::min<LONG>(blocks, 1) : blocks;
      Append(f, "MThd");
      f.resize(f.size() + 10);
      // The header's length covers the three 16-bit words below: format, track count and ticks per
      // quarter.
      PutBe32(f, smfStart + 4, 6);
      const WORD header[3] = {format_, static_cast<WORD>(tracks), static_cast<WORD>(tickScale_)};
      for (int i = 0; i < 3; ++i) {
        f[smfStart + 8 + static_cast<size_t>(2 * i)] = static_cast<BYTE>(header[i] >> 8);
        f[smfStart + 9 + static_cast<size_t>(2 * i)] = static_cast<BYTE>(header[i]);
      }
      for (LONG t = 0; t < tracks; ++t) WriteTrack(f, format_ == 0 ? -1 : t);
      if (mode_ == KVMIDIWRITE_RMID) {
        // The data size leaves out the pad byte, but the RIFF size counts it. With 101 bytes of
        // MIDI data the data size is 101, the padded vector holds 122 bytes and the RIFF size is
        // 114.
        const DWORD smf = static_cast<DWORD>(f.size() - smfStart);
        if (smf & 1) f.push_back(0);  // chunks keep even sizes
        PutLe32(f, 16, smf);
        PutLe32(f, 4, static_cast<DWORD>(f.size() - 8));
      }
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

 private:
  bool Ranged() const { return rangeStart_ >= 0 && rangeLength_ > 0; }

  // The events of one block, or of every block merged in time order (-1).
  std::vector<const tKVMIDIEVENT*> EventsOf(LONG track) const {
    std::vector<const tKVMIDIEVENT*> events;
    for (LONG i = 0; i < stream_->GetBlockCount(); ++i) {
      if (track >= 0 && i != track) continue;
      tKVMIDIBLOCK* b = nullptr;
      stream_->GetBlock(i, &b);
      for (LONG j = 0; b && j < b->events->count; ++j) events.push_back(MidiBlock_Event(b, j));
    }
    // The sort must be stable: at equal times, events of a lower block stay ahead and each block
    // keeps its own order. A single block is not sorted at all.
    if (track < 0)
      std::stable_sort(events.begin(), events.end(),
                       [](const tKVMIDIEVENT* a, const tKVMIDIEVENT* b) { return a->time < b->time; });
    return events;
  }

  // Whether an event goes into the file, and at what time (before clamping).
  bool Take(const tKVMIDIEVENT& e, LONGLONG* time) const {
    if (MidiEvent_IsLong(e)) {
      const DWORD length = MidiEvent_LongLength(e);
      const BYTE* d = MidiEvent_Bytes(e);
      const BYTE kind = MidiEvent_LongKind(e);
      if (kind != 0xF0 && kind != 0xF7 && kind != 0xFF) return false;
      // A meta event needs its type byte, which the tests below read from d[1].
      if (kind == 0xFF && length < 2) return false;
      // The end of a track is written once, at the track's end.
      if (kind == 0xFF && d[1] == 0x2F) return false;
      // The program's own sequencer-specific records stay out of the file.
      if (kind == 0xFF && d[1] == 0x7F && length >= 5 && d[2] == 0x00 && d[3] == 0x01 && d[4] == 0x0B) return false;
    } else {
      // A file holds channel messages only; other short messages have no place in it.
      const BYTE status = MidiEvent_Status(e);
      if (status < 0x80 || status >= 0xF0) return false;
    }
    *time = e.time;
    if (!Ranged()) return true;
    *time = static_cast<LONGLONG>(e.time) - rangeStart_;
    // Both ends count as inside, so an event exactly at the range's end is kept.
    if (*time >= 0 && *time <= rangeLength_) return true;
    // Meta and exclusive events from before the range are kept, and WriteDelta moves them up to
    // its start; those after it are dropped.
    if (MidiEvent_IsLong(e)) return *time < 0;
    const BYTE kind = MidiEvent_Status(e) & 0xF0;
    return kind >= 0xA0 && kind <= 0xE0;
  }

  void WriteDelta(std::vector<BYTE>& f, LONGLONG time) {
    // The lower bound keeps a delta from going negative: after tick 100, an event at 60 is written
    // with delta 0. lastTime_ never passes trackEnd_, which the clamp relies on, as long as
    // trackEnd_ is not negative.
    time = std::clamp(time, lastTime_, trackEnd_);
    const LONGLONG fileTicks = FileTicks(time);
    // The difference is taken between two rounded absolute times, so rounding errors do not add up
    // along the track.
    AppendVarLen(f, static_cast<ULONGLONG>(fileTicks - FileTicks(lastTime_)));
    lastTime_ = time;
  }

  LONGLONG FileTicks(LONGLONG time) const {
    // Adds half a file tick before dividing, to round to the nearest. At half the stream's
    // resolution, ticks 1, 2 and 3 become 1, 1 and 2; at equal resolution the time is unchanged.
    return (time * tickScale_ * 2 + KVTEMPO_TICKSPERQUARTER) / (2 * KVTEMPO_TICKSPERQUARTER);
  }

  void WriteShort(std::vector<BYTE>& f, BYTE status, BYTE d1, BYTE d2) {
    // A repeated status byte is left out: 90 3C 64 followed by 90 40 64 is written as 90 3C 64 40
    // 64.
    if (status != running_) f.push_back(status);
    running_ = status;
    f.push_back(d1 & 0x7F);
    const BYTE kind = status & 0xF0;
    // Program change and channel pressure carry a single data byte; a second would be read as the
    // start of the next delta.
    if (kind != 0xC0 && kind != 0xD0) f.push_back(d2 & 0x7F);
  }

  void FlushNoteOffs(std::vector<BYTE>& f, LONGLONG upTo, bool all) {
    while (!pending_.empty() && (all || pending_.front().time <= upTo)) {
      std::pop_heap(pending_.begin(), pending_.end(), Later);
      const NoteOff n = pending_.back();
      pending_.pop_back();
      WriteDelta(f, n.time);
      WriteShort(f, n.status, n.note, n.velocity);
    }
  }

  void WriteTrack(std::vector<BYTE>& f, LONG track) {
    const size_t chunk = f.size();
    Append(f, "MTrk");
    f.resize(f.size() + 4);
    if (Ranged()) {
      trackEnd_ = rangeLength_;
    } else {
      LONGLONG start = 0;
      // The track ends at the stream's start plus its length; a start that cannot be had counts as
      // 0.
      if (stream_->GetStartTick(&start) != S_OK) start = 0;
      trackEnd_ = start + stream_->GetLengthTicks();
    }
    // A track chunk starts with no running status and at time 0, so nothing may carry over from
    // the track before.
    running_ = 0;
    lastTime_ = 0;
    pending_.clear();
    for (const tKVMIDIEVENT* e : EventsOf(track)) {
      LONGLONG time = 0;
      if (!Take(*e, &time)) continue;
      // Note-offs due at or before this event go first, so a note struck again on the tick where
      // it ends is released before its new note-on.
      FlushNoteOffs(f, time, false);
      WriteDelta(f, time);
      if (MidiEvent_IsLong(*e)) {
        const DWORD length = MidiEvent_LongLength(*e);
        const BYTE* d = MidiEvent_Bytes(*e);
        // The file puts a length after the status byte, and for a meta event after its type too,
        // while the event's bytes hold none. FF 03 41 42 43 is written as FF 03 03 41 42 43.
        const DWORD head = d[0] == 0xFF ? 2 : 1;
        f.insert(f.end(), d, d + head);
        AppendVarLen(f, length - head);
        f.insert(f.end(), d + head, d + length);
        // Exclusive and meta events cancel running status, so the next channel message must spell
        // out its status.
        running_ = 0;
        continue;
      }
      const BYTE status = MidiEvent_Status(*e);
      const BYTE d1 = static_cast<BYTE>(e->message >> 8);
      const BYTE d2 = static_cast<BYTE>(e->message >> 16);
      WriteShort(f, status, d1, d2);
      if ((status & 0xF0) == 0x90 && !explicitNoteOffs_) {
        // lastTime_ is the note's time as written, after clamping. A note sounding past the end of
        // the track is cut there.
        const LONGLONG off = std::clamp<LONGLONG>(lastTime_ + e->duration, 0, trackEnd_);
        pending_.push_back({off, order_++, static_cast<BYTE>(0x80 | (status & 0x0F)), static_cast<BYTE>(d1 & 0x7F),
                            static_cast<BYTE>((e->message >> 24) & 0x7F)});
        std::push_heap(pending_.begin(), pending_.end(), Later);
      }
    }
    // Notes still sounding must be released before the end-of-track event, after which nothing may
    // follow in the chunk.
    FlushNoteOffs(f, 0, true);
    WriteDelta(f, trackEnd_);
    const BYTE end[3] = {0xFF, 0x2F, 0x00};
    f.insert(f.end(), end, end + 3);
    // The length is known only now; it leaves out the eight bytes of the chunk's name and length.
    PutBe32(f, chunk + 4, static_cast<DWORD>(f.size() - chunk - 8));
  }

  DWORD mode_;
  WORD format_;
  LONG tickScale_;
  bool explicitNoteOffs_;
  CKvMidiStream* stream_ = nullptr;  // not held: the caller holds the stream while it writes
  LONGLONG rangeStart_ = -1;
  LONGLONG rangeLength_ = 0;
  LONGLONG trackEnd_ = 0;
  LONGLONG lastTime_ = 0;
  BYTE running_ = 0;
  ULONGLONG order_ = 0;
  std::vector<NoteOff> pending_;
};

// Writes the bytes beside the path and puts them in its place once they are all there.
HRESULT WriteBeside(LPCWSTR path, const std::vector<BYTE>& bytes) {
  std::u16string target;
  for (size_t i = 0; path && path[i] && i < kPathUnits - 1; ++i) target.push_back(path[i]);
  if (target.empty()) return E_INVALIDARG;
  // The temporary name lies in the same folder as the target, so the final move is a rename within
  // one volume.
  const std::u16string temp = target + u".tarnsave";
  HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return KvErrorHandler_TranslateWin32Error(GetLastError());
  DWORD wrote = 0;
  const bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr) && wrote == bytes.size();
  // Read before CloseHandle, which may change the thread's last error.
  const DWORD error = ok ? 0 : GetLastError();
  // The handle must be closed before the move, as it was opened without sharing delete access.
  CloseHandle(h);
  HRESULT hr = ok ? S_OK : (error ? KvErrorHandler_TranslateWin32Error(error) : KVERR_FILEWRITE);
  if (SUCCEEDED(hr) && !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
    hr = KvErrorHandler_TranslateWin32Error(GetLastError());
  // Covers both a failed write and a failed move, so no partial file stays beside the target.
  if (FAILED(hr)) DeleteFileW(temp.c_str());
  return hr;
}

}  // namespace

HRESULT MidiFile_SaveStream(IKVMidiStream* stream, LPCWSTR path, DWORD mode, DWORD flags, LONGLONG start,
                            LONGLONG length) {
  if (!stream || !path) return E_POINTER;
  // Format 1 wins if both flags are set; with neither, the file is format 0.
  const WORD format = (flags & KVMIDISAVE_FORMAT1) ? 1 : (flags & KVMIDISAVE_FORMAT2) ? 2 : 0;
  CKvMidiFileWriter writer(mode, format, static_cast<LONG>(KVTEMPO_TICKSPERQUARTER),
                           (flags & KVMIDISAVE_EXPLICITNOTEOFFS) != 0);
  KV_RETURN_IF_FAILED(writer.BindStream(stream));
  writer.SetRange(start, length);
  std::vector<BYTE> bytes;
  KV_RETURN_IF_FAILED(writer.Build(&bytes));
  return WriteBeside(path, bytes);
}

HRESULT MidiTrack_SaveToFile(IKVMidiTrack* track, LPCWSTR path, DWORD flags, LONGLONG start, LONGLONG length) {
  if (!track) return E_POINTER;
  PlatComPtr<IKVMidiStream> stream;
  KV_RETURN_IF_FAILED(track->GetStream(stream.put(), FALSE));
  if (!stream) return E_UNEXPECTED;
  // One flags word carries both the wrapper choice and the format and note-off flags, so it is
  // also passed on whole.
  const DWORD mode = (flags & KVMIDIWRITE_RMID) ? KVMIDIWRITE_RMID : KVMIDIWRITE_PLAIN;
  const HRESULT hr = MidiFile_SaveStream(stream.get(), path, mode, flags, start, length);
  return hr;
}

// The track's save operation is the writer's.
HRESULT CKvMidiTrack::SaveToFile(LPCWSTR path, DWORD flag, LONGLONG start, LONGLONG length) {
  return MidiTrack_SaveToFile(this, path, flag, start, length);
}

HRESULT MidiFile_NameNewTracks(CKvMidiStream* s) {
  if (!s) return E_POINTER;
  char name[256] = {};
  int n = WideCharToMultiByte(CP_ACP, 0, Host_String(kStringNewTrack), -1, name, 255, nullptr, nullptr);
  // A failed conversion gives an empty name, and the name event is still inserted.
  n = n > 0 ? static_cast<int>(std::strlen(name)) : 0;
  // The event's message bytes start at offset 28: 0xFF, the type 0x03, then the name. The zero
  // fill also leaves the event's time at 0.
  std::vector<BYTE> meta(28 + 2 + static_cast<size_t>(n) + 4, 0);
  auto* e = reinterpret_cast<tKVMIDIEVENT*>(meta.data());
  // The low part of the message word holds the byte count: a nine-character name gives 11, for the
  // two meta bytes and the name.
  e->message = KVMIDIMSG_LONG | static_cast<DWORD>(n + 2);
  meta[28] = 0xFF;
  meta[29] = 0x03;
  std::memcpy(meta.data() + 30, name, static_cast<size_t>(n));
  HRESULT hr = S_OK;
  // Names the first two blocks at most and stops at the first failed insert.
  for (LONG i = 0; SUCCEEDED(hr) && i < s->GetBlockCount() && i < 2; ++i) {
    tKVMIDIBLOCK* b = nullptr;
    s->GetBlock(i, &b);
    LONG at = -1;
    hr = s->InsertEvent(&at, b, e);
  }
  return hr;
}

// A failure to make or name the stream returns before any file is touched. The arguments -1 and 0
// ask for the whole stream.
HRESULT MidiFile_SaveNew(LPCWSTR path) {
  PlatComPtr<CKvMidiStream> s;
  KV_RETURN_IF_FAILED(CKvMidiStream::CreateEmpty(s.put()));
  HRESULT hr = MidiFile_NameNewTracks(s.get());
  if (SUCCEEDED(hr)) hr = MidiFile_SaveStream(s.get(), path, KVMIDIWRITE_PLAIN, KVMIDISAVE_FORMAT1, -1, 0);
  return hr;
}

HRESULT MidiFile_CreateEmpty(LPCWSTR path) { return MidiFile_SaveNew(path); }
