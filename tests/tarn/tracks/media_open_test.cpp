// Media records opened through the file-format manager: sox-made files of
// every format the plug-in reads, missing and changed files, partial opens,
// close and reopen, and audio loaded into memory for the loop engine.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/text/format.h"
#include "platform/files/file.h"
#include "platform/files/fileinfo.h"
#include "platform/threads/handle.h"
#include "platform/unicode.h"
#include "project/project.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tarnk/media/loopchunk.h"
#include "tests/tarn/tracks/media_fixture.h"
#include "tracks/media_strings.h"

namespace {

using tarn_test::MediaReaderTest;

struct OpenedMedia {
  tKVMEDIA* media = nullptr;
  HRESULT hr = E_FAIL;
  OpenedMedia() = default;
  explicit OpenedMedia(LPCWSTR path) { hr = Media_Create(path, &media); }
  ~OpenedMedia() { Media_Destroy(media); }
  tKVMEDIASTREAM* audio() const { return Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, 0); }
};

WAVEFORMATEX MediaTestFormat(const tKVMEDIASTREAM* s) {
  WAVEFORMATEX f;
  std::memcpy(&f, s->format, sizeof f);
  return f;
}

std::u16string MediaTestText(const tKVMEDIA* media) {
  WCHAR text[512];
  HRESULT code = S_OK;
  EXPECT_EQ(Media_GetErrorText(media, &code, text, 512), S_OK);
  return text;
}

TEST_F(MediaReaderTest, SoxFilesOpenIntoMediaRecords) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  struct Case {
    const char* name;
    const char* format;
    WORD channels, bits;
    bool real;
  } cases[] = {
      {"u8.wav", "-r 22050 -c 1 -b 8", 1, 8, false},     {"s16.wav", "-r 44100 -c 2 -b 16", 2, 16, false},
      {"s24.wav", "-r 48000 -c 2 -b 24", 2, 24, false},  {"s32.wav", "-r 44100 -c 1 -b 32", 1, 32, false},
      {"f32.wav", "-r 44100 -c 2 -e float -b 32", 2, 32, true},
      {"six.wav", "-r 48000 -c 6 -b 16", 6, 16, false},  {"s16.w64", "-r 44100 -c 2 -b 16", 2, 16, false},
      {"f32.w64", "-r 96000 -c 1 -e float -b 32", 1, 32, true},
      {"s16.aiff", "-r 44100 -c 2 -b 16", 2, 16, false}, {"s24.aiff", "-r 44100 -c 6 -b 24", 6, 24, false},
  };
  for (const Case& c : cases) {
    const std::u16string path = Sox(c.name, c.format, "synth 0.25 sine 440");
    OpenedMedia m(path.c_str());
    ASSERT_EQ(m.hr, S_OK) << c.name;
    EXPECT_EQ(m.media->flags & KVMEDIA_OFFLINE, 0u) << c.name;
    ASSERT_EQ(m.media->streams->count, 1) << c.name;
    tKVMEDIASTREAM* s = m.audio();
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(s->flags & (KVMEDIASTREAMF_UNAVAILABLE | KVMEDIASTREAMF_ERROR), 0u) << c.name;
    const WAVEFORMATEX f = MediaTestFormat(s);
    EXPECT_EQ(f.nChannels, c.channels) << c.name;
    EXPECT_EQ(f.wBitsPerSample, c.bits) << c.name;
    EXPECT_EQ(s->audio.frames, static_cast<LONGLONG>(f.nSamplesPerSec / 4)) << c.name;
    const LONGLONG length = (s->audio.frames * 10000000 + f.nSamplesPerSec / 2) / f.nSamplesPerSec;
    EXPECT_EQ(s->length, length) << c.name;  // 100 ns
    EXPECT_EQ(s->audio.convert, 0u) << c.name;
    EXPECT_EQ(s->audio.loopBlock.size, 32u);
    EXPECT_EQ(MediaStreams_CountActive(m.media), 1);
    EXPECT_EQ(Media_GetPrimaryStreamKind(m.media), KVMEDIASTREAM_AUDIO);
    // The reader the stream holds reads the samples.
    IKvReadAudioStream* read = nullptr;
    ASSERT_EQ(MediaStream_GetAudioReader(s, &read), S_OK) << c.name;
    BYTE buffer[6 * 4 * 64];
    DWORD got = 0;
    EXPECT_EQ(read->ReadFrames(0, buffer, 64, &got), S_OK);
    EXPECT_EQ(got, 64u);
    got = 1;
    EXPECT_EQ(read->ReadFrames(s->audio.frames, buffer, 64, &got), S_FALSE);  // at the end
    EXPECT_EQ(got, 0u);
    read->Release();
    WCHAR text[128];
    EXPECT_EQ(Media_GetStreamText(s, text, 128), S_OK);
    EXPECT_NE(std::u16string(text).find(u" Hz"), std::u16string::npos);
  }
}

// A video clip (29 frames at 30 fps) opens through the FFmpeg plug-in: its
// stream keeps the read object, its rate and the length the frames span,
// rounded to 100 ns.
TEST_F(MediaReaderTest, VideoClipStreamKeepsItsReadObject) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string clip = dir_.file("clip.mp4");
  ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=30 -frames:v 29 -c:v libx264 -preset "
                         "ultrafast -pix_fmt yuv420p '" + clip + "' 2>/dev/null").c_str()),
            0);
  OpenedMedia m(dir_.winPath("clip.mp4").c_str());
  ASSERT_EQ(m.hr, S_OK);
  tKVMEDIASTREAM* s = Media_FindStreamN(m.media, KVMEDIASTREAM_VIDEO, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->flags & (KVMEDIASTREAMF_UNAVAILABLE | KVMEDIASTREAMF_ERROR), 0u);
  EXPECT_EQ(s->video.frames, 29);
  EXPECT_EQ(s->length, 9666667);
  double rate = 0.0;
  std::memcpy(&rate, s->video.info + 16, sizeof rate);
  EXPECT_DOUBLE_EQ(rate, 30.0);
  IKvReadVideoStream* read = nullptr;
  ASSERT_EQ(MediaStream_GetVideoReader(s, &read), S_OK);
  void* pixels = nullptr;
  LONG stride = 0;
  BITMAPINFOHEADER* header = nullptr;
  EXPECT_EQ(read->ReadFrame(28, &pixels, &stride, &header, 0, nullptr, 0, nullptr), S_OK);
  if (pixels) read->ReleaseFrame(pixels);
  read->Release();
  // Closed and asked again, the stream opens anew.
  Media_CloseReaders(m.media);
  read = nullptr;
  ASSERT_EQ(MediaStream_GetVideoReader(s, &read), S_OK);
  read->Release();
  IKvReadAudioStream* audio = nullptr;
  EXPECT_EQ(MediaStream_GetAudioReader(s, &audio), KVERR_UNSUPPORTEDMEDIATYPE);
}

// A clip with sound opens with an audio stream beside its video: usable, as
// long as the sound, readable from its record.
TEST_F(MediaReaderTest, VideoClipBringsItsSound) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string clip = dir_.file("sound.avi");
  ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i "
                         "sine=frequency=440:sample_rate=44100 -t 0.5 -c:v mpeg4 -c:a pcm_s16le '" +
                         clip + "' 2>/dev/null")
                            .c_str()),
            0);
  OpenedMedia m(dir_.winPath("sound.avi").c_str());
  ASSERT_EQ(m.hr, S_OK);
  ASSERT_NE(Media_FindStreamN(m.media, KVMEDIASTREAM_VIDEO, 0), nullptr);
  tKVMEDIASTREAM* s = m.audio();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->flags & (KVMEDIASTREAMF_UNAVAILABLE | KVMEDIASTREAMF_ERROR), 0u);
  EXPECT_EQ(m.media->flags & KVMEDIA_OFFLINE, 0u);
  EXPECT_EQ(s->audio.frames, 22050);
  EXPECT_EQ(s->length, 5000000);
  IKvReadAudioStream* audio = nullptr;
  ASSERT_EQ(MediaStream_GetAudioReader(s, &audio), S_OK);
  float frame[2] = {1.0f, 1.0f};
  DWORD read = 0;
  EXPECT_EQ(audio->ReadFrames(0, frame, 1, &read), S_OK);
  EXPECT_EQ(read, 1u);
  EXPECT_EQ(frame[0], 0.0f);  // the sine starts at 0
  audio->Release();
}

TEST_F(MediaReaderTest, MissingFileGivesOfflineRecordWithMessage) {
  OpenedMedia m(dir_.winPath("nothing.wav").c_str());
  ASSERT_NE(m.media, nullptr);
  EXPECT_EQ(m.hr, KVERR_NOTFOUND);
  EXPECT_EQ(m.media->flags & 0x30u, 0x30u);
  EXPECT_EQ(m.media->error, KVERR_NOTFOUND);
  EXPECT_EQ(MediaTestText(m.media), Media_String(KVMEDIAMSG_NOTLOCATED));
  // A buffer too small for the text: the code all the same.
  WCHAR small[4];
  HRESULT code = S_OK;
  EXPECT_EQ(Media_GetErrorText(m.media, &code, small, 4), E_INVALIDARG);
  EXPECT_EQ(code, KVERR_NOTFOUND);
  // A file that is no media at all cannot be opened.
  tarn_test::WriteFile(dir_.file("text.wav"), "not a wave file at all");
  OpenedMedia junk(dir_.winPath("text.wav").c_str());
  EXPECT_EQ(junk.hr, KVERR_FILEOPEN);
  EXPECT_TRUE(junk.media->flags & KVMEDIA_OFFLINE);
  EXPECT_EQ(MediaTestText(junk.media), Media_String(KVMEDIAMSG_OPENERROR));
}

// The file check asks the disk without opening the file: a rewrite since
// the last check is noticed, a file another handle holds is still there
// (only not exclusive), and a removed one is missing.
TEST_F(MediaReaderTest, FileCheckNoticesRewritesAndHoldersWithoutOpening) {
  ASSERT_TRUE(tarn_test::WriteFile(dir_.file("take.wav"), "RIFF"));
  tKVMEDIA media{};
  lstrcpynW(media.path, dir_.winPath("take.wav").c_str(), KVMEDIA_PATHCHARS);
  EXPECT_EQ(Media_CheckFileTime(&media), 0) << "first seen";
  EXPECT_EQ(media.exclusive, 1u);
  EXPECT_EQ(Media_CheckFileTime(&media), 1) << "unchanged";
  HANDLE h = CreateFileW(media.path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME later = media.fileTime;
  later.dwHighDateTime += 1;  // about seven minutes on
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &later));
  EXPECT_EQ(Media_CheckFileTime(&media), 0) << "rewritten while held by a handle that shares nothing";
  EXPECT_EQ(media.fileTime.dwHighDateTime, later.dwHighDateTime);
  EXPECT_EQ(media.exclusive, 0u);
  CloseHandle(h);
  EXPECT_EQ(Media_CheckFileTime(&media), 1);
  EXPECT_EQ(media.exclusive, 1u);
  std::filesystem::remove(dir_.file("take.wav"));
  EXPECT_EQ(Media_CheckFileTime(&media), KVERR_NOTFOUND);
  EXPECT_EQ(media.fileTime.dwLowDateTime | media.fileTime.dwHighDateTime, 0u);
  EXPECT_EQ(media.exclusive, 0u);
}

TEST_F(MediaReaderTest, CloseReopenAndChangedLayout) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  const std::u16string path = Sox("a.wav", "-r 44100 -c 2 -b 16");
  OpenedMedia m(path.c_str());
  ASSERT_EQ(m.hr, S_OK);
  tKVMEDIASTREAM* s = m.audio();
  // Locked and busy records refuse and stay as they are.
  m.media->flags |= KVMEDIA_LOCKED;
  EXPECT_EQ(Media_Close(m.media, FALSE), KVERR_MEDIALOCKED);
  EXPECT_EQ(Media_Reopen(m.media), KVERR_MEDIALOCKED);
  m.media->flags &= ~KVMEDIA_LOCKED;
  int job = 0;
  s->audio.peakJob = &job;
  EXPECT_EQ(Media_Close(m.media, FALSE), KVERR_BUSY);
  EXPECT_FALSE(m.media->flags & KVMEDIA_OFFLINE);
  s->audio.peakJob = nullptr;
  // Close, then reopen an unchanged file: the same stream record, online.
  m.media->flags = 0;
  ASSERT_EQ(Media_Close(m.media, FALSE), S_OK);
  EXPECT_EQ(m.media->flags & 0x30u, 0x30u);
  ASSERT_EQ(Media_Reopen(m.media), S_OK);
  EXPECT_EQ(m.audio(), s);
  EXPECT_FALSE(m.media->flags & KVMEDIA_OFFLINE);
  EXPECT_FALSE(m.media->flags & KVMEDIA_RELOADED);
  // A rewritten file (longer now) is read again into the same record, and
  // audio held in memory is loaded again.
  ASSERT_EQ(MediaStream_LoadIntoMemory(s, s->audio.read, nullptr, nullptr), S_OK);
  EXPECT_EQ(s->audio.memoryBytes, 4410u * 4);
  Sox("a.wav", "-r 44100 -c 2 -b 16", "synth 0.5 sine 440");
  // File times here are whole seconds apart at worst: the record and the
  // reader are told the file changed.
  m.media->fileTime.dwLowDateTime ^= 1;
  ASSERT_EQ(Media_Close(m.media, FALSE), S_OK);
  ASSERT_EQ(Media_Reopen(m.media), S_OK);
  EXPECT_TRUE(m.media->flags & KVMEDIA_RELOADED);
  EXPECT_EQ(m.audio(), s);
  EXPECT_EQ(s->audio.frames, 22050);
  EXPECT_EQ(s->audio.memoryBytes, 22050u * 4);
  // A record that knows two streams conflicts with a file of one.
  ASSERT_EQ(Media_AddStream(m.media, KVMEDIASTREAM_VIDEO, nullptr), S_OK);
  m.media->fileTime = FILETIME{};
  EXPECT_EQ(Media_Reopen(m.media), KVMEDIA_LAYOUTCHANGED);
  EXPECT_EQ(m.media->streams->count, 2);
  EXPECT_EQ(MediaTestText(m.media), Media_String(KVMEDIAMSG_CONFLICT));
  // A file gone: offline, content changed, message 1161.
  std::filesystem::remove(dir_.file("a.wav"));
  EXPECT_EQ(Media_Reopen(m.media), KVERR_NOTFOUND);
  EXPECT_TRUE(m.media->flags & KVMEDIA_RELOADED);
  EXPECT_EQ(MediaTestText(m.media), Media_String(KVMEDIAMSG_NOTLOCATED));
}

// The loop record a reader describes: its own handle's at the open, the
// new one after a loop edit rewrote the file and the record was reopened,
// and none for a file without the chunk.
TEST_F(MediaReaderTest, LoopRecordFollowsARewriteUnderAnOpenReader) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  const std::u16string path = Sox("loop.wav", "-r 44100 -c 2 -b 16");
  const std::u16string plain = Sox("plain.wav", "-r 44100 -c 2 -b 16");
  BYTE record[KVLOOPCHUNK_BYTES] = {};
  record[12] = 8;
  ASSERT_EQ(KvLoopChunk_Write(path.c_str(), record), S_OK);
  auto described = [](tKVMEDIA* media, BYTE* loop) {
    IKvMediaFile* reader = nullptr;
    ASSERT_EQ(Media_OpenReader(media, &reader), S_OK);
    KVMEDIASTREAMDESC desc{};
    desc.size = sizeof desc;
    ASSERT_EQ(reader->GetStreamDescription(&desc, 0, 0), S_OK);
    reader->Release();
    std::memcpy(loop, desc.loop, sizeof desc.loop);
  };
  OpenedMedia m(path.c_str());
  ASSERT_EQ(m.hr, S_OK);
  BYTE loop[32];
  std::memcpy(loop, &m.audio()->audio.loopBlock, sizeof loop);
  EXPECT_EQ(loop[8 + 12], 8);  // described as it opened
  described(m.media, loop);
  EXPECT_EQ(loop[0], 32);
  EXPECT_EQ(loop[8 + 12], 8);
  // The open reader keeps writers out: the edit closes the record first,
  // and the reopened reader describes the new file.
  record[12] = 16;
  EXPECT_FALSE(SUCCEEDED(KvLoopChunk_Write(path.c_str(), record)));
  ASSERT_EQ(Media_Close(m.media, FALSE), S_OK);
  ASSERT_EQ(KvLoopChunk_Write(path.c_str(), record), S_OK);
  m.media->fileTime.dwLowDateTime ^= 1;
  ASSERT_EQ(Media_Reopen(m.media), S_OK);
  std::memcpy(loop, &m.audio()->audio.loopBlock, sizeof loop);
  EXPECT_EQ(loop[8 + 12], 16);
  described(m.media, loop);
  EXPECT_EQ(loop[8 + 12], 16);
  OpenedMedia none(plain.c_str());
  ASSERT_EQ(none.hr, S_OK);
  described(none.media, loop);
  EXPECT_EQ(loop[0], 0);
}

// A reader of three streams: audio it has no codec for, video, and one whose
// type it cannot tell.
class CodeclessReader final : public PlatComObject<IKvMediaFile> {
 public:
  HRESULT STDMETHODCALLTYPE GetFileInfo(IKvFileInfo** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetItemText(LPWSTR, int, LONG, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
  DWORD STDMETHODCALLTYPE NeedsReopen() override { return 0; }
  HRESULT STDMETHODCALLTYPE Reopen(DWORD, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetPath(LPWSTR, int) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStreamCount(LONG* count) override {
    *count = 3;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamDescription(KVMEDIASTREAMDESC* desc, LONG stream, DWORD) override {
    const WAVEFORMATEX adpcm{0x11, 2, 44100, 44359, 2048, 4, 2};
    desc->formatSize = stream == 0 ? 20 : 1064;
    if (stream == 0 && desc->format && desc->formatCapacity >= 20) std::memcpy(desc->format, &adpcm, 18);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamType(LONG stream, DWORD* type, LONG* ordinal) override {
    if (stream == 2) return E_FAIL;
    *type = stream == 0 ? KVMEDIATYPE_AUDIO : KVMEDIATYPE_VIDEO;
    *ordinal = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE FindStream(LONG, DWORD, LONG*) override { return E_NOTIMPL; }
  // Audio never gets here (it is not prepared); video has no codec either.
  HRESULT STDMETHODCALLTYPE OpenStream(IUnknown** out, LONG type, LONG, DWORD, DWORD,
                                       const KVMEDIAOPENPARAMS*) override {
    *out = nullptr;
    return type == LONG(KVMEDIATYPE_VIDEO) ? KVERR_CODECOPEN : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE PrepareStream(LONG, DWORD, DWORD, const KVMEDIAOPENPARAMS* params) override {
    WAVEFORMATEX asked;
    std::memcpy(&asked, params->format, 18);
    askedBits = asked.wBitsPerSample;
    return KVERR_CODECOPEN;
  }
  HRESULT STDMETHODCALLTYPE GetMeta(IUnknown** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  WORD askedBits = 0;
};

TEST_F(MediaReaderTest, MissingCodecOpensPartially) {
  tKVMEDIA* media = nullptr;
  ASSERT_EQ(Media_Create(nullptr, &media), S_OK);
  auto* reader = new CodeclessReader();
  media->reader = static_cast<IKvMediaFile*>(reader);  // the record's reference
  EXPECT_EQ(Media_OpenStreams(media), KVS_SOMESTREAMSFAILED);
  ASSERT_EQ(media->streams->count, 3);
  tKVMEDIASTREAM* audio = Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, 0);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->flags & 0x3u, 0x3u);
  EXPECT_EQ(audio->audio.convert, 1u);  // ADPCM is asked for as 16-bit PCM
  EXPECT_EQ(reader->askedBits, 16);
  EXPECT_EQ(audio->audio.fileBits, 4u);
  // Video without a codec is marked so; the unknown stream keeps its place.
  tKVMEDIASTREAM* video = Media_FindStreamN(media, KVMEDIASTREAM_VIDEO, 0);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->flags & 0x3u, 0x3u);
  IKvReadVideoStream* videoRead = nullptr;
  EXPECT_NE(MediaStream_GetVideoReader(video, &videoRead), S_OK);
  EXPECT_EQ(videoRead, nullptr);
  EXPECT_EQ(Media_GetStream(media, 2)->kind, KVMEDIASTREAM_UNKNOWN);
  EXPECT_EQ(Media_GetStream(media, 2)->flags & KVMEDIASTREAMF_UNAVAILABLE, KVMEDIASTREAMF_UNAVAILABLE);
  WCHAR expect[256];
  // The last stream that failed is the one the message names.
  KvPrintF(expect, 256, Media_String(KVMEDIAMSG_NOVIDEOCODEC), 1);
  EXPECT_EQ(MediaTestText(media), expect);
  EXPECT_FALSE(media->flags & KVMEDIA_OFFLINE);
  // Read again: the records are refreshed in place, none added.
  tKVMEDIASTREAM* first = Media_GetStream(media, 0);
  EXPECT_EQ(Media_OpenStreams(media), KVS_SOMESTREAMSFAILED);
  EXPECT_EQ(media->streams->count, 3);
  EXPECT_EQ(Media_GetStream(media, 0), first);
  Media_Destroy(media);
}

TEST_F(MediaReaderTest, LoadIntoMemoryConvertsAndWraps) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  struct Case {
    const char* name;
    const char* format;
    WORD tag, bits;
  } cases[] = {
      {"m24.wav", "-r 8000 -c 2 -b 24", 3, 32},
      {"m8.wav", "-r 8000 -c 1 -b 8", 1, 16},
      {"m16.wav", "-r 8000 -c 2 -b 16", 1, 16},
      {"m16.aiff", "-r 8000 -c 1 -b 16", 1, 16},
  };
  for (const Case& c : cases) {
    // 100 frames: shorter than the 256-frame wrap area.
    const std::u16string path = Sox(c.name, c.format, "synth 0.0125 sine 300");
    OpenedMedia m(path.c_str());
    ASSERT_EQ(m.hr, S_OK) << c.name;
    tKVMEDIASTREAM* s = m.audio();
    ASSERT_EQ(MediaStream_LoadIntoMemory(s, s->audio.read, nullptr, nullptr), S_OK) << c.name;
    EXPECT_EQ(s->audio.memoryFormat.wFormatTag, c.tag) << c.name;
    EXPECT_EQ(s->audio.memoryFormat.wBitsPerSample, c.bits) << c.name;
    const DWORD align = s->audio.memoryFormat.nBlockAlign;
    EXPECT_EQ(s->audio.memoryBytes, 100u * align);
    EXPECT_TRUE(s->audio.inMemory && s->audio.loadIntoMemory);
    // The wrap area repeats the data from its start, again and again.
    const ULONGLONG wrap = 256ull * s->audio.memoryFormat.nChannels * align;
    for (ULONGLONG i = 0; i < wrap; i += 7)
      ASSERT_EQ(s->audio.memory[s->audio.memoryBytes + i], s->audio.memory[i % s->audio.memoryBytes]) << c.name << i;
    // The converted samples are the file's.
    BYTE raw[8 * 100];
    DWORD got = 0;
    ASSERT_EQ(s->audio.read->ReadFrames(0, raw, 100, &got), S_OK);
    const WAVEFORMATEX f = MediaTestFormat(s);
    for (int i = 0; i < 100 * f.nChannels; i += 13) {
      double want = 0, have = 0;
      if (f.wBitsPerSample == 24) want = (static_cast<int32_t>(raw[i * 3] << 8 | raw[i * 3 + 1] << 16 | raw[i * 3 + 2] << 24) >> 8) / 8388608.0;
      if (f.wBitsPerSample == 8) want = (raw[i] - 128) / 128.0;
      if (f.wBitsPerSample == 16) want = static_cast<int16_t>(raw[i * 2] | raw[i * 2 + 1] << 8) / 32768.0;
      if (c.tag == 3) {
        float v;
        std::memcpy(&v, s->audio.memory + i * 4, 4);
        have = v;
      } else {
        have = static_cast<int16_t>(s->audio.memory[i * 2] | s->audio.memory[i * 2 + 1] << 8) / 32768.0;
      }
      EXPECT_NEAR(have, want, 1e-6) << c.name << " sample " << i;
    }
    // A loop reads the block through its slot.
    tKVLOOP loop{};
    ASSERT_EQ(MediaStream_FillLoopSource(s, s->audio.read, &loop, nullptr, nullptr), S_OK);
    EXPECT_EQ(*loop.audio, s->audio.memory);
    EXPECT_EQ(loop.audioBytes, s->audio.memoryBytes);
    EXPECT_EQ(loop.format.wBitsPerSample, c.bits);
    EXPECT_EQ(MediaStream_FreeMemoryCopy(s), FALSE);
    EXPECT_EQ(MediaStream_FreeMemoryCopy(s), TRUE);
    EXPECT_EQ(*loop.audio, nullptr);  // the slot follows
  }
}

// A cancelled load keeps the copy held before.
TEST_F(MediaReaderTest, CancelledLoadKeepsOldCopy) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  OpenedMedia m(Sox("c.wav", "-r 8000 -c 1 -b 16", "synth 2.5 sine 300").c_str());
  ASSERT_EQ(m.hr, S_OK);
  tKVMEDIASTREAM* s = m.audio();
  ASSERT_EQ(MediaStream_LoadIntoMemory(s, s->audio.read, nullptr, nullptr), S_OK);
  BYTE* before = s->audio.memory;
  int calls = 0;
  auto cancel = [](void* context, float fraction) -> HRESULT {
    ++*static_cast<int*>(context);
    return fraction > 0 ? KVERR_CANCELLED : S_OK;
  };
  EXPECT_EQ(MediaStream_LoadIntoMemory(s, s->audio.read, cancel, &calls), KVERR_CANCELLED);
  EXPECT_EQ(calls, 2);  // 8192 frames, then the cancel
  EXPECT_EQ(s->audio.memory, before);
}

TEST_F(MediaReaderTest, PoolFindsAndReopensItsRecords) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  tKVMEDIAMAP pool{};
  MediaMap_Init(&pool, nullptr);
  const std::u16string path = Sox("p.wav", "-r 44100 -c 1 -b 16");
  tKVMEDIA* a = nullptr;
  tKVMEDIA* b = nullptr;
  ASSERT_EQ(MediaPool_OpenMedia(&pool, path.c_str(), &a, 0), S_OK);
  ASSERT_EQ(Media_Close(a, FALSE), S_OK);
  // Found offline: reopened.
  ASSERT_EQ(MediaPool_OpenMedia(&pool, path.c_str(), &b, 0), S_OK);
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a->flags & KVMEDIA_OFFLINE);
  // A missing file with tolerance: pooled offline; found again, its failed
  // reopen is no error.
  const std::u16string gone = dir_.winPath("gone.wav");
  tKVMEDIA* g = nullptr;
  EXPECT_EQ(MediaPool_OpenMedia(&pool, gone.c_str(), &g, KVMEDIAPOOL_TOLERATE), KVERR_NOTFOUND);
  ASSERT_NE(g, nullptr);
  tKVMEDIA* again = nullptr;
  EXPECT_EQ(MediaPool_OpenMedia(&pool, gone.c_str(), &again, KVMEDIAPOOL_TOLERATE), S_OK);
  EXPECT_EQ(again, g);
  EXPECT_EQ(MediaPool_OpenMedia(&pool, gone.c_str(), &again, KVMEDIAPOOL_NOREOPEN), S_OK);
  EXPECT_EQ(MediaPool_OpenMedia(&pool, gone.c_str(), &again, 0), KVERR_NOTFOUND);
  MediaMap_Free(&pool);
}

// The loop record the render test writes.
class MediaTestLoopSource final : public PlatComObject<IKvMetaWriterSource> {
 public:
  HRESULT STDMETHODCALLTYPE GetLoopRecord(BYTE record[24]) override {
    for (int i = 0; i < 24; ++i) record[i] = static_cast<BYTE>(i == 12 ? 8 : 0);  // 8 beats
    return S_OK;
  }
};

// Direct reads of the sample bytes, and a whole file written from a stream
// through the file's own writer.
TEST_F(MediaReaderTest, FileSpanAndRenderThroughTheSink) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  OpenedMedia m(Sox("span.wav", "-r 8000 -c 2 -b 16", "synth 0.5 sine 440").c_str());
  ASSERT_EQ(m.hr, S_OK);
  IKvReadAudioStream* read = m.audio()->audio.read;
  LONGLONG offset = 0, length = 0;
  HANDLE file = nullptr;
  ASSERT_EQ(read->GetFileSpan(&offset, &length, &file), S_OK);
  EXPECT_EQ(length, 4000 * 4);
  BYTE direct[64], through[64];
  LARGE_INTEGER at;
  at.QuadPart = offset;
  ASSERT_TRUE(SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(file, direct, sizeof direct, &got, nullptr));
  EXPECT_EQ(read->CloseFileHandle(file), S_OK);
  ASSERT_EQ(read->ReadFrames(0, through, 16, &got), S_OK);
  EXPECT_EQ(std::memcmp(direct, through, sizeof direct), 0);
  // AIFF samples are swapped on the way: no direct reads.
  OpenedMedia aiff(Sox("span.aiff", "-r 8000 -c 1 -b 16").c_str());
  ASSERT_EQ(aiff.hr, S_OK);
  EXPECT_TRUE(FAILED(aiff.audio()->audio.read->GetFileSpan(&offset, &length, &file)));
  // Render: the new file appears whole under its name.
  IKvMediaFile* reader = nullptr;
  ASSERT_EQ(Media_OpenReader(m.media, &reader), S_OK);
  IKvFileInfo* info = nullptr;
  ASSERT_EQ(reader->GetFileInfo(&info), S_OK);
  reader->Release();
  IKvRenderWriter* writer = nullptr;
  ASSERT_EQ(info->GetWriter(&writer), S_OK);
  info->Release();
  IKvRenderSink* sink = nullptr;
  ASSERT_EQ(writer->OpenSink(&sink, nullptr, 0, 0), S_OK);
  writer->Release();
  EXPECT_EQ(sink->Render(nullptr), E_UNEXPECTED);  // no source, no path
  ASSERT_EQ(sink->SetOutputPath(dir_.winPath("copy.wav").c_str()), S_OK);
  ASSERT_EQ(sink->AddSource(read, 0), S_OK);
  auto* loop = new MediaTestLoopSource();
  ASSERT_EQ(sink->SetMetaSource(loop), S_OK);
  loop->Release();
  ASSERT_EQ(sink->Render(nullptr), S_OK);
  sink->Release();
  EXPECT_FALSE(std::filesystem::exists(dir_.file("copy.wav.tarnsave")));
  FILE* p = popen(("soxi -s '" + dir_.file("copy.wav") + "' 2>&1").c_str(), "r");
  char buf[64] = {};
  fread(buf, 1, sizeof buf - 1, p);
  pclose(p);
  EXPECT_EQ(std::string(buf), "4000\n");
  BYTE record[KVLOOPCHUNK_BYTES];
  ASSERT_EQ(KvLoopChunk_Read(dir_.winPath("copy.wav").c_str(), record), S_OK);
  EXPECT_EQ(record[12], 8);
}

TEST(MediaStreamMarks, CopiedByKindAndOrdinal) {
  tKVMEDIA* media = nullptr;
  tKVMEDIA* saved = nullptr;
  ASSERT_EQ(Media_Create(nullptr, &media), S_OK);
  ASSERT_EQ(Media_Create(nullptr, &saved), S_OK);
  tKVMEDIASTREAM* video = nullptr;
  tKVMEDIASTREAM* savedVideo = nullptr;
  ASSERT_EQ(Media_AddStream(media, KVMEDIASTREAM_VIDEO, &video), S_OK);
  ASSERT_EQ(Media_AddStream(media, KVMEDIASTREAM_AUDIO, nullptr), S_OK);
  ASSERT_EQ(Media_AddStream(saved, KVMEDIASTREAM_AUDIO, nullptr), S_OK);
  ASSERT_EQ(Media_AddStream(saved, KVMEDIASTREAM_VIDEO, &savedVideo), S_OK);
  savedVideo->flags &= ~KVMEDIASTREAMF_VIDEOINFO;
  ASSERT_EQ(Media_CopyStreamMarks(media, saved), S_OK);
  EXPECT_EQ(video->flags & KVMEDIASTREAMF_VIDEOINFO, 0u);
  ASSERT_EQ(Media_AddStream(saved, KVMEDIASTREAM_MIDI, nullptr), S_OK);
  EXPECT_EQ(Media_CopyStreamMarks(media, saved), E_FAIL);  // the sets differ
  Media_Destroy(media);
  Media_Destroy(saved);
}

}  // namespace
