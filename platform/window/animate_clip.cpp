// Reading an animation clip: the RIFF "AVI " form's main header (frame
// time), the first video stream's format (a bitmap header and colour
// table) and its frames ("##db" and "##dc" chunks of the "movi" list).
// Every size is checked against what is left before it is used.
#include "platform/window/animate_clip.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr DWORD kAnimClipRgb = 0;   // BI_RGB
constexpr DWORD kAnimClipRle8 = 1;  // BI_RLE8
constexpr size_t kAnimClipBitmapHeader = 40;
constexpr size_t kAnimClipMainHeader = 40;  // the fields read of "avih"

uint32_t AnimClipU32(const BYTE* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t AnimClipU16(const BYTE* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
bool AnimClipIs(const BYTE* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

struct AnimClipFormat {
  int width = 0, height = 0;  // height > 0: rows stored bottom-up
  int bits = 0;
  DWORD compression = 0;
  std::vector<uint32_t> colours;
  bool found = false;
};

struct AnimClipReader {
  PlatAnimClip* clip = nullptr;
  AnimClipFormat format;
  bool inVideoStream = false;
  bool streamSeen = false;
  std::vector<BYTE> indices;  // RLE8: the running picture of colour indices

  bool ReadFormat(const BYTE* p, size_t n) {
    if (n < kAnimClipBitmapHeader) return false;
    format.width = static_cast<int32_t>(AnimClipU32(p + 4));
    const int32_t height = static_cast<int32_t>(AnimClipU32(p + 8));
    format.height = height;
    format.bits = AnimClipU16(p + 14);
    format.compression = AnimClipU32(p + 16);
    // In 64 bits: the most negative height has no 32-bit opposite.
    const int64_t absHeight = height < 0 ? -static_cast<int64_t>(height) : height;
    if (format.width <= 0 || format.width > kPlatAnimClipMaxSide || height == 0 ||
        absHeight > kPlatAnimClipMaxSide)
      return false;
    if (format.compression == kAnimClipRle8 ? format.bits != 8
                                            : format.compression != kAnimClipRgb ||
                                                  (format.bits != 8 && format.bits != 24 && format.bits != 32))
      return false;
    const size_t headerSize = std::max<size_t>(AnimClipU32(p), kAnimClipBitmapHeader);
    if (format.bits == 8) {
      size_t count = AnimClipU32(p + 32);
      if (count == 0 || count > 256) count = 256;
      if (headerSize > n) return false;
      const size_t room = (n - headerSize) / 4;
      count = std::min(count, room);
      format.colours.assign(256, 0);
      for (size_t i = 0; i < count; ++i) {
        const BYTE* q = p + headerSize + 4 * i;
        format.colours[i] = (static_cast<uint32_t>(q[2]) << 16) | (static_cast<uint32_t>(q[1]) << 8) | q[0];
      }
    }
    format.found = true;
    clip->width = format.width;
    clip->height = absHeight;
    indices.assign(static_cast<size_t>(clip->width) * clip->height, 0);
    return true;
  }

  // Uncompressed rows, each padded to 4 bytes; a short frame is refused.
  bool AddRgbFrame(const BYTE* p, size_t n) {
    const size_t stride = ((static_cast<size_t>(format.width) * format.bits + 31) / 32) * 4;
    if (n < stride * clip->height) return false;
    std::vector<uint32_t> out(static_cast<size_t>(clip->width) * clip->height);
    for (int y = 0; y < clip->height; ++y) {
      const BYTE* row = p + stride * static_cast<size_t>(format.height > 0 ? clip->height - 1 - y : y);
      for (int x = 0; x < clip->width; ++x) {
        uint32_t& px = out[static_cast<size_t>(y) * clip->width + x];
        if (format.bits == 8) {
          px = format.colours[row[x]];
        } else {
          const BYTE* q = row + static_cast<size_t>(x) * (format.bits / 8);
          px = (static_cast<uint32_t>(q[2]) << 16) | (static_cast<uint32_t>(q[1]) << 8) | q[0];
        }
      }
    }
    clip->frames.push_back(std::move(out));
    return true;
  }

  // RLE8 draws over the previous frame: runs, literal runs, end of line,
  // end of picture and deltas; anything outside the picture is dropped.
  bool AddRle8Frame(const BYTE* p, size_t n) {
    const int w = clip->width, h = clip->height;
    int x = 0, y = 0;  // y counts rows as stored (bottom-up)
    size_t i = 0;
    auto put = [&](BYTE index) {
      if (x < w && y < h) indices[static_cast<size_t>(y) * w + x] = index;
      ++x;
    };
    while (i + 1 < n) {
      const BYTE count = p[i], value = p[i + 1];
      i += 2;
      if (count > 0) {
        for (int k = 0; k < count; ++k) put(value);
      } else if (value == 0) {
        x = 0;
        ++y;
      } else if (value == 1) {
        break;
      } else if (value == 2) {
        if (i + 1 >= n) break;
        x += p[i];
        y += p[i + 1];
        i += 2;
      } else {
        if (n - i < value) return false;
        for (int k = 0; k < value; ++k) put(p[i + k]);
        i += (value + 1u) & ~1u;  // literal runs keep to whole words
      }
    }
    std::vector<uint32_t> out(static_cast<size_t>(w) * h);
    for (int row = 0; row < h; ++row) {
      const int from = format.height > 0 ? h - 1 - row : row;
      for (int col = 0; col < w; ++col)
        out[static_cast<size_t>(row) * w + col] = format.colours[indices[static_cast<size_t>(from) * w + col]];
    }
    clip->frames.push_back(std::move(out));
    return true;
  }

  bool IsFrameChunk(const BYTE* id) const {
    // "00db", "00dc" and the like: two digits of stream number, then db or dc.
    return id[2] == 'd' && (id[3] == 'b' || id[3] == 'c') && id[0] == '0' && id[1] == '0';
  }

  // Walks the chunks of [p, p + n); lists are entered.
  bool Walk(const BYTE* p, size_t n, int depth) {
    if (depth > 8) return false;
    size_t at = 0;
    while (n - at >= 8) {
      const BYTE* id = p + at;
      const size_t size = AnimClipU32(p + at + 4);
      const size_t body = at + 8;
      if (size > n - body) return false;
      if (AnimClipIs(id, "LIST")) {
        if (size < 4) return false;
        const bool stream = AnimClipIs(p + body, "strl");
        if (stream) inVideoStream = false;
        if (!Walk(p + body + 4, size - 4, depth + 1)) return false;
        if (stream) streamSeen = true;
      } else if (AnimClipIs(id, "avih")) {
        if (size < kAnimClipMainHeader) return false;
        clip->microsPerFrame = AnimClipU32(p + body);
      } else if (AnimClipIs(id, "strh")) {
        inVideoStream = !streamSeen && size >= 4 && AnimClipIs(p + body, "vids");
      } else if (AnimClipIs(id, "strf")) {
        if (inVideoStream && !format.found && !ReadFormat(p + body, size)) return false;
      } else if (format.found && IsFrameChunk(id)) {
        if (clip->frames.size() >= kPlatAnimClipMaxFrames) return false;
        const bool ok = format.compression == kAnimClipRle8 ? AddRle8Frame(p + body, size) : AddRgbFrame(p + body, size);
        if (!ok) return false;
      }
      at = body + size + (size & 1);
      if (at > n) break;
    }
    return true;
  }
};

}  // namespace

bool PlatAnimClipRead(const BYTE* data, size_t size, PlatAnimClip* clip) {
  *clip = PlatAnimClip{};
  if (!data || size < 12 || !AnimClipIs(data, "RIFF") || !AnimClipIs(data + 8, "AVI ")) return false;
  const size_t riffSize = std::min<size_t>(AnimClipU32(data + 4), size - 8);
  if (riffSize < 4) return false;
  AnimClipReader reader;
  reader.clip = clip;
  const bool ok = reader.Walk(data + 12, riffSize - 4, 0) && reader.format.found && !clip->frames.empty();
  if (!ok) *clip = PlatAnimClip{};
  return ok;
}
