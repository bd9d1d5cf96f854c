/*
 * Checks wave formats, keeps the one sound backend in force and cuts device names to the caps
 * field. The backend is a shared pointer behind a mutex, made on first request and replaceable at
 * any time; whoever holds the old one keeps it alive.
 */
#include "platform/sound/backend.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_backendLock;
std::shared_ptr<PlatSoundBackend> g_backend;

bool SubFormatIs(const GUID& a, const GUID& b) { return a == b; }

}  // namespace

bool Plat_PcmFormatFromWave(const WAVEFORMATEX* wave, PlatPcmFormat* out) {
  if (!wave || !out) return false;
  // Filled locally, so `out` stays unchanged when the format is refused.
  PlatPcmFormat f;
  f.channels = wave->nChannels;
  f.rate = wave->nSamplesPerSec;
  f.bits = wave->wBitsPerSample;
  f.validBits = f.bits;
  switch (wave->wFormatTag) {
    case WAVE_FORMAT_PCM: break;
    case WAVE_FORMAT_IEEE_FLOAT: f.isFloat = true; break;
    case WAVE_FORMAT_EXTENSIBLE: {
      // The extension must be declared in full before the copy below reads it.
      if (wave->cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) return false;
      WAVEFORMATEXTENSIBLE ext;
      std::memcpy(&ext, wave, sizeof ext);
      if (SubFormatIs(ext.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT))
        f.isFloat = true;
      else if (!SubFormatIs(ext.SubFormat, KSDATAFORMAT_SUBTYPE_PCM))
        return false;
      // Zero valid bits means the whole container. 20 valid bits in 24 pass; 24 in 16 are refused.
      f.validBits = ext.Samples.wValidBitsPerSample ? ext.Samples.wValidBitsPerSample : f.bits;
      if (f.validBits > f.bits) return false;
      break;
    }
    default: return false;
  }
  if (f.channels == 0 || f.channels > 32 || f.rate < 1000 || f.rate > 768000) return false;
  if (f.isFloat ? f.bits != 32 : (f.bits != 8 && f.bits != 16 && f.bits != 24 && f.bits != 32)) return false;
  // 16-bit stereo must declare 4 bytes a frame, as Transfer steps through the data by this size.
  if (wave->nBlockAlign != f.BlockAlign()) return false;
  *out = f;
  return true;
}

std::shared_ptr<PlatSoundBackend> Plat_SoundBackend() {
  // Held while the backend is made, so threads racing on first use get the same one.
  std::lock_guard<std::mutex> lock(g_backendLock);
  if (!g_backend) {
    const char* name = std::getenv("TARN_SOUND_BACKEND");
    if (name && std::strcmp(name, "virtual") == 0)
      g_backend = Plat_MakeDefaultVirtualBackend();
    else
      g_backend = Plat_MakeAlsaBackend();
  }
  return g_backend;
}

void Plat_SetSoundBackend(std::shared_ptr<PlatSoundBackend> backend) {
  std::lock_guard<std::mutex> lock(g_backendLock);
  g_backend = std::move(backend);
}

bool Plat_SelectSoundBackend(const char* name) {
  if (!name) return false;
  // Built before Plat_SetSoundBackend takes the lock; an unknown name leaves the current backend
  // in force.
  std::shared_ptr<PlatSoundBackend> backend;
  if (std::strcmp(name, "virtual") == 0) backend = Plat_MakeDefaultVirtualBackend();
  else if (std::strcmp(name, "alsa") == 0) backend = Plat_MakeAlsaBackend();
  else return false;
  Plat_SetSoundBackend(std::move(backend));
  return true;
}

void Plat_CopyDeviceName(const std::u16string& name, WCHAR (&field)[MAXPNAMELEN]) {
  // Leaves room for the terminator: a 40-unit name is cut to 31, or to 30 if unit 31 is the first
  // half of a pair.
  size_t n = std::min<size_t>(name.size(), MAXPNAMELEN - 1);
  // A surrogate pair is not split at the cut.
  if (n == MAXPNAMELEN - 1 && n > 0 && name[n - 1] >= 0xD800 && name[n - 1] <= 0xDBFF) --n;
  std::memcpy(field, name.data(), n * sizeof(WCHAR));
  field[n] = 0;
}
