// The project file reader and the groove file reader on any bytes.
#include <cstdint>

#include "platform/files/file.h"
#include "project/chunkstream.h"
#include "project/groovepool.h"
#include "project/projfile.h"
#include "tests/fuzz/fuzz_support.h"

// Writes the input to a scratch file and gives one open handle to two readers in turn, the project
// loader and then the groove reader. Neither result is looked at, since refusing the bytes is as
// good an outcome as loading them. The handle has to outlive the chunk stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string path = tarn_fuzz::WriteScratch("in.trn", data, size);
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  if (tKVPROJECT* project = Project_Create()) {
    CKvChunkStream stream;
    ChunkStream_ConstructOnFile(&stream, h);
    ProjFile_Load(h, &stream, project, 0, nullptr);
    ChunkStream_Destruct(&stream);
    Project_Destroy(project, 0);
  }
  tKVGROOVEDATA groove{};
  if (SUCCEEDED(GrooveData_CreatePoints(&groove.points))) {
    WCHAR text[KVGROOVE_TEXTCHARS];
    GrooveFile_Read(h, &groove, text);
    KvList_Destroy(groove.points);
  }
  CloseHandle(h);
  return 0;
}
