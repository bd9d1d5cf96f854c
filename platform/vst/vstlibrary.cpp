// Finding plug-in libraries, and the look into an ELF file's dynamic
// symbols that tells a plug-in from any other library before it runs.
#include "platform/vst/vstlibrary.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>

namespace {

// Folders nest at most this deep below a plug-in folder (bundles keep
// their library one or two levels down).
constexpr int kVstLibMaxFolderDepth = 4;
// Plug-in libraries are far smaller; a bigger file is not read whole.
constexpr std::streamoff kVstLibMaxElfBytes = 256 << 20;

// The name must be longer than the suffix, so a file called just ".so" is passed over, as is a
// versioned name like "libx.so.1".
bool VstLibEndsWithSo(const std::string& name) {
  return name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0;
}

// Appends the libraries below a folder, depth first in name order. The starting folder has depth
// 0, so folders down to depth 4 are listed. stat follows links, which is why the device and inode
// pair in `seen`, not the path, identifies a folder.
void VstLibWalk(const std::string& folder, int depth, std::set<std::pair<dev_t, ino_t>>* seen,
                std::vector<std::string>* out) {
  struct stat st{};
  if (depth > kVstLibMaxFolderDepth || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  // A folder reached twice (a link back up) is walked once.
  if (!seen->insert({st.st_dev, st.st_ino}).second) return;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  // The names are gathered and the handle closed before any recursion, so one directory is open at
  // a time; sorting replaces readdir's arbitrary order.
  std::vector<std::string> names;
  while (dirent* e = readdir(dir))
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.emplace_back(e->d_name);
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) VstLibWalk(path, depth + 1, seen, out);
    else if (S_ISREG(st.st_mode) && VstLibEndsWithSo(name)) out->push_back(path);
  }
}

// Reads a little-endian number of up to 8 bytes from the last byte down, at any alignment: 34 12
// gives 0x12, then 0x1234.
uint64_t VstLibRead(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

std::vector<std::string> Vst_Folders() {
  std::vector<std::string> folders;
  const char* env = std::getenv("VST_PATH");
  std::string list;
  if (env) {
    // A VST_PATH that is set replaces both defaults, even when empty, which then yields no
    // folders.
    list = env;
  } else {
    list = "/usr/lib/vst";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') list += std::string(":") + home + "/.vst";
  }
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string folder = list.substr(start, end - start);
    // A relative folder would depend on where the program was started.
    if (!folder.empty() && folder[0] == '/') folders.push_back(folder);
    start = end + 1;
  }
  return folders;
}

// Sharing `seen` across the folders stops overlapping ones from being walked twice. Different
// links to one file still get through the walk, so the second pass compares resolved paths; it
// returns the first path found, not the resolved one.
std::vector<std::string> Vst_FindLibrariesIn(const std::vector<std::string>& folders) {
  std::vector<std::string> found;
  std::set<std::pair<dev_t, ino_t>> seen;
  for (const std::string& folder : folders)
    if (!folder.empty() && folder[0] == '/') VstLibWalk(folder, 0, &seen, &found);
  std::vector<std::string> unique;
  std::set<std::string> real;
  for (const std::string& path : found) {
    char resolved[4096];
    if (!realpath(path.c_str(), resolved) || !real.insert(resolved).second) continue;
    unique.push_back(path);
  }
  return unique;
}

std::vector<std::string> Vst_FindLibraries() { return Vst_FindLibrariesIn(Vst_Folders()); }

// Walks the section headers to the dynamic symbol table, then compares its names with `symbol`.
// Each offset comes from the file, so it is checked against `size` before it is followed; a table
// that does not fit ends the search with false.
bool Vst_ElfBytesExport(const unsigned char* data, size_t size, const char* symbol) {
  // ELF64, little-endian: the only objects this process can load.
  if (!data || !symbol || size < 64 || std::memcmp(data, "\x7F" "ELF", 4) != 0 || data[4] != 2 || data[5] != 1)
    return false;
  const uint64_t shoff = VstLibRead(data + 0x28, 8);
  const uint64_t shentsize = VstLibRead(data + 0x3A, 2);
  const uint64_t shnum = VstLibRead(data + 0x3C, 2);
  // Dividing instead of multiplying avoids overflow: with 200 bytes left after shoff and 64-byte
  // headers, at most 3 sections are accepted.
  if (shentsize < 64 || shoff > size || shnum > (size - shoff) / shentsize) return false;
  const size_t wanted = std::strlen(symbol);
  for (uint64_t i = 0; i < shnum; ++i) {
    const unsigned char* sh = data + shoff + i * shentsize;
    if (VstLibRead(sh + 4, 4) != 11) continue;  // SHT_DYNSYM
    const uint64_t symoff = VstLibRead(sh + 0x18, 8);
    const uint64_t symsize = VstLibRead(sh + 0x20, 8);
    // For a symbol table the link field is the section index of the string table holding its
    // names.
    const uint64_t link = VstLibRead(sh + 0x28, 4);
    const uint64_t entsize = VstLibRead(sh + 0x38, 8);
    // The minimum entry size keeps the field reads below inside the entry and keeps the loop
    // advancing, as a size of 0 would not.
    if (entsize < 24 || link >= shnum || symoff > size || symsize > size - symoff) return false;
    const unsigned char* strsh = data + shoff + link * shentsize;
    const uint64_t stroff = VstLibRead(strsh + 0x18, 8);
    const uint64_t strsize = VstLibRead(strsh + 0x20, 8);
    if (stroff > size || strsize > size - stroff) return false;
    for (uint64_t s = 0; s + entsize <= symsize; s += entsize) {
      const unsigned char* sym = data + symoff + s;
      const uint64_t name = VstLibRead(sym, 4);
      const unsigned type = sym[4] & 0xF;
      const unsigned bind = sym[4] >> 4;
      const uint64_t shndx = VstLibRead(sym + 6, 2);
      // A defined, global or weak function of the library itself.
      if (type != 2 || (bind != 1 && bind != 2) || shndx == 0) continue;
      // The name must leave room for its terminator too: "main" needs 5 bytes before the end of
      // the string table.
      if (name >= strsize || strsize - name < wanted + 1) continue;
      const char* text = reinterpret_cast<const char*>(data + stroff + name);
      if (std::memcmp(text, symbol, wanted) == 0 && text[wanted] == 0) return true;
    }
  }
  return false;
}

// Opening at the end makes tellg give the file size, so the limits are checked before any memory
// is taken.
bool Vst_ElfExports(const std::string& path, const char* symbol) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return false;
  const std::streamoff size = file.tellg();
  if (size < 64 || size > kVstLibMaxElfBytes) return false;
  std::vector<unsigned char> bytes(static_cast<size_t>(size));
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) return false;
  return Vst_ElfBytesExport(bytes.data(), bytes.size(), symbol);
}
