// Track-tree node streams as project files and undo records hold them: the
// nodes read (folders with their children), set under a root, their rows
// built and their ids made unique as after loading, then written back. The
// written form must read back and write again to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/com/stream.h"
#include "project/project.h"
#include "tracks/tracktree.h"

namespace {

std::vector<BYTE> TreeFuzz_Write(const tKVTRACKNODE* node) {
  std::vector<BYTE> bytes;
  IStream* s = nullptr;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &s))) return bytes;
  if (SUCCEEDED(TrackNode_Persist(node, s, TRUE))) {
    STATSTG st{};
    s->Stat(&st, 0);
    bytes.resize(static_cast<size_t>(st.cbSize.QuadPart));
    LARGE_INTEGER zero{};
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    if (!bytes.empty()) s->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got);
    bytes.resize(got);
  }
  s->Release();
  return bytes;
}

tKVTRACKNODE* TreeFuzz_Read(tKVPROJECT* project, const BYTE* data, size_t size, HRESULT* hr) {
  IStream* s = nullptr;
  *hr = CreateStreamOnHGlobal(nullptr, TRUE, &s);
  if (FAILED(*hr)) return nullptr;
  if (size) s->Write(data, static_cast<ULONG>(size), nullptr);
  LARGE_INTEGER zero{};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  int recurse = 1;
  tKVTRACKNODE* node = nullptr;
  *hr = TrackNode_CreateFromStream(s, project, &recurse, &node);
  s->Release();
  return node;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tKVPROJECT* project = Project_Create();
  if (!project) return 0;
  HRESULT hr = S_OK;
  tKVTRACKNODE* node = TreeFuzz_Read(project, data, size, &hr);
  if (!node) return 0;
  tKVTRACKNODE* root = nullptr;
  if (SUCCEEDED(TrackTreeRoot_Create(project, &root))) {
    if (node->kind != KVTRACKNODE_ROOT && SUCCEEDED(TrackNode_SetParent(node, root, -1, TRUE))) {
      TrackTree_FixDuplicateIds(root);
      TrackTree_RelinkTracks(root);
      TrackTree_MoveSelected(root, 0, root);
      node = TrackNode_GetChild(root, 0);
    }
  }
  if (node && SUCCEEDED(hr)) {
    const std::vector<BYTE> first = TreeFuzz_Write(node);
    HRESULT again = S_OK;
    tKVTRACKNODE* back = TreeFuzz_Read(project, first.data(), first.size(), &again);
    if (FAILED(again) || !back) std::abort();
    if (TreeFuzz_Write(back) != first) std::abort();
    TrackNode_Destroy(back);
  }
  if (node && node->parent != root) TrackNode_Destroy(node);
  TrackNode_Destroy(root);
  return 0;
}
