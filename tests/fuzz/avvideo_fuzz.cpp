// Video files (MP4, AVI and whatever FFmpeg recognises) read from memory the
// way the video reader opens them: every frame it claims to have is lent
// with the size its header gives, and handed back; their sound reads at its
// end and again from its start, every frame asked for filled.
#include <cstdint>

#include "plugins/fileio/kvavfio/avvideo.h"

namespace {

void AvFuzz_ReadSound(const uint8_t* data, size_t size) {
  IKvReadAudioStream* sound = nullptr;
  if (kvavfio::OpenAudioMemory(data, size, &sound) != S_OK) {
    if (sound != nullptr) __builtin_trap();
    return;
  }
  LONGLONG frames = 0;
  WAVEFORMATEX format{};
  sound->GetFrameLength(&frames);
  sound->GetFormat(&format, sizeof format, nullptr, nullptr, 0, nullptr);
  if (frames < 0 || format.nChannels == 0) __builtin_trap();
  static float block[256 * 8];
  const DWORD wanted = 256;
  for (LONGLONG at : {frames > wanted ? frames - wanted : LONGLONG(0), LONGLONG(0)}) {
    DWORD read = 0;
    const HRESULT hr = sound->ReadFrames(at, block, wanted, &read);
    if (hr == S_OK && (read == 0 || read > wanted)) __builtin_trap();
  }
  sound->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AvFuzz_ReadSound(data, size);
  IKvReadVideoStream* stream = nullptr;
  if (kvavfio::OpenVideoMemory(data, size, &stream) != S_OK) {
    if (stream != nullptr) __builtin_trap();
    return 0;
  }
  LONGLONG count = 0;
  stream->GetFrameCount(&count);
  if (count <= 0) __builtin_trap();
  // The last frame first (a seek), then the first (a seek back).
  for (LONGLONG n : {count - 1, LONGLONG(0)}) {
    void* pixels = nullptr;
    LONG stride = 0;
    BITMAPINFOHEADER* header = nullptr;
    if (stream->ReadFrame(n, &pixels, &stride, &header, 0, nullptr, 0, nullptr) != S_OK) continue;
    if (header == nullptr || header->biWidth <= 0 || stride < header->biWidth * 4) __builtin_trap();
    volatile uint8_t last = static_cast<uint8_t*>(pixels)[size_t(stride) * size_t(header->biHeight) - 1];
    (void)last;
    stream->ReleaseFrame(pixels);
  }
  stream->Release();
  return 0;
}
