// Writing 32-bit pixels (0x00RRGGBB) as an RGB PNG file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// The PNG file's bytes: 8-bit RGB, stored (uncompressed) deflate blocks.
std::vector<uint8_t> PlatEncodePng(const uint32_t* pixels, int width, int height);
