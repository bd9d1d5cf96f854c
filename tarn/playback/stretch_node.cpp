// The pitch-stretch source node: runs the grain engine over what it reads
// from upstream; a read that jumps lands on the grains of the run from the
// piece's start.
#include "playback/eventsource_internal.h"
#include "prefs/prefids.h"
#include "project/projprefs.h"

namespace {
// Grains run before the one a cue lands in: the last gives it the crossfade
// tail, the one before lets that grain's splice (which follows the tail
// before it) be the uninterrupted run's again. Few, since a cue while
// playing reads that far behind the play position.
constexpr LONGLONG kCueGrains = 2;
// Input frames reserved beyond the estimate of a jump, which may round one
// frame short of what a cued run reads.
constexpr LONGLONG kCueSlackFrames = 16;

LONGLONG FloorDiv(LONGLONG a, LONGLONG b) {
  const LONGLONG q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
}  // namespace

HRESULT CPitchStretchNode::Init(const WAVEFORMATEX& format, double factor, INT32 method) {
  format_ = SourceFormat_Normalised(format);
  factor_ = factor;
  expected_ = 0;
  upstreamPosition_ = 0;
  continuity_ = false;
  stretcher_.SetQuality(static_cast<float>(ProjPrefs_GetDouble(kPrefTimestretchQuality)));
  return stretcher_.Init(&format_, factor, method);
}

DWORD CPitchStretchNode::GetScratchBytes(LONGLONG position, LONG frames) {
  const bool jump = !continuity_ || position != expected_;
  const LONGLONG need = stretcher_.SourceFramesFor(frames, jump) + (jump ? kCueSlackFrames : 0);
  const LONGLONG upPos = jump ? static_cast<LONGLONG>(position / factor_) : upstreamPosition_;
  const DWORD own = static_cast<DWORD>(frames) * format_.nBlockAlign;
  const DWORD up = upstream->GetScratchBytes(upPos, static_cast<LONG>(need));
  return own > up ? own : up;
}

// A read that does not continue the last one starts the grains where an
// uninterrupted run from the piece's start lays them: on its grain grid,
// analysed at its input positions, a few grains early so that the splices
// and the crossfade tail the read lands in are those of that run; the
// frames before the read are dropped. They go through in reads of the
// caller's size, which the scratch pair holds.
HRESULT CPitchStretchNode::Cue(tKVSOURCESCRATCH* scratch, LONGLONG position, LONG chunk, DWORD flags) {
  const LONGLONG hop = stretcher_.Params().h;
  if (hop <= 0) return E_UNEXPECTED;  // the node never started
  LONGLONG grain = FloorDiv(position, hop) - kCueGrains;
  if (grain < 0 && position >= 0) grain = 0;
  KV_RETURN_IF_FAILED(stretcher_.Cue(grain));
  expected_ = grain * hop;
  upstreamPosition_ = stretcher_.AnalysisStart(grain);
  continuity_ = true;
  while (expected_ < position) {
    const LONGLONG left = position - expected_;
    LONG delivered = 0;
    KV_RETURN_IF_FAILED(Produce(scratch, left < chunk ? static_cast<LONG>(left) : chunk, flags, &delivered));
    if (delivered == 0) break;  // the upstream ran dry: the read starts here
  }
  expected_ = position;
  return S_OK;
}

HRESULT CPitchStretchNode::Produce(tKVSOURCESCRATCH* scratch, LONG frames, DWORD flags, LONG* outFrames) {
  const LONGLONG m = stretcher_.SourceFramesFor(frames, !continuity_);
  LONG got = 0;
  tKVSOURCEBUF* up = nullptr;
  if (m > 0) {
    upstream->Read(scratch, upstreamPosition_, static_cast<LONG>(m), flags, &got, &up);
    if (!up || !up->data) got = 0;  // nothing to read from
    upstreamPosition_ += got;
  }
  SourceNode_PickScratch(scratch, up, &buf);
  LONG taken = got, delivered = frames;
  const HRESULT hr = stretcher_.Process(continuity_ ? 1 : 0, up ? up->data : nullptr, &taken, buf.data, &delivered);
  expected_ += delivered;
  continuity_ = true;
  *outFrames = delivered;
  return hr;
}
