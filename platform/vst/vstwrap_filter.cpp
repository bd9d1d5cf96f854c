// One VST effect as an in-place float effect filter: blocks arrive at the
// input pin, run through the plug-in (one instance per channel for a mono
// plug-in) and go on to whatever the output pin is connected to. Its chunk,
// or its parameter values when it keeps no chunk, are its saved state.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/com/persist.h"
#include "platform/dshow/dshow.h"
#include "platform/dshow/inplacepins.h"
#include "platform/vst/vststate.h"
#include "platform/vst/vstwrap_internal.h"

namespace {

// Runs one VST effect over interleaved 32-bit float blocks and overwrites them with the result.
// Vst_CreateFilter opens the first plug-in instance, checks that it matches the class id and hands
// it to a filter, which owns it from then on. Start opens the further instances a format needs,
// sizes the planar buffers and switches processing on; Process does nothing until Start has
// succeeded. Load and Save go through Apply and Capture, which Start also uses to copy the first
// instance's state into new ones. The instances share one host context for their callback
// questions.
constexpr WORD kVstTagFloat = 3;
constexpr WORD kVstMaxChannels = 8;
// Blocks longer than this reach the plug-in in pieces; it is the block size
// the plug-in is told.
constexpr int32_t kVstMaxFrames = 4096;

class VstFilter;
using VstPin = PlatInPlacePin<VstFilter>;

class VstFilter final : public PlatInPlaceFilterBase {
 public:
  VstFilter(const std::string& path, REFCLSID clsid, VstEntryPoint entry, VstEffect* first)
      : PlatInPlaceFilterBase(clsid, Vst_EffectName(first, path)), entry_(entry), input_(this, PINDIR_INPUT),
        output_(this, PINDIR_OUTPUT) {
    first->user = &context_;
    effects_.push_back(first);
  }

  HRESULT STDMETHODCALLTYPE Load(IStream* stream) override {
    if (!stream) return E_POINTER;
    uint8_t header[kVstStateHeaderBytes];
    ULONG got = 0;
    VstState state;
    size_t body = 0;
    if (FAILED(stream->Read(header, sizeof header, &got)) || got != sizeof header ||
        !VstState_ReadHeader(header, &state, &body))
      return E_FAIL;
    // Another plug-in's state, or parameters that do not match this one's,
    // are refused whole before anything reaches the plug-in.
    VstEffect* first = effects_.front();
    if (state.uniqueId != first->uniqueId) return E_FAIL;
    // A plug-in with 12 parameters needs a body of exactly 48 bytes. A parameter state is also
    // taken by a plug-in with the chunk flag, since Capture writes one when such a plug-in yields
    // no usable chunk.
    if (state.kind == kVstStateParameters && body != static_cast<size_t>(first->numParams) * sizeof(float))
      return E_FAIL;
    if (state.kind == kVstStateChunk && !(first->flags & kVstFlagProgramChunks)) return E_FAIL;
    std::vector<uint8_t> bytes(body);
    if (body && (FAILED(stream->Read(bytes.data(), static_cast<ULONG>(body), &got)) || got != body)) return E_FAIL;
    if (!VstState_ReadBody(bytes.data(), body, &state)) return E_FAIL;
    for (VstEffect* e : effects_) Apply(e, &state);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL) override {
    if (!stream) return E_POINTER;
    const std::vector<uint8_t> bytes = VstState_Write(Capture(effects_.front()));
    return stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
  }
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override {
    if (!size) return E_POINTER;
    size->QuadPart = VstState_Write(Capture(effects_.front())).size();
    return S_OK;
  }

  bool Accepts(const WAVEFORMATEX& f) const {
    if (f.wFormatTag != kVstTagFloat || f.wBitsPerSample != 32 || !f.nSamplesPerSec) return false;
    const VstEffect* e = effects_.front();
    if (f.nChannels < 1 || f.nChannels > kVstMaxChannels) return false;
    if (e->numInputs == 1 && e->numOutputs == 1) return true;
    // Several outputs from one input: it hears the channels mixed down.
    return f.nChannels == e->numOutputs && (e->numInputs == e->numOutputs || e->numInputs == 1);
  }

  HRESULT Start(const WAVEFORMATEX& format) {
    // Must come before active_ changes, because Shutdown uses the old count to find the instances
    // to stop.
    Shutdown();
    format_ = format;
    const size_t instances = effects_.front()->numInputs == 1 ? format.nChannels : 1;
    // Further instances for a mono plug-in on more channels start from the
    // first one's state.
    if (effects_.size() < instances) {
      VstState state = Capture(effects_.front());
      while (effects_.size() < instances) {
        VstEffect* e = Vst_OpenEffect(entry_);
        if (!e || e->uniqueId != effects_.front()->uniqueId) return E_FAIL;
        e->user = &context_;
        Apply(e, &state);
        effects_.push_back(e);
      }
    }
    // Can be less than effects_.size(): after six channels and then two, a mono plug-in keeps six
    // open instances and runs the first two.
    active_ = instances;
    context_.sampleRate = format.nSamplesPerSec;
    context_.blockSize = kVstMaxFrames;
    // Planar layout: channel c starts at c * 4096, so stereo takes 8192 floats and its second
    // channel begins at index 4096.
    const size_t buffers = static_cast<size_t>(format.nChannels) * kVstMaxFrames;
    in_.assign(buffers, 0.0f);
    out_.assign(buffers, 0.0f);
    for (size_t i = 0; i < active_; ++i) {
      VstEffect* e = effects_[i];
      // VST expects the rate and block size while the plug-in is switched off, so both precede
      // kVstEffMainsChanged with value 1.
      e->dispatcher(e, kVstEffSetSampleRate, 0, 0, nullptr, static_cast<float>(format.nSamplesPerSec));
      e->dispatcher(e, kVstEffSetBlockSize, 0, kVstMaxFrames, nullptr, 0.0f);
      e->dispatcher(e, kVstEffMainsChanged, 0, 1, nullptr, 0.0f);
      e->dispatcher(e, kVstEffStartProcess, 0, 0, nullptr, 0.0f);
    }
    running_ = true;
    return S_OK;
  }

  void Shutdown() {
    if (!running_) return;
    for (size_t i = 0; i < active_; ++i) {
      VstEffect* e = effects_[i];
      e->dispatcher(e, kVstEffStopProcess, 0, 0, nullptr, 0.0f);
      e->dispatcher(e, kVstEffMainsChanged, 0, 0, nullptr, 0.0f);
    }
    running_ = false;
  }

  void Process(IMediaSample* sample) {
    BYTE* data = nullptr;
    const LONG channels = format_.nChannels;
    if (!running_ || !channels || FAILED(sample->GetPointer(&data))) return;
    auto* samples = reinterpret_cast<float*>(data);
    // Whole frames only: 40960 bytes of stereo are 5120 frames, handled as 4096 and then 1024.
    // Bytes of an incomplete last frame are left as they came.
    const size_t frames = static_cast<size_t>(sample->GetActualDataLength()) / (sizeof(float) * channels);
    for (size_t done = 0; done < frames;) {
      const size_t n = std::min<size_t>(frames - done, kVstMaxFrames);
      float* block = samples + done * channels;
      // Interleaved to planar: in stereo, frame 1 of the second channel moves from block[3] to
      // in_[4097].
      for (size_t f = 0; f < n; ++f)
        for (LONG c = 0; c < channels; ++c) in_[c * kVstMaxFrames + f] = block[f * channels + c];
      const bool mixDown = active_ == 1 && effects_.front()->numInputs == 1 && channels > 1;
      if (mixDown) {
        for (size_t f = 0; f < n; ++f) {
          float sum = 0.0f;
          for (LONG c = 0; c < channels; ++c) sum += in_[c * kVstMaxFrames + f];
          in_[f] = sum / static_cast<float>(channels);
        }
      }
      for (size_t i = 0; i < active_; ++i) {
        VstEffect* e = effects_[i];
        float* ins[kVstMaxChannels];
        float* outs[kVstMaxChannels];
        // When a mono plug-in has an instance per channel, instance i reads and writes channel i
        // through port 0; a lone instance gets channel p on port p.
        const LONG outPorts = active_ > 1 ? 1 : channels;
        for (LONG p = 0; p < outPorts; ++p) {
          const size_t channel = active_ > 1 ? i : static_cast<size_t>(p);
          ins[p] = &in_[channel * kVstMaxFrames];
          outs[p] = &out_[channel * kVstMaxFrames];
        }
        if (e->flags & kVstFlagCanReplacing) {
          e->processReplacing(e, ins, outs, static_cast<int32_t>(n));
        } else {
          // The older process call adds to what the output holds, so leftovers of the previous
          // piece must be cleared first.
          for (LONG p = 0; p < outPorts; ++p) std::fill(outs[p], outs[p] + n, 0.0f);
          e->process(e, ins, outs, static_cast<int32_t>(n));
        }
      }
      for (size_t f = 0; f < n; ++f)
        for (LONG c = 0; c < channels; ++c) block[f * channels + c] = out_[c * kVstMaxFrames + f];
      done += n;
    }
  }

  VstPin& Output() { return output_; }

 private:
  ~VstFilter() override {
    // The pins are disconnected first, then processing stops, then the instances close; Shutdown
    // still calls their dispatchers, so it cannot follow Vst_CloseEffect.
    output_.Disconnect();
    input_.Disconnect();
    Shutdown();
    for (VstEffect* e : effects_) Vst_CloseEffect(e);
  }
  IPin* Pin(int index) override { return index == 0 ? static_cast<IPin*>(&input_) : static_cast<IPin*>(&output_); }

  // Reads the program number and then either the chunk or the parameters. A missing, empty or
  // oversized chunk falls through to the parameters, so a state results either way.
  static VstState Capture(VstEffect* e) {
    VstState state;
    state.uniqueId = e->uniqueId;
    state.program = static_cast<int32_t>(e->dispatcher(e, kVstEffGetProgram, 0, 0, nullptr, 0.0f));
    if (e->flags & kVstFlagProgramChunks) {
      void* chunk = nullptr;
      const intptr_t size = e->dispatcher(e, kVstEffGetChunk, 0, 0, &chunk, 0.0f);
      if (chunk && size > 0 && static_cast<uint64_t>(size) <= kVstStateMaxChunk) {
        state.kind = kVstStateChunk;
        state.chunk.assign(static_cast<uint8_t*>(chunk), static_cast<uint8_t*>(chunk) + size);
        return state;
      }
    }
    state.kind = kVstStateParameters;
    for (int32_t i = 0; i < e->numParams && e->getParameter; ++i)
      state.parameters.push_back(std::clamp(e->getParameter(e, i), 0.0f, 1.0f));
    return state;
  }

  // The program goes first because selecting one replaces the current parameter values, which
  // would undo a chunk or parameters restored before it. A program number outside 0 to numPrograms
  // - 1 is skipped.
  static void Apply(VstEffect* e, VstState* state) {
    if (state->program >= 0 && state->program < e->numPrograms)
      e->dispatcher(e, kVstEffSetProgram, 0, state->program, nullptr, 0.0f);
    if (state->kind == kVstStateChunk) {
      e->dispatcher(e, kVstEffSetChunk, 0, static_cast<intptr_t>(state->chunk.size()), state->chunk.data(), 0.0f);
      return;
    }
    for (size_t i = 0; i < state->parameters.size() && e->setParameter; ++i)
      e->setParameter(e, static_cast<int32_t>(i), state->parameters[i]);
  }

  VstEntryPoint entry_;
  VstPin input_;
  VstPin output_;
  VstHostContext context_;
  // Owned here and closed in the destructor. It is never empty, since the constructor puts the
  // first instance in and nothing removes one; the methods rely on this when they call front().
  std::vector<VstEffect*> effects_;
  size_t active_ = 0;
  bool running_ = false;
  WAVEFORMATEX format_{};
  std::vector<float> in_;
  std::vector<float> out_;
};

}  // namespace

HRESULT Vst_CreateFilter(const std::string& path, REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const VstEntryPoint entry = Vst_LoadEntry(path);
  VstEffect* first = Vst_OpenEffect(entry);
  if (!first) return CLASS_E_CLASSNOTAVAILABLE;
  // The library at the registered path must still be the plug-in listed.
  VstPlugInInfo info;
  if (!Vst_DescribeEffect(first, path, &info) || info.clsid != clsid) {
    Vst_CloseEffect(first);
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  // The filter takes over first only if it is constructed, so the failure paths before and after
  // this line close it themselves.
  auto* filter = new (std::nothrow) VstFilter(path, clsid, entry, first);
  if (!filter) {
    Vst_CloseEffect(first);
    return E_OUTOFMEMORY;
  }
  // On success out holds its own reference, and Release gives up the one from creation. On failure
  // that Release ends the filter, which closes the plug-in.
  const HRESULT hr = filter->QueryInterface(iid, out);
  filter->Release();
  return hr;
}
