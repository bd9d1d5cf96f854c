// The pitch-stretch source node: maps output positions to upstream
// positions by the factor and runs the grain engine over what it reads.
#include "playback/eventsource_internal.h"
#include "prefs/prefids.h"
#include "project/projprefs.h"

namespace {
}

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
  const LONGLONG need = stretcher_.SourceFramesFor(frames, jump);
  const LONGLONG upPos = jump ? static_cast<LONGLONG>(position / factor_) : upstreamPosition_;
  const DWORD own = static_cast<DWORD>(frames) * format_.nBlockAlign;
  const DWORD up = upstream->GetScratchBytes(upPos, static_cast<LONG>(need));
  return own > up ? own : up;
}

HRESULT CPitchStretchNode::Read(tKVSOURCESCRATCH* scratch, LONGLONG position, LONG frames, DWORD flags,
                                LONG* outFrames, tKVSOURCEBUF** out) {
  if (position != expected_) {
    expected_ = position;
    upstreamPosition_ = static_cast<LONGLONG>(position / factor_);
    continuity_ = false;
  }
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
  if (outFrames) *outFrames = delivered;
  if (out) *out = &buf;
  return hr;
}
