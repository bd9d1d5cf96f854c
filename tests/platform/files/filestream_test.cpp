/*
 * Exercises streams opened on files: how the mode and create flag decide what happens to the file,
 * then reading, writing, seeking, resizing, copying and deletion on release. Each test works in
 * its own temporary directory and compares what the stream reports with what is on disk. A stream
 * that was opened successfully is released by the test, and some results, such as the deletion,
 * only show after that release.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files/filestream.h"
#include "platform/lasterror.h"
#include "platform/com/taskmem.h"
#include "support/test_env.h"

namespace {

// Rewinds the stream and collects its contents in 7-byte pieces until a read comes back short. The
// small buffer forces several reads on longer content, and a length that is a multiple of 7 takes
// one more read, which returns nothing. SUCCEEDED is used because a short read reports S_FALSE,
// which is still a success code. The seek pointer is left at the end.
std::string ReadAll(IStream* s) {
  LARGE_INTEGER zero{};
  EXPECT_EQ(s->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
  std::string out;
  char buf[7];
  ULONG got = 0;
  do {
    EXPECT_TRUE(SUCCEEDED(s->Read(buf, sizeof buf, &got)));
    out.append(buf, got);
  } while (got == sizeof buf);
  return out;
}

TEST(FileStream, CreationFollowsModeAndCreateFlag) {
  struct Case {
    DWORD mode;
    BOOL create;
    bool exists;
    HRESULT expected;
    const char* contentAfter;  // null: file absent
  };
  // With STGM_CREATE an existing file is emptied even though create is FALSE. With
  // STGM_FAILIFTHERE the create flag chooses between opening a file that must exist and making one
  // that must not, and a mismatch fails without touching the disk.
  const Case cases[] = {
      {STGM_CREATE | STGM_WRITE, FALSE, true, S_OK, ""},
      {STGM_CREATE | STGM_WRITE, TRUE, false, S_OK, ""},
      {STGM_FAILIFTHERE | STGM_READ, FALSE, true, S_OK, "old"},
      {STGM_FAILIFTHERE | STGM_READ, FALSE, false, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr},
      {STGM_FAILIFTHERE | STGM_WRITE, TRUE, true, HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), "old"},
      {STGM_FAILIFTHERE | STGM_WRITE, TRUE, false, S_OK, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    tarn_test::TempDir dir;
    const std::string name = "case" + std::to_string(n++) + ".bin";
    if (c.exists) {
      ASSERT_TRUE(tarn_test::WriteFile(dir.file(name), "old"));
    }
    // The pointer starts out non-null so that a failing call has to clear it to pass the check
    // below.
    IStream* s = reinterpret_cast<IStream*>(0x1);
    EXPECT_EQ(SHCreateStreamOnFileEx(dir.winPath(name).c_str(), c.mode, 0, c.create, nullptr, &s), c.expected)
        << name;
    if (SUCCEEDED(c.expected)) {
      s->Release();
    } else {
      EXPECT_EQ(s, nullptr);
    }
    EXPECT_EQ(std::filesystem::exists(dir.file(name)), c.contentAfter != nullptr) << name;
    if (c.contentAfter) {
      EXPECT_EQ(tarn_test::ReadFile(dir.file(name)), c.contentAfter) << name;
    }
  }
}

TEST(FileStream, WritesSeeksReadsAndSizesTheFile) {
  tarn_test::TempDir dir;
  IStream* s = nullptr;
  ASSERT_EQ(SHCreateStreamOnFileW(dir.winPath("take.bin").c_str(), STGM_CREATE | STGM_READWRITE, &s), S_OK);
  ULONG put = 0;
  ASSERT_EQ(s->Write("drum", 4, &put), S_OK);
  EXPECT_EQ(put, 4u);
  // Past the end: the gap reads as zeros.
  LARGE_INTEGER to{};
  to.QuadPart = 8;
  ULARGE_INTEGER pos{};
  ASSERT_EQ(s->Seek(to, STREAM_SEEK_SET, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 8u);
  ASSERT_EQ(s->Write("loop", 4, nullptr), S_OK);
  // The explicit length 12 is needed because the string contains zero bytes, where the constructor
  // would otherwise stop.
  EXPECT_EQ(tarn_test::ReadFile(dir.file("take.bin")), std::string("drum\0\0\0\0loop", 12));

  // Six back from the end of 12 bytes is position 6, so the next three bytes are the last two
  // zeros of the gap and the "l".
  to.QuadPart = -6;
  ASSERT_EQ(s->Seek(to, STREAM_SEEK_END, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 6u);
  char buf[16];
  ULONG got = 0;
  EXPECT_EQ(s->Read(buf, 3, &got), S_OK);
  EXPECT_EQ(std::string(buf, got), std::string("\0\0l", 3));
  EXPECT_EQ(s->Read(buf, sizeof buf, &got), S_FALSE);  // the end came first
  EXPECT_EQ(std::string(buf, got), "oop");
  EXPECT_EQ(s->Read(buf, sizeof buf, &got), S_FALSE);
  EXPECT_EQ(got, 0u);
  // The pointer stands at 12, so moving back 100 would put it before the start of the file.
  to.QuadPart = -100;
  EXPECT_EQ(s->Seek(to, STREAM_SEEK_CUR, nullptr), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s->Seek(to, 7, nullptr), STG_E_INVALIDFUNCTION);

  // SetSize cuts the file and leaves the seek pointer alone.
  ULARGE_INTEGER size{};
  size.QuadPart = 2;
  ASSERT_EQ(s->SetSize(size), S_OK);
  EXPECT_EQ(std::filesystem::file_size(dir.file("take.bin")), 2u);
  LARGE_INTEGER zero{};
  // Moving by zero from the current position just reports it: still 12, although the file now ends
  // at 2.
  ASSERT_EQ(s->Seek(zero, STREAM_SEEK_CUR, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 12u);

  STATSTG st;
  ASSERT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(st.type, static_cast<DWORD>(STGTY_STREAM));
  EXPECT_EQ(st.cbSize.QuadPart, 2u);
  EXPECT_NE(st.mtime.dwLowDateTime | st.mtime.dwHighDateTime, 0u);
  ASSERT_NE(st.pwcsName, nullptr);
  EXPECT_EQ(std::u16string(st.pwcsName), u"take.bin");
  // Stat allocated the name for the caller, who has to free it; with STATFLAG_NONAME below there
  // is nothing to free.
  CoTaskMemFree(st.pwcsName);
  ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.pwcsName, nullptr);
  EXPECT_EQ(s->Commit(STGC_DEFAULT), S_OK);
  IStream* clone = reinterpret_cast<IStream*>(0x1);
  EXPECT_EQ(s->Clone(&clone), E_NOTIMPL);
  EXPECT_EQ(clone, nullptr);
  s->Release();
}

TEST(FileStream, AccessModesAreEnforced) {
  tarn_test::TempDir dir;
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("ro.bin"), "keep"));
  IStream* s = nullptr;
  ASSERT_EQ(SHCreateStreamOnFileW(dir.winPath("ro.bin").c_str(), STGM_READ, &s), S_OK);
  // Starting from 9 shows that the refused write itself sets the count to zero.
  ULONG put = 9;
  EXPECT_EQ(s->Write("x", 1, &put), STG_E_ACCESSDENIED);
  EXPECT_EQ(put, 0u);
  EXPECT_EQ(ReadAll(s), "keep");
  s->Release();

  ASSERT_EQ(SHCreateStreamOnFileW(dir.winPath("ro.bin").c_str(), STGM_WRITE, &s), S_OK);
  char c;
  EXPECT_EQ(s->Read(&c, 1, nullptr), STG_E_ACCESSDENIED);
  s->Release();

  EXPECT_EQ(SHCreateStreamOnFileW(dir.winPath("ro.bin").c_str(), STGM_READ | STGM_TRANSACTED, &s), STG_E_INVALIDFLAG);
  // The access values are 0 for read, 1 for write and 2 for both, so 3 matches none of them.
  EXPECT_EQ(SHCreateStreamOnFileW(dir.winPath("ro.bin").c_str(), 3, &s), STG_E_INVALIDFLAG);
  EXPECT_EQ(SHCreateStreamOnFileW(nullptr, STGM_READ, &s), E_INVALIDARG);
}

TEST(FileStream, DeleteOnReleaseRemovesTheFile) {
  tarn_test::TempDir dir;
  IStream* s = nullptr;
  ASSERT_EQ(SHCreateStreamOnFileW(dir.winPath("scratch.tmp").c_str(),
                                  STGM_CREATE | STGM_READWRITE | STGM_DELETEONRELEASE, &s),
            S_OK);
  ASSERT_EQ(s->Write("abc", 3, nullptr), S_OK);
  EXPECT_TRUE(std::filesystem::exists(dir.file("scratch.tmp")));
  s->Release();
  EXPECT_FALSE(std::filesystem::exists(dir.file("scratch.tmp")));
}

TEST(FileStream, CopyToAnotherFileStream) {
  tarn_test::TempDir dir;
  std::string big(200000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("src.bin"), big));
  IStream* src = nullptr;
  IStream* dst = nullptr;
  ASSERT_EQ(SHCreateStreamOnFileW(dir.winPath("src.bin").c_str(), STGM_READ, &src), S_OK);
  ASSERT_EQ(SHCreateStreamOnFileW(dir.winPath("dst.bin").c_str(), STGM_CREATE | STGM_WRITE, &dst), S_OK);
  LARGE_INTEGER skip{};
  skip.QuadPart = 10;
  // CopyTo starts at the source's current position, so the first 10 bytes are left out and 199990
  // are copied.
  ASSERT_EQ(src->Seek(skip, STREAM_SEEK_SET, nullptr), S_OK);
  ULARGE_INTEGER cb{}, read{}, written{};
  cb.QuadPart = ~0ull;  // everything left
  ASSERT_EQ(src->CopyTo(dst, cb, &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, big.size() - 10);
  EXPECT_EQ(written.QuadPart, big.size() - 10);
  EXPECT_EQ(src->CopyTo(nullptr, cb, &read, &written), STG_E_INVALIDPOINTER);
  src->Release();
  dst->Release();
  EXPECT_EQ(tarn_test::ReadFile(dir.file("dst.bin")), big.substr(10));
}

}  // namespace
