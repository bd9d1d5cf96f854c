// The metadata source: its stream bytes, the window rules, and a WAV written
// through the kernel's metadata writer read back by an independent RIFF walk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/stream.h"
#include "platform/memory.h"
#include "platform/unicode.h"
#include "project/metasource.h"
#include "support/test_env.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tarnk/loops/loop.h"
#include "tarnk/media/meta/metafiles.h"
#include "tarnk/media/meta/metainterfaces.h"
#include "tarnk/media/meta/projectlink.h"
#include "tarnk/media/summary.h"
#include "tracks/marker.h"

namespace metasourcetest {

// Reads from the start wherever the stream stands, 64 bytes at a time, until a read fails or
// brings nothing. Bytes that arrive together with a failure code are dropped, so a stream that
// fails a read past its end needs a single large read instead, as the groove lists below do.
std::vector<BYTE> MetaTest_ReadAll(IStream* s) {
  std::vector<BYTE> out;
  LARGE_INTEGER zero{};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  BYTE b[64];
  ULONG got = 0;
  while (SUCCEEDED(s->Read(b, sizeof b, &got)) && got) out.insert(out.end(), b, b + got);
  return out;
}

// Low byte first. The top byte is widened before the shift because 0x80 or more shifted by 24
// would not fit a signed int. The caller makes sure that four bytes exist at the offset.
DWORD MetaTest_U32(const std::vector<BYTE>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<DWORD>(b[at + 3]) << 24);
}
// Low word first, joined unsigned and only then made signed: 0xFFFFFFFB followed by 0xFFFFFFFF
// reads as -5.
LONGLONG MetaTest_I64(const std::vector<BYTE>& b, size_t at) {
  return static_cast<LONGLONG>(MetaTest_U32(b, at) | (static_cast<ULONGLONG>(MetaTest_U32(b, at + 4)) << 32));
}

// Holds two marker lists, a summary and the metadata source built over them. Each test fills the
// lists first and then calls MetaSource_Init, which also sets the window.
class MetaSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(MarkerList_Create(&markers), S_OK);
    ASSERT_EQ(MarkerList_Create(&regions), S_OK);
    ASSERT_EQ(MetaSource_Create(&source), S_OK);
  }
  void TearDown() override {
    // The source is released before the lists and the summary that Init was given.
    MetaSource_Release(source);
    MarkerList_Destroy(markers);
    MarkerList_Destroy(regions);
    KvSummary_Free(&summary);
  }
  // Markers are read through the metadata interface, regions through the source's own function.
  // EXPECT does not stop the helper, so a null stream has to yield an empty vector here.
  std::vector<BYTE> Stream(bool regionStream) {
    IStream* s = nullptr;
    const HRESULT hr = regionStream ? MetaSource_GetRegionStream(source, &s)
                                    : MetaSource_Meta(source)->GetMarkersStream(&s);
    EXPECT_EQ(hr, S_OK);
    std::vector<BYTE> bytes = s ? MetaTest_ReadAll(s) : std::vector<BYTE>{};
    if (s) s->Release();
    return bytes;
  }
  tKVLIST* markers = nullptr;
  tKVLIST* regions = nullptr;
  _summarylisttag summary{};
  CKvMetaSource* source = nullptr;
};

TEST_F(MetaSourceTest, EmptyProjectGivesHeaderOnlyAndMissingStreamsAreReported) {
  ASSERT_EQ(MetaSource_Init(source, markers, regions, &summary, 0, 0, FALSE), S_OK);
  // The header is three little-endian words, 12 bytes in all; the last one, at offset 8, is the
  // item count.
  EXPECT_EQ(Stream(false), (std::vector<BYTE>{12, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0}));
  IStream* s = nullptr;
  EXPECT_EQ(MetaSource_Meta(source)->Reserved5(&s), KVERR_NOTFOUND);
  EXPECT_EQ(s, nullptr);
  IKvLoopProperties* loop = nullptr;
  ASSERT_EQ(MetaSource_Meta(source)->QueryInterface(IID_IKvLoopProperties, reinterpret_cast<void**>(&loop)), S_OK);
  EXPECT_EQ(loop->GetStretchRecords(&s), KVERR_NOTFOUND);
  BYTE record[24];
  // No loop info has been set on this source, which is answered with S_FALSE and not with an
  // error.
  EXPECT_EQ(loop->GetLoopInfo(record), S_FALSE);
  loop->Release();
  WCHAR text[8];
  // The id is the four characters ICMT with the first in the lowest byte; the summary holds no
  // such item.
  EXPECT_EQ(MetaSource_GetSummaryText(source, 0x544D4349u, text, 8), KVERR_NOTFOUND);
}

TEST_F(MetaSourceTest, WindowRulesAndItemLayout) {
  MarkerList_Add(markers, 100, 0, 1, 0, u"before", nullptr);
  MarkerList_Add(markers, 1000, 0, 2, 0, u"start", nullptr);
  MarkerList_Add(markers, 3000, 0, 3, 0, u"", nullptr);  // exactly at the window end
  MarkerList_Add(regions, 1500, 500, 4, KVMARKER_REGION, u"", u"note");
  MarkerList_Add(regions, 2500, 1000, 5, KVMARKER_REGION, u"long", nullptr);  // ends after the window
  // Start 1000 and length 2000 put the window's end at 3000. Markers at both edges count as
  // inside. A region has to fit whole: 1500 + 500 = 2000 does, 2500 + 1000 = 3500 does not.
  ASSERT_EQ(MetaSource_Init(source, markers, regions, &summary, 1000, 2000, FALSE), S_OK);
  const std::vector<BYTE> m = Stream(false);
  ASSERT_EQ(MetaTest_U32(m, 8), 3u);  // two markers and the region inside
  EXPECT_EQ(MetaTest_U32(m, 12), 28u);
  EXPECT_EQ(MetaTest_I64(m, 16), 0);             // relative to the window start
  // Sizes are in bytes of UTF-16: five letters and the terminator, times two.
  EXPECT_EQ(MetaTest_U32(m, 12 + 24), 12u);      // "start" with its terminator
  // Header 12, fixed part 28 and text 12 put the second item at 52. Items have no fixed stride, so
  // each offset builds on the text size before it.
  const size_t second = 12 + 28 + 12;
  // 3000 less the window start of 1000.
  EXPECT_EQ(MetaTest_I64(m, second + 4), 2000);
  EXPECT_EQ(MetaTest_U32(m, second + 24), 0u);   // empty text: size 0
  // The empty text adds no bytes, so the third item follows at 52 + 28 = 80.
  const size_t third = second + 28;
  EXPECT_EQ(MetaTest_U32(m, third + 20), 1u);    // the region bit
  // A length is not moved by the window start; only positions are.
  EXPECT_EQ(MetaTest_I64(m, third + 12), 500);
  const std::vector<BYTE> r = Stream(true);
  // Region items have their own layout: the name's size at 20 and the comment's at 24, with the
  // texts after the fixed 28 bytes. The name is empty here, so the comment comes first.
  ASSERT_EQ(MetaTest_U32(r, 8), 1u);
  EXPECT_EQ(MetaTest_U32(r, 12 + 20), 0u);       // no name
  EXPECT_EQ(MetaTest_U32(r, 12 + 24), 10u);      // "note" and its terminator
  EXPECT_EQ(r[12 + 28], 'n');                    // the comment at offset 28
  // A zero window takes everything.
  ASSERT_EQ(MetaSource_Init(source, markers, regions, &summary, 0, 0, FALSE), S_OK);
  // Three markers and both regions, also the two items that the window had left out.
  EXPECT_EQ(MetaTest_U32(Stream(false), 8), 5u);
  // Seeking forward past the last item is refused.
  IStream* s = nullptr;
  ASSERT_EQ(MetaSource_Meta(source)->GetMarkersStream(&s), S_OK);
  LARGE_INTEGER far;
  far.QuadPart = 1 << 20;
  EXPECT_EQ(s->Seek(far, STREAM_SEEK_CUR, nullptr), KVMETASRC_E_PASTEND);
  BYTE b;
  // The stream can only be read.
  EXPECT_EQ(s->Write(&b, 1, nullptr), E_NOTIMPL);
  s->Release();
}

TEST_F(MetaSourceTest, StretchAndGrooveRecordsReachTheWriter) {
  ASSERT_EQ(MetaSource_Init(source, markers, regions, &summary, 0, 0, FALSE), S_OK);
  // The loop's first stretch block: five words, two beats and a marker.
  tKVSTRETCHINFO stretch{};
  stretch.method = 3;
  stretch.sensitivity = 40;
  stretch.spacing = 2;
  ASSERT_EQ(KvList_CreateExZ(&stretch.beats, sizeof(tKVLEGACYBEAT), 4, 4, KVLIST_ANYTHREAD | KVLIST_INPLACE, 0, 0, 0), S_OK);
  ASSERT_EQ(KvList_CreateExZ(&stretch.markers, sizeof(tKVLEGACYMARKER), 4, 4, KVLIST_ANYTHREAD | KVLIST_INPLACE, 0, 0, 0),
            S_OK);
  // A negative position and a strength that a float holds exactly: the first shows sign extension,
  // the second can be compared with ==.
  const tKVLEGACYBEAT beats[2] = {{-5, 0.5f}, {700, 1.0f}};
  KvList_InsertList(stretch.beats, -1, beats, 2);
  // The position needs more than 32 bits; cut to a DWORD it would read back as 2.
  const tKVLEGACYMARKER mark{0x100000002LL, 0, 2, -9, 1};
  KvList_InsertOne(stretch.markers, -1, &mark);
  // Its second: the header, one point and one transient.
  tKVSTRETCHINFO2 groove{};
  groove.method = 7;
  groove.ticksPerQuarter = 960;
  ASSERT_EQ(KvList_CreateExZ(&groove.markers, sizeof(tKVSTRETCHMARKER), 4, 4, KVLIST_ANYTHREAD | KVLIST_INPLACE, 0, 0, 0),
            S_OK);
  ASSERT_EQ(KvList_CreateExZ(&groove.transients, sizeof(tKVTRANSIENT), 4, 4, KVLIST_ANYTHREAD | KVLIST_INPLACE, 0, 0, 0),
            S_OK);
  tKVSTRETCHMARKER point{};
  point.tick = 24576;
  point.weight = 1.0f;
  point.enabled = 1;
  KvList_InsertOne(groove.markers, -1, &point);
  const tKVTRANSIENT transient{4410, 0.75f, 0};
  KvList_InsertOne(groove.transients, -1, &transient);
  const BYTE info[24] = {1};
  ASSERT_EQ(MetaSource_SetLoopInfo(source, info, &stretch, &groove), S_OK);

  IKvLoopProperties* loop = nullptr;
  ASSERT_EQ(MetaSource_Meta(source)->QueryInterface(IID_IKvLoopProperties, reinterpret_cast<void**>(&loop)), S_OK);
  // The method arrives in word 2 and the sensitivity in word 3; the other words are not checked.
  DWORD words[5] = {};
  ASSERT_EQ(loop->GetStretchInfo(words), S_OK);
  EXPECT_EQ(words[2], 3u);
  EXPECT_EQ(words[3], 40u);
  IStream* rs = nullptr;
  ASSERT_EQ(loop->GetStretchRecords(&rs), S_OK);
  const std::vector<BYTE> records = MetaTest_ReadAll(rs);
  rs->Release();
  loop->Release();
  // Both kinds share one record size of 32 bytes: two beats and one marker after the 12-byte
  // header, 108 bytes in all.
  ASSERT_EQ(records.size(), 12u + 3 * 32);
  EXPECT_EQ(MetaTest_U32(records, 8), 3u);
  // Beats: kind 2, the position sign-extended, the strength's bits last.
  EXPECT_EQ(MetaTest_U32(records, 12), 2u);
  EXPECT_EQ(MetaTest_I64(records, 12 + 8), -5);
  float strength = 0;
  const DWORD bits = MetaTest_U32(records, 12 + 24);
  // The bits are copied, not converted; a cast would turn the integer's value into a float.
  std::memcpy(&strength, &bits, 4);
  EXPECT_EQ(strength, 0.5f);
  // The marker: its kind, 64-bit position, placed value sign-extended.
  EXPECT_EQ(MetaTest_U32(records, 76), 1u);
  EXPECT_EQ(MetaTest_I64(records, 76 + 8), 0x100000002LL);
  EXPECT_EQ(MetaTest_I64(records, 76 + 16), -9);

  // The generic enumeration hands out the three groove lists, then ends.
  IKvEnumMetaStream* lists = nullptr;
  ASSERT_EQ(MetaSource_Meta(source)->QueryInterface(IID_IKvEnumMetaStream, reinterpret_cast<void**>(&lists)), S_OK);
  ASSERT_EQ(lists->Reset(), S_OK);
  // In the order the enumeration must give them. The payload is the size of one record in bytes,
  // without the fixed part in front of it.
  const struct {
    GUID kind;
    DWORD count;
    DWORD payload;
  } expected[3] = {{KVGUID_META_STRETCHINFO2, 1, 20}, {KVGUID_META_BEATMARKERS, 1, 52}, {KVGUID_META_DETECTEDBEATS, 1, 12}};
  for (const auto& e : expected) {
    IStream* g = nullptr;
    ASSERT_EQ(lists->Next(&g), S_OK);
    ASSERT_NE(g, nullptr);
    // One read: the kernel's generic stream answers a read past its end
    // with a failure.
    BYTE whole[256] = {};
    ULONG got = 0;
    g->Read(whole, sizeof whole, &got);
    g->Release();
    const std::vector<BYTE> b(whole, whole + got);
    // A 28-byte header with the count at 8 and the list's GUID at 12, then one item: a fixed part
    // of 28 bytes, whose last word is the payload size, and the payload. The largest, 28 + 28 + 52
    // = 108, fits the buffer.
    ASSERT_EQ(b.size(), 28u + 28 + e.payload);
    EXPECT_EQ(MetaTest_U32(b, 8), e.count);
    EXPECT_EQ(std::memcmp(b.data() + 12, &e.kind, 16), 0);
    EXPECT_EQ(MetaTest_U32(b, 28 + 24), e.payload);
  }
  IStream* none = nullptr;
  EXPECT_EQ(lists->Next(&none), S_FALSE);
  lists->Release();
  // The lists inside both blocks were created by this test, so it frees them itself.
  loop_FreeStretchInfo(&stretch);
  loop_FreeStretchInfo2(&groove);
}

TEST_F(MetaSourceTest, WavThroughTheWriterCarriesMarkersRegionsSummaryAndLink) {
  tarn_test::TempDir dir;
  // Each cast keeps the low eight bits, so 8000 becomes 40 1F 00 00 in hex.
  auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  const std::string data(8000 * 2, '\0');
  // 36 is what follows the RIFF size field before the samples: 4 for "WAVE", 8 + 16 for the fmt
  // chunk and 8 for the data header. The brace lists keep their zero bytes, where a string literal
  // would end at the first one.
  const std::string wav = "RIFF" + le32(static_cast<uint32_t>(36 + data.size())) + "WAVEfmt " + le32(16) +
                          std::string{1, 0, 1, 0} + le32(8000) + le32(16000) + std::string{2, 0, 16, 0} + "data" +
                          le32(static_cast<uint32_t>(data.size())) + data;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("out.wav"), wav));
  // One second of ticks is 10,000,000 (100 ns) with ticksToTime off.
  MarkerList_Add(markers, 2500000, 0, 1, 0, u"Verse", nullptr);
  // At 8000 frames a second, 5,000,000 ticks are half a second, frame 4000, and the length of
  // 2,500,000 is 2000 frames. The script below expects these numbers.
  MarkerList_Add(regions, 5000000, 2500000, 2, KVMARKER_REGION, u"Chorus", nullptr);
  KvSummary_SetItem(&summary, 0x4D414E49u, u"Song Title");  // INAM
  KvSummary_SetItem(&summary, 0x544D4349u, u"");             // ICMT, empty: left out
  ASSERT_EQ(MetaSource_Init(source, markers, regions, &summary, 0, 0, FALSE), S_OK);
  WCHAR title[32];
  ASSERT_EQ(MetaSource_GetSummaryText(source, 0x4D414E49u, title, 32), S_OK);
  EXPECT_EQ(std::u16string(title), u"Song Title");

  _tagKVFIO_linkprojinfo link{};
  const std::u16string project = u"Z:\\songs\\song.trn";
  const std::u16string command = u"Z:\\tarn\\tarn";
  link.flags = KVLINK_PROJECTPATH | KVLINK_COMMANDLINE;
  for (auto [item, text] : {std::pair{&link.projectPath, &project}, std::pair{&link.commandLine, &command}}) {
    // Bytes with the terminator: the project path has 17 characters, so (17 + 1) * 2 = 36.
    item->size = static_cast<DWORD>((text->size() + 1) * 2);
    item->data = GlobalAlloc(GPTR, item->size);
    std::memcpy(item->data, text->c_str(), item->size);
  }
  // An invalid record is refused.
  _tagKVFIO_linkprojinfo partial = link;
  // The copy shares the text pointers with link, so it must not be freed as well. Without the
  // command line flag the record counts as incomplete.
  partial.flags = KVLINK_PROJECTPATH;
  EXPECT_EQ(MetaSource_SetProjectLink(source, TRUE, &partial), KVERR_PROJECTLINKINVALID);
  ASSERT_EQ(MetaSource_SetProjectLink(source, TRUE, &link), S_OK);
  _tagKVFIO_linkprojinfo back{};
  int found = 0;
  // The link is checked here by reading it back from the source; the script that walks the file
  // looks only at cues, labels, lengths and INFO.
  ASSERT_EQ(ProjectLinkReadMeta_LoadInfo(MetaSource_Meta(source), &back, &found), S_OK);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(back.projectPath.data)), project);
  ProjectLinkInfo_Free(&back);
  // The link's texts go before the file is written, so the write has to manage without them.
  GlobalFree(link.projectPath.data);
  GlobalFree(link.commandLine.data);

  ASSERT_EQ(KvFMMeta_WriteMetaStream(dir.winPath("out.wav").c_str(), 0, 8000, MetaSource_Meta(source)), S_OK);
  // Checks that each chunk stays within its parent and steps over the pad byte after an odd size.
  // Cue entries are 24 bytes, id first and frame last; labels and lengths are joined to them by
  // that id. The marker must have no length entry, the region must have one.
  const char* walk = R"PY(
import struct, sys
b = open(sys.argv[1], 'rb').read()
assert b[:4] == b'RIFF' and b[8:12] == b'WAVE'
assert struct.unpack('<I', b[4:8])[0] == len(b) - 8, 'riff size'
cues, labels, lengths, info = {}, {}, {}, {}
def walk(at, end, in_list=None):
    while at + 8 <= end:
        cid, size = b[at:at+4], struct.unpack('<I', b[at+4:at+8])[0]
        body = at + 8
        assert body + size <= end, 'chunk past its parent'
        if cid == b'LIST':
            walk(body + 4, body + size, b[body:body+4])
        elif cid == b'cue ':
            n = struct.unpack('<I', b[body:body+4])[0]
            for i in range(n):
                e = b[body+4+24*i: body+28+24*i]
                cues[struct.unpack('<I', e[:4])[0]] = struct.unpack('<I', e[20:24])[0]
        elif in_list == b'adtl' and cid == b'labl':
            labels[struct.unpack('<I', b[body:body+4])[0]] = b[body+4:body+size].split(b'\0')[0].decode()
        elif in_list == b'adtl' and cid == b'ltxt':
            lengths[struct.unpack('<I', b[body:body+4])[0]] = struct.unpack('<I', b[body+4:body+8])[0]
        elif in_list == b'INFO':
            info[cid.decode()] = b[body:body+size].split(b'\0')[0].decode()
        at = body + size + (size & 1)
walk(12, len(b))
named = {labels[k]: (cues[k], lengths.get(k)) for k in labels}
assert named.get('Verse') == (2000, None), named
assert named.get('Chorus') == (4000, 2000), named
assert info.get('INAM') == 'Song Title' and 'ICMT' not in info, info
)PY";
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("walk.py"), walk));
  // A failed assert ends Python with a nonzero status, so this one comparison covers the whole
  // script.
  EXPECT_EQ(std::system(("python3 '" + dir.file("walk.py") + "' '" + dir.file("out.wav") + "'").c_str()), 0);
}

}  // namespace metasourcetest
