// Helpers for the media file tests: byte building, opening files by their
// Windows path, and running the outside audio tools.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files/file.h"
#include "platform/threads/handle.h"
#include "platform/types.h"
#include "support/test_env.h"

namespace mediatest {

inline void Le16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void Le32(std::string& s, uint32_t v) {
  Le16(s, v);
  Le16(s, v >> 16);
}
inline void Le64(std::string& s, uint64_t v) {
  Le32(s, static_cast<uint32_t>(v));
  Le32(s, static_cast<uint32_t>(v >> 32));
}
inline void Be16(std::string& s, uint32_t v) {
  s += static_cast<char>((v >> 8) & 0xFF);
  s += static_cast<char>(v & 0xFF);
}
inline void Be32(std::string& s, uint32_t v) {
  Be16(s, v >> 16);
  Be16(s, v);
}
inline uint32_t GetLe32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s.at(at + i));
  return v;
}
inline uint64_t GetLe64(const std::string& s, size_t at) {
  return GetLe32(s, at) | (static_cast<uint64_t>(GetLe32(s, at + 4)) << 32);
}
inline uint32_t GetBe32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(s.at(at + i));
  return v;
}

// A chunk with its 8-byte header and pad byte.
inline std::string Chunk(const std::string& id, const std::string& body) {
  std::string s = id;
  Le32(s, static_cast<uint32_t>(body.size()));
  s += body;
  if (body.size() & 1) s += '\0';
  return s;
}
inline std::string List(const std::string& type, const std::string& chunks) { return Chunk("LIST", type + chunks); }
inline std::string Riff(const std::string& form, const std::string& chunks) {
  std::string s = "RIFF";
  Le32(s, static_cast<uint32_t>(4 + chunks.size()));
  return s + form + chunks;
}
inline std::string GuidBytes(const GUID& g) { return std::string(reinterpret_cast<const char*>(&g), 16); }

inline WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits, WORD tag = 1) {
  WAVEFORMATEX f;
  f.wFormatTag = tag;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<WORD>(bits / 8 * channels);
  f.nAvgBytesPerSec = f.nBlockAlign * rate;
  f.cbSize = 0;
  return f;
}

// A file handle that closes itself.
class File {
 public:
  File(const std::u16string& path, bool write = true, DWORD disposition = OPEN_EXISTING)
      : h_(CreateFileW(path.c_str(), GENERIC_READ | (write ? GENERIC_WRITE : 0), FILE_SHARE_READ, nullptr,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~File() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  HANDLE get() const { return h_; }
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  uint64_t pos() const {
    LARGE_INTEGER z, n;
    z.QuadPart = 0;
    n.QuadPart = 0;
    SetFilePointerEx(h_, z, &n, FILE_CURRENT);
    return static_cast<uint64_t>(n.QuadPart);
  }
  void seek(uint64_t p) const {
    LARGE_INTEGER d;
    d.QuadPart = static_cast<LONGLONG>(p);
    SetFilePointerEx(h_, d, nullptr, FILE_BEGIN);
  }

 private:
  HANDLE h_;
};

// A temporary folder with one working file in it.
struct Scratch {
  tarn_test::TempDir dir;
  std::string name = "f.bin";
  std::string path() const { return dir.file(name); }
  std::u16string win() const { return dir.winPath(name); }
  void put(const std::string& bytes) const { tarn_test::WriteFile(path(), bytes); }
  std::string bytes() const { return tarn_test::ReadFile(path()); }
};

// Runs a shell command, giving its standard output (and error when asked).
inline std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int st = pclose(p);
  if (status) *status = st;
  return out;
}

inline std::string Quote(const std::string& path) {
  std::string q = "'";
  for (char c : path) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline bool HaveTool(const std::string& name) {
  int st = -1;
  Shell("command -v " + name + " >/dev/null 2>&1", &st);
  return st == 0;
}

// What soxi says of a sound file, read from one run of it: each run loads
// all of sox's format libraries, so one run stands in for "soxi -c", "-r",
// "-s", "-e" and "-b", which print the same values one at a time.
struct SoxiReport {
  std::string channels;  // as "soxi -c" prints them
  std::string rate;      // "soxi -r"
  std::string samples;   // "soxi -s": frames
  std::string encoding;  // "soxi -e"
  std::string bits;      // "soxi -b": bits per sample
  std::string text;      // the whole report, for failure messages
};

inline SoxiReport SoxiOf(const std::string& path) {
  SoxiReport r;
  r.text = Shell("soxi " + Quote(path) + " 2>/dev/null");
  // The value of a "Label   : value" line.
  auto field = [&](const std::string& label) {
    for (size_t at = 0; at < r.text.size();) {
      size_t end = r.text.find('\n', at);
      if (end == std::string::npos) end = r.text.size();
      const std::string line = r.text.substr(at, end - at);
      const size_t colon = line.find(": ");
      if (line.compare(0, label.size(), label) == 0 && colon != std::string::npos &&
          line.find_first_not_of(' ', label.size()) == colon)
        return line.substr(colon + 2);
      at = end + 1;
    }
    return std::string();
  };
  r.channels = field("Channels");
  r.rate = field("Sample Rate");
  // "00:00:00.05 = 1001 samples ~ 3.4 CDDA sectors"
  const std::string duration = field("Duration");
  const size_t eq = duration.find("= "), unit = duration.find(" samples");
  if (eq != std::string::npos && unit != std::string::npos && unit > eq) r.samples = duration.substr(eq + 2, unit - eq - 2);
  // "16-bit Signed Integer PCM"
  const std::string encoding = field("Sample Encoding");
  const size_t bit = encoding.find("-bit ");
  if (bit != std::string::npos && encoding.find_first_not_of("0123456789") == bit) {
    r.bits = encoding.substr(0, bit);
    r.encoding = encoding.substr(bit + 5);
  } else {
    r.encoding = encoding;
  }
  return r;
}

}  // namespace mediatest
