// Track motion drawing through the rasterizer, and Sutherland-Hodgman
// clipping of the picture's polygon to the destination frame.
#include "video/motion.h"

#include <cmath>
#include <cstring>

#include "tarnk/imageproc/composite.h"
#include "tarnk/imageproc/overlay.h"
#include "tarnk/imaging/abuffer.h"
#include "tarnk/imaging/dibcopy.h"
#include "tarnk/imaging/math3d.h"

namespace {

// Draws a picture as a textured polygon through the context's rasterizer. For a layer, the quad's
// corners become vertices with texture coordinates, the destination rectangle becomes four planes,
// and the polygon is trimmed against each plane in turn before it is handed over. An event brings
// its own polygon and texture scale, which go to the rasterizer without that clipping. In both
// cases the drawing happens between BeginFrame and EndFrame.
constexpr float kMotionMinEdge = 1e-6f;
constexpr int32_t kMotionSourceCount = 1;  // the rasterizer's two words before the blend
constexpr KV3DRENDERSTATE kMotionRenderState = KV3DRS_AFFINE;

float MotionDot(const KVPOLYVERTEX& v, const KVCLIPPLANE& plane) {
  const float p[3] = {v.x, v.y, v.z};
  return KvVector3DDot(p, plane.normal);
}

// Every component moves by the same t, so a vertex created on a cut edge keeps the texture
// position belonging to that point.
KVPOLYVERTEX MotionLerp(const KVPOLYVERTEX& a, const KVPOLYVERTEX& b, float t) {
  return KVPOLYVERTEX{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z), a.w + t * (b.w - a.w),
                      a.u + t * (b.u - a.u), a.v + t * (b.v - a.v), a.q + t * (b.q - a.q)};
}

// The corner order matters, because the direction of each edge decides which side of its plane
// counts as inside.
tKVPOLYGON MotionFrameRect(LONG width, LONG height) {
  tKVPOLYGON r{};
  const float w = float(width), h = float(height);
  const float xy[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  for (int i = 0; i < 4; ++i) r.vertices[i] = KVPOLYVERTEX{xy[i][0], xy[i][1], 1, 1, 0, 0, 1};
  r.count = 4;
  return r;
}

void MotionFillBlend(tA_BUFFER_PARAM* params, int mode, float opacity, const GUID* compositorId) {
  params->sourceCount = kMotionSourceCount;
  params->renderState = kMotionRenderState;
  params->blend.size = 16;
  params->blend.mode = mode;
  params->blend.opacity = opacity;
  // The id is read for the overlay mode alone, which is why the event path may pass null with its
  // blend mode.
  params->blend.compositor = mode == KVCOMPOSITE_OVERLAY ? KvOverlay_GetCompositor(compositorId) : nullptr;
}

void MotionToRasterPoly(KV3DPOLY* out, const tKVPOLYGON& polygon) {
  *out = KV3DPOLY{};
  for (int i = 0; i < polygon.count; ++i) {
    const KVPOLYVERTEX& v = polygon.vertices[i];
    out->vertices[i] = KV3DVERTEX{v.x, v.y, v.z, v.w, v.u, v.v, v.q};
  }
  out->vertexCount = polygon.count;
  out->textureIndex = 0;
}

}  // namespace

// Needs room in planes for one entry per vertex. For the top edge of a frame the inward normal is
// (0, 1, 0) and the distance 0, so points with y >= 0 are inside.
int Motion_PlanesFromPolygon(KVCLIPPLANE* planes, const tKVPOLYGON* polygon) {
  static const float kDown[3] = {0.0f, 0.0f, -1.0f};
  for (int i = 0; i < polygon->count; ++i) {
    const KVPOLYVERTEX& a = polygon->vertices[i];
    // The remainder joins the last vertex back to the first, closing the outline.
    const KVPOLYVERTEX& b = polygon->vertices[(i + 1) % polygon->count];
    const float edge[3] = {b.x - a.x, b.y - a.y, 0.0f};
    KvVector3DUnitNormal(edge, kDown, planes[i].normal);
    const float p[3] = {a.x, a.y, a.z};
    // Any point on the edge gives the same dot product with the normal, so its first vertex is
    // enough.
    planes[i].distance = KvVector3DDot(p, planes[i].normal);
  }
  return polygon->count;
}

// Walks the edges once, emitting each inside vertex and a new one wherever an edge crosses the
// plane. Cutting one corner off a square thus gives five vertices. The output must be a different
// polygon from the input, which is still being read.
bool Motion_ClipByPlane(tKVPOLYGON* out, const tKVPOLYGON* polygon, const KVCLIPPLANE* plane) {
  int n = 0;
  for (int i = 0; i < polygon->count; ++i) {
    const KVPOLYVERTEX& a = polygon->vertices[i];
    const KVPOLYVERTEX& b = polygon->vertices[(i + 1) % polygon->count];
    const float da = MotionDot(a, *plane), db = MotionDot(b, *plane);
    // A vertex exactly on the plane is inside, so a picture that just touches the frame edge is
    // not cut there.
    const bool aIn = da >= plane->distance, bIn = db >= plane->distance;
    if (aIn && n < KVPOLY_MAXVERTICES) out->vertices[n++] = a;
    if (aIn != bIn && n < KVPOLY_MAXVERTICES) {
      // The ends lie on different sides, so the divisor is not zero. With distance 0, da = -2 and
      // db = 6, t is 2 / 8 = 0.25.
      const float t = (plane->distance - da) / (db - da);
      out->vertices[n++] = MotionLerp(a, b, t);
    }
  }
  out->count = n;
  return n > 2;
}

// Two work polygons swap roles after each plane, since a clip cannot write over its input. The
// loop stops at the first plane that leaves fewer than three vertices, and the caller's polygon is
// overwritten in that case too.
bool Motion_ClipPolygon(tKVPOLYGON* polygon, const KVCLIPPLANE* planes, int count) {
  tKVPOLYGON work[2];
  work[0] = *polygon;
  int current = 0;
  bool kept = polygon->count > 2;
  for (int i = 0; i < count && kept; ++i) {
    kept = Motion_ClipByPlane(&work[1 - current], &work[current], &planes[i]);
    current = 1 - current;
  }
  *polygon = work[current];
  return kept;
}

HRESULT Motion_DrawLayer(tKVVIDEORENDERCTX* ctx, const tKVVIDEOLAYER* layer, const tKVMOTIONQUAD* quad,
                         tKVFRAMEBUF* destination, SIZE destinationSize, tKVFRAMEBUF* source, SIZE sourceSize,
                         DWORD copyFlags) {
  A_Buffer* raster = VideoRender_Rasterizer(ctx);
  if (raster == nullptr) return E_OUTOFMEMORY;
  const tKVMOTIONQUAD& q = quad != nullptr ? *quad : layer->quad;
  static const float kMotionUV[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  tKVPOLYGON polygon{};
  for (int k = 0; k < 4; ++k) {
    polygon.vertices[k] = KVPOLYVERTEX{q.corners[k][0], q.corners[k][1], 1, 1, kMotionUV[k][0], kMotionUV[k][1], 1};
  }
  polygon.count = 4;
  const float top = std::hypot(q.corners[1][0] - q.corners[0][0], q.corners[1][1] - q.corners[0][1]);
  const float side = std::hypot(q.corners[3][0] - q.corners[0][0], q.corners[3][1] - q.corners[0][1]);
  // These lengths are divisors below, so a collapsed quad has to leave here.
  if (top < kMotionMinEdge || side < kMotionMinEdge) return S_OK;
  // Source pixels per destination pixel, measured on the unclipped quad: a picture 1920 wide on a
  // top edge of 960 gives 2.
  const double sx = double(sourceSize.cx) / top, sy = double(sourceSize.cy) / side;

  const tKVPOLYGON frame = MotionFrameRect(destinationSize.cx, destinationSize.cy);
  KVCLIPPLANE planes[4];
  const int planeCount = Motion_PlanesFromPolygon(planes, &frame);
  if (!Motion_ClipPolygon(&polygon, planes, planeCount)) return S_OK;

  tA_BUFFER_PARAM params{};
  params.target = destination->image;
  params.targetPixels = destination->bits;
  params.targetStride = VideoFrame_Stride(destination);
  params.sources[0] = source->image;
  params.sourcePixels[0] = source->bits;
  params.sourceStrides[0] = VideoFrame_Stride(source);
  params.quality = copyFlags;
  MotionFillBlend(&params, layer->mode, layer->opacity, &layer->compositorId);
  if (raster->BeginFrame(&params) == 1) {
    KV3DPOLY poly;
    MotionToRasterPoly(&poly, polygon);
    raster->DrawPoly(&poly, sx, sy);
    raster->EndFrame();
  }
  return S_OK;
}

void Motion_DrawEventPolygon(tKVVIDEORENDERCTX* ctx, const tKVVIDEOEVENTSLICE* event, tKVFRAMEBUF* destination,
                             BITMAPINFOHEADER* source, BYTE* sourceBits, LONG sourceStride, DWORD copyFlags) {
  static const KVRGBAFLOAT kMotionClear{0, 0, 0, 0};
  // Cleared before the rasterizer is fetched, so the destination is blank even when there is none.
  KvDibFillRect(destination->image, destination->bits, nullptr, VideoFrame_Stride(destination), &kMotionClear, 3);
  A_Buffer* raster = VideoRender_Rasterizer(ctx);
  if (raster == nullptr) return;
  tA_BUFFER_PARAM params{};
  params.target = destination->image;
  params.targetPixels = destination->bits;
  params.targetStride = VideoFrame_Stride(destination);
  params.sources[0] = source;
  params.sourcePixels[0] = sourceBits;
  params.sourceStrides[0] = sourceStride;
  params.quality = copyFlags;
  MotionFillBlend(&params, KVCOMPOSITE_BLEND, 1.0f, nullptr);
  if (raster->BeginFrame(&params) == 1) {
    KV3DPOLY poly;
    MotionToRasterPoly(&poly, event->polygon);
    raster->DrawPoly(&poly, event->textureScale[0], event->textureScale[1]);
    raster->EndFrame();
  }
}
