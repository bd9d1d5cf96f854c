// The anti-aliased polygon rasterizer: draws texture-mapped polygons into a
// DIB the way an A-buffer does. DrawPoly cuts a polygon into fragments, one
// per pair of edges per horizontal band of a line, and files them in per-line
// lists; EndFrame resolves every line pixel by pixel, clipping each fragment
// to the pixel, counting its samples in a 32 x 32 mask (earlier fragments hide
// later ones), weighting the texture samples and blending the sum into the
// target. The video engine draws a track in 3-D motion with it.
//
// Positions are in 1/16384 pixel. Line 0 is the target's top line.
//
// Files: abuffer.cpp the object, frames and scan conversion;
// abuffer_resolve.cpp the line resolve and sub-pixel coverage;
// abuffer_intersect.cpp the fragment's walk across a line;
// abuffer_sample.cpp the texture samplers and the pixel blend.
#pragma once

#include <cstdint>

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "tarnk/imageproc/composite.h"
#include "tarnk/imaging/xchg.h"
#include "tarnk/kvapi.h"

#define KV3D_MAXVERTICES 36
#define KV3D_MINVERTICES 3
#define KVAB_MAXSOURCES 32

// One corner: target position, the homogeneous divisor, texture coordinates
// (0-1 across the source) and a value carried along the edges.
struct KV3DVERTEX {
  float x, y;
  float z;  // not read
  float w;
  float u, v;
  float extra;
};
static_assert(sizeof(KV3DVERTEX) == 28);

struct KV3DPOLY {
  KV3DVERTEX vertices[KV3D_MAXVERTICES];
  int32_t textureIndex;  // the frame's source the polygon shows
  int32_t vertexCount;   // 3-36
};

struct KV3DTRIANGLE {
  KV3DVERTEX vertices[3];
  int32_t textureIndex;
};

typedef int32_t KV3DRENDERSTATE;
enum : int32_t {
  KV3DRS_AFFINE = 2,       // u and v linear in screen space
  KV3DRS_PERSPECTIVE = 3,  // 1/w, u/w and v/w linear, divided per pixel
};

// Quality flags of a frame.
#define KVAB_QUALITY_MASK 0x0000000Fu   // below 3: nearest texel
#define KVAB_ALLOW_AREA 0x02000000u     // area averaging where the texture shrinks
#define KVAB_ALLOW_CUBIC 0x04000000u    // cubic interpolation where it grows

struct tKVPIXEL32 {
  BYTE blue, green, red, alpha;
};
static_assert(sizeof(tKVPIXEL32) == 4);

// A picture as the rasterizer walks it.
struct tKVABDESC {
  BYTE* pixels;
  int32_t stride;
  int32_t bytesPerPixel;
  int32_t bitsPerPixel;
  int32_t width;
  int32_t height;
};

// The caller zero-fills the record, sets the first group and hands it to
// BeginFrame, which fills the second group in its own copy.
struct tA_BUFFER_PARAM {
  BITMAPINFOHEADER* target;
  void* targetPixels;     // null: the DIB's own
  const RECT* targetRect; // not read
  int32_t targetStride;   // 0: computed
  BITMAPINFOHEADER* sources[KVAB_MAXSOURCES];
  void* sourcePixels[KVAB_MAXSOURCES];
  const RECT* sourceRects[KVAB_MAXSOURCES];  // not read
  int32_t sourceStrides[KVAB_MAXSOURCES];
  int32_t sourceCount;  // 1-32
  KV3DRENDERSTATE renderState;
  DWORD quality;
  tKVCOMPOSITEPARAMS blend;
  // Filled by BeginFrame.
  tKVABDESC targetDesc;
  tKVABDESC sourceDesc[KVAB_MAXSOURCES];
  tKVDIBXCHGPARAMS texture;     // texel reads; its write cursor is the target position
  tKVDIBXCHGPARAMS background;  // target reads before blending
};

// An edge set up for scan conversion; lives during one DrawPoly.
struct tSCANEDGE {
  KV3DVERTEX top, bottom;  // top has the smaller y
  int32_t firstLine;       // floor(top y)
  int32_t endLine;         // ceil(bottom y); active on firstLine <= y < endLine
  int32_t slope;           // x per line, 1/16384
  int32_t topX;
  int32_t extraSlope, extraTop;
  int32_t dudy, dvdy, topU, topV;  // affine, 1/16384 texel
  float topQ, topUQ, topVQ;        // perspective: 1/w, u/w, v/w at the top
  float dq, duq, dvq;              // and their change per unit of y
};

// Pixel-local sub-pixel coverage: row 0 at the top, bit 31 the leftmost.
struct SUBPIXELMASK {
  uint32_t rows[32];
};

struct tKVABSEGMENT {
  int32_t x0, y0, x1, y1;  // 0-16384 inside the pixel
};

// The walk of one fragment along its line.
struct SCANLINESTEP {
  int32_t left, right;  // the current pixel
  int32_t minLeft, maxLeft, minRight, maxRight;
  int32_t lineBottom;
  tKVABSEGMENT segments[4];
  int32_t segmentCount;  // -1: the fragment covers the whole pixel
  int32_t u, v;          // affine, 1/16384 texel
  float uq, vq, q;       // perspective
  BOOL started;
  int32_t startU, startV;
  float startUQ, startVQ, startQ;
  int32_t du, dv;
  float duq, dvq, dq;
  BOOL done;
};

struct tACTIVEREGIONLIST;
struct tA_BUFFER_PARAM;
typedef void (*KVABSAMPLER)(tACTIVEREGIONLIST* node, tKVPIXEL32* out, tA_BUFFER_PARAM* frame);

// A fragment: the part of one polygon between two of its edges in one band
// of a line.
class KVAPI CScanlineIntersect {
 public:
  CScanlineIntersect() : next(nullptr) {}
  CScanlineIntersect& operator=(const CScanlineIntersect&) = default;

  void SetCurVal(const tSCANEDGE* left, const tSCANEDGE* right, KV3DRENDERSTATE state, float y0, float y1);
  void PreStep(SCANLINESTEP* step, int line, void* unused, KV3DRENDERSTATE state);
  int Step(SCANLINESTEP* step, KV3DRENDERSTATE state, int covered);
  void ClipToPixelBoundries(SCANLINESTEP* step);

  // Corners, 1/16384 pixel: left edge at the band's top and bottom, right
  // edge at the top and bottom.
  int32_t ltx, lty, lbx, lby, rtx, rty, rbx, rby;
  // Affine texture values, 1/16384 texel.
  int32_t ult, vlt, urt, vrt, ulb, vlb;
  // Perspective: u/w, v/w, 1/w of the left edge at the top and bottom, and
  // their change per pixel across the band's top.
  float uqlt, vqlt, qlt, uqlb, vqlb, qlb, duq, dvq, dq;
  int32_t minLeftX;  // the list's sort key
  CScanlineIntersect* next;
  int32_t sourceIndex;
  KVABSAMPLER sampler;
  int32_t sx16, sy16;  // source pixels per target pixel x 16384

 private:
  void PieceInPixel(SCANLINESTEP* step);
};

struct tACTIVEREGIONLIST {
  CScanlineIntersect* fragment;
  SCANLINESTEP step;
  SUBPIXELMASK mask;
  tACTIVEREGIONLIST* next;
};

// The rasterizer. The owner allocates it zero-filled (or constructs it),
// calls Init once, then per frame BeginFrame, DrawPoly or DrawTriangle any
// number of times and EndFrame, and Cleanup at the end.
//
// Unlike a fixed-size buffer, the line lists follow the target's height and
// the fragment pool grows in blocks that never move, so a frame never
// reuses a fragment that is still filed; a frame whose pool cannot grow is
// refused and EndFrame draws nothing of it.
class KVAPI A_Buffer {
 public:
  A_Buffer();
  ~A_Buffer();
  A_Buffer& operator=(const A_Buffer&) = default;

  void Init();
  int BeginFrame(tA_BUFFER_PARAM* params);
  void DrawPoly(KV3DPOLY* poly, double sx, double sy);
  void DrawTriangle(KV3DTRIANGLE* triangle);
  void EndFrame();
  void Cleanup();

  // The pixel blend: mixes the channel sums into the target at the texture
  // record's write cursor and advances it.
  static void WritePixel(const tKVCOMPOSITEPARAMS* blend, int32_t opacity, tKVDIBXCHGPARAMS* texture,
                         tKVDIBXCHGPARAMS* background, int32_t weight, int32_t red, int32_t green, int32_t blue,
                         int32_t alpha);
  static void SampleNearest(tACTIVEREGIONLIST* node, tKVPIXEL32* out, tA_BUFFER_PARAM* frame);
  static void SampleBilinear(tACTIVEREGIONLIST* node, tKVPIXEL32* out, tA_BUFFER_PARAM* frame);
  static void SamplePerspective(tACTIVEREGIONLIST* node, tKVPIXEL32* out, tA_BUFFER_PARAM* frame);
  static void SampleCubic(tACTIVEREGIONLIST* node, tKVPIXEL32* out, tA_BUFFER_PARAM* frame);
  static void SampleArea(tACTIVEREGIONLIST* node, tKVPIXEL32* out, tA_BUFFER_PARAM* frame);
  static void SampleCubicArea(tACTIVEREGIONLIST* node, tKVPIXEL32* out, tA_BUFFER_PARAM* frame);
  // The sampler a polygon gets from the frame's render state and quality
  // flags and its footprint.
  static KVABSAMPLER ChooseSampler(const tA_BUFFER_PARAM* frame, int32_t sx16, int32_t sy16);

  // Fragments handed out in the current frame.
  int32_t FragmentCount() const { return poolNext_; }

 private:
  void DrawComplexPoly(KV3DPOLY* poly, double sx, double sy);
  void BuildSubPixelMaskTable();
  BOOL PreAllocateListItems();
  BOOL EnsureLineHeads(int32_t lines);
  CScanlineIntersect* GetIntersectStructure();
  void InsertIntersect(CScanlineIntersect* fragment, int line, KVABSAMPLER sampler, int32_t sx16, int32_t sy16);
  int ClipIntersect(CScanlineIntersect* fragment);
  void GetSubPixelCoverage(SCANLINESTEP* step, SUBPIXELMASK* mask);
  int CountBits(const SUBPIXELMASK* mask);
  void DrawScanLine(int line);
  void FreeListItems();
  void FreeInverseMap();
  void FileBand(const tSCANEDGE* const* edges, int count, float y0, float y1, int line, const KV3DPOLY* poly,
                KVABSAMPLER sampler, int32_t sx16, int32_t sy16);

  CScanlineIntersect** lines_;  // one head per target line
  int32_t lineCapacity_;
  tA_BUFFER_PARAM frame_;
  BYTE bitCount_[65536];
  // The pool: blocks of kPoolBlock fragments that never move.
  CScanlineIntersect** poolBlocks_;
  int32_t poolBlockCount_;
  int32_t poolCapacity_;
  int32_t poolNext_;
  int32_t opacity_;  // 1/16384
  int32_t weights_[1025];
  tACTIVEREGIONLIST* nodes_;  // the active list's nodes, one per fragment of a line at most
  int32_t nodeCapacity_;
  BOOL frameReady_;  // BeginFrame succeeded and nothing has failed since
};
