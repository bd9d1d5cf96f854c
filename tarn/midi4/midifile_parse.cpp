// The parse of a Standard MIDI File's bytes into tracks of event records at
// 24,576 ticks per quarter note. The bytes come from outside: every length,
// count and delta is checked against the bytes left before it is used.
#include <algorithm>
#include <array>
#include <cstring>

#include "midi4/midifile.h"
#include "platform/unicode.h"

namespace {

constexpr DWORD kMaxLongLength = KVMIDIMSG_LONGLENGTH;
constexpr size_t kNameUnits = 259;
constexpr WORD kSmpteDivisionBit = 0x8000;

// Parse flags: what a pass over a track keeps.
constexpr DWORD kKeepMeta = 1;
constexpr DWORD kKeepSysex = 2;
constexpr DWORD kKeepChannel = 4;

DWORD Be32(const BYTE* p) { return static_cast<DWORD>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
WORD Be16(const BYTE* p) { return static_cast<WORD>(p[0] << 8 | p[1]); }

struct Reader {
  const BYTE* data;
  size_t at;
  size_t end;
  bool Byte(BYTE* b) {
    if (at >= end) return false;
    *b = data[at++];
    return true;
  }
  // Up to five bytes: the format's four, and a fifth for the long gaps
  // between events that 32-bit tick times allow; the value fits 32 bits.
  bool VarLen(DWORD* value) {
    ULONGLONG v = 0;
    for (int i = 0; i < 5; ++i) {
      BYTE b = 0;
      if (!Byte(&b)) return false;
      v = v << 7 | (b & 0x7F);
      if (!(b & 0x80)) {
        if (v > 0xFFFFFFFFull) return false;
        *value = static_cast<DWORD>(v);
        return true;
      }
    }
    return false;
  }
  size_t Left() const { return end - at; }
};

std::u16string AnsiText(const BYTE* text, DWORD length) {
  const int n = static_cast<int>(std::min<size_t>(length, kNameUnits));
  std::u16string out(static_cast<size_t>(n), u'\0');
  const int made = n ? MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<LPCSTR>(text), n, out.data(), n) : 0;
  out.resize(static_cast<size_t>(std::max(made, 0)));
  const size_t nul = out.find(u'\0');
  if (nul != std::u16string::npos) out.resize(nul);
  return out;
}

// Appends an event in its stored form; a long one carries its bytes behind the record.
size_t Append(MidiFileTrack& t, DWORD time, DWORD message, const BYTE* head, DWORD headLength, const BYTE* data,
              DWORD dataLength) {
  tKVMIDIEVENT e{};
  e.time = time;
  e.flags = KVMIDIEVENT_FROMFILE;
  e.source = static_cast<DWORD>(t.number);
  e.message = message;
  const size_t at = t.bytes.size();
  if (MidiEvent_IsLong(e)) {
    t.bytes.resize(at + MidiEvent_StoredSize(e), 0);
    std::memcpy(t.bytes.data() + at, &e, kKvMidiLongHeadBytes);
    std::memcpy(t.bytes.data() + at + kKvMidiLongHeadBytes, head, headLength);
    if (dataLength) std::memcpy(t.bytes.data() + at + kKvMidiLongHeadBytes + headLength, data, dataLength);
  } else {
    t.bytes.resize(at + kKvMidiEventBytes);
    std::memcpy(t.bytes.data() + at, &e, kKvMidiEventBytes);
  }
  t.offsets.push_back(at);
  return t.offsets.size() - 1;
}

void NoteResets(MidiFileData& file, BYTE status, const BYTE* data, DWORD length) {
  static constexpr BYTE kGm[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  static constexpr BYTE kGs[] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x00, 0x41, 0xF7};
  static constexpr BYTE kXg[] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
  auto is = [&](const BYTE* m, DWORD n) { return length + 1 == n && status == m[0] && !std::memcmp(data, m + 1, length); };
  if (is(kGm, sizeof kGm)) file.flags |= KVMIDIFILEF_GMRESET;
  if (is(kGs, sizeof kGs)) file.flags |= KVMIDIFILEF_GSRESET;
  if (is(kXg, sizeof kXg)) file.flags |= KVMIDIFILEF_XGRESET;
}

class TrackParse {
 public:
  TrackParse(MidiFileData& file, MidiFileTrack& track, bool firstTrack) : file_(file), t_(track), first_(firstTrack) {
    open_.fill(-1);
  }

  // One pass over the track chunk at data[at], its end clamped to the bytes there are.
  HRESULT Run(const BYTE* data, size_t at, size_t end, DWORD keep, WORD channels) {
    Reader r{data, at, end};
    ULONGLONG fileTime = 0;
    BYTE running = 0;
    for (;;) {
      DWORD delta = 0;
      if (!r.VarLen(&delta)) return KVERR_MIDIFILEDAMAGED;  // also a track without its end
      fileTime += delta;
      DWORD now = 0;
      if (!ProgramTime(fileTime, &now)) return KVERR_MIDIFILEDAMAGED;
      t_.end = now;
      BYTE b = 0;
      if (!r.Byte(&b)) return KVERR_MIDIFILEDAMAGED;
      if (b == 0xF0 || b == 0xF7) {
        DWORD length = 0;
        if (!r.VarLen(&length)) return KVERR_MIDIFILEDAMAGED;
        if (!length) continue;
        if (length > r.Left() || length >= kMaxLongLength) return KVERR_MIDIFILEDAMAGED;
        const BYTE* bytes = data + r.at;
        r.at += length;
        if (!(keep & kKeepSysex)) continue;
        Append(t_, now, KVMIDIMSG_LONG | (length + 1), &b, 1, bytes, length);
        NoteResets(file_, b, bytes, length);
        continue;
      }
      if (b == 0xFF) {
        BYTE type = 0;
        DWORD length = 0;
        if (!r.Byte(&type) || !r.VarLen(&length)) return KVERR_MIDIFILEDAMAGED;
        if (type == 0x2F) return t_.offsets.empty() ? S_FALSE : S_OK;
        if (!length) continue;
        if (length > r.Left() || length >= kMaxLongLength - 1) return KVERR_MIDIFILEDAMAGED;
        const BYTE* bytes = data + r.at;
        r.at += length;
        if (!(keep & kKeepMeta)) continue;
        const BYTE head[2] = {0xFF, type};
        Append(t_, now, KVMIDIMSG_LONG | (length + 2), head, 2, bytes, length);
        if (type == 0x02) file_.notice = AnsiText(bytes, length);
        if (type == 0x03) {
          if (first_ && !namedSequence_) {
            file_.sequenceName = AnsiText(bytes, length);
            namedSequence_ = true;
          } else {
            t_.name = AnsiText(bytes, length);
          }
        }
        continue;
      }
      BYTE status = 0, d1 = 0;
      if (b & 0x80) {
        status = b;
        if (!r.Byte(&d1)) return KVERR_MIDIFILEDAMAGED;
        if (status > 0xF0) continue;  // other system messages go with the byte after them
        running = status;
        if (channels >> (status & 0x0F) & 1) t_.channelsUsed |= static_cast<WORD>(1u << (status & 0x0F));
      } else {
        if (!running) return KVERR_MIDIFILEDAMAGED;  // data without any status before it
        status = running;
        d1 = b;
      }
      d1 &= 0x7F;
      const BYTE kind = status & 0xF0;
      const int channel = status & 0x0F;
      const bool wanted = (keep & kKeepChannel) && (channels >> channel & 1);
      if (kind == 0xC0 || kind == 0xD0) {
        if (wanted) Append(t_, now, status | static_cast<DWORD>(d1) << 8, nullptr, 0, nullptr, 0);
        continue;
      }
      BYTE d2 = 0;
      if (!r.Byte(&d2)) return KVERR_MIDIFILEDAMAGED;
      d2 &= 0x7F;
      if (!wanted) continue;
      if (kind == 0x90) {
        t_.highestNote = std::max<DWORD>(t_.highestNote, d1);
        t_.lowestNote = std::min<DWORD>(t_.lowestNote, d1);
      }
      int& open = open_[static_cast<size_t>(channel * 128 + d1)];
      if (kind == 0x80 || (kind == 0x90 && d2 == 0)) {
        Close(open, now, kind == 0x80 ? d2 : 0);
        continue;
      }
      const size_t index = Append(t_, now, status | static_cast<DWORD>(d1) << 8 | static_cast<DWORD>(d2) << 16,
                                  nullptr, 0, nullptr, 0);
      if (kind == 0x90) {
        Close(open, now, d2);
        open = static_cast<int>(index);
      }
    }
  }

 private:
  // round(file ticks x 24,576 / division), half away from zero; false when
  // the time does not fit the record's 32-bit tick field.
  bool ProgramTime(ULONGLONG fileTime, DWORD* out) const {
    const ULONGLONG division = file_.division;
    if (fileTime > (0xFFFFFFFFull * division) / KVTEMPO_TICKSPERQUARTER + 1) return false;
    const ULONGLONG t = (fileTime * KVTEMPO_TICKSPERQUARTER * 2 + division) / (2 * division);
    if (t > 0xFFFFFFFFull) return false;
    *out = static_cast<DWORD>(t);
    return true;
  }

  void Close(int& open, DWORD now, BYTE release) {
    if (open < 0) return;
    tKVMIDIEVENT& e = t_.Event(static_cast<size_t>(open));
    e.duration = now - e.time;
    e.message = (e.message & 0x00FFFFFFu) | static_cast<DWORD>(release) << 24;
    open = -1;
  }

  MidiFileData& file_;
  MidiFileTrack& t_;
  bool first_;
  bool namedSequence_ = false;
  std::array<int, 16 * 128> open_;
};

// The next "MTrk" chunk at or after *pos (other chunks are passed over);
// *pos moves past it. The chunk's end is clamped to the bytes there are.
HRESULT NextTrackChunk(const BYTE* data, size_t size, size_t* pos, size_t* start, size_t* end) {
  for (;;) {
    if (size - *pos < 8) return KVERR_MIDIFILEDAMAGED;
    const BYTE* h = data + *pos;
    const ULONGLONG chunkEnd = *pos + 8ull + Be32(h + 4);
    *start = *pos;
    *end = static_cast<size_t>(std::min<ULONGLONG>(chunkEnd, size));
    *pos = *end;
    if (!std::memcmp(h, "MTrk", 4)) return S_OK;
  }
}

bool HasMeta(const MidiFileTrack& t, BYTE type) {
  for (size_t i = 0; i < t.offsets.size(); ++i) {
    const tKVMIDIEVENT& e = t.Event(i);
    if (MidiEvent_LongKind(e) == 0xFF && MidiEvent_LongLength(e) >= 2 && MidiEvent_Bytes(e)[1] == type) return true;
  }
  return false;
}

// The first usable tempo of a track: 0 when it has none.
DWORD TrackTempo(const MidiFileTrack& t) {
  for (size_t i = 0; i < t.offsets.size(); ++i) {
    const tKVMIDIEVENT& e = t.Event(i);
    if (MidiEvent_LongKind(e) != 0xFF || MidiEvent_LongLength(e) < 5 || MidiEvent_Bytes(e)[1] != 0x51) continue;
    const BYTE* d = MidiEvent_Bytes(e) + 2;
    const DWORD tempo = static_cast<DWORD>(d[0]) << 16 | d[1] << 8 | d[2];
    if (tempo) return tempo;
  }
  return 0;
}

// Puts a meta event at time 0 behind the events already at time 0.
void InsertAtStart(MidiFileTrack& t, BYTE type, std::initializer_list<BYTE> data) {
  const BYTE head[2] = {0xFF, type};
  const std::vector<BYTE> bytes(data);
  const size_t index =
      Append(t, 0, KVMIDIMSG_LONG | static_cast<DWORD>(bytes.size() + 2), head, 2, bytes.data(), static_cast<DWORD>(bytes.size()));
  const size_t offset = t.offsets[index];
  t.offsets.pop_back();
  size_t at = 0;
  while (at < t.offsets.size() && t.Event(at).time == 0) ++at;
  t.offsets.insert(t.offsets.begin() + static_cast<std::ptrdiff_t>(at), offset);
}

void Finish(MidiFileData& file) {
  for (size_t i = 0; i < file.tracks.size(); ++i) {
    MidiFileTrack& t = file.tracks[i];
    t.number = static_cast<LONG>(i);
    for (size_t j = 0; j < t.offsets.size(); ++j) {
      t.Event(j).block = static_cast<DWORD>(i);
      t.Event(j).source = static_cast<DWORD>(i);
    }
  }
  // The file's tempo is the first one in the tracks as read, before defaults are put in.
  file.tempo = kKvMidiDefaultTempo;
  for (const MidiFileTrack& t : file.tracks) {
    if (const DWORD tempo = TrackTempo(t)) {
      file.tempo = tempo;
      break;
    }
  }
  if (!file.tracks.empty()) {
    MidiFileTrack& first = file.tracks[0];
    first.channel = -1;
    if (!HasMeta(first, 0x51)) InsertAtStart(first, 0x51, {0x07, 0xA1, 0x20});
    if (!HasMeta(first, 0x58)) InsertAtStart(first, 0x58, {0x04, 0x02, 0x18, 0x04});
    if (!HasMeta(first, 0x59)) InsertAtStart(first, 0x59, {0x00, 0x00});
  }
  LONGLONG end = 0;
  for (const MidiFileTrack& t : file.tracks) end = std::max(end, t.end);
  const LONGLONG quarters = (end + KVTEMPO_TICKSPERQUARTER - 1) / KVTEMPO_TICKSPERQUARTER;
  file.length = std::max<LONGLONG>((quarters + 3) / 4, 1) * kKvMidiTicksPerBar;
  file.earliestStart = 0;
}

void SetChannel(MidiFileTrack& t) {
  const WORD m = t.channelsUsed;
  if (!m) {
    t.channel = 0;
  } else if (!(m & (m - 1))) {
    int c = 0;
    while (!(m >> c & 1)) ++c;
    t.channel = c;
  } else {
    t.channel = -1;
  }
}

}  // namespace

HRESULT MidiFile_Parse(const BYTE* smf, size_t size, MidiFileData* out) {
  *out = MidiFileData{};
  if (!smf || size < 14 || std::memcmp(smf, "MThd", 4)) return KVERR_FILECORRUPT;
  if (Be32(smf + 4) != 6) return KVERR_MIDIFILEDAMAGED;
  MidiFileData& file = *out;
  file.format = Be16(smf + 8);
  file.headerTracks = Be16(smf + 10);
  file.division = Be16(smf + 12);
  if (file.format > 1) return KVERR_MIDIFILEFORMAT;
  if (!file.division) return KVERR_MIDIFILEDAMAGED;  // no time base to read times by
  // Bit 15 marks a frames-per-second time base, which the reader does not
  // convert: read as ticks per quarter it would be 32,768 or more.
  if (file.division & kSmpteDivisionBit) return KVERR_MIDIFILEDAMAGED;
  size_t pos = 14, start = 0, end = 0;
  try {
    if (file.format == 1) {
      if (!file.headerTracks) return KVERR_MIDIFILEDAMAGED;
      for (WORD k = 0; k < file.headerTracks; ++k) {
        if (FAILED(NextTrackChunk(smf, size, &pos, &start, &end))) return KVERR_MIDIFILEDAMAGED;
        MidiFileTrack t;
        t.number = k;
        TrackParse parse(file, t, k == 0);
        const HRESULT hr = parse.Run(smf, start + 8, end, kKeepMeta | kKeepSysex | kKeepChannel, 0xFFFF);
        if (FAILED(hr)) return hr;
        // The first track stays even when empty: it is the conductor that takes the tempo.
        if (hr == S_FALSE && k != 0) continue;
        SetChannel(t);
        file.tracks.push_back(std::move(t));
      }
    } else {
      if (FAILED(NextTrackChunk(smf, size, &pos, &start, &end))) return KVERR_MIDIFILEDAMAGED;
      {
        MidiFileTrack conductor;
        TrackParse parse(file, conductor, true);
        const HRESULT hr = parse.Run(smf, start + 8, end, kKeepMeta | kKeepSysex, 0);
        if (FAILED(hr)) return hr;
        file.tracks.push_back(std::move(conductor));
      }
      for (int c = 0; c < 16; ++c) {
        MidiFileTrack t;
        t.number = static_cast<LONG>(file.tracks.size());
        TrackParse parse(file, t, false);
        const HRESULT hr = parse.Run(smf, start + 8, end, kKeepChannel, static_cast<WORD>(1u << c));
        if (FAILED(hr)) return hr;
        if (hr == S_FALSE) continue;
        t.channel = c;
        file.tracks.push_back(std::move(t));
      }
    }
    Finish(file);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT MidiFile_Locate(const BYTE* file, size_t size, size_t* offset, DWORD* length) {
  if (size >= 4 && !std::memcmp(file, "MThd", 4)) {
    *offset = 0;
    *length = static_cast<DWORD>(std::min<size_t>(size, 0xFFFFFFFFu));
    return S_OK;
  }
  if (size < 12 || std::memcmp(file, "RIFF", 4) || std::memcmp(file + 8, "RMID", 4)) return KVERR_FILECORRUPT;
  // The Standard MIDI File is the "data" chunk, clamped to the bytes there are.
  for (size_t pos = 12; size - pos >= 8;) {
    const BYTE* h = file + pos;
    const DWORD chunk = static_cast<DWORD>(h[4] | h[5] << 8 | h[6] << 16) | static_cast<DWORD>(h[7]) << 24;
    if (!std::memcmp(h, "data", 4)) {
      *offset = pos + 8;
      *length = chunk;  // the caller compares it with the bytes there are
      return S_OK;
    }
    const ULONGLONG next = pos + 8ull + chunk + (chunk & 1);
    if (next > size) break;
    pos = static_cast<size_t>(next);
  }
  return KVERR_FILECORRUPT;
}
