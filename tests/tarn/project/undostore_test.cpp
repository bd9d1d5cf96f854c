// The undo journal's block compressor and memory stream: the layout cases,
// agreement with an independent coder in both directions, and an expander
// that stays in bounds on damaged input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "project/undo/undomemstream.h"
#include "project/undo/undostore.h"
#include "support/test_env.h"

namespace {

// The output gets 256 bytes more than the input, the least the compressor accepts. On failure the
// result is empty, which callers use as the sign that the data did not shrink.
std::vector<BYTE> UndoStoreTest_Compress(const std::vector<BYTE>& in, HRESULT* result = nullptr) {
  std::vector<BYTE> out(in.size() + 256);
  DWORD length = 0;
  const HRESULT hr = UndoStoreCompress(in.data(), static_cast<DWORD>(in.size()), out.data(),
                                       static_cast<DWORD>(out.size()), &length);
  if (result) *result = hr;
  out.resize(SUCCEEDED(hr) ? length : 0);
  return out;
}

// At least one byte is allocated so that the pointer is valid even for a capacity of 0, while the
// real capacity is what gets passed on.
std::vector<BYTE> UndoStoreTest_Expand(const std::vector<BYTE>& in, DWORD capacity, HRESULT* result) {
  std::vector<BYTE> out(capacity ? capacity : 1);
  DWORD length = 0;
  *result = UndoStoreDecompress(in.data(), static_cast<DWORD>(in.size()), out.data(), capacity, &length);
  out.resize(length);
  return out;
}

// Payload-shaped data: little-endian records with small counters, texts and
// zero runs, as record writers produce.
std::vector<BYTE> UndoStoreTest_Payload(std::mt19937& random, size_t bytes) {
  // The generator comes in by reference, so successive calls give different data while a fixed
  // seed keeps each run the same.
  std::vector<BYTE> out;
  const char16_t* names[] = {u"Drums", u"Bass line", u"Copy of Bass", u"Vocals take 3"};
  for (DWORD i = 0; out.size() < bytes; ++i) {
    const DWORD fields[] = {120, i, 0, 0, static_cast<DWORD>(random() % 44100), 0xFFFFFFFFu, 24576 * i, 0};
    // Shifting out the low byte first gives little-endian data on any host.
    for (DWORD f : fields)
      for (int b = 0; b < 4; ++b) out.push_back(static_cast<BYTE>(f >> (8 * b)));
    // The names are plain ASCII, so the low byte and a zero form the UTF-16 character.
    for (const char16_t* c = names[i % 4]; *c; ++c) {
      out.push_back(static_cast<BYTE>(*c));
      out.push_back(0);
    }
    out.insert(out.end(), random() % 40, 0);
  }
  // The last record may be cut anywhere, which gives the exact length asked for.
  out.resize(bytes);
  return out;
}

std::vector<BYTE> UndoStoreTest_Random(std::mt19937& random, size_t bytes) {
  std::vector<BYTE> out(bytes);
  for (BYTE& b : out) b = static_cast<BYTE>(random());
  return out;
}

TEST(UndoStoreTest, LayoutCases) {
  // Three bytes are stored, and the whole does not shrink.
  HRESULT hr = S_OK;
  const std::vector<BYTE> abc = {'a', 'b', 'c'};
  std::vector<BYTE> out(abc.size() + 256);
  DWORD length = 0;
  // Six bytes out for three in counts as a failure, yet the block is still written and can be
  // inspected.
  EXPECT_EQ(UndoStoreCompress(abc.data(), 3, out.data(), 259, &length), E_FAIL);
  // The first two bytes are the length of the body that follows, 4, low byte first. 0x80 marks a
  // stored body, and the three input bytes follow.
  EXPECT_EQ(std::vector<BYTE>(out.begin(), out.begin() + 6), (std::vector<BYTE>{4, 0, 0x80, 'a', 'b', 'c'}));
  // A hundred equal bytes: one run item.
  const std::vector<BYTE> same(100, 0x5A);
  // The body is 8 bytes long and starts with 0x40 instead of the stored mark. The run length is
  // kept less 16, so 100 appears as 84, followed by the repeated byte.
  EXPECT_EQ(UndoStoreTest_Compress(same, &hr), (std::vector<BYTE>{8, 0, 0x40, 0, 0x80, 0x00, 0, 0, 84, 0x5A}));
  EXPECT_EQ(hr, S_OK);
  // Slices of 16,384 bytes.
  for (DWORD n : {16384u, 16385u}) {
    std::vector<BYTE> text(n);
    // The text is 22 characters long, so the index never reaches its terminator.
    for (DWORD i = 0; i < n; ++i) text[i] = static_cast<BYTE>("a few words, repeated "[i % 22]);
    const std::vector<BYTE> packed = UndoStoreTest_Compress(text, &hr);
    ASSERT_EQ(hr, S_OK);
    int blocks = 0;
    std::vector<DWORD> sizes;
    // Walks the blocks by their length fields and expands each one alone, which shows how much
    // input each slice covered.
    for (size_t at = 0; at < packed.size(); ++blocks) {
      const DWORD body = packed[at] | packed[at + 1] << 8;
      std::vector<BYTE> one(packed.begin() + at, packed.begin() + at + 2 + body);
      sizes.push_back(static_cast<DWORD>(UndoStoreTest_Expand(one, n, &hr).size()));
      at += 2 + body;
    }
    // One byte over the limit opens a second block for that single byte.
    EXPECT_EQ(sizes, n == 16384 ? std::vector<DWORD>{16384} : (std::vector<DWORD>{16384, 1}));
    EXPECT_EQ(UndoStoreTest_Expand(packed, n, &hr), text);
  }
  // A stored body expands to exactly its length minus one.
  EXPECT_EQ(UndoStoreTest_Expand({4, 0, 0x80, 1, 2, 3}, 16, &hr), (std::vector<BYTE>{1, 2, 3}));
  // Bad arguments.
  EXPECT_EQ(UndoStoreCompress(abc.data(), 3, out.data(), 258, &length), E_INVALIDARG);
  EXPECT_EQ(UndoStoreCompress(nullptr, 3, out.data(), 259, &length), E_INVALIDARG);
}

TEST(UndoStoreTest, MatchesStayWithinTheWindowAndTheSlice) {
  // A pattern that repeats just beyond the 4,095-byte window.
  std::mt19937 random(7);
  std::vector<BYTE> data = UndoStoreTest_Random(random, 4096);
  // Each repeated byte lies 4096 back, one more than the window reaches. A match taken there could
  // not store its distance. At 4136 bytes the data fits one slice, so only the window limit is at
  // play.
  data.insert(data.end(), data.begin(), data.begin() + 40);
  HRESULT hr = S_OK;
  std::vector<BYTE> packed(data.size() + 256);
  DWORD length = 0;
  // The result is ignored because random data may not shrink, and that is no error here.
  UndoStoreCompress(data.data(), static_cast<DWORD>(data.size()), packed.data(), static_cast<DWORD>(packed.size()),
                    &length);
  // Stored or not, the data comes back.
  if (length) {
    packed.resize(length);
    EXPECT_EQ(UndoStoreTest_Expand(packed, static_cast<DWORD>(data.size()), &hr), data);
  }
}

class UndoStoreCrossTest : public ::testing::Test {
 protected:
  std::string Coder() const { return tarn_test::DataDir() + "/../tarn/project/lzrw1kh.py"; }
  bool RunPython(const char* mode, const std::string& in, const std::string& out) {
    // The quotes keep paths with spaces in one piece. python3 must be on the search path, or the
    // test fails at its first run of the coder.
    const std::string command = "python3 '" + Coder() + "' " + mode + " '" + in + "' '" + out + "'";
    return std::system(command.c_str()) == 0;
  }
  tarn_test::TempDir dir;
};

TEST_F(UndoStoreCrossTest, AnIndependentCoderReadsOursAndOursReadsIts) {
  std::mt19937 random(2027);
  // The sizes are chosen around the 16,384-byte slice: 40000 takes three slices, 70000 takes five,
  // and 16385 leaves a last slice of one byte. The random input is there for data that may not
  // shrink.
  std::vector<std::vector<BYTE>> inputs = {UndoStoreTest_Payload(random, 300), UndoStoreTest_Payload(random, 40000),
                                           UndoStoreTest_Random(random, 2000), std::vector<BYTE>(70000, 0),
                                           UndoStoreTest_Payload(random, 16385)};
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    const std::vector<BYTE>& input = inputs[i];
    const std::string raw = dir.file("raw"), ours = dir.file("ours"), theirs = dir.file("theirs"),
                      back = dir.file("back");
    ASSERT_TRUE(tarn_test::WriteFile(raw, std::string(input.begin(), input.end())));
    // Ours → theirs. A payload that does not shrink is stored as it is.
    HRESULT hr = S_OK;
    std::vector<BYTE> packed = UndoStoreTest_Compress(input, &hr);
    // If our coder gave up, only the direction from theirs to ours is checked, and the byte
    // comparison at the end is skipped as well.
    if (SUCCEEDED(hr)) {
      ASSERT_TRUE(tarn_test::WriteFile(ours, std::string(packed.begin(), packed.end())));
      ASSERT_TRUE(RunPython("expand", ours, back));
      EXPECT_EQ(tarn_test::ReadFile(back), std::string(input.begin(), input.end()));
    }
    // Theirs → ours.
    ASSERT_TRUE(RunPython("compress", raw, theirs));
    const std::string t = tarn_test::ReadFile(theirs);
    const std::vector<BYTE> theirBlocks(t.begin(), t.end());
    EXPECT_EQ(UndoStoreTest_Expand(theirBlocks, static_cast<DWORD>(input.size()), &hr), input);
    EXPECT_EQ(hr, S_OK);
    // Both coders follow the same steps, so their blocks agree byte for byte.
    if (!packed.empty()) {
      EXPECT_EQ(packed, theirBlocks);
    }
  }
}

TEST(UndoStoreTest, DamagedBlocksNeverLeaveTheirBuffers) {
  std::mt19937 random(99);
  // 20000 bytes make two blocks, so damage can also hit the second block's length field.
  const std::vector<BYTE> input = UndoStoreTest_Payload(random, 20000);
  HRESULT hr = S_OK;
  const std::vector<BYTE> packed = UndoStoreTest_Compress(input, &hr);
  ASSERT_EQ(hr, S_OK);
  for (int round = 0; round < 400; ++round) {
    std::vector<BYTE> damaged = packed;
    // One to four bytes are overwritten, length and mark bytes included.
    for (int k = 1 + static_cast<int>(random() % 4); k > 0; --k) damaged[random() % damaged.size()] = static_cast<BYTE>(random());
    // About one round in four also cuts the data short, sometimes down to nothing.
    if (random() % 4 == 0) damaged.resize(random() % damaged.size());
    // Exact-size output buffers: ASan reports any write past them.
    std::vector<BYTE> out(input.size());
    DWORD length = 0;
    const HRESULT r = UndoStoreDecompress(damaged.data(), static_cast<DWORD>(damaged.size()), out.data(),
                                          static_cast<DWORD>(out.size()), &length);
    // Damaged data may still expand without an error, so the content is not compared. What must
    // hold is the bound on the length, and a length of 0 after a failure.
    EXPECT_LE(length, out.size());
    if (FAILED(r)) {
      EXPECT_EQ(length, 0u);
    }
  }
}

TEST(UndoMemStreamTest, GrowsIn32KbStepsAndAnExternalBufferNever) {
  UndoMemStream* s = UndoMemStream_Create();
  ASSERT_NE(s, nullptr);
  BYTE one = 7;
  ULONG n = 0;
  EXPECT_EQ(s->Write(&one, 1, &n), S_OK);
  EXPECT_EQ(s->capacity, 32768u);
  // With the byte already written, this fills the 32,768 bytes exactly, so neither the capacity
  // nor the buffer may change until one more byte arrives.
  std::vector<BYTE> more(32767, 1);
  BYTE* before = s->buffer;
  EXPECT_EQ(s->Write(more.data(), 32767, &n), S_OK);
  EXPECT_EQ(s->buffer, before);
  EXPECT_EQ(s->capacity, 32768u);
  EXPECT_EQ(s->Write(&one, 1, &n), S_OK);
  EXPECT_EQ(s->capacity, 65536u);
  EXPECT_EQ(s->size, 32769u);
  // Seek, read back, read past the end.
  LARGE_INTEGER to{};
  ULARGE_INTEGER at{};
  // Origin 0 counts from the start and 2 from the end; 3 is not an origin.
  EXPECT_EQ(s->Seek(to, 0, &at), S_OK);
  BYTE got[2] = {};
  EXPECT_EQ(s->Read(got, 2, &n), S_OK);
  EXPECT_EQ(got[0], 7);
  EXPECT_EQ(got[1], 1);
  EXPECT_EQ(s->Seek(to, 3, &at), STG_E_INVALIDFUNCTION);
  to.QuadPart = -1;
  EXPECT_EQ(s->Seek(to, 0, &at), STG_E_INVALIDFUNCTION);
  to.QuadPart = 0;
  EXPECT_EQ(s->Seek(to, 2, &at), S_OK);
  // Reading at the end is a failure here, not a success with zero bytes.
  EXPECT_EQ(s->Read(got, 1, &n), E_FAIL);
  EXPECT_EQ(s->Write(nullptr, 1, &n), STG_E_INVALIDPOINTER);
  // The stream already has a buffer of its own, so it refuses another.
  EXPECT_EQ(s->Attach(got, 2, 2), E_FAIL);
  s->Release();

  BYTE fixed[8] = {};
  UndoMemStream* e = UndoMemStream_CreateOver(fixed, 8, 0);
  BYTE ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // A write that does not fit is cut short and still succeeds, so a caller has to look at n. Only
  // a write with no room left at all fails.
  EXPECT_EQ(e->Write(ten, 10, &n), S_OK);
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(e->Write(ten, 1, &n), E_FAIL);
  ULARGE_INTEGER big{};
  big.QuadPart = 9;
  EXPECT_EQ(e->SetSize(big), STG_E_MEDIUMFULL);
  e->Release();
  // The array is on the stack and must outlive the stream, which writes into it directly and must
  // not free it.
  EXPECT_EQ(fixed[7], 8);
  UndoMemStream* bad = UndoMemStream_Create();
  // The size of 4 is larger than the capacity of 2.
  EXPECT_EQ(bad->Attach(fixed, 2, 4), E_INVALIDARG);
  UndoMemStream_Destroy(bad, TRUE);
}

}  // namespace
