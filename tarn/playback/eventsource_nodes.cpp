// The reverse, resample and mono spread nodes and the scratch buffer pick
// they share.
#include <cmath>
#include <cstring>

#include "playback/eventsource_internal.h"
#include "tarnk/dsp/kernels/channelops.h"
#include "tarnk/dsp/kernels/mixchannels.h"
#include "tarnk/dsp/kernels/sampletype.h"

void SourceNode_PickScratch(tKVSOURCESCRATCH* scratch, const tKVSOURCEBUF* upstream, tKVSOURCEBUF* own) {
  const INT32 index = upstream && upstream->index >= 0 ? 1 - upstream->index : 0;
  *own = {scratch->aligned[index], index, 0};
}

void SourceNode_SetForeignOutput(void* data, tKVSOURCEBUF* own) { *own = {data, -1, 1}; }

WAVEFORMATEX SourceFormat_Normalised(const WAVEFORMATEX& format) {
  WAVEFORMATEX f = format;
  f.nBlockAlign = static_cast<WORD>(f.nChannels * f.wBitsPerSample / 8);
  f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
  f.cbSize = 0;
  return f;
}

namespace {
DWORD NodeMax(DWORD a, DWORD b) { return a > b ? a : b; }
}  // namespace

// --- reverse ---

HRESULT CReverseNode::Init(const WAVEFORMATEX& format) {
  format_ = SourceFormat_Normalised(format);
  return S_OK;
}

DWORD CReverseNode::GetScratchBytes(LONGLONG position, LONG frames) {
  return NodeMax(static_cast<DWORD>(frames) * format_.nBlockAlign, upstream->GetScratchBytes(position, frames));
}

HRESULT CReverseNode::Read(tKVSOURCESCRATCH* scratch, LONGLONG position, LONG frames, DWORD flags, LONG* outFrames,
                           tKVSOURCEBUF** out) {
  LONG got = 0;
  tKVSOURCEBUF* up = nullptr;
  const HRESULT hr = upstream->Read(scratch, -(position + frames), frames, flags, &got, &up);
  if (FAILED(hr) || !up || !up->data) {
    if (outFrames) *outFrames = 0;
    if (out) *out = nullptr;
    return S_OK;
  }
  SourceNode_PickScratch(scratch, up, &buf);
  KvAudio_Reverse(&format_, buf.data, &format_, up->data, got, 1.0f);
  if (outFrames) *outFrames = got;
  if (out) *out = &buf;
  return S_OK;
}

// --- nodes that run on ---

HRESULT CRunningNode::Read(tKVSOURCESCRATCH* scratch, LONGLONG position, LONG frames, DWORD flags, LONG* outFrames,
                           tKVSOURCEBUF** out) {
  if (position != expected_ && frames > 0) {
    const HRESULT cued = Cue(scratch, position, frames, flags);
    if (FAILED(cued)) {
      if (outFrames) *outFrames = 0;
      if (out) *out = nullptr;
      return cued;
    }
  }
  LONG produced = 0;
  const HRESULT hr = Produce(scratch, frames, flags, &produced);
  if (outFrames) *outFrames = produced;
  if (out) *out = &buf;
  return hr;
}

// --- resample ---

namespace {
UINT32 ResampleQualityCode(INT32 quality) {
  if (quality == 0) return KVRESAMPLE2_LINEAR;
  if (quality == 2) return KVRESAMPLE2_SINC | KVRESAMPLE2_FILTER8;
  return KVRESAMPLE2_LINEAR | KVRESAMPLE2_FILTER4;
}
// Output frames of history a cue runs through before the frame it was cued
// at, per source frame of the ratio's larger side: enough for the sinc
// kernel's taps and for the low-pass's memory to fade below the samples'
// precision.
constexpr LONGLONG kCueHistoryFrames = 1024;
// Frames a resample node asks its upstream for beyond the ratio's share.
constexpr LONG kResampleSlack = 256;
}  // namespace

CResampleNode::~CResampleNode() {
  if (converter_) KvAudio_Resample2Close(converter_);
}

HRESULT CResampleNode::Reserve(const WAVEFORMATEX& format, WORD channels) {
  if (converter_) return S_OK;
  // Opened with the widest channel count and the best filter so that later
  // builds only reset it.
  return KvAudio_Resample2OpenEx(&converter_, KvAudio_GetSampleType(&format), channels ? channels : 2, 0.5,
                                 ResampleQualityCode(2));
}

HRESULT CResampleNode::Init(const WAVEFORMATEX& format, double ratio, INT32 quality) {
  format_ = SourceFormat_Normalised(format);
  ratio_ = ratio;
  code_ = ResampleQualityCode(quality);
  expected_ = 0;
  input_ = 0;
  primes_ = 0;
  const KVSAMPLETYPE type = KvAudio_GetSampleType(&format_);
  if (converter_) return KvAudio_Resample2ResetEx(converter_, type, format_.nChannels, ratio, code_, 1);
  return KvAudio_Resample2OpenEx(&converter_, type, format_.nChannels, ratio, code_);
}

DWORD CResampleNode::GetScratchBytes(LONGLONG position, LONG frames) {
  const LONGLONG upPos = static_cast<LONGLONG>(position / ratio_);
  const LONG upFrames = static_cast<LONG>(frames / ratio_) + kResampleSlack;
  return NodeMax(static_cast<DWORD>(frames) * format_.nBlockAlign, upstream->GetScratchBytes(upPos, upFrames));
}

LONGLONG CResampleNode::PrerollFrames() const {
  return ratio_ > 1.0 ? static_cast<LONGLONG>(std::ceil(kCueHistoryFrames * ratio_)) : kCueHistoryFrames;
}

// A read that does not continue the last one starts the converter where an
// uninterrupted run from the piece's start would stand: at the output
// frame's exact source position, with the history before it converted and
// dropped. Frames up to that history's length into the piece are run from
// the piece's start itself, as the uninterrupted run was. The history goes
// through in reads of the caller's size, which the scratch pair holds.
HRESULT CResampleNode::Cue(tKVSOURCESCRATCH* scratch, LONGLONG position, LONG chunk, DWORD flags) {
  ++primes_;
  const LONGLONG history = PrerollFrames();
  const LONGLONG from = position >= 0 && position <= history ? 0 : position - history;
  INT64 source = 0;
  KV_RETURN_IF_FAILED(KvAudio_Resample2Cue(converter_, from, &source));
  expected_ = from;
  input_ = source;
  while (expected_ < position) {
    const LONGLONG left = position - expected_;
    KV_RETURN_IF_FAILED(Produce(scratch, left < chunk ? static_cast<LONG>(left) : chunk, flags, nullptr));
  }
  return S_OK;
}

HRESULT CResampleNode::Produce(tKVSOURCESCRATCH* scratch, LONG frames, DWORD flags, LONG* outFrames) {
  const UINT32 m = KvAudio_Resample2GetSrcFromDst(converter_, static_cast<UINT32>(frames));
  LONG got = 0;
  tKVSOURCEBUF* up = nullptr;
  upstream->Read(scratch, input_, static_cast<LONG>(m), flags, &got, &up);
  SourceNode_PickScratch(scratch, up, &buf);
  UINT32 produced = 0, consumed = 0;
  HRESULT hr = S_OK;
  if (up && up->data && got > 0) {
    hr = KvAudio_Resample2Process(converter_, buf.data, static_cast<UINT32>(frames), &produced, up->data,
                                  static_cast<UINT32>(got), &consumed);
  } else {
    // The upstream gave nothing to read: silence, keeping the positions
    // moving so the next read continues.
    std::memset(buf.data, 0, static_cast<SIZE_T>(frames) * format_.nBlockAlign);
    produced = static_cast<UINT32>(frames);
    consumed = m;
  }
  expected_ += frames;
  input_ += consumed;
  if (outFrames) *outFrames = static_cast<LONG>(produced);
  return hr;
}

// --- mono spread ---

HRESULT CMonoSpreadNode::Init(const WAVEFORMATEX& format, LONG channel, WORD outputChannels) {
  if (channel < 0 || channel >= format.nChannels) return E_INVALIDARG;
  input_ = SourceFormat_Normalised(format);
  output_ = input_;
  output_.nChannels = outputChannels;
  output_ = SourceFormat_Normalised(output_);
  channel_ = channel;
  return S_OK;
}

DWORD CMonoSpreadNode::GetScratchBytes(LONGLONG position, LONG frames) {
  return NodeMax(static_cast<DWORD>(frames) * output_.nBlockAlign, upstream->GetScratchBytes(position, frames));
}

HRESULT CMonoSpreadNode::Read(tKVSOURCESCRATCH* scratch, LONGLONG position, LONG frames, DWORD flags,
                              LONG* outFrames, tKVSOURCEBUF** out) {
  LONG got = 0;
  tKVSOURCEBUF* up = nullptr;
  const HRESULT hr = upstream->Read(scratch, position, frames, flags, &got, &up);
  if (FAILED(hr) || !up || !up->data) {
    if (outFrames) *outFrames = 0;
    if (out) *out = nullptr;
    return FAILED(hr) ? hr : S_OK;
  }
  // The other buffer always: spreading in place would overwrite input the
  // wider output has not read yet.
  SourceNode_PickScratch(scratch, up, &buf);
  KvAudio_CopyChannelToMultiMono(buf.data, &output_, up->data, &input_, channel_, got);
  if (outFrames) *outFrames = got;
  if (out) *out = &buf;
  return S_OK;
}
