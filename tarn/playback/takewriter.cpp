/*
 * Records one take at a time into a WAV or Wave64 file through a process-wide writer state.
 * Opening writes a provisional header and allocates two buffers; stereo PCM then collects in one
 * of them, and each full buffer is reduced to the chosen channels and written in one piece.
 * Closing flushes the remainder with zero fill, reopens the file, writes the final header and cuts
 * the file to its true length. The calls share the writer state without a lock of their own, so
 * callers have to keep them apart.
 */
#include "playback/takewriter.h"

#include <atomic>
#include <cstring>

#include "platform/files/file.h"
#include "platform/files/filemove.h"
#include "platform/threads/handle.h"
#include "platform/virtualmem.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "tarnk/dsp/kernels/channelops.h"

namespace {

tKVRECWRITER g_takeWriter{};
// Sticky: a failed buffer write sets it, and neither closing the take nor opening the next one
// resets it.
std::atomic<DWORD> g_takeWriteError{0};

// 12288 is 3 * 4096, so it also divides evenly by the possible stereo frame sizes of 2, 4, 6 and 8
// bytes. A full buffer therefore ends on a whole frame, which the channel reduction relies on;
// 8192 would split a 6-byte frame.
constexpr DWORD kTakeTransferUnit = 12288;  // a whole number of sectors of every common size

void TakePutU16(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}
void TakePutU32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
void TakePutU64(BYTE* p, ULONGLONG v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
// A Wave64 chunk id in the usual GUID byte order.
void TakePutGuid(BYTE* p, DWORD d1, WORD d2, WORD d3, ULONGLONG d4BigEndian) {
  // The first three fields go low byte first, the last eight bytes in reading order, so 0xA5D6...
  // puts A5 at offset 8.
  TakePutU32(p, d1);
  TakePutU16(p + 4, d2);
  TakePutU16(p + 6, d3);
  for (int i = 0; i < 8; ++i) p[8 + i] = static_cast<BYTE>(d4BigEndian >> (8 * (7 - i)));
}
// The cbSize extra bytes are read from directly behind the structure, so the caller's storage must
// really hold them.
DWORD TakeFormatBytes(const WAVEFORMATEX* f, BYTE* out) {
  TakePutU16(out, f->wFormatTag);
  TakePutU16(out + 2, f->nChannels);
  TakePutU32(out + 4, f->nSamplesPerSec);
  TakePutU32(out + 8, f->nAvgBytesPerSec);
  TakePutU16(out + 12, f->nBlockAlign);
  TakePutU16(out + 14, f->wBitsPerSample);
  TakePutU16(out + 16, f->cbSize);
  if (f->cbSize) std::memcpy(out + 18, reinterpret_cast<const BYTE*>(f) + sizeof(WAVEFORMATEX), f->cbSize);
  return 18u + f->cbSize;
}

// A short write counts as a failure even when WriteFile reports success; `written` still gets the
// partial count, which keeps bytesWritten exact.
bool TakeWriteAll(HANDLE file, const void* data, DWORD bytes, DWORD* written) {
  DWORD done = 0;
  const BOOL ok = WriteFile(file, data, bytes, &done, nullptr);
  if (written) *written = done;
  return ok && done == bytes;
}

// The format stored in the file, as opposed to the recorded one in w.format. For a single channel
// at 24 bits and 48000 Hz the block shrinks from 6 to 3 bytes and the rate from 288000 to 144000
// bytes per second.
void TakeFileFormat(const tKVRECWRITER& w, WAVEFORMATEX* out) {
  *out = w.format;
  if (w.channelSelection != kTakeBoth) {
    out->nChannels = 1;
    out->nBlockAlign = static_cast<WORD>(out->wBitsPerSample / 8);
    out->nAvgBytesPerSec = out->nBlockAlign * out->nSamplesPerSec;
  }
}

// Writes the current buffer at its full size, whatever `fill` says, and switches to the other one
// even when the write fails. Resetting `fill` is left to the callers.
HRESULT TakeFlushBuffer(tKVRECWRITER& w) {
  BYTE* buffer = w.buffers[w.bufferIndex];
  DWORD bytes = w.bufferSize;
  const LONG frames = static_cast<LONG>(w.bufferSize / w.format.nBlockAlign);
  switch (w.channelSelection) {
    case kTakeLeft:
    case kTakeRight:
      // Reduced in place: the mono result takes the front half of the buffer, so half the bytes go
      // to disk. Selections 1 and 2 become channel indexes 0 and 1.
      KvAudio_ExtractChannel(buffer, static_cast<LONG>(w.channelSelection - 1), buffer, &w.format, frames);
      bytes /= 2;
      break;
    case kTakeMonoMix:
      KvAudio_ChannelChange(buffer, 1, buffer, &w.format, frames);
      bytes /= 2;
      break;
    default:
      break;
  }
  DWORD written = 0;
  const bool ok = TakeWriteAll(w.file, buffer, bytes, &written);
  w.bytesWritten += written;
  w.bufferIndex ^= 1u;
  return ok ? S_OK : KVERR_FILEWRITE;
}

// Writes a partly filled buffer as a full one; TakeFinish later cuts the zero fill off. Because
// `fill` ends at 0, a flush in Record_Stop is not repeated by Record_Close.
HRESULT TakeFlushPartial(tKVRECWRITER& w) {
  HRESULT hr = S_OK;
  if (w.fill > 0) {
    std::memset(w.buffers[w.bufferIndex] + w.fill, 0, w.bufferSize - w.fill);
    hr = TakeFlushBuffer(w);
    if (FAILED(hr)) g_takeWriteError = 1;
  }
  w.bufferIndex = 0;
  w.fill = 0;
  return hr;
}

HRESULT TakeFreeBuffers(tKVRECWRITER& w) {
  HRESULT hr = S_OK;
  for (BYTE*& b : w.buffers) {
    if (b && !VirtualFree(b, 0, MEM_RELEASE)) hr = KVERR_MEMORYFREE;
    b = nullptr;
  }
  return hr;
}

// Writes the final header into the room and cuts the file behind the data.
HRESULT TakeFinish(const tKVRECWRITER& w) {
  // Share mode 0 makes this open fail while the recording handle still exists, so Record_Close
  // closes that one first.
  HANDLE file = CreateFileW(w.path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return KVERR_FILEOPEN;
  WAVEFORMATEX fileFormat;
  TakeFileFormat(w, &fileFormat);
  // With 12288-byte buffers, 100000 bytes of stereo input reach the disk as nine buffers, 110592
  // bytes; the length computed here makes the cut below leave 512 + 100000.
  LONGLONG dataLength = w.bytesAccepted - kTakeHeaderBytes;
  if (w.channelSelection != kTakeBoth) dataLength /= 2;
  // After a failed write fewer bytes reached the disk than were handed in;
  // the header must describe the file as it is.
  if (dataLength > w.bytesWritten) dataLength = w.bytesWritten;
  BYTE header[kTakeHeaderBytes];
  DWORD pad = 0;
  Record_BuildHeader(header, &fileFormat, dataLength, g_kvPrefs.bytesBeforeWritingRIFF64, &pad);
  HRESULT hr = TakeWriteAll(file, header, kTakeHeaderBytes, nullptr) ? S_OK : KVERR_FILEWRITE;
  LARGE_INTEGER at{};
  at.QuadPart = kTakeHeaderBytes + dataLength;
  if (SUCCEEDED(hr) && pad) {
    const BYTE zeros[8] = {};
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) || !TakeWriteAll(file, zeros, pad, nullptr))
      hr = KVERR_FILEWRITE;
  }
  at.QuadPart += pad;
  if (SUCCEEDED(hr) && (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) || !SetEndOfFile(file)))
    hr = KVERR_FILEWRITE;
  CloseHandle(file);
  return hr;
}

}  // namespace

const tKVRECWRITER* Record_Writer() { return &g_takeWriter; }
BOOL Engine_GetRecordWriteError() { return g_takeWriteError.load() != 0; }
void Engine_ClearRecordWriteError() { g_takeWriteError = 0; }

// Both forms put the first data byte at 512 by sizing a junk chunk to fill the gap, so the
// provisional and the final header are interchangeable in place.
void Record_BuildHeader(BYTE header[kTakeHeaderBytes], const WAVEFORMATEX* f, LONGLONG dataLength,
                        LONGLONG riff64Limit, DWORD* padBytes) {
  std::memset(header, 0, kTakeHeaderBytes);
  BYTE fmt[18 + 0xFFFF + 8] = {};
  const DWORD extra = f->cbSize;
  TakeFormatBytes(f, fmt);
  if (dataLength < riff64Limit) {
    const DWORD fmtSize = 18 + extra + (extra & 1);
    const DWORD pad = static_cast<DWORD>(dataLength & 1);
    std::memcpy(header, "RIFF", 4);
    // The RIFF size leaves out its own 8-byte chunk header: 512 + data + pad - 8.
    TakePutU32(header + 4, static_cast<DWORD>(dataLength + 504 + pad));
    std::memcpy(header + 8, "WAVEfmt ", 8);
    TakePutU32(header + 16, fmtSize);
    std::memcpy(header + 20, fmt, fmtSize);
    BYTE* junk = header + 20 + fmtSize;
    std::memcpy(junk, "JUNK", 4);
    // With an 18-byte format the JUNK chunk starts at 38 and holds 458 bytes: 38 + 8 + 458 = 504,
    // where the data chunk header begins.
    TakePutU32(junk + 4, 476 - fmtSize);
    std::memcpy(header + 504, "data", 4);
    TakePutU32(header + 508, static_cast<DWORD>(dataLength));
    *padBytes = pad;
    return;
  }
  // Wave64 sizes include the 24-byte chunk header, and chunks start at multiples of 8. Without
  // extra bytes 42 rounds up to 48, so the junk chunk starts at 88 and spans 400 bytes up to 488.
  const DWORD fmtChunk = (42 + extra + 7) & ~7u;
  // 10 data bytes need 6 pad bytes, 16 need none.
  const DWORD pad = static_cast<DWORD>((8 - (dataLength & 7)) & 7);
  TakePutGuid(header, 0x66666972, 0x912E, 0x11CF, 0xA5D628DB04C10000ull);
  TakePutU64(header + 16, static_cast<ULONGLONG>(dataLength) + 512 + pad);
  TakePutGuid(header + 24, 0x65766177, 0xACF3, 0x11D3, 0x8CD100C04F8EDB8Aull);
  TakePutGuid(header + 40, 0x20746D66, 0xACF3, 0x11D3, 0x8CD100C04F8EDB8Aull);
  TakePutU64(header + 56, fmtChunk);
  std::memcpy(header + 64, fmt, 18 + extra);
  BYTE* junk = header + 40 + fmtChunk;
  TakePutGuid(junk, 0x6B6E756A, 0xACF3, 0x11D3, 0x8CD100C04F8EDB8Aull);
  TakePutU64(junk + 16, 448 - fmtChunk);
  TakePutGuid(header + 488, 0x61746164, 0xACF3, 0x11D3, 0x8CD100C04F8EDB8Aull);
  TakePutU64(header + 504, static_cast<ULONGLONG>(dataLength) + 24);
  *padBytes = pad;
}

// The arguments are checked before an open take is touched, so a refused call leaves that take
// running.
HRESULT Record_Open(tKVPROJECT* project, LPCWSTR path, DWORD, DWORD channelSelection) {
  if (!project || !path) return E_POINTER;
  const _tmixerprops& props = project->audioConfig.props;
  const DWORD bits = props.bitsPerSample;
  if (channelSelection > kTakeMonoMix || props.sampleRate == 0 || bits == 0 || bits % 8 || bits > 32)
    return E_INVALIDARG;
  size_t n = 0;
  while (path[n]) ++n;
  if (n == 0 || n >= 260) return KVERR_FILEOPEN;
  tKVRECWRITER& w = g_takeWriter;
  // A take still open is finished first, so its data is not lost.
  if (w.file) Record_Close();
  w = tKVRECWRITER{};
  std::memcpy(w.path, path, (n + 1) * sizeof(WCHAR));
  w.channelSelection = channelSelection;
  w.format.wFormatTag = WAVE_FORMAT_PCM;
  w.format.nChannels = 2;
  w.format.nSamplesPerSec = props.sampleRate;
  w.format.wBitsPerSample = static_cast<WORD>(bits);
  w.format.nBlockAlign = static_cast<WORD>(bits / 8 * 2);
  w.format.nAvgBytesPerSec = w.format.nBlockAlign * props.sampleRate;

  HANDLE file = CreateFileW(w.path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return KVERR_FILEOPEN;
  WAVEFORMATEX fileFormat;
  TakeFileFormat(w, &fileFormat);
  BYTE header[kTakeHeaderBytes];
  DWORD pad = 0;
  Record_BuildHeader(header, &fileFormat, 0, g_kvPrefs.bytesBeforeWritingRIFF64, &pad);
  const bool headerOk = TakeWriteAll(file, header, kTakeHeaderBytes, nullptr);
  CloseHandle(file);
  if (!headerOk) {
    DeleteFileW(w.path);
    return KVERR_FILEWRITE;
  }
  // The data starts at byte 512, which is not aligned for unbuffered
  // transfers on 4K-sector disks: the take is written through the cache.
  w.file = CreateFileW(w.path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (w.file == INVALID_HANDLE_VALUE) {
    w.file = nullptr;
    return E_UNEXPECTED;
  }
  LARGE_INTEGER at{};
  at.QuadPart = kTakeHeaderBytes;
  SetFilePointerEx(w.file, at, nullptr, FILE_BEGIN);
  w.bytesAccepted = kTakeHeaderBytes;

  // trackBuffer counts 100 ns units. A buffer holds an eighth of that duration plus one unit,
  // rounded down to whole units, so it is never empty: 500 ms at 176400 bytes per second gives
  // 11025 + 12288 = 23313, cut to 12288.
  const LONGLONG durationMs = g_kvPrefs.trackBuffer / 10000;
  LONGLONG size = durationMs * w.format.nAvgBytesPerSec / 1000 / 8 + kTakeTransferUnit;
  size -= size % kTakeTransferUnit;
  w.bufferSize = static_cast<DWORD>(size);
  for (BYTE*& b : w.buffers) {
    b = static_cast<BYTE*>(VirtualAlloc(nullptr, w.bufferSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!b) {
      TakeFreeBuffers(w);
      CloseHandle(w.file);
      w.file = nullptr;
      DeleteFileW(w.path);
      return E_OUTOFMEMORY;
    }
  }
  w.active = 1;
  return S_OK;
}

HRESULT Record_Write(tKVPROJECT*, DWORD_PTR, DWORD_PTR, const void* data, DWORD bytes, LONGLONG) {
  tKVRECWRITER& w = g_takeWriter;
  if (!w.active) return S_OK;
  if (!data && bytes) return E_POINTER;
  // The whole block counts as accepted before anything is written, so Record_GetTime moves on even
  // when the disk fails. After a failed write the rest of the block is dropped.
  w.bytesAccepted += bytes;
  const BYTE* in = static_cast<const BYTE*>(data);
  while (bytes) {
    const DWORD piece = bytes < w.bufferSize - w.fill ? bytes : w.bufferSize - w.fill;
    std::memcpy(w.buffers[w.bufferIndex] + w.fill, in, piece);
    w.fill += piece;
    in += piece;
    bytes -= piece;
    if (w.fill == w.bufferSize) {
      const HRESULT hr = TakeFlushBuffer(w);
      w.fill = 0;
      if (FAILED(hr)) {
        g_takeWriteError = 1;
        return hr;
      }
    }
  }
  return S_OK;
}

// Measures the audio handed in, on disk or not, in 100 ns units: 176400 bytes of 16-bit stereo at
// 44100 Hz are 44100 frames, or 10000000. The count stays readable after Record_Close.
LONGLONG Record_GetTime() {
  const tKVRECWRITER& w = g_takeWriter;
  if (w.format.nSamplesPerSec == 0) return 0;
  const LONGLONG frames = w.format.nBlockAlign ? (w.bytesAccepted - kTakeHeaderBytes) / w.format.nBlockAlign : 0;
  return static_cast<LONGLONG>(static_cast<double>(frames) / w.format.nSamplesPerSec * 10000000.0 + 0.5);
}

// Returns the stereo frames accepted and leaves the file open for Record_Close. While no buffer
// has been written yet, the data stays in memory and Record_Close flushes it.
LONGLONG Record_Stop(tKVPROJECT*, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  tKVRECWRITER& w = g_takeWriter;
  const LONGLONG frames = w.format.nBlockAlign ? (w.bytesAccepted - kTakeHeaderBytes) / w.format.nBlockAlign : 0;
  if (w.active && w.bytesWritten > 0) TakeFlushPartial(w);
  // A failed Record_Open can leave a format set with bytesAccepted at 0; (0 - 512) / 4 would give
  // -128 frames.
  return frames < 0 ? 0 : frames;
}

// The flush needs the handle and the buffers, so it comes first; the buffers go last. If several
// steps fail, the error of TakeFinish is returned before that of the flush, and that before the
// one from freeing.
HRESULT Record_Close() {
  tKVRECWRITER& w = g_takeWriter;
  if (!w.file) return KVS_NOTHINGDONE;
  const HRESULT flushed = w.active ? TakeFlushPartial(w) : S_OK;
  w.active = 0;
  CloseHandle(w.file);
  w.file = nullptr;
  HRESULT hr = S_OK;
  if (w.bytesAccepted <= kTakeHeaderBytes) DeleteFileW(w.path);
  else hr = TakeFinish(w);
  const HRESULT freed = TakeFreeBuffers(w);
  if (FAILED(hr)) return hr;
  return FAILED(flushed) ? flushed : freed;
}
