// Metadata inside media files: summary (INFO and UNFO) lists, display
// lists, project links, markers, side files and unknown chunks.
#include <cstdint>

#include "platform/files/file.h"
#include "platform/threads/handle.h"
#include "tarnk/core/files/globalptr.h"
#include "tarnk/media/chunkio.h"
#include "tarnk/media/displist.h"
#include "tarnk/media/meta/metafiles.h"
#include "tarnk/media/meta/metastream.h"
#include "tarnk/media/meta/projectlink.h"
#include "tarnk/media/riff.h"
#include "tarnk/media/riff64.h"
#include "tarnk/media/summary.h"
#include "tests/fuzz/fuzz_support.h"

using kvmedia::Fcc;

namespace {

// Claims "fmt " alone; any other chunk id, even "data", gets FALSE.
BOOL CALLBACK ClaimFmt(HANDLE, DWORD id) { return id == Fcc("fmt "); }

// Reads the INFO list twice through one handle, first with the INFO loader and then with the UNFO
// loader. A file without an INFO list returns early, so neither loader runs on it.
void ReadSummaries(HANDLE h) {
  DWORD listSize = 0;
  if (riff_FindListChunkFromStart(h, Fcc("INFO"), &listSize) != 0) return;
  _summarylisttag s = {0, nullptr};
  LONG rl = kvmedia::ClampLong(listSize);
  if (KvSummary_Load(h, &s, &rl) == 0) {
    _summarylisttag copy = {0, nullptr};
    if (KvSummary_Copy(&copy, &s) == 0) {
      KvSummary_Compare(&s, &copy);
      KvSummary_Free(&copy);
    }
    KvSummary_GetItemText(&s, Fcc("INAM"));
  }
  // Freed whether or not the load returned 0, so a list that failed partway is released too.
  KvSummary_Free(&s);
  // The first load has moved the file position and may have changed rl, so both are set again
  // before the UNFO loader runs.
  riff_FindListChunkFromStart(h, Fcc("INFO"), &listSize);
  rl = kvmedia::ClampLong(listSize);
  KvSummary_LoadUNFO(h, &s, &rl);
  KvSummary_Free(&s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string path = tarn_fuzz::WriteScratch("in.wav", data, size);
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  ReadSummaries(h);
  riff_SeekDataStart(h);
  WCHAR text[32];
  // A fixed limit of 1,048,576, whatever the input's size, so it can exceed what the file holds.
  // The call takes it by address, so it is set afresh for the display list.
  LONG r = 1 << 20;
  KvSummary_GetStringFromFile(h, Fcc("INAM"), text, 32, &r);
  tKVDISPLIST* list = displist_Create();
  riff_SeekDataStart(h);
  r = 1 << 20;
  displist_Load(h, list, &r);
  riff64_SeekDataStart(h);
  LONGLONG r64 = 1 << 20;
  displist64_Load(h, list, &r64);
  displist_Destroy(list);
  _tagKVFIO_linkprojinfo link;
  int found = 0;
  riff_SeekDataStart(h);
  // link is read and freed only after the load returned 0.
  if (ProjectLinkRiff_LoadInfo(h, &link, &found) == 0) {
    ProjectLinkInfo_Validate(&link);
    WCHAR linkText[260];
    link.GetProjectPath(linkText, 260);
    link.GetTemplateName(linkText, 260);
    link.GetCreator(linkText, 260);
    link.GetWindowClass(linkText, 260);
    ProjectLinkInfo_Free(&link);
  }
  CloseHandle(h);
  KvFMMeta_IsMetaFile(u"Z:\\x.wav", path.c_str());
  KvFMMeta_LookForMarkers(path.c_str());
  // The unknown-chunks stream owns (and closes) a handle of its own.
  HANDLE own = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  IStream* stream = nullptr;
  if (own != INVALID_HANDLE_VALUE) {
    if (KvMetaStream_CreateUnknownChunk(own, ClaimFmt, &stream) == S_OK) {
      char buf[256];
      ULONG got = 0;
      // At most 256 reads of 256 bytes, so the loop ends after 65,536 bytes even if the stream
      // still has more.
      for (int k = 0; k < 256 && stream->Read(buf, sizeof buf, &got) == S_OK && got; ++k) {
      }
      stream->Release();
    }
  }
  return 0;
}
