// The zip writer: archives that outside tools accept, the format's limits
// and a save that fails leaves the old archive alone.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive_test_util.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/globalptr.h"
#include "tarnk/media/archive/archive_io.h"
#include "tarnk/media/archive/zipreader.h"
#include "tarnk/media/archive/zipwriter.h"

using namespace archive_test;
using tarn_test::TempDir;

namespace {

// Packs paths (Windows form) with DoArchive.
HRESULT Pack(const std::u16string& archive, const std::vector<std::u16string>& paths) {
  // Each pointer handed to the list belongs to a string in paths, which outlives the list, so it
  // stays valid until KvList_Destroy. The list is destroyed before the result goes back, so a
  // failed DoArchive leaks nothing here.
  tKVLIST* list = nullptr;
  EXPECT_EQ(KvList_CreateExZ(&list, 0, -1, -1, 0, 0, 0, 0), S_OK);
  for (const auto& p : paths) KvList_InsertPtr(list, -1, p.c_str());
  HRESULT hr = CArchive::DoArchive(archive.c_str(), list, -1);
  KvList_Destroy(list);
  return hr;
}

// Prints one line per entry in directory order: name, unpacked size and SHA-1 of the unpacked
// bytes. Python's z.read also checks the stored CRC and raises on a mismatch, so a bad checksum
// shows up as a non-zero exit status.
const char* kListScript = R"(
import sys, zipfile, hashlib
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        data = z.read(i.filename)
        print(i.filename, i.file_size, hashlib.sha1(data).hexdigest())
)";

// Hashes with an outside tool so that the expected text owes nothing to the code under test. Each
// call overwrites sha.bin. The digest is the first 40 characters of the output, and the file name
// printed after it is cut off.
std::string Sha1(const std::string& bytes, const TempDir& dir) {
  tarn_test::WriteFile(dir.file("sha.bin"), bytes);
  std::string out;
  ShellStatus("sha1sum " + ArcQuote(dir.file("sha.bin")), &out);
  return out.substr(0, 40);
}

// Two independent readers judge the archive first, then the project's own reader opens the same
// file. The input mixes a large file, an empty file, a nested folder and a name that needs
// Unicode.
TEST(ZipWriter, ArchivesPassUnzipAndPythonWithSameNamesSizesAndBytes) {
  SKIP_WITHOUT("unzip");
  SKIP_WITHOUT("python3");
  SKIP_WITHOUT("sha1sum");
  TempDir dir;
  std::string big = Bytes(300000, 1, true), noise = Bytes(140000, 2, false), small = "one shot";
  Put(dir.file("src/b/x.txt"), big);
  Put(dir.file("src/b/empty.txt"), "");
  Put(dir.file("src/b/sub/y.bin"), noise);
  Put(dir.file("src/\xE6\x97\xA5\xE6\x9C\xAC.txt"), small);  // outside Latin-1
  std::u16string archive = Win(dir, "out.zip");
  // A folder is stored under its own name, so src/b gives entries that begin with "b/". A file
  // passed directly keeps just its file name.
  ASSERT_EQ(Pack(archive, {Win(dir, "src/b"), Win(dir, "src/\xE6\x97\xA5\xE6\x9C\xAC.txt")}), S_OK);

  std::string out;
  EXPECT_EQ(ShellStatus("unzip -t " + ArcQuote(dir.file("out.zip")), &out), 0) << out;
  ASSERT_EQ(Python(dir, kListScript, ArcQuote(dir.file("out.zip")), &out), 0) << out;
  // Folders have entries of their own with a trailing slash, size 0 and the hash of no bytes. The
  // order is part of the check: the contents of b come sorted by name with sub expanded in place,
  // and the second argument of Pack follows. The last size is 8, the length of "one shot".
  std::string expected = "b/ 0 " + Sha1("", dir) + "\n" + "b/empty.txt 0 " + Sha1("", dir) + "\n" + "b/sub/ 0 " +
                         Sha1("", dir) + "\n" + "b/sub/y.bin 140000 " + Sha1(noise, dir) + "\n" + "b/x.txt 300000 " +
                         Sha1(big, dir) + "\n" + "\xE6\x97\xA5\xE6\x9C\xAC.txt 8 " + Sha1(small, dir) + "\n";
  EXPECT_EQ(out, expected);

  // Our reader gives the names back in the system's form.
  tKVZIP* zip = nullptr;
  ASSERT_EQ(KvZip_Open(archive.c_str(), 0, &zip), S_OK);
  WCHAR name[MAX_PATH];
  // Positions count the folder entries too: b/ is 0, b/empty.txt 1, b/sub/ 2, and so b/sub/y.bin
  // is 3 and the Japanese name is 5. The stored slashes come back as backslashes.
  ASSERT_EQ(KvZipEnum_GetFileName(zip, 3, name, MAX_PATH), S_OK);
  EXPECT_EQ(std::u16string(name), u"b\\sub\\y.bin");
  ASSERT_EQ(KvZipEnum_GetFileName(zip, 5, name, MAX_PATH), S_OK);
  EXPECT_EQ(std::u16string(name), u"\u65E5\u672C.txt");
  KvZip_Close(zip);
}

TEST(ZipWriter, EmptyFileIsTheSmallestDeflateStreamInTheZipLayout) {
  TempDir dir;
  Put(dir.file("e.txt"), "");
  std::u16string archive = Win(dir, "e.zip");
  ASSERT_EQ(Pack(archive, {Win(dir, "e.txt")}), S_OK);
  std::string bytes = tarn_test::ReadFile(dir.file("e.zip"));
  // Local header 30, name 5, packed data 2, directory record 46, name again 5, end record 22: 110
  // bytes. The exact sum leaves no room for extra fields, a data descriptor or an archive comment.
  // It is an ASSERT because the reads below index straight into the buffer.
  ASSERT_EQ(bytes.size(), 30u + 5 + 2 + 46 + 5 + 22);
  // Fields are put together byte by byte, low byte first. The cast to uint8_t keeps a byte of 0x80
  // or more from being sign-extended into the result.
  auto u16 = [&](size_t at) { return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8; };
  auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at)) | static_cast<uint32_t>(u16(at + 2)) << 16; };
  EXPECT_EQ(u32(0), 0x04034B50u);
  EXPECT_EQ(u16(4), 20);     // version needed
  EXPECT_EQ(u16(8), 8);      // deflate
  EXPECT_EQ(u32(14), 0u);    // CRC-32 of nothing
  EXPECT_EQ(u32(18), 2u);    // 03 00: the empty final block
  EXPECT_EQ(u32(22), 0u);
  EXPECT_EQ(bytes.substr(30, 5), "e.txt");
  EXPECT_EQ(bytes.substr(35, 2), std::string("\x03\x00", 2));
  // The directory starts right behind the packed data: 30 + 5 + 2 = 37.
  size_t cd = 37;
  EXPECT_EQ(u32(cd), 0x02014B50u);
  EXPECT_EQ(u16(cd + 4), 0);   // made by
  EXPECT_EQ(u16(cd + 36), 1);  // internal attributes
  // The offset of the local header is 0 because the only entry begins the file.
  EXPECT_EQ(u32(cd + 42), 0u);
  size_t end = cd + 46 + 5;
  EXPECT_EQ(u32(end), 0x06054B50u);
  EXPECT_EQ(u16(end + 8), 1);
  // The end record repeats the directory's size, 46 + 5 = 51, and its start, 37. Both must agree
  // with the real layout, or a reader looks for the directory in the wrong place.
  EXPECT_EQ(u32(end + 12), 51u);
  EXPECT_EQ(u32(end + 16), 37u);

  // Our reader extracts the empty entry it wrote.
  tKVZIP* zip = nullptr;
  ASSERT_EQ(KvZip_Open(archive.c_str(), 0, &zip), S_OK);
  // The same entry is extracted through both modes into separate folders that the test did not
  // create. Asking for E.TXT also shows that the lookup ignores case.
  for (BOOL streaming : {FALSE, TRUE}) {
    std::string target = streaming ? "s/e.txt" : "m/e.txt";
    EXPECT_EQ(KvZip_ExtractFile(zip, u"E.TXT", Win(dir, target).c_str(), streaming, nullptr), S_OK);
    EXPECT_TRUE(std::filesystem::exists(dir.file(target)));
    EXPECT_EQ(std::filesystem::file_size(dir.file(target)), 0u);
  }
  BYTE* data = nullptr;
  EXPECT_EQ(KvZip_ExtractToMemory(zip, u"e.txt", &data), S_OK);
  KvGlobalFreePtr(data);
  KvZip_Close(zip);
}

TEST(ZipWriter, SizesTheFormatCannotHoldAreRefused) {
  TempDir dir;
  {
    std::FILE* f = std::fopen(dir.file("huge.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // One byte past 4 GiB, 4294967297, does not fit the 32-bit size fields. Resizing gives the
    // file that length without writing the data.
    std::filesystem::resize_file(dir.file("huge.bin"), (1ull << 32) + 1);  // sparse
  }
  CArchive a;
  ASSERT_EQ(a.Open(Win(dir, "h.zip").c_str(), -1), S_OK);
  EXPECT_EQ(a.AddEntryToArchive(Win(dir, "huge.bin").c_str(), nullptr), KVERR_FILETOOLARGE);
  // The refusal does not spoil the archive object: the directory can still be written, and the
  // count of 0 below shows that no half-made entry was left in it.
  EXPECT_EQ(a.AddCentralDirectory(), S_OK);
  EXPECT_EQ(a.Close(), S_OK);
  tKVZIP* zip = nullptr;
  ASSERT_EQ(KvZip_Open(Win(dir, "h.zip").c_str(), 0, &zip), S_OK);
  EXPECT_EQ(KvZipEnum_GetFileCount(zip), 0);
  KvZip_Close(zip);
}

TEST(ZipWriter, DoArchiveStopsAtTheFirstFailureWithAValidDirectory) {
  TempDir dir;
  Put(dir.file("one.txt"), "first");
  Put(dir.file("three.txt"), "third");
  std::u16string archive = Win(dir, "p.zip");
  // The middle path does not exist. The call reports that error, keeps one.txt, and does not go on
  // to three.txt although that file is there, so the finished archive holds one entry.
  EXPECT_EQ(Pack(archive, {Win(dir, "one.txt"), Win(dir, "missing.txt"), Win(dir, "three.txt")}), KVERR_FILECREATE);
  tKVZIP* zip = nullptr;
  ASSERT_EQ(KvZip_Open(archive.c_str(), 0, &zip), S_OK);
  EXPECT_EQ(KvZipEnum_GetFileCount(zip), 1);
  BYTE* data = nullptr;
  ASSERT_EQ(KvZip_ExtractToMemory(zip, u"one.txt", &data), S_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 5), "first");
  KvGlobalFreePtr(data);
  KvZip_Close(zip);
}

TEST(ZipWriter, AFailedSaveLeavesTheOldArchiveWhole) {
  TempDir dir;
  Put(dir.file("a.txt"), Bytes(400000, 3, false));
  Put(dir.file("old.zip"), "the old archive");
  // The count moves the failure to different points of the save, from the very first write to a
  // later one. The old archive must survive wherever the failure falls.
  for (LONG after : {0, 1, 3}) {
    KvArchive_TestFailWritesAfter(after);
    EXPECT_EQ(Pack(Win(dir, "old.zip"), {Win(dir, "a.txt")}), KVERR_FILEWRITE) << after;
    // The setting outlasts the Pack call, so it is switched off with -1 before anything else is
    // written.
    KvArchive_TestFailWritesAfter(-1);
    EXPECT_EQ(tarn_test::ReadFile(dir.file("old.zip")), "the old archive");
    // The new archive is built under a name with a leading tilde, and a failed save must remove
    // that file as well.
    EXPECT_FALSE(std::filesystem::exists(dir.file("~old.zip")));
  }
  // Abandoned without a directory: the old file stays too.
  {
    CArchive a;
    ASSERT_EQ(a.Open(Win(dir, "old.zip").c_str(), -1), S_OK);
    ASSERT_EQ(a.AddEntryToArchive(Win(dir, "a.txt").c_str(), nullptr), S_OK);
    a.Close();
  }
  EXPECT_EQ(tarn_test::ReadFile(dir.file("old.zip")), "the old archive");
  // The same call succeeds once writes work again, so the failures above came from the forced
  // write errors and not from the paths or the input.
  EXPECT_EQ(Pack(Win(dir, "old.zip"), {Win(dir, "a.txt")}), S_OK);
  EXPECT_NE(tarn_test::ReadFile(dir.file("old.zip")), "the old archive");
}

TEST(ZipWriter, ProgressCoversTheFileAndCancelStops) {
  TempDir dir;
  Put(dir.file("a.bin"), Bytes(300000, 4, false));
  FakeProgress p;
  CArchive a;
  ASSERT_EQ(a.Open(Win(dir, "c.zip").c_str(), 6), S_OK);
  ASSERT_EQ(a.AddEntryToArchive(Win(dir, "a.bin").c_str(), &p), S_OK);
  // The end value is the size of the input, not of the packed data, and the position must arrive
  // exactly there.
  EXPECT_EQ(p.end, 300000u);
  EXPECT_EQ(p.position, 300000u);
  // The same progress object is used again, now set to cancel, so the second add has to stop
  // partway with its own result code.
  p.cancelAfter = 1;
  EXPECT_EQ(a.AddEntryToArchive(Win(dir, "a.bin").c_str(), &p), KVERR_CANCELLED);
  a.Close();
}

}  // namespace
