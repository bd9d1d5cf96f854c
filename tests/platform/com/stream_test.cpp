/*
 * Exercises the stream that CreateStreamOnHGlobal puts over a global memory block. Small helpers
 * build the 64-bit arguments and read back the position, size and content, so that the tests can
 * compare plain values. The tests cover reading, writing and seeking, resizing, clones that share
 * one block, copying between streams, and who owns the block once the stream is released. The
 * content helper moves the seek pointer, so position checks have to come before it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/memory.h"
#include "platform/com/stream.h"

namespace {

LARGE_INTEGER Move(LONGLONG n) {
  LARGE_INTEGER li;
  li.QuadPart = n;
  return li;
}

ULARGE_INTEGER Size(ULONGLONG n) {
  ULARGE_INTEGER u;
  u.QuadPart = n;
  return u;
}

// A move of 0 from the current place changes nothing but reports the position.
ULONGLONG Where(IStream* s) {
  ULARGE_INTEGER pos{};
  EXPECT_EQ(s->Seek(Move(0), STREAM_SEEK_CUR, &pos), S_OK);
  return pos.QuadPart;
}

// The default flag also asks for the name, which the caller would have to free; these streams have
// none, so nothing is left over.
ULONGLONG SizeOf(IStream* s) {
  STATSTG st;
  EXPECT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
  return st.cbSize.QuadPart;
}

// Returns at most cb bytes from pos and leaves the seek pointer behind them. A read that meets the
// end answers S_FALSE, which still counts as success, and the string is cut to the bytes that
// arrived.
std::string ReadFrom(IStream* s, ULONGLONG pos, ULONG cb) {
  EXPECT_EQ(s->Seek(Move(static_cast<LONGLONG>(pos)), STREAM_SEEK_SET, nullptr), S_OK);
  std::string out(cb, '?');
  ULONG got = 0;
  EXPECT_TRUE(SUCCEEDED(s->Read(out.data(), cb, &got)));
  out.resize(got);
  return out;
}

// Copies the whole block as GlobalSize reports it, so a block larger than the stream's content
// would show up in the comparison. A size of 0 returns before any lock is taken.
std::string BlockBytes(HGLOBAL h) {
  SIZE_T n = GlobalSize(h);
  if (n == 0) return std::string();
  auto* p = static_cast<const char*>(GlobalLock(h));
  std::string out(p, n);
  GlobalUnlock(h);
  return out;
}

TEST(MemoryStream, WriteSeekReadFollowTheInterface) {
  IStream* s = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  EXPECT_EQ(SizeOf(s), 0u);
  ULONG n = 0;
  ASSERT_EQ(s->Write("hello world", 11, &n), S_OK);
  EXPECT_EQ(n, 11u);
  EXPECT_EQ(Where(s), 11u);

  char buf[32];
  ASSERT_EQ(s->Seek(Move(0), STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(s->Read(buf, 5, &n), S_OK);
  EXPECT_EQ(std::string(buf, n), "hello");
  EXPECT_EQ(s->Read(buf, sizeof buf, &n), S_FALSE);  // the end came first
  EXPECT_EQ(std::string(buf, n), " world");
  EXPECT_EQ(s->Read(buf, sizeof buf, &n), S_FALSE);
  EXPECT_EQ(n, 0u);

  ULARGE_INTEGER pos{};
  // The end is at 11, so -5 from there is 6, and -2 from that is 4.
  ASSERT_EQ(s->Seek(Move(-5), STREAM_SEEK_END, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 6u);
  ASSERT_EQ(s->Seek(Move(-2), STREAM_SEEK_CUR, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 4u);
  // Before the start or from an unknown origin: refused, pointer kept.
  EXPECT_EQ(s->Seek(Move(-5), STREAM_SEEK_CUR, &pos), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s->Seek(Move(0), 3, &pos), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(Where(s), 4u);
  EXPECT_EQ(s->Read(nullptr, 1, &n), STG_E_INVALIDPOINTER);
  EXPECT_EQ(s->LockRegion(Size(0), Size(1), LOCK_WRITE), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s->Commit(STGC_DEFAULT), S_OK);

  // Seeking past the end is allowed; writing there zero-fills the gap.
  ASSERT_EQ(s->Seek(Move(20), STREAM_SEEK_SET, nullptr), S_OK);
  // Seeking to 20 alone does not grow the stream; only the write does, to 20 + 1 = 21.
  EXPECT_EQ(SizeOf(s), 11u);
  ASSERT_EQ(s->Write("!", 1, nullptr), S_OK);
  EXPECT_EQ(SizeOf(s), 21u);
  // The explicit length keeps the embedded zeros: 11 characters, 9 zeros for positions 11 to 19,
  // then the mark at 20. Asking for 32 bytes also shows that nothing follows.
  EXPECT_EQ(ReadFrom(s, 0, 32), std::string("hello world\0\0\0\0\0\0\0\0\0!", 21));

  // A write that memory cannot hold fails and leaves the stream as it was.
  ASSERT_EQ(s->Seek(Move(1ll << 62), STREAM_SEEK_SET, nullptr), S_OK);
  // The seek to 2^62 was accepted, so the failure comes only with the write, which must report 0
  // bytes and leave the size alone.
  EXPECT_EQ(s->Write("x", 1, &n), STG_E_MEDIUMFULL);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(SizeOf(s), 21u);
  s->Release();
}

TEST(MemoryStream, SetSizeTruncatesAndZeroExtends) {
  IStream* s = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  ASSERT_EQ(s->Write("abcdefgh", 8, nullptr), S_OK);
  ASSERT_EQ(s->SetSize(Size(3)), S_OK);
  // The pointer is now at 8 in a stream of 3 bytes, so the next read finds nothing and answers
  // S_FALSE.
  EXPECT_EQ(Where(s), 8u);  // the seek pointer stays
  EXPECT_EQ(SizeOf(s), 3u);
  char c;
  // Starts at a value the read cannot give, so the 0 checked below must have been written by the
  // call.
  ULONG n = 9;
  EXPECT_EQ(s->Read(&c, 1, &n), S_FALSE);
  EXPECT_EQ(n, 0u);
  ASSERT_EQ(s->SetSize(Size(6)), S_OK);
  // Growing again gives zeros, not the "def" that stood there before the cut.
  EXPECT_EQ(ReadFrom(s, 0, 10), std::string("abc\0\0\0", 6));
  s->Release();
}

TEST(MemoryStream, ClonesShareContentButNotThePointer) {
  IStream* s = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  ASSERT_EQ(s->Write("0123456789", 10, nullptr), S_OK);
  ASSERT_EQ(s->Seek(Move(4), STREAM_SEEK_SET, nullptr), S_OK);
  IStream* c = nullptr;
  ASSERT_EQ(s->Clone(&c), S_OK);
  // A clone starts where the original stands and then moves by itself: its write covers positions
  // 4 and 5 and takes it to 6, while the original stays at 4.
  EXPECT_EQ(Where(c), 4u);
  ASSERT_EQ(c->Write("xy", 2, nullptr), S_OK);
  EXPECT_EQ(Where(c), 6u);
  EXPECT_EQ(Where(s), 4u);
  EXPECT_EQ(ReadFrom(s, 0, 10), "0123xy6789");
  // The clone keeps the block alive after the original is gone.
  s->Release();
  EXPECT_EQ(ReadFrom(c, 2, 4), "23xy");
  // The handle still belongs to the stream, which was created with TRUE and frees the block with
  // its last user, so the test must not free it.
  HGLOBAL h = nullptr;
  ASSERT_EQ(GetHGlobalFromStream(c, &h), S_OK);
  EXPECT_EQ(BlockBytes(h), "0123xy6789");
  c->Release();
}

TEST(MemoryStream, CopyToCopiesFromTheSeekPointer) {
  IStream* src = nullptr;
  IStream* dst = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &src), S_OK);
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &dst), S_OK);
  std::string big(150000, '\0');
  // The pattern repeats every 251 bytes, so a copy that is off by some power-of-two buffer size
  // does not match by chance.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
  ASSERT_EQ(src->Write(big.data(), static_cast<ULONG>(big.size()), nullptr), S_OK);
  ASSERT_EQ(src->Seek(Move(100), STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(dst->Write("head", 4, nullptr), S_OK);

  ULARGE_INTEGER read{}, written{};
  ASSERT_EQ(src->CopyTo(dst, Size(70000), &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 70000u);
  EXPECT_EQ(written.QuadPart, 70000u);
  // The source moves from 100 to 70100, and the target from 4 to 70004: both pointers advance by
  // what was copied.
  EXPECT_EQ(Where(src), 70100u);
  EXPECT_EQ(Where(dst), 70004u);
  // Asking for more than is left copies what there is.
  ASSERT_EQ(src->CopyTo(dst, Size(~0ull), &read, &written), S_OK);
  // 150000 - 70100 = 79900 bytes are left; running out of source is not an error.
  EXPECT_EQ(read.QuadPart, big.size() - 70100);
  // The target holds 4 + 149900 = 149904 bytes. Asking for 200000 shows that nothing more was
  // written.
  EXPECT_EQ(ReadFrom(dst, 0, 200000), "head" + big.substr(100));
  src->Release();
  dst->Release();
}

TEST(MemoryStream, StatAndInterfaces) {
  IStream* s = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  ASSERT_EQ(s->Write("abc", 3, nullptr), S_OK);
  STATSTG st;
  // The structure is filled with a non-zero pattern, so the null name below proves that Stat sets
  // the field itself.
  std::memset(&st, 0xCC, sizeof st);
  ASSERT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(st.type, static_cast<DWORD>(STGTY_STREAM));
  EXPECT_EQ(st.cbSize.QuadPart, 3u);
  EXPECT_EQ(st.pwcsName, nullptr);  // a memory block has no name
  EXPECT_EQ(s->Stat(nullptr, STATFLAG_DEFAULT), STG_E_INVALIDPOINTER);

  ISequentialStream* seq = nullptr;
  ASSERT_EQ(s->QueryInterface(IID_PPV_ARGS(&seq)), S_OK);
  // IStream extends ISequentialStream, so both interfaces share one address.
  EXPECT_EQ(static_cast<void*>(seq), static_cast<void*>(s));
  seq->Release();
  IUnknown* unk = nullptr;
  ASSERT_EQ(s->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
  unk->Release();
  s->Release();
}

// Covers a block the caller made and keeps: the stream takes its content and size from it, grows
// it, and leaves it behind on release.
TEST(MemoryStream, OverAnExistingBlock) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 5);
  ASSERT_NE(h, nullptr);
  std::memcpy(GlobalLock(h), "seed!", 5);
  GlobalUnlock(h);

  IStream* s = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(h, FALSE, &s), S_OK);
  EXPECT_EQ(SizeOf(s), 5u);  // the block's size
  EXPECT_EQ(ReadFrom(s, 0, 16), "seed!");
  ASSERT_EQ(s->Seek(Move(0), STREAM_SEEK_END, nullptr), S_OK);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(s->Write("0123456789", 10, nullptr), S_OK);

  HGLOBAL got = nullptr;
  ASSERT_EQ(GetHGlobalFromStream(s, &got), S_OK);
  EXPECT_EQ(got, h);  // a movable block keeps its handle as it grows
  // 5 + 100 * 10 = 1005: the block is exactly as large as the content.
  EXPECT_EQ(GlobalSize(got), 1005u);
  std::string expected = "seed!";
  for (int i = 0; i < 100; ++i) expected += "0123456789";
  EXPECT_EQ(BlockBytes(got), expected);

  // Without fDeleteOnRelease the block outlives the stream, sized to it.
  ASSERT_EQ(s->Write("+", 1, nullptr), S_OK);
  s->Release();
  EXPECT_EQ(BlockBytes(h), expected + "+");
  // The caller still owns the handle and frees it; GlobalFree answers null on success.
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(MemoryStream, GetHGlobalRefusesOtherStreams) {
  // A stream that is not over a memory block. Every method refuses, so the call under test cannot
  // succeed by using the interface and has to recognise its own kind of stream.
  struct NotMine final : PlatComObject<IStream> {
    HRESULT STDMETHODCALLTYPE Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }
  };
  auto* other = new NotMine;
  // Starts non-null, so the check below shows that the refusal clears the caller's handle.
  HGLOBAL h = reinterpret_cast<HGLOBAL>(0x1);
  EXPECT_EQ(GetHGlobalFromStream(other, &h), E_INVALIDARG);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(GetHGlobalFromStream(nullptr, &h), E_INVALIDARG);
  other->Release();
}

}  // namespace
