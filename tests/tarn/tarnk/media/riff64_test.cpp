// The 64-bit RIFF chunk layer: both size conventions, prepare and complete,
// bounded searches, deletion and display chunks.
#include <gtest/gtest.h>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/displist.h"
#include "tarnk/media/riff64.h"
#include "tests/tarn/tarnk/media/media_test_util.h"

using namespace mediatest;

namespace {

// The ids differ in their first field, so a chunk, a list type and the file form can't be mistaken
// for one another.
const GUID kForm = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kA = {0xAAAAAAAA, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
const GUID kB = {0xBBBBBBBB, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
const GUID kType = {0xCCCCCCCC, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};

TEST(Riff64, BothSizeConventionsReadBack) {
  Scratch s;
  {
    File f(s.win(), true, CREATE_ALWAYS);
    ASSERT_EQ(riff64_WriteFileID(f.get(), kForm, 0), 0);
    ULONGLONG written = 0;
    ASSERT_EQ(riff64_WriteChunk(f.get(), kA, "12345", 5, &written), 0);
    // A chunk is a 24-byte header (16-byte id, 8-byte size), the data, and zeros up to a multiple
    // of 8: 24 + 5 + 3 = 32.
    EXPECT_EQ(written, 32u);
    ASSERT_EQ(riff64_WriteChunkToFile(f.get(), kB, "12345", 5), 0);
    // Offset 0 is the file header itself. Completing it fills in the total size, so this has to
    // follow the last chunk.
    ASSERT_EQ(riff64_CompleteChunk(f.get(), 0), 0);
  }
  const std::string b = s.bytes();
  ASSERT_EQ(b.size(), 104u);
  EXPECT_EQ(GetLe64(b, 16), 104u);  // the file size field equals the length
  // riff64_WriteChunk stores the size without padding, 24 + 5 = 29, while riff64_WriteChunkToFile
  // stores 32 with it. Both take the same room, so the second chunk's header starts at 40 + 32 =
  // 72.
  EXPECT_EQ(GetLe64(b, 40 + 16), 29u);
  EXPECT_EQ(b.substr(40 + 29, 3), std::string(3, '\0'));
  EXPECT_EQ(GetLe64(b, 72 + 16), 32u);

  File f(s.win(), false);
  ULONGLONG size = 0;
  GUID form;
  ASSERT_EQ(riff64_ReadFileID(f.get(), &size, &form), 0);
  // The reader reports what follows the 40-byte file header: 104 - 40 = 64.
  EXPECT_EQ(size, 64u);
  EXPECT_TRUE(form == kForm);
  for (const GUID& g : {kA, kB}) {
    GUID id;
    ASSERT_EQ(riff64_ReadChunkHeader(f.get(), &id, &size), 0);
    EXPECT_TRUE(id == g);
    char body[8] = {};
    ASSERT_EQ(riff64_ReadData(f.get(), body, 5), 0);
    EXPECT_EQ(std::string(body), "12345");
    // Reading 5 bytes also skips the 3 pad bytes. Otherwise the next header would be read from the
    // middle of the padding.
    EXPECT_EQ(f.pos() % 8, 0u);
  }
}

TEST(Riff64, ListsSearchesAndRemainingCounts) {
  Scratch s;
  {
    File f(s.win(), true, CREATE_ALWAYS);
    riff64_WriteFileID(f.get(), kForm, 0);
    riff64_WriteChunk(f.get(), kA, "x", 1, nullptr);
    ULONGLONG list = 0;
    // The call returns the list header's offset, which riff64_CompleteChunk needs later to fill in
    // the size. The inner list is completed before the file.
    ASSERT_EQ(riff64_PrepareList(f.get(), kType, &list), 0);
    riff64_WriteChunk(f.get(), kA, "abc", 3, nullptr);
    riff64_WriteChunk(f.get(), kB, "defgh", 5, nullptr);
    ASSERT_EQ(riff64_CompleteChunk(f.get(), list), 0);
    riff64_CompleteChunk(f.get(), 0);
  }
  const std::string b = s.bytes();
  EXPECT_EQ(GetLe64(b, 72 + 16), 40u + 32 + 32);  // header, type, sub-chunks

  File f(s.win(), false);
  ULONGLONG size = 0;
  ASSERT_EQ(riff64_FindListChunkFromStart(f.get(), kType, &size), 0);
  EXPECT_EQ(size, 64u);
  LONGLONG r = static_cast<LONGLONG>(size);
  DWORD count = 0;
  ASSERT_EQ(riff64_GetNumListEntries(f.get(), &count, &r), 0);
  EXPECT_EQ(count, 2u);
  // The count used up r, so it is set again. The file position is still at the first sub-chunk, or
  // the search for kB would miss it.
  r = static_cast<LONGLONG>(size);
  ASSERT_EQ(riff64_FindChunkHeader(f.get(), kB, &size, &r), 0);
  EXPECT_EQ(size, 5u);
  // Of 64 bytes, the first sub-chunk takes 32 and kB's header 24, leaving 8: the 5 data bytes and
  // their padding.
  EXPECT_EQ(r, 8);
  // A chunk header needs 24 bytes. With fewer left the search must stop without moving, even
  // though kA starts right at offset 40.
  for (LONGLONG small : {0ll, 23ll}) {
    riff64_SeekDataStart(f.get());
    r = small;
    EXPECT_EQ(riff64_FindChunkHeader(f.get(), kA, &size, &r), KVERR_NOTFOUND);
    EXPECT_EQ(f.pos(), 40u);
  }
  // 29 is not a multiple of 8. 1ull << 35 is one, but is too large and gets the same answer.
  EXPECT_EQ(riff64_ValidateChunkHeader(kA, 29), KVERR_NEEDSUPDATE);
  EXPECT_EQ(riff64_ValidateChunkHeader(kA, 1ull << 35), KVERR_NEEDSUPDATE);
  EXPECT_EQ(riff64_ValidateChunkHeader(kA, 0), KVERR_ZEROCHUNK);
  EXPECT_EQ(riff64_ValidateChunkHeader(kA, 32), 0);
}

TEST(Riff64, DeletingTheLastChunkTruncatesAtItsHeader) {
  Scratch s;
  std::string b = GuidBytes(KVGUID_RIFF64_RIFF);
  Le64(b, 40 + 32 + 32);
  b += GuidBytes(kForm);
  for (const GUID& g : {kA, kB}) {
    b += GuidBytes(g);
    Le64(b, 29);
    // The stored size is 29 but each chunk takes 32 bytes, so deletion has to remove the padding
    // as well: 104 - 32 = 72.
    b += std::string("12345\0\0\0", 8);
  }
  s.put(b);
  {
    File f(s.win());
    ULONGLONG deleted = 0;
    ASSERT_EQ(riff64_DeleteChunk(f.get(), kB, &deleted), 0);
    EXPECT_EQ(deleted, 32u);
    // The form id belongs to the file header and is not found as a chunk.
    EXPECT_EQ(riff64_DeleteChunk(f.get(), kForm, &deleted), KVERR_NOTFOUND);
  }
  const std::string after = s.bytes();
  EXPECT_EQ(after.size(), 72u);
  EXPECT_EQ(GetLe64(after, 16), 72u);
}

TEST(Riff64, SizesBelowTheirOwnHeaderAreRefused) {
  // A stored size of 0 would otherwise step a search backwards forever.
  Scratch s;
  std::string b = GuidBytes(KVGUID_RIFF64_RIFF);
  // 64 is the 40-byte file header plus one bare chunk header of 24 bytes, the smallest size a
  // chunk can state for itself.
  Le64(b, 64);
  b += GuidBytes(kForm) + GuidBytes(kA);
  Le64(b, 0);
  s.put(b);
  File f(s.win(), false);
  ULONGLONG size = 0;
  LONGLONG r = 0;
  EXPECT_EQ(riff64_FindChunkHeaderInRIFF(f.get(), kB, &size, &r), KVERR_FILECORRUPT);
  riff64_SeekDataStart(f.get());
  // A null remaining count leaves the search without a bound, so the size check alone has to stop
  // it.
  EXPECT_EQ(riff64_FindChunkHeader(f.get(), kB, &size, nullptr), KVERR_FILECORRUPT);
}

TEST(Riff64, DisplayListsTravelInWave64Chunks) {
  Scratch s;
  tKVDISPLIST* list = displist_Create();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(displist_SetItem(list, 1, 3, "abc"), 0);
  {
    File f(s.win(), true, CREATE_ALWAYS);
    ULONGLONG written = 0;
    ASSERT_EQ(displist64_Save(f.get(), list, &written), 0);
    EXPECT_EQ(written, 32u);
  }
  // Freeing empties the list but keeps the object, which is loaded into again below.
  // displist_Destroy ends its life.
  displist_Free(list);
  EXPECT_EQ(s.bytes().size(), 32u);
  File f(s.win(), false);
  LONGLONG r = 32;
  ASSERT_EQ(displist64_Load(f.get(), list, &r), 0);
  const tKVDISPENTRY* e = displist_GetItem(list, 1);
  ASSERT_NE(e, nullptr);
  // The stored size is 32 and includes the padding, so the loader can't tell it from data: 32 - 24
  // header bytes - 4 ahead of the data = 4, one more than was saved.
  EXPECT_EQ(e->size, 4u);  // the writer's pad byte comes back with the data
  EXPECT_EQ(std::string(static_cast<const char*>(e->data), 4), std::string("abc\0", 4));
  EXPECT_EQ(f.pos(), 0u);
  displist_Destroy(list);
}

}  // namespace
