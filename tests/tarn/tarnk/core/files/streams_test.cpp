/*
 * Checks three IStream implementations, over memory, over a file handle and over a protected
 * region of memory, and then the summary list that is stored through such streams. The stream
 * tests follow one position through reads, writes and seeks, so each step depends on where the
 * last one left it. The list tests persist a list into a memory stream, take the bytes out, and
 * read them back whole, forged or randomly damaged. A list has to be freed after each read, also
 * after one that failed, because items read before the error stay in it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/files/file.h"
#include "platform/threads/handle.h"
#include "support/test_env.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/streams.h"
#include "tarnk/core/files/summarylist.h"

namespace {

LARGE_INTEGER Off(LONGLONG v) {
  LARGE_INTEGER l;
  l.QuadPart = v;
  return l;
}

// A move by zero from the current position reports that position without changing it.
ULONGLONG Tell(IStream* s) {
  ULARGE_INTEGER at{};
  s->Seek(Off(0), STREAM_SEEK_CUR, &at);
  return at.QuadPart;
}

TEST(MemoryStreamTest, ReadWriteSeek) {
  BYTE mem[100];
  // The fill value makes the zeros in the gap, checked below, provably the stream's work.
  std::memset(mem, 0xAA, sizeof mem);
  IStream* s = nullptr;
  // The capacity is 100 bytes, of which the first 10 count as content.
  ASSERT_EQ(KvCreateStreamFromMemory(mem, 100, 10, &s), S_OK);
  BYTE buf[50];
  ULONG n = 0;
  EXPECT_EQ(s->Read(buf, 50, &n), S_OK);
  EXPECT_EQ(n, 10u);
  // A read that gets some bytes returns S_OK even if short; S_FALSE comes only when nothing is
  // left.
  EXPECT_EQ(s->Read(buf, 50, &n), S_FALSE);
  EXPECT_EQ(n, 0u);
  // Seeking past the content is allowed within the capacity, and the next write clears the gap
  // from 10 to 19. The content then ends at 20 + 5 = 25.
  EXPECT_EQ(s->Seek(Off(20), STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(s->Write("12345", 5, &n), S_OK);
  for (int i = 10; i < 20; ++i) EXPECT_EQ(mem[i], 0);
  ULARGE_INTEGER at{};
  EXPECT_EQ(s->Seek(Off(0), STREAM_SEEK_END, &at), S_OK);
  EXPECT_EQ(at.QuadPart, 25u);
  EXPECT_EQ(s->Seek(Off(1), STREAM_SEEK_END, &at), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(at.QuadPart, 25u);
  EXPECT_EQ(s->Seek(Off(101), STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);
  // Refused seeks do not move the position, which is still 25, so this one would reach -1.
  EXPECT_EQ(s->Seek(Off(-26), STREAM_SEEK_CUR, nullptr), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s->Seek(Off(98), STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(s->Write("abcd", 4, &n), S_OK);
  EXPECT_EQ(n, 2u);  // held to the capacity
  EXPECT_EQ(s->Write("x", 1, &n), S_FALSE);
  EXPECT_EQ(mem[99], 'b');
  EXPECT_EQ(s->Stat(nullptr, 0), E_NOTIMPL);
  IStream* c = nullptr;
  ASSERT_EQ(s->Clone(&c), S_OK);
  // The clone starts at the position of its source, here the full capacity.
  EXPECT_EQ(Tell(c), 100u);
  c->Release();
  s->Release();
  // The pointer still holds the released stream, so the null check shows that a failed create
  // clears it.
  EXPECT_EQ(KvCreateStreamFromMemory(mem, 0, 0, &s), E_INVALIDARG);
  EXPECT_EQ(s, nullptr);
}

TEST(FileStreamTest, ReadWriteSeek) {
  tarn_test::TempDir dir;
  std::u16string path = dir.winPath("f.bin");
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  IStream* s = nullptr;
  ASSERT_EQ(KvCreateStreamFromFile(h, &s), S_OK);
  ULONG n = 0;
  EXPECT_EQ(s->Write("hello world", 11, &n), S_OK);
  EXPECT_EQ(s->Seek(Off(-5), STREAM_SEEK_END, nullptr), S_OK);
  char buf[16] = {};
  EXPECT_EQ(s->Read(buf, 16, &n), S_OK);  // a short read is still S_OK
  EXPECT_EQ(n, 5u);
  EXPECT_STREQ(buf, "world");
  ULARGE_INTEGER at{};
  // Five bytes were read from offset 6, so the position is 11, the end of the file. A seek past it
  // is refused when counted from the end, yet accepted below when counted from the start.
  EXPECT_EQ(s->Seek(Off(1), STREAM_SEEK_END, &at), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(at.QuadPart, 11u);
  EXPECT_EQ(s->Seek(Off(-12), STREAM_SEEK_CUR, &at), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s->Seek(Off(20), STREAM_SEEK_SET, &at), S_OK);
  s->Release();
  CloseHandle(h);
  EXPECT_EQ(KvCreateStreamFromFile(nullptr, &s), E_INVALIDARG);
}

TEST(ProtectedStreamTest, Regions) {
  std::vector<BYTE> mem(2000);
  // Setting the lowest bit keeps every byte from being zero, so blanked bytes cannot be mistaken
  // for data.
  for (size_t i = 0; i < mem.size(); ++i) mem[i] = static_cast<BYTE>(i | 1);
  IKvProtectedStream* p = nullptr;
  ASSERT_EQ(KvProtectedStream_CreateFromMemory(mem.data(), 2000, 2000, &p), S_OK);
  BYTE buf[10];
  ULONG n = 99;
  EXPECT_EQ(p->Read(buf, 10, &n), S_OK);  // no region yet: nothing read
  EXPECT_EQ(n, 0u);
  // From here on positions count from the region's start, so offset 10 is byte 1010 of the memory,
  // with six bytes left to read.
  EXPECT_EQ(p->SetRegion(TRUE, FALSE, 1000, 16), S_OK);
  EXPECT_EQ(p->Seek(Off(10), STREAM_SEEK_SET, nullptr), S_OK);
  // In this mode the read is filled up: six real bytes, four zeros, and a count of ten.
  EXPECT_EQ(p->SetReadMode(KVPSTREAM_BLANK), S_OK);
  EXPECT_EQ(p->Read(buf, 10, &n), S_OK);
  EXPECT_EQ(n, 10u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(buf[i], mem[1010 + i]);
  for (int i = 6; i < 10; ++i) EXPECT_EQ(buf[i], 0);
  ULARGE_INTEGER at{};
  EXPECT_EQ(p->Seek(Off(10), STREAM_SEEK_SET, &at), S_OK);
  EXPECT_EQ(p->Seek(Off(0), STREAM_SEEK_CUR, &at), S_OK);
  EXPECT_EQ(at.QuadPart, 10u);
  // In this mode the same read stops at the region's end, with a count of six and S_FALSE.
  EXPECT_EQ(p->SetReadMode(KVPSTREAM_CLIP), S_OK);
  EXPECT_EQ(p->Read(buf, 10, &n), S_FALSE);
  EXPECT_EQ(n, 6u);
  // Seeks are held to the region's 16 bytes, not to the 2000 behind it: 17 is too far, and 16 back
  // from the end is position 0.
  EXPECT_EQ(p->Seek(Off(17), STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(p->Seek(Off(1), STREAM_SEEK_END, nullptr), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(p->Seek(Off(-17), STREAM_SEEK_END, nullptr), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(p->Seek(Off(-16), STREAM_SEEK_END, &at), S_OK);
  EXPECT_EQ(at.QuadPart, 0u);
  EXPECT_EQ(p->Read(nullptr, 1, &n), STG_E_INVALIDPOINTER);
  IStream* c = nullptr;
  ASSERT_EQ(p->Clone(&c), S_OK);
  EXPECT_EQ(c->Read(buf, 10, &n), S_OK);  // the clone starts without a region
  EXPECT_EQ(n, 0u);
  IKvProtectedStream* q = nullptr;
  EXPECT_EQ(c->QueryInterface(IID_IKvProtectedStream, reinterpret_cast<void**>(&q)), S_OK);
  // QueryInterface added a reference of its own, so q and c are each released.
  q->Release();
  c->Release();
  p->Release();
}

// Writes the list's bytes into memory and returns them.
std::vector<BYTE> Persisted(const _summarylisttag& list) {
  std::vector<BYTE> mem(4096);
  IStream* s = nullptr;
  EXPECT_EQ(KvCreateStreamFromMemory(mem.data(), 4096, 0, &s), S_OK);
  EXPECT_EQ(list.Persist(s, FALSE), S_OK);
  ULARGE_INTEGER at{};
  s->Seek(Off(0), STREAM_SEEK_CUR, &at);
  s->Release();
  // The stream began empty at position 0, so where it stands after writing is the number of bytes
  // written.
  mem.resize(at.QuadPart);
  return mem;
}

HRESULT ReadBack(const std::vector<BYTE>& bytes, _summarylisttag* list) {
  std::vector<BYTE> copy = bytes;
  // A capacity of zero is refused by the stream, so an empty block gets one spare byte. The
  // content size still comes from the original and stays 0.
  if (copy.empty()) copy.push_back(0);
  IStream* s = nullptr;
  KvCreateStreamFromMemory(copy.data(), static_cast<DWORD>(copy.size()), static_cast<DWORD>(bytes.size()), &s);
  HRESULT hr = _summarylisttag::Create(s, FALSE, list);
  s->Release();
  return hr;
}

TEST(SummaryListTest, BytesAndRoundTrip) {
  WCHAR a[] = u"A";
  tKVSUMMARYITEM items[2] = {{3, a}, {9, nullptr}};
  _summarylisttag one{1, items};
  std::vector<BYTE> bytes = Persisted(one);
  // After the leading 8 come the count 1, the id 3 and the text size 4, which is in bytes and
  // includes the terminator: "A" and its zero at two bytes each.
  const BYTE expect[20] = {8, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 'A', 0, 0, 0};
  ASSERT_EQ(bytes.size(), 20u);
  EXPECT_EQ(std::memcmp(bytes.data(), expect, 20), 0);
  // An item without text still stores its id and a size, hence 16 bytes.
  _summarylisttag none{1, items + 1};
  EXPECT_EQ(Persisted(none).size(), 16u);
  _summarylisttag empty{0, nullptr};
  EXPECT_EQ(Persisted(empty).size(), 0u);

  _summarylisttag back{};
  ASSERT_EQ(ReadBack(bytes, &back), S_OK);
  ASSERT_EQ(back.count, 1u);
  EXPECT_EQ(back.items[0].id, 3u);
  EXPECT_EQ(std::u16string(back.items[0].text), u"A");
  back.Free();
  EXPECT_EQ(_summarylisttag::Create(nullptr, FALSE, nullptr), E_INVALIDARG);
}

TEST(SummaryListTest, LyingCountsAndSizesAreRefused) {
  _summarylisttag list{};
  // A count far beyond the block.
  EXPECT_EQ(ReadBack({8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, &list), KVERR_STREAMCORRUPT);
  // The count tells how many items were really read, not what the block claimed, so Free and loops
  // over the list can rely on it.
  EXPECT_EQ(list.count, 0u);
  list.Free();
  // A count of two with one item: the first stays.
  EXPECT_EQ(ReadBack({8, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 'A', 0, 0, 0}, &list), KVERR_STREAMCORRUPT);
  EXPECT_EQ(list.count, 1u);
  list.Free();
  // A text size past the end, an odd one and a huge one.
  EXPECT_EQ(ReadBack({8, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 40, 0, 0, 0, 'A', 0}, &list), KVERR_STREAMCORRUPT);
  list.Free();
  EXPECT_EQ(ReadBack({8, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 'A', 0, 0}, &list), KVERR_STREAMCORRUPT);
  list.Free();
  EXPECT_EQ(ReadBack({8, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0x80}, &list), KVERR_STREAMCORRUPT);
  list.Free();
  // A text without its terminator is terminated in its last character.
  EXPECT_EQ(ReadBack({8, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 'A', 0, 'B', 0}, &list), S_OK);
  // The last of the two characters, B, is overwritten by the terminator, so only A is left.
  EXPECT_EQ(std::u16string(list.items[0].text), u"A");
  list.Free();
  EXPECT_EQ(ReadBack({}, &list), KVERR_STREAMCORRUPT);
  list.Free();
}

// Mutations of a valid block: the reader either reads it or refuses it, and
// never reads or writes past what it was given (checked under AddressSanitizer
// in CI).
TEST(SummaryListTest, MutatedBlocksNeverReadPastTheirEnd) {
  WCHAR t1[] = u"Title", t2[] = u"Artist name";
  tKVSUMMARYITEM items[3] = {{1, t1}, {2, nullptr}, {7, t2}};
  const std::vector<BYTE> seed = Persisted(_summarylisttag{3, items});
  // The fixed seed gives the same mutations on each run, so the round number printed on failure is
  // enough to repeat the case.
  std::mt19937 rng(20261213);
  for (int round = 0; round < 20000; ++round) {
    std::vector<BYTE> bytes = seed;
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      switch (rng() % 4) {
        case 0:
          // An earlier edit may have cut the block to nothing, and a remainder by zero must not be
          // taken.
          if (!bytes.empty()) bytes[rng() % bytes.size()] = static_cast<BYTE>(rng());
          break;
        case 1:
          bytes.resize(rng() % (bytes.size() + 1));
          break;
        case 2:
          if (!bytes.empty()) bytes[rng() % bytes.size()] ^= static_cast<BYTE>(1u << (rng() % 8));
          break;
        default:
          if (bytes.size() >= 4) {
            // Whole four-byte slots are replaced. The seed's counts, ids and sizes all lie on such
            // slots, because its texts take 12 and 24 bytes.
            size_t at = (rng() % (bytes.size() / 4)) * 4;
            DWORD v = rng();
            std::memcpy(bytes.data() + at, &v, 4);
          }
          break;
      }
    }
    _summarylisttag list{};
    HRESULT hr = ReadBack(bytes, &list);
    ASSERT_TRUE(hr == S_OK || hr == KVERR_STREAMCORRUPT || hr == E_OUTOFMEMORY) << round;
    // The items are checked after a refusal too, since those read before the error remain.
    // Measuring a text runs to its terminator, which must come within the size limit.
    for (DWORD i = 0; i < list.count; ++i) {
      if (list.items[i].text) {
        ASSERT_LT(std::u16string(list.items[i].text).size(), KVSUMMARY_MAXTEXTBYTES / 2u);
      }
    }
    list.Free();
  }
}

}  // namespace
