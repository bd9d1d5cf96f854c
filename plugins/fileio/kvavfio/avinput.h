// Bytes in memory as an FFmpeg input, for the video and audio readers
// that open a file's bytes rather than its path.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/types.h"

namespace kvavfio {

struct AvMemoryInput {
  std::vector<BYTE> bytes;
  int64_t position = 0;

  static int Read(void* opaque, uint8_t* buf, int size) {
    auto* in = static_cast<AvMemoryInput*>(opaque);
    const int64_t left = int64_t(in->bytes.size()) - in->position;
    if (left <= 0) return AVERROR_EOF;
    const int n = int(left < size ? left : size);
    std::memcpy(buf, in->bytes.data() + in->position, size_t(n));
    in->position += n;
    return n;
  }
  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* in = static_cast<AvMemoryInput*>(opaque);
    const int64_t size = int64_t(in->bytes.size());
    if (whence & AVSEEK_SIZE) return size;
    int64_t to = offset;
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET: break;
      case SEEK_CUR: to = in->position + offset; break;
      case SEEK_END: to = size + offset; break;
      default: return -1;
    }
    if (to < 0 || to > size) return -1;
    in->position = to;
    return to;
  }
};

// Takes the bytes over and makes the format context read them; the caller
// then opens it with avformat_open_input and a null path.
inline HRESULT AvMemoryInput_Attach(std::vector<BYTE>* bytes, std::unique_ptr<AvMemoryInput>* input, AVIOContext** io,
                                    AVFormatContext** format) {
  constexpr int kAvInputBlock = 4096;
  *input = std::make_unique<AvMemoryInput>();
  (*input)->bytes.swap(*bytes);
  auto* block = static_cast<uint8_t*>(av_malloc(kAvInputBlock));
  if (block == nullptr) return E_OUTOFMEMORY;
  *io = avio_alloc_context(block, kAvInputBlock, 0, input->get(), &AvMemoryInput::Read, nullptr, &AvMemoryInput::Seek);
  if (*io == nullptr) {
    av_free(block);
    return E_OUTOFMEMORY;
  }
  *format = avformat_alloc_context();
  if (*format == nullptr) return E_OUTOFMEMORY;
  (*format)->pb = *io;
  (*format)->flags |= AVFMT_FLAG_CUSTOM_IO;
  return S_OK;
}

// After avformat_close_input: the input's own buffer and context.
inline void AvMemoryInput_Free(AVIOContext** io) {
  if (*io == nullptr) return;
  av_freep(&(*io)->buffer);
  avio_context_free(io);
}

}  // namespace kvavfio
