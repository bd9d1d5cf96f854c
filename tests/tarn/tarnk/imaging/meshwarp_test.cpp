// CMeshWarp: an identity grid reproduces the source inside the written area,
// blends of two grids, and refused counts.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "tarnk/imaging/meshwarp.h"
#include "tests/tarn/tarnk/imaging/imaging_test_util.h"

namespace {

using imagingtest::DibPtr;
using imagingtest::MakeDib;
using imagingtest::Px32;

std::unique_ptr<tWARP_MESH> MeshIdentity(int n, int m, float shift = 0.0f) {
  auto mesh = std::make_unique<tWARP_MESH>();
  std::memset(mesh.get(), 0, sizeof(tWARP_MESH));
  mesh->firstCount = n;
  mesh->secondCount = m;
  for (int i = 0; i < KVMESH_MAX; ++i) {
    for (int j = 0; j < KVMESH_MAX; ++j) {
      mesh->points[i][j][0] = float(j) / float(n - 1) + shift;
      mesh->points[i][j][1] = float(i) / float(m - 1) + shift;
    }
  }
  return mesh;
}

TEST(MeshWarp, IdentityGridReproducesTheSourceInsideTheWrittenArea) {
  constexpr LONG w = 16, h = 12;
  DibPtr src = MakeDib(KVPT_RGBA32, w, h);
  std::mt19937 rng(3);
  for (LONG y = 0; y < h; ++y) {
    for (LONG i = 0; i < 4 * w; ++i) Px32(src.get(), 0, y)[i] = BYTE(rng());
  }
  CMeshWarp warp;
  ASSERT_EQ(warp.Init(5, 4), S_OK);
  ASSERT_EQ(warp.AddMesh(MeshIdentity(5, 4).get()), 1);
  for (double t : {0.0, 0.7}) {  // one mesh: t plays no part
    DibPtr dst = MakeDib(KVPT_RGBA32, w, h);
    for (LONG y = 0; y < h; ++y) std::fill(Px32(dst.get(), 0, y), Px32(dst.get(), 0, y) + 4 * w, BYTE(0xAB));
    ASSERT_EQ(warp.Render(dst.get(), nullptr, nullptr, src.get(), nullptr, nullptr, 0, t), 1);
    for (LONG y = 0; y < h; ++y) {
      for (LONG x = 0; x < w; ++x) {
        const BYTE* d = Px32(dst.get(), x, y);
        // The last three stored rows (the top on screen) and column 0 keep
        // their content; the rows' last three pixels came out empty from the
        // intermediate picture.
        if (x == 0 || y < 3) {
          EXPECT_EQ(d[0], 0xAB) << x << "," << y;
        } else if (x >= w - 3) {
          EXPECT_EQ(d[0], 0) << x << "," << y;
        } else {
          EXPECT_EQ(imagingtest::Hex(d, 4), imagingtest::Hex(Px32(src.get(), x, y), 4)) << x << "," << y;
        }
      }
    }
  }
}

TEST(MeshWarp, TwoGridsBlendMidwayAtOneHalf) {
  CMeshWarp warp;
  ASSERT_EQ(warp.Init(3, 3), S_OK);
  const auto a = MeshIdentity(3, 3), b = MeshIdentity(3, 3, 0.2f);
  auto out = MeshIdentity(3, 3, 9.0f);
  ASSERT_EQ(warp.InterpolateMesh(out.get(), a.get(), b.get(), 0.5), 1);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      EXPECT_FLOAT_EQ(out->points[i][j][0], a->points[i][j][0] + 0.1f);
      EXPECT_FLOAT_EQ(out->points[i][j][1], a->points[i][j][1] + 0.1f);
    }
  }
  EXPECT_EQ(out->points[3][3][0], 3.0f / 2.0f + 9.0f);  // outside the counts: untouched
  EXPECT_EQ(warp.InterpolateMesh(out.get(), nullptr, b.get(), 0.5), 0);
  // Rendering between two identical grids stays the identity.
  ASSERT_EQ(warp.AddMesh(a.get()), 1);
  ASSERT_EQ(warp.AddMesh(a.get()), 1);
  DibPtr src = MakeDib(KVPT_RGBA32, 8, 8), dst = MakeDib(KVPT_RGBA32, 8, 8);
  Px32(src.get(), 2, 6)[1] = 200;
  ASSERT_EQ(warp.Render(dst.get(), nullptr, nullptr, src.get(), nullptr, nullptr, 0, 0.5), 1);
  EXPECT_EQ(Px32(dst.get(), 2, 6)[1], 200);
}

TEST(MeshWarp, RefusesBadCountsAndOtherMeshes) {
  CMeshWarp warp;
  DibPtr pic = MakeDib(KVPT_RGBA32, 4, 4);
  EXPECT_EQ(warp.Render(pic.get(), nullptr, nullptr, pic.get(), nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(warp.AddMesh(MeshIdentity(3, 3).get()), 0);  // no list yet
  for (const auto& counts : {std::pair{1, 4}, std::pair{4, 65}, std::pair{0, 0}, std::pair{65, 2}}) {
    EXPECT_EQ(warp.Init(counts.first, counts.second), E_INVALIDARG) << counts.first << "x" << counts.second;
  }
  ASSERT_EQ(warp.Init(4, 4), S_OK);
  EXPECT_EQ(warp.AddMesh(MeshIdentity(3, 4).get()), 0);
  EXPECT_EQ(warp.AddMesh(nullptr), 0);
  EXPECT_EQ(warp.Render(pic.get(), nullptr, nullptr, pic.get(), nullptr, nullptr, 0, 0), 0);  // still empty
  ASSERT_EQ(warp.Init(64, 64), S_OK);
  EXPECT_EQ(warp.AddMesh(MeshIdentity(64, 64).get()), 1);
}

}  // namespace
