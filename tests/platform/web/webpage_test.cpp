// Page addresses of the web browser control: which open, how links resolve,
// and reading file: pages in both path forms.
#include "platform/web/webpage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files/pathmap.h"
#include "platform/unicode.h"

namespace {

TEST(WebPage, OnlyLocalAddressesOpen) {
  struct Case {
    const char16_t* address;
    bool openable;
  };
  // The scheme decides, in any letter case, and only file: and res: open. Text without a scheme is
  // refused, even a full Windows path, as is a scheme that is merely close, such as fil:.
  const Case cases[] = {
      {u"file:///Z:\\pages\\a.htm", true},  {u"FILE:///home/a.htm", true}, {u"res://Z:\\tarn50/ShowMe.htm", true},
      {u"Res://x/y.htm", true},             {u"http://localhost/a.htm", false}, {u"https://a/b", false},
      {u"javascript:alert(1)", false},      {u"about:blank", false},          {u"a.htm", false},
      {u"", false},                         {u"fil:a", false},                {u"C:\\pages\\a.htm", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Plat_WebIsOpenable(c.address), c.openable) << Plat_ToUtf8(c.address);
}

TEST(WebPage, LinksResolveAgainstThePage) {
  struct Case {
    const char16_t* base;
    const char16_t* link;
    const char16_t* want;
  };
  const Case cases[] = {
      {u"res://Z:\\bin\\tarn50/ShowMe.htm", u"Two.htm", u"res://Z:\\bin\\tarn50/Two.htm"},
      {u"file:///Z:\\pages\\a.htm", u"b.htm", u"file:///Z:\\pages\\b.htm"},
      {u"file:///home/u/a.htm#top", u"sub/b.htm", u"file:///home/u/sub/b.htm"},
      {u"file:///home/u/a.htm", u"http://localhost/x", u"http://localhost/x"},
      {u"file:///home/u/a.htm?q=1", u"#part", u"file:///home/u/a.htm"},
      {u"res://m/a.htm", u"javascript:go()", u"javascript:go()"},
  };
  for (const Case& c : cases) EXPECT_EQ(Plat_WebResolve(c.base, c.link), c.want) << Plat_ToUtf8(c.link);
}

TEST(WebPage, FilePagesReadInEitherPathFormAndOthersDoNot) {
  // The spaces in the directory and file names are needed for the %20 case below.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "webpage test dir";
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "page one.htm";
  { std::ofstream(file, std::ios::binary) << "<p>one</p>"; }
  const std::u16string linuxForm = Plat_FromUtf8(file.string());
  const std::u16string winForm = Plat_LinuxToWinPath(file.string());

  std::string bytes;
  // The Linux path brings its own leading slash, so two slashes here make three in the address.
  EXPECT_TRUE(Plat_WebReadPage(u"file://" + linuxForm, &bytes));
  EXPECT_EQ(bytes, "<p>one</p>");
  // Emptied before each read, so that bytes from the read before cannot satisfy the check.
  bytes.clear();
  EXPECT_TRUE(Plat_WebReadPage(u"file:///" + winForm + u"#section", &bytes));
  EXPECT_EQ(bytes, "<p>one</p>");
  // %20 is the space in the names.
  std::u16string escaped = u"file://" + linuxForm;
  // Replaces one space per pass; the replacement contains none, so the loop ends.
  for (size_t at; (at = escaped.find(u' ')) != std::u16string::npos;) escaped.replace(at, 1, u"%20");
  bytes.clear();
  EXPECT_TRUE(Plat_WebReadPage(escaped, &bytes));
  EXPECT_EQ(bytes, "<p>one</p>");

  EXPECT_FALSE(Plat_WebReadPage(u"file://" + linuxForm + u".missing", &bytes));
  EXPECT_FALSE(Plat_WebReadPage(u"http://localhost" + linuxForm, &bytes));
  // A res: address fails both when its module cannot be found and when it names nothing at all.
  EXPECT_FALSE(Plat_WebReadPage(u"res://no such module/ShowMe.htm", &bytes));
  EXPECT_FALSE(Plat_WebReadPage(u"res://", &bytes));
  std::filesystem::remove_all(dir);
}

}  // namespace
