// Video files (MP4, AVI and whatever FFmpeg recognises) read from memory the
// way the video reader opens them: every frame it claims to have is lent
// with the size its header gives, and handed back.
#include <cstdint>

#include "plugins/fileio/kvavfio/avvideo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
