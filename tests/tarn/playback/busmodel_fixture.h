// A mixer made for the bus model's tests: buses of every type with the
// routings, gains, settings, names and chains the bus model reads and
// writes, a soft-synth stand-in with extra outputs, and a project whose
// bus lists are rebuilt from that mixer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/persist.h"
#include "platform/com/taskmem.h"
#include "playback/audioconfigapply.h"
#include "playback/busmodel.h"
#include "playback/mixerstate.h"
#include "playback/mixerstate_internal.h"
#include "project/buses.h"
#include "project/mixerrecords.h"
#include "project/projfile.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "support/test_env.h"
#include "tarnk/devices/imididrivers.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/engine/isoftsynth.h"
#include "tarnk/engine/midiportenum.h"
#include "tests/tarn/project/project_fixture.h"

namespace busfix {

// The soft synth stand-in: identity words, texts, extra outputs and a
// state the bus model saves and loads through IPersistStream.
class FakeSynth : public IKvSoftSynthDevice, public IPersistStream {
 public:
  // outputOf is 0 for a synth itself and the 1-based output number for one of its extra outputs.
  // That one number decides whether the object can be saved, has outputs of its own or reports an
  // owner.
  FakeSynth(DWORD id, DWORD extras, DWORD outputOf = 0) : identity(id), extraOutputs(extras), extraOf(outputOf) {}
  virtual ~FakeSynth() {
    if (sink) sink->Release();
  }
  // An extra output refuses IPersistStream, so state can only be saved through the synth that owns
  // it. IUnknown leads to the device side, because a COM object with two bases must answer with
  // one identity pointer.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IKvSoftSynthDevice || iid == IID_IUnknown) {
      *out = static_cast<IKvSoftSynthDevice*>(this);
    } else if (iid == IID_IPersistStream && !extraOf) {
      *out = static_cast<IPersistStream*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the object, and refs with it, is gone after the delete.
    const ULONG n = --refs;
    if (!n) delete this;
    return n;
  }
  // The instance GUID sits in the port settings.
  HRESULT STDMETHODCALLTYPE GetClassId(GUID* out) {
    *out = GUID{identity, 0, 0, {}};
    return S_OK;
  }
  LONG STDMETHODCALLTYPE GetDeviceId() override { return -1; }
  HRESULT STDMETHODCALLTYPE GetPortSettings(DWORD* out) override {
    GUID g;
    GetClassId(&g);
    // The GUID fills the first four words of the caller's settings, and its first word is the
    // identity.
    std::memcpy(out, &g, sizeof g);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetPortSettings(const DWORD*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR b, DWORD) override {
    b[0] = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetKind(DWORD* out) override {
    *out = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Open(DWORD, int64_t, KVMIDIOUTCALLBACK, DWORD_PTR, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Start(int64_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE StartAt(int64_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE BeginStream() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EndStream() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SendLongMessage(const BYTE*, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SendShortMessage(DWORD, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PlayNote(DWORD, int64_t) override { return S_OK; }
  // The MIDI input feeding the device and its switches, kept as a device
  // keeps them: a switch reads as on only while an input is attached.
  HRESULT STDMETHODCALLTYPE SetSink(IUnknown* s) override {
    IKvMIDIInput* next = nullptr;
    // The new input is acquired before the old one is released, so attaching the same input again
    // cannot destroy it in between. A null argument just detaches.
    if (s) s->QueryInterface(IID_IKvMIDIInput, reinterpret_cast<void**>(&next));
    if (sink) sink->Release();
    sink = next;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSink(IKvMIDIInput** out) override {
    *out = sink;
    if (!sink) return E_NOINTERFACE;
    sink->AddRef();
    return S_OK;
  }
  // The stored switch survives a detach: it reads as off without an input and as on again once one
  // is attached.
  HRESULT STDMETHODCALLTYPE GetOptionA() override { return optionA && sink ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetOptionA(BOOL v) override {
    optionA = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetOptionB() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetOptionB(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetOptionC() override { return optionC && sink ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetOptionC(BOOL v) override {
    optionC = v;
    return S_OK;
  }
  DWORD STDMETHODCALLTYPE GetSynthName(LPWSTR b, LONG) override {
    b[0] = 0;
    return 0;
  }
  HRESULT STDMETHODCALLTYPE Disconnect() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PrepareAudio(const WAVEFORMATEX*, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE UnprepareAudio() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE StartAudio(int64_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE StopAudio() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SeekAudio(int64_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE BeginPreview() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EndPreview() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SaveState(IStream*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LoadState(IStream*) override { return S_OK; }
  LONG STDMETHODCALLTYPE Render(void*, int64_t, DWORD, const void*) override { return -2; }
  // The texts are allocated with CoTaskMemAlloc and belong to the caller, who frees them. Empty
  // ones are skipped and their slots left untouched, so the caller has to pass in a cleared
  // structure.
  HRESULT STDMETHODCALLTYPE GetDeviceInfo(KvSynthDeviceInfo* info) override {
    const std::u16string texts[4] = {u"", name, driver, u"Vendor"};
    for (int i = 0; i < 4; ++i) {
      if (texts[i].empty()) continue;
      // Room for the terminator is included: "Fake Synth" has 10 characters, so 11 of 2 bytes each
      // make 22 bytes.
      auto* t = static_cast<LPWSTR>(CoTaskMemAlloc((texts[i].size() + 1) * sizeof(WCHAR)));
      std::memcpy(t, texts[i].c_str(), (texts[i].size() + 1) * sizeof(WCHAR));
      info->texts[i] = t;
    }
    info->kind = kind;
    info->id1 = identity;
    info->extraOutputs = extraOf ? 0 : extraOutputs;
    info->isExtraOutput = extraOf ? 1 : 0;
    if (extraOf) {
      // Back to a 0-based number: the output made for index 0 has extraOf 1 and reports 0. The
      // owner is given by the class GUID, which two synths with the same identity share.
      info->outputNumber = extraOf - 1;
      GetClassId(&info->owner);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetOutputDevice(DWORD index, IKvSoftSynthDevice** out) override {
    *out = nullptr;
    if (extraOf || index >= extraOutputs) return S_FALSE;
    // The index is stored plus one, because 0 already marks a synth itself. The new object starts
    // with one reference, which goes to the caller.
    auto* output = new FakeSynth(identity, 0, index + 1);
    output->kind = kind;
    *out = output;
    return S_OK;
  }
  // IPersistStream: the state is one word.
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* out) override { return GetClassId(out); }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Load(IStream* s) override {
    ULONG got = 0;
    // The byte count is checked as well, since a stream may answer S_OK for a read that came up
    // short.
    return s->Read(&state, 4, &got) == S_OK && got == 4 ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE Save(IStream* s, BOOL) override { return s->Write(&state, 4, nullptr); }
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override {
    size->QuadPart = 4;
    return S_OK;
  }

  ULONG refs = 1;
  DWORD kind = KVSYNTH_KIND_DLS;  // the driver type the factory matched
  DWORD identity;
  // Not constant: a test raises it on a live synth to play a plug-in that has gained outputs.
  DWORD extraOutputs;
  DWORD extraOf;  // 1-based output number of the owner, 0 for a synth itself
  DWORD state = 0;
  std::u16string name = u"Fake Synth";
  std::u16string driver = u"fakesynth.dll";
  IKvMIDIInput* sink = nullptr;
  BOOL optionA = FALSE;
  BOOL optionC = FALSE;
};

// A bus that remembers what it was told. The mixer owns it through unique_ptr, so AddRef and
// Release return constants, while the effect chain and synth it holds are really counted and
// released in the destructor.
struct FakeBus : IKVMixerIn {
  FakeBus(EBUSTYPE t, LONG portNumber) : type(t), port(portNumber) {}
  ~FakeBus() override {
    if (chain) chain->Release();
    if (synth) synth->Release();
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IKVMixerIn || iid == IID_IUnknown) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // n is the buffer's size in characters including the terminator and has to be at least 1. With n
  // = 4, "Master" is cut to "Mas" and a zero.
  static HRESULT Copy(const std::u16string& from, LPWSTR to, DWORD n) {
    const size_t k = std::min<size_t>(from.size(), n - 1);
    std::memcpy(to, from.data(), k * sizeof(WCHAR));
    to[k] = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR b, DWORD n) override { return Copy(name, b, n); }
  HRESULT STDMETHODCALLTYPE SetName(LPCWSTR n) override {
    name = n;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetLabel(LPWSTR b, DWORD n) override { return Copy(label, b, n); }
  HRESULT STDMETHODCALLTYPE SetLabel(LPCWSTR n) override {
    label = n;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetOutDeviceName(LPWSTR b, DWORD n) override { return Copy(outName, b, n); }
  EBUSTYPE STDMETHODCALLTYPE GetBusType() override { return type; }
  LONG STDMETHODCALLTYPE GetPortNumber() override { return port; }
  HRESULT STDMETHODCALLTYPE SetUserValue(DWORD_PTR v) override {
    user = v;
    return S_OK;
  }
  DWORD_PTR STDMETHODCALLTYPE GetUserValue() override { return user; }
  // Only the first word is kept. GetUserPair gives 0 for the second, whatever was set.
  HRESULT STDMETHODCALLTYPE SetUserPair(DWORD_PTR a, DWORD_PTR) override {
    pair = a;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetUserPair(DWORD_PTR* a, DWORD_PTR* b) override {
    *a = pair;
    *b = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSolo(BOOL v) override {
    solo = v;
    return S_OK;
  }
  // Answers S_OK while solo is set and S_FALSE while it is not, so go by the value and not by the
  // name. IsNotMuted and IsNotMonoMeters answer in the same sense.
  HRESULT STDMETHODCALLTYPE IsNotSoloed() override { return solo ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetMute(BOOL v) override {
    mute = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsNotMuted() override { return mute ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetMonoMeters(BOOL v) override {
    meters = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsNotMonoMeters() override { return meters ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetChannelGains(const double* v, DWORD mask) override {
    gains[mask] = {v[0], v[1]};
    return S_OK;
  }
  // Gains are kept separately for each speaker mask, and a mask that was never set reads as 1.0 on
  // both sides.
  HRESULT STDMETHODCALLTYPE GetChannelGains(double* v, DWORD mask) override {
    auto it = gains.find(mask);
    v[0] = it == gains.end() ? 1.0 : it->second[0];
    v[1] = it == gains.end() ? 1.0 : it->second[1];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetPairGains(const double* v) override {
    fader[0] = v[0];
    fader[1] = v[1];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPairGains(double* v) override {
    v[0] = fader[0];
    v[1] = fader[1];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetPanRecord(float a, float b, float c, float d, float e, DWORD f, DWORD g) override {
    const float fl[5] = {a, b, c, d, e};
    // The floats are stored bit for bit in DWORD slots, so 1.0f is kept as 0x3F800000 and not as
    // 1. GetPanRecord copies the bits back the same way.
    for (int i = 0; i < 5; ++i) std::memcpy(&settings[i], &fl[i], 4);
    settings[5] = f;
    settings[6] = g;
    return S_OK;
  }
  // The caller may pass null for a value it does not want.
  HRESULT STDMETHODCALLTYPE GetPanRecord(float* a, float* b, float* c, float* d, float* e, DWORD* f,
                                         DWORD* g) override {
    float* fl[5] = {a, b, c, d, e};
    for (int i = 0; i < 5; ++i)
      if (fl[i]) std::memcpy(fl[i], &settings[i], 4);
    if (f) *f = settings[5];
    if (g) *g = settings[6];
    return S_OK;
  }
  // The pan mode is the record's last word, as the engine keeps it.
  DWORD STDMETHODCALLTYPE GetPanMode() override { return settings[6]; }
  // Shares its slot with the last argument of SetPanRecord, so whichever of the two was called
  // later decides the mode.
  HRESULT STDMETHODCALLTYPE SetPanMode(DWORD m) override {
    settings[6] = m;
    return S_OK;
  }
  // The caller gets a reference of its own. Having no chain still gives S_OK with a null pointer,
  // unlike GetSoftSynthDevice, which then fails.
  HRESULT STDMETHODCALLTYPE GetEffectChain(IUnknown** out) override {
    *out = chain;
    if (chain) chain->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetEffectChain(IUnknown* c) override {
    // The new chain gains its reference before the old one loses its own, so setting the chain
    // already in place does not free it.
    if (c) c->AddRef();
    if (chain) chain->Release();
    chain = c;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetOutput(LONG routing, DWORD mask) override {
    outputs[mask] = routing;
    // outputs keeps only the latest routing for each mask, while routeCalls keeps every call in
    // order, so a test can also see repeated and superfluous routing.
    routeCalls.push_back({routing, mask});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSoftSynth(IUnknown* device, DWORD) override {
    IKvSoftSynthDevice* d = nullptr;
    // QueryInterface supplies the reference the bus then owns. A null device leaves the bus
    // without a synth.
    if (device) device->QueryInterface(IID_IKvSoftSynthDevice, reinterpret_cast<void**>(&d));
    if (synth) synth->Release();
    synth = d;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSoftSynthDevice(IUnknown** out) override {
    *out = synth;
    if (synth) synth->AddRef();
    return synth ? S_OK : E_FAIL;
  }
  LONG Output(DWORD mask = 3) const {
    auto it = outputs.find(mask);
    // -99 says that this mask was never routed, which a default of 0 would hide because 0 is a
    // real port.
    return it == outputs.end() ? -99 : it->second;
  }
  // The engine's own loop test stands behind this: the buses this one may
  // not be routed to.
  HRESULT STDMETHODCALLTYPE CanRouteTo(IKVMixerIn* target, DWORD) override {
    return refuses.count(target) ? S_FALSE : S_OK;
  }

  EBUSTYPE type;
  // Names the bus to RemoveBus. It is not an index: it stays the same when other buses go, and
  // turns to -1 once the bus itself is removed.
  LONG port;
  std::u16string name, label, outName;
  DWORD_PTR user = 0, pair = 0;
  BOOL solo = FALSE, mute = FALSE, meters = FALSE;
  std::map<DWORD, std::array<double, 2>> gains;
  double fader[2] = {1.0, 1.0};
  DWORD settings[7] = {};
  IUnknown* chain = nullptr;
  IKvSoftSynthDevice* synth = nullptr;
  std::map<DWORD, LONG> outputs;
  std::vector<std::pair<LONG, DWORD>> routeCalls;
  std::set<IKVMixerIn*> refuses;
};

// Walks a copy of the bus list taken when it was made, so buses added or removed meanwhile do not
// disturb it. It counts references for real and deletes itself, unlike the buses it hands out.
class FakeEnum : public IEnumKVMixerIn {
 public:
  explicit FakeEnum(std::vector<FakeBus*> items) : items_(std::move(items)) {}
  virtual ~FakeEnum() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IEnumKVMixerIn || iid == IID_IUnknown) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (!n) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IKVMixerIn** items, ULONG* fetched) override {
    ULONG n = 0;
    while (n < count && at_ < items_.size()) items[n++] = items_[at_++];
    if (fetched) *fetched = n;
    // Fewer items than asked for gives S_FALSE, so the last partial batch has to be read through
    // fetched.
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    at_ += count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumKVMixerIn**) override { return E_NOTIMPL; }

 private:
  std::vector<FakeBus*> items_;
  size_t at_ = 0;
  ULONG refs_ = 1;
};

struct FakeMixer : IKVMixer {
  // Ports are numbered from 100 in the order of making. With four outputs these get 100 to 103,
  // the preview 104 and the main bus 105, so the first bus added later is 106.
  explicit FakeMixer(LONG hardwareOutputs = 4) {
    for (LONG i = 0; i < hardwareOutputs; ++i) Make(KVBUS_OUTPUT);
    Make(KVBUS_PREVIEW);
    Make(KVBUS_MAIN);
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // The MIDI driver manager a test hands the mixer (none by default).
  HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (!midiManager || iid != IID_IKvMIDIDriverManager) return E_NOINTERFACE;
    midiManager->AddRef();
    *out = midiManager;
    return S_OK;
  }

  // owned keeps each bus alive until the mixer goes, while live lists those currently present.
  // Port numbers only count up, so a removed bus's number is never given out again.
  FakeBus* Make(EBUSTYPE type) {
    owned.push_back(std::make_unique<FakeBus>(type, nextPort++));
    live.push_back(owned.back().get());
    return owned.back().get();
  }
  // Keeps the order of making, and a bus's index within its type is its place in this list.
  // Removing one moves the later ones of that type down.
  std::vector<FakeBus*> OfType(EBUSTYPE type) const {
    std::vector<FakeBus*> out;
    for (FakeBus* b : live)
      if (b->type == type) out.push_back(b);
    return out;
  }
  FakeBus* Bus(EBUSTYPE type, LONG index) const {
    auto all = OfType(type);
    return index >= 0 && static_cast<size_t>(index) < all.size() ? all[index] : nullptr;
  }
  HRESULT STDMETHODCALLTYPE GetPort(IKVMixerIn** out, EBUSTYPE type, LONG index) override {
    *out = Bus(type, index);
    return *out ? S_OK : E_INVALIDARG;
  }
  LONG STDMETHODCALLTYPE GetPortCount(EBUSTYPE type) override { return static_cast<LONG>(OfType(type).size()); }
  HRESULT STDMETHODCALLTYPE SetMetronomeGain(const double* gains) override {
    metronome[0] = gains[0];
    metronome[1] = gains[1];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddBus(LONG target, IKVMixerIn** out) override {
    // Fails before anything is made, so a refused add leaves the bus list and the port numbers as
    // they were.
    if (failAdds) return E_FAIL;
    FakeBus* b = Make(KVBUS_AUDIO);
    b->SetOutput(target, 3);
    if (out) *out = b;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddFXBus(LONG target, IKVMixerIn** out) override {
    if (failAdds) return E_FAIL;
    FakeBus* b = Make(KVBUS_EFFECT);
    b->SetOutput(target, 3);
    if (out) *out = b;
    return S_OK;
  }
  // Makes the synth's bus and, directly behind it, one bus for each extra output: a synth with two
  // extras adds three. RemoveBus depends on their being neighbours.
  HRESULT STDMETHODCALLTYPE AddSoftSynth(IUnknown* device, LONG target, IKVMixerIn** out) override {
    if (failAdds) return E_FAIL;
    FakeBus* b = Make(KVBUS_SYNTH);
    b->SetSoftSynth(device, 0);
    b->SetOutput(target, 3);
    KvSynthDeviceInfo info{};
    b->synth->GetDeviceInfo(&info);
    // The texts were allocated for this caller. Slots left null are fine, as CoTaskMemFree ignores
    // null.
    for (LPWSTR t : info.texts) CoTaskMemFree(t);
    for (DWORD k = 0; k < info.extraOutputs; ++k) {
      IKvSoftSynthDevice* extra = nullptr;
      b->synth->GetOutputDevice(k, &extra);
      FakeBus* e = Make(KVBUS_SYNTH);
      // Takes over the reference that GetOutputDevice returned, so there is no AddRef here, and
      // the bus's destructor releases it.
      e->synth = extra;
      // Extra outputs start on port 0 whatever target the synth itself was given.
      e->SetOutput(0, 3);
    }
    if (out) *out = b;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveBus(LONG id) override {
    auto it = std::find_if(live.begin(), live.end(), [&](FakeBus* b) { return b->port == id; });
    if (it == live.end()) return S_FALSE;
    FakeBus* gone = *it;
    removed.push_back(gone->type);
    removedPorts.push_back(gone->port);
    // Counts the buses to take out: the one asked for plus the extra outputs right behind it. A
    // synth with two extras gives 3, yet removed and removedPorts get a single entry for it.
    size_t n = 1;
    // A synth takes its extra outputs along.
    if (gone->type == KVBUS_SYNTH)
      while (it + n != live.end() && it[n]->type == KVBUS_SYNTH && it[n]->synth &&
             static_cast<FakeSynth*>(it[n]->synth)->extraOf)
        ++n;
    // The objects stay in owned, so pointers to a removed bus remain valid and show it as gone by
    // the port -1.
    for (size_t k = 0; k < n; ++k) it[k]->port = -1;
    live.erase(it, it + n);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveBuses(EBUSTYPE type) override {
    // Works on a copy of the list, since RemoveBus changes live. An extra output that went with
    // its synth has port -1 by its turn, finds no match and is passed over.
    for (FakeBus* b : OfType(type)) RemoveBus(b->port);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumPorts(IEnumKVMixerIn** out) override {
    *out = new FakeEnum(live);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetConfiguration(EMIXERTYPE type, DWORD channels) override {
    configCalls.push_back({type, channels});
    holdsSeen = holds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Hold() override {
    ++holds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReleaseHold() override {
    // Stops at 0, so a release without a hold has no effect on a later one.
    if (holds > 0) --holds;
    return S_OK;
  }
  // S_OK means that no hold is in force. Both answers are success codes, so they have to be
  // compared and not just tested for success.
  HRESULT STDMETHODCALLTYPE IsNotHeld() override { return holds ? S_FALSE : S_OK; }
  HRESULT STDMETHODCALLTYPE SetFlagB(DWORD on) override {
    flagB = on;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetDriverModel(AUDIODRVMODEL model, LPCWSTR name, DWORD) override {
    driverModel = model;
    // A null name is stored as empty text, since a u16string cannot be assigned from null.
    driverName = name ? name : u"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDriverModelAndName(AUDIODRVMODEL* model, LPWSTR name, DWORD n) override {
    *model = driverModel;
    return FakeBus::Copy(driverName, name, n);
  }
  HRESULT STDMETHODCALLTYPE SetFormats(const WAVEFORMATEX*, const WAVEFORMATEX*) override {
    ++formatCalls;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetBufferTime(int64_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetNotifyWindow(DWORD_PTR) override { return S_OK; }
  // The MIDI input ports the program reads from (owned by the test).
  HRESULT STDMETHODCALLTYPE EnumMixerMIDIOut(IEnumMIDIMixerOut** out) override {
    *out = kvengine::NewMixerMidiOutEnum(this, &midiInputs);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

  std::vector<IUnknown*> midiInputs;
  std::vector<std::unique_ptr<FakeBus>> owned;
  std::vector<FakeBus*> live;
  std::vector<EBUSTYPE> removed;
  std::vector<LONG> removedPorts;
  std::vector<std::pair<DWORD, DWORD>> configCalls;
  LONG nextPort = 100;
  bool failAdds = false;
  // Negative to begin with, so a test can tell gains that were never set from gains set to 0.
  double metronome[2] = {-1.0, -1.0};  // the last metronome gains set
  AUDIODRVMODEL driverModel = 0;
  std::u16string driverName;
  int formatCalls = 0;
  int holds = 0;
  int holdsSeen = -1;  // holds in force when the mixer type was set
  // Starts at 1 so that clearing it leaves a visible change.
  DWORD flagB = 1;
  IUnknown* midiManager = nullptr;
};

// Passes the request's extra output count on, so a synth remade from its record has the same
// number of outputs as before. The result carries one reference for the caller.
inline HRESULT FakeSynthFactory(const tKVSYNTHINFO* info, IKvSoftSynthDevice** out) {
  // As the real factory: the driver type is the status word and the
  // device is picked inside that driver by its identity. Identity 404
  // stands for a plug-in that is no longer installed.
  if (info->identity[0] == 404) return E_FAIL;
  auto* synth = new FakeSynth(info->identity[0], info->extraOutputs);
  synth->kind = info->status;
  *out = synth;
  return S_OK;
}

// A project on the fake mixer, with an undo journal and the bus model's
// records installed.
class BusModelTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    // The mixer, the factory and the installed model have to be in place before the bus lists are
    // rebuilt, because the rebuild reads its buses from this mixer.
    mixer = std::make_unique<FakeMixer>();
    BusModel_SetMixerForTests(mixer.get());
    BusModel_SetSynthFactory(FakeSynthFactory);
    BusModel_Install();
    Project_InitAudioConfig(&project->audioConfig);
    // The fake mixer starts without audio buses, so the configuration is made to say the same
    // before the lists are built from it.
    project->audioConfig.props.busCounts[0] = 0;
    ASSERT_EQ(Project_RebuildBusLists(project, 0), S_OK);
    // Replaces the journal with one that writes into this test's own temporary directory. The
    // pointer in j is fetched afterwards, as an earlier one would refer to the destroyed journal.
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    j = Project_GetUndoManager(project);
  }
  void TearDown() override {
    // Nodes ride on the buses, which outlive the project in the mixer.
    Project_FreeBusAttachments(project);
    // The project goes while the model and the mixer still stand, and the mixer is freed last,
    // after the model has been told to forget it.
    ProjectTest::TearDown();
    BusModel_Uninstall();
    BusModel_SetSynthFactory(nullptr);
    BusModel_SetMixerForTests(nullptr);
    mixer.reset();
  }
  // Moves the newest step (undo) or the newest undone step (redo) and
  // applies what it left pending.
  void Step(bool undo) {
    // An undo moves the step from the undo file to the redo file, and a redo moves it back. Moving
    // only leaves the bus changes pending, and Project_ApplyPendingConfig carries them out on the
    // mixer.
    tKVUNDOFILE* from = undo ? &j->undo : &j->redo;
    tKVUNDOFILE* to = undo ? &j->redo : &j->undo;
    // A failed ASSERT returns from Step only, so the calling test goes on with its own checks.
    ASSERT_GT(UndoFile_GetStepCount(from), 0u);
    ASSERT_EQ(UndoJournal_MoveStep(j, from, to, nullptr), S_OK);
    ASSERT_EQ(Project_ApplyPendingConfig(project), S_OK);
  }
  // The index is 0 for audio buses, 1 for effect buses and 2 for synths. This is the project's own
  // count, which a test can hold against the mixer's GetPortCount.
  DWORD Count(int which) const { return project->audioConfig.props.busCounts[which]; }
  DWORD Steps() const { return UndoFile_GetStepCount(&j->undo); }

  tarn_test::TempDir dir;
  std::unique_ptr<FakeMixer> mixer;
  tKVUNDOJOURNAL* j = nullptr;
};

}  // namespace busfix
