// IFF and AIFF chunks: the 80-bit sample rate, AIFC compression, formats,
// markers and deleting a chunk.
#include <gtest/gtest.h>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/chunkio.h"
#include "tarnk/media/iff.h"
#include "tests/tarn/tarnk/media/media_test_util.h"
#include "tarnk/dsp/kernels/sampletype.h"

using namespace mediatest;
using kvmedia::FccBE;

namespace {

// The big-endian counterpart of Chunk. The size field leaves out the pad byte: a body of "abc"
// records 3 but takes 12 bytes with its header.
std::string BeChunk(const std::string& id, const std::string& body) {
  std::string s = id;
  Be32(s, static_cast<uint32_t>(body.size()));
  s += body;
  if (body.size() & 1) s += '\0';
  return s;
}

// The form size counts the 4 bytes of the type and the chunks, but not "FORM" and the size field
// itself.
std::string Form(const std::string& type, const std::string& chunks) {
  std::string s = "FORM";
  Be32(s, static_cast<uint32_t>(4 + chunks.size()));
  return s + type + chunks;
}

// Builds the body of a COMM chunk: 2 + 4 + 2 + 10 = 18 bytes for AIFF. For AIFC the caller adds
// the compression id and its counted name, so "NONE" with an empty name makes 23 bytes, which
// BeChunk pads.
std::string Comm(WORD channels, DWORD frames, WORD bits, const std::string& rate10, const std::string& aifc = "") {
  std::string c;
  Be16(c, channels);
  Be32(c, frames);
  Be16(c, bits);
  return c + rate10 + aifc;
}

// 44100 as an 80-bit float. The exponent 0x400E less the bias 0x3FFF is 15, so the top mantissa
// word 0xAC44 is the whole number 44100. The length is given because the literal contains zero
// bytes.
const std::string k44100("\x40\x0E\xAC\x44\0\0\0\0\0\0", 10);

// Builds the body of an SSND chunk: the offset, a block size of 0, then offset filler bytes 'p'
// before the first sample, so a reader that ignores the offset lands on a 'p'.
std::string Ssnd(const std::string& samples, DWORD offset = 0) {
  std::string s;
  Be32(s, offset);
  Be32(s, 0);
  return s + std::string(offset, 'p') + samples;
}

TEST(Aiff, ExtendedSampleRates) {
  const WORD m44100[4] = {0xAC44, 0, 0, 0};
  EXPECT_EQ(aiff_ConvertRate(0x400E, m44100), 44100u);
  EXPECT_EQ(aiff_ConvertRate(0xC00E, m44100), 44100u);  // sign set: 44100 whatever the mantissa
  for (DWORD rate : {8000u, 11025u, 22050u, 44100u, 48000u, 96000u, 192000u, 1u}) {
    WORD e = 0, m[4];
    aiff_CreateRate(rate, &e, m);
    EXPECT_EQ(aiff_ConvertRate(e, m), rate) << rate;
  }
  WORD e = 0, m[4];
  aiff_CreateRate(44100, &e, m);
  EXPECT_EQ(e, 0x400E);
  EXPECT_EQ(m[0], 0xAC44);
  EXPECT_EQ(m[1] | m[2] | m[3], 0);
  aiff_CreateRate(384000, &e, m);
  EXPECT_EQ(aiff_ConvertRate(e, m), 192000u);  // larger rates come back halved
}

TEST(Aiff, FormatsOfAiffAndAifc) {
  struct Case {
    std::string file;
    BOOL aiff;
    WORD tag, align;
    DWORD frames;
  };
  const std::string s8(10, 'a'), s16(40, 'b');
  const Case cases[] = {
      {Form("AIFF", BeChunk("COMM", Comm(1, 10, 8, k44100)) + BeChunk("SSND", Ssnd(s8))), TRUE, WAVE_FORMAT_KV_PCM8S, 1,
       10},
      {Form("AIFF", BeChunk("COMM", Comm(2, 100, 16, k44100)) + BeChunk("SSND", Ssnd(s16, 3))), TRUE,
       WAVE_FORMAT_KV_PCMBE, 4, 10},
      {Form("AIFC", BeChunk("COMM", Comm(2, 10, 16, k44100, std::string("NONE\0", 5)))), TRUE, WAVE_FORMAT_KV_PCMBE, 4,
       0},
      {Form("AIFC", BeChunk("COMM", Comm(2, 10, 16, k44100, std::string("sowt\0", 5)))), FALSE, 0, 0, 0},
      {Form("WAVE", ""), FALSE, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Scratch s;
    s.put(c.file);
    File f(s.win(), false);
    BOOL aifc = 7;
    DWORD formSize = 0;
    EXPECT_EQ(iff_IsAIFFFileEx(f.get(), &formSize, &aifc), c.aiff);
    // Refused files have no further expectations; the rest of their row is zeros.
    if (!c.aiff) continue;
    EXPECT_EQ(formSize, c.file.size() - 8);
    WAVEFORMATEX w = {};
    DWORD frames = 0, offset = 0;
    const HRESULT hr = iff_GetAIFFWfx(f.get(), &w, &frames, &offset);
    // The format is checked before hr, because it must be filled in even when the sound chunk is
    // missing and the call returns KVERR_NOTFOUND.
    EXPECT_EQ(w.wFormatTag, c.tag);
    EXPECT_EQ(w.nBlockAlign, c.align);
    EXPECT_EQ(w.nSamplesPerSec, 44100u);
    if (c.frames) {
      ASSERT_EQ(hr, 0);
      // The count comes from the sound data and not from COMM: the second case claims 100 frames,
      // but 40 bytes at 4 bytes a frame are 10.
      EXPECT_EQ(frames, c.frames);
      // The offset points at the first sample. In the second case that is 12 for the form, 26 for
      // COMM, 8 for the SSND header, 8 for its two fields and 3 filler bytes: 57.
      EXPECT_EQ(c.file.substr(offset, 1), c.tag == WAVE_FORMAT_KV_PCM8S ? "a" : "b");
    } else {
      EXPECT_EQ(hr, KVERR_NOTFOUND);  // no sound chunk
    }
  }
}

TEST(Aiff, DamagedCommAndSoundChunks) {
  Scratch s;
  // A COMM chunk too small for its fields, and a sound chunk smaller than
  // its own offset.
  s.put(Form("AIFF", BeChunk("COMM", "short") + BeChunk("SSND", Ssnd("x"))));
  File f(s.win(), false);
  WAVEFORMATEX w = {};
  // The body "short" has 5 of the 18 bytes needed. The null arguments show that the frame count
  // and offset are optional.
  EXPECT_EQ(iff_GetAIFFWfx(f.get(), &w, nullptr, nullptr), KVERR_FILECORRUPT);
  std::string ssnd;
  // An offset of 1000 in a chunk whose body is only 8 bytes leaves no samples. This counts as an
  // empty sound and not as an error.
  Be32(ssnd, 1000);
  Be32(ssnd, 0);
  s.put(Form("AIFF", BeChunk("COMM", Comm(1, 5, 16, k44100)) + BeChunk("SSND", ssnd)));
  File g(s.win(), false);
  // Starts at 9 so that the 0 expected below must have been written by the call.
  DWORD frames = 9;
  EXPECT_EQ(iff_GetAIFFWfx(g.get(), &w, &frames, nullptr), 0);
  EXPECT_EQ(frames, 0u);
}

// Sizes above 32 bits, of 0 bits or not in whole bytes are unsupported, while a zero rate or no
// channels means a corrupt file. The 32-bit row is the largest size accepted.
TEST(Aiff, ImpossibleSampleSizesAndRatesAreRefused) {
  const std::string zeroRate(10, '\0');
  struct Case {
    WORD channels, bits;
    std::string rate;
    HRESULT expected;
  } cases[] = {
      {1, 33, k44100, KVERR_UNSUPPORTEDFORMAT}, {1, 12, k44100, KVERR_UNSUPPORTEDFORMAT},
      {1, 0, k44100, KVERR_UNSUPPORTEDFORMAT},  {1, 16, zeroRate, KVERR_FILECORRUPT},
      {0, 16, k44100, KVERR_FILECORRUPT},       {1, 32, k44100, 0},
  };
  for (const Case& c : cases) {
    Scratch s;
    s.put(Form("AIFF", BeChunk("COMM", Comm(c.channels, 2, c.bits, c.rate)) + BeChunk("SSND", Ssnd("12345678"))));
    File f(s.win(), false);
    WAVEFORMATEX w = {};
    EXPECT_EQ(iff_GetAIFFWfx(f.get(), &w, nullptr, nullptr), c.expected) << c.bits;
  }
}

TEST(Aiff, MarkersAndTheirPadBytes) {
  std::string mark;
  Be16(mark, 3);
  Be16(mark, 1);
  Be32(mark, 100);
  // The count byte and the text together must be even: 1 + 4 needs a pad byte, 1 + 3 does not. The
  // literal is split because "\x04beg1" would read the letters b and e as further hex digits.
  mark += std::string("\x04" "beg1" "\0", 6);  // 4 characters: one pad byte
  Be16(mark, 2);
  Be32(mark, 200);
  mark += std::string("\x03" "end", 4);  // 3 characters: none
  Be16(mark, 7);
  Be32(mark, 300);
  mark += std::string("\x00\x00", 2);
  Scratch s;
  s.put(Form("AIFF", BeChunk("COMM", Comm(1, 5, 16, k44100)) + BeChunk("MARK", mark)));
  File f(s.win(), false);
  tKVIFFMARKER m;
  // Finding 2 and 7 requires stepping correctly over a padded and an unpadded name before them.
  for (WORD id : {1, 2, 7}) {
    ASSERT_EQ(iff_FindMarker(f.get(), &m, id), 0) << id;
    const WORD got = m.id;  // copied out of the packed record
    const DWORD position = m.position;
    EXPECT_EQ(got, id);
    EXPECT_EQ(position, id == 7 ? 300u : id * 100u);
  }
  EXPECT_EQ(iff_FindMarker(f.get(), &m, 5), KVERR_NOTFOUND);
}

TEST(Aiff, DeletingAChunkLowersTheFormSize) {
  const std::string comm = BeChunk("COMM", Comm(1, 5, 16, k44100));
  const std::string file = Form("AIFF", comm + BeChunk("MARK", "abc") + BeChunk("SSND", Ssnd("zz")));
  Scratch s;
  s.put(file);
  {
    // The inner scope closes the handle before the file's bytes are read back.
    File f(s.win());
    DWORD deleted = 0;
    ASSERT_EQ(iff_DeleteChunk(f.get(), FccBE("MARK"), &deleted), 0);
    // The 8-byte header, 3 bytes of body and the pad byte.
    EXPECT_EQ(deleted, 12u);
    EXPECT_EQ(iff_DeleteChunk(f.get(), FccBE("INST"), &deleted), KVERR_NOTFOUND);
  }
  // Form computes its size afresh, so this comparison covers the lowered form size as well as the
  // closed gap. It also shows that the failed search for INST changed nothing.
  EXPECT_EQ(s.bytes(), Form("AIFF", comm + BeChunk("SSND", Ssnd("zz"))));
}

}  // namespace
