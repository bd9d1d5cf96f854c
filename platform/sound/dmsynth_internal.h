// Between the loader's collections and the synthesizer port: where an
// instrument's sound lives (a file and one of its presets).
#pragma once

#include <string>

#include "platform/sound/dmsynth.h"

inline constexpr IID IID_IPlatDMInstrumentSource = {
    0x6C1E0B31, 0x52A4, 0x4E0F, {0x9B, 0x57, 0x2D, 0x71, 0x0E, 0x44, 0x8A, 0x13}};

struct IPlatDMInstrumentSource : IUnknown {
  // The file's Linux path and the preset's bank and program in it.
  virtual const std::string& SourcePath() const = 0;
  virtual int SourceBank() const = 0;
  virtual int SourceProgram() const = 0;
};
PLAT_INTERFACE(IPlatDMInstrumentSource, IID_IPlatDMInstrumentSource, IUnknown);

namespace platdm {

// A preset's bank and program as a patch word: program in bits 0-6, bank
// select LSB in 8-14, MSB in 16-22, bit 31 a drum kit (bank 128).
inline DWORD PatchOfPreset(int bank, int program) {
  const DWORD prog = static_cast<DWORD>(program) & 0x7F;
  if (bank == 128) return 0x80000000u | prog;
  const DWORD b = static_cast<DWORD>(bank);
  return ((b & 0x7F) << 16) | (((b >> 7) & 0x7F) << 8) | prog;
}

// Quiets the synthesizer library's console messages once per process.
void QuietFluidLog();

}  // namespace platdm
