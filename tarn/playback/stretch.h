// Time-domain pitch-stretch: changes the length of audio by a factor p
// without changing its pitch. Grains of N frames are taken from the input
// every H / p frames, laid down every H frames and joined with linear
// crossfades at the offset where the previous grain's tail and the new grain
// add up most strongly. The grain sizes, crossfade and splice search come
// from one of 19 methods. Any channel count the mixer carries (1 to 8)
// works; 8-, 16-bit PCM and 32-bit float run in single precision, 32-bit PCM
// and 64-bit float in double.
//
// stretch.cpp holds the method table, the parameters and the grain loop;
// stretch_node.cpp the source node around it.
#pragma once

#include "platform/types.h"

#define KVSTRETCH_METHODS 19
#define KVSTRETCH_MAXCHANNELS 8
// The splice search quality used unless the caller sets another.
#define KVSTRETCH_DEFAULT_QUALITY 0.75f

struct tKVSTRETCHMETHOD {
  WORD nameId;          // string resource of the method's name
  WORD halfWindowMs;    // the analysis buffer is twice this long
  WORD searchRangeMs;
  WORD searchStep;      // frames, at 32,000 Hz and above
  WORD crossfadeMs;
  WORD thresholdCents;  // hundredths
};

// The method row (null outside 0..18).
const tKVSTRETCHMETHOD* Stretch_GetMethod(INT32 method);

// The values a method derives at a rate.
struct tKVSTRETCHPARAMS {
  LONG n;        // analysis buffer, frames
  LONG h;        // synthesis hop
  LONG ov;       // crossfade
  LONG step;     // search step
  LONG range;    // search range
  float threshold;
};
HRESULT Stretch_DeriveParams(INT32 method, DWORD rate, tKVSTRETCHPARAMS* out);

// The grain engine. Not thread-safe; one per stream.
class CKvStretcher {
 public:
  CKvStretcher() = default;
  ~CKvStretcher();
  CKvStretcher(const CKvStretcher&) = delete;
  CKvStretcher& operator=(const CKvStretcher&) = delete;

  // Reserves buffers for method at rate and channels in double precision, so
  // that later resets with no larger needs allocate nothing.
  HRESULT Reserve(INT32 method, DWORD rate, WORD channels);
  // Takes the format (E_FAIL for one it cannot work in), the factor and the
  // method, then resets.
  HRESULT Init(const WAVEFORMATEX* format, double factor, INT32 method);
  // Splice search quality, 0..1. The value comes from the user's settings:
  // outside that range the compared span would run past the grain buffers.
  void SetQuality(float quality) {
    quality_ = quality >= 0.0f && quality <= 1.0f ? quality : quality > 1.0f ? 1.0f : quality < 0.0f ? 0.0f : KVSTRETCH_DEFAULT_QUALITY;
  }
  float Quality() const { return quality_; }
  // Full setup: buffers, window, counters, first grain.
  HRESULT Reset();
  // A reset that starts at grain `grain` of the uninterrupted run from input
  // frame 0: the next grain is analysed at AnalysisStart(grain) and its
  // output is frame grain x H. Its crossfade tail is empty and it is taken
  // as the first grain.
  HRESULT Cue(LONGLONG grain);
  // The input frame at which the uninterrupted run analyses grain `grain`.
  LONGLONG AnalysisStart(LONGLONG grain) const;
  // Runs the grain loop: mode 0 restarts (resetting first unless nothing ran
  // since the last reset), 1 continues. *inFrames and *outFrames are the
  // room on entry and what was taken and delivered on return.
  HRESULT Process(int mode, const void* input, LONG* inFrames, void* output, LONG* outFrames);
  // Input frames a call delivering n output frames will take; jump: the call
  // restarts.
  LONGLONG SourceFramesFor(LONG n, bool jump) const;

  const tKVSTRETCHPARAMS& Params() const { return params_; }
  double AnalysisHop() const { return hop_; }
  LONGLONG Consumed() const { return consumed_; }
  LONGLONG Grains() const { return grains_; }
  // The window value at i (for tests).
  double WindowAt(LONG i) const;
  // Buffer bytes allocated so far.
  SIZE_T ReservedBytes() const { return capacity_; }

 private:
  template <typename T>
  LONG SpliceSearch() const;
  template <typename T>
  void AddGrain(LONG offset);
  template <typename T>
  void GrainLoop(const void* input, LONG* inFrames, void* output, LONG* outFrames);
  template <typename T>
  LONG TakeInput(const void* input, LONG available, LONG taken);
  template <typename T>
  LONG GiveOutput(void* output, LONG room, LONG delivered);
  template <typename T>
  void EndDrain();
  template <typename T>
  void BuildWindow();
  // The whole-frame advance of grain `grains` once the run has counted
  // `consumed` input frames.
  LONG NextAdvance(LONGLONG grains, LONGLONG consumed) const;
  // The input frames the uninterrupted run has counted before grain `grain`.
  LONGLONG ConsumedBefore(LONGLONG grain) const;

  WAVEFORMATEX format_{};
  INT32 sampleType_ = 0;
  bool doublePrecision_ = false;
  double factor_ = 1.0;
  INT32 method_ = 0;
  float quality_ = KVSTRETCH_DEFAULT_QUALITY;
  tKVSTRETCHPARAMS params_{};
  double hop_ = 1.0;       // analysis hop a
  LONG advance_ = 1;       // whole-frame advance of the next grain
  LONGLONG consumed_ = 0;
  LONGLONG grains_ = 0;
  LONG fill_ = 0;
  LONG drained_ = 0;
  bool draining_ = false;
  bool firstGrain_ = true;
  bool processedSinceReset_ = false;
  LONG channels_ = 0;
  void* memory_ = nullptr;  // input, accumulator and window, one block
  SIZE_T capacity_ = 0;
  void* input_ = nullptr;
  void* accum_ = nullptr;
  void* window_ = nullptr;
};
