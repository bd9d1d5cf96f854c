// The MIDI engine tests' fixture: an engine installed as the program's over
// an engine host whose mixer has two fake outputs and two fake inputs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi4/midiengine.h"
#include "playback/enginehost.h"
#include "playback/midiports.h"
#include "prefs/prefs.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "tarnk/engine/midiportenum.h"

namespace miditest {


// Puts a real MIDI engine on top of fake ports, so that a test can send through the engine and
// read back what reached each output. The fixture lists its fakes in EngMixer, hands that mixer to
// the engine host and has the host build its ports from the mixer's enumerators, and then creates
// and installs the engine. Outputs record messages in the order they arrive, and inputs keep the
// number and user pair given to them. TearDown undoes these steps from the engine down to the
// host.
inline HRESULT CopyName(const std::u16string& name, LPWSTR b, DWORD n) {
  DWORD i = 0;
  // Copies at most n - 1 characters to leave room for the terminator: with n = 4, "Synth A"
  // becomes "Syn". With n = 0 nothing is written, and a cut name still answers S_OK.
  for (; i + 1 < n && i < name.size(); ++i) b[i] = name[i];
  if (n) b[i] = 0;
  return S_OK;
}

struct Sent {
  DWORD message;
  int64_t time;
};

// A MIDI output of the engine host: records what it is sent; `answers`
// false makes it refuse its own interface (a port that went away).
class EngOut final : public PlatComObject<IKvSynthPort> {
 public:
  explicit EngOut(std::u16string n) : name(std::move(n)) {}
  std::u16string name;
  // Stays -1 until SetPortIndex is called, so a test can tell whether the port was ever numbered.
  LONG index = -1;
  bool answers = true;
  std::vector<Sent> shorts;
  std::vector<std::vector<BYTE>> longs;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // While answers is false even IUnknown is refused, but the other methods go on working. A test
    // can flip it in the middle of a run.
    if (!answers) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return PlatComObject<IKvSynthPort>::QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR b, DWORD n) override { return CopyName(name, b, n); }
  HRESULT STDMETHODCALLTYPE SetName(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetLabel(LPWSTR, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetLabel(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(DWORD* out) override {
    *out = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetActive(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsInactive() override { return S_FALSE; }
  LONG STDMETHODCALLTYPE GetPortId() override { return 0; }
  HRESULT STDMETHODCALLTYPE SetPortIndex(LONG i) override {
    index = i;
    return S_OK;
  }
  LONG STDMETHODCALLTYPE GetPortIndex() override { return index; }
  HRESULT STDMETHODCALLTYPE GetDeviceId(GUID* out) override {
    *out = GUID{};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetUserPair(void*, DWORD) override { return S_OK; }
  // Either pointer may be null. This fake drops what SetUserPair gives it and reports an empty
  // pair, unlike EngIn below.
  HRESULT STDMETHODCALLTYPE GetUserPair(void** block, DWORD* word) override {
    if (block) *block = nullptr;
    if (word) *word = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeviceName(LPWSTR b, DWORD n) override { return CopyName(name, b, n); }
  HRESULT STDMETHODCALLTYPE SetOwner(IUnknown*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SendShortMessage(int64_t time, DWORD message) override {
    // The record holds the message first and the time second, the reverse of the parameter order.
    shorts.push_back({message, time});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SendLongMessage(int64_t, const BYTE* data, DWORD length) override {
    // The bytes are copied, since the caller's buffer need not outlive the call. The time is not
    // kept for long messages.
    longs.emplace_back(data, data + length);
    return S_OK;
  }
  // Leaves out the times, so a test can compare the whole sequence with a plain list of words.
  std::vector<DWORD> Messages() const {
    std::vector<DWORD> m;
    for (const Sent& s : shorts) m.push_back(s.message);
    return m;
  }
};

// A MIDI input of the engine host, keeping its user pair for entries.
class EngIn final : public PlatComObject<IKVMixerMIDIOut> {
 public:
  explicit EngIn(std::u16string n) : name(std::move(n)) {}
  std::u16string name;
  // All bits set until SetPortNumber is called.
  DWORD number = 0xFFFFFFFFu;
  DWORD_PTR pair[2] = {};
  HRESULT STDMETHODCALLTYPE QueryDeviceInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR b, DWORD n) override { return CopyName(name, b, n); }
  HRESULT STDMETHODCALLTYPE SetName(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetDeviceName(LPWSTR, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsRealDevice(DWORD* out) override {
    *out = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetActive(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsInactive() override { return S_FALSE; }
  DWORD STDMETHODCALLTYPE GetIndex() override { return 0; }
  HRESULT STDMETHODCALLTYPE SetPortNumber(DWORD n) override {
    number = n;
    return S_OK;
  }
  DWORD STDMETHODCALLTYPE GetPortNumber() override { return number; }
  GUID* STDMETHODCALLTYPE GetDeviceGuid(GUID* out) override {
    *out = GUID{0xA0A0A0A0, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // Both inputs report this same GUID, so a test has to tell them apart by name or number.
    return out;
  }
  HRESULT STDMETHODCALLTYPE SetUserPair(DWORD_PTR a, DWORD_PTR b) override {
    // The two words are stored unread and come back unchanged from GetUserPair.
    pair[0] = a;
    pair[1] = b;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetUserPair(DWORD_PTR* a, DWORD_PTR* b) override {
    if (a) *a = pair[0];
    if (b) *b = pair[1];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetActivity(float*, DWORD*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetLatency(int64_t* out) override {
    *out = 0;
    return S_OK;
  }
};

class EngMixer final : public PlatComObject<IKVMixer> {
 public:
  // Bare pointers without references. The enumerators are given the address of these vectors, so
  // the mixer must outlive them.
  std::vector<IUnknown*> outs, ins;
  // The names follow the mixer's point of view: what goes into the mixer is an output for the
  // engine, so this lists outs, and the method below lists ins.
  HRESULT STDMETHODCALLTYPE EnumMixerMIDIIn(IEnumMIDIMixerIn** out) override {
    *out = kvengine::NewMixerMidiInEnum(this, &outs);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE EnumMixerMIDIOut(IEnumMIDIMixerOut** out) override {
    *out = kvengine::NewMixerMidiOutEnum(this, &ins);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
};

// An engine installed as the program's, over an engine host whose mixer
// has two outputs and two inputs.
class MidiEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The preferences are one global struct. A copy is put back in TearDown, so a test may change
    // them freely.
    saved_ = g_kvPrefs;
    // The fakes and the mixer are members of the fixture. This extra reference keeps their counts
    // above zero when the host and the engine release theirs.
    for (auto* p : {&synthA_, &synthB_}) p->AddRef();
    for (auto* p : {&inA_, &inB_}) p->AddRef();
    mixer_.AddRef();
    mixer_.outs = {static_cast<IKvSynthPort*>(&synthA_), static_cast<IKvSynthPort*>(&synthB_)};
    mixer_.ins = {static_cast<IKVMixerMIDIOut*>(&inA_), static_cast<IKVMixerMIDIOut*>(&inB_)};
    EngineHost_Create()->SetMixer(&mixer_);
    // One flag per port, in the order of the mixer's lists. They are set before
    // EngineHost_BuildMidiPorts, which builds the ports.
    const BYTE on[2] = {1, 1};
    Engine_SetMidiPortFlags(on, 2, on, 2);
    ASSERT_EQ(EngineHost_BuildMidiPorts(), S_OK);
    IKVMidiEngine* made = nullptr;
    ASSERT_EQ(MidiEngineCreate(&made), S_OK);
    MidiEngine_Install(made);
    made->Release();
    engine_ = MidiEngine_Get();
    ASSERT_NE(engine_, nullptr);
  }
  void TearDown() override {
    // The engine goes first, because it works on the host's ports. The ports are then released
    // while the mixer is still attached, and the host is destroyed last.
    MidiEngine_Install(nullptr);
    EngineHost_ReleaseMidiPorts();
    Engine_SetMidiPortFlags(nullptr, 0, nullptr, 0);
    EngineHost_Get()->SetMixer(nullptr);
    EngineHost_Destroy();
    if (project_) {
      // The project stops being the current one before it is destroyed, so the global never points
      // at freed memory.
      Project_SetCurrent(nullptr);
      Project_Destroy(project_, 0);
    }
    g_kvPrefs = saved_;
  }
  // Called by the tests that need a current project. A failed ASSERT here leaves just this helper
  // and not the test that called it.
  void UseProject() {
    project_ = Project_Create();
    ASSERT_NE(project_, nullptr);
    Project_SetCurrent(project_);
  }

  tKVPREFS saved_{};
  EngMixer mixer_;
  EngOut synthA_{u"Synth A"}, synthB_{u"Synth B"};
  EngIn inA_{u"Keys In"}, inB_{u"Pads In"};
  // Borrowed from MidiEngine_Get without a reference, so it is no longer usable once TearDown
  // uninstalls the engine.
  CKvMidiEngine* engine_ = nullptr;
  tKVPROJECT* project_ = nullptr;
};

}  // namespace miditest
