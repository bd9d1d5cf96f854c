/*
 * Hands the fuzz targets their input as a scratch file or a memory stream, and can generate a wave
 * file of its own. Every scratch path goes through one function-local static, which on first use
 * makes the folder and redirects the registry. Code that touches the registry therefore has to ask
 * for a scratch path first. Files are written with stdio under their Linux path and returned in
 * Windows form, ready for CreateFileW.
 */
#include "tests/fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/com/stream.h"
#include "platform/files/file.h"
#include "platform/threads/handle.h"

#include "platform/files/pathmap.h"
#include "tarnk/media/waveheader.h"
#include "tests/fuzz/peak_media.h"
#include "platform/registry/registry_store.h"

namespace tarn_fuzz {
namespace {

struct Scratch {
  std::string path;
  // The process id keeps parallel fuzzing processes apart. An empty TMPDIR counts as unset.
  Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    path = base + "/tarn-fuzz-" + std::to_string(::getpid());
    std::filesystem::create_directories(path + "/registry");
    Plat_RegistrySetFolder((path + "/registry").c_str());
  }
  ~Scratch() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, which matters in a destructor run
    // at exit.
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const std::string& ScratchDir() {
  static Scratch s;
  return s.path;
}

std::string ScratchPath(const char* name) { return ScratchDir() + "/" + name; }

std::u16string WinPath(const std::string& linuxPath) { return Plat_LinuxToWinPath(linuxPath); }

std::u16string WriteScratch(const char* name, const uint8_t* data, size_t size) {
  const std::string path = ScratchPath(name);
  // An empty input still creates an empty file. The path is returned even if opening fails, so
  // callers learn of that when they open it.
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  return WinPath(path);
}

// Writes a header, appends 20,000 frames of 4 bytes (80,000 bytes), then writes the header again
// with the real data size.
std::u16string MakePeakMedia() {
  const std::u16string path = WinPath(ScratchPath(kPeakMediaName));
  constexpr DWORD kFrames = 20000;
  const WAVEFORMATEX f{1, 2, 44100, 44100 * 4, 4, 16, 0};
  KvInitializeWav(path.c_str(), &f, CREATE_ALWAYS);
  std::vector<uint8_t> samples(kFrames * 4);
  uint32_t x = 12345;
  // The fixed seed gives the same samples on every run. The top byte is taken because the low bits
  // of such a generator repeat quickly.
  for (auto& b : samples) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  // "r+b" keeps the header already written, where "wb" would empty the file.
  if (FILE* file = std::fopen(ScratchPath(kPeakMediaName).c_str(), "r+b")) {
    std::fseek(file, 0, SEEK_END);
    std::fwrite(samples.data(), 1, samples.size(), file);
    std::fclose(file);
  }
  // Sizes as a finished file has them.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    KvInsertWavHeader(h, &f, kFrames * 4, 46);
    CloseHandle(h);
  }
  return path;
}

IStream* MemoryStream(const uint8_t* data, size_t size) {
  IStream* s = nullptr;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &s))) return nullptr;
  ULONG written = 0;
  // A short write counts as failure, so a caller never gets a stream holding part of its input.
  if (size && (FAILED(s->Write(data, static_cast<ULONG>(size), &written)) || written != size)) {
    s->Release();
    return nullptr;
  }
  LARGE_INTEGER zero{};
  // Writing leaves the position at the end, where a reader would find nothing.
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  return s;
}

}  // namespace tarn_fuzz
