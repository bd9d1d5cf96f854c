// Mesh warp: a DIB rectangle distorted by a grid of control points in two
// separable passes (rows into an intermediate picture, then its columns into
// the destination). Rendering uses the first mesh of the list, or a blend of
// the first two by a parameter t, to animate from one grid to another.
#pragma once

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/kvapi.h"

#define KVMESH_MAX 64
#define KVMESH_MIN 2

// Point (i, j) is points[i][j]: x across the destination rectangle's width,
// y across its height from its first stored row, both 0.0 to 1.0.
struct tWARP_MESH {
  float points[KVMESH_MAX][KVMESH_MAX][2];
  int firstCount;   // blocks in use (i)
  int secondCount;  // pairs in use per block (j)
  DWORD reserved[2];
};

class KVAPI CMeshWarp {
 public:
  CMeshWarp();
  ~CMeshWarp();
  // Shares the other warp's list: only one of the two may clean up.
  CMeshWarp& operator=(const CMeshWarp& other);
  CMeshWarp(const CMeshWarp&) = delete;

  // Counts 2 to 64; E_INVALIDARG otherwise.
  HRESULT Init(int firstCount, int secondCount);
  // 1 when the mesh was added; 0 without a list, for a null mesh or one of
  // other counts.
  int AddMesh(const tWARP_MESH* mesh);
  // 0 for an empty list, a KvDibAlloc failure code, else 1. Pixels and
  // rectangles may be null (the DIB's own, the whole picture).
  int Render(BITMAPINFOHEADER* dst, void* dstPixels, const RECT* dstRect, BITMAPINFOHEADER* src, void* srcPixels,
             const RECT* srcRect, DWORD flags, double t);
  void CleanUp();

  // Every point of out = a + (b - a) t; 0 for a null mesh.
  int InterpolateMesh(tWARP_MESH* out, const tWARP_MESH* a, const tWARP_MESH* b, double t) const;

 private:
  LONG GetCurMeshPos(const tWARP_MESH* mesh, int line, double t, double scale, int direction) const;
  void HorizontalPass(const tWARP_MESH* mesh, struct tKVDIBGENERICPARAMS* p);
  void VerticalPass(const tWARP_MESH* mesh, struct tKVDIBGENERICPARAMS* p);
  void RenderScanLine(const tWARP_MESH* mesh, struct tKVDIBXCHGPARAMS* x, const struct tKVDIBGENERICPARAMS* p,
                      BYTE* srcRow, LONG width, LONG stepX, double t0, double t1);
  void RenderVertScanLine(const tWARP_MESH* mesh, struct tKVDIBXCHGPARAMS* x, const struct tKVDIBGENERICPARAMS* p,
                          LONG sx, LONG height, LONG stepY, double t0, double t1);

  int firstCount_ = 0;
  int secondCount_ = 0;
  tKVLIST* list_ = nullptr;
};
