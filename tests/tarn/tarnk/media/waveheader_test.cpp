// WAV, Wave64 and AIFF headers: exact bytes of the headers we write, what
// sox and libsndfile make of them, what we make of theirs, and repairs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/iff.h"
#include "tarnk/media/riff64.h"
#include "tarnk/media/waveheader.h"
#include "tests/tarn/tarnk/media/media_test_util.h"
#include "tarnk/dsp/kernels/sampletype.h"

using namespace mediatest;

namespace {

// One sample format and what the tools should report for it. Tag 1 is integer PCM and 3 is IEEE
// float. These are the plain tags, even when Make wraps the format as extensible.
struct Fmt {
  const char* name;
  WORD tag;
  WORD bits;
  WORD channels;
  DWORD rate;
  const char* encoding;  // as soxi -e reports it
};

// The format record of a case, extensible when asked (or needed).
WAVEFORMATEXTENSIBLE Make(const Fmt& c, bool extensible) {
  // The whole record is zeroed and the plain format sits at its head, so callers can pass
  // &x.Format either way, and the extension bytes read as zero when the format is plain.
  WAVEFORMATEXTENSIBLE x;
  std::memset(&x, 0, sizeof x);
  x.Format = Pcm(c.channels, c.rate, c.bits, c.tag);
  if (extensible) {
    // Speaker masks indexed by channel count: 1 is front centre, 2 front left and right, 4 adds
    // the back pair, 6 is 5.1. The table ends at 6, so a case with more channels needs a longer
    // one.
    static const DWORD masks[] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F};
    x.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    // The extension is 22 bytes, the difference between the 40 bytes of the extensible record and
    // the 18 of WAVEFORMATEX.
    x.Format.cbSize = 22;
    x.Samples.wValidBitsPerSample = c.bits;
    x.dwChannelMask = masks[c.channels];
    // The subformat GUID carries the plain tag in its first field; the rest is the same for PCM
    // and float.
    x.SubFormat = {static_cast<DWORD>(c.tag), 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  }
  return x;
}

// Frames of a ramp in the case's sample layout, little-endian.
std::string Samples(const WAVEFORMATEX& f, DWORD frames) {
  // A 32-bit format not tagged as float must be the head of a WAVEFORMATEXTENSIBLE, because byte
  // 24, the first byte of the subformat, is read to tell float from integer. 64 bits are taken to
  // be float.
  std::string s;
  for (DWORD i = 0; i < frames * f.nChannels; ++i) {
    const double v = std::sin(i * 0.01) * 0.5;
    if (f.wBitsPerSample == 64) {
      uint64_t b;
      std::memcpy(&b, &v, 8);
      Le64(s, b);
    } else if (f.wBitsPerSample == 32 &&
               (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT || reinterpret_cast<const BYTE*>(&f)[24] == 3)) {
      const float fv = static_cast<float>(v);
      uint32_t b;
      std::memcpy(&b, &fv, 4);
      Le32(s, b);
    } else {
      // Full scale is 2^(bits - 1). With the sine at half amplitude, 16-bit samples stay within
      // 16384 either way, so nothing overflows.
      const int64_t q = static_cast<int64_t>(v * std::ldexp(1.0, f.wBitsPerSample - 1));
      // 8-bit WAV samples are unsigned with silence at 128, while the wider ones are signed and
      // written low byte first.
      if (f.wBitsPerSample == 8) s += static_cast<char>(q + 128);
      for (int b = 0; f.wBitsPerSample > 8 && b < f.wBitsPerSample / 8; ++b) s += static_cast<char>(q >> (8 * b));
    }
  }
  return s;
}

std::string Soxi(const std::string& flag, const std::string& path) {
  // Error output is dropped, so a file that soxi can't read gives an empty string and fails the
  // comparison in the test.
  std::string out = Shell("soxi " + flag + " " + Quote(path) + " 2>/dev/null");
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

const Fmt kFormats[] = {
    {"pcm8 mono", 1, 8, 1, 22050, "Unsigned Integer PCM"},
    {"pcm16 stereo", 1, 16, 2, 44100, "Signed Integer PCM"},
    {"pcm24 stereo", 1, 24, 2, 48000, "Signed Integer PCM"},
    {"pcm32 mono", 1, 32, 1, 96000, "Signed Integer PCM"},
    {"float32 stereo", 3, 32, 2, 44100, "Floating Point PCM"},
    {"float64 mono", 3, 64, 1, 192000, "Floating Point PCM"},
    {"pcm16 5.1", 1, 16, 6, 48000, "Signed Integer PCM"},
    {"pcm24 quad", 1, 24, 4, 44100, "Signed Integer PCM"},
};

TEST(WaveHeader, EmptyWavAndWave64Headers) {
  Scratch s;
  const WAVEFORMATEX f = Pcm(2, 44100, 16);
  ASSERT_EQ(KvInitializeWav(s.win().c_str(), &f, CREATE_ALWAYS), 0);
  // All 18 bytes of WAVEFORMATEX are written, the zero cbSize included, and not the 16 of the
  // shortest "fmt " body.
  std::string fmt(reinterpret_cast<const char*>(&f), 18);
  std::string expect = "RIFF";
  // 4 bytes for "WAVE", 8 + 18 for "fmt " and 8 for the empty data header make 38. The file is 8
  // longer, 46.
  Le32(expect, 38);
  expect += "WAVEfmt ";
  Le32(expect, 18);
  expect += fmt + "data";
  Le32(expect, 0);
  EXPECT_EQ(s.bytes(), expect);

  ASSERT_EQ(KvInitializeWav64(s.win().c_str(), &f, OPEN_EXISTING), 0);  // emptied, not opened
  const std::string w = s.bytes();
  // 40 bytes of file header, 24 + 18 for the format, 6 of padding and 24 for the data header make
  // 112.
  ASSERT_EQ(w.size(), 112u);
  // Wave64 sizes include their own headers: the file size counts the whole file, the format chunk
  // is 24 + 18 = 42, and an empty data chunk is 24.
  EXPECT_EQ(GetLe64(w, 16), 112u);
  EXPECT_EQ(GetLe64(w, 40 + 16), 42u);
  // Chunks start on multiples of 8, so the format chunk's end at 82 is filled up to 88. Its size
  // field leaves the filling out.
  EXPECT_EQ(w.substr(82, 6), std::string(6, '\0'));
  EXPECT_EQ(GetLe64(w, 88 + 16), 24u);
  EXPECT_EQ(w.substr(88, 16), GuidBytes(KVGUID_W64_DATA));

  // A JUNK chunk needs 8 bytes on top of the plain 46, so 54 is the smallest header with one. The
  // odd 53 is rounded up to it, while 52 is refused.
  ASSERT_EQ(KvInitializeWavWithJunk(s.win().c_str(), &f, CREATE_ALWAYS, 53), 0);
  const std::string j = s.bytes();
  ASSERT_EQ(j.size(), 54u);
  EXPECT_EQ(j.substr(38, 4), "JUNK");
  EXPECT_EQ(GetLe32(j, 42), 0u);
  EXPECT_EQ(GetLe32(j, 4), 46u);
  EXPECT_EQ(KvInitializeWavWithJunk(s.win().c_str(), &f, CREATE_ALWAYS, 52), E_INVALIDARG);

  Scratch missing;
  EXPECT_EQ(KvInitializeWav(missing.win().c_str(), &f, OPEN_EXISTING), KVERR_FILEOPEN);
}

TEST(WaveHeader, UnwritableFormatsAreRefused) {
  WAVEFORMATEX f20 = Pcm(2, 44100, 20);
  f20.nBlockAlign = 4;  // even with a block align that matches its bytes
  WAVEFORMATEX badAlign = Pcm(2, 44100, 16);
  // Two channels of 16 bits need 4 bytes per frame, so 3 contradicts the other fields.
  badAlign.nBlockAlign = 3;
  WAVEFORMATEX extra = Pcm(2, 44100, 16);
  // A plain PCM format that announces extra bytes is refused as well.
  extra.cbSize = 2;
  Scratch s;
  s.put(std::string(200, '\0'));
  for (const WAVEFORMATEX* f : {&f20, &badAlign, &extra}) {
    EXPECT_EQ(KvInitializeWav(s.win().c_str(), f, CREATE_ALWAYS), KVERR_UNSUPPORTEDMEDIATYPE);
    EXPECT_EQ(KvInitializeWav64(s.win().c_str(), f, CREATE_ALWAYS), KVERR_UNSUPPORTEDMEDIATYPE);
    EXPECT_EQ(KvInitializeWavWithJunk(s.win().c_str(), f, CREATE_ALWAYS, 64), KVERR_UNSUPPORTEDMEDIATYPE);
    File h(s.win());
    EXPECT_EQ(KvInsertWavHeader(h.get(), f, 0, 46), KVERR_UNSUPPORTEDMEDIATYPE);
    EXPECT_EQ(KvInsertW64Header(h.get(), f, 0, 112), KVERR_UNSUPPORTEDMEDIATYPE);
  }
  EXPECT_EQ(KvSetFileWfx(s.win().c_str(), &f20), KVERR_UNSUPPORTEDMEDIATYPE);
}

TEST(WaveHeader, InsertedHeaderSizes) {
  const WAVEFORMATEX f = Pcm(1, 8000, 16);
  Scratch s;
  s.put(std::string(300, 'x'));
  File h(s.win());
  h.seek(77);
  // The space beyond the 46 bytes is filled by a JUNK chunk, whose header alone takes 8. A gap of
  // 1 to 7 bytes can't be described, and 44 is too short even without one.
  for (DWORD size = 47; size <= 53; ++size) EXPECT_EQ(KvInsertWavHeader(h.get(), &f, 10, size), KVERR_NEEDSUPDATE);
  EXPECT_EQ(KvInsertWavHeader(h.get(), &f, 10, 44), KVERR_NEEDSUPDATE);
  ASSERT_EQ(KvInsertWavHeader(h.get(), &f, 10, 54), 0);
  // Inserting a header writes at the start of the file but gives the caller's position back.
  EXPECT_EQ(h.pos(), 77u);
  std::string b = s.bytes();
  EXPECT_EQ(b.substr(38, 8), std::string("JUNK\0\0\0\0", 8));
  // The RIFF size covers the 54-byte header and 10 data bytes, less the first 8.
  EXPECT_EQ(GetLe32(b, 4), 56u);
  // A filler chunk in Wave64 has a 24-byte header. These sizes leave gaps of 1, 8 and 16 bytes
  // after the 112, and 136 is the first that leaves enough.
  for (ULONGLONG size : {113ull, 120ull, 128ull}) EXPECT_EQ(KvInsertW64Header(h.get(), &f, 10, size), KVERR_NEEDSUPDATE);
  ASSERT_EQ(KvInsertW64Header(h.get(), &f, 10, 136), 0);
  b = s.bytes();
  EXPECT_EQ(b.substr(88, 16), GuidBytes(KVGUID_W64_JUNK));
  EXPECT_EQ(GetLe64(b, 104), 24u);
  // The size counts the whole file here: 136 for the header and 10 for the data.
  EXPECT_EQ(GetLe64(b, 16), 146u);
  Scratch tiny;
  tiny.put(std::string(40, 'x'));
  File t(tiny.win());
  EXPECT_EQ(KvInsertWavHeader(t.get(), &f, 0, 46), KVERR_NEEDSUPDATE);  // shorter than a header
}

// Writes a file of the case with our header in front of the samples, then
// asks sox and libsndfile what they see.
void CheckWithTools(const Fmt& c, bool extensible, bool w64, bool haveSndfileInfo) {
  Scratch s;
  // The extension has to fit the content, because sox picks its reader by it.
  s.name = w64 ? "t.w64" : "t.wav";
  const WAVEFORMATEXTENSIBLE x = Make(c, extensible);
  const WAVEFORMATEX* f = &x.Format;
  const DWORD frames = 1000;
  ASSERT_EQ(w64 ? KvInitializeWav64(s.win().c_str(), f, CREATE_ALWAYS) : KvInitializeWav(s.win().c_str(), f, CREATE_ALWAYS), 0)
      << c.name;
  // The header for an empty file is written first to learn its length. The samples go behind it,
  // and the insert call then overwrites the same bytes with the real sizes, so the data does not
  // move.
  const std::string header = s.bytes();
  const std::string data = Samples(*f, frames);
  s.put(header + data);
  {
    File h(s.win());
    ASSERT_EQ(w64 ? KvInsertW64Header(h.get(), f, data.size(), header.size())
                  : KvInsertWavHeader(h.get(), f, static_cast<DWORD>(data.size()), static_cast<DWORD>(header.size())),
              0)
        << c.name;
  }
  const std::string what = std::string(c.name) + (extensible ? " extensible" : "") + (w64 ? " w64" : " wav");
  const SoxiReport soxi = SoxiOf(s.path());
  EXPECT_EQ(soxi.channels, std::to_string(c.channels)) << what << "\n" << soxi.text;
  EXPECT_EQ(soxi.rate, std::to_string(c.rate)) << what << "\n" << soxi.text;
  // soxi counts samples per channel, which is the same as frames.
  EXPECT_EQ(soxi.samples, std::to_string(frames)) << what << "\n" << soxi.text;
  EXPECT_EQ(soxi.encoding, c.encoding) << what << "\n" << soxi.text;
  if (c.tag == 1) {
    EXPECT_EQ(soxi.bits, std::to_string(c.bits)) << what << "\n" << soxi.text;
  }
  if (haveSndfileInfo) {
    const std::string info = Shell("sndfile-info " + Quote(s.path()) + " 2>&1");
    EXPECT_NE(info.find("Frames      : " + std::to_string(frames)), std::string::npos) << what << "\n" << info;
    EXPECT_NE(info.find("Channels    : " + std::to_string(c.channels)), std::string::npos) << what;
    // Leaving out the first letter finds both "Error" and "error".
    EXPECT_EQ(info.find("rror"), std::string::npos) << what << "\n" << info;
    if (extensible) {
      EXPECT_NE(info.find("WAVE_FORMAT_EXTENSIBLE"), std::string::npos) << what << "\n" << info;
    }
  }
  // And we read our own file back.
  ULONGLONG n = 0, offset = 0;
  WAVEFORMATEX* back = KvGetFileWfx(s.win().c_str(), &n, &offset);
  ASSERT_NE(back, nullptr) << what;
  // The tag comes back as stored, so an extensible format is not reduced to the plain tag of its
  // subformat.
  EXPECT_EQ(back->wFormatTag, f->wFormatTag);
  EXPECT_EQ(back->nChannels, c.channels);
  EXPECT_EQ(n, frames);
  EXPECT_EQ(offset, header.size());
  // The returned format is a block that the caller owns and releases with free.
  std::free(back);
}

TEST(WaveHeader, FilesWeWriteAreReadByOutsideTools) {
  if (!HaveTool("soxi")) GTEST_SKIP() << "sox is not installed";
  const bool haveSndfileInfo = HaveTool("sndfile-info");
  for (const Fmt& c : kFormats) {
    for (bool w64 : {false, true}) {
      // Formats with more than two channels are written only as extensible, where the mask says
      // which speakers they mean.
      if (c.channels <= 2) CheckWithTools(c, false, w64, haveSndfileInfo);
      // libsndfile (which sox uses for Wave64) implements no extensible float
      // in Wave64; the WAV form of those is checked.
      if (!(w64 && c.tag == 3)) CheckWithTools(c, true, w64, haveSndfileInfo);
    }
  }
}

// The sample bytes sox writes for the same signal without any header.
std::string RawOf(const std::string& args, const std::string& path, bool bigEndian) {
  // -D turns dithering off, so two runs with the same options give the same samples. The byte
  // order is forced to the one of the file it is compared with: big-endian for AIFF, little-endian
  // for the others.
  Shell("sox -D -n " + args + (bigEndian ? " -B " : " -L ") + "-t raw " + Quote(path) + " synth 0.05 sine 440 2>/dev/null");
  return tarn_test::ReadFile(path);
}

// Sample by sample within one step of the last bit: libsndfile, which sox
// uses for some formats, rounds differently from sox's own writers.
bool SamplesMatch(const std::string& a, const std::string& b, int width, bool bigEndian) {
  // A difference in length is a mismatch at once, which also keeps the reads of b within its
  // bounds.
  if (a.size() != b.size() || width <= 0) return false;
  for (size_t i = 0; i + width <= a.size(); i += width) {
    int64_t x = 0, y = 0;
    for (int k = 0; k < width; ++k) {
      // Picks the bytes from the most significant down. With a width of 2, the little-endian bytes
      // 34 12 are read as 12, then 34, and give 0x1234.
      const size_t at = i + (bigEndian ? k : width - 1 - k);
      x = (x << 8) | static_cast<uint8_t>(a[at]);
      y = (y << 8) | static_cast<uint8_t>(b[at]);
    }
    if (x - y > 1 || y - x > 1) return false;
  }
  return true;
}

TEST(WaveHeader, FilesSoxWritesAreReadWithFormatLengthAndOffset) {
  if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  struct Case {
    const char* args;  // sox output options
    const char* ext;
    WORD tag;
    WORD bits;
    WORD channels;
    DWORD rate;
  };
  // The expected tags follow what sox writes: extensible in WAV for 24 and 32-bit integers and for
  // six channels, but the plain tag for 24 bits in Wave64. AIFF samples are big-endian or signed
  // 8-bit, which no standard WAV tag describes, so they get tags of their own.
  const Case cases[] = {
      {"-r 22050 -c 1 -b 8 -e unsigned", "wav", 1, 8, 1, 22050},
      {"-r 44100 -c 2 -b 16", "wav", 1, 16, 2, 44100},
      {"-r 48000 -c 2 -b 24", "wav", WAVE_FORMAT_EXTENSIBLE, 24, 2, 48000},
      {"-r 96000 -c 1 -b 32", "wav", WAVE_FORMAT_EXTENSIBLE, 32, 1, 96000},
      {"-r 44100 -c 2 -b 32 -e float", "wav", 3, 32, 2, 44100},
      {"-r 44100 -c 1 -b 64 -e float", "wav", 3, 64, 1, 44100},
      {"-r 48000 -c 6 -b 16", "wav", WAVE_FORMAT_EXTENSIBLE, 16, 6, 48000},
      {"-r 48000 -c 1 -b 16", "w64", 1, 16, 1, 48000},
      {"-r 44100 -c 2 -b 24", "w64", 1, 24, 2, 44100},
      {"-r 44100 -c 2 -b 16", "aiff", WAVE_FORMAT_KV_PCMBE, 16, 2, 44100},
      {"-r 8000 -c 1 -b 8", "aiff", WAVE_FORMAT_KV_PCM8S, 8, 1, 8000},
      {"-r 192000 -c 2 -b 24", "aiff", WAVE_FORMAT_KV_PCMBE, 24, 2, 192000},
      {"-r 11025 -c 1 -b 16", "aifc", WAVE_FORMAT_KV_PCMBE, 16, 1, 11025},
  };
  for (const Case& c : cases) {
    tarn_test::TempDir dir;
    const std::string path = dir.file(std::string("s.") + c.ext);
    Shell(std::string("sox -D -n ") + c.args + " " + Quote(path) + " synth 0.05 sine 440 2>/dev/null");
    // Matches both "aiff" and "aifc".
    const bool aiff = c.ext[0] == 'a';
    const std::string raw = RawOf(c.args, dir.file("s.raw"), aiff);
    ASSERT_FALSE(raw.empty()) << c.args;
    ULONGLONG frames = 0, offset = 0;
    WAVEFORMATEX* f = KvGetFileWfx(dir.winPath(std::string("s.") + c.ext).c_str(), &frames, &offset);
    ASSERT_NE(f, nullptr) << c.args << " " << c.ext;
    EXPECT_EQ(f->wFormatTag, c.tag) << c.args << " " << c.ext;
    EXPECT_EQ(f->wBitsPerSample, c.bits) << c.args;
    EXPECT_EQ(f->nChannels, c.channels) << c.args;
    EXPECT_EQ(f->nSamplesPerSec, c.rate) << c.args;
    // The raw output has no header, so its length is exactly the sample data. At 44100 Hz, 0.05 s
    // is 2205 frames, or 8820 bytes in 16-bit stereo.
    EXPECT_EQ(frames * f->nBlockAlign, raw.size()) << c.args << " " << c.ext;
    const std::string file = tarn_test::ReadFile(path);
    // The data has to lie within the file before it is cut out and compared, since substr throws
    // when the offset is past the end.
    ASSERT_LE(offset + raw.size(), file.size());
    EXPECT_TRUE(SamplesMatch(file.substr(offset, raw.size()), raw, c.bits / 8, aiff)) << c.args << " " << c.ext;
    // Through a handle standing anywhere, the same header.
    const std::u16string w = dir.winPath(std::string("s.") + c.ext);
    HANDLE h = CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // An odd position inside the header shows that the result doesn't depend on where the handle
    // stands.
    SetFilePointer(h, 7, nullptr, FILE_BEGIN);
    ULONGLONG handleFrames = 0, handleOffset = 0;
    WAVEFORMATEX* g = KvGetHandleWfx(h, &handleFrames, &handleOffset);
    CloseHandle(h);
    ASSERT_NE(g, nullptr) << c.args << " " << c.ext;
    // Compares the fixed 18 bytes and the extra ones, 40 in all for an extensible format. A
    // differing cbSize shows up within the first 18.
    EXPECT_EQ(std::memcmp(f, g, 18u + f->cbSize), 0) << c.args << " " << c.ext;
    EXPECT_EQ(handleFrames, frames);
    EXPECT_EQ(handleOffset, offset);
    std::free(g);
    std::free(f);
    // Each test function must accept its own kind of file and turn down the other two, so all
    // three are asked about every file.
    EXPECT_EQ(KvFileIsWave(w.c_str(), FALSE), std::string(c.ext) == "wav") << c.args;
    EXPECT_EQ(KvFileIsWave64(w.c_str(), FALSE), std::string(c.ext) == "w64") << c.args;
    EXPECT_EQ(KvFileIsAiff(w.c_str()), aiff) << c.args;
  }
}

TEST(WaveHeader, SettingTheFormatOfWavAndAiffFiles) {
  if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  tarn_test::TempDir dir;
  Shell("sox -D -n -r 44100 -c 2 -b 16 " + Quote(dir.file("a.aiff")) + " synth 0.1 sine 440 2>/dev/null");
  Shell("sox -D -n -r 44100 -c 2 -b 16 " + Quote(dir.file("a.wav")) + " synth 0.1 sine 440 2>/dev/null");
  // Only the rate differs from what sox wrote. The data stays the same, so the 4410 frames of 0.1
  // s at 44100 Hz remain 4410 at the new rate.
  const WAVEFORMATEX f = Pcm(2, 96000, 16);
  for (const char* name : {"a.aiff", "a.wav"}) {
    const std::string before = tarn_test::ReadFile(dir.file(name));
    ASSERT_EQ(KvSetFileWfx(dir.winPath(name).c_str(), &f), 0) << name;
    const SoxiReport soxi = SoxiOf(dir.file(name));
    EXPECT_EQ(soxi.rate, "96000") << name << "\n" << soxi.text;
    EXPECT_EQ(soxi.samples, "4410") << name << "\n" << soxi.text;
    // The format is changed in place, so the file neither grows nor shrinks.
    EXPECT_EQ(tarn_test::ReadFile(dir.file(name)).size(), before.size());
  }
  const WAVEFORMATEX fl = Pcm(2, 44100, 32, 3);
  EXPECT_EQ(KvSetFileWfx(dir.winPath("a.aiff").c_str(), &fl), KVERR_UNSUPPORTEDFORMAT);
  // An extensible body is replaced in place, its spare bytes zeroed.
  Shell("sox -D -n -r 44100 -c 2 -b 24 " + Quote(dir.file("x.wav")) + " synth 0.1 sine 440 2>/dev/null");
  const WAVEFORMATEX f24 = Pcm(2, 32000, 24);
  ASSERT_EQ(KvSetFileWfx(dir.winPath("x.wav").c_str(), &f24), 0);
  EXPECT_EQ(Soxi("-r", dir.file("x.wav")), "32000");
  // A 16-byte "fmt " body takes a plain format in place; a body shorter
  // than the new one is refused rather than overrun into the next chunk.
  Scratch s;
  const WAVEFORMATEX f44 = Pcm(2, 44100, 16);
  // Only the first 16 bytes are stored. The cbSize field is missing from this body, and a plain
  // format doesn't need it.
  std::string fmt16(reinterpret_cast<const char*>(&f44), 16);
  s.put(Riff("WAVE", Chunk("fmt ", fmt16) + Chunk("data", "abcd")));
  ASSERT_EQ(KvSetFileWfx(s.win().c_str(), &f), 0);
  std::string fmtNew(reinterpret_cast<const char*>(&f), 16);
  EXPECT_EQ(s.bytes(), Riff("WAVE", Chunk("fmt ", fmtNew) + Chunk("data", "abcd")));
  const std::string before = s.bytes();
  // An extensible format takes 40 bytes and the body has 16, so writing it would run over the data
  // chunk. The file must come out of the refusal unchanged.
  const WAVEFORMATEXTENSIBLE x = Make({"x", 1, 16, 2, 44100, ""}, true);
  EXPECT_EQ(KvSetFileWfx(s.win().c_str(), &x.Format), KVERR_UNSUPPORTEDMEDIATYPE);
  EXPECT_EQ(s.bytes(), before);
}

TEST(WaveHeader, RepairingAFileWhoseSizesWereNeverWritten) {
  const WAVEFORMATEX f = Pcm(2, 48000, 24);
  Scratch s;
  ASSERT_EQ(KvInitializeWav(s.win().c_str(), &f, CREATE_ALWAYS), 0);
  // 777 frames of 6 bytes and 2 stray bytes make 4664. The header in front still carries the sizes
  // of an empty file.
  const std::string data = Samples(f, 777) + "xy";  // a recording cut mid-frame
  s.put(s.bytes() + data);
  {
    File h(s.win());
    h.seek(5);
    ASSERT_EQ(KvFixTrashedWav(h.get(), nullptr, 4096), 0);
    // Like the insert functions, a repair gives the caller's position back.
    EXPECT_EQ(h.pos(), 5u);
  }
  ULONGLONG frames = 0, offset = 0;
  WAVEFORMATEX* back = KvGetFileWfx(s.win().c_str(), &frames, &offset);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->nSamplesPerSec, 48000u);
  EXPECT_EQ(back->wBitsPerSample, 24);
  // 4664 bytes hold 777 whole frames, and the 2 bytes left over are not counted as one.
  EXPECT_EQ(frames, 777u);
  EXPECT_EQ(offset, 46u);
  std::free(back);
  if (HaveTool("soxi")) {
    EXPECT_EQ(Soxi("-s", s.path()), "777");
  }

  // Nonsense channels and rate take the default's; the data is found by a
  // byte scan when the chunk chain is broken.
  std::string b = s.bytes();
  // The format body starts at 20, after 12 bytes of file header and 8 of chunk header. The
  // channels are at 22 and the rate at 24.
  b[22] = 5;  // channels
  Le32(b, 0);
  std::string rate;
  Le32(rate, 1000);
  b.replace(24, 4, rate);
  // The largest positive size in the RIFF header, and below a "fmt " size far beyond the file's
  // end, so following the chunks can't lead to the data.
  b.replace(4, 4, std::string("\xFF\xFF\xFF\x7F", 4));
  b.replace(16, 4, std::string("\x00\x00\x00\x70", 4));  // "fmt " size breaks the chain
  s.put(b);
  {
    File h(s.win());
    const WAVEFORMATEX def = Pcm(1, 22050, 16);
    ASSERT_EQ(KvFixTrashedWav(h.get(), &def, 4096), 0);
  }
  back = KvGetFileWfx(s.win().c_str(), &frames, &offset);
  ASSERT_NE(back, nullptr);
  // Five channels and 1000 Hz have both been replaced by the values of def.
  EXPECT_EQ(back->nChannels, 1);
  EXPECT_EQ(back->nSamplesPerSec, 22050u);
  // The data chunk's code sits at 38, so the samples are found at 46 as before.
  EXPECT_EQ(offset, 46u);
  EXPECT_EQ((b.size() - 46) % back->nBlockAlign, (b.size() - 46) % 3 % back->nBlockAlign);
  std::free(back);
}

TEST(WaveHeader, RepairingAWave64File) {
  const WAVEFORMATEX f = Pcm(2, 44100, 16);
  Scratch s;
  // Set before the file is made, so that soxi sees a Wave64 extension when it checks the repaired
  // file.
  s.name = "r.w64";
  ASSERT_EQ(KvInitializeWav64(s.win().c_str(), &f, CREATE_ALWAYS), 0);
  // 500 frames of 4 bytes and one stray byte, which must not count as a frame.
  s.put(s.bytes() + Samples(f, 500) + "z");
  {
    File h(s.win());
    ASSERT_EQ(KvFixTrashedW64(h.get(), nullptr, 1 << 20), 0);
  }
  ULONGLONG frames = 0, offset = 0;
  WAVEFORMATEX* back = KvGetFileWfx(s.win().c_str(), &frames, &offset);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(frames, 500u);
  EXPECT_EQ(offset, 112u);
  std::free(back);
  if (HaveTool("soxi")) {
    EXPECT_EQ(Soxi("-s", s.path()), "500");
  }
}

TEST(WaveHeader, FilesCutShort) {
  const WAVEFORMATEX f = Pcm(2, 44100, 16);
  Scratch s;
  ASSERT_EQ(KvInitializeWav(s.win().c_str(), &f, CREATE_ALWAYS), 0);
  const std::string header = s.bytes();
  const std::string data = Samples(f, 100);
  std::string full = header + data;
  full.replace(4, 4, std::string("\x5e\x01\0\0", 4));  // 350 = 38 + 400 - ... set below
  std::string riff;
  // The whole file has 446 bytes, 46 of header and 400 of data, so the RIFF size is 438 and the
  // data size 400.
  Le32(riff, static_cast<uint32_t>(full.size() - 8));
  full.replace(4, 4, riff);
  std::string size;
  Le32(size, static_cast<uint32_t>(data.size()));
  full.replace(42, 4, size);
  // In the data: the frames that are there.
  s.put(full.substr(0, 46 + 201));
  ULONGLONG frames = 0, offset = 0;
  WAVEFORMATEX* back = KvGetFileWfx(s.win().c_str(), &frames, &offset);
  ASSERT_NE(back, nullptr);
  // 201 bytes of data are left of the 400 that the header claims. They hold 50 whole frames of 4
  // bytes, and the odd byte is dropped.
  EXPECT_EQ(frames, 50u);
  std::free(back);
  // In a chunk or the header: not a readable file.
  for (size_t cut : {0u, 7u, 11u, 20u, 30u, 40u, 44u}) {
    s.put(full.substr(0, cut));
    EXPECT_EQ(KvGetFileWfx(s.win().c_str(), &frames, &offset), nullptr) << cut;
    // Recognising needs only a whole "fmt " chunk.
    EXPECT_EQ(KvFileIsWave(s.win().c_str(), FALSE), cut >= 38) << cut;
  }
  // A repair of a file too short to hold a format fails cleanly.
  s.put(full.substr(0, 30));
  File h(s.win());
  // The format body starts at 20 and needs 18 bytes, so a file of 30 ends in the middle of it.
  EXPECT_EQ(KvFixTrashedWav(h.get(), nullptr, 4096), KVERR_FILEREAD);
}

// Writers that stream leave the sizes unset (0) or at their largest until
// they finish; either way the file holds what is there. A format without a
// sample rate is not a wave file.
TEST(WaveHeader, SizesLeftByStreamingWritersAndFormatsWithoutARate) {
  const WAVEFORMATEX f = Pcm(2, 44100, 16);
  Scratch s;
  ASSERT_EQ(KvInitializeWav(s.win().c_str(), &f, CREATE_ALWAYS), 0);
  const std::string header = s.bytes();
  ASSERT_EQ(header.size(), 46u);
  const std::string data = Samples(f, 100);
  // Builds the file with any pair of sizes: the RIFF size is at 4, the data size at 42, and 400
  // bytes of samples always follow.
  auto withSizes = [&](uint32_t riff, uint32_t dataSize) {
    std::string file = header + data, field;
    Le32(field, riff);
    file.replace(4, 4, field);
    field.clear();
    Le32(field, dataSize);
    file.replace(42, 4, field);
    return file;
  };
  const struct {
    uint32_t riff, data;
  } sizes[] = {{0, 0}, {0, 400}, {0xFFFFFFFF, 0xFFFFFFFF}, {0xFFFFFFFF, 400}};
  for (const auto& c : sizes) {
    s.put(withSizes(c.riff, c.data));
    ULONGLONG frames = 0, offset = 0;
    WAVEFORMATEX* back = KvGetFileWfx(s.win().c_str(), &frames, &offset);
    ASSERT_NE(back, nullptr) << c.riff << " " << c.data;
    // All four pairs give the same answer, 400 bytes at 4 per frame. A data size of 0 counts as
    // unset when samples follow it, and sizes at their maximum are cut down to what the file
    // holds.
    EXPECT_EQ(frames, 100u);
    EXPECT_EQ(offset, 46u);
    std::free(back);
  }
  // A finished file whose data chunk is empty holds no frames.
  s.put(withSizes(38, 0).substr(0, 46));
  // Starts at 9, so the zero expected below must come from the call.
  ULONGLONG frames = 9, offset = 0;
  WAVEFORMATEX* empty = KvGetFileWfx(s.win().c_str(), &frames, &offset);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(frames, 0u);
  std::free(empty);
  // Sample rate 0.
  std::string noRate = withSizes(static_cast<uint32_t>(header.size() - 8 + data.size()), 400);
  // The rate sits at 24, after 20 bytes of headers and the 4 bytes of tag and channels. The sizes
  // are correct in this file, so the rate alone is the reason it is turned down.
  noRate.replace(24, 4, std::string(4, '\0'));
  s.put(noRate);
  EXPECT_EQ(KvGetFileWfx(s.win().c_str(), &frames, &offset), nullptr);
  EXPECT_FALSE(KvFileIsWave(s.win().c_str(), FALSE));
}

}  // namespace
