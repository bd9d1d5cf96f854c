// The built-in key map's data, shared by the key binding files only.
#pragma once

#include "shell/keys.h"

// A const at namespace scope has internal linkage in C++ unless an extern declaration comes first,
// so keys_map.cpp must include these lines for other files to link to its arrays; the arrays'
// lengths stay unknown here.
extern const tKVKEYBIND kKeysDefaultGlobal[];
extern const tKVKEYBIND kKeysDefaultTrackview[];
extern const tKVKEYBIND kKeysDefaultTrackList[];
extern const tKVKEYBIND kKeysDefaultUnnamed[];
extern const tKVKEYBIND kKeysDefaultChopper[];
extern const tKVKEYBIND kKeysDefaultMixer[];
extern const tKVKEYBIND kKeysDefaultTrackProps[];
extern const tKVKEYNAME kKeysNames0[];
extern const tKVKEYNAME kKeysNames1[];
extern const tKVKEYNAME kKeysNames2[];
extern const tKVKEYNAME kKeysNames3[];
extern const tKVKEYNAME kKeysNames4[];
extern const int kKeysNameCount0, kKeysNameCount1, kKeysNameCount2, kKeysNameCount3, kKeysNameCount4;

const tKVKEYBIND* Keys_ContextDefaults(int context);
