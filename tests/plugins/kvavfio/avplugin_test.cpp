// The video file-format plug-in as the program finds it in "FileIO Plug-Ins":
// the file-format manager opens MP4 and AVI clips by their bytes, the reader
// object offers one video stream, and the stream it opens lends the frames
// ffmpeg decodes; bytes of no video container are left to other readers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tests/support/test_env.h"

namespace {

std::string AvPluginRun(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    pclose(f);
  }
  return out;
}

// The largest difference between the floats of `ours` and those of `theirs`
// from byte `at`; 1 when `theirs` is shorter.
float AvPluginWorst(const std::string& ours, const std::string& theirs, size_t at) {
  if (at + ours.size() > theirs.size()) return 1.0f;
  float worst = 0.0f;
  for (size_t i = 0; i + 4 <= ours.size(); i += 4) {
    float a = 0.0f, b = 0.0f;
    std::memcpy(&a, ours.data() + i, 4);
    std::memcpy(&b, theirs.data() + at + i, 4);
    worst = std::max(worst, std::fabs(a - b));
  }
  return worst;
}

class AvVideoPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    Plat_RegistrySetFolder(reg_.path().c_str());
    setenv("XDG_DATA_HOME", dir_.file("appdata").c_str(), 1);
    std::filesystem::create_directories(dir_.file("appdata"));
    ASSERT_EQ(KvFileIO_CreateFileIOManagerKeyedEx(&manager_, nullptr, 0, 0, 0x100010, u"Test", 0, nullptr,
                                                  u"TARN Test"),
              S_OK);
  }
  void TearDown() override {
    if (manager_) manager_->Release();
    unsetenv("XDG_DATA_HOME");
    Plat_RegistrySetFolder(nullptr);
  }

  tarn_test::TempDir reg_;
  tarn_test::TempDir dir_;
  IKvFileIOManager* manager_ = nullptr;
};

TEST_F(AvVideoPlugin, ClipsOpenThroughTheManagerAsOneVideoStream) {
  const struct {
    const char* name;
    const char* options;
  } clips[] = {
      {"clip.mp4", "-c:v libx264 -preset ultrafast -g 6 -bf 2 -pix_fmt yuv420p"},
      {"clip.avi", "-c:v mpeg4 -q:v 3"},
  };
  for (const auto& c : clips) {
    const std::string clip = dir_.file(c.name);
    AvPluginRun("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -t 0.6 " + std::string(c.options) + " '" +
                clip + "' 2>&1");
    IUnknown* object = nullptr;
    ASSERT_EQ(manager_->OpenReaderForPath(dir_.winPath(c.name).c_str(), &object), S_OK) << c.name;
    IKvMediaFile* file = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IKvMediaFile, reinterpret_cast<void**>(&file)), S_OK);
    object->Release();
    LONG count = 0, index = -1;
    DWORD type = 0;
    EXPECT_EQ(file->GetStreamCount(&count), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(file->GetStreamType(0, &type, nullptr), S_OK);
    EXPECT_EQ(type, KVMEDIATYPE_VIDEO);
    EXPECT_EQ(file->FindStream(0, KVMEDIATYPE_VIDEO, &index), S_OK);
    EXPECT_NE(file->FindStream(0, KVMEDIATYPE_AUDIO, &index), S_OK);
    BITMAPINFOHEADER header{};
    KVMEDIASTREAMDESC desc{};
    desc.size = sizeof desc;
    desc.format = &header;
    desc.formatCapacity = sizeof header;
    ASSERT_EQ(file->GetStreamDescription(&desc, 0, 1), S_OK);
    EXPECT_EQ(header.biWidth, 64);
    IUnknown* streamObject = nullptr;
    ASSERT_EQ(file->OpenStream(&streamObject, LONG(KVMEDIATYPE_VIDEO), 0, 0, 0, nullptr), S_OK);
    IKvReadVideoStream* video = nullptr;
    ASSERT_EQ(streamObject->QueryInterface(IID_IKvReadVideoStream, reinterpret_cast<void**>(&video)), S_OK);
    streamObject->Release();
    LONGLONG frames = 0;
    video->GetFrameCount(&frames);
    EXPECT_EQ(frames, 15) << c.name;
    // Frame 12 against ffmpeg's, bottom row first as lent.
    void* pixels = nullptr;
    LONG stride = 0;
    BITMAPINFOHEADER* lent = nullptr;
    ASSERT_EQ(video->ReadFrame(12, &pixels, &stride, &lent, 0, nullptr, 0, nullptr), S_OK);
    std::string ours;
    for (int y = 47; y >= 0; --y) ours.append(static_cast<const char*>(pixels) + ptrdiff_t(y) * stride, 64 * 4);
    video->ReleaseFrame(pixels);
    const std::string theirs = AvPluginRun("ffmpeg -v error -i '" + clip +
                                           "' -vf 'select=eq(n\\,12)' -fps_mode passthrough -frames:v 1 -pix_fmt bgra "
                                           "-f rawvideo - 2>/dev/null");
    ASSERT_EQ(ours.size(), theirs.size()) << c.name;
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(int(BYTE(ours[i])) - int(BYTE(theirs[i]))));
    EXPECT_LE(worst, 2) << c.name;
    video->Release();
    // Closed and reopened, the file answers again.
    EXPECT_EQ(file->Close(), S_OK);
    EXPECT_EQ(file->NeedsReopen(), 1u);
    EXPECT_EQ(file->Reopen(0, 0), S_OK);
    EXPECT_EQ(file->GetStreamDescription(&desc, 0, 1), S_OK);
    file->Release();
  }
}

TEST_F(AvVideoPlugin, BytesOfNoVideoContainerAreNotOpenedAsVideo) {
  const std::string name = "notvideo.mp4";
  tarn_test::WriteFile(dir_.file(name), std::string(4096, '\x5a'));
  IUnknown* object = nullptr;
  EXPECT_NE(manager_->OpenReaderForPath(dir_.winPath(name).c_str(), &object), S_OK);
  if (object) object->Release();
  // An MP4 signature over damaged bytes is refused by the reader itself.
  std::string damaged(4096, '\0');
  damaged.replace(4, 8, "ftypisom");
  tarn_test::WriteFile(dir_.file("damaged.mp4"), damaged);
  object = nullptr;
  EXPECT_NE(manager_->OpenReaderForPath(dir_.winPath("damaged.mp4").c_str(), &object), S_OK);
  if (object) object->Release();
}


// A clip with sound offers it as a second stream: float frames at its own
// rate, exactly the samples ffmpeg decodes, whether read from the top, from
// the middle (a seek) or past the end; the reader refuses other formats.
TEST_F(AvVideoPlugin, TheSoundOfAClipReadsAsFfmpegDecodesIt) {
  // The float AAC decoder may round a last bit otherwise than ffmpeg's own
  // run (-60 dB at worst); PCM comes out exactly.
  const struct {
    const char* name;
    const char* options;
    float tolerance;
  } clips[] = {
      {"sound.mp4", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 96k", 1e-3f},
      {"sound.avi", "-c:v mpeg4 -q:v 3 -c:a pcm_s16le", 0.0f},
  };
  for (const auto& c : clips) {
    const std::string clip = dir_.file(c.name);
    AvPluginRun("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i "
                "'sine=frequency=440:sample_rate=44100' -t 0.6 -ac 2 " +
                std::string(c.options) + " '" + clip + "' 2>&1");
    const std::string theirs =
        AvPluginRun("ffmpeg -v error -i '" + clip + "' -map 0:a:0 -f f32le -acodec pcm_f32le - 2>/dev/null");
    ASSERT_GT(theirs.size(), 8000u) << c.name;
    IUnknown* object = nullptr;
    ASSERT_EQ(manager_->OpenReaderForPath(dir_.winPath(c.name).c_str(), &object), S_OK) << c.name;
    IKvMediaFile* file = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IKvMediaFile, reinterpret_cast<void**>(&file)), S_OK);
    object->Release();
    LONG count = 0, index = -1;
    DWORD type = 0;
    EXPECT_EQ(file->GetStreamCount(&count), S_OK);
    EXPECT_EQ(count, 2) << c.name;
    EXPECT_EQ(file->FindStream(0, KVMEDIATYPE_AUDIO, &index), S_OK);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(file->GetStreamType(1, &type, nullptr), S_OK);
    EXPECT_EQ(type, KVMEDIATYPE_AUDIO);
    WAVEFORMATEX format{};
    KVMEDIASTREAMDESC desc{};
    desc.size = sizeof desc;
    desc.format = &format;
    desc.formatCapacity = sizeof format;
    ASSERT_EQ(file->GetStreamDescription(&desc, 1, 1), S_OK);
    EXPECT_EQ(format.wFormatTag, 3);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.nBlockAlign, 8);
    KVMEDIAOPENPARAMS params{};
    params.size = KVMEDIAOPEN_BYTES;
    params.hasFormat = 1;
    WAVEFORMATEX pcm = format;
    pcm.wFormatTag = 1;
    pcm.wBitsPerSample = 16;
    pcm.nBlockAlign = 4;
    std::memcpy(params.format, &pcm, 18);
    EXPECT_EQ(file->PrepareStream(1, 0, 0, &params), KVERR_CODECOPEN) << "16-bit PCM is not handed out";
    std::memcpy(params.format, &format, 18);
    IUnknown* streamObject = nullptr;
    ASSERT_EQ(file->OpenStream(&streamObject, LONG(KVMEDIATYPE_AUDIO), 1, 0, 0, &params), S_OK);
    IKvReadAudioStream* audio = nullptr;
    ASSERT_EQ(streamObject->QueryInterface(IID_IKvReadAudioStream, reinterpret_cast<void**>(&audio)), S_OK);
    streamObject->Release();
    LONGLONG frames = 0;
    ASSERT_EQ(audio->GetFrameLength(&frames), S_OK);
    EXPECT_EQ(size_t(frames) * 8, theirs.size()) << c.name;
    std::string ours(size_t(frames) * 8, '\0');
    DWORD read = 0;
    ASSERT_EQ(audio->ReadFrames(0, ours.data(), DWORD(frames), &read), S_OK);
    EXPECT_EQ(LONGLONG(read), frames);
    EXPECT_LE(AvPluginWorst(ours, theirs, 0), c.tolerance) << c.name << ": the samples differ from ffmpeg's";
    // From the middle after reading the end: a seek back gives the same.
    const LONGLONG middle = frames / 2 + 37;
    std::string part(4096 * 8, '\0');
    ASSERT_EQ(audio->ReadFrames(middle, part.data(), 4096, &read), S_OK);
    ASSERT_GT(read, 0u);
    part.resize(size_t(read) * 8);
    EXPECT_LE(AvPluginWorst(part, theirs, size_t(middle) * 8), c.tolerance) << c.name << ": read after a seek";
    EXPECT_EQ(audio->ReadFrames(frames, part.data(), 16, &read), S_FALSE);
    EXPECT_EQ(read, 0u);
    audio->Release();
    file->Release();
  }
}

}  // namespace
