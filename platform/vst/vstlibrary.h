// Finding VST plug-in libraries and looking into one before it runs: what
// the effect wrapper and the instrument host share.
#pragma once

#include <string>
#include <vector>

#include "platform/vst/vst2.h"

// The folders of VST_PATH (colon-separated; absolute folders only), or
// /usr/lib/vst and ~/.vst when it is not set.
std::vector<std::string> Vst_Folders();
// Every plug-in library (*.so) in those folders and their sub-folders,
// sorted, each once.
std::vector<std::string> Vst_FindLibraries();
// The same over the given folders (relative ones are left out).
std::vector<std::string> Vst_FindLibrariesIn(const std::vector<std::string>& folders);

// Whether the ELF shared object at `path` exports the function `symbol`
// among its dynamic symbols, read from the file without loading it (no
// constructor of the library runs). False for anything that is no
// readable 64-bit little-endian ELF object.
bool Vst_ElfExports(const std::string& path, const char* symbol);
// The same over the file's bytes.
bool Vst_ElfBytesExport(const unsigned char* data, size_t size, const char* symbol);
