// Where the device plug-ins live: a named folder beside the kernel library,
// or the folder a test puts in its place.
#pragma once

#include "platform/types.h"

namespace kvdevices {

// Fills `folder` with `override` when it is set, else with `name` beside the
// kernel library. False when the folder cannot be named.
bool PluginFolder(LPCWSTR override, LPCWSTR name, LPWSTR folder, int size);

}  // namespace kvdevices
