// Video files through FFmpeg: a readable video stream over libavformat,
// libavcodec and libswscale that lends frame N exactly (in presentation
// order, as the file's own timestamps number them), the file's sound as a
// readable audio stream, and a writer that pulls
// frames from any readable video stream into a file.
#pragma once

#include <cstddef>

#include "platform/types.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/fileio/mediaread.h"

namespace kvavfio {

// The 64-byte video format block: size, -1, 0, field order, frame rate,
// pixel aspect.
void FillVideoFormatBlock(BYTE block[64], double rate, int fieldOrder, double pixelAspect);

// The first video stream of a file (a Linux path), or of bytes in memory
// (copied). E_FAIL for a file without a decodable video stream.
HRESULT OpenVideoFile(const char* path, IKvReadVideoStream** out);
HRESULT OpenVideoMemory(const BYTE* data, size_t size, IKvReadVideoStream** out);

// The first audio stream of a file as 32-bit float frames at its own rate and
// channels, sample 0 at the file's time 0. E_FAIL without a decodable one.
HRESULT OpenAudioFile(const char* path, IKvReadAudioStream** out);
HRESULT OpenAudioMemory(const BYTE* data, size_t size, IKvReadAudioStream** out);

// The writer's templates.
enum class VideoTemplate {
  kLosslessRgb,  // FFV1 in Matroska, 32-bit RGB kept exactly
  kH264,         // H.264 (libx264) in MP4, at the template's bit rate
};

struct VideoWriteSettings {
  VideoTemplate kind = VideoTemplate::kLosslessRgb;
  int bitRate = 0;        // bits per second, H.264 only; 0: the encoder's choice
  const char* preset = "medium";
  int threads = 0;        // 0: the encoder's choice
};

// Pulls every frame of `source` (ReadFrame 0 .. count - 1) and writes the
// file beside `path`, renaming it over `path` only when complete.
HRESULT WriteVideoFile(const char* path, IKvReadVideoStream* source, const VideoWriteSettings& settings);

// The writer of a rendered file with sound and, when a video stream is added
// before the first audio frames (IKvWriteFileVideo), pictures: MP4 with
// H.264 and AAC, or AVI with FFV1 over 32-bit RGB and PCM; an MP3 file
// carries sound alone, at `audioBitRate` bits per second (constant). `path`
// is a Linux path; the container does not follow its extension. A bit rate
// of 0 takes the container's own (AAC 192,000, MP3 128,000).
enum class MuxContainer { kMp4, kAvi, kMp3 };
HRESULT CreateMuxWriter(MuxContainer container, const char* path, const WAVEFORMATEX* wave, IUnknown** out,
                        int audioBitRate = 0);

// The renderer class of each video container (one reference; null without
// memory), its class id and its name.
IUnknown* NewRendererClass(MuxContainer container);
const CLSID& RendererClassId(MuxContainer container);
const char16_t* RendererClassName(MuxContainer container);

// The renderers' settings page in the template editor (avpage.cpp, one
// reference): an MP3 file's bit rate, sample rate and channels, or a video
// file's picture size.
enum class AvPageKind { kMp3, kVideo };
HRESULT NewSettingsPage(AvPageKind kind, IKvTemplatePage** out);
// The MP3 renderer class (avmp3.cpp): built-in templates by bit rate, whose
// attribute 3 answers that rate.
IUnknown* NewMp3RendererClass();
// The highest bit rate layer III codes at a sample rate.
DWORD Mp3HighestBitRate(DWORD sampleRate);
extern const CLSID kMp3RendererClassId;
extern const char16_t kMp3RendererName[];

}  // namespace kvavfio
