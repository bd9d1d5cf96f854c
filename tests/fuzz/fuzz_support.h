// What every fuzz target shares: a scratch folder of its own for the files
// the readers open, and the input written there as a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct IStream;

namespace tarn_fuzz {

// A folder made once per process (under TMPDIR) and removed at exit; the
// registry is pointed inside it so no run touches the user's settings.
const std::string& ScratchDir();

// Writes the input to `name` in the scratch folder; its path in the
// system's Windows form.
std::u16string WriteScratch(const char* name, const uint8_t* data, size_t size);

// The Linux path of a name in the scratch folder.
std::string ScratchPath(const char* name);

// The Windows form of a Linux path.
std::u16string WinPath(const std::string& linuxPath);

// A memory stream holding the bytes, positioned at its start; null when it
// cannot be made. The caller releases it.
IStream* MemoryStream(const uint8_t* data, size_t size);

}  // namespace tarn_fuzz
