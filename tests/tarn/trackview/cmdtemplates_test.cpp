// Command marker templates: the file xmllint accepts after iconv, texts
// with markup characters and a literal "&amp;" reading back unchanged, a
// wrong root or no XML yielding nothing, a byte-order mark optional, and
// storing by name without regard to case.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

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
