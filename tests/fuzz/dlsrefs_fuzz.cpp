// The DLS collection references of a project file's reference list, in the
// current 1,080-byte form and the earlier 1,064-byte one: each record's path
// is resolved against the project's folder and handed to the synthesizer,
// which must always get a terminated path inside the record. The first name
// byte picks the synthesizer's answer (loaded, file missing, refused).
#include <cstdint>
#include <cstdlib>

#include "platform/files/file.h"
#include "project/project.h"
#include "project/projfile.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

class DlsFuzzRefs final : public IKvDlsReferences {
 public:
  HRESULT Enumerate(DWORD, BYTE*) override { return S_FALSE; }
  HRESULT Load(const BYTE* record) override {
    const auto* path = reinterpret_cast<const WCHAR*>(record + KVPROJFILE_DLSPATHOFFSET);
    int n = 0;
    while (n < 260 && path[n]) ++n;
    if (n == 260) abort();
    switch (record[KVPROJFILE_DLSNAMEOFFSET] % 3) {
      case 0: return S_OK;
      case 1: return KVPROJFILE_DLSNOTOPENED;
      default: return E_FAIL;
    }
  }
  void Release() override { delete this; }
};

HRESULT DlsFuzzCreate(IKvDlsReferences** out) {
  *out = new DlsFuzzRefs();
  return S_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tKVPROJECT* project = [] {
    tKVPROJFILESERVICES s = ProjFile_Services();
    s.createDlsReferences = DlsFuzzCreate;
    ProjFile_SetServices(&s);
    tKVPROJECT* p = Project_Create();
    if (!p) return p;
    const char16_t file[] = u"C:\\Songs\\Old Song.trn";
    const char16_t unpacked[] = u"C:\\Temp\\Unpacked\\";
    for (size_t i = 0; i < sizeof file / 2; ++i) p->filePath[i] = file[i];
    for (size_t i = 0; i < sizeof unpacked / 2; ++i) p->tempFolder[i] = unpacked[i];
    return p;
  }();
  if (!project) return 0;
  const std::u16string path = tarn_fuzz::WriteScratch("in.dlsrefs", data, size);
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  // Bare names resolve against the unpack folder of a zipped project, else
  // against the project's own folder.
  project->zipped = size & 1;
  tKVPROJFILEJOB job{};
  ProjFile_ReadDlsReferences(h, project, &job, size);
  if (job.unresolvedDls) KvList_Destroy(job.unresolvedDls);
  CloseHandle(h);
  return 0;
}
