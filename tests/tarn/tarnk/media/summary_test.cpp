// File summaries in "INFO" and "UNFO" lists, and display lists in "DISP"
// chunks and streams.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/com/stream.h"
#include "platform/win32.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/chunkio.h"
#include "tarnk/media/displist.h"
#include "tarnk/media/riff.h"
#include "tarnk/media/summary.h"
#include "tests/tarn/tarnk/media/media_test_util.h"

using namespace mediatest;
using kvmedia::Fcc;

namespace {

// A summary list that frees its items when it goes out of scope, also when a failed ASSERT leaves
// the test early. Deriving from the plain struct lets its address go straight to the KvSummary
// functions. It has to start empty, because the destructor frees whatever it holds.
struct Summary : _summarylisttag {
  Summary() : _summarylisttag{0, nullptr} {}
  ~Summary() { KvSummary_Free(this); }
};

TEST(Summary, InfoAndUnfoBytes) {
  Summary s;
  ASSERT_EQ(KvSummary_SetItem(&s, Fcc("INAM"), u"abc"), 0);
  Scratch a, b;
  {
    File f(a.win(), true, CREATE_ALWAYS);
    DWORD written = 0;
    ASSERT_EQ(KvSummary_Save(f.get(), &s, &written), 0);
    // The body is 5 bytes, three letters and two zeros, and gets a pad byte: 8 + 5 + 1, plus 12
    // for the list header, makes 26.
    EXPECT_EQ(written, 26u);
  }
  EXPECT_EQ(a.bytes(), List("INFO", Chunk("INAM", std::string("abc\0\0", 5))));
  {
    File f(b.win(), true, CREATE_ALWAYS);
    ASSERT_EQ(KvSummary_SaveUNFO(f.get(), &s, nullptr), 0);
  }
  // In "UNFO" the text is UTF-16 with a single two-byte terminator, so the body has 8 bytes and
  // needs no pad.
  EXPECT_EQ(b.bytes(), List("UNFO", Chunk("INAM", std::string("a\0b\0c\0\0\0", 8))));
}

TEST(Summary, RoundTripsThroughBothEncodings) {
  Summary s;
  // The note sign does not exist in Windows-1252, so the pass through "INFO" succeeds only if the
  // ANSI conversion in use can carry it.
  KvSummary_SetItem(&s, Fcc("INAM"), u"Grüße ♪");
  KvSummary_SetItem(&s, Fcc("ICMT"), nullptr);  // present without text: not written
  KvSummary_SetItem(&s, Fcc("IART"), u"x");
  for (bool utf16 : {false, true}) {
    Scratch sc;
    {
      File f(sc.win(), true, CREATE_ALWAYS);
      ASSERT_EQ(utf16 ? KvSummary_SaveUNFO(f.get(), &s, nullptr) : KvSummary_Save(f.get(), &s, nullptr), 0);
    }
    File f(sc.win(), false);
    DWORD type = 0, size = 0;
    ASSERT_EQ(riff_ReadListHeader(f.get(), &type, &size), 0);
    LONG r = static_cast<LONG>(size);
    Summary back;
    ASSERT_EQ(utf16 ? KvSummary_LoadUNFO(f.get(), &back, &r) : KvSummary_Load(f.get(), &back, &r), 0);
    // Three items were set, but "ICMT" has no text and was not saved, so two come back.
    ASSERT_EQ(back.count, 2u);
    EXPECT_EQ(std::u16string(KvSummary_GetItemText(&back, Fcc("INAM"))), u"Grüße ♪");
    EXPECT_EQ(std::u16string(KvSummary_GetItemText(&back, Fcc("IART"))), u"x");
    // Loading takes the count as a limit and leaves the caller's value unchanged.
    EXPECT_EQ(r, static_cast<LONG>(size));
  }
}

TEST(Summary, InfoTextsStopAtTheirFirstZero) {
  Scratch sc;
  // The first text has an odd size and a pad byte, so the second item is found only if the pad is
  // skipped. The "zz" after the zeros must not reach the text.
  sc.put(List("INFO", Chunk("INAM", std::string("ab\0", 3)) + Chunk("IART", std::string("cd\0\0zz", 6))));
  File f(sc.win(), false);
  DWORD type = 0, size = 0;
  riff_ReadListHeader(f.get(), &type, &size);
  LONG r = static_cast<LONG>(size);
  Summary s;
  ASSERT_EQ(KvSummary_Load(f.get(), &s, &r), 0);
  EXPECT_EQ(std::u16string(s.items[0].text), u"ab");
  EXPECT_EQ(std::u16string(s.items[1].text), u"cd");
}

TEST(Summary, ItemsCopiesAndComparisons) {
  Summary a, b, empty1, empty2;
  KvSummary_SetItem(&a, Fcc("INAM"), u"one");
  KvSummary_SetItem(&a, Fcc("IART"), u"two");
  KvSummary_SetItem(&b, Fcc("IART"), u"two");
  KvSummary_SetItem(&b, Fcc("INAM"), u"one");
  EXPECT_EQ(KvSummary_Compare(&a, &b), 0);  // order counts
  // The result is a truth value, 1 for equal and 0 for different, unlike strcmp. Two empty lists
  // are equal, and a null list equals no filled one.
  EXPECT_EQ(KvSummary_Compare(&empty1, &empty2), 1);
  EXPECT_EQ(KvSummary_Compare(&a, nullptr), 0);
  Summary c;
  ASSERT_EQ(KvSummary_Copy(&c, &a), 0);
  EXPECT_EQ(KvSummary_Compare(&a, &c), 1);
  // The copy owns its own text. With shared pointers, the destructors of a and c would free the
  // same block twice.
  EXPECT_NE(c.items[0].text, a.items[0].text);
  KvSummary_SetItem(&a, Fcc("INAM"), nullptr);  // removes only the text
  EXPECT_EQ(a.count, 2u);
  EXPECT_EQ(KvSummary_GetItemIndex(&a, Fcc("INAM")), 0);
  EXPECT_EQ(KvSummary_GetItemText(&a, Fcc("INAM")), nullptr);
  // The index and the error code share one return value, so a caller has to rule out the error
  // before using the result as an index.
  EXPECT_EQ(KvSummary_GetItemIndex(&a, Fcc("ICOP")), KVERR_NOTFOUND);
  // Setting an absent item to null is not a no-op: it adds an item without text.
  KvSummary_SetItem(&a, Fcc("ICOP"), nullptr);
  EXPECT_EQ(a.count, 3u);

  // Items without text are skipped: only the list header is written.
  Summary bare;
  KvSummary_SetItem(&bare, Fcc("INAM"), nullptr);
  Scratch sc;
  {
    File f(sc.win(), true, CREATE_ALWAYS);
    DWORD written = 0;
    ASSERT_EQ(KvSummary_Save(f.get(), &bare, &written), 0);
    EXPECT_EQ(written, 12u);
  }
  EXPECT_EQ(sc.bytes(), List("INFO", ""));
}

TEST(Summary, StringFromFileRestoresThePosition) {
  Scratch sc;
  // The "fmt " chunk comes first, so the search has to pass over other chunks to reach the list.
  const std::string body = Chunk("fmt ", "xx") + List("INFO", Chunk("IENG", std::string("me\0", 3)));
  sc.put(Riff("WAVE", body));
  File f(sc.win(), false);
  riff_SeekDataStart(f.get());
  WCHAR buf[16];
  LONG r = static_cast<LONG>(body.size());
  ASSERT_EQ(KvSummary_GetStringFromFile(f.get(), Fcc("IENG"), buf, 16, &r), 0);
  EXPECT_EQ(std::u16string(buf), u"me");
  EXPECT_EQ(f.pos(), 12u);
  EXPECT_EQ(KvSummary_GetStringFromFile(f.get(), Fcc("INAM"), buf, 16, &r), KVERR_NOTFOUND);
  // The position goes back to where the caller had it after a failed lookup too.
  EXPECT_EQ(f.pos(), 12u);
}

TEST(Summary, DamagedListsLeaveTheSummaryEmpty) {
  Scratch sc;
  std::string b = List("INFO", Chunk("INAM", "abcd"));
  // Bytes 16 to 19 hold the item's size, after the 12-byte list header and the item's code.
  // Setting the low two turns 4 into 65535.
  b[16] = static_cast<char>(0xFF);  // the item claims far more than the file
  b[17] = static_cast<char>(0xFF);
  sc.put(b);
  File f(sc.win(), false);
  DWORD type = 0, size = 0;
  riff_ReadListHeader(f.get(), &type, &size);
  Summary s;
  EXPECT_NE(KvSummary_Load(f.get(), &s, nullptr), 0);
  // A load that fails part way leaves no half-filled list, so the caller sees the same state as
  // before any load.
  EXPECT_EQ(s.count, 0u);
  EXPECT_EQ(s.items, nullptr);
}

// An ANSI text of 2 GB would need a 4 GB block of UTF-16: refused before
// anything is read, where 32-bit arithmetic made the block tiny. The file is
// sparse.
TEST(Summary, TextsTooLargeForOneBlockAreRefused) {
  Scratch sc;
  constexpr uint32_t kText = 0x80000000u;
  std::string head = "LIST";
  // The list size counts its type, the item's header and the text, 0x8000000C in all, which still
  // fits into 32 bits.
  Le32(head, 4 + 8 + kText);
  head += "INFO";
  head += "INAM";
  Le32(head, kText);
  sc.put(head);
  // Growing the file to the claimed length makes its sizes true, so the refusal can't come from
  // running into the end of the file.
  ASSERT_EQ(truncate(sc.path().c_str(), static_cast<off_t>(head.size()) + kText), 0);
  File f(sc.win(), false);
  DWORD type = 0, size = 0;
  ASSERT_EQ(riff_ReadListHeader(f.get(), &type, &size), 0);
  Summary s;
  // The size left after the list type is 0x80000008, more than a LONG can hold. A plain cast would
  // turn the limit negative.
  const LONG r = kvmedia::ClampLong(size);
  EXPECT_EQ(KvSummary_Load(f.get(), &s, &r), KVERR_FILETOOLARGE);
}

TEST(DisplayList, DispChunks) {
  tKVDISPLIST* list = displist_Create();
  ASSERT_NE(list, nullptr);
  // A new list has fixed entries, among them types 1 and 8. Setting any other type fails and does
  // not add one.
  EXPECT_EQ(displist_SetItem(list, 2, 1, "x"), -1);  // no such entry
  ASSERT_EQ(displist_SetItem(list, 1, 3, "abc"), 0);
  Scratch sc;
  {
    File f(sc.win(), true, CREATE_ALWAYS);
    DWORD written = 0;
    ASSERT_EQ(displist_Save(f.get(), list, &written), 0);
    // The type is stored as 4 bytes ahead of the data: 8 + 4 + 3 and a pad byte make 16.
    EXPECT_EQ(written, 16u);
  }
  std::string type1;
  Le32(type1, 1);
  std::string type5;
  Le32(type5, 5);
  EXPECT_EQ(sc.bytes(), Chunk("DISP", type1 + "abc"));
  // This empties the list but keeps it usable, as the load below relies on. Only displist_Destroy
  // ends its life.
  displist_Free(list);
  // A chunk of a type the list lacks is passed over; other chunks too.
  const std::string file = Chunk("DISP", type5 + "zz") + Chunk("junk", "j") + Chunk("DISP", type1 + "hello");
  sc.put(file);
  File f(sc.win(), false);
  LONG r = static_cast<LONG>(file.size());
  ASSERT_EQ(displist_Load(f.get(), list, &r), 0);
  // All 14 + 10 + 18 bytes are taken off the count, yet the file position is put back to the
  // start.
  EXPECT_EQ(r, 0);
  EXPECT_EQ(f.pos(), 0u);
  const tKVDISPENTRY* e = displist_GetItem(list, 1);
  // The chunk has 9 bytes, and the 4 bytes of the type are not part of the entry.
  ASSERT_EQ(e->size, 5u);
  EXPECT_EQ(std::string(static_cast<const char*>(e->data), 5), "hello");
  EXPECT_EQ(displist_GetItem(list, 8)->data, nullptr);
  displist_Destroy(list);
}

// A 2 x 2 24-bit packed DIB, bottom row first: red, green / blue, white.
std::string SmallDib(int32_t claimedHeight = 2) {
  // The header is 40 bytes, and the pixel data that follows is two rows of 8 bytes whatever height
  // is claimed. Each row is 6 bytes of blue, green, red triples padded to a multiple of 4.
  std::string d;
  Le32(d, 40);
  Le32(d, 2);
  Le32(d, static_cast<uint32_t>(claimedHeight));
  Le16(d, 1);
  Le16(d, 24);
  for (int i = 0; i < 6; ++i) Le32(d, 0);  // BI_RGB, sizes, resolution, colours
  d += std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8);  // red, green, padding
  d += std::string("\xFF\x00\x00\xFF\xFF\xFF\x00\x00", 8);  // blue, white, padding
  return d;
}

TEST(DisplayList, BitmapFromTheDibOfAFile) {
  std::string type8;
  Le32(type8, 8);
  Scratch sc;
  sc.put(Riff("TEST", Chunk("junk", "x") + Chunk("DISP", type8 + SmallDib())));
  HBITMAP bitmap = displist_CreateBitmapFromFile(sc.win().c_str());
  ASSERT_NE(bitmap, nullptr);
  BITMAP bm{};
  ASSERT_NE(GetObjectW(bitmap, sizeof bm, &bm), 0);
  EXPECT_EQ(bm.bmWidth, 2);
  EXPECT_EQ(bm.bmHeight, 2);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  // Row 0 of GetPixel is the top one, which the DIB stores last, so blue and white come first
  // here.
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 0, 1), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(0, 255, 0));
  // GDI does not delete a bitmap that is still selected into a device context, so the old one goes
  // back in first.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bitmap);

  // No DIB, a DIB claiming more rows than it holds, not a RIFF file, no file.
  sc.put(Riff("TEST", Chunk("DISP", "\x01\x00\x00\x00text")));
  EXPECT_EQ(displist_CreateBitmapFromFile(sc.win().c_str()), nullptr);
  // 4000 rows of 8 bytes would need 32000 bytes where only 16 follow the header.
  sc.put(Riff("TEST", Chunk("DISP", type8 + SmallDib(4000))));
  EXPECT_EQ(displist_CreateBitmapFromFile(sc.win().c_str()), nullptr);
  sc.put("not a riff file");
  EXPECT_EQ(displist_CreateBitmapFromFile(sc.win().c_str()), nullptr);
  EXPECT_EQ(displist_CreateBitmapFromFile((sc.win() + u".none").c_str()), nullptr);
}

TEST(DisplayList, StreamsAnnouncingMoreEntriesThanTheListHolds) {
  std::string s;
  // The stream starts with the number of entries. Each entry is its type, its size and then that
  // many bytes.
  Le32(s, 3);
  for (DWORD t : {1u, 8u, 9u}) {
    Le32(s, t);
    Le32(s, 2);
    s += "ab";
  }
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  stream->Write(s.data(), static_cast<ULONG>(s.size()), nullptr);
  // Writing leaves the stream at its end, so it is moved back to the start before loading.
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  tKVDISPLIST* list = displist_Create();
  EXPECT_EQ(displist_LoadFromStream(list, stream), 0);
  EXPECT_EQ(list->count, 2u);  // the third entry is read and dropped
  EXPECT_EQ(displist_GetItem(list, 8)->size, 2u);
  EXPECT_EQ(displist_LoadFromStream(nullptr, stream), E_INVALIDARG);
  stream->Release();
  displist_Destroy(list);
}

}  // namespace
