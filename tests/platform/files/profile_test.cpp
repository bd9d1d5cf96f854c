#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/lasterror.h"
#include "platform/files/profile.h"
#include "platform/registry/registry_store.h"
#include "platform/unicode.h"
#include "support/test_env.h"

namespace {

class Profile : public ::testing::Test {
 protected:
  void SetUp() override {
    Plat_RegistrySetFolder(registry_.path().c_str());
    ini_ = dir_.winPath("settings.ini");
  }
  void TearDown() override { Plat_RegistrySetFolder(nullptr); }

  void Write(const std::string& text) { ASSERT_TRUE(tarn_test::WriteFile(dir_.file("settings.ini"), text)); }
  std::string Read() const { return tarn_test::ReadFile(dir_.file("settings.ini")); }

  // GetPrivateProfileStringW into a buffer of n characters; the result keeps
  // every character the call reported plus the terminators it wrote.
  std::u16string Get(const char16_t* section, const char16_t* key, const char16_t* def, DWORD n, DWORD* ret,
                     size_t keep = 0) {
    std::u16string buf(n, u'#');
    *ret = GetPrivateProfileStringW(section, key, def, buf.data(), n, ini_.c_str());
    return buf.substr(0, keep ? keep : *ret);
  }

  tarn_test::TempDir dir_;
  tarn_test::TempDir registry_;
  std::u16string ini_;
};

TEST_F(Profile, ReadsValuesAsWin32Does) {
  Write(
      "; leading comment\r\n"
      "[Debug]\r\n"
      "  LogToFilePath = C:\\log.txt  \r\n"
      ";Hidden=1\r\n"
      "Quoted=\"  spaced  \"\r\n"
      "Single='x'\r\n"
      "Empty=\r\n"
      "NoEquals\r\n"
      "LogToFilePath=second\r\n"
      "[ Other ]\r\n"
      "Key=other\r\n");
  struct Case {
    const char16_t* section;
    const char16_t* key;
    const char16_t* def;
    std::u16string want;
  };
  const Case cases[] = {
      {u"Debug", u"LogToFilePath", u"COM1", u"C:\\log.txt"},  // trimmed, first of two
      {u"DEBUG", u"logtofilepath", u"COM1", u"C:\\log.txt"},  // names ignore case
      {u"Debug", u"Quoted", u"", u"  spaced  "},
      {u"Debug", u"Single", u"", u"x"},
      {u"Debug", u"Empty", u"def", u""},                       // present but empty: not the default
      {u"Debug", u"Hidden", u"def", u"def"},                   // commented out
      {u"Debug", u"Missing", u"def  \t", u"def"},              // default loses trailing blanks
      {u"Debug", u"Missing", nullptr, u""},
      {u"Other", u"Key", u"", u"other"},
      {u"Nowhere", u"Key", u"d", u"d"},
  };
  for (const auto& c : cases) {
    DWORD ret;
    EXPECT_EQ(Get(c.section, c.key, c.def, 64, &ret), c.want) << std::string(c.key, c.key + 3);
    EXPECT_EQ(ret, c.want.size());
  }
  EXPECT_EQ(GetPrivateProfileIntW(u"Debug", u"Missing", 5, ini_.c_str()), 5u);
}

TEST_F(Profile, MissingFileGivesTheDefaultAndFileNotFound) {
  SetLastError(0);
  DWORD ret;
  EXPECT_EQ(Get(u"Debug", u"LogToFilePath", u"COM1", 260, &ret), u"COM1");
  EXPECT_EQ(ret, 4u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("settings.ini")));
}

TEST_F(Profile, TruncatesToTheBufferWithTheDocumentedResults) {
  Write("[A]\nk=abcdef\nsecond=2\n[B]\n");
  DWORD ret;
  // One string: cut to nSize-1 characters, terminated.
  EXPECT_EQ(Get(u"A", u"k", u"", 4, &ret, 4), std::u16string(u"abc\0", 4));
  EXPECT_EQ(ret, 3u);
  EXPECT_EQ(Get(u"A", u"k", u"", 7, &ret, 7), std::u16string(u"abcdef\0", 7));
  EXPECT_EQ(ret, 6u);
  EXPECT_EQ(Get(u"A", u"missing", u"default", 4, &ret, 4), std::u16string(u"def\0", 4));
  EXPECT_EQ(ret, 3u);

  // Name lists: each terminated, one more terminator at the end.
  EXPECT_EQ(Get(nullptr, nullptr, u"", 64, &ret, 5), std::u16string(u"A\0B\0\0", 5));
  EXPECT_EQ(ret, 4u);
  EXPECT_EQ(Get(u"A", nullptr, u"", 64, &ret, 10), std::u16string(u"k\0second\0\0", 10));
  EXPECT_EQ(ret, 9u);
  // Cut short: two terminators, nSize-2.
  EXPECT_EQ(Get(u"A", nullptr, u"", 6, &ret, 6), std::u16string(u"k\0se\0\0", 6));
  EXPECT_EQ(ret, 4u);
  EXPECT_EQ(Get(u"B", nullptr, u"", 8, &ret, 2), std::u16string(u"\0\0", 2));
  EXPECT_EQ(ret, 0u);

  WCHAR sect[64];
  EXPECT_EQ(GetPrivateProfileSectionW(u"a", sect, 64, ini_.c_str()), 18u);
  EXPECT_EQ(std::u16string(sect, 19), std::u16string(u"k=abcdef\0second=2\0\0", 19));
  EXPECT_EQ(GetPrivateProfileSectionW(u"A", sect, 8, ini_.c_str()), 6u);
  EXPECT_EQ(std::u16string(sect, 8), std::u16string(u"k=abcd\0\0", 8));
}

TEST_F(Profile, IntegersAsWin32ParsesThem) {
  Write("[N]\na=42\nb=  -3\nc=0x1F\nd=12abc\ne=abc\nf=\n");
  struct Case {
    const char16_t* key;
    UINT want;
  };
  const Case cases[] = {{u"a", 42}, {u"b", static_cast<UINT>(-3)}, {u"c", 31}, {u"d", 12}, {u"e", 0}, {u"f", 0},
                        {u"none", 77}};
  for (const auto& c : cases) EXPECT_EQ(GetPrivateProfileIntW(u"N", c.key, 77, ini_.c_str()), c.want);
}

TEST_F(Profile, WritesKeepTheRestOfTheFile) {
  Write("; my settings\r\n[Main]\r\nKeep=1\r\nName = old\r\n\r\n[Next]\r\nx=1\r\n");
  ASSERT_TRUE(WritePrivateProfileStringW(u"main", u"NAME", u"new", ini_.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(u"Main", u"Added", u"yes", ini_.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(u"Third", u"k", u"v", ini_.c_str()));
  EXPECT_EQ(Read(),
            "; my settings\r\n[Main]\r\nKeep=1\r\nName=new\r\nAdded=yes\r\n\r\n[Next]\r\nx=1\r\n\r\n[Third]\r\nk=v\r\n");

  ASSERT_TRUE(WritePrivateProfileStringW(u"Main", u"Keep", nullptr, ini_.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(u"Next", nullptr, nullptr, ini_.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(u"Main", u"NotThere", nullptr, ini_.c_str()));
  EXPECT_EQ(Read(), "; my settings\r\n[Main]\r\nName=new\r\nAdded=yes\r\n\r\n[Third]\r\nk=v\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir_.file("settings.ini.tmp")));

  // Deleting from a file that does not exist does not make it.
  std::u16string none = dir_.winPath("none.ini");
  EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"k", nullptr, none.c_str()));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("none.ini")));
  // A new file is made, with Windows line ends.
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"v", none.c_str()));
  EXPECT_EQ(tarn_test::ReadFile(dir_.file("none.ini")), "[S]\r\nk=v\r\n");
  EXPECT_FALSE(WritePrivateProfileStringW(nullptr, nullptr, nullptr, none.c_str()));
}

// A carriage return left at a line's end (the file's last line, or the first
// of two before a line feed) is no part of the key or value: the rewrite that
// ends that line anew leaves what it reads unchanged.
TEST_F(Profile, AStrayCarriageReturnChangesNoValueOnRewrite) {
  Write("[S]\nk=v\r\r\nlast=1\r");
  DWORD n = 0;
  EXPECT_EQ(Get(u"S", u"k", u"", 32, &n), u"v");
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"added", u"2", ini_.c_str()));
  EXPECT_EQ(Get(u"S", u"k", u"", 32, &n), u"v");
  EXPECT_EQ(Get(u"S", u"last", u"", 32, &n), u"1");
  EXPECT_EQ(Get(u"S", u"added", u"", 32, &n), u"2");
}

TEST_F(Profile, KeepsTheFileEncoding) {
  // UTF-16 with a byte-order mark, read and written back as such.
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("[S]\r\nk=v\r\n")) utf16 += std::string(1, c) + '\0';
  Write(utf16);
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"name", u"Caf\u00E9", ini_.c_str()));
  std::string bytes = Read();
  ASSERT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  DWORD ret;
  EXPECT_EQ(Get(u"S", u"name", u"", 32, &ret), u"Caf\u00E9");
  EXPECT_EQ(Get(u"S", u"k", u"", 32, &ret), u"v");

  // Windows-1252 bytes that are not UTF-8.
  Write("[S]\nk=caf\xE9\n");
  EXPECT_EQ(Get(u"S", u"k", u"", 32, &ret), u"caf\u00E9");
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"j", u"x", ini_.c_str()));
  EXPECT_EQ(Read(), "[S]\nk=caf\xE9\nj=x\n");

  // A UTF-8 file stays UTF-8, without a mark.
  Write("[S]\nk=caf\xC3\xA9\n");
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"j", u"\u00FC", ini_.c_str()));
  EXPECT_EQ(Read(), "[S]\nk=caf\xC3\xA9\nj=\xC3\xBC\n");

  // Windows-1252 whose only bytes that are not UTF-8 an edit removes: the
  // other value ("\xC3\xA9" in Windows-1252) would read back as UTF-8 "é".
  // Written as UTF-8 with its mark, every value reads as before.
  Write("[S]\nk=\xC3\xA9\nj=caf\xE9\n");
  EXPECT_EQ(Get(u"S", u"k", u"", 32, &ret), u"\u00C3\u00A9");
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"j", nullptr, ini_.c_str()));
  EXPECT_EQ(Read(), "\xEF\xBB\xBF[S]\nk=\xC3\x83\xC2\xA9\n");
  EXPECT_EQ(Get(u"S", u"k", u"", 32, &ret), u"\u00C3\u00A9");

  // Text Windows-1252 cannot hold turns a Windows-1252 file into UTF-8 with
  // its mark, never into bytes read in another encoding.
  Write("[S]\nk=caf\xE9\n");
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"j", u"\u0416", ini_.c_str()));
  EXPECT_EQ(Read(), "\xEF\xBB\xBF[S]\nk=caf\xC3\xA9\nj=\xD0\x96\n");
  EXPECT_EQ(Get(u"S", u"k", u"", 32, &ret), u"caf\u00E9");
}

TEST_F(Profile, WinIniLivesInTheRegistryFolder) {
  ASSERT_TRUE(WriteProfileStringW(u"Debug", u"LogToScreenLines", u"7"));
  EXPECT_EQ(tarn_test::ReadFile(registry_.file("win.ini")), "[Debug]\r\nLogToScreenLines=7\r\n");
  EXPECT_EQ(GetProfileIntW(u"Debug", u"LogToScreenLines", 5), 7u);
  EXPECT_EQ(GetProfileIntW(u"Debug", u"DeviceIoctl", 0), 0u);
  WCHAR buf[260];
  EXPECT_EQ(GetProfileStringW(u"Debug", u"LogToFilePath", u"COM1", buf, 260), 4u);
  EXPECT_EQ(std::u16string(buf), u"COM1");

  // A bare name is found in that folder whatever its case.
  std::filesystem::rename(registry_.file("win.ini"), registry_.file("WIN.INI"));
  EXPECT_EQ(GetPrivateProfileIntW(u"Debug", u"LogToScreenLines", 5, u"Win.Ini"), 7u);
  EXPECT_EQ(GetProfileSectionW(u"debug", buf, 260), 19u);
}

}  // namespace

namespace {

// Writers of one file each keep their keys: every write reads the newest file
// under the file's lock.
TEST(ProfileThreads, ConcurrentWritersKeepEveryKey) {
  tarn_test::TempDir dir;
  const std::u16string ini = dir.winPath("shared.ini");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &ini] {
      for (int n = 0; n < 10; ++n) {
        std::u16string key = Plat_FromUtf8("k" + std::to_string(t) + "_" + std::to_string(n));
        EXPECT_TRUE(WritePrivateProfileStringW(u"S", key.c_str(), u"1", ini.c_str()));
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) {
    for (int n = 0; n < 10; ++n) {
      std::u16string key = Plat_FromUtf8("k" + std::to_string(t) + "_" + std::to_string(n));
      EXPECT_EQ(GetPrivateProfileIntW(u"S", key.c_str(), 0, ini.c_str()), 1u);
    }
  }
}

}  // namespace
