// The zip reader at the limits of its fields: sizes that do not fit a 32-bit
// block, archives with more entries than the classic end record counts, and
// extractions that fail part way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "archive_test_util.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/globalptr.h"
#include "tarnk/media/archive/zipreader.h"

using namespace archive_test;
using tarn_test::TempDir;
namespace fs = std::filesystem;

namespace {


// One deflated entry "f.bin" written by Python's zipfile.
std::string PythonArchive(const TempDir& dir, const std::string& script) {
  std::string out;
  EXPECT_EQ(Python(dir, script, ArcQuote(dir.file("made.zip")), &out), 0) << out;
  return tarn_test::ReadFile(dir.file("made.zip"));
}

// Each size at the top of the 32-bit range is claimed by the entry of an
// archive of more than 4 GB (sparse on disk): its data would then lie inside
// the file, and a block of the size plus slack cannot be counted in 32 bits.
TEST(ZipLimits, CompressedSizesNearFourGigabytesAreRefusedInMemory) {
  SKIP_WITHOUT("python3");
  TempDir dir;
  const std::string small = PythonArchive(dir, R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('f.bin', b'tarn loops ' * 300)
)");
  const size_t central = small.rfind(std::string("PK\x01\x02", 4));
  ASSERT_NE(central, std::string::npos);
  const std::string localPart = small.substr(0, central);
  std::string tail = small.substr(central);
  // The directory moves to just below 4 GB; the end record says where.
  constexpr uint32_t kDirectoryAt = 0xFFFFFF00u;
  tail.replace(tail.size() - 22 + 16, 4, LeBytes32(kDirectoryAt));
  // An archive comment carries the file past 4 GB.
  constexpr uint32_t kCommentLength = 1024;
  tail.replace(tail.size() - 2, 2, std::string{char(kCommentLength & 0xFF), char(kCommentLength >> 8)});
  tail += std::string(kCommentLength, 'c');
  for (uint32_t claimed : {0xFFFFFFFDu, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(claimed);
    std::string patched = tail;
    patched.replace(20, 4, LeBytes32(claimed));
    {
      std::ofstream f(dir.file("big.zip"), std::ios::binary | std::ios::trunc);
      f.write(localPart.data(), static_cast<std::streamsize>(localPart.size()));
      f.seekp(kDirectoryAt);
      f.write(patched.data(), static_cast<std::streamsize>(patched.size()));
      ASSERT_TRUE(f.good());
    }
    ASSERT_GT(fs::file_size(dir.file("big.zip")), 0x100000000ull);
    tKVZIP* zip = nullptr;
    ASSERT_EQ(KvZip_Open(Win(dir, "big.zip").c_str(), 0, &zip), S_OK);
    BYTE* mem = nullptr;
    EXPECT_EQ(KvZip_ExtractToMemory(zip, u"f.bin", &mem), KVERR_FILETOOLARGE);
    EXPECT_EQ(mem, nullptr);
    tKVZIPENUM* e = nullptr;
    tKVZIPENTRY* entry = nullptr;
    ASSERT_EQ(KvZipEnum_Create(zip, &e), S_OK);
    ASSERT_EQ(KvZipEnum_Next(e, &entry), S_OK);
    EXPECT_EQ(entry->compressedSize, claimed);
    EXPECT_EQ(KvZipEnum_ExtractToMemory(zip, entry, &mem), KVERR_FILETOOLARGE);
    KvGlobalFreePtr(entry);
    KvZipEnum_Destroy(e);
    EXPECT_EQ(KvZip_ExtractAll(zip, Win(dir, "out").c_str(), FALSE, nullptr), KVERR_FILETOOLARGE);
    EXPECT_FALSE(fs::exists(dir.file("out/f.bin")));
    KvZip_Close(zip);
  }
}

// Python writes a zip64 end record for more than 65,535 entries and leaves
// 0xFFFF in the classic one: every entry is listed and extracted. One entry
// more than the classic record counts is enough to need the zip64 one.
// Entries are spread over folders of 500, as large folders make every file
// creation slow.
TEST(ZipLimits, ArchivesOfMoreThan65535EntriesAreReadWhole) {
  SKIP_WITHOUT("python3");
  TempDir dir;
  constexpr LONG kEntries = 65536;
  PythonArchive(dir, R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:
    for i in range(65536):
        z.writestr('d%03d/%05d' % (i // 500, i), b'%d' % i)
)");
  tKVZIP* zip = nullptr;
  ASSERT_EQ(KvZip_Open(Win(dir, "made.zip").c_str(), 0, &zip), S_OK);
  EXPECT_EQ(KvZipEnum_GetFileCount(zip), kEntries);
  WCHAR name[MAX_PATH];
  ASSERT_EQ(KvZipEnum_GetFileName(zip, kEntries - 1, name, MAX_PATH), S_OK);
  EXPECT_EQ(std::u16string(name), u"d131\\65535");
  FakeProgress progress;
  ASSERT_EQ(KvZip_ExtractAll(zip, Win(dir, "out").c_str(), TRUE, &progress), S_OK);
  EXPECT_EQ(progress.end, static_cast<ULONGLONG>(kEntries));
  EXPECT_EQ(tarn_test::ReadFile(dir.file("out/d000/00000")), "0");
  EXPECT_EQ(tarn_test::ReadFile(dir.file("out/d065/32767")), "32767");
  EXPECT_EQ(tarn_test::ReadFile(dir.file("out/d131/65535")), "65535");
  KvZip_Close(zip);
}

// A zip64 end record that is not where its locator points, or that claims
// more entries than its directory can hold, makes the archive unreadable
// rather than cut short.
TEST(ZipLimits, DamagedZip64EndRecordsAreRefused) {
  SKIP_WITHOUT("python3");
  TempDir dir;
  const std::string whole = PythonArchive(dir, R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:
    with z.open('a.txt', 'w', force_zip64=True) as f:
        f.write(b'abc')
    z.writestr('b.txt', b'def')
)");
  // zipfile writes the zip64 end record only when it must; put one in front
  // of the classic record as a zip64 writer would.
  const size_t endAt = whole.size() - 22;
  const std::string entries = whole.substr(0, endAt);
  const uint32_t dirAt = static_cast<uint32_t>(whole[endAt + 16] & 0xFF) | (whole[endAt + 17] & 0xFF) << 8 |
                         (whole[endAt + 18] & 0xFF) << 16;
  auto le64 = [](uint64_t v) { return LeBytes32(static_cast<uint32_t>(v)) + LeBytes32(static_cast<uint32_t>(v >> 32)); };
  auto build = [&](uint64_t count, uint64_t recordAt) {
    std::string z64 = LeBytes32(0x06064B50) + le64(44) + std::string("\x2d\0\x2d\0", 4) + LeBytes32(0) + LeBytes32(0) + le64(count) +
                      le64(count) + le64(endAt - dirAt) + le64(dirAt);
    std::string locator = LeBytes32(0x07064B50) + LeBytes32(0) + le64(recordAt) + LeBytes32(1);
    return entries + z64 + locator + whole.substr(endAt);
  };
  struct Case {
    const char* label;
    std::string bytes;
    HRESULT open;
    LONG count;
  } cases[] = {
      {"sound", build(2, endAt), S_OK, 2},
      {"record elsewhere", build(2, endAt - 1), KVERR_FILECORRUPT, 0},
      {"record past the locator", build(2, endAt + 40), KVERR_FILECORRUPT, 0},
      {"more entries than the directory holds", build(1000, endAt), KVERR_FILECORRUPT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    tarn_test::WriteFile(dir.file("z.zip"), c.bytes);
    tKVZIP* zip = nullptr;
    ASSERT_EQ(KvZip_Open(Win(dir, "z.zip").c_str(), 0, &zip), c.open);
    if (FAILED(c.open)) continue;
    EXPECT_EQ(KvZipEnum_GetFileCount(zip), c.count);
    BYTE* mem = nullptr;
    ASSERT_EQ(KvZip_ExtractToMemory(zip, u"a.txt", &mem), S_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mem), 3), "abc");
    KvGlobalFreePtr(mem);
    KvZip_Close(zip);
  }
}

// A streamed or whole extraction that fails leaves no file in place of the
// entry: an empty or cut file would pass for it.
TEST(ZipLimits, FailedExtractionsLeaveNoFileBehind) {
  SKIP_WITHOUT("python3");
  TempDir dir;
  std::string bytes = PythonArchive(dir, R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('f.bin', bytes(range(256)) * 2000)
)");
  const size_t central = bytes.rfind(std::string("PK\x01\x02", 4));
  bytes.replace(central + 16, 4, LeBytes32(0x12345678));  // a CRC the data does not have
  tarn_test::WriteFile(dir.file("bad.zip"), bytes);
  tKVZIP* zip = nullptr;
  ASSERT_EQ(KvZip_Open(Win(dir, "bad.zip").c_str(), 0, &zip), S_OK);
  for (BOOL streaming : {TRUE, FALSE}) {
    SCOPED_TRACE(streaming);
    EXPECT_EQ(KvZip_ExtractFile(zip, u"f.bin", Win(dir, "out/f.bin").c_str(), streaming, nullptr),
              KVERR_FILECORRUPT);
    EXPECT_FALSE(fs::exists(dir.file("out/f.bin")));
  }
  KvZip_Close(zip);
}

}  // namespace
