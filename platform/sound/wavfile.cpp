/*
 * Reads and writes WAV files. Reading loads the whole file and walks its chunks until the sample
 * data, which must come after the format. Writing puts out a 44-byte header with empty size
 * fields, appends samples behind it, and goes back to fill in the sizes on Close, so a file is
 * complete only after that.
 */
#include "platform/sound/wavfile.h"

#include <cstring>

namespace {

// The top byte is widened before its shift, as a value of 0x80 or more would overflow a signed
// int.
uint32_t Le32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
void Put32(BYTE* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
void Put16(BYTE* p, uint16_t v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}

constexpr size_t kHeaderBytes = 44;

}  // namespace

bool Plat_WavParse(const BYTE* bytes, size_t size, PlatPcmFormat* format, std::vector<BYTE>* data) {
  if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) return false;
  bool haveFormat = false;
  size_t pos = 12;
  while (pos + 8 <= size) {
    const BYTE* chunk = bytes + pos;
    const size_t length = Le32(chunk + 4);
    const size_t body = pos + 8;
    const size_t available = size - body;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (length < 16 || length > available) return false;
      BYTE record[sizeof(WAVEFORMATEXTENSIBLE)] = {};
      std::memcpy(record, bytes + body, std::min(length, sizeof record));
      // A 16-byte record has no cbSize, and a 17-byte one only half of it; zero says that no
      // extension follows.
      if (length < sizeof(WAVEFORMATEX)) Put16(record + 16, 0);  // cbSize
      if (!Plat_PcmFormatFromWave(reinterpret_cast<const WAVEFORMATEX*>(record), format)) return false;
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // The frame size is needed to trim the data below.
      if (!haveFormat) return false;
      // A cut file keeps the whole frames it has.
      size_t n = std::min(length, available);
      // With 4-byte frames, 1003 bytes become 1000.
      n -= n % format->BlockAlign();
      data->assign(bytes + body, bytes + body + n);
      return true;
    }
    if (length > available) return false;
    // Chunks start on even offsets: a body of 3 bytes at 44 puts the next chunk at 48.
    pos = body + length + (length & 1);
  }
  return false;
}

bool Plat_WavRead(const std::string& path, PlatPcmFormat* format, std::vector<BYTE>* data) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<BYTE> bytes;
  BYTE chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  return Plat_WavParse(bytes.data(), bytes.size(), format, data);
}

bool PlatWavWriter::Open(const std::string& path, const PlatPcmFormat& format) {
  // Completes a file still open from before, which also frees buffer_ for the new stream.
  Close();
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) return false;
  buffer_.resize(1 << 16);
  // Has to come before the first write on the stream, and buffer_ has to last until fclose.
  std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
  BYTE header[kHeaderBytes] = {};
  std::memcpy(header, "RIFF", 4);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  Put32(header + 16, 16);
  Put16(header + 20, format.isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM);
  Put16(header + 22, static_cast<uint16_t>(format.channels));
  Put32(header + 24, format.rate);
  Put32(header + 28, format.rate * format.BlockAlign());
  Put16(header + 32, static_cast<uint16_t>(format.BlockAlign()));
  Put16(header + 34, static_cast<uint16_t>(format.bits));
  std::memcpy(header + 36, "data", 4);
  std::fwrite(header, 1, sizeof header, file_);
  dataBytes_ = 0;
  return true;
}

void PlatWavWriter::Append(const BYTE* data, size_t size) {
  if (!file_ || size == 0) return;
  // RIFF sizes are 32-bit; a capture stops short of the limit.
  if (dataBytes_ + size > 0xFFFFFFF0u - kHeaderBytes) return;
  std::fwrite(data, 1, size, file_);
  dataBytes_ += size;
}

void PlatWavWriter::Close() {
  if (!file_) return;
  BYTE size[4];
  // A chunk of odd length is followed by a pad byte.
  const size_t pad = dataBytes_ & 1;
  if (pad) std::fputc(0, file_);
  std::fflush(file_);
  // The RIFF size leaves out its own 8-byte chunk header but counts the pad; the data size does
  // not. For 5 data bytes the fields hold 42 and 5.
  Put32(size, static_cast<uint32_t>(dataBytes_ + pad + kHeaderBytes - 8));
  std::fseek(file_, 4, SEEK_SET);
  std::fwrite(size, 1, 4, file_);
  Put32(size, static_cast<uint32_t>(dataBytes_));
  std::fseek(file_, 40, SEEK_SET);
  std::fwrite(size, 1, 4, file_);
  std::fclose(file_);
  file_ = nullptr;
}
