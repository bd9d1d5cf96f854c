// Plain WAV files for the virtual devices: an output's capture is written
// to one, an input is fed from one.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/sound/backend.h"

// Reads a WAV file's format and sample bytes (PCM, float or extensible);
// false for anything else or a damaged file.
PLATAPI bool Plat_WavRead(const std::string& path, PlatPcmFormat* format, std::vector<BYTE>* data);
// The same over bytes in memory.
PLATAPI bool Plat_WavParse(const BYTE* bytes, size_t size, PlatPcmFormat* format, std::vector<BYTE>* data);

// Writes a WAV file as data arrives; the sizes are set on Close. Append
// neither allocates nor waits on anything but the file.
class PlatWavWriter {
 public:
  PlatWavWriter() = default;
  ~PlatWavWriter() { Close(); }
  PlatWavWriter(const PlatWavWriter&) = delete;
  PlatWavWriter& operator=(const PlatWavWriter&) = delete;
  bool Open(const std::string& path, const PlatPcmFormat& format);
  void Append(const BYTE* data, size_t size);
  void Close();

 private:
  std::FILE* file_ = nullptr;
  size_t dataBytes_ = 0;
  std::vector<char> buffer_;
};
