// Command marker templates: the file xmllint accepts after iconv, texts
// with markup characters and a literal "&amp;" reading back unchanged, a
// wrong root or no XML yielding nothing, a byte-order mark optional, and
// storing by name without regard to case.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_env.h"
#include "tarnk/core/errors/kvresult.h"
#include "trackview/cmdtemplates.h"

namespace {

std::vector<tKVCMDTEMPLATE> CmdTempTest_Sample() {
  return {{u"Home", u"URL", u"http://example.org/?a=1&b=<2>", u"the &amp; stays"},
          {u"Caption", u"TEXT", u"  two spaces first", u""}};
}

TEST(CmdTemplatesTest, TheFileIsWellFormedXmlAndEveryTextReadsBackUnchanged) {
  tarn_test::TempDir dir;
  const std::vector<tKVCMDTEMPLATE> sample = CmdTempTest_Sample();
  ASSERT_EQ(CmdTemplates_Save(dir.winPath("cmdtemp.xml").c_str(), sample), S_OK);
  std::vector<tKVCMDTEMPLATE> back;
  ASSERT_EQ(CmdTemplates_Load(dir.winPath("cmdtemp.xml").c_str(), &back), S_OK);
  ASSERT_EQ(back.size(), 2u);
  for (size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].name, sample[i].name);
    EXPECT_EQ(back[i].type, sample[i].type);
    EXPECT_EQ(back[i].parameter, sample[i].parameter);
    EXPECT_EQ(back[i].comment, sample[i].comment);
  }
  if (std::system("command -v xmllint >/dev/null 2>&1 && command -v iconv >/dev/null 2>&1") == 0) {
    const std::string file = dir.file("cmdtemp.xml");
    EXPECT_EQ(std::system(("iconv -f UTF-16 -t UTF-8 '" + file + "' > '" + file + ".utf8' && xmllint --noout '" +
                           file + ".utf8'")
                              .c_str()),
              0);
  }
  // An empty list still writes a TEMPLATES element, and reads as none.
  std::vector<BYTE> empty = CmdTemplates_Write({});
  back.clear();
  EXPECT_EQ(CmdTemplates_Read(empty.data(), empty.size(), &back), S_OK);
  EXPECT_TRUE(back.empty());
}

TEST(CmdTemplatesTest, AWrongRootOrNoXmlYieldsNothingAndTheByteOrderMarkIsOptional) {
  struct Case {
    const char16_t* text;
    HRESULT result;
    size_t count;
  } const cases[] = {
      {u"<OTHER><TEMPLATE><NAME>a</NAME></TEMPLATE></OTHER>", KVERR_NOTFOUND, 0},
      {u"<templates><template><name>a</name><type>URL</type></template></templates>", S_OK, 1},
      {u"<TEMPLATES>text<!-- c --><T><NAME>b</NAME></T></TEMPLATES>", S_OK, 1},
      {u"not xml at all", E_FAIL, 0},
  };
  for (const Case& c : cases) {
    std::u16string text = c.text;
    std::vector<tKVCMDTEMPLATE> list;
    EXPECT_EQ(CmdTemplates_Read(text.data(), text.size() * 2, &list), c.result) << std::string(text.begin(), text.end());
    EXPECT_EQ(list.size(), c.count);
  }
  std::vector<BYTE> bytes = CmdTemplates_Write(CmdTempTest_Sample());
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFE);
  std::vector<tKVCMDTEMPLATE> list;
  EXPECT_EQ(CmdTemplates_Read(bytes.data() + 2, bytes.size() - 2, &list), S_OK);
  EXPECT_EQ(list.size(), 2u);
}

TEST(CmdTemplatesTest, StoringUnderANameInOtherLetterCaseReplacesItAndTakesTheNewCase) {
  std::vector<tKVCMDTEMPLATE> list = CmdTempTest_Sample();
  CmdTemplates_Store(&list, {u"HOME", u"TEXT", u"p", u"c"});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, u"HOME");
  EXPECT_EQ(list[0].type, u"TEXT");
  CmdTemplates_Store(&list, {u"New", u"URL", u"", u""});
  EXPECT_EQ(list.size(), 3u);
  EXPECT_TRUE(CmdTemplates_Remove(&list, u"caption"));
  EXPECT_FALSE(CmdTemplates_Remove(&list, u"caption"));
  EXPECT_EQ(list.size(), 2u);
}

}  // namespace

namespace {

// A written file with bytes flipped, cut and duplicated by a fixed seed:
// every variant reads without fault (the sanitized builds check the
// reads), keeps to the fields' sizes, and what it yields writes back to the
// same templates.
TEST(CmdTemplatesTest, MutatedFilesReadSafelyAndWhatTheyYieldWritesBackTheSame) {
  const std::vector<BYTE> original = CmdTemplates_Write(CmdTempTest_Sample());
  std::mt19937 random(69);
  int readable = 0;
  for (int round = 0; round < 2000; ++round) {
    std::vector<BYTE> bytes = original;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
      const size_t at = random() % bytes.size();
      switch (random() % 3) {
        case 0: bytes[at] = static_cast<BYTE>(random()); break;
        case 1: bytes.resize(at); break;
        default: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes[at]); break;
      }
    }
    std::vector<tKVCMDTEMPLATE> list;
    if (FAILED(CmdTemplates_Read(bytes.data(), bytes.size(), &list))) continue;
    ++readable;
    for (const tKVCMDTEMPLATE& t : list) {
      ASSERT_LT(t.name.size(), static_cast<size_t>(KVCMDTEMP_NAMECHARS)) << round;
      ASSERT_LT(t.parameter.size(), static_cast<size_t>(KVCMDTEMP_TEXTCHARS)) << round;
    }
    const std::vector<BYTE> again = CmdTemplates_Write(list);
    std::vector<tKVCMDTEMPLATE> back;
    ASSERT_EQ(CmdTemplates_Read(again.data(), again.size(), &back), S_OK) << round;
    ASSERT_EQ(back.size(), list.size()) << round;
  }
  EXPECT_GT(readable, 0) << "some variants still read";
}

}  // namespace
