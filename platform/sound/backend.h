// The sound backends beneath the multimedia calls: each offers wave output
// and input devices as PCM streams and MIDI ports. One backend is in force,
// chosen by the setting TARN_SOUND_BACKEND ("alsa", the default, or
// "virtual"); tests install a virtual device set of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sound/mmsystem.h"

// A sample format the device layer accepts: integer PCM of 8 to 32 bits or
// 32-bit float, interleaved.
struct PlatPcmFormat {
  UINT channels = 2;
  UINT rate = 44100;
  UINT bits = 16;       // container bits per sample
  UINT validBits = 16;  // significant bits (extensible formats)
  bool isFloat = false;
  UINT BlockAlign() const { return channels * bits / 8; }
  bool operator==(const PlatPcmFormat&) const = default;
};

// Reads a WAVEFORMATEX (plain or extensible); false for anything the layer
// cannot play (compressed, odd sizes, zero channels or rate).
PLATAPI bool Plat_PcmFormatFromWave(const WAVEFORMATEX* wave, PlatPcmFormat* out);

enum class PlatTransfer { Done, Aborted, Ended, Failed };

// An open wave device. Only the device's own thread calls Transfer; the
// other calls come from any thread.
class PlatPcmStream {
 public:
  virtual ~PlatPcmStream() = default;
  // Plays (output) or records (input) `frames` frames, waiting only at the
  // device; `*done` tells how many went through. Aborted after Abort,
  // Ended when an input has nothing more to give.
  virtual PlatTransfer Transfer(BYTE* data, UINT frames, UINT* done) = 0;
  // An output was handed `frames` more frames (called as the program
  // writes, before the device's thread transfers them).
  virtual void Queued(UINT /*frames*/) {}
  // While set, a Transfer in progress or begun returns Aborted at once.
  virtual void SetAborted(bool aborted) = 0;
  // With no Transfer running: drops what the device holds; the position
  // starts over.
  virtual void Reset() = 0;
  // Pause and restart (output), stop and start (input).
  virtual void SetRunning(bool running) = 0;
  // Frames played or recorded since the open or the last Reset.
  virtual uint64_t Position() = 0;
};

// What the caps calls report.
struct PlatWaveDeviceInfo {
  std::u16string name;
  UINT channels = 2;
  DWORD formats = 0;
  DWORD support = 0;
  // The units the device answers positions in (TIME_SAMPLES, TIME_BYTES or
  // both); other requests are answered in the first of them.
  UINT positionUnits = TIME_SAMPLES | TIME_BYTES;
  // The driver's identity in the caps: manufacturer, product and version.
  WORD manufacturer = 0xFFFF;
  WORD product = 0xFFFF;
  UINT driverVersion = 0x0100;
};

struct PlatMidiDeviceInfo {
  std::u16string name;
  WORD technology = MOD_MIDIPORT;
};

// Receives a MIDI input's bytes, stamped with the clock's time.
class PlatMidiSink {
 public:
  virtual ~PlatMidiSink() = default;
  virtual void OnMidiBytes(const BYTE* bytes, size_t count, int64_t time100ns) = 0;
};

class PlatMidiOutPort {
 public:
  virtual ~PlatMidiOutPort() = default;
  // One or more whole messages.
  virtual MMRESULT Send(const BYTE* bytes, size_t count) = 0;
};

class PlatMidiInPort {
 public:
  virtual ~PlatMidiInPort() = default;
};

class PlatSoundBackend {
 public:
  virtual ~PlatSoundBackend() = default;
  virtual UINT WaveCount(bool input) = 0;
  virtual bool WaveInfo(bool input, UINT index, PlatWaveDeviceInfo* info) = 0;
  // `query` only checks the format. WAVERR_BADFORMAT for a format the
  // device refuses.
  virtual MMRESULT OpenWave(bool input, UINT index, const PlatPcmFormat& format, bool query,
                            std::unique_ptr<PlatPcmStream>* stream) = 0;
  virtual UINT MidiCount(bool input) = 0;
  virtual bool MidiInfo(bool input, UINT index, PlatMidiDeviceInfo* info) = 0;
  virtual MMRESULT OpenMidiOut(UINT index, std::unique_ptr<PlatMidiOutPort>* port) = 0;
  // The sink receives bytes from the open until the port is destroyed.
  virtual MMRESULT OpenMidiIn(UINT index, PlatMidiSink* sink, std::unique_ptr<PlatMidiInPort>* port) = 0;
};

// The backend in force, made on first use from TARN_SOUND_BACKEND. Devices
// opened on it keep it alive.
PLATAPI std::shared_ptr<PlatSoundBackend> Plat_SoundBackend();
// Tests: puts a backend in force (null: the one the setting names, made
// anew on next use). Devices already open stay on the backend they opened.
PLATAPI void Plat_SetSoundBackend(std::shared_ptr<PlatSoundBackend> backend);
// Programs: "virtual" (in-process devices) or "alsa"; false for other names.
PLATAPI bool Plat_SelectSoundBackend(const char* name);

std::shared_ptr<PlatSoundBackend> Plat_MakeAlsaBackend();
std::shared_ptr<PlatSoundBackend> Plat_MakeDefaultVirtualBackend();

// Changes a queued header's flags. Programs poll the flags of headers they
// handed over, from their own threads, so the layer publishes them (and the
// header's other fields written before) with a release store.
inline void Plat_SetHeaderFlags(DWORD* flags, DWORD clear, DWORD set) {
  std::atomic_ref<DWORD> shared(*flags);
  shared.store((shared.load(std::memory_order_relaxed) & ~clear) | set, std::memory_order_release);
}

// Copies a device name into a caps record's 32-character field, cut at 31.
void Plat_CopyDeviceName(const std::u16string& name, WCHAR (&field)[MAXPNAMELEN]);
