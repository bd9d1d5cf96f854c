// A small MIDI file for program tests that need a MIDI track: three
// quarter-note A4s at 120 BPM, a quarter apart (480 ticks a quarter).
#pragma once

#include <fstream>
#include <string>
#include <vector>

inline void ProgramTest_WriteNotes(const std::string& path) {
  std::vector<unsigned char> track = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
  // Deltas of 480 ticks are the two bytes 0x83 0x60.
  for (int i = 0; i < 3; ++i) {
    if (i) track.insert(track.end(), {0x83, 0x60});
    else track.push_back(0x00);
    track.insert(track.end(), {0x90, 0x45, 0x64, 0x83, 0x60, 0x80, 0x45, 0x00});
  }
  for (unsigned char b : {0x00, 0xFF, 0x2F, 0x00}) track.push_back(b);
  std::vector<unsigned char> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
  const size_t n = track.size();
  for (int shift : {24, 16, 8, 0}) file.push_back(static_cast<unsigned char>(n >> shift));
  file.insert(file.end(), track.begin(), track.end());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                              static_cast<std::streamsize>(file.size()));
}
