// Audio proxy files on disk: the Wave64 PCM file and its stamp chunk as
// outside tools read them, staleness and restamping, where the proxies of a
// media go, and the disk-space check.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/proxy.h"
#include "platform/files/file.h"
#include "platform/files/fileinfo.h"
#include "project/projprefs.h"
#include "support/test_env.h"
#include "tests/tarn/media/test_audio_stream.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tarnk/media/waveheader.h"

namespace {

// 16-bit stereo PCM at 44.1 kHz: a 440 Hz sine on the left, its negation on the right.
class ProxyTestSource final : public tarn_test::TestAudioStream {
 public:
  explicit ProxyTestSource(LONGLONG frames) : frames_(frames) {}
  HRESULT STDMETHODCALLTYPE GetProxyLevel(DWORD* level) override {
    *level = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFrameLength(LONGLONG* frames) override {
    *frames = frames_;
    return S_OK;
  }
  // A read that crosses the end is cut short and still returns S_OK, and only a read starting at
  // or past the end returns S_FALSE with zero frames. With 1000 frames in the stream, asking for
  // 400 at position 900 delivers 100.
  HRESULT STDMETHODCALLTYPE ReadFrames(LONGLONG position, void* buffer, DWORD frames, DWORD* read) override {
    *read = 0;
    if (position >= frames_) return S_FALSE;
    // The DWORD count is widened to 64 bits in this comparison, so a long remainder is not
    // truncated before the smaller value is chosen.
    const LONGLONG n = frames_ - position < frames ? frames_ - position : frames;
    auto* out = static_cast<short*>(buffer);
    for (LONGLONG i = 0; i < n; ++i) {
      out[2 * i] = Sample(position + i);
      // The sine peaks at 12000, so its negation always fits in a short.
      out[2 * i + 1] = static_cast<short>(-Sample(position + i));
    }
    *read = static_cast<DWORD>(n);
    return S_OK;
  }
  // Depends on the frame number alone, so a test can work out the expected sample for any position
  // without reading the source again. Frame 25, close to a quarter of the 440 Hz period, gives
  // 12000.
  static short Sample(LONGLONG frame) {
    return static_cast<short>(std::lround(12000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * frame / 44100.0)));
  }

 private:
  LONGLONG frames_;
};

WAVEFORMATEX ProxyTestFormat() {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 2;
  f.nSamplesPerSec = 44100;
  f.wBitsPerSample = 16;
  // Two channels of 16 bits make 4 bytes a frame, and the byte rate below is 44100 of those,
  // 176400. Both must follow if the channels or the sample size change.
  f.nBlockAlign = 4;
  f.nAvgBytesPerSec = 44100 * 4;
  return f;
}

// Gives the last write time, the time a proxy's stamp is compared with. It is read from the file
// at each call, so a test must call it again after touching the media. If the file cannot be
// opened the result is a zero time.
FILETIME ProxyTestMediaTime(const std::u16string& path) {
  FILETIME t{};
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    GetFileTime(h, nullptr, nullptr, &t);
    CloseHandle(h);
  }
  return t;
}

// Cuts each UTF-16 unit to one char, which keeps the text intact only for ASCII paths.
std::string ProxyTestNarrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// The media here is a few bytes of text: it supplies only a path and a write time, while the
// samples come from a ProxyTestSource. The preferences outlive a test, so they are reset on both
// sides, and a temporary folder set by one test does not reach the next.
class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProjPrefs_Reset();
    ASSERT_TRUE(tarn_test::WriteFile(dir.file("song.mp3"), "not really audio"));
    media = dir.winPath("song.mp3");
  }
  void TearDown() override { ProjPrefs_Reset(); }
  tarn_test::TempDir dir;
  std::u16string media;
  WAVEFORMATEX format = ProxyTestFormat();
};

TEST_F(ProxyTest, AProxyIsWave64PcmWithItsStampChunkAndReadsAsTheMedia) {
  WCHAR path[KVPROXY_PATHCHARS];
  ASSERT_EQ(Proxy_Create(path, 0, media.c_str()), S_OK);
  EXPECT_EQ(std::u16string(path), dir.winPath("song.mp3.kvap0"));
  ProxyTestSource source(44100);
  const FILETIME time = ProxyTestMediaTime(media);
  const tKVPROXYSTAMP stamp = Proxy_MakeStamp(&format, time);
  ASSERT_EQ(Proxy_WriteFile(path, &source, &format, &stamp), S_OK);

  const std::string file = dir.file("song.mp3.kvap0");
  const std::string info = tarn_test::TestCommandOutput("sndfile-info '" + file + "' 2>&1");
  // libsndfile names Wave64 with 16-bit PCM 0x000B0002; its data chunk counts its 24-byte header.
  EXPECT_NE(info.find("Format      : 0x000B0002"), std::string::npos) << info;
  EXPECT_NE(info.find("WAVE_FORMAT_PCM"), std::string::npos) << info;
  EXPECT_NE(info.find("Channels      : 2"), std::string::npos) << info;
  EXPECT_NE(info.find("Sample Rate   : 44100"), std::string::npos) << info;
  // One second of sound is 44100 * 4 = 176400 bytes, so the size looked for is 176424.
  EXPECT_NE(info.find("data : " + std::to_string(44100 * 4 + 24)), std::string::npos) << info;

  // The stamp chunk, found by walking the chunks as any reader of the format would.
  const std::string script =
      "import struct,sys,uuid\n"
      "b=open(sys.argv[1],'rb').read()\n"
      "assert uuid.UUID(bytes_le=b[24:40])==uuid.UUID('65766177-acf3-11d3-8cd1-00c04f8edb8a')\n"
      "assert struct.unpack('<Q',b[16:24])[0]==len(b)\n"
      "i=40\n"
      "while i+24<=len(b):\n"
      "  g=uuid.UUID(bytes_le=b[i:i+16]); n=struct.unpack('<Q',b[i+16:i+24])[0]\n"
      "  if g==uuid.UUID('1d185a19-dd87-11d3-8102-00c04f60c0fa'):\n"
      "    print(n, *struct.unpack('<IIIHIH',b[i+24:i+44]))\n"
      "  i+=(n+7)//8*8\n";
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("stamp.py"), script));
  const std::string fields = tarn_test::TestCommandOutput(tarn_test::PythonCommand() + " '" + dir.file("stamp.py") + "' '" + file + "'");
  // The 44 is the chunk's whole size: a 16-byte GUID and an 8-byte length, then 20 bytes of fields
  // (4 + 4 + 4 + 2 + 4 + 2). The time must be the one given to Proxy_MakeStamp, low word first.
  const std::string expected = "44 1 " + std::to_string(time.dwLowDateTime) + " " +
                               std::to_string(time.dwHighDateTime) + " 2 44100 16\n";
  EXPECT_EQ(fields, expected);

  // The samples are the stream's.
  ULONGLONG frames = 0, offset = 0;
  // The returned format is heap memory that the caller frees; offset receives the byte position of
  // the first sample.
  WAVEFORMATEX* stored = KvGetFileWfx(path, &frames, &offset);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->nChannels, 2);
  EXPECT_EQ(frames, 44100u);
  free(stored);
  const std::string bytes = tarn_test::ReadFile(file);
  // Guards the indexing in the loop below, which reads up to this size.
  ASSERT_GE(bytes.size(), offset + 44100 * 4);
  bool same = true;
  // Steps of 97 frames check 455 positions spread over the whole file, and the loop stops at the
  // first mismatch.
  for (LONGLONG f = 0; f < 44100 && same; f += 97) {
    short left = 0, right = 0;
    std::memcpy(&left, &bytes[offset + 4 * f], 2);
    std::memcpy(&right, &bytes[offset + 4 * f + 2], 2);
    same = left == ProxyTestSource::Sample(f) && right == -ProxyTestSource::Sample(f);
  }
  EXPECT_TRUE(same);
}

TEST_F(ProxyTest, TouchingTheMediaMakesItStaleAndARestampMakesItCurrent) {
  WCHAR path[KVPROXY_PATHCHARS];
  ASSERT_EQ(Proxy_Create(path, 0, media.c_str()), S_OK);
  ProxyTestSource source(1000);
  const tKVPROXYSTAMP stamp = Proxy_MakeStamp(&format, ProxyTestMediaTime(media));
  ASSERT_EQ(Proxy_WriteFile(path, &source, &format, &stamp), S_OK);
  const std::string before = tarn_test::ReadFile(dir.file("song.mp3.kvap0"));
  WCHAR found[KVPROXY_PATHCHARS];
  EXPECT_EQ(Proxy_Find(&format, 0, media.c_str(), ProxyTestMediaTime(media), found, KVPROXY_PATHCHARS), S_OK);
  EXPECT_EQ(std::u16string(found), std::u16string(path));

  struct utimbuf later {};
  // A moment in 2033, so the write time is sure to differ from the one in the stamp.
  later.actime = later.modtime = 2000000000;
  ASSERT_EQ(utime(dir.file("song.mp3").c_str(), &later), 0);
  const FILETIME touched = ProxyTestMediaTime(media);
  // S_FALSE means a proxy that is there but does not match, as opposed to the error codes below
  // for a file that is no proxy or for no file at all.
  EXPECT_EQ(Proxy_Find(&format, 0, media.c_str(), touched, found, KVPROXY_PATHCHARS), S_FALSE);
  WAVEFORMATEX mono = format;
  mono.nChannels = 1;
  EXPECT_EQ(Proxy_Find(&mono, 0, media.c_str(), ProxyTestMediaTime(media), found, KVPROXY_PATHCHARS), S_FALSE);

  // Restamping takes only the path and the new time, so the proxy becomes current again without
  // its source being read.
  ASSERT_EQ(Proxy_Restamp(path, touched), S_OK);
  EXPECT_EQ(Proxy_Find(&format, 0, media.c_str(), touched, found, KVPROXY_PATHCHARS), S_OK);
  const std::string after = tarn_test::ReadFile(dir.file("song.mp3.kvap0"));
  ASSERT_EQ(after.size(), before.size());  // rewritten in place, nothing appended

  // Not a proxy: a plain Wave64 file, and something else entirely.
  ASSERT_EQ(KvInitializeWav64(dir.winPath("song.mp3.kvap1").c_str(), &format, CREATE_ALWAYS), S_OK);
  EXPECT_EQ(Proxy_Find(&format, 1, media.c_str(), touched, found, KVPROXY_PATHCHARS), KVERR_FILECORRUPT);
  EXPECT_EQ(Proxy_Restamp(dir.winPath("song.mp3.kvap1").c_str(), touched), KVERR_FILECORRUPT);
  // Each bad file has a stream number of its own, so the lookups do not disturb one another;
  // number 3 is never created.
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("song.mp3.kvap2"), std::string(100, 'x')));
  EXPECT_EQ(Proxy_Find(&format, 2, media.c_str(), touched, found, KVPROXY_PATHCHARS), KVERR_FILECORRUPT);
  EXPECT_EQ(Proxy_Find(&format, 3, media.c_str(), touched, found, KVPROXY_PATHCHARS), KVERR_NOTFOUND);
  // A failed lookup leaves an empty string, not the path an earlier success stored in the same
  // buffer.
  EXPECT_EQ(found[0], 0);
}

TEST_F(ProxyTest, StreamsAreNumberedAndUnwritableFoldersFallBackToTheTemporaryFolder) {
  WCHAR path[KVPROXY_PATHCHARS];
  ASSERT_EQ(Proxy_Create(path, 1, media.c_str()), S_OK);
  EXPECT_EQ(std::u16string(path), dir.winPath("song.mp3.kvap1"));

  // Two same-named media whose folders take no file (as on a disc): distinct
  // proxies in the temporary folder. The folders do not exist, so no user can
  // write there.
  ASSERT_EQ(mkdir(dir.file("temp").c_str(), 0755), 0);
  WCHAR none[KVPROXY_PATHCHARS];
  // The preferences were just reset, so with the media's folder missing there is nowhere left to
  // put the proxy.
  EXPECT_NE(Proxy_Create(none, 0, dir.winPath("a/loop.ogg").c_str()), S_OK) << "no temporary folder set";
  EXPECT_EQ(none[0], 0);

  ProjPrefs_SetString(kPrefTempFilesRoot, dir.winPath("temp").c_str());
  WCHAR first[KVPROXY_PATHCHARS], second[KVPROXY_PATHCHARS];
  ASSERT_EQ(Proxy_Create(first, 0, dir.winPath("a/loop.ogg").c_str()), S_OK);
  ASSERT_EQ(Proxy_Create(second, 0, dir.winPath("b/loop.ogg").c_str()), S_OK);
  const std::string a = ProxyTestNarrow(first), b = ProxyTestNarrow(second);
  // Both names begin with the temporary folder and the media's file name and end in the stream's
  // suffix, so what tells them apart has to lie in between.
  const std::string temp = ProxyTestNarrow(dir.winPath("temp")) + "\\loop.ogg.";
  // Searching backwards from position 0 can only match at the start, which makes this a prefix
  // test.
  EXPECT_EQ(a.rfind(temp, 0), 0u) << a;
  EXPECT_EQ(b.rfind(temp, 0), 0u) << b;
  EXPECT_NE(a, b);
  EXPECT_EQ(a.substr(a.size() - 6), ".kvap0");

  // Found again there, each for its own media.
  ProxyTestSource source(10);
  // These media do not exist and have no write time to read; any value serves as long as the stamp
  // and the lookup use the same one.
  const FILETIME time{0x1234, 0x5678};
  const tKVPROXYSTAMP stamp = Proxy_MakeStamp(&format, time);
  ASSERT_EQ(Proxy_WriteFile(first, &source, &format, &stamp), S_OK);
  WCHAR found[KVPROXY_PATHCHARS];
  EXPECT_EQ(Proxy_Find(&format, 0, dir.winPath("a/loop.ogg").c_str(), time, found, KVPROXY_PATHCHARS), S_OK);
  EXPECT_EQ(std::u16string(found), std::u16string(first));
  // Creating a proxy leaves an empty file until Proxy_WriteFile fills it. This result also shows
  // that the lookup for b does not land on the valid proxy of a.
  EXPECT_EQ(Proxy_Find(&format, 0, dir.winPath("b/loop.ogg").c_str(), time, found, KVPROXY_PATHCHARS), KVERR_FILECORRUPT)
      << "b's proxy exists but is still empty";
}

TEST_F(ProxyTest, AStreamLargerThanTheFreeSpaceIsRefused) {
  // Lengths are in units of 100 nanoseconds, so an hour is 3600 * 10,000,000. The first check
  // below asks for one second, 176400 bytes.
  const LONGLONG hour = 36000000000LL;
  EXPECT_EQ(Proxy_CheckDiskSpace(hour / 3600, &format, media.c_str()), S_OK);
  // A million hours of CD audio fits on no volume.
  EXPECT_EQ(Proxy_CheckDiskSpace(hour * 1000000, &format, media.c_str()), KVERR_DISKFULL);
}

}  // namespace
