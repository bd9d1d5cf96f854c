// Groove records, ".groove" files and the global and project pools.
#include <cstring>
#include <string>

#include "platform/files/file.h"
#include "project/groovefile_ids.h"
#include "project/groovepool.h"
#include "project/project.h"
#include "support/test_env.h"
#include "tests/tarn/project/project_fixture.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// Copies the bytes because a file offset in a string need not be aligned for a DWORD. There is no
// range check: the caller makes sure that at + 4 lies within the string.
DWORD GrooveTest_U32(const std::string& b, size_t at) {
  DWORD v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Builds a groove in memory whose points differ by index, so a mix-up shows after a round trip.
// Point 2, for example, has tick 2000 and weight 0.5. A null description becomes an empty one, and
// the caller frees the result with Groove_Free.
tKVGROOVEREC* GrooveTest_Make(int points, LPCWSTR description) {
  tKVGROOVEREC* g = nullptr;
  EXPECT_EQ(Groove_Alloc(&g), S_OK);
  EXPECT_EQ(GrooveData_CreatePoints(&g->points), S_OK);
  g->length = 98304;
  g->secondWord = 7;
  for (int i = 0; i < points; ++i) {
    // Zeroed, so the words not set below, the point flag among them, start at 0.
    tKVGROOVEPOINT p{};
    auto* w = reinterpret_cast<DWORD*>(&p);
    // Words 0 and 1 are the low and high halves of the 64-bit tick, words 2 and 3 those of the
    // shift, and word 4 is the weight as a float.
    w[0] = static_cast<DWORD>(i * 1000);
    w[1] = 0;
    w[2] = static_cast<DWORD>(i);
    w[3] = 0xFFFFFFFFu;  // a shift of i - 2^32 ticks: the high word round-trips too
    reinterpret_cast<float*>(w)[4] = 0.5f;
    KvList_InsertOne(g->points, -1, &p);
  }
  int i = 0;
  for (; description && description[i]; ++i) g->description[i] = description[i];
  g->description[i] = 0;
  return g;
}

TEST(GrooveFile, WritesTheLayoutAndReadsItBack) {
  tarn_test::TempDir dir;
  const std::u16string path = dir.winPath("swing.groove");
  tKVGROOVEREC* g = GrooveTest_Make(3, u"Light swing");
  ASSERT_EQ(Groove_WriteFile(g, path.c_str()), S_OK);
  const std::string b = tarn_test::ReadFile(dir.file("swing.groove"));
  ASSERT_GE(b.size(), 80u);
  // A chunk is a 16-byte id, a 64-bit size that counts this 24-byte head too, and then the
  // content. The size of the outer one therefore sits at 16, and its form id at 24.
  EXPECT_EQ(GrooveTest_U32(b, 16), b.size());  // the RIFF size is the whole file
  EXPECT_EQ(std::memcmp(b.data() + 24, &KVGUID_GROOVE_FORM, 16), 0);
  // 24 bytes of head and 16 of content, so the content starts at 64 and the next chunk at 80.
  EXPECT_EQ(GrooveTest_U32(b, 40 + 16), 40u);           // header chunk
  EXPECT_EQ(GrooveTest_U32(b, 64 + 8), 98304u);         // length in ticks
  // For 3 points this is 24 for the head, 8 for the count and point size, and 96 for the points:
  // 128 in all.
  EXPECT_EQ(GrooveTest_U32(b, 80 + 16), 32u + 32 * 3);  // data chunk: 32 + 32n
  EXPECT_EQ(GrooveTest_U32(b, 104), 3u);
  EXPECT_EQ(GrooveTest_U32(b, 108), 32u);
  // The first point starts at 112 with its version, -100.
  EXPECT_EQ(static_cast<LONG>(GrooveTest_U32(b, 112)), -100);
  EXPECT_EQ(b.size() % 8, 0u);

  tKVGROOVEREC* back = nullptr;
  ASSERT_EQ(Groove_Create(path.c_str(), &back, nullptr), S_OK);
  // The groove was written without a name, so this one comes from the file's title.
  EXPECT_EQ(std::u16string(back->name), u"swing");
  EXPECT_EQ(back->length, 98304u);
  EXPECT_EQ(back->secondWord, 7u);
  EXPECT_EQ(std::u16string(back->description), u"Light swing");
  ASSERT_EQ(back->points->count, 3);
  // A point takes 64 bytes in memory but 32 in the file; this is the third one.
  const auto* w = reinterpret_cast<const DWORD*>(static_cast<BYTE*>(back->points->items) + 64 * 2);
  EXPECT_EQ(w[0], 2000u);
  EXPECT_EQ(w[3], 0xFFFFFFFFu);
  EXPECT_EQ(reinterpret_cast<const float*>(w)[4], 0.5f);
  // The flag was 0 when the point was built, so reading the file is what sets it.
  EXPECT_EQ(w[KVGROOVE_POINTFLAG_WORD], 1u);
  Groove_Free(back);
  Groove_Free(g);
}

TEST(GrooveFile, EmptyDescriptionWritesNoTextChunkAndReadsEmpty) {
  tarn_test::TempDir dir;
  const std::u16string path = dir.winPath("plain.groove");
  tKVGROOVEREC* g = GrooveTest_Make(1, nullptr);
  ASSERT_EQ(Groove_WriteFile(g, path.c_str()), S_OK);
  // 80 bytes up to the data chunk, then 32 + 32 for a single point: 144, with no text chunk after
  // it.
  EXPECT_EQ(tarn_test::ReadFile(dir.file("plain.groove")).size(), 80u + 64u);
  tKVGROOVEREC* back = nullptr;
  ASSERT_EQ(Groove_Create(path.c_str(), &back, nullptr), S_OK);
  EXPECT_EQ(back->description[0], 0);
  Groove_Free(back);
  Groove_Free(g);
}

TEST(GrooveFile, DamagedFilesAnswerTheirCodes) {
  tarn_test::TempDir dir;
  const std::u16string path = dir.winPath("g.groove");
  tKVGROOVEREC* g = GrooveTest_Make(3, u"text");
  ASSERT_EQ(Groove_WriteFile(g, path.c_str()), S_OK);
  const std::string good = tarn_test::ReadFile(dir.file("g.groove"));
  // Each case overwrites one DWORD of a good file. A point begins with its version at 112,
  // followed by the tick at 116, the shift at 124 and the weight at 132; the second point starts
  // 32 bytes later, at 144.
  const struct {
    size_t offset;
    DWORD value;
    HRESULT expected;
    // Points read before the damage stay in the list, so only the case that breaks the second
    // point keeps 1.
    LONG pointsKept;
  } cases[] = {
      {112 + 32, 0xFFFFFF9Bu, KVERR_NOTANARCHIVE, 1},  // second point's version -101
      {108, 33, KVERR_NEEDSUPDATE, 0},                // first point's size
      {104, 1000000, KVERR_FILEREAD, 0},           // count past the chunk
      {132, 0x7FC00000u, KVERR_FILECORRUPT, 0},  // first point's weight not a number
      {120, 0x00010000u, KVERR_FILECORRUPT, 0},  // its tick at 2^48
      {128, 0x80000000u, KVERR_FILECORRUPT, 0},  // its shift near the 64-bit end
      {24, 0x12345678, E_FAIL, 0},                                    // not the groove form
  };
  for (const auto& c : cases) {
    // A fresh copy each time, so the damage of one case does not carry over to the next.
    std::string bad = good;
    std::memcpy(&bad[c.offset], &c.value, 4);
    ASSERT_TRUE(tarn_test::WriteFile(dir.file("g.groove"), bad));
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    tKVGROOVEDATA data{};
    ASSERT_EQ(GrooveData_CreatePoints(&data.points), S_OK);
    EXPECT_EQ(GrooveFile_Read(f, &data, nullptr), c.expected) << c.offset;
    EXPECT_EQ(data.points->count, c.pointsKept) << c.offset;
    // The list belongs to the caller and has to be destroyed whether or not the read succeeded.
    KvList_Destroy(data.points);
    CloseHandle(f);
  }
  tKVGROOVEREC* failed = nullptr;
  // The file still holds the last case, the wrong form. The caller sees the general
  // KVERR_FILEOPEN, while the record keeps the reader's own E_FAIL for Groove_GetError.
  EXPECT_EQ(Groove_Create(path.c_str(), &failed, nullptr), KVERR_FILEOPEN);
  ASSERT_NE(failed, nullptr);  // handed out with its error
  HRESULT code = S_OK;
  WCHAR text[200];
  EXPECT_EQ(Groove_GetError(failed, &code, text, 200), S_OK);
  EXPECT_EQ(code, E_FAIL);
  EXPECT_EQ(std::u16string(text), u"An error occurred opening the media file.");
  Groove_Free(failed);
  Groove_Free(g);
}

TEST(GrooveRecord, DefaultGrooveIsOneMeasureOfQuarters) {
  tKVGROOVEREC* g = nullptr;
  ASSERT_EQ(Groove_CreateDefault(u"Straight", &g), S_OK);
  EXPECT_EQ(g->length, 98304u);
  ASSERT_EQ(g->points->count, 4);
  const auto* w = reinterpret_cast<const DWORD*>(static_cast<BYTE*>(g->points->items) + 64 * 3);
  // A quarter is 98304 / 4 = 24576 ticks, so the fourth point lies at 3 * 24576 = 73728.
  EXPECT_EQ(w[0], 73728u);
  EXPECT_EQ(reinterpret_cast<const float*>(w)[4], 1.0f);
  EXPECT_EQ(w[13], 1u);
  tKVGROOVEREC* copy = nullptr;
  ASSERT_EQ(Groove_Duplicate(g, u"Copy", &copy), S_OK);
  // The copy has an id of its own, and each of the two is freed separately.
  EXPECT_NE(copy->id, g->id);
  EXPECT_EQ(copy->points->count, 4);
  Groove_Free(copy);
  Groove_Free(g);
  WCHAR title[8];
  Path_GetTitle(title, u"C:\\a.b\\swing.feel.groove", 8);
  // Only the last dot starts the extension, which leaves "swing.feel"; a buffer of 8 holds 7
  // characters and the terminator.
  EXPECT_EQ(std::u16string(title), u"swing.f");
}

TEST(GroovePools, TwoProjectsShareOneGroove) {
  tarn_test::TempDir dir;
  const std::u16string path = dir.winPath("shared.groove");
  tKVGROOVEREC* g = GrooveTest_Make(2, nullptr);
  ASSERT_EQ(Groove_WriteFile(g, path.c_str()), S_OK);
  // The record that wrote the file is not in a pool, so the first project has to load the groove
  // from disk.
  Groove_Free(g);

  tKVPROJECT* a = Project_Create();
  tKVPROJECT* b = Project_Create();
  ASSERT_TRUE(a && b);
  tKVGROOVEREC* ga = nullptr;
  tKVGROOVEREC* gb = nullptr;
  BOOL added = FALSE;
  ASSERT_EQ(GroovePool_GetFromFile(&a->groovePool, path.c_str(), &ga, nullptr, 0, &added), S_OK);
  EXPECT_TRUE(added);
  // Another folder, the same name: the groove already loaded.
  ASSERT_EQ(GroovePool_GetFromFile(&b->groovePool, u"Z:\\elsewhere\\shared.groove", &gb, nullptr, 0, &added), S_OK);
  EXPECT_EQ(ga, gb);
  EXPECT_EQ(ga->useCount, 2);
  // The global pool lists the groove without counting as a user; the 2 above are the two projects.
  EXPECT_EQ(GroovePool_UseCountByGroove(GroovePool_Global(), ga), 0);
  tKVGROOVEREC* found = nullptr;
  EXPECT_EQ(GroovePool_FindById(&b->groovePool, ga->id, &found), S_OK);
  EXPECT_EQ(found, ga);
  EXPECT_EQ(GroovePool_FindById(&b->groovePool, 0xFFFFFFF, &found), KVERR_NOTFOUND);

  Project_Destroy(a, 0);  // b keeps it, and so does the global pool
  EXPECT_EQ(gb->useCount, 1);
  EXPECT_NE(GroovePool_Lookup(GroovePool_Global(), u"shared"), nullptr);
  // After this ga and gb point to a freed groove, so the check goes by name.
  Project_Destroy(b, 0);  // the last use: gone from the global pool too
  EXPECT_EQ(GroovePool_Lookup(GroovePool_Global(), u"shared"), nullptr);
}

}  // namespace
