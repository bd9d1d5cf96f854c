// The cooked description of one output frame, built by the video track code
// and read by the frame supply and the compositor: the slice, its layers
// (bottom first), each layer's events, effects, fades, track motion and
// shadow and glow records. Rectangles are in 1/16384 pixel.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"
#include "platform/com/dxtrans.h"
#include "platform/gdi/gdidefs.h"
#include "platform/types.h"

struct IKvReadVideoStream;
struct IKvVideoEffectParams;

#define KVSUBPIXEL_ONE 16384  // one pixel in rectangle units

// One video plug-in of a chain, with its keyframe state ready made.
struct tKVVIDEOFX {
  IUnknown* factory;
  IDXTransform* transform;
  IKvVideoEffectParams* params;
  DWORD lengthA;
  const BYTE* dataA;
  DWORD lengthB;
  const BYTE* dataB;
  double automationProgress;
  double progress;
  BOOL inPlace;  // the plug-in writes into its input
  DWORD flags;   // bit 0: its output has transparency
};
#define KVVIDEOFX_TRANSPARENT 0x1u

struct tKVVIDEOTRANSITION {
  IUnknown* factory;
  IDXTransform* transform;
  IKvVideoEffectParams* params;
  DWORD lengthA;
  const BYTE* dataA;
  DWORD lengthB;
  const BYTE* dataB;
  double automationProgress;
  double progress;
  DWORD flags;  // bit 0: its output has transparency
};

// A quadrilateral in destination pixels: corner 0 the picture's origin,
// corner 1 the end of its first row, corner 3 the end of its first column.
struct tKVMOTIONQUAD {
  float corners[4][4];  // x, y and two further values
  float centreX, centreY;
  float extra[2];
  double angle;  // radians
  DWORD word;
};

struct tKVGLOWPARAMS {
  float colour[4];  // blue, green, red, alpha
  float blur;       // fraction of the layer's size
  float intensity;
  DWORD flags;
};
#define KVSHADOW_THIN_CURVE 0x1u  // the thinning intensity curve

enum : int32_t { KVSHADOWGLOW_SHADOW = 0, KVSHADOWGLOW_GLOW = 1 };

struct tKVSHADOWGLOW {
  tKVMOTIONQUAD quad;
  int32_t dx, dy;  // offset, pixels
  DWORD word;
  tKVGLOWPARAMS glow;
  tKVGLOWPARAMS shadow;
  int32_t kind;
};

struct KVPOLYVERTEX {
  float x, y, z, w, u, v, q;
};
#define KVPOLY_MAXVERTICES 36

struct tKVPOLYGON {
  KVPOLYVERTEX vertices[KVPOLY_MAXVERTICES];
  int32_t count;
};

// Event flags.
#define KVEVENT_PLACE_ALWAYS 0x01u
#define KVEVENT_PLACE_POLYGON 0x02u
#define KVEVENT_RATE_CONVERT 0x04u
#define KVEVENT_TRANSITION_OUT 0x10u
#define KVEVENT_NO_STREAM 0x20u  // the media gave no video stream
#define KVEVENT_INTERLACE_FILTER 0x40u
#define KVEVENT_BLEND_FIELDS 0x80u

#define KVVIDEO_STILL_RATE 1000.0  // a source rate that marks a still picture

struct tKVVIDEOEVENTSLICE {
  DWORD flags;
  IKvReadVideoStream* reader;  // none for an event without media
  int64_t frame;               // source frame number
  int64_t frameCount;
  double fraction;    // sub-frame position, 0-1
  double rateFactor;
  int64_t timeOffset;  // 100 ns
  DWORD pluginWords[2];
  RECT crop;         // in the source frame
  RECT destination;  // in the output frame
  tKVPOLYGON polygon;
  double textureScale[2];
  RECT effectRect;
  int32_t fxCount;
  tKVVIDEOFX* fx;
  int32_t keyedFxCount;
  tKVVIDEOFX* keyedFx;
  float level;
  float transitionLevel;
  int32_t fieldOrder;  // 1 and 2 interlaced
  double rate;         // source frames per second
  double pixelAspect;
  int32_t alphaMode;   // 0 and -1: none
  float alphaParams[3];
  int32_t pixelType;   // 29 counts as 28
  DWORD noDirect;      // keeps the slice off the direct path
  DWORD checksum;      // running checksum of the stream's identity
  int64_t videoTime;   // the output frame's time inside the video, 100 ns
};

// Layer flags.
#define KVLAYER_MOTION 0x1u         // drawn through its motion quad
#define KVLAYER_GROUP_PARENT 0x2u
#define KVLAYER_GROUP_IF_PICTURE 0x4u
#define KVLAYER_GROUP_MEMBER 0x8u

struct tKVVIDEOLAYER {
  DWORD flags;
  int32_t countA;
  tKVVIDEOEVENTSLICE* eventsA;
  int32_t countB;
  tKVVIDEOEVENTSLICE* eventsB;
  float weightB;
  tKVVIDEOTRANSITION* transition;  // of set A, or none
  DWORD transitionWords[2];
  int32_t fxCount;
  tKVVIDEOFX* fx;
  float opacity;
  int32_t mode;  // -1: the overlay compositor named by compositorId
  GUID compositorId;
  int32_t parentFxCount;
  tKVVIDEOFX* parentFx;
  float fade;
  float fadeColour[4];  // blue, green, red, alpha
  RECT destination;
  tKVMOTIONQUAD quad;
  int32_t shadowCount;
  tKVSHADOWGLOW* shadows;
  SIZE shadowSize;  // the layer size the shadow records are drawn at
};

// The output a slice is composed for: the slot's frame size, rate and
// field settings.
struct tKVVIDEOCOMPOUTPUT {
  LONG width, height;
  double rate;
  double pixelAspect;
  int32_t fieldOrder;  // 0 progressive, 1 upper field first, 2 lower field first
  int32_t fieldMode;
  BOOL sampling;
  int32_t samples;
};

// Slice flags.
#define KVSLICE_DIRECT 0x1u  // one stream frame without layers

struct tKVVIDEOSLICE {
  DWORD flags;
  int64_t time;  // 100 ns
  IKvReadVideoStream* reader;  // direct slice
  int64_t frame;
  int32_t layerCount;
  tKVVIDEOLAYER* layers;  // bottom first
  int32_t fxCount;
  tKVVIDEOFX* fx;
  int64_t effectTime;
  BYTE format[64];
  int32_t fieldMode;  // 0 plain, 1 plain at best quality, 2 and 3 one field
  double weights[2];
  int32_t flaggedLayers;
};
