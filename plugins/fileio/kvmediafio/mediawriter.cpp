// Writers of WAV, Wave64 and AIFF files. The file starts with an empty
// header written by the kernel (or here, for AIFF); frames are appended as
// they come, and Finish writes the final sizes into the header. A writer
// released without Finish still completes its file, so that nothing written
// is lost.
#include <cstring>
#include <vector>

#include "platform/files/file.h"
#include "platform/files/fileinfo.h"
#include "platform/threads/handle.h"
#include "platform/lasterror.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/iff.h"
#include "tarnk/media/waveheader.h"
#include "plugins/fileio/kvmediafio/mediaformats.h"

namespace kvmediafio {
namespace {

// FORM header, COMM chunk of 18 bytes, SSND header with its offset and
// block size.
constexpr DWORD kAiffHeader = 12 + 8 + 18 + 8 + 8;
// WAV and AIFF sizes are 32-bit: the header, the samples and a pad byte
// must stay below 4 GB.
constexpr ULONGLONG kMaxData32 = 0xFFFFFFFFull - 128;

constexpr DWORD FourCC(const char* s) {
  return (DWORD(BYTE(s[0])) << 24) | (DWORD(BYTE(s[1])) << 16) | (DWORD(BYTE(s[2])) << 8) | BYTE(s[3]);
}

const GUID kSubPcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kSubFloat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// Speaker masks of one to six channels: mono, stereo, 2.1, quad, 5.0, 5.1.
constexpr DWORD kMasks[7] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F};

// The sample tag of a format (1 PCM, 3 float), also of an extensible one
// that carries plain PCM or float; 0 for anything else.
WORD SampleTag(const WAVEFORMATEX* wave) {
  if (wave->wFormatTag != 0xFFFE) return wave->cbSize ? 0 : wave->wFormatTag;
  const auto* x = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wave);
  if (wave->cbSize < 22) return 0;
  if (x->SubFormat == kSubPcm) return 1;
  if (x->SubFormat == kSubFloat) return 3;
  return 0;
}

// The format a file stores: WAV files of more than two channels or more
// than 16 bits name their layout in an extensible format; Wave64 and AIFF
// keep the plain one. The average rate follows from the block align.
WAVEFORMATEXTENSIBLE Stored(Format format, const WAVEFORMATEX* wave) {
  WAVEFORMATEXTENSIBLE x{};
  const WORD tag = SampleTag(wave);
  if (format == kWav && wave->wFormatTag == 0xFFFE) {
    std::memcpy(&x, wave, sizeof x);
  } else {
    x.Format = *wave;
    x.Format.wFormatTag = tag;
    x.Format.cbSize = 0;
    if (format == kWav && (wave->nChannels > 2 || wave->wBitsPerSample > 16)) {
      x.Format.wFormatTag = 0xFFFE;
      x.Format.cbSize = 22;
      x.Samples.wValidBitsPerSample = wave->wBitsPerSample;
      x.dwChannelMask = kMasks[wave->nChannels];
      x.SubFormat = tag == 3 ? kSubFloat : kSubPcm;
    }
  }
  x.Format.nAvgBytesPerSec = wave->nBlockAlign * wave->nSamplesPerSec;
  return x;
}

HRESULT Write(HANDLE file, const void* data, DWORD bytes) {
  DWORD written = 0;
  if (WriteFile(file, data, bytes, &written, nullptr) && written == bytes) return S_OK;
  DWORD error = GetLastError();
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? KVERR_DISKFULL : KVERR_FILEWRITE;
}

HRESULT Seek(HANDLE file, ULONGLONG position) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(position);
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) ? S_OK : KVERR_FILEWRITE;
}

// WAV files of any tag but plain PCM carry a "fact" chunk with their frame
// count. It takes the place of the kernel's 4-byte "JUNK" chunk, which lies
// just before the "data" header.
constexpr DWORD kFactChunk = 12;
bool NeedsFact(const WAVEFORMATEX& wave) { return wave.wFormatTag != 1; }

HRESULT WriteFact(HANDLE file, DWORD header, DWORD frames) {
  const BYTE fact[kFactChunk] = {'f', 'a', 'c', 't', 4, 0, 0, 0,
                                 BYTE(frames), BYTE(frames >> 8), BYTE(frames >> 16), BYTE(frames >> 24)};
  HRESULT hr = Seek(file, header - 8 - kFactChunk);
  return SUCCEEDED(hr) ? Write(file, fact, kFactChunk) : hr;
}

// The AIFF header for data bytes of samples (frames whole frames).
HRESULT WriteAiffHeader(HANDLE file, const WAVEFORMATEX& wave, ULONGLONG data) {
  DWORD frames = static_cast<DWORD>(data / wave.nBlockAlign);
  DWORD padded = static_cast<DWORD>(data + (data & 1));
  WORD rate[5];
  aiff_CreateRate(wave.nSamplesPerSec, &rate[0], &rate[1]);
  HRESULT hr = Seek(file, 0);
  if (SUCCEEDED(hr)) hr = iff_WriteFileID(file, FourCC("AIFF"), kAiffHeader - 8 + padded);
  tKVIFFCHUNK comm{FourCC("COMM"), 18};
  if (SUCCEEDED(hr)) hr = iff_WriteChunk(file, &comm);
  if (SUCCEEDED(hr)) hr = iff_WriteWORD(file, wave.nChannels);
  if (SUCCEEDED(hr)) hr = iff_WriteDWORD(file, frames);
  if (SUCCEEDED(hr)) hr = iff_WriteWORD(file, wave.wBitsPerSample);
  for (WORD word : rate)
    if (SUCCEEDED(hr)) hr = iff_WriteWORD(file, word);
  tKVIFFCHUNK ssnd{FourCC("SSND"), static_cast<DWORD>(8 + data)};
  if (SUCCEEDED(hr)) hr = iff_WriteChunk(file, &ssnd);
  if (SUCCEEDED(hr)) hr = iff_WriteDWORD(file, 0);  // offset
  if (SUCCEEDED(hr)) hr = iff_WriteDWORD(file, 0);  // block size
  return hr;
}

class Writer final : public PlatComObject<IKvWriteFile> {
 public:
  Writer(Format format, HANDLE file, const WAVEFORMATEXTENSIBLE& stored, DWORD header)
      : format_(format), file_(file), stored_(stored), header_(header) {
    if (format_ == kAiff) scratch_.resize(65536 / wave().nBlockAlign * wave().nBlockAlign);
  }

  HRESULT STDMETHODCALLTYPE WriteFrames(const void* data, DWORD frames) override {
    if (file_ == INVALID_HANDLE_VALUE) return E_UNEXPECTED;
    if (!data && frames) return E_POINTER;
    ULONGLONG bytes = static_cast<ULONGLONG>(frames) * wave().nBlockAlign;
    if (format_ != kW64 && data_ + bytes > kMaxData32) return KVERR_FILETOOLARGE;
    const BYTE* from = static_cast<const BYTE*>(data);
    while (bytes) {
      // Blocks below 4 GB each; AIFF samples go big-endian (8-bit signed)
      // through the scratch buffer.
      DWORD block = static_cast<DWORD>(bytes < 0x40000000ull ? bytes : 0x40000000ull);
      const BYTE* out = from;
      if (format_ == kAiff) {
        block = static_cast<DWORD>(block < scratch_.size() ? block : scratch_.size());
        std::memcpy(scratch_.data(), from, block);
        ToAiff(scratch_.data(), block);
        out = scratch_.data();
      }
      HRESULT hr = Write(file_, out, block);
      if (FAILED(hr)) {
        // Part of a block may have landed: cut it off, so that the file
        // ends with the frames it counts.
        if (SUCCEEDED(Seek(file_, header_ + data_))) SetEndOfFile(file_);
        return hr;
      }
      data_ += block;
      from += block;
      bytes -= block;
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Finish() override {
    if (file_ == INVALID_HANDLE_VALUE) return S_FALSE;
    HRESULT hr = Complete();
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    return hr;
  }

 private:
  ~Writer() override { Finish(); }

  HRESULT Complete() {
    // RIFF and IFF chunks are padded to an even size; a Wave64 data chunk
    // is the file's last and needs no padding.
    HRESULT hr = S_OK;
    if (format_ != kW64 && (data_ & 1)) hr = Write(file_, "", 1);
    if (FAILED(hr)) return hr;
    switch (format_) {
      case kWav:
        hr = KvInsertWavHeader(file_, &wave(), static_cast<DWORD>(data_), header_);
        if (SUCCEEDED(hr) && NeedsFact(wave()))
          hr = WriteFact(file_, header_, static_cast<DWORD>(data_ / wave().nBlockAlign));
        if (SUCCEEDED(hr) && (data_ & 1)) {
          // The RIFF size counts the pad byte.
          DWORD riff = static_cast<DWORD>(data_ + header_ - 8 + 1);
          BYTE le[4] = {BYTE(riff), BYTE(riff >> 8), BYTE(riff >> 16), BYTE(riff >> 24)};
          hr = Seek(file_, 4);
          if (SUCCEEDED(hr)) hr = Write(file_, le, 4);
        }
        return hr;
      case kW64:
        return KvInsertW64Header(file_, &wave(), data_, header_);
      default:
        return WriteAiffHeader(file_, wave(), data_);
    }
  }

  const WAVEFORMATEX& wave() const { return stored_.Format; }

  void ToAiff(BYTE* p, DWORD bytes) const {
    DWORD sample = wave().wBitsPerSample / 8;
    if (sample == 1) {
      for (DWORD i = 0; i < bytes; ++i) p[i] ^= 0x80;
      return;
    }
    for (DWORD i = 0; i + sample <= bytes; i += sample)
      for (DWORD a = 0, b = sample - 1; a < b; ++a, --b) std::swap(p[i + a], p[i + b]);
  }

  Format format_;
  HANDLE file_;
  WAVEFORMATEXTENSIBLE stored_;
  DWORD header_;
  ULONGLONG data_ = 0;
  std::vector<BYTE> scratch_;
};

}  // namespace

bool CanWrite(Format format, const WAVEFORMATEX* wave) {
  if (!wave || wave->nChannels < 1 || wave->nChannels > 6 || !wave->nSamplesPerSec) return false;
  WORD bits = wave->wBitsPerSample, tag = SampleTag(wave);
  // Extensible formats with fewer valid bits than the container holds are
  // not offered.
  const auto* x = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wave);
  if (wave->wFormatTag == 0xFFFE && (wave->cbSize < 22 || x->Samples.wValidBitsPerSample != bits)) return false;
  bool pcm = tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
  bool real = tag == 3 && (bits == 32 || bits == 64) && format != kAiff;
  return (pcm || real) && wave->nBlockAlign == bits / 8 * wave->nChannels;
}

HRESULT CreateWriter(Format format, LPCWSTR path, const WAVEFORMATEX* wave, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!path) return E_POINTER;
  if (!CanWrite(format, wave)) return KVERR_UNSUPPORTEDMEDIATYPE;
  const WAVEFORMATEXTENSIBLE stored = Stored(format, wave);
  HRESULT hr = S_OK;
  if (format == kWav) {
    // The smallest header: RIFF header, "fmt " chunk, "data" header.
    const DWORD base = 12 + 8 + (stored.Format.wFormatTag == 0xFFFE ? 40 : 18) + 8;
    hr = NeedsFact(stored.Format) ? KvInitializeWavWithJunk(path, &stored.Format, CREATE_ALWAYS, base + kFactChunk)
                                  : KvInitializeWav(path, &stored.Format, CREATE_ALWAYS);
  }
  if (format == kW64) hr = KvInitializeWav64(path, &stored.Format, CREATE_ALWAYS);
  if (FAILED(hr)) return hr;
  HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            format == kAiff ? CREATE_ALWAYS : OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return format == kAiff ? KVERR_FILECREATE : KVERR_FILEOPEN;
  // The kernel's empty header is as long as the file it made.
  LARGE_INTEGER size{};
  hr = format == kAiff ? WriteAiffHeader(file, stored.Format, 0) : GetFileSizeEx(file, &size) ? S_OK : KVERR_FILEREAD;
  DWORD header = format == kAiff ? kAiffHeader : static_cast<DWORD>(size.QuadPart);
  if (SUCCEEDED(hr) && format == kWav && NeedsFact(stored.Format)) hr = WriteFact(file, header, 0);
  if (SUCCEEDED(hr)) hr = Seek(file, header);
  if (FAILED(hr)) {
    CloseHandle(file);
    return hr;
  }
  *out = static_cast<IKvWriteFile*>(new Writer(format, file, stored, header));
  return S_OK;
}

}  // namespace kvmediafio
