// MPEG files cut into Video CD sectors, as a movie and as a segment item of
// a Video CD image: the image of any bytes is laid out or refused, and its
// reading ends, short when a pack cannot be cut, never past what was laid
// out.
#include <cstdint>
#include <string>

#include "cddrvs/kvcdx/mpegstream.h"
#include "cddrvs/kvcdx/vcdinfo.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr DWORD kVcdFuzzSector = 2332;
constexpr DWORD kVcdFuzzMaxPacks = 64;

void VcdFuzzDrop(tagDIR_TREE* tree) {
  DtUnprepareDirTree(tree);
  KvVcdiFreeAllSystemInfo(tree->pRoot);
  KvCdiDeinitializeFileSystem(tree);
  DtDestroyDirectoryTree(tree);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string path = tarn_fuzz::WriteScratch("input.mpg", data, size);
  tagKVVCD_VIDEO_TYPE verdict = KVVCD_NOT_VCD;
  DWORD packs = 0;
  if (FAILED(KvVCD_GetFileInfo(path.c_str(), &verdict, &packs))) return 0;
  if (packs > kVcdFuzzMaxPacks) packs = kVcdFuzzMaxPacks;
  tagDIR_TREE* tree = nullptr;
  if (FAILED(KvVcdiCreateDirectoryTree(&tree, u"FUZZ"))) {
    if (tree) VcdFuzzDrop(tree);
    return 0;
  }
  WORD number = 0;
  bool laid = SUCCEEDED(KvVcdiAddMPEGItem(tree, path.c_str(), packs, TRUE, &number)) &&
              SUCCEEDED(KvVcdiAddSegmentItem(tree, path.c_str(), packs ? packs : 1, 3, 2, &number)) &&
              SUCCEEDED(KvVcdiPrepare(tree->pRoot)) && SUCCEEDED(DtPrepareDirTree(tree, FALSE, 0));
  if (laid) {
    DWORD sectors = tree->dwImageSectors + 75 + packs;
    std::string image(static_cast<size_t>(sectors) * kVcdFuzzSector, '\0');
    DWORD got = tree->Caps.pfnReadImage(tree->pFileSystem, image.data(), static_cast<DWORD>(image.size()));
    if (got > image.size() || got % kVcdFuzzSector != 0) __builtin_trap();
  }
  VcdFuzzDrop(tree);
  return 0;
}
