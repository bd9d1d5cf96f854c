// A zipped project as the program opens one: every entry's name goes through
// the extraction's name check (whatever it answers stays inside the folder),
// the entries are written there, and the first project among them is opened
// and its segments built.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/files/fullpath.h"
#include "platform/files/pathmap.h"
#include "project/zipproject.h"
#include "tarnk/core/files/globalptr.h"
#include "tarnk/media/archive/zipreader.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/project_open.h"

namespace {

// Entries past these are not extracted: a run must stay short and small.
constexpr int kZipProjFuzzEntries = 16;
constexpr DWORD kZipProjFuzzBytes = 1u << 20;

bool ZipProjFuzz_EndsWith(const std::u16string& s, const std::u16string& tail) {
  if (s.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    char16_t c = s[s.size() - tail.size() + i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != tail[i]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string path = tarn_fuzz::WriteScratch("in.trn-zip", data, size);
  const std::string folderLinux = tarn_fuzz::ScratchPath("extracted");
  std::error_code ec;
  std::filesystem::remove_all(folderLinux, ec);
  std::filesystem::create_directories(folderLinux, ec);
  const std::u16string folder = tarn_fuzz::WinPath(folderLinux) + u"\\";
  const std::string root = Plat_LinuxPathOf(Plat_FullPathName(folder.c_str()).c_str());
  tKVZIP* zip = nullptr;
  if (KvZip_Open(path.c_str(), 2, &zip) != S_OK) return 0;
  std::u16string project;
  tKVZIPENUM* e = nullptr;
  if (KvZipEnum_Create(zip, &e) == S_OK) {
    tKVZIPENTRY* entry = nullptr;
    for (int n = 0; n < kZipProjFuzzEntries && KvZipEnum_Next(e, &entry) == S_OK; ++n) {
      std::u16string target;
      if (SUCCEEDED(ZipProject_EntryTarget(folder.c_str(), entry->name, &target))) {
        // The check's promise: nothing lands outside the folder.
        const std::string inside = Plat_LinuxPathOf(Plat_FullPathName(target.c_str()).c_str());
        if (root.empty() || inside.size() <= root.size() ||
            inside.compare(0, root.size(), root) != 0 || (root.back() != '/' && inside[root.size()] != '/'))
          std::abort();
        if (entry->uncompressedSize <= kZipProjFuzzBytes &&
            SUCCEEDED(KvZipEnum_Extract(zip, entry, target.c_str(), TRUE, nullptr)) && project.empty() &&
            ZipProjFuzz_EndsWith(target, u".trn"))
          project = target;
      }
      KvGlobalFreePtr(entry);
    }
    KvZipEnum_Destroy(e);
  }
  KvZip_Close(zip);
  if (!project.empty()) tarn_fuzz::OpenProjectAndBuild(project.c_str());
  return 0;
}
