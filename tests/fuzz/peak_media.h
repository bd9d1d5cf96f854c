// The fixed media the peak fuzz target reads peak files for, shared with the
// seed maker so committed seeds fit it.
#pragma once

#include <string>

namespace tarn_fuzz {

inline constexpr const char* kPeakMediaName = "song.wav";
inline constexpr const char* kPeakFileName = "song.kvk";

// Writes the media (stereo, 16-bit, 44.1 kHz, 20,000 frames of a fixed
// pattern) to the scratch folder once; its Windows path.
std::u16string MakePeakMedia();

}  // namespace tarn_fuzz
