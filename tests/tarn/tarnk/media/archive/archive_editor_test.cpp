// The archive editor: every open mode round-trips with CRC checks, hostile
// archives are refused, and failed writes never touch the archive.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "archive_test_util.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/archive/archive2.h"
#include "tarnk/media/archive/archive_io.h"

using namespace archive_test;
using tarn_test::TempDir;
namespace fs = std::filesystem;

namespace {

size_t CountFilesBelow(const std::string& root) {
  size_t n = 0;
  for (auto& e : fs::recursive_directory_iterator(root)) n += e.is_regular_file();
  return n;
}

class ArchiveEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    Put(dir.file("src/b/x.txt"), x);
    Put(dir.file("src/b/empty.txt"), "");
    Put(dir.file("src/b/sub/y.bin"), y);
    Put(dir.file("src/top.txt"), "top of the archive");
  }
  void TearDown() override { KvArchive_TestFailWritesAfter(-1); }

  std::u16string W(const std::string& name) const { return dir.winPath(name); }

  // a.dat: the folder b deflated, top.txt stored.
  void MakeArchive(const std::string& name = "a.dat") {
    CArchive2 a;
    ASSERT_EQ(a.Open(W(name).c_str(), KVARC_MODE_CREATE, nullptr), S_OK);
    ASSERT_GE(a.AddEntryToArchive(W("src/b").c_str(), KVARC_DEFLATE, 6, 0, nullptr), 0);
    ASSERT_GE(a.AddEntryToArchive(W("src/top.txt").c_str(), KVARC_STORED, 0, 0, nullptr), 0);
    a.AddVolumeComment(u"notes");
    ASSERT_EQ(a.Close(), S_OK);
  }

  std::vector<std::u16string> Names(const std::string& name) {
    CArchive2 a;
    std::vector<std::u16string> names;
    EXPECT_EQ(a.Open(W(name).c_str(), KVARC_MODE_READ, nullptr), S_OK);
    for (int i = 0; i < a.GetArchiveCount(); ++i) {
      WCHAR n[MAX_PATH];
      EXPECT_EQ(a.GetEntryName(i, n, MAX_PATH), S_OK);
      names.push_back(n);
    }
    a.Close();
    return names;
  }

  HRESULT ExtractAll(const std::string& archive, const std::string& folder, CKvArchiveProgress* p = nullptr) {
    fs::create_directories(dir.file(folder));
    CArchive2 a;
    HRESULT hr = a.Open(W(archive).c_str(), KVARC_MODE_READ, p);
    KV_RETURN_IF_FAILED(hr);
    hr = a.ExtractAll(W(folder).c_str(), 0);
    a.Close();
    return hr;
  }

  TempDir dir;
  std::string x = Bytes(300000, 20, true);
  std::string y = Bytes(600000, 21, false);
};

TEST_F(ArchiveEditor, EveryModeRoundTripsWithItsChecks) {
  MakeArchive();
  const std::vector<std::u16string> all = {u"b\\", u"b\\empty.txt", u"b\\sub\\", u"b\\sub\\y.bin", u"b\\x.txt",
                                           u"top.txt"};
  EXPECT_EQ(Names("a.dat"), all);
  {
    CArchive2 a;
    ASSERT_EQ(a.Open(W("a.dat").c_str(), KVARC_MODE_READ, nullptr), S_OK);
    EXPECT_EQ(a.ValidateEntry(u"*.*"), 1);  // every entry sound, walk at its end
    EXPECT_EQ(a.ValidateEntry(u"TOP.TXT"), 0);
    EXPECT_EQ(a.IsEntryInArchive(u"B\\X.TXT"), 1);
    int method = -1, attributes = 0;
    EXPECT_EQ(a.GetEntryCompressionType(u"top.txt", method), 0);
    EXPECT_EQ(method, KVARC_STORED);
    EXPECT_EQ(a.GetEntryCompressionType(3, method), 0);
    EXPECT_EQ(method, KVARC_DEFLATE);
    EXPECT_EQ(a.GetEntryFileAttributes(u"b\\sub\\", attributes), 0);
    EXPECT_TRUE(attributes & 0x10);
    LONGLONG size = 0;
    EXPECT_EQ(a.GetSizeExtractAll(size), 0);
    EXPECT_EQ(size, static_cast<LONGLONG>(x.size() + y.size() + 18));
    WCHAR comment[16];
    EXPECT_EQ(a.GetVolumeComment(comment, 16), 0);
    EXPECT_EQ(std::u16string(comment), u"notes");
    EXPECT_EQ(a.GetVolumeComment(comment, 5), KVERR_BUFFERTOOSMALL);
    EXPECT_EQ(a.Close(), S_OK);
  }
  ASSERT_EQ(ExtractAll("a.dat", "out1"), S_OK);
  EXPECT_TRUE(tarn_test::ReadFile(dir.file("out1/b/x.txt")) == x);
  EXPECT_TRUE(tarn_test::ReadFile(dir.file("out1/b/sub/y.bin")) == y);
  EXPECT_TRUE(fs::exists(dir.file("out1/b/empty.txt")));
  EXPECT_EQ(fs::file_size(dir.file("out1/b/empty.txt")), 0u);

  // Append: the replace question is answered yes; the new entry comes first.
  Put(dir.file("src/top.txt"), "a new top");
  {
    ScriptedProgress p;
    p.answers = {1};
    CArchive2 a;
    ASSERT_EQ(a.Open(W("a.dat").c_str(), KVARC_MODE_APPEND, &p), S_OK);
    EXPECT_EQ(a.AddEntryToArchive(W("src/top.txt").c_str(), KVARC_DEFLATE, 9, 0, nullptr), S_OK);
    EXPECT_EQ(p.asked, std::vector<std::u16string>{u"top.txt"});
    EXPECT_EQ(a.Close(), S_OK);
  }
  EXPECT_EQ(Names("a.dat"), (std::vector<std::u16string>{u"top.txt", u"b\\", u"b\\empty.txt", u"b\\sub\\",
                                                          u"b\\sub\\y.bin", u"b\\x.txt"}));
  // Nothing added: the archive stays as it was and the close says so.
  std::string before = tarn_test::ReadFile(dir.file("a.dat"));
  {
    CArchive2 a;
    ASSERT_EQ(a.Open(W("a.dat").c_str(), KVARC_MODE_APPEND, nullptr), S_OK);
    EXPECT_EQ(a.Close(), 1);
  }
  EXPECT_TRUE(tarn_test::ReadFile(dir.file("a.dat")) == before);
  EXPECT_FALSE(fs::exists(dir.file("~a.dat")));

  // Delete every .txt entry.
  {
    CArchive2 a;
    ASSERT_EQ(a.Open(W("a.dat").c_str(), KVARC_MODE_DELETE, nullptr), S_OK);
    EXPECT_EQ(a.DeleteEntryFromArchive(u"*.txt", 0), S_OK);
    EXPECT_EQ(a.IsDeleteRequested(), 1);
    EXPECT_EQ(a.GetEntryDeleteStatus(0), 1);
    EXPECT_EQ(a.GetEntryDeleteStatus(1), 0);
    EXPECT_EQ(a.Close(), S_OK);
  }
  EXPECT_EQ(Names("a.dat"), (std::vector<std::u16string>{u"b\\", u"b\\sub\\", u"b\\sub\\y.bin"}));
  {
    CArchive2 a;
    ASSERT_EQ(a.Open(W("a.dat").c_str(), KVARC_MODE_READ, nullptr), S_OK);
    EXPECT_EQ(a.ValidateEntry(u"*.*"), 1);
    a.Close();
  }

  // Split into volumes of 200000 bytes; the entry data runs across them.
  Put(dir.file("src/more.bin"), Bytes(500000, 22, false));
  {
    CArchive2 a;
    ASSERT_EQ(a.Open(W("a.dat").c_str(), KVARC_MODE_APPEND, nullptr), S_OK);
    ASSERT_EQ(a.AddEntryToArchive(W("src/more.bin").c_str(), KVARC_STORED, 0, 0, nullptr), S_OK);
    ASSERT_EQ(a.Close(), S_OK);
  }
  {
    CArchive2 a;
    ASSERT_EQ(a.Open(W("a.dat").c_str(), KVARC_MODE_MULTIVOL, nullptr), S_OK);
    EXPECT_EQ(a.MergeArchive(0), E_FAIL);  // nothing to merge
    ASSERT_EQ(a.SplitArchive(200000, 0), S_OK);
    ASSERT_EQ(a.Close(), S_OK);
  }
  EXPECT_TRUE(fs::exists(dir.file("a2.dat")));
  EXPECT_TRUE(fs::exists(dir.file("a6.dat")));
  EXPECT_FALSE(fs::exists(dir.file("a7.dat")));
  // The first file holds at most a volume, give or take the end record's
  // new text (the name the volumes follow).
  EXPECT_LT(fs::file_size(dir.file("a.dat")), 200000u + 2 * MAX_PATH);
  {
    CArchive2 a;
    ASSERT_EQ(a.Open(W("a.dat").c_str(), KVARC_MODE_READ, nullptr), S_OK);
    EXPECT_EQ(a.GetMultiVolumeStatus(), 6);
    EXPECT_EQ(a.GetArchiveSize(), static_cast<LONGLONG>(fs::file_size(dir.file("a.dat")) + 5 * 0) +
                                      static_cast<LONGLONG>(fs::file_size(dir.file("a2.dat")) * 4 +
                                                            fs::file_size(dir.file("a6.dat"))));
    a.Close();
  }
  // A missing volume is found before anything is written.
  fs::rename(dir.file("a3.dat"), dir.file("a3.away"));
  EXPECT_EQ(ExtractAll("a.dat", "gap"), KVERR_FILECORRUPT);
  EXPECT_EQ(CountFilesBelow(dir.file("gap")), 0u);
  fs::rename(dir.file("a3.away"), dir.file("a3.dat"));
  // The comment is replaced in place.
  {
    CArchive2 a;
    ASSERT_EQ(a.Annotate(W("a.dat").c_str(), u"split notes"), S_OK);
    ASSERT_EQ(a.Open(W("a.dat").c_str(), KVARC_MODE_READ, nullptr), S_OK);
    WCHAR comment[32];
    EXPECT_EQ(a.GetVolumeComment(comment, 32), 0);
    EXPECT_EQ(std::u16string(comment), u"split notes");
    a.Close();
  }
  ASSERT_EQ(ExtractAll("a.dat", "out2"), S_OK);
  EXPECT_TRUE(tarn_test::ReadFile(dir.file("out2/b/sub/y.bin")) == y);
  EXPECT_TRUE(tarn_test::ReadFile(dir.file("out2/more.bin")) == Bytes(500000, 22, false));

  // Merge them back: the volumes go only once the merged archive is in place.
  {
    CArchive2 a;
    ASSERT_EQ(a.Open(W("a.dat").c_str(), KVARC_MODE_MULTIVOL, nullptr), S_OK);
    ASSERT_EQ(a.MergeArchive(0), S_OK);
    EXPECT_TRUE(fs::exists(dir.file("a2.dat")));
    ASSERT_EQ(a.Close(), S_OK);
  }
  EXPECT_FALSE(fs::exists(dir.file("a2.dat")));
  EXPECT_FALSE(fs::exists(dir.file("a6.dat")));
  ASSERT_EQ(ExtractAll("a.dat", "out3"), S_OK);
  EXPECT_TRUE(tarn_test::ReadFile(dir.file("out3/b/sub/y.bin")) == y);
  EXPECT_TRUE(tarn_test::ReadFile(dir.file("out3/more.bin")) == Bytes(500000, 22, false));

  // Behind a stub and out again.
  std::string stub = "MZ" + Bytes(5000, 23, false);
  Put(dir.file("stub.exe"), stub);
  {
    CArchive2 a;
    ASSERT_EQ(a.Open(W("a.dat").c_str(), KVARC_MODE_SEA, nullptr), S_OK);
    ASSERT_EQ(a.CreateSEA(W("sea.exe").c_str(), W("stub.exe").c_str(), 0), S_OK);
    ASSERT_EQ(a.Close(), S_OK);
  }
  EXPECT_TRUE(tarn_test::ReadFile(dir.file("sea.exe")).substr(0, stub.size()) == stub);
  {
    CArchive2 a;
    ASSERT_EQ(a.Open(W("sea.exe").c_str(), KVARC_MODE_READ, nullptr), S_OK);
    EXPECT_EQ(a.GetArchiveSEAStatus(), 1);
    EXPECT_EQ(a.ValidateEntry(u"*.*"), 1);
    a.Close();
  }
  ASSERT_EQ(ExtractAll("sea.exe", "out4"), S_OK);
  EXPECT_TRUE(tarn_test::ReadFile(dir.file("out4/more.bin")) == Bytes(500000, 22, false));
  fs::create_directories(dir.file("unsea"));
  {
    CArchive2 a;
    ASSERT_EQ(a.Open(W("sea.exe").c_str(), KVARC_MODE_SEA, nullptr), S_OK);
    ASSERT_EQ(a.SplitSEA(W("unsea").c_str(), KVARC_EXTRACT_REPLACE), S_OK);
    ASSERT_EQ(a.Close(), S_OK);
  }
  EXPECT_TRUE(tarn_test::ReadFile(dir.file("unsea/Seastub.exe")) == stub);
  ASSERT_EQ(ExtractAll("unsea/a.dat", "out5"), S_OK);
  EXPECT_TRUE(tarn_test::ReadFile(dir.file("out5/b/sub/y.bin")) == y);
}

TEST_F(ArchiveEditor, RecordsAreWrittenAtTheirByteLayout) {
  Put(dir.file("one/n.txt"), "hi");
  CArchive2 a;
  ASSERT_EQ(a.Open(W("l.dat").c_str(), KVARC_MODE_CREATE, nullptr), S_OK);
  ASSERT_EQ(a.AddEntryToArchive(W("one/n.txt").c_str(), KVARC_STORED, 0, 0, nullptr), S_OK);
  ASSERT_EQ(a.Close(), S_OK);
  std::string s = tarn_test::ReadFile(dir.file("l.dat"));
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
                                 static_cast<uint8_t>(s[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24);
  };
  ASSERT_EQ(s.size(), 64u + 10 + 2 + 84 + 10 + 56);
  EXPECT_EQ(s.substr(0, 4), "\x55\x4D\x03\x0A");
  EXPECT_EQ(u32(12), 0u);           // stored
  EXPECT_EQ(u32(28), 0xD8932AACu);  // CRC-32 of "hi", stored bytes
  EXPECT_EQ(u32(32), 0xD8932AACu);  // and uncompressed bytes
  EXPECT_EQ(u32(36), 2u);
  EXPECT_EQ(u32(44), 2u);
  EXPECT_EQ(u32(56), 5u);  // name length in units
  EXPECT_EQ(s.substr(64, 10), std::string("n\0.\0t\0x\0t\0", 10));
  EXPECT_EQ(s.substr(74, 2), "hi");
  size_t d = 76;
  EXPECT_EQ(s.substr(d, 4), "\x55\x4D\x01\x0B");
  EXPECT_EQ(s.substr(d + 4, 48), s.substr(4, 48));
  EXPECT_EQ(u32(d + 52), 5u);
  EXPECT_EQ(u32(d + 76), 0u);  // local header offset
  size_t e = d + 84 + 10;
  EXPECT_EQ(s.substr(e, 4), "\x55\x4D\x05\x0C");
  EXPECT_EQ(u32(e + 4), 1u);    // one volume
  EXPECT_EQ(u32(e + 16), 1u);   // entries
  EXPECT_EQ(u32(e + 20), 94u);  // directory size
  EXPECT_EQ(u32(e + 28), 76u);  // directory start
  EXPECT_EQ(u32(e + 36), 0u);   // no stub
}

// Replaces every UTF-16 occurrence of `from` by `to` (same length).
void PatchUtf16(const std::string& path, const std::string& from, const std::string& to) {
  std::string s = tarn_test::ReadFile(path), f, t;
  for (char c : from) f += std::string{c, '\0'};
  for (char c : to) t += std::string{c, '\0'};
  for (size_t at = s.find(f); at != std::string::npos; at = s.find(f, at + 1)) s.replace(at, t.size(), t);
  tarn_test::WriteFile(path, s);
}

TEST_F(ArchiveEditor, HostileArchivesAreRefusedAndWriteNothingOutsideTheTarget) {
  Put(dir.file("h/ab/x.txt"), "payload");
  struct Case {
    const char* label;
    const char* to;
  } cases[] = {{"climbs out", ".."}, {"drive", "C:"}, {"absolute", "\\b"}};
  fs::create_directories(dir.file("box"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    {
      CArchive2 a;
      ASSERT_EQ(a.Open(W("box/h.dat").c_str(), KVARC_MODE_CREATE, nullptr), S_OK);
      ASSERT_GE(a.AddEntryToArchive(W("h/ab").c_str(), KVARC_DEFLATE, 6, 0, nullptr), 0);
      ASSERT_EQ(a.Close(), S_OK);
    }
    PatchUtf16(dir.file("box/h.dat"), "ab", c.to);
    fs::create_directories(dir.file("box/t"));
    size_t before = CountFilesBelow(dir.path());
    EXPECT_EQ(ExtractAll("box/h.dat", "box/t"), KVERR_BADFILENAME);
    CArchive2 a;
    ASSERT_EQ(a.Open(W("box/h.dat").c_str(), KVARC_MODE_READ, nullptr), S_OK);
    EXPECT_EQ(a.ExtractEntry(u"x.txt", W("box/t").c_str(), KVARC_EXTRACT_REPLACE), KVERR_BADFILENAME);
    a.Close();
    EXPECT_EQ(CountFilesBelow(dir.path()), before);
    EXPECT_FALSE(fs::exists(dir.file("box/x.txt")));
    EXPECT_FALSE(fs::exists(dir.file("x.txt")));
  }

  // Flattened extraction takes only the file-name part, which is safe.
  {
    CArchive2 a;
    ASSERT_EQ(a.Open(W("box/h.dat").c_str(), KVARC_MODE_READ, nullptr), S_OK);
    EXPECT_EQ(a.ExtractEntry(u"x.txt", W("box/t").c_str(), KVARC_EXTRACT_FLATTEN), S_OK);
    a.Close();
    EXPECT_EQ(tarn_test::ReadFile(dir.file("box/t/x.txt")), "payload");
  }

  // Altered data, a lying size, a cut directory.
  auto make = [&](int method) {
    CArchive2 a;
    ASSERT_EQ(a.Open(W("box/d.dat").c_str(), KVARC_MODE_CREATE, nullptr), S_OK);
    ASSERT_EQ(a.AddEntryToArchive(W("src/b/x.txt").c_str(), method, 6, 0, nullptr), S_OK);
    ASSERT_EQ(a.Close(), S_OK);
  };
  auto patch = [&](size_t at, const std::string& bytes) {
    std::string s = tarn_test::ReadFile(dir.file("box/d.dat"));
    s.replace(at, bytes.size(), bytes);
    tarn_test::WriteFile(dir.file("box/d.dat"), s);
  };
  auto dirAt = [&]() { return tarn_test::ReadFile(dir.file("box/d.dat")).rfind("\x55\x4D\x01\x0B"); };
  for (int method : {KVARC_STORED, KVARC_DEFLATE}) {
    SCOPED_TRACE(method);
    make(method);
    patch(64 + 10 + 100, "\xFF");  // a data byte
    EXPECT_EQ(ExtractAll("box/d.dat", "box/c"), KVERR_FILECORRUPT);
    {
      CArchive2 a;
      ASSERT_EQ(a.Open(W("box/d.dat").c_str(), KVARC_MODE_READ, nullptr), S_OK);
      EXPECT_EQ(a.ValidateEntry(u"x.txt"), KVERR_FILECORRUPT);
      EXPECT_EQ(a.ValidateEntry(0), KVERR_FILECORRUPT);
      a.Close();
    }
    make(method);
    // Twice the real size: the extraction stops at the data's real end.
    std::string lie(8, '\0');
    for (int i = 0; i < 8; ++i) lie[i] = static_cast<char>(static_cast<uint64_t>(x.size() * 2) >> (8 * i));
    patch(dirAt() + 44, lie);
    EXPECT_EQ(ExtractAll("box/d.dat", "box/l"), KVERR_FILECORRUPT);
    EXPECT_TRUE(!fs::exists(dir.file("box/l/x.txt")) || fs::file_size(dir.file("box/l/x.txt")) <= x.size());
    // 2^40 bytes: more than the disk holds, refused before anything is written.
    patch(dirAt() + 44, std::string("\0\0\0\0\0\x01\0\0", 8));
    EXPECT_EQ(ExtractAll("box/d.dat", "box/m"), KVERR_NOSPACE);
    EXPECT_FALSE(fs::exists(dir.file("box/m/x.txt")));
    make(method);
    std::string whole = tarn_test::ReadFile(dir.file("box/d.dat"));
    tarn_test::WriteFile(dir.file("box/d.dat"), whole.substr(0, dirAt() + 40));
    EXPECT_EQ(ExtractAll("box/d.dat", "box/u"), KVERR_NOTANARCHIVE);
    // An end record whose directory would lie past itself.
    make(method);
    whole = tarn_test::ReadFile(dir.file("box/d.dat"));
    patch(whole.size() - 56 + 20, std::string("\0\0\0\0\0\0\x01\0", 8));
    EXPECT_EQ(ExtractAll("box/d.dat", "box/u"), KVERR_NOTANARCHIVE);
  }
}

TEST_F(ArchiveEditor, AFailedWriteInCloseSplitOrMergeLeavesTheArchiveIntact) {
  MakeArchive();
  Put(dir.file("src/more.bin"), Bytes(500000, 24, false));
  const std::string original = tarn_test::ReadFile(dir.file("a.dat"));
  auto intact = [&]() {
    EXPECT_TRUE(tarn_test::ReadFile(dir.file("a.dat")) == original);
    fs::remove_all(dir.file("chk"));
    EXPECT_EQ(ExtractAll("a.dat", "chk"), S_OK);
    EXPECT_TRUE(tarn_test::ReadFile(dir.file("chk/b/sub/y.bin")) == y);
  };
  for (LONG after : {0, 2, 5}) {
    SCOPED_TRACE(after);
    {  // append: the old entries are copied at the close
      CArchive2 a;
      ASSERT_EQ(a.Open(W("a.dat").c_str(), KVARC_MODE_APPEND, nullptr), S_OK);
      ASSERT_EQ(a.AddEntryToArchive(W("src/more.bin").c_str(), KVARC_DEFLATE, 6, 0, nullptr), S_OK);
      KvArchive_TestFailWritesAfter(after);
      EXPECT_LT(a.Close(), 0);
      KvArchive_TestFailWritesAfter(-1);
    }
    intact();
    {  // delete: the rewrite happens at the close
      CArchive2 a;
      ASSERT_EQ(a.Open(W("a.dat").c_str(), KVARC_MODE_DELETE, nullptr), S_OK);
      ASSERT_EQ(a.DeleteEntryFromArchive(u"top.txt", 0), S_OK);
      KvArchive_TestFailWritesAfter(after);
      EXPECT_LT(a.Close(), 0);
      KvArchive_TestFailWritesAfter(-1);
    }
    intact();
    {  // split
      CArchive2 a;
      ASSERT_EQ(a.Open(W("a.dat").c_str(), KVARC_MODE_MULTIVOL, nullptr), S_OK);
      KvArchive_TestFailWritesAfter(after);
      EXPECT_LT(a.SplitArchive(150000, 0), 0);
      KvArchive_TestFailWritesAfter(-1);
      EXPECT_EQ(a.Close(), 1);
    }
    intact();
    {  // create over an existing archive: the close writes twice
      CArchive2 a;
      ASSERT_EQ(a.Open(W("a.dat").c_str(), KVARC_MODE_CREATE, nullptr), S_OK);
      ASSERT_EQ(a.AddEntryToArchive(W("src/top.txt").c_str(), KVARC_STORED, 0, 0, nullptr), S_OK);
      KvArchive_TestFailWritesAfter(std::min<LONG>(after, 1));
      EXPECT_LT(a.Close(), 0);
      KvArchive_TestFailWritesAfter(-1);
    }
    intact();
  }

  // Merge: a split archive and its volumes survive a merge that fails.
  {
    CArchive2 a;
    ASSERT_EQ(a.Open(W("a.dat").c_str(), KVARC_MODE_MULTIVOL, nullptr), S_OK);
    ASSERT_EQ(a.SplitArchive(150000, 0), S_OK);
    ASSERT_EQ(a.Close(), S_OK);
  }
  const std::string split = tarn_test::ReadFile(dir.file("a.dat"));
  const std::string volume2 = tarn_test::ReadFile(dir.file("a2.dat"));
  for (LONG after : {0, 1, 3}) {
    CArchive2 a;
    ASSERT_EQ(a.Open(W("a.dat").c_str(), KVARC_MODE_MULTIVOL, nullptr), S_OK);
    KvArchive_TestFailWritesAfter(after);
    EXPECT_LT(a.MergeArchive(0), 0);
    KvArchive_TestFailWritesAfter(-1);
    EXPECT_EQ(a.Close(), 1);
    EXPECT_TRUE(tarn_test::ReadFile(dir.file("a.dat")) == split);
    EXPECT_TRUE(tarn_test::ReadFile(dir.file("a2.dat")) == volume2);
  }
  fs::remove_all(dir.file("chk"));
  EXPECT_EQ(ExtractAll("a.dat", "chk"), S_OK);
  EXPECT_TRUE(tarn_test::ReadFile(dir.file("chk/b/sub/y.bin")) == y);
}

TEST_F(ArchiveEditor, QuestionsPatternsAndNames) {
  MakeArchive();
  // Existing targets: a read-only one asks its own question; no to all skips
  // every later one of that kind without asking.
  Put(dir.file("q/b/x.txt"), "mine");
  Put(dir.file("q/top.txt"), "mine too");
  fs::permissions(dir.file("q/b/x.txt"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir.file("q/top.txt"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ScriptedProgress p;
  p.answers = {4};
  EXPECT_EQ(ExtractAll("a.dat", "q", &p), S_OK);
  EXPECT_EQ(p.asked.size(), 1u);
  EXPECT_EQ(tarn_test::ReadFile(dir.file("q/b/x.txt")), "mine");
  EXPECT_EQ(tarn_test::ReadFile(dir.file("q/top.txt")), "mine too");
  EXPECT_TRUE(tarn_test::ReadFile(dir.file("q/b/sub/y.bin")) == y);

  CArchive2 a;
  ASSERT_EQ(a.Open(W("a.dat").c_str(), KVARC_MODE_READ, nullptr), S_OK);
  fs::create_directories(dir.file("e"));
  // A bare file name matches through the file-name part; flag 1 flattens.
  EXPECT_EQ(a.ExtractEntry(u"x.txt", W("e").c_str(), 0), S_OK);
  EXPECT_TRUE(tarn_test::ReadFile(dir.file("e/b/x.txt")) == x);
  EXPECT_EQ(a.ExtractEntry(u"y.bin", W("e").c_str(), KVARC_EXTRACT_FLATTEN), S_OK);
  EXPECT_TRUE(tarn_test::ReadFile(dir.file("e/y.bin")) == y);
  EXPECT_EQ(a.ExtractEntry(u"nothing.txt", W("e").c_str(), 0), 1);
  LONGLONG size = 0;
  EXPECT_EQ(a.GetSizeExtractEntry(u"x", size, 0), KVERR_BUFFERTOOSMALL);  // a one-character pattern
  EXPECT_EQ(a.GetSizeExtractEntry(u"*.txt", size, 0), 0);
  EXPECT_EQ(size, static_cast<LONGLONG>(x.size() + 18));
  EXPECT_EQ(a.GetSizeExtractEntry(u"y*", size, 0), 0);  // prefix on the file-name part
  EXPECT_EQ(size, static_cast<LONGLONG>(y.size()));
  EXPECT_EQ(a.GetSizeExtractEntry(u"b\\s*", size, 0), 0);  // prefix on the whole name
  EXPECT_EQ(size, static_cast<LONGLONG>(y.size()));
  // Extracting into a file path is refused before anything is written.
  EXPECT_EQ(a.ExtractAll(W("src/top.txt").c_str(), 0), KVERR_NOSPACE);
  EXPECT_EQ(a.AddEntryToArchive(W("src/top.txt").c_str(), 0, 0, 0, nullptr), E_FAIL);
  a.Close();

  // Adding by wildcard and into an entry folder.
  CArchive2 w;
  ASSERT_EQ(w.Open(W("w.dat").c_str(), KVARC_MODE_CREATE, nullptr), S_OK);
  // (A '*' typed into a Linux name would be mapped; the pattern is joined in Windows form.)
  EXPECT_EQ(w.AddEntryToArchive((W("src/b") + u"\\*.txt").c_str(), KVARC_DEFLATE, 6, 0, nullptr), S_OK);
  EXPECT_EQ(w.AddEntryToArchive(W("src/top.txt").c_str(), KVARC_STORED, 0, 0, u"docs"), S_OK);
  EXPECT_EQ(w.AddEntryToArchive(W("src/nothing").c_str(), KVARC_STORED, 0, 0, nullptr), 1);
  long count = 0;
  EXPECT_EQ(w.GetCountAddEntry(W("src/b").c_str(), count, 0), 0);
  EXPECT_EQ(count, 5);
  ASSERT_EQ(w.Close(), S_OK);
  EXPECT_EQ(Names("w.dat"), (std::vector<std::u16string>{u"empty.txt", u"x.txt", u"docs\\top.txt"}));
}

}  // namespace

namespace {

// Asks on the worker thread and lets the test's thread answer, as the user
// interface would.
class WaitingProgress : public CKvArchiveProgress {
 public:
  std::atomic<int> asked{0};
  HRESULT Notify(DWORD code) override {
    if (code == KVARC_ASK_REPLACE || code == KVARC_ASK_READONLY) {
      SetPending();
      asked.fetch_add(1);
    }
    return S_OK;
  }
};

class ArchiveProgressThreads : public ArchiveEditor {};

TEST_F(ArchiveProgressThreads, EachQuestionWaitsForItsOwnAnswer) {
  MakeArchive();
  ASSERT_EQ(ExtractAll("a.dat", "t"), S_OK);
  Put(dir.file("t/top.txt"), "changed");
  Put(dir.file("t/b/x.txt"), "changed");
  WaitingProgress p;
  p.SetAnswer(0);  // a stale release must not answer the first question
  std::atomic<HRESULT> result{E_FAIL};
  std::thread worker([&] {
    CArchive2 a;
    if (SUCCEEDED(a.Open(W("a.dat").c_str(), KVARC_MODE_READ, &p))) {
      result = a.ExtractAll(W("t").c_str(), 0);
      a.Close();
    }
  });
  // empty.txt: no; y.bin: yes; x.txt: no; top.txt: yes.
  const HRESULT answers[] = {2, 1, 2, 1};
  for (int i = 0; i < 4; ++i) {
    for (int waited = 0; p.asked.load() <= i && waited < 20000; ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(p.asked.load(), i);
    p.SetAnswer(answers[i]);
  }
  worker.join();
  EXPECT_EQ(result.load(), S_OK);
  EXPECT_EQ(p.asked.load(), 4);
  EXPECT_EQ(tarn_test::ReadFile(dir.file("t/b/x.txt")), "changed");
  EXPECT_EQ(tarn_test::ReadFile(dir.file("t/top.txt")), "top of the archive");
  EXPECT_TRUE(tarn_test::ReadFile(dir.file("t/b/sub/y.bin")) == y);
}

}  // namespace
