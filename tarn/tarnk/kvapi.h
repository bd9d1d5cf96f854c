// Marks what the kernel library exports to the program, its plug-ins and its
// tests. The platform layer marks its own exports apart (PLATAPI).
#pragma once

#define KVAPI __attribute__((visibility("default")))
