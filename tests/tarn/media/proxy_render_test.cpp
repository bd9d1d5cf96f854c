// Audio proxies as a musician meets them: `tarn50 -NOWINDOW -OPEN -RENDERAS`
// on a file whose reader asks for a proxy (the test plug-in fioproxy, WAV
// data under .pxw), with "Create Audio Proxy Files" on. The program writes
// the proxy beside the media (sndfile-info reads it as Wave64 PCM, Python
// finds its stamp), renders through it the same samples a plain WAV of the
// same tone renders, reads nothing of the media while its proxy is current,
// and writes the proxy again once the media was touched.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/com/guid.h"
#include "platform/registry/registry.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "support/test_env.h"
#include "tarnk/core/settings/metric.h"
#include "tarnk/core/startup/kernelstate.h"
#include "tests/fixtures/fileformats/fioproxy_ids.h"

namespace {

constexpr char16_t kProxyRenderFormats[] = u"Software\\Halvern Media Software\\File Formats 2";

std::string ProxyRender_Run(const std::string& command, int* code) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, p)) out += buffer;
  const int status = pclose(p);
  *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

std::u16string ProxyRender_Clsid() {
  WCHAR text[40];
  StringFromGUID2(CLSID_FioProxyReader, text, 40);
  return text;
}

class ProxyRender : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v sox >/dev/null && command -v sndfile-info >/dev/null") != 0)
      GTEST_SKIP() << "sox or sndfile-info is not installed";
    // The reader is registered as an installed plug-in, from a copy of its own.
    std::filesystem::copy_file(tarn_test::BuildDir() + "/tests/fixtures/fileformats/fioproxy.dll",
                               dir_.file("fioproxy.dll"));
    const std::u16string key = std::u16string(kProxyRenderFormats) + u"\\" + ProxyRender_Clsid();
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    auto text = [&](LPCWSTR name, const std::u16string& value) {
      RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * 2));
    };
    auto word = [&](LPCWSTR name, DWORD value) {
      RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    };
    text(nullptr, u"Proxy Test Wave");
    text(u"Path", dir_.winPath("fioproxy.dll"));
    word(u"Access", 0x10);  // reader
    word(u"StreamType", 1);
    RegCloseKey(k);
    HKVMETRIC root = nullptr;
    ASSERT_EQ(KvMetric_Open(&root, u"TARN Pro", KVKERNEL_VERSION, nullptr), S_OK);
    // Stored preferences of another version are reset at start-up.
    ASSERT_EQ(KvSetMetric(root, kPrefVersion, KVPREFS_VERSION), S_OK);
    ASSERT_EQ(KvSetMetric(root, kPrefCreateAudioProxyFiles, 1), S_OK);
    KvMetric_Close(root);

  }
  // `seconds` of 440 Hz, once as the proxied file and once as plain WAV.
  void MakeTone(const std::string& name, int seconds) {
    int code = 0;
    ProxyRender_Run("sox -n -r 44100 -c 2 -b 16 -t wav '" + dir_.file(name + ".pxw") + "' synth " +
                        std::to_string(seconds) + " sine 440 gain -6",
                    &code);
    ASSERT_EQ(code, 0);
    std::filesystem::copy_file(dir_.file(name + ".pxw"), dir_.file(name + ".wav"));
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::u16string(kProxyRenderFormats) + u"\\" + ProxyRender_Clsid()).c_str());
    HKVMETRIC root = nullptr;
    if (SUCCEEDED(KvMetric_Open(&root, u"TARN Pro", KVKERNEL_VERSION, nullptr))) {
      KvDeleteMetric(root, kPrefCreateAudioProxyFiles, REG_DWORD);
      KvDeleteMetric(root, kPrefVersion, REG_DWORD);
      KvMetric_Close(root);
    }
  }

  // Has the program open `media` and render it to `out`; the reads of the
  // proxied media are logged to reads.log.
  void Render(const std::string& media, const std::string& out) {
    std::filesystem::remove(dir_.file("reads.log"));
    int code = -1;
    const std::string run = ProxyRender_Run("FIOPROXY_LOG='" + dir_.file("reads.log") +
                                                "' TARN_SOUND_BACKEND=virtual timeout -s KILL 120 '" +
                                                tarn_test::BinDir() + "/tarn50' -NOWINDOW -OPEN:'" + dir_.file(media) +
                                                "' -RENDERAS:'" + dir_.file(out) + "'",
                                            &code);
    ASSERT_EQ(code, 0) << run;
  }
  bool MediaWasRead() { return std::filesystem::exists(dir_.file("reads.log")); }
  // Whether every read of the media asked for the proxy writer's blocks of
  // 16,384 frames: nothing but the proxy's build read it.
  bool OnlyTheProxyBuildRead() {
    const std::string log = tarn_test::ReadFile(dir_.file("reads.log"));
    size_t reads = 0, at = 0;
    for (size_t end; (end = log.find('\n', at)) != std::string::npos; at = end + 1, ++reads)
      if (log.compare(at, end - at, "read 16384") != 0) return false;
    return reads > 0;
  }
  // A render's samples as sox reads them (the files' own chunks may differ).
  std::string Samples(const std::string& wav) {
    int code = 0;
    ProxyRender_Run("sox '" + dir_.file(wav) + "' -t raw '" + dir_.file(wav + ".raw") + "'", &code);
    return code == 0 ? tarn_test::ReadFile(dir_.file(wav + ".raw")) : std::string();
  }
  // The stamp's u32 version, u32 file time low and high, u16 channels,
  // u32 rate, u16 bits, found by walking the Wave64 chunks.
  std::string Stamp() {
    int code = 0;
    const std::string script =
        "import struct,sys,uuid\n"
        "b=open(sys.argv[1],'rb').read()\n"
        "assert b[24:40]==uuid.UUID('65766177-ACF3-11D3-8CD1-00C04F8EDB8A').bytes_le\n"
        "assert struct.unpack_from('<Q',b,16)[0]==len(b)\n"
        "p=40\n"
        "while p+24<=len(b):\n"
        "  g=b[p:p+16]; n=struct.unpack_from('<Q',b,p+16)[0]\n"
        "  if g==uuid.UUID('1D185A19-DD87-11D3-8102-00C04F60C0FA').bytes_le:\n"
        "    print(n, *struct.unpack_from('<IIIHIH',b,p+24)); sys.exit(0)\n"
        "  p+=(n+7)&~7\n"
        "sys.exit(1)\n";
    tarn_test::WriteFile(dir_.file("stamp.py"), script);
    return ProxyRender_Run(tarn_test::PythonCommand() + " '" + dir_.file("stamp.py") + "' '" +
                               dir_.file("tone.pxw.kvap0") + "'",
                           &code);
  }
  // The media's write time as a FILETIME's two words.
  std::string MediaTime() {
    struct stat st{};
    stat(dir_.file("tone.pxw").c_str(), &st);
    const unsigned long long t =
        (static_cast<unsigned long long>(st.st_mtim.tv_sec) + 11644473600ull) * 10000000ull + st.st_mtim.tv_nsec / 100;
    return std::to_string(t & 0xFFFFFFFFu) + " " + std::to_string(t >> 32);
  }

  tarn_test::TempDir dir_;
};

// Forty seconds stream from disk (no loop in memory): the render reads the
// proxy.
TEST_F(ProxyRender, TheProgramRendersAProxiedFileThroughItsProxyAndRebuildsItWhenTouched) {
  MakeTone("tone", 40);
  Render("tone.wav", "plain-out.wav");
  Render("tone.pxw", "first.wav");
  // The proxy was built before the render, which read only the proxy.
  EXPECT_TRUE(OnlyTheProxyBuildRead()) << tarn_test::ReadFile(dir_.file("reads.log"));

  // The proxy beside the media: Wave64 PCM of the stream's format, stamped.
  ASSERT_TRUE(std::filesystem::exists(dir_.file("tone.pxw.kvap0")));
  int code = 0;
  const std::string info = ProxyRender_Run("sndfile-info '" + dir_.file("tone.pxw.kvap0") + "'", &code);
  // libsndfile names Wave64 with 16-bit PCM 0x000B0002; its data chunk counts its 24-byte header.
  EXPECT_NE(info.find("Format      : 0x000B0002"), std::string::npos) << info;
  EXPECT_NE(info.find("WAVE_FORMAT_PCM"), std::string::npos) << info;
  EXPECT_NE(info.find("Channels      : 2"), std::string::npos) << info;
  EXPECT_NE(info.find("Sample Rate   : 44100"), std::string::npos) << info;
  EXPECT_NE(info.find("data : " + std::to_string(1764000 * 4 + 24)), std::string::npos) << info;
  EXPECT_EQ(Stamp(), "44 1 " + MediaTime() + " 2 44100 16\n");

  // The render through the proxy is the plain file's render, sample for sample.
  const std::string plain = Samples("plain-out.wav");
  ASSERT_GE(plain.size(), 1764000u * 4);
  EXPECT_NE(plain.find_first_not_of('\0'), std::string::npos) << "the plain render is silent";
  EXPECT_TRUE(Samples("first.wav") == plain);

  // A current proxy: the media itself is not read at all.
  Render("tone.pxw", "second.wav");
  EXPECT_FALSE(MediaWasRead());
  EXPECT_TRUE(Samples("second.wav") == plain);

  // Touched: the proxy is stale, built again and stamped with the new time.
  struct timespec later[2] = {{0, UTIME_OMIT}, {1893456000, 0}};  // 2030-01-01
  ASSERT_EQ(utimensat(AT_FDCWD, dir_.file("tone.pxw").c_str(), later, 0), 0);
  Render("tone.pxw", "third.wav");
  EXPECT_TRUE(OnlyTheProxyBuildRead());
  EXPECT_EQ(Stamp(), "44 1 " + MediaTime() + " 2 44100 16\n");
  EXPECT_TRUE(Samples("third.wav") == plain);
}

// A short file is a loop, loaded into memory by its track's open job while
// its proxy is still wanted: the file opens and renders all the same.
TEST_F(ProxyRender, AShortProxiedFileOpensAsALoopAndRenders) {
  MakeTone("short", 2);
  Render("short.wav", "plain-out.wav");
  Render("short.pxw", "short-out.wav");
  const std::string plain = Samples("plain-out.wav");
  ASSERT_GE(plain.size(), 88200u * 4);
  EXPECT_TRUE(Samples("short-out.wav") == plain);
}

}  // namespace
