// The mixing routines over a source window. Multi-stage routines run the
// first stage into the scratch block at unity gain and the last stage from
// it into the destination, for the frames the first stage produced.
#include <cstring>

#include "playback/envmix.h"
#include "playback/kernels.h"
#include "playback/panlaw.h"

namespace {

// The window's source clipped to its wanted frames; with no data the
// destination gets silence (or is left alone when accumulating).
struct MixSource {
  const float* data = nullptr;
  // Zero or less means the track holds nothing at this point, and the kernels hand that value back
  // unchanged. A positive count with null data is a stretch of silence that still counts as
  // progress.
  LONG count = 0;
};

// Clips the source to the step and settles the no-data case here, so a kernel can return at once
// after MixNothing. With 480 wanted and 300 available the count is 300; a track read 100 frames
// past its end gives -100.
MixSource MixRead(const tKVSOURCEWINDOW* w, float* destination, BOOL accumulate) {
  MixSource s;
  const LONG available = SourceWindow_Read(w, &s.data);
  s.count = available < w->wanted ? available : w->wanted;
  if (!s.data && s.count > 0 && !accumulate) {
    // Counts are in frames of two interleaved floats, hence the factor of two.
    std::memset(destination, 0, static_cast<size_t>(s.count) * 2 * sizeof(float));
  }
  return s;
}

// True when there is nothing to process. Callers then return count rather than zero, because
// MixRead may already have written that many silent frames.
bool MixNothing(const MixSource& s) { return !s.data || s.count <= 0; }

// Takes the gains as arguments instead of reading them from the window, so a static pan can be
// computed at unity when a later stage applies the gains.
tKVGAINREC MixGainRecord(const tKVSOURCEWINDOW* w, float left, float right) {
  tKVGAINREC g{};
  g.gainLeft = left;
  g.gainRight = right;
  g.pan = w->pan;
  g.frontRear = w->frontRear;
  g.centre = w->centre;
  g.word = w->word;
  g.speakers = w->channelFlags;
  return g;
}

// Folds the gains and the static pan into one 2x2 matrix, so both are applied in a single pass
// over the source.
void MixStaticMatrix(const tKVSOURCEWINDOW* w, float left, float right, DWORD mask, const float* source,
                     float* destination, LONG count, BOOL accumulate) {
  const tKVGAINREC g = MixGainRecord(w, left, right);
  float m[4] = {};
  PanLaw_Matrix(&g, m, w->panType, mask);
  Kernel_Matrix(destination, source, count, m, accumulate);
}

// Runs stage with the window's gains at unity, restoring them after.
template <typename Stage>
LONG MixAtUnity(tKVSOURCEWINDOW* w, Stage stage) {
  const float keptLeft = w->gainLeft;
  const float keptRight = w->gainRight;
  // The stages share one window and each reads its gains. Without unity here the level would be
  // applied twice: a gain of 0.5 would come out as 0.25.
  w->gainLeft = w->gainRight = 1.0f;
  const LONG n = stage();
  // The last stage reads the gains from the window after this returns, so they must be back by
  // then, also when the stage produced no frames.
  w->gainLeft = keptLeft;
  w->gainRight = keptRight;
  return n;
}

// Last stage of the volume and send kernels: applies the send envelope together with the window's
// gains. It may stop at a send point before n; the scratch frames beyond that are dropped and made
// again on the next call.
LONG MixSendStage(tKVSOURCEWINDOW* w, float* destination, const float* scratch, LONG n, BOOL accumulate, DWORD mask) {
  if (n <= 0) return n;
  const float gains[2] = {w->gainLeft, w->gainRight};
  return Env_RampSegment(w->format, destination, scratch, w->position, n, gains, w->sendEnv, accumulate, mask,
                         w->timeScale);
}

}  // namespace

// Reads neither the scratch block nor the speaker pair.
LONG MixKernel_Gain(tKVSOURCEWINDOW* w, float* destination, float*, BOOL accumulate, DWORD) {
  const MixSource s = MixRead(w, destination, accumulate);
  if (MixNothing(s)) return s.count;
  const float gains[2] = {w->gainLeft, w->gainRight};
  Kernel_Gain(destination, s.data, s.count, gains, accumulate);
  return s.count;
}

LONG MixKernel_StaticPan(tKVSOURCEWINDOW* w, float* destination, float*, BOOL accumulate, DWORD mask) {
  const MixSource s = MixRead(w, destination, accumulate);
  if (MixNothing(s)) return s.count;
  MixStaticMatrix(w, w->gainLeft, w->gainRight, mask, s.data, destination, s.count, accumulate);
  return s.count;
}

// The count returned can be smaller than what was read, since the ramp stops at the next volume
// point. With 480 frames read and a point 100 frames ahead it returns 100, leaving 380 for further
// calls.
LONG MixKernel_VolEnv(tKVSOURCEWINDOW* w, float* destination, float*, BOOL accumulate, DWORD mask) {
  const MixSource s = MixRead(w, destination, accumulate);
  if (MixNothing(s)) return s.count;
  const float gains[2] = {w->gainLeft, w->gainRight};
  return Env_RampSegment(w->format, destination, s.data, w->position, s.count, gains, w->volumeEnv, accumulate, mask,
                         w->timeScale);
}

LONG MixKernel_VolEnvStaticPan(tKVSOURCEWINDOW* w, float* destination, float* scratch, BOOL accumulate, DWORD mask) {
  const MixSource s = MixRead(w, destination, accumulate);
  if (MixNothing(s)) return s.count;
  // Pans the whole run into scratch without accumulating, as scratch still holds the previous
  // step's frames. The gains are left to the ramp below, which may use fewer frames than were
  // panned.
  MixStaticMatrix(w, 1.0f, 1.0f, mask, s.data, scratch, s.count, FALSE);
  const float gains[2] = {w->gainLeft, w->gainRight};
  return Env_RampSegment(w->format, destination, scratch, w->position, s.count, gains, w->volumeEnv, accumulate, mask,
                         w->timeScale);
}

LONG MixKernel_VolSendEnv(tKVSOURCEWINDOW* w, float* destination, float* scratch, BOOL accumulate, DWORD mask) {
  // VolEnv ignores its scratch argument, so null will do. Accumulate is FALSE whatever the caller
  // asked for: a source without data then leaves silence in scratch rather than stale frames, and
  // the caller's flag matters only for the last stage.
  const LONG n = MixAtUnity(w, [&] { return MixKernel_VolEnv(w, scratch, nullptr, FALSE, mask); });
  return MixSendStage(w, destination, scratch, n, accumulate, mask);
}

LONG MixKernel_VolSendEnvStaticPan(tKVSOURCEWINDOW* w, float* destination, float* scratch, BOOL accumulate,
                                   DWORD mask) {
  // The panned source and its volume ramp both live in the scratch block
  // (the ramp runs in place).
  const LONG n = MixAtUnity(w, [&] { return MixKernel_VolEnvStaticPan(w, scratch, scratch, FALSE, mask); });
  // Both gains are back in the window here, so the send ramp is the one stage that applies them.
  return MixSendStage(w, destination, scratch, n, accumulate, mask);
}

LONG MixKernel_PanEnv(tKVSOURCEWINDOW* w, float* destination, float*, BOOL accumulate, DWORD mask) {
  const MixSource s = MixRead(w, destination, accumulate);
  if (MixNothing(s)) return s.count;
  // Env_PanSegment takes one level for both channels, here the left gain. Pan and front-rear come
  // from the envelopes, while the centre level comes from the window.
  return Env_PanSegment(w->format, destination, s.data, w->position, s.count, w->gainLeft, w->centre, w->panEnv,
                        w->frontRearEnv, w->centreEnv, accumulate, w->panType, w->channelFlags, mask, w->timeScale);
}

LONG MixKernel_VolPanEnv(tKVSOURCEWINDOW* w, float* destination, float* scratch, BOOL accumulate, DWORD mask) {
  // The volume stage fixes how many frames of scratch are valid, and the pan stage must not read
  // past that n.
  const LONG n = MixAtUnity(w, [&] { return MixKernel_VolEnv(w, scratch, nullptr, FALSE, mask); });
  if (n <= 0) return n;
  return Env_PanSegment(w->format, destination, scratch, w->position, n, w->gainLeft, w->centre, w->panEnv,
                        w->frontRearEnv, w->centreEnv, accumulate, w->panType, w->channelFlags, mask, w->timeScale);
}

LONG MixKernel_VolSendPanEnv(tKVSOURCEWINDOW* w, float* destination, float* scratch, BOOL accumulate, DWORD mask) {
  // Each of the three stages can shorten the run. If the volume stage stops at 300 of 480 frames
  // and the send stage at 200, the pan stage gets 200 and may cut that again.
  LONG n = MixAtUnity(w, [&] {
    const LONG made = MixKernel_VolEnv(w, scratch, nullptr, FALSE, mask);
    // Skips the send stage when nothing was made and passes the zero or negative count up
    // unchanged.
    if (made <= 0) return made;
    const float unity[2] = {1.0f, 1.0f};
    // Runs in place over the volume stage's result. It has to overwrite: accumulating would add
    // the send-scaled signal to the unscaled one.
    return Env_RampSegment(w->format, scratch, scratch, w->position, made, unity, w->sendEnv, FALSE, mask,
                           w->timeScale);
  });
  if (n <= 0) return n;
  return Env_PanSegment(w->format, destination, scratch, w->position, n, w->gainLeft, w->centre, w->panEnv,
                        w->frontRearEnv, w->centreEnv, accumulate, w->panType, w->channelFlags, mask, w->timeScale);
}

// Stereo mixers: the pan law is asked without a speaker pair, and a pan
// envelope becomes pan ramps.

LONG MixKernelStereo_Gain(tKVSOURCEWINDOW* w, float* destination, float* scratch, BOOL accumulate) {
  // The zero passed here and in the wrappers below stands for no speaker pair.
  return MixKernel_Gain(w, destination, scratch, accumulate, 0);
}
LONG MixKernelStereo_StaticPan(tKVSOURCEWINDOW* w, float* destination, float* scratch, BOOL accumulate) {
  return MixKernel_StaticPan(w, destination, scratch, accumulate, 0);
}
LONG MixKernelStereo_VolEnv(tKVSOURCEWINDOW* w, float* destination, float* scratch, BOOL accumulate) {
  return MixKernel_VolEnv(w, destination, scratch, accumulate, 0);
}
LONG MixKernelStereo_VolEnvStaticPan(tKVSOURCEWINDOW* w, float* destination, float* scratch, BOOL accumulate) {
  return MixKernel_VolEnvStaticPan(w, destination, scratch, accumulate, 0);
}
LONG MixKernelStereo_VolSendEnv(tKVSOURCEWINDOW* w, float* destination, float* scratch, BOOL accumulate) {
  return MixKernel_VolSendEnv(w, destination, scratch, accumulate, 0);
}
LONG MixKernelStereo_VolSendEnvStaticPan(tKVSOURCEWINDOW* w, float* destination, float* scratch, BOOL accumulate) {
  return MixKernel_VolSendEnvStaticPan(w, destination, scratch, accumulate, 0);
}

// Unlike the surround version, this keeps separate left and right gains and uses the window's
// static pan as an offset added to the pan envelope.
LONG MixKernelStereo_PanEnv(tKVSOURCEWINDOW* w, float* destination, float*, BOOL accumulate) {
  const MixSource s = MixRead(w, destination, accumulate);
  if (MixNothing(s)) return s.count;
  const float gains[2] = {w->gainLeft, w->gainRight};
  return EnvStereo_PanSegment(w->format, destination, s.data, w->position, s.count, gains, w->pan, w->panEnv,
                              accumulate, w->panType, w->timeScale);
}

LONG MixKernelStereo_VolPanEnv(tKVSOURCEWINDOW* w, float* destination, float* scratch, BOOL accumulate) {
  // Volume ramps do not depend on the speaker pair, so the shared kernel serves here with a zero
  // mask.
  const LONG n = MixAtUnity(w, [&] { return MixKernel_VolEnv(w, scratch, nullptr, FALSE, 0); });
  if (n <= 0) return n;
  const float gains[2] = {w->gainLeft, w->gainRight};
  return EnvStereo_PanSegment(w->format, destination, scratch, w->position, n, gains, w->pan, w->panEnv, accumulate,
                              w->panType, w->timeScale);
}

// Same three stages as the surround version, but the last one produces pan ramps with separate
// left and right gains.
LONG MixKernelStereo_VolSendPanEnv(tKVSOURCEWINDOW* w, float* destination, float* scratch, BOOL accumulate) {
  const LONG n = MixAtUnity(w, [&] {
    const LONG made = MixKernel_VolEnv(w, scratch, nullptr, FALSE, 0);
    if (made <= 0) return made;
    const float unity[2] = {1.0f, 1.0f};
    return EnvStereo_RampSegment(w->format, scratch, scratch, w->position, made, unity, w->sendEnv, FALSE,
                                 w->timeScale);
  });
  if (n <= 0) return n;
  // Read after MixAtUnity has restored the window; taken any earlier, inside the stage, they would
  // both be 1.
  const float gains[2] = {w->gainLeft, w->gainRight};
  return EnvStereo_PanSegment(w->format, destination, scratch, w->position, n, gains, w->pan, w->panEnv, accumulate,
                              w->panType, w->timeScale);
}
