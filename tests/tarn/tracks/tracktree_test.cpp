// Track trees read from streams: folders nest only so deep, whoever reads.
#include <gtest/gtest.h>

#include "platform/com/stream.h"
#include "project/payload_io.h"
#include "project/project.h"
#include "tracks/tracktree.h"

namespace {

// A chain of folders `levels` deep, written whole and read back.
HRESULT TrackTreeRoundTrip(tKVPROJECT* project, int levels, int* depthRead) {
  tKVTRACKNODE* top = nullptr;
  EXPECT_EQ(TrackNode_CreateFolder(project, u"0", &top), S_OK);
  tKVTRACKNODE* at = top;
  for (int i = 1; i < levels; ++i) {
    tKVTRACKNODE* child = nullptr;
    EXPECT_EQ(TrackNode_CreateFolder(project, u"f", &child), S_OK);
    EXPECT_EQ(TrackNode_SetParent(child, at, -1, FALSE), S_OK);
    at = child;
  }
  IStream* s = nullptr;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  EXPECT_EQ(TrackNode_Persist(top, s, TRUE), S_OK);
  TrackNode_Destroy(top);
  LARGE_INTEGER zero{};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  int recurse = 1;
  tKVTRACKNODE* back = nullptr;
  const HRESULT hr = TrackNode_CreateFromStream(s, project, &recurse, &back);
  s->Release();
  *depthRead = 0;
  for (tKVTRACKNODE* n = back; n; n = n->children && n->children->count ? static_cast<tKVTRACKNODE**>(n->children->items)[0] : nullptr)
    ++*depthRead;
  if (back) TrackNode_Destroy(back);
  return hr;
}

TEST(TrackTreeStream, FoldersNestOnlySoDeep) {
  tKVPROJECT* project = Project_Create();
  ASSERT_NE(project, nullptr);
  int depth = 0;
  EXPECT_EQ(TrackTreeRoundTrip(project, KVTRACKNODE_MAXDEPTH + 1, &depth), S_OK);
  EXPECT_EQ(depth, static_cast<int>(KVTRACKNODE_MAXDEPTH + 1));
  // One level more is damage: refused where it starts, not recursed into.
  EXPECT_EQ(TrackTreeRoundTrip(project, KVTRACKNODE_MAXDEPTH + 2, &depth), KVPAYLOAD_BADSIZE);
  EXPECT_EQ(depth, static_cast<int>(KVTRACKNODE_MAXDEPTH + 1));
  Project_Destroy(project, 0);
}

}  // namespace
