// Whether an MPEG file can go onto a Video CD unchanged: the headers of its
// first video and audio packets and the sizes of its first five packs, read
// through a bounded bit reader so a damaged file only fails the check.
#include <cstring>

#include "cddrvs/kvcdx/mpegstream.h"
#include "platform/files/file.h"
#include "platform/threads/handle.h"

namespace {

// Decides from a file's headers and pack sizes whether it is an NTSC or PAL Video CD stream, and
// counts its packs. KvVCD_GetFileInfo counts through the cached stream reader, then calls
// KvValidateMPEGAsVCD. That runs VcdScan, which walks the packets until one video and one audio
// packet have been parsed into a VcdStreamInfo, and lets VcdVerdict judge the values. VcdPacksFit
// reopens the file to measure packs once the headers have passed. The parsers share one
// VcdBitReader, whose position they move and whose limit VcdScan sets to the packet's end.
constexpr DWORD kVcdWindowBytes = 1024;
constexpr UINT64 kVcdNoLimit = ~0ull;
constexpr int kVcdStartCodeTries = 100;
constexpr DWORD kVcdMaxBitRate = 2875;       // 400 bit/s units: 1,150,000 bit/s
constexpr DWORD kVcdVariableBitRate = 0x3FFFF;
constexpr DWORD kVcdMaxAudioIndex = 11;      // 224 kbit/s
constexpr int kVcdCheckedPacks = 5;

// What the scan learns of the stream.
struct VcdStreamInfo {
  DWORD mpeg2 = 0;
  DWORD width = 0;
  DWORD height = 0;
  DWORD aspect = 0;
  // -1 is not yet known, 0 progressive, 1 top field first, 2 bottom field first. Since the verdict
  // wants 0, a stream that never settles this is refused.
  INT32 fieldOrder = -1;
  DWORD frameRate = 0;
  DWORD bitRate = 0;
  DWORD audioBitRate = 0;
  DWORD audioSampling = 3;
  DWORD audioLayer = 0;
};

// Bits most significant first through a 1024-byte window of the file.
class VcdBitReader {
 public:
  explicit VcdBitReader(HANDLE file) : file_(file) {}
  UINT64 pos = 0;
  UINT64 limit = kVcdNoLimit;

  // Bits must be 1 to 32, as the result is a DWORD. Reading 3 bits at position 10 takes byte 1,
  // shifts out the 16 - 13 = 3 bits behind them and masks off the 2 in front. A failed read leaves
  // pos where it was.
  HRESULT Read(int bits, DWORD* out) {
    if (limit != kVcdNoLimit && pos + bits > limit) return E_FAIL;
    UINT64 firstByte = pos / 8;
    UINT64 lastByte = (pos + bits - 1) / 8;
    // The window starts out empty, so the first read loads it. A reload begins at the first byte
    // wanted, so if the last byte is still outside, the file has ended.
    if (firstByte < windowStart_ || lastByte >= windowStart_ + windowBytes_) {
      if (FAILED(Load(firstByte)) || lastByte >= windowStart_ + windowBytes_) return E_FAIL;
    }
    UINT64 value = 0;
    for (UINT64 b = firstByte; b <= lastByte; ++b) value = value << 8 | window_[b - windowStart_];
    int tail = static_cast<int>((lastByte + 1) * 8 - (pos + bits));
    value >>= tail;
    value &= bits >= 64 ? ~0ull : ((1ull << bits) - 1);
    *out = static_cast<DWORD>(value);
    pos += bits;
    return S_OK;
  }
  // Neither limit nor file size is checked here; a skip too far shows up as a failure of the next
  // Read.
  void Skip(UINT64 bits) { pos += bits; }

 private:
  HRESULT Load(UINT64 byte) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(byte);
    DWORD got = 0;
    if (!SetFilePointerEx(file_, to, nullptr, FILE_BEGIN) || !ReadFile(file_, window_, kVcdWindowBytes, &got, nullptr) ||
        got == 0)
      return E_FAIL;
    windowStart_ = byte;
    windowBytes_ = got;
    return S_OK;
  }

  HANDLE file_;
  BYTE window_[kVcdWindowBytes];
  UINT64 windowStart_ = 0;
  UINT64 windowBytes_ = 0;
};

// Returns from the function that uses it, so it belongs only in functions returning HRESULT.
#define VCD_READ(reader, bits, out) \
  do {                              \
    if (FAILED((reader).Read((bits), (out)))) return E_FAIL; \
  } while (0)

// The code of the start code at the reader; encoders may put zero bytes
// before it (Video CD packs end in them), as MPEG allows before any start
// code.
HRESULT VcdNextCode(VcdBitReader& r, DWORD* code) {
  DWORD v = 0;
  int zeros = 0;
  for (;;) {
    VCD_READ(r, 8, &v);
    if (v != 0) break;
    ++zeros;
  }
  // A start code needs at least two zero bytes and then 1: 00 00 00 01 BA gives BA, while 00 01
  // fails.
  if (zeros < 2 || v != 1) return E_FAIL;
  VCD_READ(r, 8, code);
  return S_OK;
}

HRESULT VcdFindStartCode(VcdBitReader& r, DWORD* code) {
  for (int tries = 0;; ++tries) {
    if (tries >= kVcdStartCodeTries) return E_FAIL;
    UINT64 at = r.pos;
    DWORD prefix = 0;
    VCD_READ(r, 24, &prefix);
    if (prefix == 1) break;
    // Moves on by one bit, not a byte, so a start code is found even when the parsing before it
    // stopped off a byte boundary; the search covers 100 bit positions.
    r.pos = at + 1;
  }
  VCD_READ(r, 8, code);
  return *code > 0xB8 ? E_FAIL : S_OK;
}

HRESULT VcdParseExtension(VcdBitReader& r, VcdStreamInfo* info, bool* done) {
  DWORD id = 0, v = 0;
  VCD_READ(r, 4, &id);
  switch (id) {
    case 1:  // sequence extension
      r.Skip(44);
      return S_OK;
    case 2:  // sequence display extension
      r.Skip(3);
      VCD_READ(r, 1, &v);
      if (v) r.Skip(24);
      r.Skip(29);
      return S_OK;
    case 5: {  // sequence scalable extension
      DWORD mode = 0;
      VCD_READ(r, 2, &mode);
      r.Skip(4);
      if (mode == 1) {
        r.Skip(49);
      } else if (mode == 3) {
        VCD_READ(r, 1, &v);
        if (v) r.Skip(1);
        r.Skip(6);
      }
      return S_OK;
    }
    case 8: {  // picture coding extension
      DWORD topFirst = 0, progressive = 0;
      r.Skip(20);
      VCD_READ(r, 1, &topFirst);
      r.Skip(7);
      VCD_READ(r, 1, &progressive);
      info->fieldOrder = progressive ? 0 : (topFirst ? 1 : 2);
      *done = true;
      return S_OK;
    }
    default:
      return E_FAIL;
  }
}

HRESULT VcdParseSequenceHeader(VcdBitReader& r, VcdStreamInfo* info, bool* done) {
  DWORD v = 0;
  VCD_READ(r, 12, &info->width);
  VCD_READ(r, 12, &info->height);
  VCD_READ(r, 4, &info->aspect);
  VCD_READ(r, 4, &info->frameRate);
  VCD_READ(r, 18, &info->bitRate);
  r.Skip(12);
  VCD_READ(r, 1, &v);
  if (v) r.Skip(512);
  VCD_READ(r, 1, &v);
  if (v) r.Skip(512);
  // An extension right behind the sequence header marks MPEG-2. The reader goes back to this point
  // so that VcdParseVideo meets the 0xB5 code itself and parses the extension. Any other start
  // code means MPEG-1, which is progressive, and ends the video scan.
  UINT64 after = r.pos;
  if (FAILED(VcdNextCode(r, &v))) return E_FAIL;
  if (v == 0xB5) {
    info->mpeg2 = 1;
    info->fieldOrder = -1;
    r.pos = after;
    return S_OK;
  }
  info->fieldOrder = 0;
  *done = true;
  return S_OK;
}

HRESULT VcdParseVideo(VcdBitReader& r, VcdStreamInfo* info) {
  for (bool done = false; !done;) {
    DWORD code = 0, v = 0;
    if (FAILED(VcdFindStartCode(r, &code))) return E_FAIL;
    switch (code) {
      case 0xB2: {  // user data runs to the next start code
        DWORD window = 0;
        VCD_READ(r, 24, &window);
        while (window != 1) {
          VCD_READ(r, 8, &v);
          window = (window << 8 | v) & 0xFFFFFF;
        }
        // The loop has read past the next start code's 24-bit prefix; stepping back lets
        // VcdFindStartCode see it.
        r.pos -= 24;
        break;
      }
      case 0xB8:
        r.Skip(27);
        break;
      case 0x00: {
        DWORD type = 0;
        r.Skip(10);
        VCD_READ(r, 3, &type);
        if (type == 2) r.Skip(4);
        else if (type == 3) r.Skip(8);
        for (;;) {
          VCD_READ(r, 1, &v);
          if (!v) break;
          r.Skip(8);
        }
        break;
      }
      case 0xB3:
        if (FAILED(VcdParseSequenceHeader(r, info, &done))) return E_FAIL;
        break;
      case 0xB5:
        // An extension counts only after a sequence header has set mpeg2.
        if (!info->mpeg2 || FAILED(VcdParseExtension(r, info, &done))) return E_FAIL;
        break;
      default:
        return E_FAIL;  // a slice before the sequence header among them
    }
  }
  return S_OK;
}

HRESULT VcdParseAudio(VcdBitReader& r, VcdStreamInfo* info) {
  DWORD sync = 0;
  do VCD_READ(r, 12, &sync);
  while (sync != 0xFFF);
  r.Skip(1);
  // These are the raw header codes, not layer, rate or frequency: layer code 2 is Layer II and
  // sampling code 0 is 44.1 kHz, the values VcdVerdict wants.
  VCD_READ(r, 2, &info->audioLayer);
  r.Skip(1);
  VCD_READ(r, 4, &info->audioBitRate);
  VCD_READ(r, 2, &info->audioSampling);
  return S_OK;
}

// The packet header up to its payload; answers the payload's bit position.
HRESULT VcdPacketPayload(VcdBitReader& r, UINT64* payload) {
  DWORD v = 0;
  for (;;) {
    VCD_READ(r, 8, &v);
    if (v != 0xFF) break;
  }
  // The byte that ended the stuffing is the first of the header proper, so it is read again bit by
  // bit.
  r.pos -= 8;
  VCD_READ(r, 2, &v);
  if (v == 2) {  // an MPEG-2 PES header
    DWORD headerBytes = 0;
    r.Skip(14);
    VCD_READ(r, 8, &headerBytes);
    *payload = r.pos + headerBytes * 8ull;
    return S_OK;
  }
  if (v == 1) r.Skip(14);  // STD buffer
  else r.pos -= 2;
  VCD_READ(r, 4, &v);
  // The four bits just read open the time stamps. Code 2 is one stamp of 5 bytes, leaving 40 - 4 =
  // 36 bits; code 3 is two stamps, 80 - 4 = 76; code 0 is a single byte without a stamp, leaving
  // 4.
  if (v == 2) *payload = r.pos + 36;
  else if (v == 3) *payload = r.pos + 76;
  else if (v == 0) *payload = r.pos + 4;
  else return E_FAIL;
  return S_OK;
}

HRESULT VcdScan(HANDLE file, VcdStreamInfo* info) {
  VcdBitReader r(file);
  bool video = false, audio = false;
  while (!video || !audio) {
    DWORD code = 0, v = 0;
    if (FAILED(VcdNextCode(r, &code))) return E_FAIL;
    if (code == 0xBA) {
      VCD_READ(r, 2, &v);
      // The first two bits are 0 in an MPEG-1 pack header and 1 in an MPEG-2 one. With them
      // counted, 64 or 80 bits follow the start code.
      r.Skip(v ? 78 : 62);
      continue;
    }
    DWORD length = 0;
    if (code != 0xC0 && code != 0xE0) {
      if (code < 0xBB) return E_FAIL;
      VCD_READ(r, 16, &length);
      r.Skip(length * 8ull);
      continue;
    }
    VCD_READ(r, 16, &length);
    UINT64 end = r.pos + length * 8ull;
    UINT64 payload = 0;
    if (FAILED(VcdPacketPayload(r, &payload))) return E_FAIL;
    bool isVideo = code == 0xE0;
    if ((isVideo && !video) || (!isVideo && !audio)) {
      r.pos = payload;
      // The limit keeps the parser inside this packet, so headers that run on into the next one
      // fail the scan. It is lifted again before the error check, as the walk continues beyond the
      // packet.
      r.limit = end;
      HRESULT hr = isVideo ? VcdParseVideo(r, info) : VcdParseAudio(r, info);
      r.limit = kVcdNoLimit;
      if (FAILED(hr)) return hr;
      (isVideo ? video : audio) = true;
    }
    r.pos = end;
  }
  return S_OK;
}

// The first five packs, start code to start code, are Video CD sectors.
bool VcdPacksFit(LPCWSTR path) {
  tagMPEG_BIT_STREAM s{};
  if (FAILED(KvMpegStreamOpen(&s, path))) return false;
  BYTE bytes[4] = {};
  DWORD got = 0;
  // The file must open with a pack code at byte 0; zero bytes in front, which VcdScan accepts,
  // fail here.
  bool fit = SUCCEEDED(KvMpegStreamReadCached(&s, bytes, 4, &got)) && got == 4 &&
             (static_cast<DWORD>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3]) == MPEG_PACK_CODE;
  DWORD window = MPEG_PACK_CODE;
  UINT64 at = 4, packStart = 0;
  int measured = 0;
  while (fit && measured < kVcdCheckedPacks) {
    BYTE b = 0;
    if (FAILED(KvMpegStreamReadCached(&s, &b, 1, &got)) || got == 0) {
      // The file ends the last pack.
      UINT64 size = at - packStart;
      // The end of the file can close the fifth pack only; a file that ends earlier does not fit.
      fit = measured == kVcdCheckedPacks - 1 && (size == 2304 || size == 2324);
      ++measured;
      break;
    }
    ++at;
    window = window << 8 | b;
    if (window == MPEG_PACK_CODE) {
      // The window already holds the next pack's four code bytes, so they are taken off: at 2328
      // with packStart 0, the pack has 2324 bytes.
      UINT64 size = at - 4 - packStart;
      fit = size == 2304 || size == 2324;
      packStart = at - 4;
      ++measured;
    } else if (window == MPEG_SYSTEM_HEADER_CODE || window == MPEG_PADDING_CODE || window == MPEG_AUDIO0_CODE ||
               window == MPEG_VIDEO0_CODE) {
      BYTE len[2];
      if (FAILED(KvMpegStreamReadCached(&s, len, 2, &got)) || got != 2) break;
      DWORD length = static_cast<DWORD>(len[0]) << 8 | len[1];
      at += 2;
      // Jump the body, shifting its last four bytes in as the window.
      DWORD jump = length > 4 ? length - 4 : 0;
      KvMpegStreamSkipCached(&s, jump);
      at += jump;
      window = 0;
      // Bodies are jumped so that payload bytes resembling a pack code are not taken for one.
      // Their last four bytes still pass through the window, where the following start code is
      // matched.
      for (DWORD i = jump; i < length; ++i) {
        if (FAILED(KvMpegStreamReadCached(&s, &b, 1, &got)) || got == 0) break;
        window = window << 8 | b;
        ++at;
      }
    }
  }
  KvMpegStreamClose(&s);
  // The count is tested too, because a length field that cannot be read leaves the loop with fit
  // still true.
  return fit && measured >= kVcdCheckedPacks;
}

tagKVVCD_VIDEO_TYPE VcdVerdict(const VcdStreamInfo& info) {
  if (info.mpeg2 || info.fieldOrder != 0) return KVVCD_NOT_VCD;
  if (info.bitRate == 0 || info.bitRate == kVcdVariableBitRate || info.bitRate > kVcdMaxBitRate) return KVVCD_NOT_VCD;
  if (info.audioSampling != 0 || info.audioLayer != 2 || info.audioBitRate > kVcdMaxAudioIndex) return KVVCD_NOT_VCD;
  if (info.width != 352) return KVVCD_NOT_VCD;
  // Frame rate code 4 is 29.97 frames a second and code 3 is 25, so each picture height is
  // accepted with its own rate alone.
  if (info.height == 240 && info.frameRate == 4) return KVVCD_NTSC;
  if (info.height == 288 && info.frameRate == 3) return KVVCD_PAL;
  return KVVCD_NOT_VCD;
}

}  // namespace

// A null path, a file that cannot be opened and a damaged stream all return S_OK with
// KVVCD_NOT_VCD, so callers must look at the verdict, not just the result.
extern "C" HRESULT KvValidateMPEGAsVCD(LPCWSTR path, tagKVVCD_VIDEO_TYPE* verdict) {
  if (!verdict) return E_POINTER;
  *verdict = KVVCD_NOT_VCD;
  if (!path) return S_OK;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return S_OK;
  VcdStreamInfo info;
  HRESULT hr = VcdScan(file, &info);
  CloseHandle(file);
  if (FAILED(hr)) return S_OK;
  tagKVVCD_VIDEO_TYPE type = VcdVerdict(info);
  if (type != KVVCD_NOT_VCD && !VcdPacksFit(path)) type = KVVCD_NOT_VCD;
  *verdict = type;
  return S_OK;
}

// Unlike the validation, a file that cannot be opened is an error here, which makes AddMovie fail.
// The count runs through the file until no further start code is found, jumping the bodies of the
// known packet types.
extern "C" HRESULT KvVCD_GetFileInfo(LPCWSTR path, tagKVVCD_VIDEO_TYPE* verdict, DWORD* packs) {
  if (!verdict || !packs) return E_POINTER;
  tagMPEG_BIT_STREAM s{};
  HRESULT hr = KvMpegStreamOpen(&s, path);
  if (FAILED(hr)) return hr;
  DWORD count = 0;
  while (SUCCEEDED(KvMpegStreamSeekNextStartCode(&s))) {
    if (s.startCode == MPEG_PACK_CODE) {
      ++count;
    } else if (s.startCode == MPEG_SYSTEM_HEADER_CODE || s.startCode == MPEG_PADDING_CODE ||
               s.startCode == MPEG_AUDIO0_CODE || s.startCode == MPEG_VIDEO0_CODE) {
      BYTE len[2];
      DWORD got = 0;
      if (FAILED(KvMpegStreamReadCached(&s, len, 2, &got)) || got != 2) break;
      KvMpegStreamSkipCached(&s, static_cast<DWORD>(len[0]) << 8 | len[1]);
    }
  }
  KvMpegStreamClose(&s);
  *packs = count;
  return KvValidateMPEGAsVCD(path, verdict);
}
