// File streams and the look-aside cache read what the files hold.
#include <gtest/gtest.h>

#include <string>

#include "platform/cd/cdfilestream.h"
#include "support/test_env.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// Writes small files and compares what comes back through file streams and the look-aside cache
// with the known bytes. One stream handle is allocated once, then set up and torn down for each
// stretch, while the helper reads until a call fails or delivers nothing. The cache is filled,
// prepared, and then read in sequence.
std::string FsTestRead(HKVCDSTREAM stream, DWORD piece) {
  std::string out;
  std::string block(piece, '\0');
  DWORD got = 0;
  while (KvCdiReadFileStream(stream, block.data(), piece, &got) == S_OK && got > 0) out.append(block.data(), got);
  return out;
}

}  // namespace

TEST(CdFileStream, StretchesOfAFileReadInAnyPieces) {
  tarn_test::TempDir dir;
  std::string bytes;
  // The values repeat only every 256 bytes, so a stretch read from a slightly wrong offset does
  // not match.
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>(i * 13);
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("src.bin"), bytes));
  HKVCDSTREAM stream = KVCD_NO_STREAM;
  ASSERT_EQ(KvCdiAllocateFileStream(4, 1024, &stream), S_OK);
  // The last two columns give the expected stretch. From offset 4000 only 1000 of the 9999 bytes
  // asked for exist. Offset 6000 lies past the end, so its expected start is 5000, the furthest
  // substr accepts without throwing.
  struct Case {
    UINT64 offset, length;
    DWORD buffers, piece;
    size_t from, size;
  } cases[] = {{0, KVCD_WHOLE_FILE, 4, 4096, 0, 5000},
               {100, 2000, 1, 333, 100, 2000},
               {4000, 9999, 2, 7, 4000, 1000},  // cut at the file's end
               {6000, KVCD_WHOLE_FILE, 4, 64, 5000, 0}};
  for (const Case& c : cases) {
    ASSERT_EQ(KvCdiInitFileStream(stream, dir.winPath("src.bin").c_str(), c.offset, c.length, c.buffers), S_OK);
    UINT64 size = 0;
    ASSERT_EQ(KvCdiGetFileStreamSize(stream, &size), S_OK);
    EXPECT_EQ(size, c.size) << c.offset;
    EXPECT_TRUE(FsTestRead(stream, c.piece) == bytes.substr(c.from, c.size)) << c.offset;
    KvCdiDeinitFileStream(stream);
  }
  EXPECT_EQ(KvCdiInitFileStream(stream, dir.winPath("missing.bin").c_str(), 0, KVCD_WHOLE_FILE, 4),
            KVERR_FILEOPEN);
  KvCdiFreeFileStream(stream);
  EXPECT_EQ(KvCdiFreeFileStream(KVCD_NO_STREAM), S_OK);
}

TEST(CdFileStream, LookasideServesFilesInRegistrationOrder) {
  tarn_test::TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("a"), "first"));
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("b"), ""));
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("c"), "second!"));
  HKVCDLOOKASIDE cache = KVCD_NO_LOOKASIDE;
  ASSERT_EQ(KvCdiCreateFileLookaside(nullptr, 0, 0, nullptr, &cache), S_OK);
  // Added against alphabetical order, so serving by name would give "first" before "second!".
  for (const char* name : {"c", "b", "a"}) ASSERT_EQ(KvCdiAddFileToLookaside(dir.winPath(name).c_str(), cache), S_OK);
  // A file that cannot be opened is refused, and the cache still serves the three already added.
  EXPECT_EQ(KvCdiAddFileToLookaside(dir.winPath("none").c_str(), cache), KVERR_FILEOPEN);
  ASSERT_EQ(KvCdiPrepFileLookaside(cache), S_OK);
  char got[12] = {};
  ASSERT_EQ(KvCdiGetDataFromLookaside(cache, got, 7), S_OK);
  EXPECT_EQ(std::string(got, 7), "second!");
  ASSERT_EQ(KvCdiGetDataFromLookaside(cache, got, 5), S_OK);  // the empty file gives nothing
  EXPECT_EQ(std::string(got, 5), "first");
  // All 7 + 0 + 5 bytes are used up, so even one more is an error.
  EXPECT_EQ(KvCdiGetDataFromLookaside(cache, got, 1), KVERR_FILEREAD);
  KvCdiCloseFileLookaside(cache);
}
