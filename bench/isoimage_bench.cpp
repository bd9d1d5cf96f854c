// Reading ISO 9660 images with Joliet names out of the CD library, in MB of
// image a second: a tree of 10,000 small files and one 256 MB file. Anchor:
// xorriso building the same trees as ISO 9660 with Joliet ("-as mkisofs -J")
// into /dev/null, timed in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cddrvs/kvcdx/iso9660.h"
#include "cddrvs/kvcdx/kvcdx.h"
#include "platform/files/pathmap.h"

namespace {

// The two trees stress opposite ends: 10,000 files of 1,500 bytes, each smaller than one
// 2,048-byte sector, make directory and per-file work dominate, while a single file of 268,435,456
// bytes is nearly pure data transfer.
constexpr int kIsoBenchSmallFiles = 10000;
constexpr size_t kIsoBenchSmallBytes = 1500;
constexpr size_t kIsoBenchBigBytes = 256u << 20;
constexpr DWORD kIsoBenchChunk = 1u << 20;

struct IsoBenchFolder {
  std::string path;
  std::vector<std::pair<std::string, size_t>> files;  // name, size
};

// Plain storage, so the removal at exit outlives every string.
char g_isoBenchRoot[64] = "/tmp/tarn-isobench-XXXXXX";

void IsoBenchRemoveRoot() {
  char command[96];
  snprintf(command, sizeof command, "rm -rf '%s'", g_isoBenchRoot);
  if (std::system(command) != 0) fprintf(stderr, "could not remove %s\n", g_isoBenchRoot);
}

// Creates the scratch folder on the first call; mkdtemp fills in the X characters of
// g_isoBenchRoot in place. The removal is registered only on success, so the /tmp fallback is not
// itself deleted at exit.
std::string IsoBenchRoot() {
  static bool made = [] {
    bool ok = mkdtemp(g_isoBenchRoot) != nullptr;
    if (ok) std::atexit(IsoBenchRemoveRoot);
    return ok;
  }();
  return made ? g_isoBenchRoot : "/tmp";
}

void IsoBenchWrite(const std::string& path, size_t bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  std::vector<char> block(1 << 16);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31);
  // The last write is cut to what remains: 1,500 bytes take one short write, 256 MiB takes 4,096
  // full blocks of 65,536.
  for (size_t done = 0; done < bytes; done += block.size()) fwrite(block.data(), 1, std::min(block.size(), bytes - done), f);
  fclose(f);
}

const IsoBenchFolder& IsoBenchSmall() {
  // The static builds the tree once. The callers evaluate it as an argument, before IsoBenchRun
  // starts its clock, so writing the files is not timed.
  static IsoBenchFolder folder = [] {
    IsoBenchFolder f{IsoBenchRoot() + "/small", {}};
    std::system(("mkdir -p '" + f.path + "'").c_str());
    for (int i = 0; i < kIsoBenchSmallFiles; ++i) {
      std::string name = "small file " + std::to_string(i) + ".dat";
      IsoBenchWrite(f.path + "/" + name, kIsoBenchSmallBytes);
      f.files.emplace_back(name, kIsoBenchSmallBytes);
    }
    return f;
  }();
  return folder;
}

const IsoBenchFolder& IsoBenchBig() {
  static IsoBenchFolder folder = [] {
    IsoBenchFolder f{IsoBenchRoot() + "/big", {}};
    std::system(("mkdir -p '" + f.path + "'").c_str());
    IsoBenchWrite(f.path + "/big.bin", kIsoBenchBigBytes);
    f.files.emplace_back("big.bin", kIsoBenchBigBytes);
    return f;
  }();
  return folder;
}

// Lays the folder out and reads the whole image once; answers its bytes.
double IsoBenchReadImage(const IsoBenchFolder& folder) {
  tagDIR_TREE* tree = nullptr;
  if (FAILED(DtCreateDirectoryTree(&tree))) return 0;
  tagFILE_SYSTEM_CAPS caps{};
  ISO9660_GetFileSystemCaps(&caps);
  KvCdiInitializeFileSystem(&caps, FILE_SYSTEM_ISO9660, tree, nullptr);
  // Needs the pFileSystem that the initialisation above puts into the tree, so the two calls
  // cannot be swapped.
  ISO9660_SetNamingMode(tree->pFileSystem, ISO_NAMES_JOLIET);
  for (const auto& [name, size] : folder.files) {
    std::u16string source = Plat_LinuxToWinPath(folder.path + "/" + name);
    // Widens byte by byte, which is right for the plain ASCII names made above but would garble
    // multi-byte UTF-8.
    std::u16string wide(name.begin(), name.end());
    DtAllocateDirectoryEntry(tree, tree->pRoot, nullptr, wide.c_str(), source.c_str(), 0, size, 0, FALSE, nullptr);
  }
  double bytes = 0;
  if (SUCCEEDED(DtPrepareDirTree(tree, TRUE, 0))) {
    std::vector<char> chunk(kIsoBenchChunk);
    // dwImageSectors is read after the tree is prepared. The cast comes before the multiplication
    // so that the byte count is worked out in 64 bits.
    UINT64 left = static_cast<UINT64>(tree->dwImageSectors) * ISO_SECTOR;
    while (left > 0) {
      DWORD want = left < kIsoBenchChunk ? static_cast<DWORD>(left) : kIsoBenchChunk;
      DWORD got = tree->Caps.pfnReadImage(tree->pFileSystem, chunk.data(), want);
      // A read that yields nothing ends the loop, which would otherwise spin with left unchanged;
      // the bytes counted so far are still returned.
      if (got == 0) break;
      left -= got;
      bytes += got;
    }
    // Undone only if preparing succeeded, whereas the file system and the tree are released on
    // both paths, in reverse order of creation.
    DtUnprepareDirTree(tree);
  }
  KvCdiDeinitializeFileSystem(tree);
  DtDestroyDirectoryTree(tree);
  return bytes;
}

// Measures the whole command, shell and process start included. A missing or failing xorriso
// returns 0, which the caller shows as an anchor and ratio of 0.
double IsoBenchXorrisoSeconds(const IsoBenchFolder& folder) {
  auto start = std::chrono::steady_clock::now();
  std::string command = "xorriso -as mkisofs -quiet -J -o /dev/null '" + folder.path + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void IsoBenchRun(benchmark::State& state, const IsoBenchFolder& folder) {
  KvCdx_Initialize(nullptr, 0, u"TARN", 1033);
  double bytes = 0, seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    bytes = IsoBenchReadImage(folder);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // bytes is the size from the last pass, taken to be the same for each. Both rates use it, so 20
  // MB read in 0.1 s against 0.2 s for xorriso gives 200, 100 and a ratio of 2. Our time includes
  // laying out the tree as well as reading it.
  double ours = bytes * state.iterations() / seconds / 1e6;
  double anchorSeconds = IsoBenchXorrisoSeconds(folder);
  double anchor = anchorSeconds > 0 ? bytes / anchorSeconds / 1e6 : 0;
  state.counters["MBps"] = ours;
  state.counters["xorriso_MBps"] = anchor;
  state.counters["ratio"] = anchor > 0 ? ours / anchor : 0;
}

void BM_IsoImageSmallFiles(benchmark::State& state) { IsoBenchRun(state, IsoBenchSmall()); }
void BM_IsoImageOneBigFile(benchmark::State& state) { IsoBenchRun(state, IsoBenchBig()); }

BENCHMARK(BM_IsoImageSmallFiles)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IsoImageOneBigFile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
