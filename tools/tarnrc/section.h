// The module resource section: the layout platform/modules/resource.cpp reads (and
// documents).
#pragma once

#include <cstdint>
#include <vector>

#include "tools/tarnrc/compiler.h"

namespace tarnrc {

// `resources` sorted by type, name and language, without duplicates.
std::vector<uint8_t> BuildSection(const std::vector<Resource>& resources);

}  // namespace tarnrc
