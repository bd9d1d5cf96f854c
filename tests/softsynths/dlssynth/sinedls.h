// A DLS file the tests write: each instrument one looped sine wave whose
// period is a whole number of samples, so that its pitch is exact.
#pragma once

#include <cstdint>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace dls_test {

// Builds a DLS file in memory, writes it to disk and measures tones rendered from such waves.
// WriteSineDls gives each instrument one region over all keys and velocities, linked by index to a
// wave of its own, so instruments and waves must keep the same order. RiffOut holds the growing
// bytes: Open returns the position that the matching Close needs, and nested chunks close
// innermost first. ToneFrequency and Cents turn samples into a pitch and its distance from the
// wanted one.
struct SineInstrument {
  uint32_t program;
  uint32_t bank;  // MSB << 8 | LSB, as a DLS bank
  // Period 100 gives 44000 / 100 = 440 Hz at the unity note.
  uint32_t period;  // samples per cycle at 44,000 Hz; unity note 69
  const char* name;
};

class RiffOut {
 public:
  void U16(uint32_t v) {
    bytes.push_back(static_cast<char>(v));
    bytes.push_back(static_cast<char>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void Tag(const char* t) { bytes.append(t, 4); }
  // Writes a zero size to be patched later and returns its position; a list type comes after the
  // size and so counts towards it.
  size_t Open(const char* id, const char* type = nullptr) {
    Tag(id);
    const size_t at = bytes.size();
    U32(0);
    if (type) Tag(type);
    return at;
  }
  // The size leaves out the id and the size field itself. The pad byte is added after the size is
  // taken, so a 5-byte name stores 5 but fills 6 bytes.
  void Close(size_t at) {
    const uint32_t size = static_cast<uint32_t>(bytes.size() - at - 4);
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(size >> (8 * i));
    if (bytes.size() & 1) bytes.push_back(0);
  }
  void Wsmp(uint32_t loopLength) {
    const size_t w = Open("wsmp");
    // The header's own length, 4 + 2 + 2 + 4 + 4 + 4; the 16 below is that of the loop record.
    U32(20);
    U16(69);  // unity note
    U16(0);   // fine tune
    U32(0);   // attenuation
    U32(0);   // options
    U32(1);   // one loop
    U32(16);
    U32(0);  // forward
    U32(0);
    U32(loopLength);
    Close(w);
  }
  std::string bytes;
};

// Writes the file; true when written.
inline bool WriteSineDls(const std::string& path, const std::vector<SineInstrument>& instruments) {
  RiffOut r;
  const size_t riff = r.Open("RIFF", "DLS ");
  const size_t colh = r.Open("colh");
  r.U32(static_cast<uint32_t>(instruments.size()));
  r.Close(colh);
  const size_t lins = r.Open("LIST", "lins");
  for (size_t i = 0; i < instruments.size(); ++i) {
    const SineInstrument& in = instruments[i];
    const size_t ins = r.Open("LIST", "ins ");
    const size_t insh = r.Open("insh");
    r.U32(1);
    r.U32(in.bank);
    r.U32(in.program);
    r.Close(insh);
    const size_t lrgn = r.Open("LIST", "lrgn");
    const size_t rgn = r.Open("LIST", "rgn ");
    const size_t rgnh = r.Open("rgnh");
    r.U16(0);
    r.U16(127);
    r.U16(0);
    r.U16(127);
    r.U16(0);
    r.U16(0);
    r.Close(rgnh);
    // Forty whole periods are the entire wave, so the loop joins at equal phase.
    r.Wsmp(in.period * 40);
    const size_t wlnk = r.Open("wlnk");
    r.U16(0);
    r.U16(0);
    r.U32(1);
    r.U32(static_cast<uint32_t>(i));
    r.Close(wlnk);
    r.Close(rgn);
    r.Close(lrgn);
    const size_t info = r.Open("LIST", "INFO");
    const size_t inam = r.Open("INAM");
    r.bytes.append(in.name);
    r.bytes.push_back(0);
    r.Close(inam);
    r.Close(info);
    r.Close(ins);
  }
  r.Close(lins);
  // The pool table: each wave's offset from the start of the pool's data.
  std::vector<std::string> waves;
  for (const SineInstrument& in : instruments) {
    RiffOut w;
    const size_t wave = w.Open("LIST", "wave");
    const size_t fmt = w.Open("fmt ");
    w.U16(1);
    w.U16(1);
    w.U32(44000);
    // Bytes per second: 44000 frames of 2 bytes.
    w.U32(88000);
    w.U16(2);
    w.U16(16);
    w.Close(fmt);
    w.Wsmp(in.period * 40);
    const size_t data = w.Open("data");
    for (uint32_t s = 0; s < in.period * 40; ++s)
      w.U16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(16000.0 * std::sin(2 * M_PI * s / in.period)))));
    w.Close(data);
    w.Close(wave);
    waves.push_back(w.bytes);
  }
  const size_t ptbl = r.Open("ptbl");
  r.U32(8);
  r.U32(static_cast<uint32_t>(waves.size()));
  uint32_t offset = 0;
  for (const std::string& w : waves) {
    // With period 100 a wave list takes 8088 bytes, 8000 of them samples, so the second offset is
    // 8088.
    r.U32(offset);
    offset += static_cast<uint32_t>(w.size());
  }
  r.Close(ptbl);
  const size_t wvpl = r.Open("LIST", "wvpl");
  for (const std::string& w : waves) r.bytes += w;
  r.Close(wvpl);
  r.Close(riff);
  std::ofstream out(path, std::ios::binary);
  out.write(r.bytes.data(), static_cast<std::streamsize>(r.bytes.size()));
  return static_cast<bool>(out);
}

// The frequency of a steady tone: rising zero crossings, interpolated.
inline double ToneFrequency(const std::vector<float>& samples, size_t from, double rate) {
  double first = -1, last = -1;
  // Starts at -1 because the first crossing only opens a cycle.
  int cycles = -1;
  for (size_t i = from + 1; i < samples.size(); ++i)
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      // From -0.25 to 0.75 the crossing lies 0.25 past the earlier sample.
      const double at = static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
      if (first < 0) first = at;
      last = at;
      ++cycles;
    }
  // Fewer than two crossings give 0. Two cycles over 200 samples at 44000 give 440.
  return cycles > 0 ? cycles * rate / (last - first) : 0;
}

// Positive when sharp: 880 against 440 gives 1200.
inline double Cents(double got, double want) { return 1200.0 * std::log2(got / want); }

}  // namespace dls_test
