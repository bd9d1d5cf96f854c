// The clipboard stream: a fixture made by hand round-trips byte for byte,
// Python's struct module reads what the writer makes, and data another
// program could hand over is refused where it does not add up.
#include "trackview/cliplist.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "project/payload_io.h"
#include "support/test_env.h"
#include "tarnk/core/errors/kvresult.h"
#include "tests/tarn/project/project_fixture.h"
#include "tracks/envelope.h"

namespace {

// Builds clipboard streams in memory, reads them into a tKVCLIPLIST with ClipList_ReadStream and
// writes lists back out with ClipList_WriteStream, comparing the bytes at both ends. The helpers
// turn a string into a stream and a stream back into a string, so a test can cut, patch or compare
// plain bytes. The tests on one shared list use the class member, which TearDown clears; the loops
// make a fresh list per case and clear it themselves. The last test works on records alone, with
// no stream or project.
std::string ClipTest_Fixture() { return tarn_test::ReadFile(tarn_test::DataDir() + "/trackview/clipboard/events.clip"); }

// The stream allocates its own memory and, because of the TRUE, frees it with the last Release,
// which is the caller's job. The write leaves the position at the end, so without the seek back a
// reader would find nothing. Empty input gives an empty stream for a writer to fill.
IStream* ClipTest_StreamOf(const std::string& bytes) {
  IStream* s = nullptr;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &s))) return nullptr;
  if (!bytes.empty()) Stream_WriteAll(s, bytes.data(), static_cast<DWORD>(bytes.size()));
  LARGE_INTEGER zero{};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  return s;
}

// Call it straight after writing. The length is taken from the current position, not from the
// stream's size, so a stream that has been rewound gives an empty string.
std::string ClipTest_BytesOf(IStream* s) {
  ULARGE_INTEGER end{};
  LARGE_INTEGER zero{};
  s->Seek(zero, STREAM_SEEK_CUR, &end);
  std::string out(static_cast<size_t>(end.QuadPart), '\0');
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG got = 0;
  s->Read(out.data(), static_cast<ULONG>(out.size()), &got);
  return out;
}

// The stream is released whether the read succeeds or not, but whatever reached the list stays
// there, so the caller clears it even after a refusal.
HRESULT ClipTest_Read(tKVPROJECT* project, const std::string& bytes, tKVCLIPLIST* list) {
  IStream* s = ClipTest_StreamOf(bytes);
  const HRESULT hr = ClipList_ReadStream(project, list, s);
  s->Release();
  return hr;
}

// A command that cannot be started gives an empty string, which then fails the caller's comparison
// with the expected text.
std::string ClipTest_Run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  return out;
}

// Overwrites four bytes in place and never grows the string, so the offset must leave room for a
// whole word.
void ClipTest_Put32(std::string* bytes, size_t at, DWORD v) { Payload_Put32(reinterpret_cast<BYTE*>(bytes->data()), at, v); }

class ClipListTest : public ProjectTest {
 protected:
  // The list is emptied while the project it was read with still exists, hence before the base
  // class's TearDown.
  void TearDown() override {
    ClipList_Clear(&list);
    ProjectTest::TearDown();
  }
  tKVCLIPLIST list;
};

// The size is asserted first because a changed fixture would make every expectation below
// meaningless. It adds up as a 40-byte header, four records of 216 bytes and the data behind them:
// 36 + 6 for the track, 76 for the envelope points and 18 for the groove name, 1040 in all.
TEST_F(ClipListTest, TheFixtureIsReadFieldByFieldAndWrittenBackByteForByte) {
  const std::string fixture = ClipTest_Fixture();
  ASSERT_EQ(fixture.size(), 1040u);
  ASSERT_EQ(ClipTest_Read(project, fixture, &list), S_OK);
  ASSERT_TRUE(list.hasHeader);
  EXPECT_EQ(list.header.contentKind, DWORD{'1'});
  EXPECT_EQ(list.header.count, 4u);
  EXPECT_EQ(list.header.lowTrack, 1);
  EXPECT_EQ(list.header.trackSpan, 2);
  EXPECT_EQ(list.header.start, 24576);
  EXPECT_EQ(list.header.length, 98304);
  ASSERT_EQ(list.items.size(), 4u);

  const tKVCLIPITEM& track = list.items[0];
  EXPECT_EQ(track.kind, DWORD{'3'});
  EXPECT_EQ(std::u16string(track.name), u"C:\\Loops\\bell.wav");
  ASSERT_EQ(track.blockSize, 6u);
  // The block is a global memory handle, not a pointer, so its bytes can be compared only between
  // lock and unlock. The literal has four letters and two escaped bytes, which makes the 6.
  EXPECT_EQ(std::memcmp(GlobalLock(track.block), "TRK!\x01\x02", 6), 0);
  GlobalUnlock(track.block);

  const tKVCLIPITEM& event = list.items[1];
  EXPECT_EQ(event.kind, DWORD{'1'});
  EXPECT_EQ(event.streamKind, 2u);
  EXPECT_EQ(event.trackId, 7);
  EXPECT_EQ(event.eventFlags, 0x11u);
  EXPECT_EQ(event.start, 24576);
  EXPECT_EQ(event.length, 49152);
  EXPECT_EQ(event.snapOffset, 300);
  // Pitch, rate and gain are values binary floating point holds exactly, so plain equality is
  // enough.
  EXPECT_EQ(event.pitch, -2.0);
  EXPECT_EQ(event.rate, 1.5);
  EXPECT_EQ(event.fade.gain, 0.5f);
  EXPECT_EQ(event.fade.flags, 0x60u);
  EXPECT_EQ(event.fade.fadeIn, 1000);
  EXPECT_EQ(event.fade.fadeOut, 2000);
  EXPECT_EQ(event.mediaOffset, 441000);

  const tKVCLIPITEM& points = list.items[2];
  ASSERT_NE(points.envelopes, nullptr);
  // A value above 32 bits: a reader that kept only the low half would give 0 here.
  EXPECT_EQ(points.envelopes->endLimit, LONGLONG{1} << 40);
  EXPECT_EQ(list.items[3].kind, DWORD{'5'});
  EXPECT_EQ(std::u16string(list.items[3].name), u"Swing 16");

  IStream* out = ClipTest_StreamOf(std::string());
  ASSERT_EQ(ClipList_WriteStream(&list, out), S_OK);
  EXPECT_EQ(ClipTest_BytesOf(out), fixture);
  out->Release();
}

// The writer's bytes as Python's struct module reads them.
TEST_F(ClipListTest, PythonsStructModuleDecodesWhatTheWriterMakes) {
  // The braces zero the whole record, so the pointers to name, block and envelopes are null unless
  // set below.
  tKVCLIPITEM event{};
  event.kind = '1';
  event.streamKind = 2;
  event.trackNumber = 3;
  event.trackId = 11;
  event.eventFlags = 0x10;
  event.start = 49152;
  event.length = 12288;
  event.snapOffset = 6;
  event.pitch = 7;
  event.rate = 0.5;
  event.fade.gain = 2;
  event.fade.flags = 0x61;
  event.fade.fadeIn = 10;
  event.fade.fadeOut = 20;
  event.mediaOffset = 88200;
  event.storedLength = 5000000;
  list.items.push_back(event);
  tKVCLIPITEM groove{};
  groove.kind = '5';
  groove.trackNumber = 4;
  groove.trackId = 12;
  groove.start = 0;
  groove.length = 24576;
  static const char16_t kName[] = u"Shuffle";
  // The size is in bytes and includes the terminator: seven letters and a zero make 8 units, or 16
  // bytes.
  groove.nameSize = sizeof kName;
  groove.name = static_cast<WCHAR*>(calloc(sizeof kName / 2, sizeof(WCHAR)));
  std::memcpy(groove.name, kName, sizeof kName);
  // The push copies the pointer, not the text, so the local record and the list's record share one
  // buffer. The test does not free it itself; clearing the list is left to TearDown.
  list.items.push_back(groove);
  // With no range given, the header is worked out from the records. Only the event counts: low
  // track 3, span 1, start 49152, length 12288. The groove on track 4 from 0 to 24576 widens
  // neither the span nor the time.
  ClipList_AddHeader(&list, FALSE, nullptr);

  IStream* out = ClipTest_StreamOf(std::string());
  ASSERT_EQ(ClipList_WriteStream(&list, out), S_OK);
  tarn_test::TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("made.clip"), ClipTest_BytesOf(out)));
  out->Release();
  // The quotes keep paths with spaces in one piece, and the error output is joined in so that a
  // Python failure shows up in the mismatch.
  const std::string decoded = ClipTest_Run(tarn_test::PythonCommand() + " '" + tarn_test::DataDir() +
                                           "/trackview/clipboard/decode_clip.py' '" + dir.file("made.clip") + "' 2>&1");
  EXPECT_EQ(decoded,
            "header 1 2 3 1 49152 12288\n"
            "event 2 3 11 0x10 49152 12288 6 7 0.5 2 0x61 10 20 88200 5000000\n"
            "groove 4 12 0 24576 Shuffle\n");
}

// Another program's data: every size and count is held against the bytes left.
TEST_F(ClipListTest, DataThatDoesNotAddUpIsRefused) {
  const std::string fixture = ClipTest_Fixture();
  ASSERT_EQ(fixture.size(), 1040u);
  // Offsets in the fixture: header 0, track record 40 (its path at 256,
  // 36 bytes, its block 6 bytes), the event record 298.
  constexpr size_t kTrack = 40, kPath = 256, kEvent = 298;
  // A case either shortens the fixture or changes one word, and 0 switches that part off, so
  // offset 0 itself cannot be patched. Within the track record, 40 is the block size and 104 the
  // path size. The path's last word, at 32 of its 36 bytes, holds the final letter and the
  // terminator; 0x00410041 puts two letters there, so the string has no end. The cut at 39 is one
  // byte short of the header.
  struct Case {
    const char* what;
    size_t cut;  // keep this many bytes (0: all)
    size_t at;   // a word to change (0: none)
    DWORD value;
    HRESULT expected;
  } cases[] = {
      {"no whole header", 39, 0, 0, E_FAIL},
      {"a record cut short", kTrack + 100, 0, 0, KVERR_FILEREAD},
      {"a path cut short", kPath + 10, 0, 0, KVERR_FILEREAD},
      {"an unknown record", 0, kEvent, '9', KVERR_FILEREAD},
      {"an odd path size", 0, kTrack + 104, 35, KVERR_FILEREAD},
      {"a path past the end", 0, kTrack + 104, 0x7FFFFFF0, KVERR_FILEREAD},
      {"a block past the end", 0, kTrack + 40, 0xFFFFFFF0, KVERR_FILEREAD},
      {"a path without its end", 0, kPath + 32, 0x00410041, KVERR_FILEREAD},
      {"more records than bytes", 0, 8, 0xFFFFFFFF, KVERR_FILEREAD},
  };
  for (const Case& c : cases) {
    std::string bytes = c.cut ? fixture.substr(0, c.cut) : fixture;
    if (c.at) ClipTest_Put32(&bytes, c.at, c.value);
    tKVCLIPLIST read;
    EXPECT_EQ(ClipTest_Read(project, bytes, &read), c.expected) << c.what;
    // Records read before the fault may remain, but one of an unknown kind must not be among them.
    // An empty list passes too.
    for (const tKVCLIPITEM& item : read.items) EXPECT_TRUE(item.kind >= '1' && item.kind <= '5') << c.what;
    ClipList_Clear(&read);
  }
  // Without a header the records run to the stream's end.
  tKVCLIPLIST headless;
  // Dropping the first 40 bytes makes the stream begin with the track record, so the reader must
  // tell from the first word that no header is there, and do without its count.
  EXPECT_EQ(ClipTest_Read(project, fixture.substr(kTrack), &headless), S_OK);
  EXPECT_EQ(headless.items.size(), 4u);
  EXPECT_FALSE(headless.hasHeader);
  ClipList_Clear(&headless);
}

// Another instance's records hold whatever its memory held where ours keep
// pointers and the envelope editor: none of it is taken, and written back
// those places are 0 again.
TEST_F(ClipListTest, MemoryOnlyBytesOfAnotherInstanceAreNotTaken) {
  const std::string fixture = ClipTest_Fixture();
  ASSERT_EQ(fixture.size(), 1040u);
  // Record offsets in the fixture: track 40, event 298, envelope points 514,
  // groove 806.
  struct Span {
    // Offsets count from the start of the fixture, written as record plus field: 40 + 44 is byte
    // 84.
    size_t at, bytes;
  } const junk[] = {
      {40 + 44, 4},    // the track block's pointer
      {40 + 108, 4},   // the path's pointer
      {514 + 112, 88}, // where the envelope editor sat in memory
      {806 + 108, 4},  // the groove name's pointer
  };
  std::string bytes = fixture;
  // The filler is not zero, so a pointer taken from the stream would differ from null and from a
  // freshly made one.
  for (const Span& s : junk) std::memset(bytes.data() + s.at, 0xA5, s.bytes);
  ASSERT_EQ(ClipTest_Read(project, bytes, &list), S_OK);
  ASSERT_EQ(list.items.size(), 4u);

  const tKVCLIPITEM& track = list.items[0];
  EXPECT_EQ(std::u16string(track.name), u"C:\\Loops\\bell.wav");
  ASSERT_EQ(track.blockSize, 6u);
  ASSERT_NE(track.block, nullptr);
  EXPECT_EQ(std::memcmp(GlobalLock(track.block), "TRK!\x01\x02", 6), 0);
  GlobalUnlock(track.block);
  EXPECT_EQ(list.items[1].envelopes, nullptr);
  EXPECT_EQ(list.items[1].name, nullptr);
  EXPECT_EQ(list.items[1].block, nullptr);

  const tKVENVELOPESET* set = list.items[2].envelopes;
  ASSERT_NE(set, nullptr);
  // These are the values of an editor with nothing selected. Had the stored bytes been taken, each
  // field would hold the 0xA5 pattern instead.
  EXPECT_EQ(set->selectionFirst, -1);
  EXPECT_EQ(set->selectionCount, 0);
  EXPECT_EQ(set->activeEffectId, -2);
  EXPECT_EQ(set->owner, nullptr);
  EXPECT_EQ(set->host, nullptr);
  EXPECT_EQ(set->endLimit, LONGLONG{1} << 40) << "the stored editor is read as it was written";
  EXPECT_EQ(list.items[2].block, nullptr);
  EXPECT_EQ(list.items[2].name, nullptr);
  EXPECT_EQ(std::u16string(list.items[3].name), u"Swing 16");

  IStream* out = ClipTest_StreamOf(std::string());
  ASSERT_EQ(ClipList_WriteStream(&list, out), S_OK);
  // The comparison is with the untouched fixture, not with the bytes that were read, which proves
  // the junk was replaced by zeros.
  EXPECT_EQ(ClipTest_BytesOf(out), fixture);
  out->Release();
}

TEST(ClipListKinds, KindExtentAndSpanComeFromTheRecordsOrTheHeader) {
  auto item = [](char kind, LONG track, LONGLONG start, LONGLONG length) {
    tKVCLIPITEM i{};
    i.kind = static_cast<DWORD>(kind);
    i.trackNumber = track;
    i.start = start;
    i.length = length;
    return i;
  };
  struct Case {
    // In the first case the records run from 100 to 150 and from 40 to 60, so the extent starts at
    // 40 and is 110 long, and tracks 2 to 4 span 3. Kind '2' is reported only for a single such
    // record; two of them, or one beside a '1', give '1'. Kinds '3' and '5' add neither time nor
    // tracks, so the last case is all zeros.
    std::vector<tKVCLIPITEM> items;
    DWORD kind;
    LONGLONG start, length;
    LONG low, span;
  } cases[] = {
      {{item('1', 2, 100, 50), item('1', 4, 40, 20)}, '1', 40, 110, 2, 3},
      {{item('2', 1, 10, 5)}, '2', 10, 5, 1, 1},
      {{item('2', 1, 10, 5), item('2', 2, 0, 5)}, '1', 0, 15, 1, 2},
      {{item('2', 1, 10, 5), item('1', 1, 0, 5)}, '1', 0, 15, 1, 1},
      {{item('3', 9, 0, 0), item('5', 9, 0, 99)}, '1', 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    tKVCLIPLIST list;
    list.items = c.items;
    EXPECT_EQ(ClipList_GetKind(&list), c.kind);
    // Starting from -1 shows that the function really stores its results, even where the expected
    // answer is 0.
    LONGLONG start = -1, length = -1;
    ClipList_GetTimeExtent(&list, &start, &length);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(length, c.length);
    LONG low = -1, span = -1;
    ClipList_GetTrackSpan(&list, &low, &span);
    EXPECT_EQ(low, c.low);
    EXPECT_EQ(span, c.span);
    // A header made in tracks mode with a range speaks for the list.
    const LONGLONG range[2] = {7, 8};
    // The range is a start and a length, not a start and an end: 7 and 8 come back as they are,
    // whatever the records say.
    ClipList_AddHeader(&list, TRUE, range);
    EXPECT_EQ(ClipList_GetKind(&list), DWORD{'3'});
    ClipList_GetTimeExtent(&list, &start, &length);
    EXPECT_EQ(start, 7);
    EXPECT_EQ(length, 8);
    ClipList_Clear(&list);
  }
}

}  // namespace
