// The source window read and the envelope pieces: a volume-type envelope as
// one gain ramp per segment piece, a pan envelope as pan ramps (stereo) or
// as a fitted, smoothly moving pan matrix (surround).
#include <cstring>

#include "playback/envmix.h"
#include "playback/gainmatrix.h"
#include "playback/kernels.h"
#include "playback/panlaw.h"
#include "playback/surroundpath.h"
#include "playback/trackbuffer.h"
#include "tracks/tempomap.h"

namespace {

// Fetches the source frames for a mix step and renders a run of them through a volume-type or pan
// envelope. Envelope points are kept in ticks, and the code converts them to output frames to find
// the segment under the step's position. A volume-type envelope becomes a gain ramp along that
// segment, and a stereo pan envelope becomes a pan ramp that is split where a linear segment
// crosses the centre. The surround pan piece evaluates the pan path at three moments and mixes
// through a matrix fitted to them. The position must move on by the returned count between calls,
// because the place within a segment is worked out afresh each time.
const tKVENVPOINT* EnvPoints(const tKVENVELOPE* envelope, LONG* count) {
  // A missing envelope, a missing list and an empty list look alike to callers. A non-null result
  // therefore has at least one point, so points[0] can be read.
  if (!envelope || !envelope->points || envelope->points->count <= 0) {
    *count = 0;
    return nullptr;
  }
  *count = envelope->points->count;
  return static_cast<const tKVENVPOINT*>(envelope->points->items);
}

float ClampPan(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }

// When accumulating, adding silence would change nothing, so the destination is left as it is.
void EnvSilence(float* destination, LONG frames, BOOL accumulate) {
  if (!accumulate && frames > 0) std::memset(destination, 0, static_cast<size_t>(frames) * 2 * sizeof(float));
}

}  // namespace

LONG SourceWindow_Read(const tKVSOURCEWINDOW* window, const float** data) {
  *data = nullptr;
  // An in-memory block starts at the step's first frame, so neither position nor done is used to
  // index it.
  if (!window->track) {
    *data = window->data;
    return window->available;
  }
  CFrameRing* ring = TrackBuffer_Get(window->track);
  if (!ring) return 0;
  // The ring counts frames on the bus timeline (the bus progress the step
  // carries in done); the position is the transport's, for the envelopes.
  // The two differ after any seek or loop wrap.
  const LONGLONG at64 = window->done;
  const LONGLONG end = ring->GetEnd();
  // Data stays null and the distance is zero or negative: reading at 1000 when the ring ends at
  // 900 returns -100.
  if (at64 >= end) return static_cast<LONG>(end - at64);
  void* at = nullptr;
  LONG run = 0;
  if (FAILED(ring->GetReadPointer(at64, &at, &run))) return 0;  // before the held frames
  *data = static_cast<const float*>(at);
  // The run may be longer or shorter than the step; MixRead clips it.
  return run;
}

// The time is in 100 ns units, hence 1e-7. At 48000 Hz and a time scale of 1, a point at 10000000
// units lands on frame 48000. Segment search and ramps both use this conversion, so they agree on
// where a segment ends.
LONGLONG Env_PointToFrames(LONGLONG tick, DWORD rate, double timeScale) {
  const double time = static_cast<double>(Project_TicksToTime(tick));
  return static_cast<LONGLONG>(timeScale * (time * 1e-7 * rate + 0.5));
}

// Scans from the first point and relies on points being in time order. A position exactly on a
// point belongs to the segment starting there, and segments of zero length are passed over.
// Without points it returns -1, so the index may be used only when points exist.
LONG Env_FindSegment(const tKVENVELOPE* envelope, LONGLONG position, DWORD rate, double timeScale, BOOL* inside) {
  LONG count;
  const tKVENVPOINT* points = EnvPoints(envelope, &count);
  *inside = FALSE;
  if (!points) return -1;
  for (LONG i = 0; i + 1 < count; ++i) {
    if (position < Env_PointToFrames(points[i + 1].position, rate, timeScale)) {
      *inside = TRUE;
      return i;
    }
  }
  // The last point's index, whose value callers hold from here on.
  return count - 1;
}

LONG Env_RampSegment(const WAVEFORMATEX* format, float* destination, const float* source, LONGLONG position,
                     LONG frames, const float gains[2], const tKVENVELOPE* envelope, BOOL accumulate, DWORD,
                     double timeScale) {
  if (frames <= 0) return frames;
  LONG count;
  const tKVENVPOINT* points = EnvPoints(envelope, &count);
  if (!points) {
    Kernel_Gain(destination, source, frames, gains, accumulate);
    return frames;
  }
  const DWORD rate = format->nSamplesPerSec;
  BOOL inside;
  const LONG i = Env_FindSegment(envelope, position, rate, timeScale, &inside);
  if (!inside) {
    // Past the last point its value is a constant factor, so the whole run can be done at once.
    const float value = points[i].value;
    const float constant[2] = {value * gains[0], value * gains[1]};
    Kernel_Gain(destination, source, frames, constant, accumulate);
    return frames;
  }
  const double gl = gains[0];
  const double gr = gains[1];
  // One ramp carries the larger gain and the other channel is scaled by the ratio. Gains of 0.4
  // and 0.8 over values 0.5 to 1.0 give a ramp from 0.4 to 0.8, with the left channel at 0.5 of
  // it.
  const double base = gl > gr ? gl : gr;
  const LONGLONG segStart = Env_PointToFrames(points[i].position, rate, timeScale);
  const LONGLONG segEnd = Env_PointToFrames(points[i + 1].position, rate, timeScale);
  const LONGLONG left = segEnd - position;
  // At least one frame remains, since the segment search found position before segEnd.
  if (left < frames) frames = static_cast<LONG>(left);
  if (base == 0.0) {
    // Both gains silent: nothing to ramp (and no ratio to take).
    EnvSilence(destination, frames, accumulate);
    return frames;
  }
  tKVRAMP ramp{};
  ramp.curve = points[i].curve;
  ramp.start = static_cast<float>(base * points[i].value);
  ramp.end = static_cast<float>(base * points[i + 1].value);
  // Start, end and length describe the whole segment, not this piece, so successive calls continue
  // along the same curve.
  ramp.position = position - segStart;
  const LONGLONG length = segEnd - segStart;
  // The ramp's length is a LONG. The limit is reached after about 12 hours at 48000 Hz.
  ramp.length = length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<LONG>(length);
  if (gl < gr) {
    Kernel_GainRampLeftScaled(&ramp, source, destination, frames, gl / base, accumulate);
  } else if (gr < gl) {
    Kernel_GainRampRightScaled(&ramp, source, destination, frames, gr / base, accumulate);
  } else {
    Kernel_GainRamp(&ramp, source, destination, frames, accumulate);
  }
  return frames;
}

LONG EnvStereo_RampSegment(const WAVEFORMATEX* format, float* destination, const float* source, LONGLONG position,
                           LONG frames, const float gains[2], const tKVENVELOPE* envelope, BOOL accumulate,
                           double timeScale) {
  return Env_RampSegment(format, destination, source, position, frames, gains, envelope, accumulate, 0, timeScale);
}

LONG EnvStereo_PanSegment(const WAVEFORMATEX* format, float* destination, const float* source, LONGLONG position,
                          LONG frames, const float gains[2], float panOffset, const tKVENVELOPE* panEnv,
                          BOOL accumulate, DWORD panType, double timeScale) {
  if (frames <= 0) return frames;
  LONG count;
  const tKVENVPOINT* points = EnvPoints(panEnv, &count);
  const DWORD rate = format->nSamplesPerSec;
  BOOL inside = FALSE;
  LONG i = 0;
  float v = 0.0f;
  float w = 0.0f;
  if (points) {
    i = Env_FindSegment(panEnv, position, rate, timeScale, &inside);
    // The envelope stores pan with the opposite sign.
    v = -points[i].value;
    // Past the last point both ends are equal, which holds the final pan.
    w = inside ? -points[i + 1].value : v;
  }
  // The offset can push the sum out of range: -0.8 with an offset of -0.5 is held at -1.
  v = ClampPan(v + panOffset);
  w = ClampPan(w + panOffset);
  if (!inside || v == w) {
    if (v == 0.0f && panType == KVPAN_ADDCHANNELS) {
      Kernel_Gain(destination, source, frames, gains, accumulate);
    } else {
      tKVGAINREC g{};
      g.gainLeft = gains[0];
      g.gainRight = gains[1];
      g.pan = v;
      float m[4] = {};
      PanLaw_Matrix(&g, m, panType, 0);
      Kernel_Matrix(destination, source, frames, m, accumulate);
    }
    return frames;
  }
  const LONGLONG frameI = Env_PointToFrames(points[i].position, rate, timeScale);
  const LONGLONG frameNext = Env_PointToFrames(points[i + 1].position, rate, timeScale);
  LONGLONG offset = position - frameI;
  LONGLONG length = frameNext - frameI;
  if (frameNext - position < frames) frames = static_cast<LONG>(frameNext - position);
  // Kernel_PanRamp takes one side for the whole call, so a linear segment through the centre is
  // split there and each call handles one half.
  if (((v < 0 && w > 0) || (v > 0 && w < 0)) && points[i].curve == KVENVCURVE_LINEAR) {
    const double crossTick = static_cast<double>(points[i].position) +
                             static_cast<double>(points[i + 1].position - points[i].position) * v / (v - w);
    const LONGLONG c = Env_PointToFrames(static_cast<LONGLONG>(crossTick), rate, timeScale);
    // Take -0.5 to 0.5 over frames 0 to 1000, crossing at 500. At position 200 the ramp runs from
    // -0.5 to 0 over 500 frames and at most 300 are done; at 600 it runs from 0 to 0.5 with an
    // offset of 100.
    if (c > position) {
      w = 0.0f;
      length = c - frameI;
      if (c - position < frames) frames = static_cast<LONG>(c - position);
    } else {
      v = 0.0f;
      offset = position - c;
      length = frameNext - c;
    }
  }
  // Linear pan at the first frame of this call; in the example above, -0.3 at position 200. The
  // guard avoids dividing by a length of zero.
  const double startPan = v + (w - v) * static_cast<double>(offset) / static_cast<double>(length > 0 ? length : 1);
  const LONG side = startPan < 0 ? 1 : 0;
  tKVRAMP first{};
  first.curve = points[i].curve;
  first.panStart = v;
  first.panEnd = w;
  first.position = offset;
  first.length = length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<LONG>(length);
  tKVRAMP second = first;
  Kernel_PanRamp(&first, &second, source, destination, frames, gains, accumulate, side, panType);
  return frames;
}

LONG Env_PanSegment(const WAVEFORMATEX* format, float* destination, const float* source, LONGLONG position,
                    LONG frames, float gain, float centre, const tKVENVELOPE* panEnv, const tKVENVELOPE* frontRearEnv,
                    const tKVENVELOPE* centreEnv, BOOL accumulate, DWORD panType, DWORD channelFlags, DWORD mask,
                    double timeScale) {
  if (frames <= 0) return frames;
  const bool centrePair = (mask & KVSPK_FRONTPAIR) != KVSPK_FRONTPAIR && (mask & KVSPK_REARPAIR) != KVSPK_REARPAIR;
  if (centrePair && (mask & KVSPK_CENTREPAIR) != KVSPK_CENTREPAIR) return frames;
  const tKVENVELOPE* matter[3] = {panEnv, frontRearEnv, centreEnv};
  // For a centre pair, envelopes that have no bearing on the chosen pan type are left out, so
  // their points do not cut the piece short.
  if (centrePair && panType != KVPAN_ADDCHANNELS) {
    matter[0] = nullptr;
    if (panType != KVPAN_CONSTANTPOWER) matter[1] = nullptr;
  }
  const DWORD rate = format->nSamplesPerSec;
  LONG piece = frames;
  for (const tKVENVELOPE* e : matter) {
    BOOL inside;
    const LONG i = Env_FindSegment(e, position, rate, timeScale, &inside);
    // Covers null entries as well as envelopes already past their last point; neither limits the
    // piece.
    if (!inside) continue;
    const tKVENVPOINT* points = static_cast<const tKVENVPOINT*>(e->points->items);
    const LONGLONG end = Env_PointToFrames(points[i + 1].position, rate, timeScale);
    if (end - position < piece) piece = static_cast<LONG>(end - position);
  }
  // Start, middle and end of the piece. The end is one frame past it, exactly where the next call
  // takes its first matrix, so neighbouring pieces meet.
  const double t[3] = {0.0, static_cast<double>(piece / 2), static_cast<double>(piece)};
  float matrices[3][4] = {};
  for (int k = 0; k < 3; ++k) {
    const LONGLONG frame = position + static_cast<LONGLONG>(t[k]);
    const double time = static_cast<double>(static_cast<LONGLONG>(static_cast<double>(frame) / rate * 10000000.0 + 0.5));
    // Dividing by the time scale undoes the multiplication in Env_PointToFrames, bringing the
    // frame back to the envelopes' own timeline.
    const LONGLONG tick = Project_TimeToTicks(static_cast<LONGLONG>(time / timeScale));
    // The keyframe path gives the room position; envelope 30 is the path's
    // smoothness, so the centre keeps the window's level.
    float pan = 0.0f, frontRear = 0.0f;
    SurroundPan_Evaluate(panEnv, frontRearEnv, centreEnv, tick, &pan, &frontRear, nullptr);
    tKVGAINREC g{};
    g.gainLeft = g.gainRight = gain;
    g.pan = ClampPan(pan);
    g.frontRear = ClampPan(frontRear);
    g.centre = centre;
    const float one = 1.0f;
    // Copies the bit pattern of 1.0f; a plain assignment would convert it to the integer 1.
    std::memcpy(&g.word, &one, sizeof(g.word));
    g.speakers = channelFlags;
    PanLaw_Matrix(&g, matrices[k], panType, mask);
  }
  tKVGAINMATRIXRAMP ramp;
  PanMatrix_FitQuadratic(t, matrices, &ramp);
  GainMatrixRamp_Mix(&ramp, source, destination, piece, accumulate);
  return piece;
}
