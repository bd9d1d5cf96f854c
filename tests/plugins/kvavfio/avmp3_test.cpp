// MP3 files of the FFmpeg plug-in, judged by ffprobe: the writer codes at the
// constant rate it is given, the renderer class's built-in templates answer
// their bit rate as attribute 3 through the file-format manager, and the
// template selected is the rate its writer codes at. Pictures and sounds MP3
// cannot carry are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry/registry_store.h"
#include "plugins/fileio/kvavfio/avvideo.h"
#include "support/test_env.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/fileio/fiointerfaces.h"

namespace {

// Returns all that the command writes to standard output. If popen fails the result is an empty
// string, and the exit status is dropped, so callers notice a failed command only by comparing the
// text.
std::string Mp3Test_Run(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    pclose(f);
  }
  return out;
}

// "codec,rate,channels,bit rate" of the first audio stream and the duration.
std::string Mp3Test_Probe(const std::string& file) {
  // Error output is merged into the answer here, so a file ffprobe cannot read fails the
  // comparison and shows ffprobe's own message in the test log.
  return Mp3Test_Run("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels,bit_rate "
                     "-of csv=p=0 '" + file + "' 2>&1");
}
double Mp3Test_Duration(const std::string& file) {
  // Error output is discarded because atof must meet the number first. Empty output turns into 0,
  // which lies outside the 0.1 s tolerance the caller allows around 1.5 s or 1 s.
  return std::atof(
      Mp3Test_Run("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "' 2>/dev/null").c_str());
}

// The derived fields follow from the two arguments: 2 channels at 44100 Hz give 4 bytes a frame
// and 176400 bytes a second. Fields not set here, such as cbSize, stay zero.
WAVEFORMATEX Mp3Test_Pcm(WORD channels, DWORD rate) {
  WAVEFORMATEX w{};
  w.wFormatTag = 1;
  w.nChannels = channels;
  w.nSamplesPerSec = rate;
  w.wBitsPerSample = 16;
  w.nBlockAlign = static_cast<WORD>(channels * 2);
  w.nAvgBytesPerSec = rate * w.nBlockAlign;
  return w;
}

// A 440 Hz tone in every channel, written in uneven blocks.
HRESULT Mp3Test_WriteTone(IUnknown* made, const WAVEFORMATEX& w, size_t frames) {
  // The writer interface is a second reference, released before returning; the caller keeps and
  // releases its own. The first failed write ends the loop, skips Finish and becomes the result.
  IKvWriteFile* writer = nullptr;
  if (FAILED(made->QueryInterface(IID_IKvWriteFile, reinterpret_cast<void**>(&writer)))) return E_NOINTERFACE;
  std::vector<int16_t> block;
  HRESULT hr = S_OK;
  for (size_t at = 0; at < frames && SUCCEEDED(hr);) {
    // The last block takes what is left: 66150 frames make 22 blocks of 2999 and one of 172.
    const size_t n = std::min<size_t>(2999, frames - at);
    block.assign(n * w.nChannels, 0);
    // The phase is computed from the frame's place in the whole sound, at + i, so the tone runs on
    // without a jump where two blocks meet.
    for (size_t i = 0; i < n; ++i)
      for (WORD c = 0; c < w.nChannels; ++c)
        block[i * w.nChannels + c] =
            static_cast<int16_t>(std::lround(9000 * std::sin(2 * M_PI * 440.0 * double(at + i) / w.nSamplesPerSec)));
    // The length is counted in frames, not in bytes or single samples.
    hr = writer->WriteFrames(block.data(), static_cast<DWORD>(n));
    at += n;
  }
  if (SUCCEEDED(hr)) hr = writer->Finish();
  writer->Release();
  return hr;
}

TEST(AvMp3Writer, FilesAreCodedAtTheirConstantRate) {
  tarn_test::TempDir dir;
  // The lengths are 1.5 s (66150 frames at 44100 Hz) and 1 s (22050 at 22050 Hz). The probe text
  // holds codec, rate, channels and bit rate in the order ffprobe prints them.
  const struct Case {
    const char* name;
    WORD channels;
    DWORD rate;
    int bitRate;
    size_t frames;
    const char* probe;
  } cases[] = {
      {"stereo.mp3", 2, 44100, 96000, 66150, "mp3,44100,2,96000\n"},
      {"mono.mp3", 1, 22050, 64000, 22050, "mp3,22050,1,64000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WAVEFORMATEX w = Mp3Test_Pcm(c.channels, c.rate);
    IUnknown* made = nullptr;
    ASSERT_EQ(kvavfio::CreateMuxWriter(kvavfio::MuxContainer::kMp3, dir.file(c.name).c_str(), &w, &made, c.bitRate),
              S_OK);
    // An MP3 file has no room for pictures.
    IKvWriteFileVideo* video = nullptr;
    // A writer that does not offer the video interface at all passes too; only one that offers it
    // must refuse the stream.
    if (SUCCEEDED(made->QueryInterface(IID_IKvWriteFileVideo, reinterpret_cast<void**>(&video)))) {
      // The object is no video stream. The cast merely supplies a pointer that is not null, so the
      // call has to be refused before the stream is used.
      EXPECT_EQ(video->AddVideoStream(reinterpret_cast<IKvReadVideoStream*>(made), 0), KVERR_UNSUPPORTEDFORMAT);
      video->Release();
    }
    ASSERT_EQ(Mp3Test_WriteTone(made, w, c.frames), S_OK);
    made->Release();
    EXPECT_EQ(Mp3Test_Probe(dir.file(c.name)), c.probe);
    // The coder's own delay and padding lengthen a file by a few of its frames.
    EXPECT_NEAR(Mp3Test_Duration(dir.file(c.name)), double(c.frames) / c.rate, 0.1);
  }
}

class AvMp3Plugin : public ::testing::Test {
 protected:
  // The registry folder and XDG_DATA_HOME are redirected before the manager is created, so that it
  // starts from the test's temporary directories and not from the user's settings.
  void SetUp() override {
    Plat_RegistrySetFolder(reg_.path().c_str());
    setenv("XDG_DATA_HOME", dir_.file("appdata").c_str(), 1);
    std::filesystem::create_directories(dir_.file("appdata"));
    ASSERT_EQ(KvFileIO_CreateFileIOManagerKeyedEx(&manager_, nullptr, 0, 0, 0x100010, u"Test", 0, nullptr,
                                                  u"TARN Test"),
              S_OK);
    ASSERT_EQ(manager_->GetRendererClassByExtension(&mp3_, u"MP3"), S_OK);
    // Template calls on the manager address a renderer class by this position, not by its pointer.
    position_ = static_cast<LONG>(mp3_->GetPosition());
  }
  // GoogleTest runs TearDown even after a fatal failure in SetUp, so either pointer may still be
  // null. The class is released before the manager it came from, and the redirections are undone
  // last.
  void TearDown() override {
    if (mp3_) mp3_->Release();
    if (manager_) manager_->Release();
    unsetenv("XDG_DATA_HOME");
    Plat_RegistrySetFolder(nullptr);
  }

  // As members, both directories are removed only after TearDown has released the objects that use
  // them.
  tarn_test::TempDir reg_;
  tarn_test::TempDir dir_;
  IKvFileIOManager* manager_ = nullptr;
  IKvRenderFileClass* mp3_ = nullptr;
  LONG position_ = -1;
};

TEST_F(AvMp3Plugin, TemplatesAnswerTheirBitRateAndTheSelectedOneIsWritten) {
  GUID id{};
  ASSERT_EQ(mp3_->GetClassID(&id), S_OK);
  EXPECT_TRUE(id == kvavfio::kMp3RendererClassId) << "the extension finds the MP3 class";
  IKvFioTemplates* templates = nullptr;
  ASSERT_EQ(manager_->QueryInterface(IID_IKvFioTemplates, reinterpret_cast<void**>(&templates)), S_OK);
  const struct {
    const char16_t* name;
    ULONGLONG bitRate;
  } expected[] = {{u"64 Kbps, 22,050 Hz, Mono", 64000},
                  {u"96 Kbps, 44,100 Hz, Stereo", 96000},
                  {u"128 Kbps, 44,100 Hz, Stereo", 128000},
                  {u"192 Kbps, 44,100 Hz, Stereo", 192000}};
  DWORD count = 0;
  ASSERT_TRUE(SUCCEEDED(manager_->GetTemplateCount(position_, &count)));
  // The four built-in templates must come first; more may follow them without failing the test.
  ASSERT_GE(count, 4u);
  for (DWORD i = 0; i < 4; ++i) {
    WCHAR name[260] = {};
    ASSERT_EQ(manager_->GetTemplateName(position_, i, name, 260), S_OK);
    EXPECT_EQ(std::u16string(name), expected[i].name);
    // Attribute 3 fills all eight bytes, so no stale high half stays behind.
    ULONGLONG bitRate = ~0ull;
    ASSERT_EQ(templates->TemplateQuery1(mp3_, i, reinterpret_cast<DWORD_PTR>(&bitRate), sizeof bitRate, 3), S_OK);
    EXPECT_EQ(bitRate, expected[i].bitRate) << i;
  }
  templates->Release();

  // Index 3 is the 192 kbps template. CreateWriter below takes no bit rate, so the 192000 that
  // ffprobe reports has to come from this selection.
  ASSERT_EQ(manager_->SelectTemplateByIndex(position_, 3), S_OK);
  IUnknown* made = nullptr;
  const WAVEFORMATEX w = Mp3Test_Pcm(2, 44100);
  // One file is named in two ways: the class takes a wide Windows-style path, while ffprobe needs
  // the host's own path.
  ASSERT_EQ(mp3_->CreateWriter(&made, dir_.winPath("chosen.mp3").c_str(), &w), S_OK);
  ASSERT_EQ(Mp3Test_WriteTone(made, w, 44100), S_OK);
  made->Release();
  EXPECT_EQ(Mp3Test_Probe(dir_.file("chosen.mp3")), "mp3,44100,2,192000\n");
}

TEST_F(AvMp3Plugin, SoundsMp3CannotCarryAreRefused) {
  IKvFioStreamInfo* info = nullptr;
  ASSERT_EQ(manager_->QueryInterface(IID_IKvFioStreamInfo, reinterpret_cast<void**>(&info)), S_OK);
  // The accepted row must stay last, because the checks after the loop expect its 48000 Hz and
  // 160000 bit/s to be the class's current settings.
  const struct Case {
    const char* name;
    WORD channels;
    DWORD rate;
    DWORD bitRate;
    HRESULT result;
  } cases[] = {
      {"a rate layer III has not", 2, 96000, 128000, KVERR_UNSUPPORTEDMEDIATYPE},
      {"surround", 6, 48000, 128000, KVERR_UNSUPPORTEDMEDIATYPE},
      {"a bit rate beyond 320 kbps", 2, 44100, 500000, KVERR_UNSUPPORTEDMEDIATYPE},
      {"320 kbps at 22,050 Hz (160 at most)", 2, 22050, 320000, KVERR_UNSUPPORTEDMEDIATYPE},
      {"96 kbps at 11,025 Hz (64 at most)", 1, 11025, 96000, KVERR_UNSUPPORTEDMEDIATYPE},
      {"16 kbps at 44,100 Hz (32 at least)", 2, 44100, 16000, KVERR_UNSUPPORTEDMEDIATYPE},
      {"a saved 160 kbps template", 2, 48000, 160000, S_OK},
  };
  for (const Case& c : cases) {
    KVFIOSTREAMINFO* record = nullptr;
    ASSERT_EQ(info->Create(&record), S_OK);
    const WAVEFORMATEX w = Mp3Test_Pcm(c.channels, c.rate);
    // The 18 bytes are the WAVEFORMATEX fields through cbSize (2+2+4+4+2+2+2), without padding the
    // compiler may add at the end.
    std::memcpy(record->audio->baseFormat, &w, 18);
    // The bit rate travels in the first four bytes of the renderer's own words, next to the format
    // and not inside it.
    std::memcpy(record->audio->words, &c.bitRate, 4);
    EXPECT_EQ(mp3_->SetStreamInfo(record), c.result) << c.name;
    // The record is freed after success as well as refusal, so the class has to keep its own copy
    // of what it accepts.
    info->Free(record);
  }
  // What was refused changed nothing: the last record stands.
  KVFIOSTREAMINFO* now = nullptr;
  ASSERT_EQ(mp3_->GetStreamInfo(&now), S_OK);
  WAVEFORMATEX w{};
  std::memcpy(&w, now->audio->baseFormat, 18);
  DWORD bitRate = 0;
  std::memcpy(&bitRate, now->audio->words, 4);
  EXPECT_EQ(w.nSamplesPerSec, 48000u);
  EXPECT_EQ(bitRate, 160000u);
  // A record from GetStreamInfo goes back to the class that gave it, unlike those above, which the
  // stream info interface created and frees.
  mp3_->FreeStreamInfo(now);
  info->Release();
}

}  // namespace
