// Audio proxy files found on disk: the Wave64 form, the walk to the stamp
// chunk, the stamp's check against a media's time and format, and the
// restamp that rewrites the time in place. A proxy that was current and is
// restamped must be current for the new time and stale for the old one.
#include <cstdint>
#include <cstdlib>

#include "media/proxy.h"
#include "platform/files/file.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

HRESULT ProxyFuzz_Check(LPCWSTR path, const WAVEFORMATEX* format, FILETIME time) {
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return E_FAIL;
  const HRESULT hr = Proxy_IsCurrent(h, format, time);
  CloseHandle(h);
  return hr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string path = tarn_fuzz::WriteScratch("in.wav.kvap0", data, size);
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = 44100;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = 176400;
  const FILETIME made = {0x89ABCDEFu, 0x01DB2345u};
  const FILETIME touched = {0x89ABCDF0u, 0x01DB2345u};
  const HRESULT before = ProxyFuzz_Check(path.c_str(), &format, made);
  if (SUCCEEDED(Proxy_Restamp(path.c_str(), touched)) && before == S_OK) {
    if (ProxyFuzz_Check(path.c_str(), &format, touched) != S_OK) abort();
    if (ProxyFuzz_Check(path.c_str(), &format, made) != S_FALSE) abort();
  }
  return 0;
}
