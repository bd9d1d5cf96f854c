// Standard MIDI Files: the parse of damaged and odd files, the reader as
// media with its block readers, and the writer's bytes and round trips.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "midi4/midiblockreader.h"
#include "platform/unicode.h"
#include "midi4/midichase.h"
#include "midi4/midifile.h"
#include "midi_fixture.h"
#include "midi_track_fixture.h"
#include "support/test_env.h"
#include "tests/tarn/tracks/media_fixture.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tracks/media.h"
#include "tracks/media_open.h"

namespace {

using miditest::Ev;
using miditest::Long;
using miditest::Short;
using Bytes = std::vector<BYTE>;

// Standard MIDI Files store their numbers with the high byte first.
Bytes Be32(DWORD v) { return {BYTE(v >> 24), BYTE(v >> 16), BYTE(v >> 8), BYTE(v)}; }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The length field normally gives the real size of the body. Any claimed value other than
// 0xFFFFFFFF is written as it stands, so a test can make a chunk lie about its length.
Bytes Chunk(const char* id, const Bytes& body, DWORD claimed = 0xFFFFFFFFu) {
  return Cat({Bytes(id, id + 4), Be32(claimed == 0xFFFFFFFFu ? static_cast<DWORD>(body.size()) : claimed), body});
}

// Delta time 0 followed by the end-of-track meta event, which makes a complete, empty track on its
// own.
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

// A length above 6 pads the body with zeros, so the length field and the bytes present still
// agree. A length of 7 is thus tested as an odd header and not as a truncated one.
Bytes Header(WORD format, WORD tracks, WORD division, DWORD length = 6) {
  Bytes body = {BYTE(format >> 8), BYTE(format), BYTE(tracks >> 8), BYTE(tracks), BYTE(division >> 8), BYTE(division)};
  if (length > 6) body.resize(length, 0);
  return Cat({Bytes{'M', 'T', 'h', 'd'}, Be32(length), body});
}

// The track count in the header comes from the bodies given, so a wrong count has to be built from
// Header and Chunk directly.
Bytes Smf(WORD format, WORD division, std::initializer_list<Bytes> trackBodies) {
  Bytes out = Header(format, static_cast<WORD>(trackBodies.size()), division);
  for (const Bytes& t : trackBodies) out = Cat({out, Chunk("MTrk", t)});
  return out;
}

// RIFF sizes are stored low byte first, unlike the MIDI data they wrap.
Bytes Le32(DWORD v) { return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; }

// RIFF data of odd length gets a padding byte, which the outer size counts and the data size does
// not. For 27 bytes of MIDI the data size is 27 and the RIFF size is 4 + 8 + 27 + 1 = 40.
Bytes Rmid(const Bytes& smf) {
  Bytes data = Cat({Bytes{'d', 'a', 't', 'a'}, Le32(static_cast<DWORD>(smf.size())), smf});
  if (smf.size() & 1) data.push_back(0);
  const Bytes riff = Cat({Bytes{'R', 'M', 'I', 'D'}, data});
  return Cat({Bytes{'R', 'I', 'F', 'F'}, Le32(static_cast<DWORD>(riff.size())), riff});
}

// The events of one parsed track as (time, kind or status, message) for comparison.
struct Seen {
  DWORD time;
  DWORD message;
  DWORD duration;
  bool operator==(const Seen&) const = default;
};
// Collects the channel messages in file order and leaves out meta and sysex events. Durations are
// reported for note-ons alone and set to 0 for the rest, so that rows can be compared as a whole.
std::vector<Seen> ShortsOf(const MidiFileTrack& t) {
  std::vector<Seen> out;
  for (size_t i = 0; i < t.offsets.size(); ++i) {
    const tKVMIDIEVENT& e = t.Event(i);
    if (!MidiEvent_IsLong(e)) out.push_back({e.time, e.message, MidiEvent_IsNoteOn(e) ? e.duration : 0});
  }
  return out;
}
// Collects the raw bytes of the meta and sysex events. The parsed form has no length byte: a tempo
// event is FF 51 and its three data bytes.
std::vector<Bytes> LongsOf(const MidiFileTrack& t) {
  std::vector<Bytes> out;
  for (size_t i = 0; i < t.offsets.size(); ++i) {
    const tKVMIDIEVENT& e = t.Event(i);
    if (MidiEvent_IsLong(e)) out.emplace_back(MidiEvent_Bytes(e), MidiEvent_Bytes(e) + MidiEvent_LongLength(e));
  }
  return out;
}

class MidiFileTest : public ::testing::Test {
 protected:
  // Writes the file under its host path but returns the Windows form, which is what the functions
  // under test take.
  std::u16string Put(const std::string& name, const Bytes& bytes) {
    EXPECT_TRUE(tarn_test::WriteFile(dir_.file(name), std::string(bytes.begin(), bytes.end())));
    return dir_.winPath(name);
  }
  Bytes Get(const std::string& name) {
    const std::string s = tarn_test::ReadFile(dir_.file(name));
    return Bytes(s.begin(), s.end());
  }
  tarn_test::TempDir dir_;
};

// ---- The parse ----

TEST(MidiFileParse, DamagedFilesGiveTheirErrors) {
  // A missing MThd is a corrupt file and format 2 an unsupported format; the remaining rows are
  // damage. Division 0xE728 has its top bit set, with -25 in the high byte for SMPTE frames. The
  // delta FF 80 80 80 00 is 127 << 28, more than 32 bits hold.
  struct Case {
    const char* what;
    Bytes file;
    HRESULT expected;
  } const cases[] = {
      {"no MThd", Cat({Bytes{'M', 'T', 'r', 'k'}, Bytes(10, 0)}), KVERR_FILECORRUPT},
      {"header length 7", Cat({Header(1, 1, 96, 7), Chunk("MTrk", kEnd)}), KVERR_MIDIFILEDAMAGED},
      {"format 2", Cat({Header(2, 1, 96), Chunk("MTrk", kEnd)}), KVERR_MIDIFILEFORMAT},
      {"format 1 without tracks", Header(1, 0, 96), KVERR_MIDIFILEDAMAGED},
      {"division 0", Smf(1, 0, {kEnd}), KVERR_MIDIFILEDAMAGED},
      {"SMPTE division (25 fps, 40 per frame)", Smf(1, 0xE728, {kEnd}), KVERR_MIDIFILEDAMAGED},
      {"division 32768", Smf(0, 0x8000, {kEnd}), KVERR_MIDIFILEDAMAGED},
      {"no end of track", Smf(1, 96, {{0x00, 0x90, 60, 100}}), KVERR_MIDIFILEDAMAGED},
      {"sysex past the chunk", Smf(1, 96, {{0x00, 0xF0, 0x10, 0x01, 0x02}}), KVERR_MIDIFILEDAMAGED},
      {"meta past the chunk", Smf(1, 96, {{0x00, 0xFF, 0x03, 0x09, 'a'}}), KVERR_MIDIFILEDAMAGED},
      {"delta runs off the end", Smf(1, 96, {{0x81, 0x80}}), KVERR_MIDIFILEDAMAGED},
      {"delta of six bytes", Smf(1, 96, {{0x81, 0x80, 0x80, 0x80, 0x80, 0x00, 0xFF, 0x2F, 0x00}}), KVERR_MIDIFILEDAMAGED},
      {"delta beyond 32 bits", Smf(1, 96, {{0xFF, 0x80, 0x80, 0x80, 0x00, 0xFF, 0x2F, 0x00}}), KVERR_MIDIFILEDAMAGED},
      {"data before any status", Smf(1, 96, {{0x00, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}}), KVERR_MIDIFILEDAMAGED},
      {"second data byte missing", Smf(1, 96, {{0x00, 0x90, 0x3C}}), KVERR_MIDIFILEDAMAGED},
      {"fewer track chunks than the header names", Cat({Header(1, 2, 96), Chunk("MTrk", kEnd)}), KVERR_MIDIFILEDAMAGED},
      {"chunk header cut short", Cat({Header(1, 1, 96), Bytes{'M', 'T', 'r'}}), KVERR_MIDIFILEDAMAGED},
      {"time beyond 32-bit ticks", Smf(1, 1, {{0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x2F, 0x00}}), KVERR_MIDIFILEDAMAGED},
  };
  // The last row fits as a delta but not as a time: FF FF FF 7F is 268,435,455 file ticks, and at
  // division 1 each of them is 24576 program ticks, far beyond 32 bits.
  for (const Case& c : cases) {
    MidiFileData data;
    EXPECT_EQ(MidiFile_Parse(c.file.data(), c.file.size(), &data), c.expected) << c.what;
  }
}

TEST(MidiFileParse, ToleratesWhatReadersMeet) {
  // A last chunk that claims more than the file holds, a chunk of another
  // kind between the tracks, bytes after an end of track: each reads.
  const Bytes track = Cat({Bytes{0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0x40}, kEnd});
  // The track with the note comes last in each file, which is why the check looks at the last
  // parsed track. It also shows that the parse went on past the oddity before it.
  const Bytes files[] = {
      Cat({Header(1, 1, 96), Chunk("MTrk", track, 4000)}),
      Cat({Header(1, 2, 96), Chunk("MTrk", kEnd), Chunk("XYZW", {1, 2, 3}), Chunk("MTrk", track)}),
      Cat({Header(1, 2, 96), Chunk("MTrk", Cat({kEnd, Bytes{9, 9, 9}})), Chunk("MTrk", track)}),
  };
  for (const Bytes& f : files) {
    MidiFileData data;
    ASSERT_EQ(MidiFile_Parse(f.data(), f.size(), &data), S_OK);
    // The note-off's velocity 0x40 is kept in the top byte of the note-on message, and the delta
    // of 0x60, 96 file ticks at division 96, becomes a duration of 24576. No note-off event
    // remains.
    const std::vector<Seen> want = {{0, miditest::Msg(0x90, 60, 100) | 0x40u << 24, 24576}};
    EXPECT_EQ(ShortsOf(data.tracks.back()), want);
  }
}

TEST(MidiFileParse, TimesNotesAndRunningStatusAtDivision96) {
  // Division 96: file tick 48 is 12,288 ticks. A note-on of velocity 0 ends
  // its note; running status carries the next ones; a repeated note-on ends
  // the open one with its own velocity.
  const Bytes track = {
      0x00, 0x91, 60, 100,  // note on, channel 2
      0x30, 60, 0x00,        // 48: running status, velocity 0 ends it
      0x00, 62, 90,          // 48: note on 62
      0x18, 62, 80,          // 72: note on 62 again: the first ends with 80
      0x18, 0x81, 62, 33,    // 96: note off with release 33
      0x00, 0xC1, 5,         // program change
      0x00, 0xB1, 7, 99,     // controller
      0x00, 0xFF, 0x2F, 0x00};
  // The empty first track serves as the conductor, so the events under test are in track 1.
  const Bytes file = Smf(1, 96, {kEnd, track});
  MidiFileData data;
  ASSERT_EQ(MidiFile_Parse(file.data(), file.size(), &data), S_OK);
  ASSERT_EQ(data.tracks.size(), 2u);
  // Each file tick is 256 program ticks. Key 60 lasts 48 file ticks, 12,288, and keeps no release
  // velocity because a note-on of velocity 0 ended it. Key 62 lasts from 48 to 72 with release 80,
  // then from 72 to 96 with release 33, each 24 * 256 = 6144.
  const std::vector<Seen> want = {
      {0, miditest::Msg(0x91, 60, 100), 12288},
      {12288, miditest::Msg(0x91, 62, 90) | 80u << 24, 6144},
      {18432, miditest::Msg(0x91, 62, 80) | 33u << 24, 6144},
      {24576, miditest::Msg(0xC1, 5), 0},
      {24576, miditest::Msg(0xB1, 7, 99), 0},
  };
  EXPECT_EQ(ShortsOf(data.tracks[1]), want);
  // Channels count from 0, so status 0x91 gives 1. A track without channel events, like track 0,
  // has -1.
  EXPECT_EQ(data.tracks[1].channel, 1);
  // The range covers notes alone: the program number 5 and the controller number 7 do not lower
  // it.
  EXPECT_EQ(data.tracks[1].lowestNote, 60u);
  EXPECT_EQ(data.tracks[1].highestNote, 62u);
  EXPECT_EQ(data.tracks[0].channel, -1);
  // The last event is at 24,576, and the length is rounded up to a whole bar of 4 * 24576.
  EXPECT_EQ(data.length, 98304);  // one bar
}

TEST(MidiFileParse, RoundsHalfTicksAwayFromZero) {
  // Division 16384 makes every file tick one and a half program ticks.
  struct Case {
    DWORD fileTicks;
    WORD division;
    DWORD expected;
  } const cases[] = {{1, 16384, 2}, {3, 16384, 5}, {2, 16384, 3}, {48, 96, 12288}, {1, 480, 51}, {7, 480, 358}};
  // At 16384 a file tick is 1.5 program ticks: 1 gives 1.5 and rounds to 2, 3 gives 4.5 and rounds
  // to 5, and 2 gives exactly 3. At 480 a tick is 51.2, so 1 gives 51 and 7 gives 358.4, or 358.
  for (const Case& c : cases) {
    // A delta above 127 needs two bytes, with the high bit set in the first. The rows above all
    // fit one byte and so use the shorter form below.
    const Bytes track = {BYTE(0x80 | (c.fileTicks >> 7)), BYTE(c.fileTicks & 0x7F), 0xC0, 1, 0x00, 0xFF, 0x2F, 0x00};
    const Bytes lone = {BYTE(c.fileTicks), 0xC0, 1, 0x00, 0xFF, 0x2F, 0x00};
    const Bytes file = Smf(1, c.division, {c.fileTicks > 127 ? track : lone});
    MidiFileData data;
    ASSERT_EQ(MidiFile_Parse(file.data(), file.size(), &data), S_OK);
    EXPECT_EQ(ShortsOf(data.tracks[0]).at(0).time, c.expected) << c.fileTicks << "/" << c.division;
  }
}

TEST(MidiFileParse, FormatZeroSplitsIntoConductorAndChannels) {
  const Bytes track = {0x00, 0xFF, 0x03, 0x04, 'S', 'o', 'n', 'g',  // sequence name
                       0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,  // GM reset
                       0x00, 0x90, 60, 100, 0x00, 0x99, 36, 110, 0x60, 0x80, 60, 0, 0x00, 0x89, 36, 0,
                       0x00, 0xFF, 0x2F, 0x00};
  const Bytes file = Smf(0, 96, {track});
  MidiFileData data;
  ASSERT_EQ(MidiFile_Parse(file.data(), file.size(), &data), S_OK);
  // One track in the file becomes three: the meta and sysex events in a conductor, then one track
  // for each channel used, here 0 and 9.
  ASSERT_EQ(data.tracks.size(), 3u);
  EXPECT_EQ(data.tracks[0].channel, -1);
  EXPECT_EQ(data.tracks[1].channel, 0);
  EXPECT_EQ(data.tracks[2].channel, 9);
  EXPECT_EQ(data.sequenceName, u"Song");
  EXPECT_EQ(data.flags & KVMIDIFILEF_GMRESET, KVMIDIFILEF_GMRESET);
  EXPECT_TRUE(ShortsOf(data.tracks[0]).empty());
  // The note-off for key 36 follows key 60's with delta 0, so both notes end at 96 file ticks.
  // Splitting by channel must keep these times, although the deltas were shared.
  EXPECT_EQ(ShortsOf(data.tracks[2]), (std::vector<Seen>{{0, miditest::Msg(0x99, 36, 110), 24576}}));
  // The conductor has no tempo, meter or key: 120 BPM, 4/4 and C major come first after the name and reset.
  const std::vector<Bytes> longs = LongsOf(data.tracks[0]);
  // The sequence name and the reset are in the file, and the three default events make five. In
  // the first default, 07 A1 20 is 500,000 microseconds per quarter.
  ASSERT_EQ(longs.size(), 5u);
  EXPECT_EQ(longs[2], (Bytes{0xFF, 0x51, 0x07, 0xA1, 0x20}));
  // The denominator is stored as a power of two, so 04 02 means 4/4.
  EXPECT_EQ(longs[3], (Bytes{0xFF, 0x58, 0x04, 0x02, 0x18, 0x04}));
  EXPECT_EQ(longs[4], (Bytes{0xFF, 0x59, 0x00, 0x00}));
  EXPECT_EQ(data.tempo, kKvMidiDefaultTempo);
}

TEST(MidiFileParse, NamesTempoAndLength) {
  const Bytes conductor = {0x00, 0xFF, 0x03, 0x02, 'S', 'q', 0x00, 0xFF, 0x03, 0x02, 'C', 'd',
                           0x00, 0xFF, 0x02, 0x02, '(', 'c', 0x01, 0xFF, 0x2F, 0x00};
  const Bytes named = {0x00, 0xFF, 0x03, 0x04, 'B', 'a', 's', 's', 0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0,
                       0x00, 0xFF, 0x2F, 0x00};
  const Bytes file = Smf(1, 96, {conductor, named});
  MidiFileData data;
  ASSERT_EQ(MidiFile_Parse(file.data(), file.size(), &data), S_OK);
  // The first track may carry two names: the first counts as the name of the whole sequence, the
  // second as the name of the track itself.
  EXPECT_EQ(data.sequenceName, u"Sq");
  EXPECT_EQ(data.tracks[0].name, u"Cd");
  EXPECT_EQ(data.tracks[1].name, u"Bass");
  EXPECT_EQ(data.notice, u"(c");
  // 09 27 C0 is 600,000 microseconds per quarter, or 100 BPM.
  EXPECT_EQ(data.tempo, 600000u);  // the later track's tempo counts when the first has none
  EXPECT_EQ(data.length, 98304);   // a file one tick long is one bar
}

// ---- The reader as media ----

TEST_F(MidiFileTest, OpenGivesTheMediaLayerOneMergedMidiStream) {
  // An empty conductor and two tracks on different channels, the second starting half a quarter
  // later.
  const Bytes smf = Smf(1, 96, {kEnd, {0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00},
                                {0x30, 0x92, 64, 100, 0x60, 0x82, 64, 0, 0x00, 0xFF, 0x2F, 0x00}});
  // The same checks run on the bare file and on its RIFF-wrapped form, which must look alike from
  // outside.
  for (const Bytes& bytes : {smf, Rmid(smf)}) {
    const std::u16string path = Put("a.mid", bytes);
    EXPECT_TRUE(MidiFile_IsMidiFile(path.c_str()));
    PlatComPtr<IKvMediaFile> file;
    // With TRUE as the last argument the file offers a single stream that merges its tracks. The
    // block reader test passes FALSE and gets one stream per track.
    ASSERT_EQ(MidiFile_Open(path.c_str(), file.put(), FALSE, TRUE), S_OK);
    LONG count = 0;
    ASSERT_EQ(file->GetStreamCount(&count), S_OK);
    EXPECT_EQ(count, 1);
    DWORD type = 0;
    EXPECT_EQ(file->GetStreamType(0, &type, nullptr), S_OK);
    EXPECT_EQ(type, KVMEDIATYPE_MIDI);
    EXPECT_EQ(file->GetStreamType(1, &type, nullptr), E_UNEXPECTED);
    BYTE format[16] = {};
    KVMEDIASTREAMDESC desc{};
    // The caller states the size of the structure and the room in its format buffer, and the
    // actual format size comes back in formatSize.
    desc.size = sizeof desc;
    desc.format = format;
    desc.formatCapacity = sizeof format;
    ASSERT_EQ(file->GetStreamDescription(&desc, 0, 1), S_OK);
    EXPECT_EQ(desc.formatSize, 16u);
    // The tempo is the 32-bit value at byte 8 of the 16-byte format.
    EXPECT_EQ(miditest::U32(Bytes(format, format + 16), 8), kKvMidiDefaultTempo);
    WCHAR text[64];
    EXPECT_EQ(file->GetItemText(text, 64, 0, 3), S_OK);
    EXPECT_EQ(std::u16string(text), u"120.000 BPM");
    EXPECT_EQ(file->GetItemText(text, 64, 0, 2), S_OK);
    EXPECT_NE(std::u16string(text).find(u"3 Tracks"), std::u16string::npos) << std::string(text, text + 20);

    PlatComPtr<IUnknown> object;
    ASSERT_EQ(file->OpenStream(object.put(), KVMEDIATYPE_MIDI, 0, 0, 0, nullptr), S_OK);
    PlatComPtr<IKVMidiStream> s;
    ASSERT_EQ(object->QueryInterface(IID_IKvReadMidiStream, reinterpret_cast<void**>(s.put())), S_OK);
    EXPECT_EQ(s->GetKind(), 1);
    EXPECT_EQ(s->IsNotFromFileData(), FALSE);
    // With looping off the read ends at the end of the data, so asking for ten events yields the
    // two there are.
    s->SetLoop(FALSE, nullptr, nullptr);
    s->Seek(0, KVMIDIREAD_CHANNEL);
    // The rows give time, block and status. Events from both tracks come out in time order and
    // still name the block they belong to; 0x30 file ticks are 48 * 256 = 12,288.
    const std::vector<miditest::Read> want = {{0, 1, 0x90}, {12288, 2, 0x92}};
    EXPECT_EQ(miditest::ReadAll(s.get(), 10, KVMIDIREAD_CHANNEL), want);
  }
}

TEST_F(MidiFileTest, OpenErrors) {
  // A null result pointer is reported before the missing file is, which gives KVERR_NOTFOUND
  // further down.
  EXPECT_EQ(MidiFile_Open(dir_.winPath("none.mid").c_str(), nullptr, FALSE, TRUE), E_POINTER);
  struct Case {
    const char* name;
    Bytes bytes;
    HRESULT expected;
  } const cases[] = {
      {"text.mid", Bytes(40, 'x'), KVERR_UNSUPPORTEDFORMAT},
      {"riff.mid", Rmid(Bytes{'M', 'T', 'h', 'd', 0, 0}), KVERR_FILEREAD},
      {"wave.mid", Cat({Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}}), KVERR_UNSUPPORTEDFORMAT},
      {"damaged.mid", Smf(1, 96, {{0x00, 0x90, 60, 100}}), KVERR_MIDIFILEDAMAGED},
  };
  // The result pointer must stay null on failure, so callers have nothing to release. In riff.mid
  // the wrapper is well formed, but the MIDI data inside ends after six bytes.
  for (const Case& c : cases) {
    IKvMediaFile* file = nullptr;
    EXPECT_EQ(MidiFile_Open(Put(c.name, c.bytes).c_str(), &file, FALSE, TRUE), c.expected) << c.name;
    EXPECT_EQ(file, nullptr);
  }
  // An RMID whose data chunk claims more than the file holds is a short read.
  Bytes cut = Rmid(Smf(1, 96, {kEnd}));
  // The wrapped file has 14 + 8 + 4 = 26 bytes, an even number, so there is no padding and the cut
  // removes three bytes that the data chunk still claims.
  cut.resize(cut.size() - 3);
  IKvMediaFile* file = nullptr;
  EXPECT_EQ(MidiFile_Open(Put("cut.mid", cut).c_str(), &file, FALSE, TRUE), KVERR_FILEREAD);
  EXPECT_EQ(MidiFile_Open(dir_.winPath("none.mid").c_str(), &file, FALSE, TRUE), KVERR_NOTFOUND);
  // 0 does not mean that the file exists: a missing file and a good one both give 0, and 1 is the
  // answer for content that is not MIDI.
  EXPECT_EQ(CheckMidiFileHeader(dir_.winPath("none.mid").c_str()), 0);
  EXPECT_EQ(CheckMidiFileHeader(Put("b.mid", Smf(1, 96, {kEnd})).c_str()), 0);
  EXPECT_EQ(CheckMidiFileHeader(Put("c.mid", Bytes(4, 'x')).c_str()), 1);
}

TEST_F(MidiFileTest, BlockReadersReadOneTrackOrAllAndCopyToAnEditableStream) {
  // Five tracks: an empty one, a note, a note with a controller, one that has just a name, and one
  // whose single text event sits far enough out to make the file longer than a bar.
  const Bytes smf = Smf(1, 96, {kEnd, {0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00},
                                {0x30, 0x92, 64, 100, 0x00, 0xB2, 7, 80, 0x60, 0x82, 64, 0, 0x00, 0xFF, 0x2F, 0x00},
                                {0x00, 0xFF, 0x03, 0x01, 'e', 0x00, 0xFF, 0x2F, 0x00},
                                {0x83, 0x40, 0xFF, 0x01, 0x01, 'x', 0x00, 0xFF, 0x2F, 0x00}});  // five quarters
  PlatComPtr<IKvMediaFile> file;
  ASSERT_EQ(MidiFile_Open(Put("b.mid", smf).c_str(), file.put(), FALSE, FALSE), S_OK);
  LONG count = 0;
  file->GetStreamCount(&count);
  ASSERT_EQ(count, 5);
  // Opens the stream of one track by its zero-based index. The object it gets back is the MIDI
  // stream itself, hence the plain cast.
  auto open = [&](LONG stream) {
    PlatComPtr<IUnknown> object;
    EXPECT_EQ(file->OpenStream(object.put(), KVMEDIATYPE_MIDI, stream, 0, 0, nullptr), S_OK);
    return PlatComPtr<IKVMidiStream>(static_cast<IKVMidiStream*>(object.get()));
  };
  PlatComPtr<IKVMidiStream> second = open(2);
  second->SetLoop(FALSE, nullptr, nullptr);
  second->Seek(0, KVMIDIREAD_ALL);
  // The reader of track 2 delivers that track's events alone, yet they keep block number 2.
  const std::vector<miditest::Read> want = {{12288, 2, 0x92}, {12288, 2, 0xB2}};
  EXPECT_EQ(miditest::ReadAll(second.get(), 10), want);
  // A chase over the reader sees its track's controller, read in place.
  tKVMIDICHASE chase{};
  // The controller stands at 12,288, before the chase position of 20,000, so the chase has to find
  // it.
  ASSERT_EQ(MidiChase_Prepare(&chase, second.get(), 20000, TRUE), S_OK);
  const tKVMIDIEVENT* chased = nullptr;
  ASSERT_EQ(MidiChase_Read(&chase, &chased, nullptr), S_OK);
  EXPECT_EQ(chased->message, miditest::Msg(0xB2, 7, 80));
  // The chased event is looked at before this call, while the chase is still prepared.
  MidiChase_Free(&chase);
  EXPECT_EQ(open(3)->GetLengthTicks(), 98304);  // a block without channel events is one bar
  // A track's reader loops over that track, one bar here, while the file is two bars long.
  PlatComPtr<IKVMidiStream> third = open(3);
  LONGLONG loopStart = -1, loopLength = 0;
  third->GetLoop(&loopStart, &loopLength);
  EXPECT_EQ(loopStart, 0);
  EXPECT_EQ(loopLength, 98304);
  // Asks for a loop from 73,728 to 270,336, beyond the track's single bar. The end must be pulled
  // back to 98,304.
  const LONGLONG late = 3 * 24576, wide = 2 * 98304;
  third->SetLoop(TRUE, &late, &wide);
  third->GetLoop(&loopStart, &loopLength);
  EXPECT_EQ(loopStart + loopLength, 98304);

  // The editable copy holds every block; editing it leaves the file's data alone.
  PlatComPtr<IKVMidiStream> copy;
  // The source reader is limited to one track, but the copy takes in the whole file.
  ASSERT_EQ(MidiStreamCreateFromReader(second.get(), copy.put()), S_OK);
  CKvMidiStream* editable = CKvMidiStream::From(copy.get());
  ASSERT_NE(editable, nullptr);
  EXPECT_EQ(editable->GetBlockCount(), 5);
  // The last track's event is at 3 * 128 + 64 = 448 file ticks, or 114,688 program ticks. That is
  // past the first bar, so the length becomes two bars.
  EXPECT_EQ(editable->GetLengthTicks(), 2 * 98304);
  EXPECT_EQ(editable->IsNotFromFileData(), FALSE);
  tKVMIDIBLOCK* b = nullptr;
  ASSERT_EQ(editable->GetBlock(2, &b), S_OK);
  // Removes the first event of track 2 from the copy. The same reader is then read again and must
  // still give both of its events.
  EXPECT_EQ(editable->DeleteEvent(0, b), S_OK);
  second->Seek(0, KVMIDIREAD_ALL);
  EXPECT_EQ(miditest::ReadAll(second.get(), 10), want);
  IUnknown* none = nullptr;
  // The file has streams 0 to 4, so 5 is the first index refused.
  EXPECT_EQ(file->OpenStream(&none, KVMEDIATYPE_MIDI, 5, 0, 0, nullptr), E_UNEXPECTED);
}

// With the wave plug-in installed, a MIDI file is still read as MIDI when
// its name says it is a wave file, and a wave file as audio.
class MidiMediaNameTest : public tarn_test::MediaReaderTest {};

TEST_F(MidiMediaNameTest, ContentDecidesWhetherAFileIsReadAsMidi) {
  const Bytes smf = Smf(1, 96, {kEnd, {0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00}});
  std::vector<std::pair<std::u16string, DWORD>> cases;
  // The same MIDI bytes are stored under a MIDI, a wave and an AIFF name, so the name gives no
  // help in choosing the reader.
  for (const char* name : {"song.mid", "song.wav", "song.AIF"}) {
    ASSERT_TRUE(tarn_test::WriteFile(dir_.file(name), std::string(smf.begin(), smf.end())));
    cases.emplace_back(dir_.winPath(name), KVMEDIASTREAM_MIDI);
  }
  // The audio case needs a wave file made by SoX and is left out on machines without it.
  if (HaveSox()) cases.emplace_back(Sox("tone.wav", "-r 44100 -c 2 -b 16"), KVMEDIASTREAM_AUDIO);
  for (const auto& [path, kind] : cases) {
    tKVMEDIA* media = nullptr;
    ASSERT_EQ(Media_Create(path.c_str(), &media), S_OK);
    EXPECT_NE(Media_FindStreamN(media, kind, 0), nullptr) << Plat_ToUtf8(path);
    Media_Destroy(media);
  }
}

TEST_F(MidiFileTest, MediaRecordOpensAMidiFileWithItsStream) {
  const std::u16string path = Put("song.mid", Smf(1, 96, {kEnd, {0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00,
                                                                 0xFF, 0x2F, 0x00}}));
  tKVMEDIA* media = nullptr;
  ASSERT_EQ(Media_Create(path.c_str(), &media), S_OK);
  EXPECT_EQ(Media_OpenPath(media), S_OK);
  tKVMEDIASTREAM* s = Media_FindStreamN(media, KVMEDIASTREAM_MIDI, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->flags & KVMEDIASTREAMF_UNAVAILABLE, 0u);
  ASSERT_NE(s->object, nullptr);
  IKVMidiStream* read = nullptr;
  ASSERT_EQ(s->object->QueryInterface(IID_IKvReadMidiStream, reinterpret_cast<void**>(&read)), S_OK);
  EXPECT_EQ(read->GetLengthTicks(), 98304);
  LONGLONG time = 0;
  read->GetLength(&time);
  // The record's length is a time and not a tick count, so it is compared with GetLength and not
  // with the 98,304 ticks above.
  EXPECT_EQ(s->length, time);  // as the project's tempo map makes it
  LONGLONG value = -1;
  read->GetStreamValue(&value);
  EXPECT_EQ(s->streamValue, value);
  // Attached to another stream record, the same data makes it usable; an
  // object that is not MIDI is refused and nothing is kept.
  tKVMEDIASTREAM other{};
  // Both flags are set beforehand so that a successful attach has something to clear.
  other.flags = KVMEDIASTREAMF_UNAVAILABLE | KVMEDIASTREAMF_ERROR;
  ASSERT_EQ(MediaStream_Attach(&other, s->object, nullptr), S_OK);
  EXPECT_EQ(other.object, s->object);
  EXPECT_EQ(other.flags, 0u);
  EXPECT_EQ(other.length, time);
  // Refuses every interface and counts its references. It lives on the stack, so Release just
  // counts down and deletes nothing.
  struct NotMidi : IUnknown {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    ULONG refs = 1;
  } notMidi;
  tKVMEDIASTREAM refused{};
  refused.flags = KVMEDIASTREAMF_UNAVAILABLE;
  EXPECT_EQ(MediaStream_Attach(&refused, &notMidi, nullptr), E_NOINTERFACE);
  EXPECT_EQ(refused.object, nullptr);
  EXPECT_EQ(refused.flags, KVMEDIASTREAMF_UNAVAILABLE);
  // The count is back at 1, so the refused attach has given up any reference it took.
  EXPECT_EQ(notMidi.refs, 1u);
  // A successful attach holds a reference in the record. No media owns this record, so the test
  // has to release it.
  other.object->Release();
  // A track given the media's data edits a copy of its own: the file's data,
  // which every track on the media shares, keeps its note.
  miditest::Track track;
  ASSERT_EQ(MidiTrack_SetMediaData(track.get(), media), S_OK);
  PlatComPtr<IKVMidiStream> working;
  ASSERT_EQ(track->GetStream(working.put(), FALSE), S_OK);
  CKvMidiStream* edited = CKvMidiStream::From(working.get());
  tKVMIDIBLOCK* b = nullptr;
  ASSERT_EQ(edited->GetBlock(1, &b), S_OK);
  // Deletes the note from the track's working stream. The reader opened earlier on the file's data
  // must still find it.
  ASSERT_EQ(edited->DeleteEvent(0, b), S_OK);
  read->SetLoop(FALSE, nullptr, nullptr);
  read->Seek(0, KVMIDIREAD_CHANNEL);
  EXPECT_EQ(miditest::ReadAll(read, 4, KVMIDIREAD_CHANNEL), (std::vector<miditest::Read>{{0, 1, 0x90}}));
  read->Release();
  Media_Destroy(media);
}

// ---- The writer ----

// A stream whose blocks hold the given events.
class Source {
 public:
  // A new stream already has some blocks, so blocks are added only where the list needs more than
  // are there.
  explicit Source(std::initializer_list<std::vector<Ev>> blocks) {
    for (size_t i = 0; i < blocks.size(); ++i) {
      if (static_cast<LONG>(i) >= s_->GetBlockCount()) {
        tKVMIDIBLOCK templ{};
        // -1 asks for the block to be put after the existing ones.
        LONG at = -1;
        EXPECT_EQ(s_->InsertBlock(&at, &templ), S_OK);
      }
      // Appended in the order given, which is in time order.
      for (const Ev& e : blocks.begin()[i]) s_.Insert(static_cast<LONG>(i), e, 0x7FFFFFFF);
    }
  }
  IKVMidiStream* get() const { return s_.get(); }

 private:
  miditest::Stream s_;
};

// The body of the n-th MTrk chunk of a written file.
Bytes TrackBody(const Bytes& f, int n, size_t from = 14) {
  // The default start of 14 skips the header chunk of a bare file; in an RMID file the 20 bytes of
  // wrapper make it 34.
  size_t at = from;
  for (;;) {
    // The checked access throws when the walk runs past the end of the file, so asking for a track
    // that is not there fails the test and reads no stray memory.
    const DWORD length = static_cast<DWORD>(f.at(at + 4)) << 24 | f.at(at + 5) << 16 | f.at(at + 6) << 8 | f.at(at + 7);
    if (n-- == 0) return Bytes(f.begin() + static_cast<std::ptrdiff_t>(at + 8),
                               f.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    at += 8 + length;
  }
}

TEST_F(MidiFileTest, WritesNotesWithTheirNoteOffsAndRunningStatus) {
  Ev note = Short(0, 0x91, 60, 100, 24576);
  // The top byte of a note-on message holds its release velocity, which the writer must put into
  // the note-off.
  note.rec()->message |= 64u << 24;  // release velocity
  Source one({{}, {note}});
  const std::u16string path = dir_.winPath("n.mid");
  ASSERT_EQ(MidiFile_SaveStream(one.get(), path.c_str(), KVMIDIWRITE_PLAIN, KVMIDISAVE_FORMAT1, 0, 24576), S_OK);
  const Bytes f = Get("n.mid");
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 14), Header(1, 2, 24576));
  // The deltas are variable-length numbers of 7 bits a byte: 81 C0 00 is 16,384 + 8,192 = 24,576,
  // the note's duration. The note-off has status 0x81 and velocity 64.
  EXPECT_EQ(TrackBody(f, 1), (Bytes{0x00, 0x91, 60, 100, 0x81, 0xC0, 0x00, 0x81, 60, 64, 0x00, 0xFF, 0x2F, 0x00}));

  // Two note-ons share a status byte; a meta event between them makes the next one repeat it.
  Source run({{}, {Short(0, 0x90, 60, 100, 10), Short(0, 0x90, 64, 100, 10), Long(5, {0xFF, 0x01, 'x'}),
                   Short(5, 0x90, 67, 100, 10)}});
  ASSERT_EQ(MidiFile_SaveStream(run.get(), path.c_str(), KVMIDIWRITE_PLAIN, KVMIDISAVE_FORMAT1 | KVMIDISAVE_EXPLICITNOTEOFFS,
                                -1, 0),
            S_OK);
  // Just the start of the track is compared, up to the third note-on. The second note-on at time 0
  // has no status byte, and the one after the meta event at 5 has 0x90 again.
  const Bytes body = TrackBody(Get("n.mid"), 1);
  const Bytes head = {0x00, 0x90, 60, 100, 0x00, 64, 100, 0x05, 0xFF, 0x01, 0x01, 'x', 0x00, 0x90, 67, 100};
  ASSERT_GE(body.size(), head.size());
  EXPECT_EQ(Bytes(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
}

TEST_F(MidiFileTest, RangeKeepsTheControllersAroundIt) {
  const DWORD bar = 98304;
  // The saved range is the second bar. Before it stand a controller, a program change and a note,
  // and after it another controller and another note.
  Source s({{}, {Short(0, 0xB0, 7, 90), Short(10, 0xC0, 3), Short(100, 0x90, 50, 100, 10),
                 Short(bar + 10, 0x90, 60, 100, 10), Short(3 * bar, 0xB0, 10, 64), Short(3 * bar, 0x90, 62, 100, 10)}});
  ASSERT_EQ(MidiFile_SaveStream(s.get(), dir_.winPath("r.mid").c_str(), KVMIDIWRITE_PLAIN,
                                KVMIDISAVE_FORMAT1, bar, bar),
            S_OK);
  // 98,304 is 86 80 00 as a variable-length number; 10 ticks later is 0A.
  const Bytes want = {0x00, 0xB0, 7,    90,   0x00, 0xC0, 3,    0x0A, 0x90, 60,   100, 0x0A, 0x80, 60,
                      0,    0x85, 0xFF, 0x6C, 0xB0, 10,   64,   0x00, 0xFF, 0x2F, 0x00};
  EXPECT_EQ(TrackBody(Get("r.mid"), 1), want);
}

TEST_F(MidiFileTest, SaveNewWritesTwoNamedTracks) {
  ASSERT_EQ(MidiFile_SaveNew(dir_.winPath("new.mid").c_str()), S_OK);
  const Bytes f = Get("new.mid");
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 14), Header(1, 2, 24576));
  // The name has nine letters, and the end of track comes one bar later: 86 80 00 is 6 * 16,384 =
  // 98,304.
  const Bytes name = {0x00, 0xFF, 0x03, 0x09, 'N', 'e', 'w', ' ', 'T', 'r', 'a', 'c', 'k', 0x86, 0x80, 0x00, 0xFF, 0x2F, 0x00};
  EXPECT_EQ(TrackBody(f, 0), name);
  EXPECT_EQ(TrackBody(f, 1), name);
  // Each track body is 19 bytes, so the file is 14 + 2 * 27 = 68 bytes with nothing after the
  // second track.
  EXPECT_EQ(f.size(), 14u + 2 * (8 + name.size()));
}

TEST_F(MidiFileTest, RmidWrapsTheFileAndReadsBack) {
  Source s({{Long(0, {0xFF, 0x51, 0x07, 0xA1, 0x20})}, {Short(0, 0x90, 60, 100, 24576)}});
  ASSERT_EQ(MidiFile_SaveStream(s.get(), dir_.winPath("w.rmi").c_str(), KVMIDIWRITE_RMID, KVMIDISAVE_FORMAT1, -1, 0),
            S_OK);
  const Bytes f = Get("w.rmi");
  // 20 bytes of wrapper and the 14-byte MIDI header must be there before the offsets below can be
  // read.
  ASSERT_GE(f.size(), 34u);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
  // A RIFF size does not count the identifier and the size field themselves, which take 8 bytes.
  EXPECT_EQ(miditest::U32(f, 4), f.size() - 8);
  EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 16), "RMIDdata");
  const DWORD smf = miditest::U32(f, 16);
  EXPECT_EQ(std::string(f.begin() + 20, f.begin() + 24), "MThd");
  EXPECT_EQ(f.size(), 20u + smf + (smf & 1));
  // The same track is found from offset 34 in the wrapped file and from 14 once the wrapper is cut
  // off, so the wrapper leaves the MIDI data unchanged.
  EXPECT_EQ(TrackBody(f, 1, 34), TrackBody(Bytes(f.begin() + 20, f.end()), 1));
  PlatComPtr<IKvMediaFile> file;
  EXPECT_EQ(MidiFile_Open(dir_.winPath("w.rmi").c_str(), file.put(), FALSE, TRUE), S_OK);
  // No file under the name with .tarnsave added may remain beside the finished one.
  EXPECT_EQ(MidiFile_Open(dir_.winPath("w.rmi.tarnsave").c_str(), file.put(), FALSE, TRUE), KVERR_NOTFOUND);
}

TEST_F(MidiFileTest, RoundTripKeepsEveryKindOfEvent) {
  Ev noteA = Short(0, 0x90, 60, 100, 12288);
  noteA.rec()->message |= 40u << 24;
  // The events are given in their stored form, without the length byte that the file format puts
  // after a meta event's type. The writer has to add it and the parser to take it out again.
  const std::vector<Ev> conductor = {Long(0, {0xFF, 0x51, 0x07, 0xA1, 0x20}), Long(0, {0xFF, 0x58, 3, 2, 24, 8}),
                                     Long(0, {0xFF, 0x59, 0, 0}), Long(24576, {0xFF, 0x51, 0x06, 0x1A, 0x80}),
                                     Long(49152, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7})};
  const std::vector<Ev> notes = {noteA, Short(6144, 0xB0, 7, 90), Short(12288, 0xE0, 0x00, 0x40),
                                 Short(12288, 0x90, 64, 90, 36864), Short(20000, 0xC0, 12)};
  // Format 1 keeps the two blocks as tracks. Format 0 merges them into one, which the parser
  // splits again into conductor and channel 0, so both give two tracks with the same events.
  for (DWORD flags : {KVMIDISAVE_FORMAT1, 0u}) {
    Source s({conductor, notes});
    ASSERT_EQ(MidiFile_SaveStream(s.get(), dir_.winPath("t.mid").c_str(), KVMIDIWRITE_PLAIN, flags, -1, 0), S_OK);
    const Bytes f = Get("t.mid");
    MidiFileData data;
    ASSERT_EQ(MidiFile_Parse(f.data(), f.size(), &data), S_OK);
    EXPECT_EQ(data.format, flags ? 1 : 0);
    ASSERT_EQ(data.tracks.size(), 2u) << flags;
    EXPECT_EQ(data.tempo, kKvMidiDefaultTempo);
    // The last conductor event is the General MIDI reset, and it must be recognized again after
    // the round trip.
    EXPECT_EQ(data.flags & KVMIDIFILEF_GMRESET, KVMIDIFILEF_GMRESET);
    std::vector<Bytes> longs;
    for (const Ev& e : conductor) longs.emplace_back(MidiEvent_Bytes(*e.get()), MidiEvent_Bytes(*e.get()) + MidiEvent_LongLength(*e.get()));
    EXPECT_EQ(LongsOf(data.tracks[0]), longs);
    std::vector<Seen> shorts;
    // The expected rows come from the source events themselves, release velocity included. They
    // overlap and share time 12,288, so their order must survive too.
    for (const Ev& e : notes) shorts.push_back({e.get()->time, e.get()->message, MidiEvent_IsNoteOn(*e.get()) ? e.get()->duration : 0});
    EXPECT_EQ(ShortsOf(data.tracks[1]), shorts) << flags;
  }
}

TEST_F(MidiFileTest, ATrackOnAFilesStreamSavesWhatItPlays) {
  // A track takes its working copy from the file's reader; saving the track
  // as RMID format 1 gives the file's events back.
  const Bytes track = {0x00, 0xFF, 0x03, 0x01, 'p', 0x00, 0x93, 40, 70, 0x83, 0x00, 0x83, 40, 12, 0x00, 0xFF, 0x2F, 0x00};
  PlatComPtr<IKvMediaFile> file;
  ASSERT_EQ(MidiFile_Open(Put("in.mid", Smf(1, 384, {kEnd, track})).c_str(), file.put(), FALSE, TRUE), S_OK);
  PlatComPtr<IUnknown> object;
  ASSERT_EQ(file->OpenStream(object.put(), KVMEDIATYPE_MIDI, 0, 0, 0, nullptr), S_OK);
  PlatComPtr<IKVMidiStream> reader(static_cast<IKVMidiStream*>(object.get()));
  miditest::Track t;
  ASSERT_EQ(t->SetStream(reader.get(), TRUE), S_OK);
  // A track's save takes the file layout and the wrapper in one flag word, where
  // MidiFile_SaveStream has separate parameters for them.
  ASSERT_EQ(t->SaveToFile(dir_.winPath("out.rmi").c_str(), KVMIDISAVE_FORMAT1 | KVMIDIWRITE_RMID, -1, 0), S_OK);
  const Bytes f = Get("out.rmi");
  ASSERT_GT(f.size(), 20u);
  MidiFileData data;
  // The parser reads bare MIDI data, so the 20 bytes of RIFF wrapper are skipped. A padding byte
  // at the end may remain, since it lies after the last track.
  ASSERT_EQ(MidiFile_Parse(f.data() + 20, f.size() - 20, &data), S_OK);
  ASSERT_EQ(data.tracks.size(), 2u);
  EXPECT_EQ(data.tracks[1].name, u"p");
  // 384 ticks a quarter: 384 file ticks are one quarter.
  EXPECT_EQ(ShortsOf(data.tracks[1]), (std::vector<Seen>{{0, miditest::Msg(0x93, 40, 70) | 12u << 24, 24576}}));
}

TEST_F(MidiFileTest, FailedSaveLeavesTheOldFileAlone) {
  const Bytes old = Smf(1, 96, {kEnd});
  Put("keep.mid", old);
  Source s({{}, {Short(0, 0x90, 60, 100, 10)}});
  // 7 is not a kind the writer knows, so the save fails although the path and the stream are good,
  // and the file already there must keep its bytes.
  EXPECT_EQ(MidiFile_SaveStream(s.get(), dir_.winPath("keep.mid").c_str(), 7, KVMIDISAVE_FORMAT1, -1, 0), E_UNEXPECTED);
  EXPECT_EQ(Get("keep.mid"), old);
  // The folder does not exist. The test asks for a failure without fixing which error code it is.
  EXPECT_FALSE(MidiFile_SaveStream(s.get(), dir_.winPath("no/such/folder.mid").c_str(), KVMIDIWRITE_PLAIN,
                                   KVMIDISAVE_FORMAT1, -1, 0) == S_OK);
}

}  // namespace

namespace {

// An outside reading of a written file: Python walks the RIFF wrapper and
// every chunk, and every event of every track with running status, and
// counts what it met; a track must end with its end-of-track event exactly
// at its chunk's end.
const char kChunkWalk[] = R"PY(
import struct, sys
b = open(sys.argv[1], 'rb').read()
if b[:4] == b'RIFF':
    assert b[8:16] == b'RMIDdata' and struct.unpack('<I', b[4:8])[0] == len(b) - 8
    n = struct.unpack('<I', b[16:20])[0]
    b = b[20:20 + n]
assert b[:4] == b'MThd' and struct.unpack('>I', b[4:8])[0] == 6
fmt, ntrk, div = struct.unpack('>HHH', b[8:14])
out = ['%d %d %d' % (fmt, ntrk, div)]
p = 14
while p < len(b):
    cid, ln = b[p:p + 4], struct.unpack('>I', b[p + 4:p + 8])[0]
    assert cid == b'MTrk'
    q, end, run, counts, ticks = p + 8, p + 8 + ln, 0, {}, 0
    while True:
        v = 0
        while True:
            c = b[q]; q += 1; v = (v << 7) | (c & 0x7F)
            if not c & 0x80: break
        ticks += v
        s = b[q]
        if s == 0xFF:
            t = b[q + 1]; q += 2
            l = b[q]; q += 1
            q += l
            if t == 0x2F: break
            key = 'meta'
        elif s in (0xF0, 0xF7):
            l = b[q + 1]; q += 2 + l; key = 'sysex'
        else:
            if s & 0x80: run = s; q += 1
            q += 1 if run & 0xF0 in (0xC0, 0xD0) else 2
            key = '%X' % (run >> 4)
        counts[key] = counts.get(key, 0) + 1
    assert q == end, (q, end)
    out.append(' '.join('%s=%d' % kv for kv in sorted(counts.items())) + ' end=%d' % ticks)
    p = end
print('\n'.join(out))
)PY";

TEST_F(MidiFileTest, AnOutsideChunkWalkAgreesWithTheWrittenLayout) {
  // The check needs an outside interpreter, so a machine without it skips the test and does not
  // fail it.
  if (std::system("/usr/bin/python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 missing";
  ASSERT_TRUE(tarn_test::WriteFile(dir_.file("walk.py"), kChunkWalk));
  // The first block gives the meta and sysex events, and the second gives two notes of equal
  // length, a controller and a program change. Each kind of message the script tells apart is thus
  // counted by its own key.
  Source s({{Long(0, {0xFF, 0x51, 0x07, 0xA1, 0x20}), Long(0, {0xF0, 0x43, 0xF7})},
            {Short(0, 0x90, 60, 100, 24576), Short(0, 0x90, 64, 100, 24576), Short(100, 0xB0, 1, 2),
             Short(200, 0xC0, 3)}});
  ASSERT_EQ(MidiFile_SaveStream(s.get(), dir_.winPath("o.rmi").c_str(), KVMIDIWRITE_RMID, KVMIDISAVE_FORMAT1, -1, 0),
            S_OK);
  const std::string cmd = "/usr/bin/python3 " + dir_.file("walk.py") + " " + dir_.file("o.rmi") + " > " +
                          dir_.file("walk.txt");
  // A failed assertion in the script ends Python with a nonzero status, so a broken layout is
  // caught here before the counts are compared.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // The first line is format, track count and division. The two notes give two events of status 9
  // and two of status 8, and the end-of-track event is not counted. Both tracks end at 98,304, the
  // full bar, although the last event is at 24,576.
  EXPECT_EQ(tarn_test::ReadFile(dir_.file("walk.txt")),
            "1 2 24576\nmeta=1 sysex=1 end=98304\n8=2 9=2 B=1 C=1 end=98304\n");
}

}  // namespace
