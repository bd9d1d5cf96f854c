// A publishing site's restrictions: the limits its sections give, the
// element search, the format lists against the file I/O manager's real
// plug-ins (the program's WAV plug-in), the template bounds, the judgement
// of an existing file, and that the XML reaches nothing outside its bytes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/com/guid.h"
#include "platform/files/profile.h"
#include "platform/registry/registry_store.h"
#include "platform/unicode.h"
#include "project/render.h"
#include "tests/tarn/project/render_suite_env.h"
#include "support/test_env.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/fileio/mediaedit.h"
#include "video/publish_filecheck.h"
#include "video/publish_restrictions.h"

namespace publish_restrictions_test {

// The program's WAV, Wave64 and AIFF plug-ins.
constexpr char kWave[] = "{BB9E52AD-A6A5-11D3-8CCB-00AA006BA2BA}";
constexpr char kAiff[] = "{A90D17B8-A8E4-11D3-8CCE-00AA006BA2BA}";
// The same identifier as kWave in binary form, so that what is parsed from XML text can be
// compared with it.
constexpr GUID kWaveId = {0xBB9E52AD, 0xA6A5, 0x11D3, {0x8C, 0xCB, 0x00, 0xAA, 0x00, 0x6B, 0xA2, 0xBA}};

// The length is passed apart from the bytes. Tests load several documents in a row without
// freeing, so each parse has to replace the document before it.
void Load(const std::string& xml) { PublishRestrictions_Parse(xml.data(), static_cast<DWORD>(xml.size())); }

// Puts the body in a single section under the root; the kind is the element name, audiomedia or
// videomedia.
std::string Section(const char* kind, const std::string& body) {
  return std::string("<site><") + kind + ">" + body + "</" + kind + "></site>";
}

std::string Format(const char* id, const std::string& more = {}) {
  return std::string("<format><id>") + id + "</id>" + more + "</format>";
}

// The text of the element that a search from the document finds.
std::u16string FoundText(LPCWSTR name) {
  // The search returns S_OK even when nothing matches, so only the pointer, still null, tells that
  // case apart.
  const PlatXmlNode* found = nullptr;
  EXPECT_EQ(PublishRestrictions_FindElement(name, nullptr, &found), S_OK);
  WCHAR text[kPublishTextChars];
  if (!found) return u"(none)";
  PublishRestrictions_ElementText(found, text);
  return text;
}

// The loaded document is state shared by the whole module, so it is freed after each test and no
// limits leak into the next one. The renderer and reader classes are looked up once from the
// plug-in's identifier; all three are different ids for the same WAV format.
class PublishRestrictions : public ::testing::Test {
 protected:
  // One manager for the suite: its plug-ins are the program's own.
  static void SetUpTestSuite() {
    ASSERT_EQ(render_test::RenderSuite_Begin(&registry_), S_OK);
    ASSERT_EQ(PublishFormat_GetRendererClassId(&kWaveId, &waveRenderer_), S_OK);
    ASSERT_EQ(PublishFormat_GetReaderClassId(&kWaveId, &waveReader_), S_OK);
  }
  static void TearDownTestSuite() {
    render_test::RenderSuite_End(&registry_);
  }
  void TearDown() override { PublishRestrictions_Free(); }

  static inline tarn_test::TempDir* registry_ = nullptr;
  static inline GUID waveRenderer_{};
  static inline GUID waveReader_{};
};

// Text that does not parse leaves no document, and then a limit of 0 means unlimited and a class
// is accepted without any list being asked.
TEST_F(PublishRestrictions, WithoutADocumentNothingIsLimited) {
  Load("not xml at all <");
  EXPECT_FALSE(PublishRestrictions_HasDocument());
  EXPECT_EQ(PublishRestrictions_MaxDuration(KVPUBLISH_KIND_AUDIO), 0);
  EXPECT_EQ(PublishRestrictions_MaxFileSize(KVPUBLISH_KIND_VIDEO), 0);
  EXPECT_EQ(PublishRestrictions_MediaMaxBitrate(KVPUBLISH_KIND_AUDIO), 0);
  EXPECT_TRUE(PublishRestrictions_AcceptsClass(&waveRenderer_, KVPUBLISH_ID_RENDERER, nullptr));
}

// Durations, sizes and rates of a section, read where the kind says; what
// is negative or not a number is no limit.
TEST_F(PublishRestrictions, SectionLimitsByTable) {
  // Durations are in 100 ns units: 0:10:0 is 600 s, or 6,000,000,000, and 1:02:03 is 3,723 s. All
  // three fields are needed, so 0:10 gives no limit. A million hours is 3,600,000,000 s, more than
  // a signed 32-bit number holds, so the seconds need 64 bits. Kind 0 reads the audio section and
  // kind 1 the video section.
  struct Row {
    std::string xml;
    LONG kind;
    LONGLONG duration, size;
    LONG bitrate, minimum, maximum;
  };
  const Row rows[] = {
      {Section("audiomedia", "<maxtimeduration>0:10:0</maxtimeduration>"), 0, 6000000000LL, 0, 0, 0, 0},
      {Section("audiomedia", "<maxtimeduration>0:10:0</maxtimeduration>"), 1, 0, 0, 0, 0, 0},
      {Section("audiomedia", "<maxtimeduration>1:02:03</maxtimeduration>"), 0, 37230000000LL, 0, 0, 0, 0},
      {Section("audiomedia", "<maxtimeduration>0:10</maxtimeduration>"), 0, 0, 0, 0, 0, 0},
      {Section("audiomedia", "<maxtimeduration>-1:00:00</maxtimeduration>"), 0, 0, 0, 0, 0, 0},
      // Hours beyond 32-bit seconds still give the limit they say.
      {Section("audiomedia", "<maxtimeduration>1000000:0:0</maxtimeduration>"), 0, 36000000000000000LL, 0, 0, 0, 0},
      {Section("videomedia", "<maxfilesize>5000000000</maxfilesize>"), 1, 0, 5000000000LL, 0, 0, 0},
      {Section("videomedia", "<maxfilesize>-5</maxfilesize>"), 1, 0, 0, 0, 0, 0},
      {Section("audiomedia", "<bitrate>128</bitrate><minbitrate>70</minbitrate><maxbitrate>x</maxbitrate>"), 0, 0,
       0, 128, 70, 0},
      {Section("audiomedia", "<maxbitrate>-64</maxbitrate>"), 0, 0, 0, 0, 0, 0},
      // Names match in any case, wherever the section sits.
      {"<Site><Group><VideoMedia><MaxBitRate>300</MaxBitRate></VideoMedia></Group></Site>", 1, 0, 0, 0, 0, 300},
      // Only an element's own text counts: not a nested element's, not CDATA.
      {Section("audiomedia", "<maxbitrate><v>5</v></maxbitrate><minbitrate><![CDATA[9]]></minbitrate>"), 0, 0, 0,
       0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.xml);
    Load(r.xml);
    // Most expected values are 0, which a document that failed to parse would give as well, so its
    // presence is asserted first.
    ASSERT_TRUE(PublishRestrictions_HasDocument());
    EXPECT_EQ(PublishRestrictions_MaxDuration(r.kind), r.duration);
    EXPECT_EQ(PublishRestrictions_MaxFileSize(r.kind), r.size);
    EXPECT_EQ(PublishRestrictions_MediaBitrate(r.kind), r.bitrate);
    EXPECT_EQ(PublishRestrictions_MediaMinBitrate(r.kind), r.minimum);
    EXPECT_EQ(PublishRestrictions_MediaMaxBitrate(r.kind), r.maximum);
  }
}

TEST_F(PublishRestrictions, TheSectionsPreferredIdIsWrittenOnlyWhenThere) {
  // A recognisable value, so that a missing id can be shown to leave the caller's variable alone.
  const GUID untouched = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  GUID id = untouched;
  Load(Section("audiomedia", "<bitrate>64</bitrate>"));
  EXPECT_EQ(PublishRestrictions_MediaId(KVPUBLISH_KIND_AUDIO, &id), S_FALSE);
  EXPECT_EQ(id, untouched);
  Load(Section("audiomedia", std::string("<id>") + kWave + "</id>"));
  EXPECT_EQ(PublishRestrictions_MediaId(KVPUBLISH_KIND_AUDIO, &id), S_OK);
  EXPECT_EQ(id, kWaveId);
  EXPECT_EQ(PublishRestrictions_MediaId(KVPUBLISH_KIND_VIDEO, &id), S_FALSE);
  Load(Section("audiomedia", "<id>not a guid</id>"));
  // An id element that is there but unreadable counts as present: the call returns S_OK and writes
  // a zero GUID, unlike the missing element above.
  EXPECT_EQ(PublishRestrictions_MediaId(KVPUBLISH_KIND_AUDIO, &id), S_OK);
  EXPECT_EQ(id, GUID{});
}

// The first match in document order, unless a match met on the way back up
// (a later sibling of the match or of an ancestor) takes its place; the
// start itself never matches.
TEST_F(PublishRestrictions, TheSearchPrefersAMatchMetOnTheWayBackUp) {
  struct Row {
    const char* xml;
    const char16_t* found;
  };
  // In the first row the x beside the match does not replace it, so 1 stays. In the second, the x
  // next to the parent is met on the way up and wins. In the third, c is passed on the way up but
  // its children are not searched, so 3 is never seen and the result is 2. In the fourth, X
  // matches in spite of its case and gives 4.
  const Row rows[] = {
      {"<r><a><x>1</x><x>2</x></a></r>", u"1"},
      {"<r><a><x>1</x></a><x>2</x></r>", u"2"},
      {"<r><a><b><x>1</x></b><x>2</x></a><c><x>3</x></c></r>", u"2"},
      {"<r><a><b><x>1</x></b></a><c><x>3</x></c><X>4</X></r>", u"4"},
      {"<x>root</x>", u"root"},
      {"<r><y/></r>", u"(none)"},
  };
  for (const Row& r : rows) {
    Load(r.xml);
    EXPECT_EQ(FoundText(u"x"), r.found) << r.xml;
  }
  Load("<r><r>inner</r></r>");
  const PlatXmlNode* root = nullptr;
  ASSERT_EQ(PublishRestrictions_FindElement(u"r", nullptr, &root), S_OK);
  const PlatXmlNode* below = nullptr;
  // Starting from the outer r has to give the inner one, which shows that the start is skipped
  // even though its name fits.
  ASSERT_EQ(PublishRestrictions_FindElement(u"r", root, &below), S_OK);
  ASSERT_NE(below, nullptr);
  ASSERT_NE(below, root);
  WCHAR text[kPublishTextChars];
  EXPECT_EQ(PublishRestrictions_ElementText(below, text), S_OK);
  EXPECT_EQ(std::u16string(text), u"inner");
  // The outer element holds only another element and no text of its own, which is reported as
  // S_FALSE.
  EXPECT_EQ(PublishRestrictions_ElementText(root, text), S_FALSE);
}

// A listening socket that nothing may connect to while the XML is read.
class UntouchedPort {
 public:
  // Binding to port 0 lets the system choose a free port, and getsockname then tells which one.
  // The kernel completes connections into the backlog without an accept, so an attempt made during
  // parsing is still there to be found afterwards.
  UntouchedPort() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 4);
    socklen_t n = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
  }
  ~UntouchedPort() { close(fd_); }
  int port() const { return port_; }
  // The socket is non-blocking, so accept returns at once when nobody has connected instead of
  // hanging the test. A connection that is found is taken off the queue and closed.
  bool connected() const {
    const int c = accept(fd_, nullptr, nullptr);
    if (c >= 0) close(c);
    return c >= 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(PublishRestrictions, NoEntityOrNetworkReferenceIsFollowed) {
  tarn_test::TempDir dir;
  // The content is a number on purpose: if the entity were followed, the limit would read 777 and
  // not 0.
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("secret"), "777"));
  UntouchedPort port;
  const std::string url = "http://127.0.0.1:" + std::to_string(port.port());
  // Each way out of the document is tried: an external DTD, a file entity, a network entity and a
  // parameter entity used inside the DTD. The inner entity needs nothing from outside, yet it is
  // not expanded either, so the bitrate stays 0 and not 555.
  const std::string xml = "<!DOCTYPE site SYSTEM \"" + url + "/site.dtd\" [\n"
                          "<!ENTITY file SYSTEM \"file://" + dir.file("secret") + "\">\n"
                          "<!ENTITY net SYSTEM \"" + url + "/net\">\n"
                          "<!ENTITY inner \"555\">\n"
                          "<!ENTITY % remote SYSTEM \"" + url + "/remote\">\n"
                          "%remote;\n]>\n" +
                          Section("audiomedia",
                                  "<maxbitrate>&file;</maxbitrate><minbitrate>&net;</minbitrate>"
                                  "<bitrate>&inner;</bitrate><maxfilesize>1000</maxfilesize>");
  Load(xml);
  // What the bytes themselves say is still read.
  ASSERT_TRUE(PublishRestrictions_HasDocument());
  // A plain value next to the entities is still read, so the zeros below come from references left
  // alone and not from a failed parse.
  EXPECT_EQ(PublishRestrictions_MaxFileSize(KVPUBLISH_KIND_AUDIO), 1000);
  EXPECT_EQ(PublishRestrictions_MediaMaxBitrate(KVPUBLISH_KIND_AUDIO), 0) << "the file's bytes were read";
  EXPECT_EQ(PublishRestrictions_MediaMinBitrate(KVPUBLISH_KIND_AUDIO), 0);
  EXPECT_EQ(PublishRestrictions_MediaBitrate(KVPUBLISH_KIND_AUDIO), 0);
  EXPECT_FALSE(port.connected()) << "the reader reached the network";
}

// The lists decide about the WAV renderer: listed, refused, or not asked.
TEST_F(PublishRestrictions, FormatListsByTable) {
  struct Row {
    const char* name;
    std::string xml;
    // Three outcomes: 1 when the class is listed, S_OK when there is no list to ask, and E_ABORT
    // when a list exists but does not name the class.
    HRESULT enabled;
    BOOL accepted;
    LONG maxBitrate, minBitrate;
  };
  const std::string bogus = "{00000000-0000-0000-0000-000000000001}";
  // An enabled list decides first, so a format in both lists is accepted. An empty list counts as
  // none, but one whose only id maps to no plug-in still refuses everything else. Entries are
  // found by their id child, whatever the element is called. In the last row the entry without an
  // id contributes nothing: the maximum stays 9 and the 5 is not taken as a minimum.
  const Row rows[] = {
      {"no lists", "<site/>", S_OK, TRUE, 0, 0},
      {"listed with bounds", "<site><enabledformats>" + Format(kWave, "<maxbitrate>1411</maxbitrate><minbitrate>100</minbitrate>") + "</enabledformats></site>", 1, TRUE, 1411, 100},
      {"only maxbitrate", "<site><enabledformats>" + Format(kWave, "<maxbitrate>300</maxbitrate>") + "</enabledformats></site>", 1, TRUE, 300, 0},
      {"another format only", "<site><enabledformats>" + Format(kAiff) + "</enabledformats></site>", E_ABORT, FALSE, 0, 0},
      {"nothing that maps", "<site><enabledformats>" + Format(bogus.c_str()) + "</enabledformats></site>", E_ABORT, FALSE, 0, 0},
      {"an empty list", "<site><enabledformats/></site>", S_OK, TRUE, 0, 0},
      {"disabled", "<site><disabledformats>" + Format(kWave) + "</disabledformats></site>", S_OK, FALSE, 0, 0},
      {"in both lists", "<site><enabledformats>" + Format(kWave) + "</enabledformats><disabledformats>" + Format(kWave) + "</disabledformats></site>", 1, TRUE, 0, 0},
      {"later sibling, any name", "<site><enabledformats>" + Format(kAiff) + "<other><id>" + kWave + "</id></other></enabledformats></site>", 1, TRUE, 0, 0},
      {"an entry without id keeps the one before", "<site><enabledformats><format><id>" + std::string(kWave) + "</id><maxbitrate>9</maxbitrate></format><format><minbitrate>5</minbitrate></format></enabledformats></site>", 1, TRUE, 9, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Load(r.xml);
    tKVPUBLISHFORMATENTRY entry{};
    EXPECT_EQ(PublishRestrictions_IsEnabledFormat(&waveRenderer_, KVPUBLISH_ID_RENDERER, &entry), r.enabled);
    // Starts zeroed, so the bounds expected for a refused class are simply the zeros set here.
    tKVPUBLISHFORMATENTRY accepted{};
    EXPECT_EQ(PublishRestrictions_AcceptsClass(&waveRenderer_, KVPUBLISH_ID_RENDERER, &accepted), r.accepted);
    EXPECT_EQ(accepted.maxBitrate, r.maxBitrate);
    EXPECT_EQ(accepted.minBitrate, r.minBitrate);
    if (r.enabled == 1) {
      // The entry carries the plug-in's own identifier, although the question was asked with the
      // renderer class.
      EXPECT_EQ(accepted.id, kWaveId);
    }
  }
  // The reader flag compares the plug-in's reader class.
  Load("<site><enabledformats>" + Format(kWave) + "</enabledformats></site>");
  // The same list entry answers for the reader class when the flag says so; the entry pointer may
  // be null if only the verdict is wanted.
  EXPECT_EQ(PublishRestrictions_IsEnabledFormat(&waveReader_, KVPUBLISH_ID_READER, nullptr), 1);
}

// Bits per second the template list keeps between.
TEST_F(PublishRestrictions, TemplateBoundsByTable) {
  struct Row {
    const char* name;
    std::string xml;
    BOOL accepted;
    LONGLONG maxBits, minBits;
  };
  // The XML gives kilobits of 1,024 bits: 128 becomes 131,072 and 20 becomes 20,480. An entry's
  // bounds are taken as a pair, so with only a maximum in the entry the minimum is 0 and not the
  // section's 20. When neither gives a maximum, or the section says 0, it is 10,000,000 bits.
  const Row rows[] = {
      {"nothing said", "<site/>", TRUE, 10000000, 0},
      {"the entry's bounds", "<site><enabledformats>" + Format(kWave, "<maxbitrate>128</maxbitrate><minbitrate>32</minbitrate>") + "</enabledformats></site>", TRUE, 131072, 32768},
      {"the entry's max alone", "<site><audiomedia><minbitrate>20</minbitrate></audiomedia><enabledformats>" + Format(kWave, "<maxbitrate>128</maxbitrate>") + "</enabledformats></site>", TRUE, 131072, 0},
      {"the section's", Section("audiomedia", "<maxbitrate>64</maxbitrate><minbitrate>20</minbitrate>"), TRUE, 65536, 20480},
      {"the section's max of 0", Section("audiomedia", "<maxbitrate>0</maxbitrate><minbitrate>20</minbitrate>"), TRUE, 10000000, 20480},
      {"refused", "<site><disabledformats>" + Format(kWave) + "</disabledformats></site>", FALSE, -1, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Load(r.xml);
    // The -1 has to survive a refusal, which shows that the bounds are written only for an
    // accepted class.
    LONGLONG maxBits = -1, minBits = -1;
    EXPECT_EQ(PublishRestrictions_TemplateBounds(&waveRenderer_, KVPUBLISH_KIND_AUDIO, &maxBits, &minBits), r.accepted);
    EXPECT_EQ(maxBits, r.maxBits);
    EXPECT_EQ(minBits, r.minBits);
  }
}

// An editor's media object as the media-file route reads it.
class FakeMediaObject final : public PlatComObject<IKvFioMediaObject> {
 public:
  // A negative byte rate makes GetByteRate fail, which is how a test presents a file whose rate
  // cannot be told.
  FakeMediaObject(GUID format, DWORD flags, LONGLONG byteRate) : format_(format), flags_(flags), rate_(byteRate) {}
  HRESULT STDMETHODCALLTYPE GetFormatClassId(GUID* clsid) override {
    *clsid = format_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamFlags(DWORD* flags) override {
    *flags = flags_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetByteRate(LONGLONG* rate) override {
    *rate = rate_;
    return rate_ < 0 ? E_FAIL : S_OK;
  }

 private:
  GUID format_;
  DWORD flags_;
  LONGLONG rate_;
};

// Both routes by table; the media-file route allows 10,000 bits per second
// under the lowest rate, the reader route 5,000.
TEST_F(PublishRestrictions, FilesAreJudgedByTable) {
  constexpr GUID kRounded = {0x30E0399D, 0x8D63, 0x11D3, {0xBB, 0x2C, 0x00, 0x50, 0xDA, 0x1A, 0x5B, 0x06}};
  struct Row {
    const char* name;
    std::string xml;
    GUID format;
    // Bytes per second, while the bounds are in kilobits: 8,000 * 8 / 1,024 is 62.5, reported as
    // 62 because the fraction is dropped.
    LONGLONG byteRate;
    BOOL video;
    LONG mediaCode, audioCode;
    LONG maxKbps, minKbps, fileKbps;
  };
  const std::string audio70 = Section("audiomedia", "<minbitrate>70</minbitrate>");
  // A minimum of 70 is 71,680 bits. A file of 64,000 passes the media route, whose floor is
  // 61,680, but falls under the reader route's 66,680 and gets -3. In the last row 84,000 bits
  // exceed the maximum of 65,536, so the reader route says -2, while the media route first rounds
  // this class down to 65,536 and accepts.
  const Row rows[] = {
      {"64,000 against 70 kbps", audio70, waveRenderer_, 8000, FALSE, 0, -3, 0, 70, 62},
      {"74,000 against 70 kbps", audio70, waveRenderer_, 9250, FALSE, 0, 0, 0, 70, 72},
      {"too high", Section("audiomedia", "<maxbitrate>128</maxbitrate>"), waveRenderer_, 176400, FALSE, -2, -2, 128, 0, 1378},
      {"the video section for video", Section("videomedia", "<maxbitrate>128</maxbitrate>"), waveRenderer_, 176400, TRUE, -2, -2, 128, 0, 1378},
      {"one bound each way", Section("audiomedia", "<maxbitrate>64</maxbitrate><minbitrate>64</minbitrate>"), waveRenderer_, 2000, FALSE, -3, -3, 64, 64, 15},
      {"the entry's bounds first", "<site><audiomedia><maxbitrate>1</maxbitrate></audiomedia><enabledformats>" + Format(kWave, "<maxbitrate>2000</maxbitrate>") + "</enabledformats></site>", waveRenderer_, 176400, FALSE, 0, 0, 2000, 0, 1378},
      {"refused", "<site><disabledformats>" + Format(kWave) + "</disabledformats></site>", waveRenderer_, 176400, FALSE, -1, -1, 0, 0, 0},
      // This class's 64 kbps files say a little more than 80,000 bits.
      {"rounded to 65,536", Section("audiomedia", "<maxbitrate>64</maxbitrate>"), kRounded, 10500, FALSE, 0, -2, 64, 0, 64},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Load(r.xml);
    // Adopt takes over the reference that comes with new, so the object goes away at the end of
    // each row.
    auto media = PlatComPtr<FakeMediaObject>::Adopt(
        new FakeMediaObject(r.format, KVFIOMEDIA_AUDIO | (r.video ? KVFIOMEDIA_VIDEO : 0), r.byteRate));
    tKVPUBLISHFILECHECK check{};
    PublishCheck_MediaObject(media.get(), &check);
    EXPECT_EQ(check.code, r.mediaCode);
    // A refused class is turned down before its rate is compared, so the rate fields are checked
    // only for the other codes.
    if (r.mediaCode != -1) {
      EXPECT_EQ(check.maxBitrate, r.maxKbps);
      EXPECT_EQ(check.minBitrate, r.minKbps);
      EXPECT_EQ(check.bitrate, r.fileKbps);
    }
    // The reader route names the reader class; the rounding is the media
    // route's alone.
    tKVPUBLISHFILEFACTS facts{};
    facts.classResult = S_OK;
    // The table names the renderer class, which the reader route would not recognise, so it is
    // exchanged for the reader class of the same plug-in. Other classes pass unchanged.
    facts.formatClass = Publish_SameClass(r.format, waveRenderer_) ? waveReader_ : r.format;
    facts.byteRate = r.byteRate;
    facts.video = r.video;
    PublishCheck_AudioFacts(facts, &check);
    EXPECT_EQ(check.code, r.audioCode);
  }
  // No byte rate: the media route refuses, the reader route cannot judge.
  Load(audio70);
  auto silent = PlatComPtr<FakeMediaObject>::Adopt(new FakeMediaObject(waveRenderer_, KVFIOMEDIA_AUDIO, -1));
  tKVPUBLISHFILECHECK check{};
  PublishCheck_MediaObject(silent.get(), &check);
  EXPECT_EQ(check.code, KVPUBLISH_CHECK_FORMAT);
  tKVPUBLISHFILEFACTS unknown{};
  unknown.classResult = S_OK;
  unknown.formatClass = waveReader_;
  // The structure still holds the refusal from the media route, so the accepted code below must
  // have been written by this call.
  PublishCheck_AudioFacts(unknown, &check);
  EXPECT_EQ(check.code, KVPUBLISH_CHECK_ACCEPTED);
}

// A WAV file read through the real plug-in: its class and its average rate
// (bytes over length).
TEST_F(PublishRestrictions, AFilesFactsComeFromItsReader) {
  tarn_test::TempDir dir;
  // One second of 8 kHz mono 8-bit: 8,000 bytes of samples.
  std::string wav = "RIFF";
  // Bytes are written lowest first by shifting, as RIFF requires, whatever the byte order of the
  // host.
  auto le32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wav.push_back(static_cast<char>(v >> (8 * i))); };
  auto le16 = [&](uint16_t v) { wav.push_back(static_cast<char>(v)); wav.push_back(static_cast<char>(v >> 8)); };
  // The RIFF size leaves out its own 8-byte header: 36 bytes of remaining headers and 8,000 of
  // samples, in a file of 8,044 bytes.
  le32(36 + 8000);
  wav += "WAVEfmt ";
  le32(16);
  // The fields follow in the fixed order of the format chunk: PCM, one channel, 8,000 samples and
  // 8,000 bytes per second, 1 byte per block, 8 bits per sample.
  le16(1);
  le16(1);
  le32(8000);
  le32(8000);
  le16(1);
  le16(8);
  wav += "data";
  le32(8000);
  // Samples of 8 bits are unsigned in WAV, so 0x80 is the middle value and the file is silent.
  wav += std::string(8000, '\x80');
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("low.wav"), wav));
  tKVPUBLISHFILEFACTS facts{};
  ASSERT_EQ(PublishCheck_ReadFacts(dir.winPath("low.wav").c_str(), &facts), S_OK);
  EXPECT_EQ(facts.classResult, S_OK);
  EXPECT_TRUE(Publish_SameClass(facts.formatClass, waveReader_));
  // The rate is measured from the whole file, so the 44 header bytes count too and the 8,000
  // stated in the header is not what comes back.
  EXPECT_EQ(facts.byteRate, 8044) << "the file's bytes over its one second";
  EXPECT_FALSE(facts.video);
  tKVPUBLISHFILEFACTS missing{};
  EXPECT_TRUE(FAILED(PublishCheck_ReadFacts(dir.winPath("none.wav").c_str(), &missing)));
}

// The dump goes only into the log folder, by its name alone, and a release
// build writes none.
TEST_F(PublishRestrictions, TheDumpStaysInTheLogFolder) {
  tarn_test::TempDir dir;
  std::filesystem::create_directories(dir.file("log"));
  const std::string bytes = "<site/>";
  // The folders in the requested name are dropped and only dump.xml is kept, so the file lands
  // directly in the log folder created above.
  EXPECT_EQ(PublishRestrictions_WriteDump(dir.winPath("log").c_str(), u"..\\..\\elsewhere\\dump.xml", bytes.data(),
                                          static_cast<DWORD>(bytes.size())),
            S_OK);
  EXPECT_EQ(tarn_test::ReadFile(dir.file("log/dump.xml")), bytes);
  EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere")));
  EXPECT_EQ(PublishRestrictions_DumpToFile(bytes.data(), 1, u""), E_INVALIDARG);
  // Asked for through WIN.INI.
  setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
  // The WIN.INI value names a file on C:, but here too only restrictions.xml is used. The call
  // returns S_OK in both kinds of build, so only the file itself shows whether a dump was written.
  ASSERT_TRUE(WriteProfileStringW(u"debug", u"PublishMediaRestrictions", u"C:\\restrictions.xml"));
  EXPECT_EQ(PublishRestrictions_DumpToFile(bytes.data(), static_cast<DWORD>(bytes.size()), u"PublishMediaRestrictions"),
            S_OK);
#ifdef NDEBUG
  EXPECT_FALSE(std::filesystem::exists(dir.file("state/tarn/restrictions.xml")));
#else
  EXPECT_EQ(tarn_test::ReadFile(dir.file("state/tarn/restrictions.xml")), bytes);
#endif
  // Writing a null value deletes the key. Both the entry and the environment variable would
  // otherwise stay set for the tests that follow in this process.
  WriteProfileStringW(u"debug", u"PublishMediaRestrictions", nullptr);
  unsetenv("XDG_STATE_HOME");
}

}  // namespace publish_restrictions_test
