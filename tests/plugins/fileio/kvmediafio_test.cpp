// The system's own WAV, Wave64 and AIFF plug-in from the "FileIO Plug-Ins"
// folder, through the manager: files written by sox open and report their
// format, length and samples; files it writes are read by sox and libsndfile
// with every sample bit intact.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tarnk/core/errors/kvresult.h"
#include "tests/tarn/tarnk/media/fileio/fileio_test_util.h"
#include "tests/tarn/tarnk/media/media_test_util.h"

namespace {

using fileio_test::FileIOTest;
using mediatest::HaveTool;
using mediatest::Pcm;
using mediatest::Quote;
using mediatest::Shell;

struct Opened {
  WAVEFORMATEX format{};
  ULONGLONG frames = 0;
  std::vector<BYTE> head;
};

class MediaPluginTest : public FileIOTest {
 protected:
  void SetUp() override {
    FileIOTest::SetUp();
    m_ = Start(u"TARN Test");
    ASSERT_TRUE(m_);
  }
  void TearDown() override {
    if (m_) m_->Release();
    FileIOTest::TearDown();
  }
  void Sox(const std::string& args) { ASSERT_EQ(std::system(("sox -D " + args + " 2>/dev/null").c_str()), 0) << args; }
  HRESULT Open(const char* name, Opened* out) {
    IUnknown* reader = nullptr;
    HRESULT hr = m_->OpenReaderForPath(dir_.winPath(name).c_str(), &reader);
    KV_RETURN_IF_FAILED(hr);
    IKvReadFile* file = nullptr;
    hr = reader->QueryInterface(IID_IKvReadFile, reinterpret_cast<void**>(&file));
    reader->Release();
    KV_RETURN_IF_FAILED(hr);
    DWORD needed = 0;
    // Room for an extensible format, which sox writes for 24-bit files.
    alignas(8) BYTE block[64] = {};
    EXPECT_EQ(file->GetFormat(reinterpret_cast<WAVEFORMATEX*>(block), sizeof(block), &needed), S_OK) << name;
    std::memcpy(&out->format, block, 18);
    file->GetLength(&out->frames);
    out->head.resize(100 * out->format.nBlockAlign);
    DWORD got = 0;
    hr = file->ReadFrames(0, out->head.data(), 100, &got);
    out->head.resize(got * out->format.nBlockAlign);
    file->Release();
    return hr;
  }
  IKvFileIOManager* m_ = nullptr;
};

TEST_F(MediaPluginTest, SoxFilesReportFormatLengthAndSamples) {
  const char* synth = " synth 0.5 sine 440 gain -3";
  Sox("-n -r 44100 -c 2 -b 16 " + dir_.file("a.wav") + synth);
  Sox(dir_.file("a.wav") + " " + dir_.file("a.w64"));
  Sox(dir_.file("a.wav") + " " + dir_.file("a.aiff"));
  Sox("-n -r 48000 -c 1 -b 24 " + dir_.file("b.wav") + " synth 0.25 sine 1000");
  Opened wav, w64, aiff, mono;
  ASSERT_EQ(Open("a.wav", &wav), S_OK);
  ASSERT_EQ(Open("a.w64", &w64), S_OK);
  ASSERT_EQ(Open("a.aiff", &aiff), S_OK);
  ASSERT_EQ(Open("b.wav", &mono), S_OK);
  for (const Opened* o : {&wav, &w64, &aiff}) {
    EXPECT_EQ(o->format.wFormatTag, 1);
    EXPECT_EQ(o->format.nChannels, 2);
    EXPECT_EQ(o->format.nSamplesPerSec, 44100u);
    EXPECT_EQ(o->format.wBitsPerSample, 16);
    EXPECT_EQ(o->frames, 22050u);
    EXPECT_EQ(o->head.size(), 400u);
  }
  // The same samples copied into three containers read back the same.
  EXPECT_EQ(w64.head, wav.head);
  EXPECT_EQ(aiff.head, wav.head);
  EXPECT_EQ(mono.format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
  EXPECT_EQ(mono.format.nChannels, 1);
  EXPECT_EQ(mono.format.wBitsPerSample, 24);
  EXPECT_EQ(mono.frames, 12000u);
}

TEST_F(MediaPluginTest, FilesAreRecognisedByTheirHeaderNotTheirName) {
  Sox("-n -r 22050 -c 1 -b 16 " + dir_.file("x.w64") + " synth 0.1 sine 440");
  Sox("-n -r 22050 -c 1 -b 16 -t wav " + dir_.file("y.aiff") + " synth 0.1 sine 440");
  Opened a, b;
  ASSERT_EQ(Open("x.w64", &a), S_OK);
  EXPECT_EQ(a.frames, 2205u);
  ASSERT_EQ(Open("y.aiff", &b), S_OK) << "a WAV named .aiff";
  EXPECT_EQ(b.frames, 2205u);
  tarn_test::WriteFile(dir_.file("junk.wav"), std::string(64, 'x'));
  EXPECT_EQ(Open("junk.wav", &b), KVERR_UNSUPPORTEDFORMAT);
}


// Audio proxies (".kvap0" and up) are Wave64 files; renderers are found by
// a part of their dialog name.
TEST_F(MediaPluginTest, ProxyExtensionsAndDialogNamesFindTheWave64Classes) {
  const GUID wave64 = {0x5D9E52AD, 0xA6A5, 0x11D3, {0x8C, 0xCB, 0x00, 0xAA, 0x00, 0x6B, 0xA2, 0xBA}};
  for (const char16_t* extension : {u"kvap1", u"KvAp0", u"W64"}) {
    IKvReadFileClass* reader = nullptr;
    ASSERT_EQ(m_->GetReaderClassByExtension(&reader, extension), S_OK);
    GUID id{};
    reader->GetClassID(&id);
    EXPECT_EQ(id, wave64);
    reader->Release();
  }
  IKvReadFileClass* reader = nullptr;
  EXPECT_EQ(m_->GetReaderClassByExtension(&reader, u"kvap"), KVERR_UNSUPPORTEDFORMAT);
  EXPECT_EQ(m_->GetReaderClassByExtension(&reader, u"kvapx"), KVERR_UNSUPPORTEDFORMAT);
  IKvFioRendererByName* byName = nullptr;
  ASSERT_EQ(m_->QueryInterface(IID_IKvFioRendererByName, reinterpret_cast<void**>(&byName)), S_OK);
  IKvRenderFileClass* renderer = nullptr;
  ASSERT_EQ(byName->GetRendererClassByDialogName(&renderer, u"ve6"), S_OK);
  GUID id{};
  renderer->GetClassID(&id);
  EXPECT_EQ(id, wave64);
  renderer->Release();
  EXPECT_EQ(byName->GetRendererClassByDialogName(&renderer, u"Nonesuch"), KVERR_UNSUPPORTEDFORMAT);
  EXPECT_EQ(renderer, nullptr);
  byName->Release();
}

// ---- Writers ------------------------------------------------------------

struct SampleFormat {
  WORD tag;
  WORD bits;
  const char* sox;          // sox's raw output options for the same samples
  const char* sndfile;      // the same for sndfile-convert
  const char* encoding;     // as soxi -e reports it
};

const SampleFormat kSampleFormats[] = {
    {1, 8, "-e unsigned-integer -b 8", "-pcmu8", "Unsigned Integer PCM"},
    {1, 16, "-e signed-integer -b 16", "-pcm16", "Signed Integer PCM"},
    {1, 24, "-e signed-integer -b 24", "-pcm24", "Signed Integer PCM"},
    {1, 32, "-e signed-integer -b 32", "-pcm32", "Signed Integer PCM"},
    {3, 32, "-e floating-point -b 32", "-float32", "Floating Point PCM"},
    {3, 64, "-e floating-point -b 64", "-float64", "Floating Point PCM"},
};

// What sndfile-info says of a file, without the one note it makes of every
// odd-sized "data" chunk, which the RIFF layout allows with its pad byte.
std::string SndfileInfo(const std::string& path) {
  std::string info = Shell("sndfile-info " + Quote(path) + " 2>&1");
  const std::string note = "*** 'data' chunk should be an even number of bytes in length.";
  for (size_t at; (at = info.find(note)) != std::string::npos;) info.erase(at, note.size());
  return info;
}

// Samples that every reader must give back unchanged: any bit pattern for
// PCM; for float, values on a grid of 2^-20 inside (-1, 1), which sox's
// 32-bit integer path carries exactly.
std::string Pattern(const WAVEFORMATEX& f, DWORD frames) {
  std::string s;
  unsigned seed = 12345;
  for (DWORD i = 0; i < frames * f.nChannels; ++i) {
    seed = seed * 1103515245u + 12345u;
    if (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
      double v = (static_cast<int>(seed >> 8) % 1000000) / 1048576.0;
      if (seed & 1) v = -v;
      char bytes[8];
      if (f.wBitsPerSample == 32) {
        float fv = static_cast<float>(v);
        std::memcpy(bytes, &fv, 4);
      } else {
        std::memcpy(bytes, &v, 8);
      }
      s.append(bytes, f.wBitsPerSample / 8);
    } else {
      for (int b = 0; b < f.wBitsPerSample / 8; ++b) s += static_cast<char>(seed >> (8 + 5 * b));
    }
  }
  return s;
}

class WriterTest : public MediaPluginTest {
 protected:
  // Writes the samples through the renderer class found for the extension,
  // in two calls.
  HRESULT Render(const char16_t* extension, const std::string& name, const WAVEFORMATEX& f,
                    const std::string& samples, bool finish = true) {
    IKvRenderFileClass* renderer = nullptr;
    HRESULT hr = m_->GetRendererClassByExtension(&renderer, extension);
    KV_RETURN_IF_FAILED(hr);
    IUnknown* object = nullptr;
    hr = renderer->CreateWriter(&object, dir_.winPath(name).c_str(), &f);
    renderer->Release();
    KV_RETURN_IF_FAILED(hr);
    IKvWriteFile* writer = nullptr;
    hr = object->QueryInterface(IID_IKvWriteFile, reinterpret_cast<void**>(&writer));
    object->Release();
    KV_RETURN_IF_FAILED(hr);
    DWORD frames = static_cast<DWORD>(samples.size() / f.nBlockAlign), first = frames / 2;
    hr = writer->WriteFrames(samples.data(), first);
    if (SUCCEEDED(hr)) hr = writer->WriteFrames(samples.data() + first * f.nBlockAlign, frames - first);
    if (SUCCEEDED(hr) && finish) hr = writer->Finish();
    writer->Release();
    return hr;
  }
};

TEST_F(WriterTest, FilesWeWriteAreReadBitForBitBySoxAndLibsndfile) {
  if (!HaveTool("sox") || !HaveTool("sndfile-info") || !HaveTool("sndfile-convert"))
    GTEST_SKIP() << "sox or libsndfile's tools are not installed";
  struct Container {
    const char16_t* extension;
    const char* suffix;
  };
  const Container containers[] = {{u"WAV", "wav"}, {u"W64", "w64"}, {u"AIF", "aiff"}};
  const DWORD frames = 1001;  // odd: 8-bit mono data needs its pad byte
  for (const Container& c : containers) {
    for (const SampleFormat& sf : kSampleFormats) {
      const bool aiff = std::string(c.suffix) == "aiff";
      if (sf.tag == 3 && aiff) continue;
      for (WORD channels : {1, 2, 6}) {
        const DWORD rate = channels == 1 ? 22050 : channels == 2 ? 44100 : 96000;
        const WAVEFORMATEX f = Pcm(channels, rate, sf.bits, sf.tag);
        const std::string what = std::string(c.suffix) + " " + sf.encoding + " " + std::to_string(sf.bits) + " bits " +
                                 std::to_string(channels) + " channels";
        const std::string name = "out." + std::string(c.suffix);
        const std::string samples = Pattern(f, frames);
        ASSERT_EQ(Render(c.extension, name, f, samples), S_OK) << what;
        const std::string path = dir_.file(name);
        const mediatest::SoxiReport soxi = mediatest::SoxiOf(path);
        EXPECT_EQ(soxi.channels, std::to_string(channels)) << what << "\n" << soxi.text;
        EXPECT_EQ(soxi.rate, std::to_string(rate)) << what << "\n" << soxi.text;
        EXPECT_EQ(soxi.samples, std::to_string(frames)) << what << "\n" << soxi.text;
        // AIFF's 8-bit samples are signed.
        EXPECT_EQ(soxi.encoding, sf.bits == 8 && aiff ? "Signed Integer PCM" : sf.encoding) << what << "\n" << soxi.text;
        EXPECT_EQ(soxi.bits, std::to_string(sf.bits)) << what << "\n" << soxi.text;
        const std::string info = SndfileInfo(path);
        EXPECT_NE(info.find("Frames      : " + std::to_string(frames)), std::string::npos) << what << "\n" << info;
        EXPECT_NE(info.find("Channels    : " + std::to_string(channels)), std::string::npos) << what << "\n" << info;
        EXPECT_EQ(info.find("rror"), std::string::npos) << what << "\n" << info;
        EXPECT_EQ(info.find("***"), std::string::npos) << what << "\n" << info;
        const std::string raw = dir_.file("back.raw");
        std::filesystem::remove(raw);
        Shell("sndfile-convert -endian=little " + std::string(sf.sndfile) + " " + Quote(path) + " " + Quote(raw));
        EXPECT_TRUE(tarn_test::ReadFile(raw) == samples) << what << ": libsndfile reads other samples";
        // sox reads float Wave64 through libsndfile's integer path, which
        // rounds; every other file it reads itself.
        if (!(sf.tag == 3 && std::string(c.suffix) == "w64")) {
          std::filesystem::remove(raw);
          Shell("sox -D " + Quote(path) + " -L " + sf.sox + " -t raw " + Quote(raw) + " 2>&1");
          EXPECT_TRUE(tarn_test::ReadFile(raw) == samples) << what << ": sox reads other samples";
        }
        // And our own reader gives them back too.
        Opened back;
        ASSERT_EQ(Open(name.c_str(), &back), S_OK) << what;
        EXPECT_EQ(back.frames, frames) << what;
        EXPECT_EQ(std::string(back.head.begin(), back.head.end()), samples.substr(0, back.head.size())) << what;
      }
    }
  }
}

TEST_F(WriterTest, FormatsTheFilesCannotHoldAreRefused) {
  struct Case {
    const char16_t* extension;
    WAVEFORMATEX f;
  } cases[] = {
      {u"AIF", Pcm(2, 44100, 32, 3)},   // AIFF holds no float samples
      {u"WAV", Pcm(2, 44100, 20, 1)},   // 20-bit PCM
      {u"WAV", Pcm(7, 44100, 16, 1)},   // beyond 5.1
      {u"W64", Pcm(0, 44100, 16, 1)},   // no channels
      {u"WAV", Pcm(2, 44100, 16, 2)},   // a compressed tag
      {u"W64", Pcm(2, 44100, 16, 3)},   // 16-bit float
  };
  cases[1].f.nBlockAlign = 6;
  cases[1].f.nAvgBytesPerSec = 6 * 44100;
  for (const Case& c : cases) {
    EXPECT_EQ(Render(c.extension, "refused.wav", c.f, std::string(64, '\0')), KVERR_UNSUPPORTEDMEDIATYPE)
        << c.f.wFormatTag << " " << c.f.wBitsPerSample << " " << c.f.nChannels;
    EXPECT_FALSE(std::filesystem::exists(dir_.file("refused.wav")));
  }
  // A block align that does not match the samples.
  WAVEFORMATEX odd = Pcm(2, 44100, 16, 1);
  odd.nBlockAlign = 3;
  EXPECT_EQ(Render(u"WAV", "refused.wav", odd, std::string(64, '\0')), KVERR_UNSUPPORTEDMEDIATYPE);
}

TEST_F(WriterTest, WriterReleasedWithoutFinishingStillCompletesItsFile) {
  const WAVEFORMATEX f = Pcm(2, 48000, 16, 1);
  const std::string samples = Pattern(f, 300);
  for (const char16_t* extension : {u"WAV", u"W64", u"AIF"}) {
    ASSERT_EQ(Render(extension, "unfinished.wav", f, samples, false), S_OK);
    Opened back;
    ASSERT_EQ(Open("unfinished.wav", &back), S_OK);
    EXPECT_EQ(back.frames, 300u);
    EXPECT_EQ(std::string(back.head.begin(), back.head.end()), samples.substr(0, back.head.size()));
  }
}

// The format chosen through stream information is the one a writer takes
// when it is given none, and it travels through saved settings.
TEST_F(WriterTest, RendererKeepsTheFormatOfItsStreamInformation) {
  IKvRenderFileClass* renderer = nullptr;
  ASSERT_EQ(m_->GetRendererClassByExtension(&renderer, u"W64"), S_OK);
  KVFIOSTREAMINFO* info = nullptr;
  ASSERT_EQ(renderer->GetStreamInfo(&info), S_OK);
  ASSERT_TRUE(info->audio);
  EXPECT_EQ(info->video, nullptr);
  const WAVEFORMATEX chosen = Pcm(1, 96000, 24);
  std::memcpy(info->audio->baseFormat, &chosen, 18);
  EXPECT_EQ(renderer->SetStreamInfo(info), S_OK);
  IStream* settings = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &settings), S_OK);
  EXPECT_EQ(renderer->SaveSettings(settings, 0), S_OK);
  // A format these files cannot hold changes nothing.
  const WAVEFORMATEX wide = Pcm(7, 44100, 16);
  std::memcpy(info->audio->baseFormat, &wide, 18);
  EXPECT_EQ(renderer->SetStreamInfo(info), KVERR_UNSUPPORTEDMEDIATYPE);
  const WAVEFORMATEX other = Pcm(2, 44100, 16);
  std::memcpy(info->audio->baseFormat, &other, 18);
  EXPECT_EQ(renderer->SetStreamInfo(info), S_OK);
  renderer->FreeStreamInfo(info);
  LARGE_INTEGER start{};
  settings->Seek(start, STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(renderer->LoadSettings(settings), S_OK);
  settings->Release();

  IUnknown* object = nullptr;
  ASSERT_EQ(renderer->CreateWriter(&object, dir_.winPath("chosen.w64").c_str(), nullptr), S_OK);
  renderer->Release();
  object->Release();  // finishes the empty file
  Opened back;
  ASSERT_TRUE(SUCCEEDED(Open("chosen.w64", &back)));
  EXPECT_EQ(back.format.nChannels, 1);
  EXPECT_EQ(back.format.nSamplesPerSec, 96000u);
  EXPECT_EQ(back.format.wBitsPerSample, 24);
  EXPECT_EQ(back.frames, 0u);
}

// A caller's extensible format keeps its speaker layout in a WAV file; in
// Wave64 and AIFF the samples are stored under the plain tag.
TEST_F(WriterTest, ExtensibleFormatsKeepTheirSpeakerLayout) {
  if (!HaveTool("sndfile-info")) GTEST_SKIP() << "sndfile-info is not installed";
  WAVEFORMATEXTENSIBLE x{};
  x.Format = Pcm(4, 48000, 24);
  x.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  x.Format.cbSize = 22;
  x.Samples.wValidBitsPerSample = 24;
  x.dwChannelMask = 0x603;  // left, right, side left, side right
  x.SubFormat = {1, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  const std::string samples = Pattern(x.Format, 10);
  for (const char16_t* extension : {u"WAV", u"W64", u"AIF"}) {
    ASSERT_EQ(Render(extension, "layout", x.Format, samples), S_OK);
    Opened back;
    ASSERT_EQ(Open("layout", &back), S_OK);
    EXPECT_EQ(back.format.nChannels, 4);
    EXPECT_EQ(std::string(back.head.begin(), back.head.end()), samples);
  }
  ASSERT_EQ(Render(u"WAV", "layout.wav", x.Format, samples), S_OK);
  const std::string info = SndfileInfo(dir_.file("layout.wav"));
  EXPECT_NE(info.find("Channel Mask  : 0x603"), std::string::npos) << info;
  EXPECT_EQ(info.find("***"), std::string::npos) << info;
  // Fewer valid bits than the samples hold are not offered.
  x.Samples.wValidBitsPerSample = 20;
  EXPECT_EQ(Render(u"WAV", "layout.wav", x.Format, samples), KVERR_UNSUPPORTEDMEDIATYPE);
}

}  // namespace
