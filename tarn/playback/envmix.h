// Envelope-shaped mixing of a track's rendered audio (or a bus block) into a
// bus buffer: the source window that describes one mix step, the volume-type
// and pan envelope pieces, and the routines for each combination of gains,
// static pan and envelopes. Every routine handles as many frames as it can
// without crossing an envelope point and returns that count; the caller
// calls again for the rest. The MixKernel_ routines serve a surround mixer
// (they take the destination's speaker pair), the MixKernelStereo_ ones a
// stereo mixer.
#pragma once

#include "platform/types.h"
#include "tracks/envelope.h"

struct tKVTRACK;

struct tKVSOURCEWINDOW {
  tKVTRACK* track;  // its buffer supplies the source; null: the in-memory block below
  const WAVEFORMATEX* format;  // 32-bit float, source and destination alike
  LONGLONG position;  // frame of the step's first frame, in the output's frame clock
  LONGLONG done;  // the bus progress of the step: where a track's ring is read
  DWORD unused;
  LONG wanted;
  float gainLeft;
  float gainRight;
  float pan;
  float frontRear;
  DWORD word;  // passed on to the pan law
  float centre;
  const tKVENVELOPE* volumeEnv;
  const tKVENVELOPE* sendEnv;
  const tKVENVELOPE* panEnv;
  const tKVENVELOPE* frontRearEnv;
  const tKVENVELOPE* centreEnv;
  DWORD panType;
  DWORD mixerType;
  DWORD channelFlags;  // speaker enables handed to the pan law
  const float* data;   // in-memory source
  LONG available;
  double timeScale;  // envelope frames are multiplied by it
};

// The source frames at the window's position: their count, or with no data
// (null) the non-positive distance to the end of what the track holds.
LONG SourceWindow_Read(const tKVSOURCEWINDOW* window, const float** data);

LONGLONG Env_PointToFrames(LONGLONG tick, DWORD rate, double timeScale);
// The point starting the segment that holds position; *inside is 0 after
// the last point (or with a single point).
LONG Env_FindSegment(const tKVENVELOPE* envelope, LONGLONG position, DWORD rate, double timeScale, BOOL* inside);

LONG Env_RampSegment(const WAVEFORMATEX* format, float* destination, const float* source, LONGLONG position,
                     LONG frames, const float gains[2], const tKVENVELOPE* envelope, BOOL accumulate, DWORD mask,
                     double timeScale);
LONG Env_PanSegment(const WAVEFORMATEX* format, float* destination, const float* source, LONGLONG position,
                    LONG frames, float gain, float centre, const tKVENVELOPE* panEnv, const tKVENVELOPE* frontRearEnv,
                    const tKVENVELOPE* centreEnv, BOOL accumulate, DWORD panType, DWORD channelFlags, DWORD mask,
                    double timeScale);
LONG EnvStereo_RampSegment(const WAVEFORMATEX* format, float* destination, const float* source, LONGLONG position,
                           LONG frames, const float gains[2], const tKVENVELOPE* envelope, BOOL accumulate,
                           double timeScale);
LONG EnvStereo_PanSegment(const WAVEFORMATEX* format, float* destination, const float* source, LONGLONG position,
                          LONG frames, const float gains[2], float panOffset, const tKVENVELOPE* panEnv,
                          BOOL accumulate, DWORD panType, double timeScale);

using KvMixKernel = LONG (*)(tKVSOURCEWINDOW* window, float* destination, float* scratch, BOOL accumulate,
                             DWORD mask);
LONG MixKernel_Gain(tKVSOURCEWINDOW* w, float* destination, float* scratch, BOOL accumulate, DWORD mask);
LONG MixKernel_StaticPan(tKVSOURCEWINDOW* w, float* destination, float* scratch, BOOL accumulate, DWORD mask);
LONG MixKernel_VolEnv(tKVSOURCEWINDOW* w, float* destination, float* scratch, BOOL accumulate, DWORD mask);
LONG MixKernel_VolEnvStaticPan(tKVSOURCEWINDOW* w, float* destination, float* scratch, BOOL accumulate, DWORD mask);
LONG MixKernel_VolSendEnv(tKVSOURCEWINDOW* w, float* destination, float* scratch, BOOL accumulate, DWORD mask);
LONG MixKernel_VolSendEnvStaticPan(tKVSOURCEWINDOW* w, float* destination, float* scratch, BOOL accumulate,
                                   DWORD mask);
LONG MixKernel_PanEnv(tKVSOURCEWINDOW* w, float* destination, float* scratch, BOOL accumulate, DWORD mask);
LONG MixKernel_VolPanEnv(tKVSOURCEWINDOW* w, float* destination, float* scratch, BOOL accumulate, DWORD mask);
LONG MixKernel_VolSendPanEnv(tKVSOURCEWINDOW* w, float* destination, float* scratch, BOOL accumulate, DWORD mask);

using KvMixKernelStereo = LONG (*)(tKVSOURCEWINDOW* window, float* destination, float* scratch, BOOL accumulate);
LONG MixKernelStereo_Gain(tKVSOURCEWINDOW* w, float* destination, float* scratch, BOOL accumulate);
LONG MixKernelStereo_StaticPan(tKVSOURCEWINDOW* w, float* destination, float* scratch, BOOL accumulate);
LONG MixKernelStereo_VolEnv(tKVSOURCEWINDOW* w, float* destination, float* scratch, BOOL accumulate);
LONG MixKernelStereo_VolEnvStaticPan(tKVSOURCEWINDOW* w, float* destination, float* scratch, BOOL accumulate);
LONG MixKernelStereo_VolSendEnv(tKVSOURCEWINDOW* w, float* destination, float* scratch, BOOL accumulate);
LONG MixKernelStereo_VolSendEnvStaticPan(tKVSOURCEWINDOW* w, float* destination, float* scratch, BOOL accumulate);
LONG MixKernelStereo_PanEnv(tKVSOURCEWINDOW* w, float* destination, float* scratch, BOOL accumulate);
LONG MixKernelStereo_VolPanEnv(tKVSOURCEWINDOW* w, float* destination, float* scratch, BOOL accumulate);
LONG MixKernelStereo_VolSendPanEnv(tKVSOURCEWINDOW* w, float* destination, float* scratch, BOOL accumulate);
