// The virtual device set: wave and MIDI devices that exist only in the
// process, paced by the platform clock (a test's manual clock moves them).
// Outputs are captured to memory or a WAV file, inputs fed from bytes, a
// WAV file or a paired output; MIDI outputs are captured and may loop back
// to an input. Tests build a set with Plat_InstallVirtualSound; a program
// run with TARN_SOUND_BACKEND=virtual gets one output, one input and a MIDI
// loopback pair (more MIDI outputs with TARN_VIRTUAL_MIDI_OUTS), with the
// WAV files named by TARN_VIRTUAL_OUT_WAV and TARN_VIRTUAL_IN_WAV and the
// output's open log by TARN_VIRTUAL_OUT_LOG.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound/backend.h"

enum class PlatCapture { None, Memory, Wav };

struct PlatVirtualWave {
  std::u16string name;
  UINT channels = 2;
  DWORD formats = WAVE_FORMAT_4S16 | WAVE_FORMAT_4M16 | WAVE_FORMAT_48S16 | WAVE_FORMAT_48M16;
  DWORD support = WAVECAPS_SAMPLEACCURATE;
  // Formats the device takes; empty takes any the layer can play.
  std::vector<PlatPcmFormat> accepted;
  UINT positionUnits = TIME_SAMPLES | TIME_BYTES;
  // The identity its caps report (a WDM device of version 5.0 reports 1,
  // 100 or 101, 0x500).
  WORD manufacturer = 0xFFFF;
  WORD product = 0xFFFF;
  UINT driverVersion = 0x0100;
  // The device's clock against the platform clock: 0.01 runs 1% fast.
  double rateOffset = 0;
  // Outputs: where the played frames go; a memory capture keeps at most
  // `captureLimit` bytes (reserved at open).
  PlatCapture capture = PlatCapture::Memory;
  std::string wavPath;
  size_t captureLimit = 8u << 20;
  // Outputs: a file that each open appends "open RATE CHANNELS BITS" to
  // and each close "close FRAMES", the most frames the device held queued
  // ahead of its clock: another process reads the buffering a program
  // played with.
  std::string openLog;
  // Inputs: what they record, in this order of choice: the frames the
  // paired output played, the feed bytes, the WAV file, endless silence.
  int pairedOutput = -1;
  std::vector<BYTE> feed;
  std::string feedWav;
};

struct PlatVirtualMidi {
  std::u16string name;
  // Outputs: the input that receives what is sent (-1 none).
  int loopTo = -1;
};

struct PlatVirtualSoundConfig {
  std::vector<PlatVirtualWave> waveOut;
  std::vector<PlatVirtualWave> waveIn;
  std::vector<PlatVirtualMidi> midiOut;
  std::vector<PlatVirtualMidi> midiIn;
  // Named pipes by input index ("" none): their bytes arrive at that input,
  // as they are written, while it is open (another process plays into the
  // program).
  std::vector<std::string> midiInFeeds;
  // Files by output index ("" none): the bytes the output sends are
  // appended as they are sent, while it is open (another process reads
  // what the program played).
  std::vector<std::string> midiOutCaptures;
};

// A message a MIDI output sent, with the clock's time.
struct PlatVirtualMidiEvent {
  int64_t time100ns;
  std::vector<BYTE> bytes;
};

class PLATAPI PlatVirtualSound : public PlatSoundBackend {
 public:
  explicit PlatVirtualSound(PlatVirtualSoundConfig config);
  ~PlatVirtualSound() override;

  UINT WaveCount(bool input) override;
  bool WaveInfo(bool input, UINT index, PlatWaveDeviceInfo* info) override;
  MMRESULT OpenWave(bool input, UINT index, const PlatPcmFormat& format, bool query,
                    std::unique_ptr<PlatPcmStream>* stream) override;
  UINT MidiCount(bool input) override;
  bool MidiInfo(bool input, UINT index, PlatMidiDeviceInfo* info) override;
  MMRESULT OpenMidiOut(UINT index, std::unique_ptr<PlatMidiOutPort>* port) override;
  MMRESULT OpenMidiIn(UINT index, PlatMidiSink* sink, std::unique_ptr<PlatMidiInPort>* port) override;

  // What an output played (memory capture), since its last open.
  std::vector<BYTE> Captured(UINT output);
  // The next `times` opens of a device answer `result` instead.
  void FailOpens(bool waveDevice, bool input, UINT index, MMRESULT result, int times = 1);
  // Delivers bytes to an open MIDI input as if they arrived now.
  void FeedMidi(UINT input, const BYTE* bytes, size_t count);
  // What a MIDI output sent (kept for tests; the record grows as it goes).
  std::vector<PlatVirtualMidiEvent> MidiCaptured(UINT output);

  struct State;

 private:
  void StartFifoFeeds(const std::vector<std::string>& paths);

  std::shared_ptr<State> state_;
  std::vector<std::thread> feeds_;
};

// Installs a virtual device set as the backend in force.
PLATAPI std::shared_ptr<PlatVirtualSound> Plat_InstallVirtualSound(PlatVirtualSoundConfig config);
