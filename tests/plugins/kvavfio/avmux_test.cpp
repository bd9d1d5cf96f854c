// The writer of rendered video files, judged by ffprobe and ffmpeg: the AVI
// keeps every pulled frame and every sample exactly, the MP4 carries H.264
// and AAC, and both last as long as the sound to the nearest frame (the last
// picture held when the stream runs out). Formats the files cannot carry
// and pictures added after the sound are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "plugins/fileio/kvavfio/avvideo.h"
#include "support/test_env.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/fileio/fiointerfaces.h"

namespace {

// Output is appended by length, not as a C string, so zero bytes survive. The tests rely on this
// when they read raw samples and pixels through it.
std::string AvMuxRun(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    pclose(f);
  }
  return out;
}

WAVEFORMATEX AvMuxPcm16(WORD channels, DWORD rate) {
  WAVEFORMATEX w{};
  w.wFormatTag = 1;
  w.nChannels = channels;
  w.nSamplesPerSec = rate;
  w.wBitsPerSample = 16;
  w.nBlockAlign = static_cast<WORD>(channels * 2);
  w.nAvgBytesPerSec = rate * w.nBlockAlign;
  return w;
}

// Stereo 16-bit frames: a 441 Hz sine left, a ramp right.
std::vector<BYTE> AvMuxSound(size_t frames) {
  std::vector<BYTE> out(frames * 4);
  for (size_t i = 0; i < frames; ++i) {
    // 441 Hz at 44100 Hz repeats every 100 frames. The ramp beside it climbs from -15000 to 14999
    // and restarts after 30000 frames, so lost, shifted or swapped samples change the bytes.
    const auto l = static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * 441.0 * i / 44100.0)));
    const auto r = static_cast<int16_t>(static_cast<int>(i % 30000) - 15000);
    // Low byte first, the order of the s16le output the AVI test compares with.
    out[i * 4] = static_cast<BYTE>(l), out[i * 4 + 1] = static_cast<BYTE>(l >> 8);
    out[i * 4 + 2] = static_cast<BYTE>(r), out[i * 4 + 3] = static_cast<BYTE>(r >> 8);
  }
  return out;
}

// Writes the sound in uneven blocks, as a render job's last block is.
HRESULT AvMuxWrite(IKvWriteFile* writer, const std::vector<BYTE>& sound) {
  // Four bytes a frame: this helper fits only 16-bit stereo sound.
  const size_t frames = sound.size() / 4;
  for (size_t at = 0; at < frames;) {
    // 66150 frames go out as 22 blocks of 3000 and one of 150.
    const size_t n = std::min<size_t>(3000, frames - at);
    if (HRESULT hr = writer->WriteFrames(sound.data() + at * 4, static_cast<DWORD>(n)); FAILED(hr)) return hr;
    at += n;
  }
  return writer->Finish();
}

// Makes a short clip with ffmpeg, opens it as the picture source and builds writers on it. The
// constructor cannot use fatal assertions, so each test checks clip for null before going on.
struct AvMuxFixture {
  tarn_test::TempDir dir;
  IKvReadVideoStream* clip = nullptr;
  explicit AvMuxFixture() {
    const std::string path = dir.file("clip.avi");
    // 25 frames a second for 2 s give the 50 frames the tests count on.
    AvMuxRun("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -t 2 -c:v mpeg4 -q:v 3 '" + path + "' 2>&1");
    kvavfio::OpenVideoFile(path.c_str(), &clip);
  }
  ~AvMuxFixture() {
    // The clip is released in the destructor's body, before the member dir is destroyed and its
    // files go.
    if (clip) clip->Release();
  }
  IKvWriteFile* Writer(kvavfio::MuxContainer container, const std::string& name, const WAVEFORMATEX& wave,
                       bool pictures) {
    // The caller receives one reference to release, or null if creation or adding the pictures
    // failed. The reference in made is dropped here either way.
    IUnknown* made = nullptr;
    if (FAILED(kvavfio::CreateMuxWriter(container, dir.file(name).c_str(), &wave, &made))) return nullptr;
    IKvWriteFile* writer = nullptr;
    made->QueryInterface(IID_IKvWriteFile, reinterpret_cast<void**>(&writer));
    // Pictures are added here, before the caller can write any sound, since the writer refuses
    // them afterwards.
    if (pictures) {
      IKvWriteFileVideo* video = nullptr;
      made->QueryInterface(IID_IKvWriteFileVideo, reinterpret_cast<void**>(&video));
      if (!video || video->AddVideoStream(clip, 0) != S_OK) writer->Release(), writer = nullptr;
      if (video) video->Release();
    }
    made->Release();
    return writer;
  }
};

// Each stream's codec and kind, and the video's frame count.
std::string AvMuxProbe(const std::string& file) {
  // With -count_frames ffprobe decodes the stream and counts what it gets. The sed step cuts the
  // count from audio lines, so "aac|audio|95" becomes "aac|audio|" and the tests do not depend on
  // the coder's frame size.
  return AvMuxRun("ffprobe -v error -count_frames -show_entries stream=codec_type,codec_name,nb_read_frames -of "
                  "compact=p=0:nk=1 '" + file + "' 2>&1 | sed 's/|audio|.*/|audio|/'");
}

TEST(AvMuxWriter, AviKeepsEveryFrameAndSampleForTheSoundsLength) {
  AvMuxFixture f;
  ASSERT_NE(f.clip, nullptr);
  // 1.5 s of sound: 37.5 frames, rounded to 38 of the clip's 50.
  const std::vector<BYTE> sound = AvMuxSound(66150);
  IKvWriteFile* writer = f.Writer(kvavfio::MuxContainer::kAvi, "out.avi", AvMuxPcm16(2, 44100), true);
  ASSERT_NE(writer, nullptr);
  ASSERT_EQ(AvMuxWrite(writer, sound), S_OK);
  writer->Release();
  const std::string out = f.dir.file("out.avi");
  EXPECT_EQ(AvMuxProbe(out), "ffv1|video|38\npcm_s16le|audio|\n") << "streams";
  // The sound is decoded to raw 16-bit samples and must equal the input byte for byte: 66150
  // frames of 4 bytes, 264600 bytes.
  const std::string decoded = AvMuxRun("ffmpeg -v error -i '" + out + "' -map 0:a -f s16le - 2>/dev/null");
  EXPECT_TRUE(decoded == std::string(sound.begin(), sound.end())) << decoded.size() << " bytes of sound";
  // The first and the last of the 38 frames written.
  for (int n : {0, 37}) {
    void* pixels = nullptr;
    LONG stride = 0;
    BITMAPINFOHEADER* header = nullptr;
    ASSERT_EQ(f.clip->ReadFrame(n, &pixels, &stride, &header, 0, nullptr, 0, nullptr), S_OK);
    std::string lent;
    // Rows are gathered from 47 up to 0 because the lent picture is stored bottom row first, while
    // ffmpeg writes the top row first. Only 64 * 4 bytes of each row are taken, so padding within
    // the stride stays out.
    for (int y = 47; y >= 0; --y) lent.append(static_cast<const char*>(pixels) + ptrdiff_t(y) * stride, 64 * 4);
    // The pixels are only lent by ReadFrame; they are copied above and handed back before ffmpeg
    // runs.
    f.clip->ReleaseFrame(pixels);
    // The comma inside eq() is escaped, as ffmpeg would otherwise take it as the start of another
    // filter. Passthrough keeps ffmpeg from repeating or dropping frames, and bgra matches the
    // clip's four bytes a pixel.
    const std::string written = AvMuxRun("ffmpeg -v error -i '" + out + "' -vf 'select=eq(n\\," + std::to_string(n) +
                                         ")' -fps_mode passthrough -frames:v 1 -pix_fmt bgra -f rawvideo - 2>/dev/null");
    EXPECT_TRUE(written == lent) << "frame " << n;
  }
}

TEST(AvMuxWriter, Mp4HoldsTheLastPictureUntilTheSoundEnds) {
  AvMuxFixture f;
  ASSERT_NE(f.clip, nullptr);
  // 2.2 s of sound against a 2 s clip: 55 frames, the last five repeated.
  IKvWriteFile* writer = f.Writer(kvavfio::MuxContainer::kMp4, "out.mp4", AvMuxPcm16(2, 44100), true);
  ASSERT_NE(writer, nullptr);
  ASSERT_EQ(AvMuxWrite(writer, AvMuxSound(97020)), S_OK);
  writer->Release();
  const std::string out = f.dir.file("out.mp4");
  EXPECT_EQ(AvMuxProbe(out), "h264|video|55\naac|audio|\n");
  const double duration =
      std::atof(AvMuxRun("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + out + "'").c_str());
  // The tolerance is one frame at 25 frames a second.
  EXPECT_NEAR(duration, 2.2, 0.04);
}

TEST(AvMuxWriter, SoundAloneAndRefusals) {
  AvMuxFixture f;
  ASSERT_NE(f.clip, nullptr);
  IKvWriteFile* writer = f.Writer(kvavfio::MuxContainer::kMp4, "sound.mp4", AvMuxPcm16(2, 44100), false);
  ASSERT_NE(writer, nullptr);
  ASSERT_EQ(AvMuxWrite(writer, AvMuxSound(44100)), S_OK);
  EXPECT_EQ(writer->Finish(), S_OK) << "a second finish changes nothing";
  writer->Release();
  EXPECT_EQ(AvMuxProbe(f.dir.file("sound.mp4")), "aac|audio|\n");

  // Pictures come before the sound, never after it.
  IUnknown* made = nullptr;
  const WAVEFORMATEX pcm = AvMuxPcm16(1, 22050);
  // The writer is created directly, as the fixture's helper would add the pictures first and hand
  // out only the sound interface.
  ASSERT_EQ(kvavfio::CreateMuxWriter(kvavfio::MuxContainer::kAvi, f.dir.file("late.avi").c_str(), &pcm, &made), S_OK);
  IKvWriteFile* late = nullptr;
  IKvWriteFileVideo* video = nullptr;
  made->QueryInterface(IID_IKvWriteFile, reinterpret_cast<void**>(&late));
  made->QueryInterface(IID_IKvWriteFileVideo, reinterpret_cast<void**>(&video));
  const BYTE silence[8] = {};
  // Four mono 16-bit frames fill the 8 bytes. This first write is what makes the next call too
  // late.
  EXPECT_EQ(late->WriteFrames(silence, 4), S_OK);
  EXPECT_EQ(video->AddVideoStream(f.clip, 0), E_UNEXPECTED);
  // The refused stream must leave the writer usable, so the file can still be finished.
  EXPECT_EQ(late->Finish(), S_OK);
  video->Release();
  late->Release();
  made->Release();

  // The last row is plain 16-bit stereo that is wrong only in its alignment: 2 channels of 2 bytes
  // need 4, not 3. The 64-bit row has a consistent alignment (2 * 8 = 16), so there it is the
  // sample format that is refused.
  struct {
    WORD tag, bits, align;
  } refused[] = {{2, 4, 1}, {1, 12, 3}, {3, 64, 16}, {1, 16, 3}};
  for (const auto& r : refused) {
    WAVEFORMATEX w = AvMuxPcm16(2, 44100);
    w.wFormatTag = r.tag, w.wBitsPerSample = r.bits, w.nBlockAlign = r.align;
    IUnknown* none = nullptr;
    EXPECT_EQ(kvavfio::CreateMuxWriter(kvavfio::MuxContainer::kMp4, f.dir.file("x.mp4").c_str(), &w, &none),
              KVERR_UNSUPPORTEDFORMAT)
        << r.tag << "/" << r.bits;
    // A refusal must hand out no object, or the caller would have one to release.
    EXPECT_EQ(none, nullptr);
  }
}

}  // namespace
