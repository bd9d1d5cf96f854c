// The 32-bit RIFF chunk layer: pad bytes, bounded searches, lists, deletion.
#include <gtest/gtest.h>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/globalptr.h"
#include "tarnk/media/chunkio.h"
#include "tarnk/media/riff.h"
#include "tests/tarn/tarnk/media/media_test_util.h"

using namespace mediatest;
using kvmedia::Fcc;

namespace {

// RIFF "TEST": "odd " (3 bytes) | LIST "aaaa" {"x   "} | LIST "INFO" {"INAM"} | "last" (2 bytes)
std::string Sample() {
  // The pieces take 12, 26, 24 and 10 bytes with headers and pad bytes, 72 in all, so the file has
  // 84 bytes with its 12-byte RIFF header. The counts and spans expected in the tests below come
  // from these numbers.
  return Riff("TEST", Chunk("odd ", "abc") + List("aaaa", Chunk("x   ", "12345")) +
                          List("INFO", Chunk("INAM", "name")) + Chunk("last", "zz"));
}

TEST(Riff, FourCharacterCodesHoldTheFirstCharacterLow) {
  // 'L' is 0x4C and becomes the lowest byte, so a code stored as a little-endian DWORD puts its
  // letters into the file in reading order.
  EXPECT_EQ(Fcc("LIST"), 0x5453494Cu);
  EXPECT_EQ(Fcc("RIFF"), 0x46464952u);
}

TEST(Riff, OddChunksArePaddedOnWriteAndSkippedOnRead) {
  Scratch s;
  {
    File f(s.win(), true, CREATE_ALWAYS);
    ASSERT_TRUE(f.ok());
    ASSERT_EQ(riff_WriteFileID(f.get(), Fcc("TEST"), 0), 0);
    DWORD written = 0;
    ASSERT_EQ(riff_WriteChunk(f.get(), Fcc("odd "), "abc", 3, &written), 0);
    // The count covers everything written: 8 bytes of header, 3 of body and 1 pad byte.
    EXPECT_EQ(written, 12u);
    ASSERT_EQ(riff_WriteChunk(f.get(), Fcc("next"), "xy", 2, nullptr), 0);
    // The RIFF size leaves out the first 8 bytes, the "RIFF" code and the size itself. The
    // position still stands at the end of the file here, so it gives the length.
    ASSERT_EQ(riff_SetRIFFSize(f.get(), static_cast<DWORD>(f.pos() - 8)), 0);
  }
  const std::string b = s.bytes();
  EXPECT_EQ(b, Riff("TEST", Chunk("odd ", "abc") + Chunk("next", "xy")));
  EXPECT_EQ(b[12 + 8 + 3], '\0');

  File f(s.win(), false);
  DWORD size = 0, form = 0;
  ASSERT_EQ(riff_ReadFileID(f.get(), &size, &form), 0);
  // The stored size also counts the 4-byte form type, which has been read by now, so the reported
  // size is 4 less: for these 34 bytes, 26 is stored and 22 comes back.
  EXPECT_EQ(size, b.size() - 12);
  EXPECT_EQ(form, Fcc("TEST"));
  DWORD id = 0;
  ASSERT_EQ(riff_ReadChunkHeader(f.get(), &id, &size), 0);
  char body[3];
  // Three bytes are asked for, but the pad byte has to be passed as well, or the next header would
  // be read one byte too early.
  ASSERT_EQ(riff_ReadData(f.get(), body, 3), 0);
  ASSERT_EQ(riff_ReadChunkHeader(f.get(), &id, &size), 0);
  EXPECT_EQ(id, Fcc("next"));
}

TEST(Riff, SearchesKeepTheRemainingCount) {
  Scratch s;
  s.put(Sample());
  File f(s.win(), false);
  DWORD size = 0;
  LONG r = 0;
  ASSERT_EQ(riff_FindChunkHeaderInRIFF(f.get(), Fcc("last"), &size, &r), 0);
  EXPECT_EQ(size, 2u);
  // The header of the found chunk is taken off the count too, so of the 72 bytes only the 2-byte
  // body remains.
  EXPECT_EQ(r, 2);  // only the body of the last chunk is left

  // A list that ends the container is found after passing another list.
  ASSERT_EQ(riff_FindListChunkFromStart(f.get(), Fcc("INFO"), &size), 0);
  // The size handed out for a list excludes its type: one sub-chunk of 8 + 4 bytes.
  EXPECT_EQ(size, 12u);
  DWORD id = 0;
  ASSERT_EQ(riff_ReadChunkHeader(f.get(), &id, &size), 0);
  EXPECT_EQ(id, Fcc("INAM"));

  // Passing over the lists reduces the count by exactly their bytes.
  riff_SeekDataStart(f.get());
  r = static_cast<LONG>(Sample().size() - 12);
  ASSERT_EQ(riff_FindListChunk(f.get(), Fcc("INFO"), &size, &r), 0);
  // From 72 the search takes 12 for "odd ", 26 for the first list and 12 for the header of "INFO",
  // which leaves 22.
  EXPECT_EQ(r, static_cast<LONG>(12 + 10));  // its sub-chunks, then "last"
}

TEST(Riff, BoundedAndUnboundedSearchesForAnAbsentChunk) {
  Scratch s;
  s.put(Sample());
  File f(s.win(), false);
  DWORD size = 0;
  riff_SeekDataStart(f.get());
  // Seven bytes cannot hold an 8-byte chunk header, so the search gives up at once, although "odd
  // " is the very next chunk.
  LONG r = 7;
  EXPECT_EQ(riff_FindChunkHeader(f.get(), Fcc("odd "), &size, &r), KVERR_NOTFOUND);
  EXPECT_EQ(r, 7);
  EXPECT_EQ(f.pos(), 12u);  // nothing read
  // Without a count nothing but the end of the file stops the search, so an absent chunk shows up
  // as a read error and not as KVERR_NOTFOUND.
  EXPECT_EQ(riff_FindChunkHeader(f.get(), Fcc("none"), &size, nullptr), KVERR_FILEREAD);
  riff_SeekDataStart(f.get());
  r = static_cast<LONG>(Sample().size() - 12);
  EXPECT_EQ(riff_FindChunkHeader(f.get(), Fcc("none"), &size, &r), KVERR_NOTFOUND);
  EXPECT_EQ(r, 0);
}

TEST(Riff, BoundedReadsLeaveTheFileAtTheNextChunk) {
  Scratch s;
  s.put(Riff("TEST", Chunk("aaaa", "hello") + Chunk("next", "")));
  // The body is 5 bytes plus a pad byte. A buffer of 2 leaves 3 body bytes and the pad to be
  // skipped, and a buffer of 16 must not make the read run on into the next chunk.
  for (DWORD buf : {2u, 16u}) {
    File f(s.win(), false);
    riff_SeekDataStart(f.get());
    DWORD id = 0, size = 0;
    ASSERT_EQ(riff_ReadChunkHeader(f.get(), &id, &size), 0);
    char b[16] = {};
    ASSERT_EQ(riff_ReadDataBounded(f.get(), b, buf, size), 0);
    EXPECT_EQ(std::string(b), std::string("hello").substr(0, buf));
    ASSERT_EQ(riff_ReadChunkHeader(f.get(), &id, &size), 0);
    EXPECT_EQ(id, Fcc("next"));
  }
}

TEST(Riff, ListEntriesAreCountedAndSeeked) {
  Scratch s;
  s.put(Riff("TEST", List("adtl", Chunk("a   ", "1") + Chunk("b   ", "22") + Chunk("c   ", "333"))));
  File f(s.win(), false);
  DWORD size = 0, type = 0;
  riff_SeekDataStart(f.get());
  ASSERT_EQ(riff_ReadListHeader(f.get(), &type, &size), 0);
  EXPECT_EQ(type, Fcc("adtl"));
  const uint64_t first = f.pos();
  // The three entries take 10, 10 and 12 bytes, so the count starts at 32.
  LONG r = static_cast<LONG>(size);
  DWORD count = 0;
  ASSERT_EQ(riff_GetNumListEntries(f.get(), &count, &r), 0);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(f.pos(), first);
  // The count is passed by pointer, so it is set afresh before seeking.
  r = static_cast<LONG>(size);
  ASSERT_EQ(riff_SeekListEntry(f.get(), 0, &r), 0);
  EXPECT_EQ(f.pos(), first);
  ASSERT_EQ(riff_SeekListEntry(f.get(), 2, &r), 0);
  DWORD id = 0;
  ASSERT_EQ(riff_ReadChunkHeader(f.get(), &id, &size), 0);
  EXPECT_EQ(id, Fcc("c   "));
  // The count now covers the first entry's header but not its body, so the walk ends before it
  // gets anywhere near index 3.
  r = 8;
  f.seek(first);
  EXPECT_EQ(riff_SeekListEntry(f.get(), 3, &r), KVERR_NOTFOUND);
  // Not a list.
  riff_SeekDataStart(f.get());
  f.seek(first);
  EXPECT_EQ(riff_ReadListHeader(f.get(), &type, &size), KVERR_NOLIST);
}

TEST(Riff, DeletingChunksAndLists) {
  struct Case {
    const char* name;
    DWORD id;
    BOOL list;
    std::string expect;
    // The bytes that leave the file: header, body and pad byte, and for a list its type and
    // sub-chunks as well.
    DWORD span;
  };
  const Case cases[] = {
      {"last chunk", Fcc("last"), FALSE,
       Riff("TEST", Chunk("odd ", "abc") + List("aaaa", Chunk("x   ", "12345")) + List("INFO", Chunk("INAM", "name"))),
       10},
      {"odd chunk", Fcc("odd "), FALSE,
       Riff("TEST", List("aaaa", Chunk("x   ", "12345")) + List("INFO", Chunk("INAM", "name")) + Chunk("last", "zz")),
       12},
      {"list", Fcc("aaaa"), TRUE,
       Riff("TEST", Chunk("odd ", "abc") + List("INFO", Chunk("INAM", "name")) + Chunk("last", "zz")), 26},
  };
  for (const Case& c : cases) {
    Scratch s;
    s.put(Sample());
    {
      File f(s.win());
      DWORD deleted = 0;
      ASSERT_EQ(riff_DeleteChunk(f.get(), c.id, &deleted, c.list), 0) << c.name;
      EXPECT_EQ(deleted, c.span) << c.name;
    }
    // The expected bytes include the RIFF size, so this also checks that the header was lowered by
    // the deleted span and that nothing is left behind at the end.
    EXPECT_EQ(s.bytes(), c.expect) << c.name;
  }
  Scratch s;
  s.put(Sample());
  File f(s.win());
  // Starts at 1 so that the zero checked below must have been set by the call.
  DWORD deleted = 1;
  EXPECT_EQ(riff_DeleteChunk(f.get(), Fcc("none"), &deleted, FALSE), KVERR_NOTFOUND);
  EXPECT_EQ(deleted, 0u);
  EXPECT_EQ(s.bytes(), Sample());
}

TEST(Riff, DamagedFilesAreRefusedWithoutChange) {
  Scratch s;
  // The chunk claims more bytes than the file holds.
  std::string b = Riff("TEST", Chunk("big ", "1234"));
  // Byte 16 is the low byte of the chunk's size, after the 12-byte header and the 4-byte code. It
  // turns 4 into 240 in a file of 24 bytes.
  b[16] = static_cast<char>(0xF0);
  s.put(b);
  {
    File f(s.win());
    DWORD deleted = 0;
    EXPECT_EQ(riff_DeleteChunk(f.get(), Fcc("big "), &deleted, FALSE), KVERR_FILECORRUPT);
    riff_SeekDataStart(f.get());
    DWORD id = 0, size = 0;
    ASSERT_EQ(riff_ReadChunkHeader(f.get(), &id, &size), 0);
    tKVRIFFDATA block = {size, nullptr};
    EXPECT_EQ(riff_ReadDataAlloc(f.get(), &block), KVERR_FILEREAD);  // no 4 GB allocation
    EXPECT_EQ(block.data, nullptr);
  }
  EXPECT_EQ(s.bytes(), b);
  s.put("RIFX1234");
  File f(s.win());
  EXPECT_EQ(riff_ReadFileID(f.get(), nullptr, nullptr), KVERR_NORIFF);
  DWORD deleted = 0;
  EXPECT_EQ(riff_DeleteChunk(f.get(), Fcc("any "), &deleted, FALSE), KVERR_NORIFF);
}

TEST(Riff, ValidateAndSizes) {
  EXPECT_EQ(riff_ValidateChunkHeader(0, 0x80000000u), KVERR_NEEDSUPDATE);
  EXPECT_EQ(riff_ValidateChunkHeader(0, 0), KVERR_ZEROCHUNK);
  EXPECT_EQ(riff_ValidateChunkHeader(0, 5), 0);
  Scratch s;
  s.put(Sample());
  File f(s.win());
  f.seek(20);
  // The stored RIFF size goes from 76 to 72. The file size reported below adds the 8 bytes that it
  // leaves out, giving 80.
  ASSERT_EQ(riff_UpdateRIFFSize(f.get(), -4), 0);
  EXPECT_EQ(f.pos(), 20u);
  DWORD size = 0;
  ASSERT_EQ(riff_GetFileSize(f.get(), &size), 0);
  EXPECT_EQ(size, Sample().size() - 4);
}

TEST(Riff, AnsiStrings) {
  Scratch s;
  {
    File f(s.win(), true, CREATE_ALWAYS);
    DWORD w = 0;
    ASSERT_EQ(riff_WriteANSIString(f.get(), u"abc", &w), 0);
    EXPECT_EQ(w, 4u);
    // An empty text still writes its terminator, and a pad byte keeps the length even.
    ASSERT_EQ(riff_WriteANSIString(f.get(), u"", &w), 0);
    EXPECT_EQ(w, 2u);
    ASSERT_EQ(riff_WriteANSIString(f.get(), u"ab", &w), 0);
    EXPECT_EQ(w, 4u);
  }
  EXPECT_EQ(s.bytes(), std::string("abc\0\0\0ab\0\0", 10));
  File f(s.win(), false);
  WCHAR buf[8];
  DWORD size = 4;
  ASSERT_EQ(riff_ReadANSIString(f.get(), buf, 8, &size), 0);
  EXPECT_EQ(std::u16string(buf), u"abc");
  size = 1;  // an odd body: the pad byte is passed too
  ASSERT_EQ(riff_ReadANSIString(f.get(), buf, 8, &size), 0);
  EXPECT_EQ(size, 2u);
  // The text starts at offset 6. Two bytes of buffer take "a" and a terminator, but the file still
  // moves past all 3 bytes and the pad, to 10.
  size = 3;
  ASSERT_EQ(riff_ReadANSIString(f.get(), buf, 2, &size), 0);  // the buffer bounds the read
  EXPECT_EQ(std::u16string(buf), u"a");
  EXPECT_EQ(f.pos(), 10u);
}

}  // namespace
