// The services object the media database reads and writes through: file
// kinds from names and first bytes, a wave file's streams and summary,
// metadata written over the file's other items, a read-only file refused,
// file filters, the marshaler, and two threads on one object.
#include "docked/cratelog_services.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "docked/cratelog_meta.h"
#include "platform/com/com.h"
#include "platform/com/marshal.h"
#include "platform/files/fileattr.h"
#include "platform/registry/registry_store.h"
#include "support/test_env.h"
#include "tarnk/core/errors/kvresult.h"
#include "project/metasource.h"
#include "tarnk/media/meta/metafiles.h"
#include "tarnk/media/summary.h"
#include "tests/tarn/docked/cratelog_test_sink.h"

namespace {

// Gives a tag the value the summary functions look it up by, first character lowest: "ICMT" is
// 0x544D4349.
constexpr DWORD CratelogSvcTest_Fcc(const char (&t)[5]) {
  return static_cast<DWORD>(t[0]) | (static_cast<DWORD>(t[1]) << 8) | (static_cast<DWORD>(t[2]) << 16) |
         (static_cast<DWORD>(t[3]) << 24);
}

// Sizes in a RIFF file are little-endian, so the low byte goes first.
void CratelogSvcTest_Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}

// A 16-bit mono wave of `frames` frames at 8000 Hz with an INFO list of
// the given items (texts as the file stores them).
std::string CratelogSvcTest_Wave(DWORD frames, const std::vector<std::pair<std::string, std::string>>& info) {
  std::string body = "WAVE";
  body += "fmt ";
  CratelogSvcTest_Put32(body, 16);
  // The length is given because the bytes contain zeros, and a plain literal would end at the
  // first of them.
  const std::string fmt("\x01\x00\x01\x00\x40\x1F\x00\x00\x80\x3E\x00\x00\x02\x00\x10\x00", 16);
  body += fmt;
  body += "data";
  // A frame of 16-bit mono is two bytes, so 800 frames make 1600 bytes of data.
  CratelogSvcTest_Put32(body, frames * 2);
  body += std::string(frames * 2, '\0');
  if (!info.empty()) {
    std::string list = "INFO";
    for (const auto& [id, text] : info) {
      list += id;
      // An item's size counts the terminator but not the padding that brings it to an even length.
      // "1500" is stored with size 5 and one byte of padding after it; "Ann" has size 4 and needs
      // none.
      CratelogSvcTest_Put32(list, static_cast<uint32_t>(text.size() + 1));
      list += text;
      list += '\0';
      if ((text.size() + 1) % 2) list += '\0';
    }
    body += "LIST";
    // The list's size counts "INFO" and the padding inside the list. Since every item ends on an
    // even length, the list does too and needs no padding of its own.
    CratelogSvcTest_Put32(body, static_cast<uint32_t>(list.size()));
    body += list;
  }
  std::string file = "RIFF";
  // The form's size starts counting at "WAVE", so it is the file's length less the 8 bytes of
  // "RIFF" and the size itself.
  CratelogSvcTest_Put32(file, static_cast<uint32_t>(body.size()));
  return file + body;
}

// Gives each test a registry folder and a file folder of its own and a newly set up services
// object. The helpers wrap the calls that hand references over, so that tests can keep using their
// sinks and sources afterwards.
class CratelogServices : public ::testing::Test {
 protected:
  void SetUp() override {
    // Earlier tests of the program may have left the thread in COM already.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    // The folder is switched before the object exists, so its setup already works against the
    // test's own registry.
    Plat_RegistrySetFolder(registry_.path().c_str());
    services_ = PlatComPtr<CCratelogServices>::Adopt(new CCratelogServices);
    ASSERT_EQ(services_->Setup(), S_OK);
  }
  void TearDown() override {
    // The object is let go while its registry folder and COM are still in place. The final
    // CoUninitialize balances the one in SetUp, which counts even when COM was already initialized
    // on the thread.
    services_ = nullptr;
    Plat_RegistrySetFolder(nullptr);
    CoUninitialize();
  }
  std::u16string Write(const std::string& name, const std::string& bytes) {
    // Binary mode keeps the bytes from being translated. The stream is a temporary that closes at
    // the end of the statement, so the file is complete before its path is handed out.
    std::ofstream(files_.file(name), std::ios::binary) << bytes;
    return files_.winPath(name);
  }
  std::string Read(const std::string& name) {
    std::ifstream in(files_.file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The media information of a path, and the call's own answer.
  PlatComPtr<CratelogTestSink> Info(const std::u16string& path, LONG* result = nullptr) {
    auto sink = PlatComPtr<CratelogTestSink>::Adopt(new CratelogTestSink);
    BSTR p = SysAllocString(path.c_str());
    // Starts at a value that is not S_OK, so a call that leaves it unset is not taken for a
    // success.
    LONG r = -1;
    sink->AddRef();  // the services take this reference over
    // The call itself answers S_OK even when the reading fails; the outcome arrives in r. A test
    // that passes no result pointer does not check it.
    EXPECT_EQ(services_->GetMediaInfo(p, sink.get(), &r), S_OK);
    SysFreeString(p);
    if (result) *result = r;
    return sink;
  }
  // Returns the outcome of the writing, not the call's own answer, which is checked here. The
  // reference added to the source is the one the services use up, so the caller's stays good; the
  // array of ids remains the caller's to destroy.
  LONG Set(const std::u16string& path, CratelogTestSource* source, SAFEARRAY* ids) {
    BSTR p = SysAllocString(path.c_str());
    LONG r = -1;
    source->AddRef();
    EXPECT_EQ(services_->SetMediaInfo(p, source, ids, &r), S_OK);
    SysFreeString(p);
    return r;
  }
  // Builds the shape the services read ids from: one dimension, counted from 0, elements of VT_I4.
  // An empty list gives an array of no elements rather than a null pointer. The caller destroys
  // it.
  static SAFEARRAY* Ids(std::initializer_list<LONG> ids) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(ids.size()));
    LONG i = 0;
    for (LONG id : ids) {
      SafeArrayPutElement(a, &i, &id);
      ++i;
    }
    return a;
  }
  std::u16string SummaryOf(const std::u16string& path, const char (&tag)[5]) {
    _summarylisttag s{0, nullptr};
    Cratelog_ReadFileSummary(nullptr, path.c_str(), &s);
    LPCWSTR text = KvSummary_GetItemText(&s, CratelogSvcTest_Fcc(tag));
    std::u16string out = text ? text : u"<none>";
    KvSummary_Free(&s);
    return out;
  }

  tarn_test::TempDir registry_;
  tarn_test::TempDir files_;
  PlatComPtr<CCratelogServices> services_;
};

TEST_F(CratelogServices, KindsFromTheNameAndFirstBytesEndTheReading) {
  // The .cda file is known by its name whatever it contains. The zip signature also counts behind
  // a leading "PK00". Type 0 is reported as a value like the others, for the text file no reader
  // knows and for the path that does not open, and the call's outcome is S_OK in both cases.
  struct Case {
    const char* name;
    std::string bytes;
    bool create;
    LONG type;
  } const cases[] = {
      {"Track01.cda", "any bytes at all", true, KVCRATELOG_TYPE_CDTRACK},
      {"songs.zip", std::string("PK\x03\x04rest", 8), true, KVCRATELOG_TYPE_ZIP},
      {"old.zip", "PK00PK\x03\x04", true, KVCRATELOG_TYPE_ZIP},
      {"older.trn", std::string("RIFF\x10\x00\x00\x00TARN", 12), true, KVCRATELOG_TYPE_PROJECT},
      {"notes.txt", "plain text, no reader", true, 0},
      {"gone.cda", "", false, 0},  // a path that does not open is not classified
  };
  for (const Case& c : cases) {
    const std::u16string path = c.create ? Write(c.name, c.bytes) : files_.winPath(c.name);
    LONG result = -1;
    auto sink = Info(path, &result);
    EXPECT_EQ(result, S_OK) << c.name;
    EXPECT_EQ(sink->Number(KVCRATELOG_PROP_FILETYPE), c.type) << c.name;
    // A single value shows that reading stopped at the kind: no stream, length or summary values
    // followed.
    EXPECT_EQ(sink->values.size(), 1u) << c.name << ": the kind alone is reported";
  }
}

TEST_F(CratelogServices, AMidiFileIsTypedAndMarkedAsMidi) {
  // One track: a 120 BPM tempo, then its end four quarters (384 ticks) on.
  const std::string smf = std::string("MThd\0\0\0\x06\0\0\0\x01\0\x60", 14) + std::string("MTrk\0\0\0\x0C", 8) +
                          std::string("\0\xFF\x51\x03\x07\xA1\x20\x83\x00\xFF\x2F\x00", 12);
  auto sink = Info(Write("tune.mid", smf));
  EXPECT_EQ(sink->Number(KVCRATELOG_PROP_FILETYPE), KVCRATELOG_TYPE_MIDI);
  EXPECT_EQ(sink->Number(KVCRATELOG_PROP_MIDI), 1);
  EXPECT_EQ(sink->Number(KVCRATELOG_PROP_AUDIO), 0);
  // Four quarters in 384 ticks means 96 ticks to a quarter, so the track's end falls on beat 4
  // although it has no notes.
  EXPECT_EQ(sink->Number(KVCRATELOG_PROP_BEATS), 4) << "the length's measures and beats";
  EXPECT_DOUBLE_EQ(sink->Real(KVCRATELOG_PROP_TEMPO), 120.0);
}

TEST_F(CratelogServices, AWaveGivesItsStreamSummaryAndLength) {
  const std::u16string plain =
      Write("plain.wav", CratelogSvcTest_Wave(8000, {{"IART", "Ann"}, {"TRCK", "7"}, {"ICMT", "Hello"},
                                                     {"ISBJ", std::string(1500, 's')}}));
  auto sink = Info(plain);
  EXPECT_EQ(sink->Text(KVCRATELOG_PROP_ARTIST), u"Ann");
  EXPECT_EQ(sink->Text(KVCRATELOG_PROP_COMMENT), u"Hello");
  // The track is stored as the text "7" but comes back as a number.
  EXPECT_EQ(sink->Number(KVCRATELOG_PROP_TRACK), 7);
  // The file holds 1500 characters, so the last 476 are dropped without an error.
  EXPECT_EQ(sink->Text(KVCRATELOG_PROP_SUBJECT), std::u16string(1024, u's')) << "texts go as far as 1024 characters";
  // 8000 frames at 8000 Hz last one second, which is 10,000,000 units of 100 ns.
  EXPECT_EQ(sink->Number(KVCRATELOG_PROP_LENGTH), 10000000) << "no TLEN: the reader's own length";
  EXPECT_EQ(sink->Number(KVCRATELOG_PROP_SAMPLERATE), 8000);
  EXPECT_EQ(sink->Number(KVCRATELOG_PROP_CHANNELS), 1);
  EXPECT_EQ(sink->Number(KVCRATELOG_PROP_BITS), 16);
  EXPECT_EQ(sink->Number(KVCRATELOG_PROP_AUDIO), 1);
  EXPECT_EQ(sink->Number(KVCRATELOG_PROP_MIDI), 0);
  EXPECT_EQ(sink->Number(KVCRATELOG_PROP_MOVINGVIDEO), 0);
  EXPECT_FALSE(sink->Has(KVCRATELOG_PROP_ENGINEER)) << "only the texts the file has";

  const std::u16string timed = Write("timed.wav", CratelogSvcTest_Wave(8000, {{"TLEN", "1500"}}));
  // The audio still lasts one second, so the item wins over the reader's length: 1500 ms * 10,000
  // = 15,000,000.
  EXPECT_EQ(Info(timed)->Number(KVCRATELOG_PROP_LENGTH), 15000000) << "TLEN milliseconds in 100-ns units";
}

TEST_F(CratelogServices, WritingSetsTheGivenTagsAndKeepsTheFilesOthers) {
  const std::u16string path = Write("tagged.wav", CratelogSvcTest_Wave(800, {{"ICMT", "keep me"}, {"IART", "Old"}}));
  auto source = PlatComPtr<CratelogTestSource>::Adopt(new CratelogTestSource);
  source->texts = {{KVCRATELOG_PROP_ENGINEER, u"Eng"}, {KVCRATELOG_PROP_ARTIST, u"New"}};
  source->numbers = {{KVCRATELOG_PROP_TRACK, 12}};
  // The ids say which properties to ask the source for. The title is asked for and not there,
  // which neither fails the call nor leaves an empty INAM item.
  SAFEARRAY* ids = Ids({KVCRATELOG_PROP_ENGINEER, KVCRATELOG_PROP_ARTIST, KVCRATELOG_PROP_TRACK,
                        KVCRATELOG_PROP_TITLE /* not present in the source */});
  EXPECT_EQ(Set(path, source.get(), ids), S_OK);
  SafeArrayDestroy(ids);
  EXPECT_EQ(SummaryOf(path, "IENG"), u"Eng");
  EXPECT_EQ(SummaryOf(path, "IART"), u"New");
  // The source gives the track as a number; the file stores it as text.
  EXPECT_EQ(SummaryOf(path, "TRCK"), u"12");
  // The comment was not among the ids, so writing has to merge with the file's list and not
  // replace it.
  EXPECT_EQ(SummaryOf(path, "ICMT"), u"keep me");
  EXPECT_EQ(SummaryOf(path, "INAM"), u"<none>");
  // The audio is the file's as before.
  EXPECT_EQ(Info(path)->Number(KVCRATELOG_PROP_LENGTH), 1000000);

  // Ids in an array of another shape set nothing; the file keeps its items.
  SAFEARRAYBOUND bounds[2] = {{1, 0}, {2, 0}};
  // Two dimensions of VT_I4: the element type is right and only the shape is wrong. The call still
  // ends with S_OK, so a caller gets no sign that its ids were passed over.
  SAFEARRAY* grid = SafeArrayCreate(VT_I4, 2, bounds);
  source->texts = {{KVCRATELOG_PROP_ARTIST, u"Ignored"}};
  EXPECT_EQ(Set(path, source.get(), grid), S_OK);
  SafeArrayDestroy(grid);
  EXPECT_EQ(SummaryOf(path, "IART"), u"New");
  EXPECT_EQ(SummaryOf(path, "ICMT"), u"keep me");
}

// A descriptor the test source hands out: words 1..9, flag set.
KVCRATELOGPROPERTY CratelogSvcTest_Property(LPCWSTR name, LONG type, VARTYPE vt, LPCWSTR text, LONG number) {
  KVCRATELOGPROPERTY p{};
  p.name = SysAllocString(name);
  for (int i = 0; i < 4; ++i) {
    p.words1to4[i] = i + 1;
    p.words6to9[i] = i + 6;
  }
  p.word5 = 5;
  p.valueType = type;
  p.flag = VARIANT_TRUE;
  VariantInit(&p.value);
  p.value.vt = vt;
  // Only the argument that fits the variant's type is read; the integer case passes a null text.
  if (vt == VT_BSTR) p.value.bstrVal = SysAllocString(text);
  if (vt == VT_I4) p.value.lVal = number;
  return p;
}

size_t CratelogSvcTest_Count(const std::string& bytes, const std::string& what) {
  size_t n = 0;
  // Moves on by one character after a find, so overlapping matches count as well.
  for (size_t at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + 1)) ++n;
  return n;
}

TEST_F(CratelogServices, CustomPropertiesAreStoredInTheFileAndReadBack) {
  const std::u16string path = Write("custom.wav", CratelogSvcTest_Wave(800, {{"IART", "Ann"}}));
  auto source = PlatComPtr<CratelogTestSource>::Adopt(new CratelogTestSource);
  source->texts = {{KVCRATELOG_PROP_TITLE, u"Song"}};
  source->custom.push_back(CratelogSvcTest_Property(u"Mood", KVCRATELOG_VALUE_TEXT, VT_BSTR, u"calm", 0));
  source->custom.push_back(CratelogSvcTest_Property(u"Plays", KVCRATELOG_VALUE_INTEGER, VT_I4, nullptr, -3));
  SAFEARRAY* ids = Ids({KVCRATELOG_PROP_TITLE});
  EXPECT_EQ(Set(path, source.get(), ids), S_OK);

  // One chunk: version 1, a reserved word, the count, then the records.
  std::string expected;
  // The records come from the encoder, whose layout the metadata tests check byte for byte. What
  // is checked here is the chunk around them and their order in it.
  for (const KVCRATELOGPROPERTY& p : source->custom) {
    std::vector<BYTE> record;
    ASSERT_EQ(Cratelog_EncodeCustomProperty(p, &record), S_OK);
    expected.append(record.begin(), record.end());
  }
  std::string head = "kvtg";
  // Three words take 12 bytes. "Mood" with "calm" makes 56 + 10 + 8 = 74 and "Plays" with its
  // integer 56 + 12 + 8 = 76, so the chunk's size is 162.
  CratelogSvcTest_Put32(head, static_cast<uint32_t>(12 + expected.size()));
  CratelogSvcTest_Put32(head, 1);
  CratelogSvcTest_Put32(head, 0);
  CratelogSvcTest_Put32(head, 2);
  const std::string bytes = Read("custom.wav");
  EXPECT_EQ(CratelogSvcTest_Count(bytes, head + expected), 1u);
  ASSERT_GE(bytes.size(), 8u);
  // Puts the size together from its three low bytes, which is enough for a file under 16 MB.
  // Shifts bind tighter than the bitwise or, so no parentheses are needed.
  EXPECT_EQ(static_cast<BYTE>(bytes[4]) | static_cast<BYTE>(bytes[5]) << 8 | static_cast<BYTE>(bytes[6]) << 16,
            static_cast<int>(bytes.size() - 8))
      << "the form's size counts the new chunk";

  auto sink = Info(path);
  ASSERT_EQ(sink->custom.size(), 2u);
  EXPECT_EQ(sink->custom[0].name, u"Mood");
  EXPECT_EQ(sink->custom[0].vt, VT_BSTR);
  EXPECT_EQ(sink->custom[0].text, u"calm");
  EXPECT_EQ(sink->custom[0].words, (std::vector<LONG>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(sink->custom[0].flag);
  EXPECT_EQ(sink->custom[1].name, u"Plays");
  EXPECT_EQ(sink->custom[1].vt, VT_I4);
  EXPECT_EQ(sink->custom[1].integer, -3);
  EXPECT_EQ(sink->Text(KVCRATELOG_PROP_TITLE), u"Song");
  // The artist was in the file before and not among the ids; it stays beside the new title and the
  // chunk.
  EXPECT_EQ(sink->Text(KVCRATELOG_PROP_ARTIST), u"Ann");
  EXPECT_EQ(sink->Number(KVCRATELOG_PROP_LENGTH), 1000000) << "the audio is untouched";

  // A later set replaces the records rather than adding a second chunk.
  auto again = PlatComPtr<CratelogTestSource>::Adopt(new CratelogTestSource);
  again->custom.push_back(CratelogSvcTest_Property(u"Mood", KVCRATELOG_VALUE_TEXT, VT_BSTR, u"bright", 0));
  EXPECT_EQ(Set(path, again.get(), ids), S_OK);
  EXPECT_EQ(CratelogSvcTest_Count(Read("custom.wav"), "kvtg"), 1u);
  sink = Info(path);
  // "Plays" is gone, since the new set takes the place of the whole old one. Records are not
  // merged by name, so a caller that wants to keep one has to hand it in again.
  ASSERT_EQ(sink->custom.size(), 1u);
  EXPECT_EQ(sink->custom[0].text, u"bright");

  // A set that hands none keeps what the file has.
  auto none = PlatComPtr<CratelogTestSource>::Adopt(new CratelogTestSource);
  none->texts = {{KVCRATELOG_PROP_TITLE, u"Other"}};
  // No custom properties means leaving them alone, so a set like this cannot be used to remove the
  // ones a file has.
  EXPECT_EQ(Set(path, none.get(), ids), S_OK);
  SafeArrayDestroy(ids);
  sink = Info(path);
  ASSERT_EQ(sink->custom.size(), 1u);
  EXPECT_EQ(sink->custom[0].text, u"bright");
  EXPECT_EQ(sink->Text(KVCRATELOG_PROP_TITLE), u"Other");
}

TEST_F(CratelogServices, AFileWithoutCustomPropertiesIsWrittenAsBefore) {
  // Texts alone: the same bytes as the summary written by the program's
  // own metadata source, which carries no tags.
  const std::string plain = CratelogSvcTest_Wave(800, {{"IART", "Ann"}});
  const std::u16string viaServices = Write("services.wav", plain);
  const std::u16string viaSource = Write("source.wav", plain);
  auto source = PlatComPtr<CratelogTestSource>::Adopt(new CratelogTestSource);
  source->texts = {{KVCRATELOG_PROP_ARTIST, u"Bo"}};
  SAFEARRAY* ids = Ids({KVCRATELOG_PROP_ARTIST});
  EXPECT_EQ(Set(viaServices, source.get(), ids), S_OK);
  SafeArrayDestroy(ids);
  _summarylisttag summary{0, nullptr};
  // Builds the same single change by hand and writes it through the program's own metadata source,
  // so the two files can be compared byte for byte.
  ASSERT_EQ(KvSummary_SetItem(&summary, CratelogSvcTest_Fcc("IART"), u"Bo"), S_OK);
  CKvMetaSource* meta = nullptr;
  ASSERT_EQ(MetaSource_Create(&meta), S_OK);
  ASSERT_EQ(MetaSource_Init(meta, nullptr, nullptr, &summary, 0, 0, FALSE), S_OK);
  EXPECT_EQ(KvFMMeta_UpdateMetaStream2(viaSource.c_str(), 8000, MetaSource_Meta(meta), KVFIO_META_SUMMARY, 0), S_OK);
  // The source was given the summary's address, so it is released before the summary is freed.
  MetaSource_Release(meta);
  KvSummary_Free(&summary);
  const std::string written = Read("services.wav");
  EXPECT_EQ(written, Read("source.wav"));
  // Without custom properties no chunk may appear, not even one with a count of 0.
  EXPECT_EQ(CratelogSvcTest_Count(written, "kvtg"), 0u);
  // The two files would also match if neither had been written, so this check gives the comparison
  // its weight.
  EXPECT_NE(written, plain) << "the text was written";

  // Nothing set and no custom properties: the file keeps every byte.
  auto empty = PlatComPtr<CratelogTestSource>::Adopt(new CratelogTestSource);
  ids = Ids({});
  EXPECT_EQ(Set(viaServices, empty.get(), ids), S_OK);
  SafeArrayDestroy(ids);
  // Compared with the bytes from before the call, so even a rewrite that keeps the same items but
  // lays them out differently would fail.
  EXPECT_EQ(Read("services.wav"), written);
}

TEST_F(CratelogServices, APlugInLoadedAnewStillReadsAndAnUnknownOneIsNotFound) {
  const GUID wave = {0xBB9E52AD, 0xA6A5, 0x11D3, {0x8C, 0xCB, 0x00, 0xAA, 0x00, 0x6B, 0xA2, 0xBA}};
  const GUID unknown = {0x1234, 0x5678, 0x9ABC, {0, 1, 2, 3, 4, 5, 6, 7}};
  // The class is refreshed with the flag off and then on; both have to succeed for a reader that
  // exists.
  EXPECT_EQ(services_->RefreshFioPlugin(&wave, FALSE), S_OK);
  EXPECT_EQ(services_->RefreshFioPlugin(&wave, TRUE), S_OK);
  EXPECT_EQ(services_->RefreshFioPlugin(&unknown, FALSE), KVERR_NOTFOUND);
  // The file is read after the refreshes, so it shows that a reader is still found for it. It has
  // no items, hence no list chunk.
  const std::u16string path = Write("again.wav", CratelogSvcTest_Wave(8000, {}));
  EXPECT_EQ(Info(path)->Number(KVCRATELOG_PROP_SAMPLERATE), 8000);
}

TEST_F(CratelogServices, AReadOnlyFileIsRefusedAndLeftAsItWas) {
  const std::string bytes = CratelogSvcTest_Wave(800, {{"IART", "Old"}});
  const std::u16string path = Write("locked.wav", bytes);
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  auto source = PlatComPtr<CratelogTestSource>::Adopt(new CratelogTestSource);
  source->texts = {{KVCRATELOG_PROP_ARTIST, u"New"}};
  SAFEARRAY* ids = Ids({KVCRATELOG_PROP_ARTIST});
  // The refusal arrives in the out value, a LONG of the same width as HRESULT; the cast makes the
  // comparison one of error codes. The call's own answer is still S_OK.
  EXPECT_EQ(static_cast<HRESULT>(Set(path, source.get(), ids)), KVERR_FILEREADONLY);
  SafeArrayDestroy(ids);
  // The whole file is compared, so a write that began and then gave up would show.
  EXPECT_EQ(Read("locked.wav"), bytes);
  // Cleared before the test ends, because Windows does not delete a file that carries the
  // attribute.
  SetFileAttributesW(path.c_str(), 0);
}

TEST_F(CratelogServices, FileFiltersPairEachTypesPatternsWithItsDescription) {
  SAFEARRAY* patterns = nullptr;
  SAFEARRAY* descriptions = nullptr;
  ASSERT_EQ(services_->GetFileFilters(&patterns, &descriptions), S_OK);
  ASSERT_NE(patterns, nullptr);
  ASSERT_NE(descriptions, nullptr);
  // The two start out different, so bounds that were never filled in cannot pass as equal.
  LONG hiP = -1, hiD = -2;
  SafeArrayGetUBound(patterns, 1, &hiP);
  SafeArrayGetUBound(descriptions, 1, &hiD);
  EXPECT_EQ(hiP, hiD);
  EXPECT_EQ(SafeArrayGetDim(patterns), 1u);
  bool midi = false, wave = false;
  // The bound is the last index and therefore included. An empty list leaves it at -1, the loop
  // does not run, and the two flags fail the test.
  for (LONG i = 0; i <= hiP; ++i) {
    BSTR p = nullptr, d = nullptr;
    // Getting an element copies the string, so both copies are freed in each round; destroying the
    // arrays frees only their own.
    SafeArrayGetElement(patterns, &i, &p);
    SafeArrayGetElement(descriptions, &i, &d);
    const std::u16string pattern(p, SysStringLen(p)), description(d, SysStringLen(d));
    // The list names each type with its patterns after it.
    if (description.rfind(u"MIDI", 0) == 0) midi = pattern == u"*.mid;*.smf;*.rmi";
    if (pattern.find(u"*.wav") != std::u16string::npos) wave = true;
    SysFreeString(p);
    SysFreeString(d);
  }
  EXPECT_TRUE(midi) << "MIDI with its patterns";
  EXPECT_TRUE(wave) << "the program's wave reader";
  SafeArrayDestroy(patterns);
  SafeArrayDestroy(descriptions);
}

TEST_F(CratelogServices, TheObjectAnswersIMarshalAndTakesOverTheSinkReference) {
  PlatComPtr<IMarshal> marshal;
  ASSERT_EQ(services_->QueryInterface(IID_IMarshal, marshal.putVoid()), S_OK);
  PlatComPtr<IUnknown> a, b;
  marshal->QueryInterface(IID_IUnknown, a.putVoid());
  services_->QueryInterface(IID_IUnknown, b.putVoid());
  // COM compares objects by their IUnknown pointer. The marshaler has to answer with the services
  // object's own, so the two count as one object to a caller.
  EXPECT_EQ(a.get(), b.get());
  auto sink = PlatComPtr<CratelogTestSink>::Adopt(new CratelogTestSink);
  // The null path makes the call fail early, and the reference handed over must be used up even
  // then.
  sink->AddRef();
  LONG result = -1;
  EXPECT_EQ(services_->GetMediaInfo(nullptr, sink.get(), &result), S_OK) << "failures come through the out value";
  EXPECT_EQ(result, E_INVALIDARG);
  // One reference is held by the local pointer and one was just added. A reference kept by the
  // failed call would make it 3.
  EXPECT_EQ(sink->AddRef(), 2u) << "the reference handed over was let go";
  sink->Release();
}

// Adds nothing to the fixture; the separate name puts the threaded test in a suite of its own,
// which can be chosen or left out by a filter.
class CratelogServicesThreads : public CratelogServices {};

TEST_F(CratelogServicesThreads, TwoThreadsReadAndWriteThroughOneObject) {
  const std::u16string first = Write("first.wav", CratelogSvcTest_Wave(800, {{"ICMT", "one"}}));
  const std::u16string second = Write("second.wav", CratelogSvcTest_Wave(800, {{"ICMT", "two"}}));
  // The other thread reaches the object as a component's thread would:
  // through the marshaled pointer.
  PlatComPtr<IMarshal> marshal;
  ASSERT_EQ(services_->QueryInterface(IID_IMarshal, marshal.putVoid()), S_OK);
  PlatComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
  ASSERT_EQ(marshal->MarshalInterface(stream.get(), IID_ICratelogServices,
                                      static_cast<ICratelogServices*>(services_.get()), MSHCTX_INPROC, nullptr,
                                      MSHLFLAGS_NORMAL),
            S_OK);
  LARGE_INTEGER zero{};
  // Marshaling leaves the stream's position after what it wrote, so it is rewound for the other
  // thread to read from the start.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  // One round writes the artist and reads it back through the same pointer. Failures are counted
  // rather than checked here, and each thread has its own counter, so the counters need no lock.
  auto work = [](ICratelogServices* services, const std::u16string& path, LPCWSTR artist, LONG* results) {
    for (int round = 0; round < 3; ++round) {
      auto source = PlatComPtr<CratelogTestSource>::Adopt(new CratelogTestSource);
      source->texts = {{KVCRATELOG_PROP_ARTIST, artist}};
      SAFEARRAY* ids = SafeArrayCreateVector(VT_I4, 0, 1);
      LONG at = 0, id = KVCRATELOG_PROP_ARTIST;
      SafeArrayPutElement(ids, &at, &id);
      BSTR p = SysAllocString(path.c_str());
      LONG written = -1, read = -1;
      // Both calls take over a reference, so the source and later the sink get an extra one; the
      // local pointers keep theirs until the round ends.
      source->AddRef();
      services->SetMediaInfo(p, source.get(), ids, &written);
      auto sink = PlatComPtr<CratelogTestSink>::Adopt(new CratelogTestSink);
      sink->AddRef();
      services->GetMediaInfo(p, sink.get(), &read);
      SysFreeString(p);
      SafeArrayDestroy(ids);
      // Adds one for a round however many of its parts failed, so a thread's count goes no higher
      // than 3.
      if (written != S_OK || read != S_OK || sink->Text(KVCRATELOG_PROP_ARTIST) != artist) ++*results;
    }
  };
  LONG theirFailures = 0, myFailures = 0;
  std::thread other([&] {
    PlatComPtr<ICratelogServices> remote;
    if (marshal->UnmarshalInterface(stream.get(), IID_ICratelogServices, remote.putVoid()) != S_OK) {
      // Well above what failed rounds can reach, so a pointer that did not arrive can be told from
      // failed work.
      theirFailures = 100;
      return;
    }
    work(remote.get(), second, u"Second", &theirFailures);
  });
  // This thread uses the object directly while the other uses the unmarshaled pointer. The files
  // differ, so what they share is the object and not a file's contents.
  work(services_.get(), first, u"First", &myFailures);
  // The other thread's counter and file may be looked at only after the join; the counter is a
  // plain variable.
  other.join();
  EXPECT_EQ(theirFailures, 0);
  EXPECT_EQ(myFailures, 0);
  // Three writes of the artist on each side must not lose or mix up items: the first file keeps
  // its own comment and the second has its own artist.
  EXPECT_EQ(SummaryOf(first, "ICMT"), u"one");
  EXPECT_EQ(SummaryOf(second, "IART"), u"Second");
}

}  // namespace
