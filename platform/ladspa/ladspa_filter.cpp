// One LADSPA plug-in as an in-place float effect filter: blocks arrive at
// the input pin, run through the plug-in (one instance per channel for a
// mono plug-in) and go on to whatever the output pin is connected to. Its
// control values are its saved state. Its control inputs are media
// parameters: envelope segments handed ahead of the audio set them every
// few frames by the block's time.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/dshow/inplacepins.h"
#include "platform/dshow/mediaparams.h"
#include "platform/ladspa/ladspa_plugins.h"

namespace {

constexpr WORD kLadspaTagFloat = 3;
constexpr WORD kMaxLadspaChannels = 8;
constexpr size_t kLadspaSegments = 64;  // per control; the oldest goes when full
constexpr size_t kLadspaStep = 32;      // frames between automated control updates
// Linear has no case of its own in Ladspa_SegmentValue and falls to the default there, so a curve
// added here without a case would be drawn as a straight line.
constexpr DWORD kLadspaCurves = MP_CAPS_CURVE_JUMP | MP_CAPS_CURVE_LINEAR | MP_CAPS_CURVE_SQUARE |
                                MP_CAPS_CURVE_INVSQUARE | MP_CAPS_CURVE_SINE;

// The value a segment gives at time t (inside it).
float Ladspa_SegmentValue(const MP_ENVELOPE_SEGMENT& s, LONGLONG t) {
  // An empty or reversed segment has no length to divide by, so it has to return before the
  // division below.
  if (s.iCurve == MP_CURVE_JUMP || s.rtEnd <= s.rtStart) return s.valStart;
  const double x = std::clamp(static_cast<double>(t - s.rtStart) / static_cast<double>(s.rtEnd - s.rtStart), 0.0, 1.0);
  // The share of the way from valStart to valEnd. A quarter into the segment (x = 0.25) linear
  // gives 0.25, square 0.0625, inverse square 0.4375 and sine about 0.146.
  double k = x;
  switch (s.iCurve) {
    case MP_CURVE_SQUARE: k = x * x; break;
    case MP_CURVE_INVSQUARE: k = 1.0 - (1.0 - x) * (1.0 - x); break;
    case MP_CURVE_SINE: k = (1.0 - std::cos(x * 3.14159265358979323846)) / 2.0; break;
    default: break;
  }
  return static_cast<float>(s.valStart + (s.valEnd - s.valStart) * k);
}

// The envelope of one control: segments in a fixed block, so that handing
// and flushing on the rendering thread never allocate.
struct LadspaEnvelope {
  MP_ENVELOPE_SEGMENT segments[kLadspaSegments];
  size_t count = 0;

  // The order of handing matters: ValueAt searches from the back, so where segments overlap the
  // one added last wins.
  void Add(const MP_ENVELOPE_SEGMENT& s) {
    if (count == kLadspaSegments) {
      std::memmove(segments, segments + 1, sizeof(segments[0]) * (count - 1));
      --count;
    }
    segments[count++] = s;
  }
  // Segments inside [start, end] go; one reaching into it is cut at start.
  void Flush(LONGLONG start, LONGLONG end) {
    // Compacts in place: kept never passes i, so a segment is read before its slot is overwritten,
    // and those that stay keep their order.
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
      MP_ENVELOPE_SEGMENT s = segments[i];
      if (s.rtStart >= start && s.rtStart <= end) continue;
      // A linear segment from 0 to 1 over 0..100, flushed from 50, becomes 0..50 ending at 0.5.
      // The new valEnd must be worked out before rtEnd changes, as the curve is still measured
      // against the old end.
      if (s.rtStart < start && s.rtEnd > start) {
        s.valEnd = Ladspa_SegmentValue(s, start);
        s.rtEnd = start;
      }
      segments[kept++] = s;
    }
    count = kept;
  }
  // The latest segment holding t; false when none does.
  bool ValueAt(LONGLONG t, float* value) const {
    for (size_t i = count; i-- > 0;) {
      const MP_ENVELOPE_SEGMENT& s = segments[i];
      // The end is exclusive: with segments 0..100 and 100..200, time 100 belongs to the second. A
      // segment of no length matches its single instant.
      if (t >= s.rtStart && (t < s.rtEnd || (t == s.rtEnd && s.rtEnd == s.rtStart))) {
        *value = Ladspa_SegmentValue(s, t);
        return true;
      }
    }
    return false;
  }
};

class LadspaFilter;
using LadspaPin = PlatInPlacePin<LadspaFilter>;

// Keeps two copies of the controls: controls_ holds what SetParam and Load wrote, live_ is what
// the plug-in instances are connected to and what Process refreshes. Start builds the instances
// for a format, Process runs them over a sample in place and Shutdown frees them. plugIn_ is not
// owned; the scan keeps its sets for the life of the process, so the pointer stays valid.
class LadspaFilter final : public PlatInPlaceFilterBase, public IMediaParams, public IMediaParamInfo {
 public:
  // envelopes_ takes its size from controls_, so controls_ must stay declared before it. live_ and
  // controlOut_ get their final size here: the instances hold the addresses of their elements,
  // which a resize would leave dangling.
  explicit LadspaFilter(const LadspaPlugIn* plugIn)
      : PlatInPlaceFilterBase(plugIn->clsid, plugIn->name, Ladspa_ObjectMade, Ladspa_ObjectGone), plugIn_(plugIn),
        input_(this, PINDIR_INPUT), output_(this, PINDIR_OUTPUT), controls_(plugIn->defaults),
        live_(plugIn->defaults), controlOut_(plugIn->controlOut.size(), 0.0f), envelopes_(controls_.size()) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IMediaParams) {
      *out = static_cast<IMediaParams*>(this);
    } else if (iid == IID_IMediaParamInfo) {
      *out = static_cast<IMediaParamInfo*>(this);
    } else {
      return PlatInPlaceFilterBase::QueryInterface(iid, out);
    }
    PlatInPlaceFilterBase::AddRef();
    return S_OK;
  }
  // Each interface brings its own AddRef and Release; these overrides send them all to the one
  // count in the filter base.
  ULONG STDMETHODCALLTYPE AddRef() override { return PlatInPlaceFilterBase::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return PlatInPlaceFilterBase::Release(); }

  // Media parameters: the control inputs in port order. Envelopes are
  // handed and flushed on the thread that processes the audio.
  HRESULT STDMETHODCALLTYPE GetParamCount(DWORD* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<DWORD>(controls_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetParamInfo(DWORD index, MP_PARAMINFO* info) override {
    if (!info) return E_POINTER;
    if (index >= controls_.size()) return E_INVALIDARG;
    *info = MP_PARAMINFO{};
    const LADSPA_Descriptor* d = plugIn_->descriptor;
    const unsigned long port = plugIn_->controlIn[index];
    const LADSPA_PortRangeHintDescriptor h = d->PortRangeHints[port].HintDescriptor;
    info->mpType = LADSPA_IS_HINT_TOGGLED(h) ? MPT_BOOL : LADSPA_IS_HINT_INTEGER(h) ? MPT_INT : MPT_FLOAT;
    info->mopCaps = kLadspaCurves;
    // A side without a bound is reported as 0 below or 1 above. A toggle gets 0 to 1 whatever
    // bounds it declares.
    info->mpdMinValue = LADSPA_IS_HINT_BOUNDED_BELOW(h) ? d->PortRangeHints[port].LowerBound : 0.0f;
    info->mpdMaxValue = LADSPA_IS_HINT_BOUNDED_ABOVE(h) ? d->PortRangeHints[port].UpperBound : 1.0f;
    if (LADSPA_IS_HINT_TOGGLED(h)) info->mpdMinValue = 0.0f, info->mpdMaxValue = 1.0f;
    info->mpdNeutralValue = plugIn_->defaults[index];
    const char* name = d->PortNames ? d->PortNames[port] : nullptr;
    // Stops after 31 characters, so that the zeroed structure still ends the label.
    for (int i = 0; name && name[i] && i < 31; ++i) info->szLabel[i] = static_cast<unsigned char>(name[i]);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetParamText(DWORD, WCHAR** text) override {
    if (text) *text = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetNumTimeFormats(DWORD* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSupportedTimeFormat(DWORD, GUID*) override { return E_INVALIDARG; }
  HRESULT STDMETHODCALLTYPE GetCurrentTimeFormat(GUID*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetParam(DWORD index, float* value) override {
    if (!value) return E_POINTER;
    if (index >= controls_.size()) return E_INVALIDARG;
    *value = controls_[index];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetParam(DWORD index, float value) override {
    // NaN and infinity are refused, as in Load, because the value reaches both the plug-in's input
    // and the saved state.
    if (index >= controls_.size() || !std::isfinite(value)) return E_INVALIDARG;
    controls_[index] = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddEnvelope(DWORD index, DWORD count, MP_ENVELOPE_SEGMENT* segments) override {
    if (index >= envelopes_.size()) return E_INVALIDARG;
    if (count && !segments) return E_POINTER;
    for (DWORD i = 0; i < count; ++i) envelopes_[index].Add(segments[i]);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE FlushEnvelope(DWORD index, LONGLONG start, LONGLONG end) override {
    if (index >= envelopes_.size()) return E_INVALIDARG;
    envelopes_[index].Flush(start, end);
    return S_OK;
  }
  // The format is accepted but not kept: Process compares envelope times directly with times
  // counted from the sample's start, so segments must use the same units.
  HRESULT STDMETHODCALLTYPE SetTimeFormat(GUID, DWORD) override { return S_OK; }

  // State: the number of control inputs, then each value (32-bit floats).
  HRESULT STDMETHODCALLTYPE Load(IStream* stream) override {
    if (!stream) return E_POINTER;
    DWORD count = 0;
    ULONG got = 0;
    if (FAILED(stream->Read(&count, sizeof(count), &got)) || got != sizeof(count)) return E_FAIL;
    // A state for another plug-in (or a damaged one) is refused whole.
    if (count != controls_.size()) return E_FAIL;
    // The count is matched before this allocation, so a damaged one cannot ask for a huge buffer.
    // The values go to a temporary first, so controls_ stays as it was unless all of them were
    // read and are finite.
    std::vector<float> values(count);
    if (count) {
      const ULONG bytes = count * static_cast<ULONG>(sizeof(float));
      if (FAILED(stream->Read(values.data(), bytes, &got)) || got != bytes) return E_FAIL;
    }
    for (float v : values)
      if (!std::isfinite(v)) return E_FAIL;
    std::copy(values.begin(), values.end(), controls_.begin());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL) override {
    if (!stream) return E_POINTER;
    // Writes controls_ and not live_, so a passing envelope value does not end up in the state.
    // Three controls make 4 + 12 = 16 bytes, the size GetSizeMax gives.
    const DWORD count = static_cast<DWORD>(controls_.size());
    HRESULT hr = stream->Write(&count, sizeof(count), nullptr);
    if (SUCCEEDED(hr) && count) hr = stream->Write(controls_.data(), count * sizeof(float), nullptr);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override {
    if (!size) return E_POINTER;
    size->QuadPart = sizeof(DWORD) + controls_.size() * sizeof(float);
    return S_OK;
  }

  // Process reads the data as 32-bit floats, hence the strict format test. A plug-in with one
  // audio input takes 1 to 8 channels through separate instances; one with two inputs takes
  // exactly 2.
  bool Accepts(const WAVEFORMATEX& f) const {
    if (f.wFormatTag != kLadspaTagFloat || f.wBitsPerSample != 32 || !f.nSamplesPerSec) return false;
    const size_t ports = plugIn_->audioIn.size();
    return ports == 1 ? (f.nChannels >= 1 && f.nChannels <= kMaxLadspaChannels) : f.nChannels == ports;
  }

  HRESULT Start(const WAVEFORMATEX& format) {
    // Start may be called again for another format; the former instances are freed first.
    Shutdown();
    format_ = format;
    const LADSPA_Descriptor* d = plugIn_->descriptor;
    const size_t instances = plugIn_->audioIn.size() == 1 ? format.nChannels : 1;
    for (size_t i = 0; i < instances; ++i) {
      LADSPA_Handle h = d->instantiate(d, format.nSamplesPerSec);
      if (!h) {
        Shutdown();
        return E_OUTOFMEMORY;
      }
      // All instances share the same live_ and controlOut_ slots, so one control value drives
      // every channel.
      for (size_t c = 0; c < plugIn_->controlIn.size(); ++c) d->connect_port(h, plugIn_->controlIn[c], &live_[c]);
      for (size_t c = 0; c < plugIn_->controlOut.size(); ++c)
        d->connect_port(h, plugIn_->controlOut[c], &controlOut_[c]);
      if (d->activate) d->activate(h);
      // Listed only after activation, so that Shutdown, also when a later instantiate fails,
      // deactivates just what was activated.
      instances_.push_back(h);
    }
    return S_OK;
  }

  void Shutdown() {
    const LADSPA_Descriptor* d = plugIn_->descriptor;
    for (LADSPA_Handle h : instances_) {
      if (d->deactivate) d->deactivate(h);
      d->cleanup(h);
    }
    instances_.clear();
  }

  void Process(IMediaSample* sample) {
    BYTE* data = nullptr;
    const LONG channels = format_.nChannels;
    // Without a successful Start there are no instances, and the sample passes on unchanged.
    if (instances_.empty() || !channels || FAILED(sample->GetPointer(&data))) return;
    auto* samples = reinterpret_cast<float*>(data);
    const size_t frames = static_cast<size_t>(sample->GetActualDataLength()) / (sizeof(float) * channels);
    // Grows with the largest block; steady blocks reuse it.
    if (in_.size() < frames * channels) {
      in_.resize(frames * channels);
      out_.resize(frames * channels);
    }
    // Splits the interleaved samples into one run per channel, as LADSPA ports expect: with 480
    // frames, channel 1 starts at index 480. Separate input and output buffers also suit plug-ins
    // that cannot work in place.
    for (size_t f = 0; f < frames; ++f)
      for (LONG c = 0; c < channels; ++c) in_[c * frames + f] = samples[f * channels + c];
    const LADSPA_Descriptor* d = plugIn_->descriptor;
    const size_t ports = plugIn_->audioIn.size();
    REFERENCE_TIME start = 0, end = 0;
    const bool timed = SUCCEEDED(sample->GetTime(&start, &end)) && format_.nSamplesPerSec;
    bool automated = false;
    for (const LadspaEnvelope& e : envelopes_) automated = automated || e.count;
    // Without envelopes the block runs whole; with them, in short steps, each
    // with the controls' values at its first frame.
    const size_t step = timed && automated ? kLadspaStep : std::max<size_t>(frames, 1);
    for (size_t first = 0; first < frames; first += step) {
      const size_t n = std::min(step, frames - first);
      // Times are in units of 100 ns: at 48000 Hz, frame 32 lies 6666 units after the start of the
      // block.
      const LONGLONG at = start + static_cast<LONGLONG>(static_cast<double>(first) * 1e7 / format_.nSamplesPerSec);
      for (size_t c = 0; c < live_.size(); ++c) {
        // Has to come before the envelope lookup: ValueAt leaves the value alone when no segment
        // holds the time, and the control then falls back to what was set.
        live_[c] = controls_[c];
        if (step != frames) envelopes_[c].ValueAt(at, &live_[c]);
      }
      for (size_t i = 0; i < instances_.size(); ++i) {
        for (size_t p = 0; p < ports; ++p) {
          // With several instances, instance i has the single port pair of channel i; with one
          // instance, port p serves channel p. The ports are connected again for each step because
          // the position in the buffers moves.
          const size_t channel = instances_.size() > 1 ? i : p;
          d->connect_port(instances_[i], plugIn_->audioIn[p], &in_[channel * frames + first]);
          d->connect_port(instances_[i], plugIn_->audioOut[p], &out_[channel * frames + first]);
        }
        d->run(instances_[i], n);
      }
    }
    for (size_t f = 0; f < frames; ++f)
      for (LONG c = 0; c < channels; ++c) samples[f * channels + c] = out_[c * frames + f];
  }

  LadspaPin& Output() { return output_; }

 private:
  // Private, so outside code cannot delete the filter directly; its life is governed by the
  // reference count.
  ~LadspaFilter() override {
    output_.Disconnect();
    input_.Disconnect();
    Shutdown();
  }
  IPin* Pin(int index) override { return index == 0 ? static_cast<IPin*>(&input_) : static_cast<IPin*>(&output_); }

  const LadspaPlugIn* plugIn_;
  LadspaPin input_;
  LadspaPin output_;
  std::vector<float> controls_;  // as set (the saved state)
  std::vector<float> live_;      // what the plug-in reads: the envelope's value where one is handed
  // Gives the control outputs somewhere to write, since LADSPA wants every port connected before
  // run.
  std::vector<float> controlOut_;
  std::vector<LadspaEnvelope> envelopes_;
  WAVEFORMATEX format_{};
  std::vector<LADSPA_Handle> instances_;
  std::vector<float> in_;
  std::vector<float> out_;
};

}  // namespace

HRESULT Ladspa_CreateFilter(const LadspaPlugIn* plugIn, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!plugIn) return E_INVALIDARG;
  auto* filter = new (std::nothrow) LadspaFilter(plugIn);
  if (!filter) return E_OUTOFMEMORY;
  const HRESULT hr = filter->QueryInterface(iid, out);
  // Drops the reference from creation: after success the caller's own remains, after a failed
  // QueryInterface the filter is destroyed here.
  filter->Release();
  return hr;
}
